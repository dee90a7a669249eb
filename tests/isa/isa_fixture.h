// The ISA binding over the simulated board: the simulated machine's bus
// stands for what lies on the ISA bus, its clock for the host's time of
// day (the machine starts at midnight), and a key typist on that clock
// types into the binding's own keyboard ring.
#pragma once

// clang-format off
// First: GoogleTest brings the host's <sys/wait.h> and its WAIT_ANY macro.
#include <gtest/gtest.h>
// clang-format on

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/q7demo-isa/isa_run.h"
#include "apps/run/session.h"
#include "boardlib/brd_testing.h"
#include "console/keyboard.h"
#include "console/timing.h"
#include "demo/state.h"
#include "platform/platform_isa.h"
#include "sim/keyscript.h"
#include "sim/machine.h"

namespace isatest {

// Ports and the upper memory area on the simulated machine's bus; every
// access counted.
class SimHardware : public isa::Hardware {
   public:
    explicit SimHardware(sim::Machine& m) : m_(m) {}
    uint8_t inb(uint16_t port) override {
        ++accesses;
        return m_.bus().in8(port);
    }
    void outb(uint16_t port, uint8_t value) override {
        ++accesses;
        m_.bus().out8(port, value);
    }
    uint16_t inw(uint16_t port) override {
        ++accesses;
        return m_.bus().in16(port);
    }
    void outw(uint16_t port, uint16_t value) override {
        ++accesses;
        m_.bus().out16(port, value);
    }
    uint16_t peek16(uint32_t phys) override {
        ++accesses;
        return m_.bus().peek16(static_cast<uint16_t>(phys >> 4), static_cast<uint16_t>(phys & 0xF));
    }
    void poke16(uint32_t phys, uint16_t value) override {
        ++accesses;
        m_.bus().poke16(static_cast<uint16_t>(phys >> 4), static_cast<uint16_t>(phys & 0xF), value);
    }
    int accesses = 0;

   private:
    sim::Machine& m_;
};

// Time of day from the machine's clock (a read costs a BIOS call's time,
// as on the simulated PC); a wait lets the machine's clock run to the next
// thing due; keys from a typist of a script, which starts with the Pc.
class SimHost : public isa::Host {
   public:
    explicit SimHost(sim::Machine& m) : m_(m) {}
    int64_t time_of_day() override {
        ++time_reads;
        m_.bus().step(sim::kBiosCallCost);
        return (start_of_day + m_.clock().now()) % isa::kDayNs;
    }
    void pump(isa::Pc&) override {
        ++pumps;
        apps::check_isa_ending();
    }
    void idle(isa::Pc&, int64_t until) override {
        ++idles;
        last_until = until;
        m_.clock().idle();
        apps::check_isa_ending();
    }
    // Types `script` into pc's ring from now on, as q7sim's typist does;
    // once it is spent and kSpentGrace has passed the run ends as spent
    // input ends it.
    void type(isa::Pc& pc, const std::string& script) {
        const sim::KeyScript parsed = sim::parse_key_script(script);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        typist_ = std::make_unique<sim::KeyTypist>(m_.clock(), pc.bios(),
                                                   sim::KeyTypist::steps(parsed.steps));
        typist_->set_on_spent([this] {
            m_.clock().schedule_in(apps::kSpentGrace, [] {
                apps::end_isa_run(apps::kSpentStatus, "key script exhausted");
            });
        });
        typist_->start();
    }
    void stop_typing() { typist_.reset(); }

    int64_t start_of_day = 0;
    int time_reads = 0, pumps = 0, idles = 0;
    int64_t last_until = 0;

   private:
    sim::Machine& m_;
    std::unique_ptr<sim::KeyTypist> typist_;
};

// Every library's state as at program start, around each test.
class IsaTest : public ::testing::Test {
   protected:
    IsaTest() { config.time_limit = 3600 * sim::kSecond; }
    void SetUp() override { reset(); }
    void TearDown() override {
        if (host_) host_->stop_typing();
        reset();
    }
    static void reset() {
        brd_reset_state_for_tests();
        keyboard_reset_for_tests();
        timing_reset_for_tests();
        demo_reset_state();
    }
    // The machine, the hardware over it, a host, a Pc bound to platform.h.
    void start() {
        if (host_) host_->stop_typing();
        use_.reset();
        pc_.reset();
        host_.reset();
        hw_.reset();
        machine_ = std::make_unique<sim::Machine>(config);
        machine_->bus().set_log_io(true);
        hw_ = std::make_unique<SimHardware>(*machine_);
        host_ = std::make_unique<SimHost>(*machine_);
        pc_ = std::make_unique<isa::Pc>(*hw_, *host_);
        use_.emplace(*pc_);
    }
    sim::Machine& m() { return *machine_; }
    SimHardware& hw() { return *hw_; }
    SimHost& host() { return *host_; }
    isa::Pc& pc() { return *pc_; }

    sim::MachineConfig config;

   private:
    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<SimHardware> hw_;
    std::unique_ptr<SimHost> host_;
    std::unique_ptr<isa::Pc> pc_;
    std::optional<isa::Pc::Use> use_;
};

}  // namespace isatest
