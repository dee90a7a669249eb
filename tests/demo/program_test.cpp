// Whole runs of the program, start-up to exit, their console compared byte
// for byte: in-process on a simulated PC, and as users run it, through
// q7sim with a key script.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/demo/demo_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/process.h"

namespace {

// A transcript with "{B}" for "\r", 79 blanks and "\r" (the line blanked).
std::string transcript(std::string text) {
    const std::string b = "\r" + std::string(79, ' ') + "\r";
    // The search resumes past the inserted text: a "{B}" at 0 becomes 81 characters, so the next
    // find starts at 81. The comma keeps both steps in the loop body without braces.
    for (size_t at = text.find("{B}"); at != std::string::npos; at = text.find("{B}", at))
        text.replace(at, 3, b), at += b.size();
    return text;
}

// Esc prints " <aborted>" on the prompt's own line, right after the offered 8. Nothing is filled
// and no menu appears.
const std::string kEscAtPrompt = transcript(
    "\n"
    "Analog I/O Demo for QUORLAN-7x with Q/VELDIX-88. v.1.0\n"
    "Demonstration software for the QUORLAN-7x board family.\n"
    "\n"
    " QUORLAN-71, s/n: #2a\n"
    "number of scan channels: 8 <aborted>\n"
    "\n");

// Command 0 fills twice, before the operation and again after it, while command 1 fills only
// before. Where two "{B}" meet, the first blanks the operation's message and the second opens the
// next fill. "Operation is aborted" is the answer to Space here, not to Esc.
const std::string kBothCommands = transcript(
    "\n"
    "Analog I/O Demo for QUORLAN-7x with Q/VELDIX-88. v.1.0\n"
    "Demonstration software for the QUORLAN-7x board family.\n"
    "\n"
    " QUORLAN-71, s/n: #2a\n"
    "number of scan channels: 8\n"
    "{B}filling SRAM ...\r{B}\n"
    " commands : \n"
    "      0 : Output F0..NxF0 sine waves via DAC-1..DAC-N\n"
    "      1 : Continuous pass-through (ADC-1=>DAC-1..ADC-N=>DAC-N)\n"
    "    Esc : exit\n"
    "\n"
    "enter command: {B}Output F0/NxF0 sine waves via DAC-Ch#1/Ch#N >>>>\n"
    "{B}filling SRAM ...\r{B}"
    " Q7x operation in progress. Press <SPACE> to terminate or <ESC> to abort...\r"
    "{B}\r Operation is aborted...\r{B}"
    "{B}filling SRAM ...\r{B}\n"
    " commands : \n"
    "      0 : Output F0..NxF0 sine waves via DAC-1..DAC-N\n"
    "      1 : Continuous pass-through (ADC-1=>DAC-1..ADC-N=>DAC-N)\n"
    "    Esc : exit\n"
    "\n"
    "enter command: {B}Continuous Pass-through Ch#1..Ch#N data (ADC->DAC) >>>>\n"
    "{B}filling SRAM ...\r{B}"
    " Q7x operation in progress. Press <SPACE> to terminate or <ESC> to abort...\r"
    "{B}\r Operation is aborted...\r{B}\n"
    " commands : \n"
    "      0 : Output F0..NxF0 sine waves via DAC-1..DAC-N\n"
    "      1 : Continuous pass-through (ADC-1=>DAC-1..ADC-N=>DAC-N)\n"
    "    Esc : exit\n"
    "\n"
    "enter command:  <aborted>\n"
    "\n");
// Enter keeps the offered 8 channels. The wait after each Space matters: while an operation is
// still ending, the runner takes waiting keys and ignores letters and digits, so an early "1"
// would never reach the menu.
const std::string kBothCommandsKeys =
    "<enter>0<wait 0.5><space><wait 0.5>1<wait 0.5><space><wait 0.5><esc>";

const std::string kNoReply = transcript(
    "\n"
    "Analog I/O Demo for QUORLAN-7x with Q/VELDIX-88. v.1.0\n"
    "Demonstration software for the QUORLAN-7x board family.\n"
    "\n"
    " QUORLAN-71, s/n: #2a\n"
    "number of scan channels: 8\n"
    "error: no reply from QUORLAN-7x\n"
    "\n"
    "\n");

class Program : public DemoTest {};

TEST_F(Program, EscAtThePrompt) {
    start_machine();
    EXPECT_EQ(run_program("<esc>"), kEscAtPrompt);
}

TEST_F(Program, BothCommandsThenEsc) {
    start_machine();
    EXPECT_EQ(run_program(kBothCommandsKeys), kBothCommands);
    // Each entry is operation, buffer length and scan channels.
    EXPECT_EQ(trace_args("fw-start"), (std::vector<std::string>{"0x101 10000 8", "0x103 100 8"}));
    // Esc during an operation leaves no fw-end, so two entries show that Space ended both.
    EXPECT_EQ(trace_args("fw-end"), (std::vector<std::string>{"0", "0"}));
    EXPECT_FALSE(m().board().dsp_running());
}

// Enter is the only key, so the program has to give up and exit by itself.
TEST_F(Program, FirmwareNeverAnswers) {
    config.firmware.silent = true;
    start_machine();
    EXPECT_EQ(run_program("<enter>"), kNoReply);
    EXPECT_FALSE(m().board().dsp_running());
}

// The first run leaves demo.buffer_length at 100 from command 1. Such leftovers must not change
// what the second run prints.
TEST_F(Program, RunsAgainAlikeInOneProcess) {
    start_machine();
    const std::string first = run_program(kBothCommandsKeys);
    start_machine();
    EXPECT_EQ(run_program(kBothCommandsKeys), first);
}

// --- As users run it ---------------------------------------------------------------------

struct Q7simCase {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
};
// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of Q7simCase.
void PrintTo(const Q7simCase& c, std::ostream* os) {
    *os << c.name;
}

// No DemoTest here: the program runs in a child process, with no simulated machine in this one.
class ThroughQ7sim : public ::testing::TestWithParam<Q7simCase> {};

TEST_P(ThroughQ7sim, ConsoleByteForByte) {
    std::vector<std::string> argv = {Q7SIM_PATH};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const testproc::Result r = testproc::run(argv);
    // The status means something only after a normal exit, so the test stops here otherwise,
    // showing the child's error output.
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().expected);
}

// The transcripts are those of the in-process tests, so both ways of running must print the same
// bytes.
Q7_INSTANTIATE_TEST_SUITE_P(
    Runs, ThroughQ7sim,
    ::testing::Values(
        Q7simCase{"EscAtThePrompt", {"--keys", "<esc>"}, kEscAtPrompt},
        Q7simCase{"BothCommandsThenEsc", {"--keys", kBothCommandsKeys}, kBothCommands},
        Q7simCase{"FirmwareNeverAnswers", {"--fw-silent", "--keys", "<enter>"}, kNoReply}),
    q7test::PrintedName{});

}  // namespace
