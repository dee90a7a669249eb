// The whole demo through q7sim, end to end: a key script in, standard
// output compared byte for byte, the trace file read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/process.h"

namespace {

// Runs the q7sim program on key scripts or piped input and checks both what it prints and what it
// traces. Each test calls the q7sim helper, which starts the process, reads its trace file back
// into events and returns both as one SimRun. Expected console text is put together from the
// constants below, so a change of wording in the demo is made in one place. Exit statuses of
// normal endings are compared with the one demo_status takes from a run without a board, while a
// spent script has a status of its own, 3.
const std::string kBlank = "\r" + std::string(79, ' ') + "\r";
const std::string kStart =
    "\nAnalog I/O Demo for QUORLAN-7x with Q/VELDIX-88. v.1.0\n"
    "Demonstration software for the QUORLAN-7x board family.\n\n"
    " QUORLAN-71, s/n: #2a\n"
    "number of scan channels: ";
// After the count was taken: the handshake's zero fill.
const std::string kFill = kBlank + "filling SRAM ...\r" + kBlank;
const std::string kMenu =
    "\n commands : \n"
    "      0 : Output F0..NxF0 sine waves via DAC-1..DAC-N\n"
    "      1 : Continuous pass-through (ADC-1=>DAC-1..ADC-N=>DAC-N)\n"
    "    Esc : exit\n\n"
    "enter command: ";
const std::string kAborted = " <aborted>\n";
// Ends the expected output when the demo leaves by its own exit path; a run stopped by a spent
// script must not have it.
const std::string kExit = "\n";
// Built from kBlank at start-up. Constants in one source file are initialized in order of
// definition, so kBlank has to stay above its users.
const std::string kHeader0 = kBlank + "Output F0/NxF0 sine waves via DAC-Ch#1/Ch#N >>>>\n";
const std::string kHeader1 = kBlank + "Continuous Pass-through Ch#1..Ch#N data (ADC->DAC) >>>>\n";
// Ends in a carriage return without a newline, so the blanking that starts the next message wipes
// this line.
const std::string kProgress =
    " Q7x operation in progress. Press <SPACE> to terminate or <ESC> to abort...\r";
// Expected once for each space pressed during an operation: the hanging firmware case presses it
// twice and lists this twice.
const std::string kTerminate = kBlank + "\r Operation is aborted...\r";
const std::string kEscReset = kBlank + "<execution aborted, Q7X reset>\n";

// One line of the trace: time, event name, then the rest of the line unsplit. The arguments are
// empty when nothing follows the name.
struct Event {
    double seconds;
    std::string name, args;
};

struct SimRun {
    testproc::Result r;
    std::vector<Event> trace;
    // The events of a name, their arguments in order.
    std::vector<std::string> args_of(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& e : trace)
            if (e.name == name) out.push_back(e.args);
        return out;
    }
    std::string last_board_event() const {
        // Stays empty when the trace has neither event, so a comparison with "dsp-reset" also
        // fails for a run that never touched the DSP.
        std::string last;
        for (const auto& e : trace)
            if (e.name == "dsp-reset" || e.name == "dsp-release") last = e.name;
        return last;
    }
};

SimRun q7sim(std::vector<std::string> args, const std::string& input = {}) {
    const std::string path = testproc::temp_path("trace.txt");
    // The program path and the trace option go in front, ahead of the caller's options; args is a
    // copy, so the caller's list is unchanged.
    args.insert(args.begin(), {Q7SIM_PATH, "--trace", path});
    SimRun run;
    run.r = testproc::run(args, input);
    for (const auto& line : testproc::read_lines(path)) {
        Event e;
        // A line such as "0.5 fw-start 0x101 10000 8" has its first two spaces at 3 and 12: the
        // time is "0.5", the name the 8 characters between them, and the arguments all that
        // follows, spaces included.
        const size_t a = line.find(' ');
        const size_t b = line.find(' ', a + 1);
        e.seconds = std::atof(line.substr(0, a).c_str());
        e.name = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (b != std::string::npos) e.args = line.substr(b + 1);
        run.trace.push_back(e);
    }
    return run;
}

// The demo's one exit status, whatever the path.
int demo_status() {
    // The static makes the extra run happen once, at the first call. Tests using it check that
    // statuses agree, not which number they are.
    static const int status = q7sim({"--no-board", "--keys", ""}).r.status;
    return status;
}

TEST(Q7simDemo, RefusedMenuKeySoundsTheErrorBeep) {
    const SimRun run = q7sim({"--keys", "<enter>2<esc>"});
    ASSERT_TRUE(run.r.exited);
    EXPECT_EQ(run.r.status, demo_status());
    EXPECT_EQ(run.r.out, kStart + "8\n" + kFill + kMenu + kAborted + kExit);
    EXPECT_EQ(run.r.err, "");
    // After the refused "2": 750, 820 and 940 Hz, and nothing else.
    std::vector<std::string> tones;
    // Tones count only from the key event of the "2" onwards, so sounds made earlier cannot fail
    // the test.
    bool after_2 = false;
    for (const auto& e : run.trace) {
        if (e.name == "key" && e.args == "0332") after_2 = true;
        if (after_2 && e.name == "tone-on") tones.push_back(e.args);
    }
    // The trace holds timer divisors, not pitches: the PC timer's 1193182 Hz divided by 750, 820
    // and 940, fractions dropped, gives 1590, 1455 and 1269.
    EXPECT_EQ(tones, (std::vector<std::string>{"1590", "1455", "1269"}));
    EXPECT_EQ(run.last_board_event(), "dsp-reset");
}

// A run from its keys to its end: the console byte for byte, the
// operations the firmware was started with and how each ended, the DSP held
// in reset at the end and the demo's one exit status.
struct TranscriptCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> fw_start, fw_end;  // the events' arguments
};
// GoogleTest finds this through the argument's namespace, so it must stay beside TranscriptCase;
// without it a failure would show the struct as raw bytes.
void PrintTo(const TranscriptCase& c, std::ostream* os) {
    *os << c.name;
}

class Q7simTranscript : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(Q7simTranscript, MatchesItsConsoleAndFirmwareRuns) {
    const TranscriptCase& c = GetParam();
    const SimRun run = q7sim(c.args);
    ASSERT_TRUE(run.r.exited);
    EXPECT_EQ(run.r.status, demo_status());
    EXPECT_EQ(run.r.out, c.out);
    EXPECT_EQ(run.r.err, "");
    // Whole lists are compared, so an extra operation fails as well, and an empty list demands
    // that no such event occurred.
    EXPECT_EQ(run.args_of("fw-start"), c.fw_start);
    EXPECT_EQ(run.args_of("fw-end"), c.fw_end);
    EXPECT_EQ(run.last_board_event(), "dsp-reset");
}

// The last number of fw-start follows the channel count: 8 when Enter takes the offered value, 3
// after a backspace, echoed as "\b \b", and a typed 3. With hanging firmware the operation starts
// but never ends by itself, so Esc resets the DSP and no fw-end is expected.
Q7_INSTANTIATE_TEST_SUITE_P(
    Runs, Q7simTranscript,
    ::testing::Values(TranscriptCase{"SineOutputTerminatedBySpace",
                                     {"--keys", "<enter>0<wait 0.5><space><wait 0.1><esc>"},
                                     kStart + "8\n" + kFill + kMenu + kHeader0 + kBlank +
                                         "filling SRAM ...\r" + kBlank + kProgress + kTerminate +
                                         kBlank + kFill + kMenu + kAborted + kExit,
                                     {"0x101 10000 8"},
                                     {"0"}},
                      TranscriptCase{"PassThroughOnThreeChannels",
                                     {"--keys", "<bs>3<enter>1<space><wait 0.1><esc>"},
                                     kStart + "8\b \b3\n" + kFill + kMenu + kHeader1 + kFill +
                                         kProgress + kTerminate + kBlank + kMenu + kAborted + kExit,
                                     {"0x103 100 3"},
                                     {"0"}},
                      TranscriptCase{"FirmwareErrorEndsTheProgram",
                                     {"--fw-op-error", "-5", "--keys", "<enter>0<space>"},
                                     kStart + "8\n" + kFill + kMenu + kHeader0 + kBlank +
                                         "filling SRAM ...\r" + kBlank + kProgress + kTerminate +
                                         kBlank + "error: -5\n" + kExit,
                                     {"0x101 10000 8"},
                                     {"-5"}},
                      TranscriptCase{"EscDuringAnOperationResetsTheDsp",
                                     {"--fw-hang", "--keys", "<enter>1<space><space><esc>"},
                                     kStart + "8\n" + kFill + kMenu + kHeader1 + kFill + kProgress +
                                         kTerminate + kTerminate + kEscReset + kExit,
                                     {"0x103 100 8"},
                                     {}},
                      TranscriptCase{"SilentFirmwareIsNoReply",
                                     {"--fw-silent", "--keys", "<enter>"},
                                     kStart + "8\nerror: no reply from QUORLAN-7x\n\n" + kExit,
                                     {},
                                     {}}),
    q7test::PrintedName{});

TEST(Q7simDemo, SpentScriptEndsTheRunAfterSixtySeconds) {
    const SimRun run = q7sim({"--keys", "<enter>"});
    ASSERT_TRUE(run.r.exited);
    EXPECT_EQ(run.r.status, 3);
    EXPECT_EQ(run.r.err, "q7sim: key script exhausted\n");
    // The program was left at the menu: no exit path of its own.
    EXPECT_EQ(run.r.out, kStart + "8\n" + kFill + kMenu);
    ASSERT_FALSE(run.trace.empty());
    // The reset must be the last event of the whole trace, not just the last board event, because
    // its time stands for the end of the run below.
    EXPECT_EQ(run.trace.back().name, "dsp-reset");
    double last_key = -1;
    for (const auto& e : run.trace)
        if (e.name == "key") last_key = e.seconds;
    // With the last key at 2.0 s, the reset has to fall from 62.0 up to, but not including, 63.0
    // s.
    EXPECT_GE(run.trace.back().seconds - last_key, 60.0);
    EXPECT_LT(run.trace.back().seconds - last_key, 61.0) << "no later than the 60 s";
}

TEST(Q7simDemo, PipedInputIsTypedCharacters) {
    const SimRun run = q7sim({"--virtual-time"}, "\r2\x1b");
    ASSERT_TRUE(run.r.exited);
    EXPECT_EQ(run.r.out, kStart + "8\n" + kFill + kMenu + kAborted + kExit);
    // Each key event is a PC key code, scan code in the high byte and ASCII in the low: carriage
    // return gives 1C0D, "2" gives 0332 and Esc 011B.
    EXPECT_EQ(run.args_of("key"), (std::vector<std::string>{"1C0D", "0332", "011B"}));
}

TEST(Q7simDemo, SpentPipedInputEndsLikeASpentScript) {
    const SimRun run = q7sim({"--virtual-time"}, "\n");
    ASSERT_TRUE(run.r.exited);
    EXPECT_EQ(run.r.status, 3);
    EXPECT_EQ(run.r.err, "q7sim: key script exhausted\n");
    EXPECT_EQ(run.last_board_event(), "dsp-reset");
}

// Every run that opened a board ends with the DSP held in reset, whatever
// ended it.
TEST(Q7simDemo, DspResetIsTheLastBoardEventOfEveryRun) {
    // Scripts without <esc> can end by running out, which gives status 3, so only the final DSP
    // state is compared, not the status.
    const std::vector<std::vector<std::string>> runs = {
        {"--keys", "<esc>"},
        {"--keys", "<enter><esc>"},
        {"--keys", "<enter>0<esc>"},
        {"--keys", "<enter>1<space><esc>"},
        {"--keys", "<enter>0"},
        {"--keys", ""},
        {"--fw-silent", "--keys", "<enter>"},
        {"--fw-ident0", "0x00010101", "--keys", "<enter>"},
        {"--fw-output-area", "0x200000", "--keys", "<enter>"},
        {"--fw-early-command", "--keys", "<enter><esc>"},
        {"--sb-error", "--keys", "<enter>x"},
        {"--index-no-echo", "0xF0", "--keys", ""},  // open, identification fails
    };
    for (const auto& args : runs) {
        const SimRun run = q7sim(args);
        // The key script comes last in every entry, so it labels a failure; a new entry should
        // keep that order.
        SCOPED_TRACE(args[args.size() - 1]);
        ASSERT_TRUE(run.r.exited);
        EXPECT_EQ(run.last_board_event(), "dsp-reset") << run.r.out;
    }
}

TEST(Q7simDemo, ExitStatusIsTheSameOnEveryPath) {
    // Covers Esc at the channel prompt, at the menu and during an operation, firmware that does
    // not reply, and an operation ending in an error. The run without a board is covered by
    // demo_status itself.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--keys", "<esc>"},
                                               {"--keys", "<enter><esc>"},
                                               {"--fw-silent", "--keys", "<enter>"},
                                               {"--fw-op-error", "1", "--keys", "<enter>0<space>"},
                                               {"--keys", "<enter>0<esc>"}}) {
        const SimRun run = q7sim(args);
        ASSERT_TRUE(run.r.exited);
        EXPECT_EQ(run.r.status, demo_status()) << args.back();
    }
}

}  // namespace
