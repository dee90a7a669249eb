// The demo's start-up: banner, identification line or error, exit path.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "boardlib/brd.h"
#include "boardlib/brd_testing.h"
#include "demo/demo.h"
#include "tests/support/board_setup.h"
#include "tests/support/case_name.h"
#include "tests/support/machine_fixture.h"

namespace {

using q7test::board;
using sim::IoAccess;

const std::string kBanner =
    "\nAnalog I/O Demo for QUORLAN-7x with Q/VELDIX-88. v.1.0\n"
    "Demonstration software for the QUORLAN-7x board family.\n\n";

constexpr uint16_t kControlPort = 0x352;

class StartUp : public MachineTest {
   protected:
    void SetUp() override { brd_reset_state_for_tests(); }
    void TearDown() override { brd_reset_state_for_tests(); }

    // Runs the program with Esc waiting for the channel prompt, which
    // follows the identification line; returns its exit status.
    int run() {
        m().bios().press(kEsc);
        capture_console();
        return demo_main();
    }
    static constexpr uint16_t kEsc = 0x011B;
};

// What follows the identification line when Esc ends the channel prompt.
const std::string kPromptAborted = "number of scan channels: 8 <aborted>\n";

struct StartUpCase {
    const char* name;
    sim::BoardConfig board;
    std::string after_banner;
    bool board_opened;
    bool identified;  // the handshake follows
};
void PrintTo(const StartUpCase& c, std::ostream* os) {
    *os << c.name;
}

class StartUpConsole : public StartUp, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpConsole, ShowsTheLinesAndEndsThroughTheExitPath) {
    const StartUpCase& c = GetParam();
    config.board = c.board;
    config.board.control_initial = 0x31;
    start();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(console(), kBanner + c.after_banner);
    if (c.board_opened) {
        // The handshake's reset and field clearing, then the exit path.
        EXPECT_EQ(count_io(IoAccess::In8, kControlPort), c.identified ? 3 : 1);
        EXPECT_EQ(count_io(IoAccess::Out8, kControlPort), c.identified ? 3 : 1);
        EXPECT_EQ(m().board().control(), c.identified ? 0x00 : 0x30);
    } else {
        EXPECT_FALSE(touched(kControlPort));
        EXPECT_EQ(m().board().control(), 0x31);
    }
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Boards, StartUpConsole,
    ::testing::Values(StartUpCase{"NoBoard", board().absent(),
                                  "error: Q7X-API error>> QUORLAN-7x not found\n\n", false, false},
                      StartUpCase{"BoardAtAnotherPort", board().at(0x300),
                                  "error: Q7X-API error>> QUORLAN-7x not found\n\n", false, false},
                      StartUpCase{"Type2400Serial0A", board().id(0x24).serial(0x0A),
                                  " QUORLAN-71Z, s/n: #a\n" + kPromptAborted + "\n", true, true},
                      StartUpCase{"Type2400Serial00", board().id(0x24).serial(0x00),
                                  " QUORLAN-71Z, s/n: #0\n" + kPromptAborted + "\n", true, true},
                      StartUpCase{"Type2400SerialFF", board().id(0x24).serial(0xFF),
                                  " QUORLAN-71Z, s/n: #ff\n" + kPromptAborted + "\n", true, true},
                      StartUpCase{"Type5100Serial07", board().id(0x51).serial(0x07),
                                  " QUORLAN-71M, s/n: #7\n" + kPromptAborted + "\n", true, true},
                      StartUpCase{"Type0100Serial2A", board(),
                                  " QUORLAN-71, s/n: #2a\n" + kPromptAborted + "\n", true, true},
                      StartUpCase{"UnknownType", board().id(0x02),
                                  "error: Q7X-API error>> QUORLAN-7x not found\n\n", false, false},
                      StartUpCase{"HardwareErrorAtOpen", board().index_no_echo({0xE0}),
                                  "error: Q7X-API error>> hardware error\n\n", false, false},
                      // brd_open never selects 0xF0: the failure comes at identification.
                      StartUpCase{"HardwareErrorAtIdentification",
                                  board().id(0x24).serial(0x0A).index_no_echo({0xF0}),
                                  "error: Q7X-API error>> hardware error\n\n", true, false}),
    q7test::PrintedName{});

TEST_F(StartUp, ExitPathClearsOnlyBit0OfTheControlRegister) {
    // With the window off the handshake ends before it touches the control
    // register, and the exit path's read and write are the only ones.
    config.board.window_code = 0;
    for (uint8_t control : std::initializer_list<uint8_t>{0xFF, 0x01, 0x30, 0x00, 0xB5}) {
        SCOPED_TRACE(control);
        config.board.control_initial = control;
        start();
        EXPECT_EQ(run(), 0);
        console();
        ASSERT_EQ(count_io(IoAccess::Out8, kControlPort), 1);
        EXPECT_EQ(m().board().control(), control & 0xFE);
        // Read, then written back: the last two accesses of the run.
        ASSERT_GE(io().size(), 2u);
        const IoAccess& read = io()[io().size() - 2];
        const IoAccess& write = io()[io().size() - 1];
        EXPECT_EQ(read.kind, IoAccess::In8);
        EXPECT_EQ(read.port, kControlPort);
        EXPECT_EQ(write.kind, IoAccess::Out8);
        EXPECT_EQ(write.port, kControlPort);
        EXPECT_EQ(write.value, control & 0xFE);
        EXPECT_FALSE(m().board().dsp_running());
    }
}

TEST_F(StartUp, FailedOpenMakesNoFurtherBoardCall) {
    config.board.index_no_echo = {0xE0};
    start();
    run();
    console();
    for (const auto& a : io()) {
        // brd_read_id would select the serial register.
        EXPECT_FALSE(a.kind == IoAccess::Out8 && a.value == 0xF0) << a.port;
    }
}

TEST_F(StartUp, RunsAlikeWhenCalledAgain) {
    config.board.id = 0x24;
    config.board.serial = 0x0A;
    start();
    EXPECT_EQ(run(), 0);
    const std::string first = console();
    const size_t first_io = io().size();
    io().clear();
    // A failure recorded in between is not seen by the next run.
    brd_set_error(BRD_ERR_HARDWARE);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(console(), first);
    EXPECT_EQ(io().size(), first_io);
    EXPECT_EQ(brd_error_flag(), 0);
    EXPECT_EQ(brd_last_error(), BRD_OK);
}

}  // namespace
