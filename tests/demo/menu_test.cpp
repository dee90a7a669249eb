// The command menu, run as part of the whole program: its keys, both
// commands and their steps, and the ways it ends.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "demo/param_block.h"
#include "tests/demo/demo_fixture.h"
#include "tests/support/case_name.h"

namespace {

class Menu : public DemoTest {
   protected:
    // Runs the program, Enter at the prompt, then `script` in the menu;
    // returns what it printed after the menu's first prompt.
    std::string run(const std::string& script) {
        const std::string all = run_program("<enter>" + script);
        const std::string head = kBanner + kIdLine + kPrompt + "8\n" + kFilling + kMenu;
        EXPECT_EQ(all.substr(0, head.size()), head);
        return all.size() < head.size() ? all : all.substr(head.size());
    }
    // Output-area word n of DAC channel k (1..8) with buffer length L.
    int32_t at(int k, int32_t length, int32_t n) {
        return sample(0x4000 + (k - 1) * static_cast<int64_t>(length) + n);
    }
};

TEST_F(Menu, EscEndsTheProgram) {
    start_machine();
    EXPECT_EQ(run("<esc>"), " <aborted>\n\n");
    EXPECT_FALSE(m().board().dsp_running());
    EXPECT_EQ(error_beeps(), 0);
}

TEST_F(Menu, RefusedKeysBeepAndPrintNothing) {
    start_machine();
    EXPECT_EQ(run("2x<enter><space><up><kp-down><f1><bs><esc>"), " <aborted>\n\n");
    EXPECT_EQ(error_beeps(), 8);
    EXPECT_TRUE(m().trace().named("fw-start").empty());
}

TEST_F(Menu, SineCommandTerminatedBySpace) {
    start_machine();
    EXPECT_EQ(run("0<wait 0.2><space><wait 0.2><esc>"), blank() + kHeader0 + kFilling + kProgress +
                                                            kTerminating + blank() + kFilling +
                                                            kMenu + " <aborted>\n\n");
    EXPECT_EQ(trace_args("fw-start"), std::vector<std::string>{"0x101 10000 8"});
    // The tables were played while the operation ran ...
    const std::vector<int32_t> played = m().firmware().dac_samples(1);
    ASSERT_GT(played.size(), 1000u);
    EXPECT_EQ(played[250], 1414);
    EXPECT_EQ(played[500], 2000);
    // ... and silenced by the zero fill after it.
    EXPECT_EQ(at(1, 10000, 500), 0);
    EXPECT_EQ(at(8, 10000, 9999), 0);
}

TEST_F(Menu, PassThroughCommandThenMenuAtOnce) {
    start_machine();
    EXPECT_EQ(run("1<wait 0.2><space><wait 0.2><esc>"), blank() + kHeader1 + kFilling + kProgress +
                                                            kTerminating + blank() + kMenu +
                                                            " <aborted>\n\n");
    EXPECT_EQ(trace_args("fw-start"), std::vector<std::string>{"0x103 100 8"});
    EXPECT_EQ(m().firmware().dac_samples(1)[25], 1000);
    EXPECT_EQ(demo.buffer_length, 100);
}

// Command 0 sets the reported length again after command 1's 100.
TEST_F(Menu, PassThroughThenSinePostsTheReportedLengthAgain) {
    config.firmware.buffer_length = 5000;
    start_machine();
    run("1<wait 0.2><space><wait 0.2>0<wait 0.2><space><wait 0.2><esc>");
    EXPECT_EQ(trace_args("fw-start"), (std::vector<std::string>{"0x103 100 8", "0x101 5000 8"}));
    EXPECT_EQ(demo.buffer_length, 5000);
}

TEST_F(Menu, ScanCountPostedAsEntered) {
    start_machine();
    const std::string out =
        run_program("<bs>3<enter>0<wait 0.2><space><wait 0.2>1<wait 0.2><space><wait 0.2><esc>");
    EXPECT_NE(out.find(kIdLine + kPrompt + "8\b \b3\n"), std::string::npos);
    EXPECT_EQ(trace_args("fw-start"), (std::vector<std::string>{"0x101 10000 3", "0x103 100 3"}));
}

TEST_F(Menu, FirmwareErrorEndsTheProgramWithoutTheZeroFill) {
    config.firmware.op_error = 0xFFFFFFFB;
    start_machine();
    EXPECT_EQ(run("0<wait 0.2><space>"),
              blank() + kHeader0 + kFilling + kProgress + kTerminating + blank() + "error: -5\n\n");
    // The sine tables stay: no closing zero fill.
    EXPECT_EQ(at(1, 10000, 500), 2000);
    EXPECT_FALSE(m().board().dsp_running());
}

TEST_F(Menu, EscDuringTheOperationEndsTheProgram) {
    start_machine();
    EXPECT_EQ(run("0<wait 0.2><esc>"), blank() + kHeader0 + kFilling + kProgress + kAborted + "\n");
    EXPECT_EQ(at(1, 10000, 500), 2000);
    EXPECT_TRUE(m().trace().named("fw-end").empty());
}

// The SB error bit comes on while the menu waits: the sine fill reports it
// after its first chunk and the program ends; nothing is posted.
TEST_F(Menu, SbErrorDuringTheSineFill) {
    start_machine();
    m().clock().schedule(sim::from_seconds(0.3), [this] { m().board().config().sb_error = true; });
    EXPECT_EQ(run("<wait 0.5>0"), blank() + kHeader0 + blank() + "filling SRAM ...\r" + blank() +
                                      "error: SB error\n\n" + "\n");
    EXPECT_TRUE(m().trace().named("fw-start").empty());
}

// The SB error bit comes on at 0.3 s: before command 1's zero fill, or
// while command 0's operation runs, which the runner does not notice; the
// fill that follows reports it and the program ends. Nothing more is
// posted, and command 0's closing fill stops after its first chunk.
struct LateSbCase {
    const char* name;
    const char* keys;
    std::string printed;
    std::vector<std::string> posted;
};
void PrintTo(const LateSbCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kSbInFill = blank() + "filling SRAM ...\r" + blank() + "error: SB error\n\n";

class MenuLateSb : public Menu, public ::testing::WithParamInterface<LateSbCase> {};

TEST_P(MenuLateSb, TheFillReportsItAndTheProgramEnds) {
    const LateSbCase& c = GetParam();
    start_machine();
    m().clock().schedule(sim::from_seconds(0.3), [this] { m().board().config().sb_error = true; });
    EXPECT_EQ(run(c.keys), c.printed);
    EXPECT_EQ(trace_args("fw-start"), c.posted);
    EXPECT_FALSE(m().board().dsp_running());
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Fills, MenuLateSb,
    ::testing::Values(
        LateSbCase{"PassThroughZeroFill", "<wait 0.5>1", blank() + kHeader1 + kSbInFill + "\n", {}},
        LateSbCase{
            "SineClosingZeroFill",
            "0<wait 0.5><space>",
            blank() + kHeader0 + kFilling + kProgress + kTerminating + blank() + kSbInFill + "\n",
            {"0x101 10000 8"}}),
    q7test::PrintedName{});

}  // namespace
