// The operation runner: the posted command, Space and Esc, the firmware's
// error word.
#include "demo/runner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "demo/handshake.h"
#include "demo/param_block.h"
#include "tests/demo/demo_fixture.h"
#include "tests/support/case_name.h"

namespace {

using Event = BoardRecorder::Event;

// The firmware started and the output buffers cleared, as the menu finds
// them.
class Runner : public DemoTest {
   protected:
    void SetUp() override {
        DemoTest::SetUp();
        open_board();
        type("<enter>");
        capture_console();
        ASSERT_EQ(firmware_handshake(), 0);
        console();
        demo.operation_code = OP_SINE_OUTPUT;
        io().clear();
    }
    // Runs the runner with the keys of `script`; returns its result and
    // leaves what it printed in printed.
    int16_t run(const std::string& script, int16_t scan_flag = 0) {
        type(script);
        capture_console();
        const int16_t rc = run_operation(scan_flag);
        printed = console();
        return rc;
    }
    // The values written into `command` by the host, whole words.
    std::vector<uint32_t> command_writes(const BoardRecorder& rec) {
        std::vector<uint32_t> v;
        for (const Event& e : rec.events)
            if (e.kind == Event::Block && e.where == 0x108) v.push_back(e.value);
        return v;
    }
    std::string printed;
};

TEST_F(Runner, FourBlockWritesInOrderThenRegister10) {
    demo.buffer_length = 10000;
    demo.scan_channels = 3;
    BoardRecorder& rec = record();
    EXPECT_EQ(run("<wait 0.1><space>"), 0);
    ASSERT_GE(rec.events.size(), 9u);
    const std::vector<Event> posted(rec.events.begin(), rec.events.begin() + 9);
    const std::vector<Event> want = {
        {Event::Block, 0x110, 0x0101}, {Event::Block, 0x112, 0},  // operation
        {Event::Block, 0x118, 10000},  {Event::Block, 0x11A, 0},  // buffer_length
        {Event::Block, 0x108, 2},      {Event::Block, 0x10A, 0},  // command
        {Event::Block, 0x124, 3},      {Event::Block, 0x126, 0},  // scan_channels
        {Event::Register, 0x10, 0},
    };
    EXPECT_EQ(posted, want);
    // Page 0 selected first, for the block.
    ASSERT_FALSE(page_writes().empty());
    EXPECT_EQ(page_writes()[0], 0);
    ASSERT_TRUE(m().firmware().last_command().has_value());
    EXPECT_EQ(m().firmware().last_command()->operation, OP_SINE_OUTPUT);
    EXPECT_EQ(m().firmware().last_command()->buffer_length, 10000);
    EXPECT_EQ(m().firmware().last_command()->scan_channels, 3);
}

TEST_F(Runner, EscAfterSpaceResetsWithoutWaiting) {
    m().firmware().config().hang = true;  // the termination never comes
    BoardRecorder& rec = record();
    EXPECT_EQ(run("<wait 0.1><space><wait 0.5><esc>"), 1);
    EXPECT_EQ(printed, kProgress + kTerminating + kAborted);
    EXPECT_FALSE(m().board().dsp_running());
    // The DSP held in reset, then register 0x30 zeroed; the block as it was.
    ASSERT_GE(rec.events.size(), 2u);
    const Event reset = rec.events[rec.events.size() - 2];
    EXPECT_EQ(reset.kind, Event::Control);
    EXPECT_EQ(reset.value & 1, 0u);
    EXPECT_EQ(rec.events.back(), (Event{Event::Register, 0x30, 0}));
    EXPECT_EQ(word(0x40 + 2), CMD_TERMINATE);
}

// The keys the runner takes while the operation runs: Space terminates (or,
// with the scan flag set, posts a scan), Esc resets the DSP at once, other
// keys are taken and ignored.
struct KeysCase {
    const char* name;
    const char* script;
    int16_t scan_flag;
    int16_t result;
    std::string printed;
    std::vector<uint32_t> commands;  // written into command, in order
    std::vector<std::string> ended;  // the firmware's fw-end trace
    int scans;
    bool dsp_running;       // after the run
    uint32_t command_left;  // the block's command word after the run
};
void PrintTo(const KeysCase& c, std::ostream* os) {
    *os << c.name;
}

class RunnerKeys : public Runner, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(RunnerKeys, TakesEachKeyAsItMeans) {
    const KeysCase& c = GetParam();
    BoardRecorder& rec = record();
    EXPECT_EQ(run(c.script, c.scan_flag), c.result);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(command_writes(rec), c.commands);
    EXPECT_EQ(trace_args("fw-end"), c.ended);
    EXPECT_EQ(m().firmware().scans_taken(), c.scans);
    EXPECT_EQ(m().bios().keys_waiting(), 0);
    EXPECT_EQ(m().board().dsp_running(), c.dsp_running);
    EXPECT_EQ(word(0x40 + 2), c.command_left);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Keys, RunnerKeys,
    ::testing::Values(KeysCase{"SpaceTerminates",
                               "<wait 0.1><space>",
                               0,
                               0,
                               kProgress + kTerminating + blank(),
                               {CMD_START, CMD_TERMINATE},
                               {"0"},
                               0,
                               true,
                               CMD_IDLE},
                      KeysCase{"SpaceTwiceWritesTerminateTwice",
                               "<wait 0.1><space><space>",
                               0,
                               0,
                               kProgress + kTerminating + kTerminating + blank(),
                               {CMD_START, CMD_TERMINATE, CMD_TERMINATE},
                               {"0"},
                               0,
                               true,
                               CMD_IDLE},
                      KeysCase{"EscAloneResets",
                               "<wait 0.1><esc>",
                               0,
                               1,
                               kProgress + kAborted,
                               {CMD_START},
                               {},
                               0,
                               false,
                               CMD_START},
                      KeysCase{
                          "LettersAndArrowsAreTakenAndIgnored",
                          "<wait 0.1>x<wait 0.1><up><wait 0.1><kp-up><wait 0.1>0<wait 0.1><space>",
                          0,
                          0,
                          kProgress + kTerminating + blank(),
                          {CMD_START, CMD_TERMINATE},
                          {"0"},
                          0,
                          true,
                          CMD_IDLE},
                      KeysCase{"ScanFlagMakesSpacePostAScan",
                               "<wait 0.1><space><wait 0.1><esc>",
                               1,
                               1,
                               kProgress + blank() + "\rADC scanning...\r" + kAborted,
                               {CMD_START, CMD_SCAN},
                               {},
                               1,
                               false,
                               CMD_SCAN}),
    q7test::PrintedName{});

// An operation that the firmware ends at the command's register write: the
// progress line is printed and blanked at once.
TEST_F(Runner, EndedBeforeTheFirstPass) {
    demo.operation_code = 0x999;
    EXPECT_EQ(run(""), 1);
    EXPECT_EQ(printed, kProgress + blank() + "error: -2\n");
}

// One key per pass, and command tested after it: with the operation over
// before the first pass, the first key waiting is taken and the next stays.
TEST_F(Runner, OneKeyPerPassThenCommandIsTested) {
    demo.operation_code = 0x999;
    m().bios().press(0x2D78);  // x
    m().bios().press(0x011B);  // Esc
    EXPECT_EQ(run(""), 1);
    EXPECT_EQ(printed, kProgress + blank() + "error: -2\n");
    ASSERT_EQ(m().bios().keys_waiting(), 1);
    EXPECT_EQ(m().bios().read_key(), 0x011B);
    EXPECT_TRUE(m().board().dsp_running());
}

// The operation is over only when both halves of command read 0.
TEST_F(Runner, CommandWithOnlyItsLowHalfZeroRunsOn) {
    m().clock().schedule_in(sim::from_seconds(0.05),
                            [this] { m().board().mem_write32(0x108, 0x00010000); });
    EXPECT_EQ(run("<wait 0.2><esc>"), 1);
    EXPECT_EQ(printed, kProgress + kAborted);
}

TEST_F(Runner, EscKeepsTheControlRegistersOtherBits) {
    plat_outb(kControlPort, 0xC1);  // bit 0 stays set: the firmware runs on
    io().clear();
    EXPECT_EQ(run("<wait 0.1><esc>"), 1);
    EXPECT_EQ(control_writes(), std::vector<uint8_t>{0xC0});
}

// A firmware that never ends the operation keeps the runner polling, with
// no time limit and no test of the SB error bit, until Esc.
TEST_F(Runner, PollsWithoutATimeLimitOrAnSbTest) {
    m().firmware().config().hang = true;
    m().board().config().sb_error = true;
    EXPECT_EQ(run("<wait 0.1><space><wait 120><esc>"), 1);
    EXPECT_EQ(printed, kProgress + kTerminating + kAborted);
    EXPECT_GT(m().clock().now(), sim::from_seconds(120));
    EXPECT_EQ(sb_tests(), 0);
}

struct ErrorCase {
    uint32_t error;
    const char* printed;
};
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << "Error " << q7test::hex(c.error, 8);
}

class RunnerError : public Runner, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RunnerError, PrintedAsSigned32Bit) {
    m().firmware().config().op_error = GetParam().error;
    EXPECT_EQ(run("<wait 0.1><space>"), 1);
    EXPECT_EQ(printed, kProgress + kTerminating + blank() + GetParam().printed);
}

Q7_INSTANTIATE_TEST_SUITE_P(Values, RunnerError,
                            ::testing::Values(ErrorCase{0xFFFFFFFB, "error: -5\n"},
                                              ErrorCase{0xFFFFFFFF, "error: -1\n"},
                                              ErrorCase{1, "error: 1\n"},
                                              ErrorCase{0x80000000, "error: -2147483648\n"}),
                            q7test::PrintedName{});

TEST_F(Runner, WindowGoneNothingPosted) {
    ASSERT_EQ(brd_window_off(), BRD_OK);
    BoardRecorder& rec = record();
    EXPECT_EQ(run(""), 1);
    EXPECT_EQ(printed, "error: Q7X-API error>> SMP I/F is OFF\n");
    EXPECT_TRUE(rec.events.empty());
}

}  // namespace
