// A simulated PC for a test in a few lines:
//
//   class MyTest : public MachineTest {};
//   TEST_F(MyTest, Something) {
//       config.board.id = 0x24;   // adjust before start()
//       start();
//       capture_console();
//       ... call system code ...
//       EXPECT_EQ(console(), "...");
//   }
//
// The machine runs in virtual time with a time limit, so a test that waits
// for something that never comes ends with sim::Halt instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "sim/machine.h"

class MachineTest : public ::testing::Test {
   protected:
    MachineTest() { config.time_limit = 3600 * sim::kSecond; }
    ~MachineTest() override { release_console(); }

    void start() {
        use_.reset();
        machine_ = std::make_unique<sim::Machine>(config);
        use_.emplace(*machine_);
        machine_->bus().set_log_io(true);
    }
    sim::Machine& m() { return *machine_; }

    // Console output of the system code (standard output).
    void capture_console() {
        release_console();
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        capturing_ = true;
    }
    // What was printed since capture_console(); ends the capture.
    std::string console() {
        if (!capturing_) return captured_;
        std::fflush(stdout);
        captured_ = ::testing::internal::GetCapturedStdout();
        capturing_ = false;
        return captured_;
    }

    // Port accesses since the last clear, and helpers over them.
    std::vector<sim::IoAccess>& io() { return machine_->bus().io_log(); }
    int count_io(sim::IoAccess::Kind kind, uint16_t port) {
        int n = 0;
        for (const auto& a : io())
            if (a.kind == kind && a.port == port) ++n;
        return n;
    }
    bool touched(uint16_t port) {
        for (const auto& a : io())
            if (a.port == port) return true;
        return false;
    }

    sim::MachineConfig config;

   private:
    void release_console() {
        if (capturing_) console();
    }
    std::unique_ptr<sim::Machine> machine_;
    std::optional<sim::Machine::Use> use_;
    bool capturing_ = false;
    std::string captured_;
};
