// A simulated PC for the demo's steps: the board library, the console
// utilities and the demo state put back into their program-start state
// around each test; keys typed from a key script; a record of what the
// board tells the firmware; helpers over board memory and the port log.
#pragma once

// clang-format off
// First: GoogleTest brings the host's <sys/wait.h> and its WAIT_ANY macro.
#include "tests/support/machine_fixture.h"
// clang-format on

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "boardlib/brd.h"
#include "boardlib/brd_testing.h"
#include "console/keyboard.h"
#include "console/timing.h"
#include "demo/demo.h"
#include "demo/state.h"
#include "sim/keyscript.h"

// Everything the board tells the DSP's firmware, in order, passed on to it:
// each 16-bit host write into the parameter block (with the half written),
// each indexed register data write and each control register write.
class BoardRecorder : public sim::BoardListener {
   public:
    struct Event {
        enum Kind : uint8_t { Block, Register, Control };
        Kind kind;
        uint32_t where;  // block byte address, register index, old control byte
        uint32_t value;  // the half written, the byte written, the new control byte
        bool operator==(const Event&) const = default;
    };

    explicit BoardRecorder(sim::Machine& m) : m_(m) {
        // The board tells of a write into a page not yet allocated after its
        // low byte only; with page 0 in place every half is told whole.
        m_.board().mem_write32(0, m_.board().mem_read32(0));
        m_.board().set_listener(this);
    }
    ~BoardRecorder() override { m_.board().set_listener(&m_.firmware()); }

    void on_control_write(uint8_t old_value, uint8_t new_value) override {
        events.push_back({Event::Control, old_value, new_value});
        m_.firmware().on_control_write(old_value, new_value);
    }
    void on_register_write(uint8_t index, uint8_t value) override {
        events.push_back({Event::Register, index, value});
        m_.firmware().on_register_write(index, value);
    }
    void on_block_write(uint32_t byte_address) override {
        const uint32_t half = static_cast<uint32_t>(m_.board().mem_read8(byte_address) |
                                                    m_.board().mem_read8(byte_address + 1) << 8);
        events.push_back({Event::Block, byte_address, half});
        m_.firmware().on_block_write(byte_address);
    }
    std::vector<Event> of_kind(Event::Kind kind) const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }

    std::vector<Event> events;

   private:
    sim::Machine& m_;
};

inline std::ostream& operator<<(std::ostream& os, const BoardRecorder::Event& e) {
    static const char* const kinds[] = {"block", "register", "control"};
    return os << kinds[e.kind] << " 0x" << std::hex << e.where << "=0x" << e.value << std::dec;
}

class DemoTest : public MachineTest {
   protected:
    static constexpr uint16_t kBase = 0x350;
    static constexpr uint16_t kPagePort = kBase;
    static constexpr uint16_t kControlPort = kBase + 2;
    static constexpr uint16_t kDataPort = kBase + 3;
    static constexpr uint16_t kIndexPort = kBase + 0x403;

    ~DemoTest() override {
        // Before the machine goes: they hold its hooks.
        typist_.reset();
        recorder_.reset();
    }
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    void reset() {
        brd_reset_state_for_tests();
        keyboard_reset_for_tests();
        timing_reset_for_tests();
        demo_reset_state();
    }

    // Starts a fresh machine (dropping the typist and recorder of the last).
    void start_machine() {
        typist_.reset();
        recorder_.reset();
        start();
    }
    // Starts the machine and opens the board, as the start-up leaves it;
    // the port log is cleared afterwards.
    void open_board() {
        start_machine();
        ASSERT_EQ(brd_open(kBase), BRD_OK);
        io().clear();
    }

    // Types the keys of a key script (sim/keyscript.h) from now on, each
    // once the one before has been taken.
    void type(const std::string& script) {
        const sim::KeyScript parsed = sim::parse_key_script(script);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        typist_.reset();  // its destructor clears the machine's key hook
        typist_ = std::make_unique<sim::KeyTypist>(m().clock(), m().bios(),
                                                   sim::KeyTypist::steps(parsed.steps));
        typist_->start();
    }
    // Runs the whole program (demo_main) with the keys of `script`; returns
    // everything it printed.
    std::string run_program(const std::string& script) {
        type(script);
        capture_console();
        EXPECT_EQ(demo_main(), 0);
        return console();
    }

    // Records what the board tells the firmware from now on.
    BoardRecorder& record() {
        recorder_.reset();
        recorder_ = std::make_unique<BoardRecorder>(m());
        return *recorder_;
    }

    // Board word at board word address w, as the DSP sees it.
    uint32_t word(int64_t w) { return m().board().mem_read32(static_cast<uint32_t>(w * 4)); }
    void set_word(int64_t w, uint32_t v) {
        m().board().mem_write32(static_cast<uint32_t>(w * 4), v);
    }
    int32_t sample(int64_t w) { return static_cast<int32_t>(word(w)); }

    // The values written to the page register, in order.
    std::vector<uint16_t> page_writes() {
        std::vector<uint16_t> pages;
        for (const auto& a : io())
            if (a.kind == sim::IoAccess::Out16 && a.port == kPagePort) pages.push_back(a.value);
        return pages;
    }
    // Status register reads: each brd_sb_error reads the data port once.
    int sb_tests() { return count_io(sim::IoAccess::In8, kDataPort); }
    // Values written to the control register, in order.
    std::vector<uint8_t> control_writes() {
        std::vector<uint8_t> v;
        for (const auto& a : io())
            if (a.kind == sim::IoAccess::Out8 && a.port == kControlPort)
                v.push_back(static_cast<uint8_t>(a.value));
        return v;
    }
    // error_beep starts with 750 Hz (divisor 1590), which no other signal
    // of the demo uses.
    int error_beeps() {
        int n = 0;
        for (const auto& t : m().speaker().tones())
            if (t.divisor == 1590) ++n;
        return n;
    }
    std::vector<std::string> trace_args(const char* name) {
        std::vector<std::string> v;
        for (const auto& e : m().trace().named(name)) v.push_back(e.args);
        return v;
    }

   private:
    std::unique_ptr<sim::KeyTypist> typist_;
    std::unique_ptr<BoardRecorder> recorder_;
};

// "\r%79s\r" with " ".
inline std::string blank() {
    return "\r" + std::string(79, ' ') + "\r";
}

// Console texts of the program.
inline const std::string kBanner =
    "\nAnalog I/O Demo for QUORLAN-7x with Q/VELDIX-88. v.1.0\n"
    "Demonstration software for the QUORLAN-7x board family.\n\n";
inline const std::string kIdLine = " QUORLAN-71, s/n: #2a\n";  // the default board
inline const std::string kPrompt = "number of scan channels: ";
inline const std::string kFilling = blank() + "filling SRAM ...\r" + blank();
inline const std::string kMenu =
    "\n commands : \n"
    "      0 : Output F0..NxF0 sine waves via DAC-1..DAC-N\n"
    "      1 : Continuous pass-through (ADC-1=>DAC-1..ADC-N=>DAC-N)\n"
    "    Esc : exit\n\n"
    "enter command: ";
inline const std::string kHeader0 = "Output F0/NxF0 sine waves via DAC-Ch#1/Ch#N >>>>\n";
inline const std::string kHeader1 = "Continuous Pass-through Ch#1..Ch#N data (ADC->DAC) >>>>\n";
inline const std::string kProgress =
    " Q7x operation in progress. Press <SPACE> to terminate or <ESC> to abort...\r";
inline const std::string kTerminating = blank() + "\r Operation is aborted...\r";
inline const std::string kAborted = blank() + "<execution aborted, Q7X reset>\n";
