// q7demo and q7sim at a real terminal: a private tmux server runs them, the
// test types with send-keys and reads the screen with capture-pane. The
// terminal's settings (stty -g) after the program must equal those before,
// however it ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/tmux.h"

namespace {

double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Generous: a loaded CI machine is slow, and no test measures time.
constexpr double kDeadline = testproc::TmuxPane::kDeadlineSeconds;

class TerminalTest : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!testproc::TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    }

    // Runs `program` in a fresh terminal, with the terminal's settings
    // written before and after it, and its exit status (or 128 + signal).
    void start(const std::string& program) {
        const std::string d = pane_.dir();
        const std::string script = "ulimit -c 0; stty -g >" + d + "/before; exec 3<&0; " + program +
                                   " <&3 3<&- & echo $! >" + d + "/pid; wait $!; s=$?; stty -g >" +
                                   d + "/after; echo $s >" + d + "/status.new; mv " + d +
                                   "/status.new " + d + "/status";
        std::string error;
        ASSERT_TRUE(pane_.start(script, 100, 30, &error)) << error;
    }
    void keys(std::vector<std::string> k) { ASSERT_TRUE(pane_.keys(std::move(k))); }
    // Bytes as the terminal would send them (send-keys -H).
    void bytes(const std::vector<std::string>& hex) { ASSERT_TRUE(pane_.bytes(hex)); }
    std::string screen() { return pane_.screen(); }
    // The pane's cursor-key and keypad application modes, "1" each when on.
    std::string keypad_modes() { return pane_.display("#{keypad_cursor_flag}#{keypad_flag}"); }
    bool shows(const std::string& text, int times = 1) { return pane_.shows(text, times); }
    // The program's exit status, once it has ended.
    std::string status() {
        std::string s;
        pane_.wait_until([&] {
            if (access((pane_.dir() + "/status").c_str(), F_OK) != 0) return false;
            s = testproc::read_file(pane_.dir() + "/status");
            return true;
        });
        return s.empty() ? "(still running)" : s.substr(0, s.find('\n'));
    }
    pid_t pid() {
        return static_cast<pid_t>(std::atol(testproc::read_file(pane_.dir() + "/pid").c_str()));
    }
    std::string before() { return testproc::read_file(pane_.dir() + "/before"); }
    std::string after() { return testproc::read_file(pane_.dir() + "/after"); }

    testproc::TmuxPane pane_;
};

TEST_F(TerminalTest, PromptMenuSpaceAndEsc) {
    start(Q7DEMO_PATH);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    keys({"0"});
    ASSERT_TRUE(shows("Output F0/NxF0 sine waves via DAC-Ch#1/Ch#N >>>>")) << screen();
    ASSERT_TRUE(shows("Press <SPACE> to terminate or <ESC> to abort...")) << screen();
    keys({"Space"});
    // The menu again (the first prompt's line was blanked for the header).
    ASSERT_TRUE(shows(" commands :", 2)) << screen();
    ASSERT_TRUE(shows("enter command:")) << screen();
    keys({"Escape"});  // a lone Esc
    ASSERT_TRUE(shows("enter command:  <aborted>")) << screen();
    EXPECT_EQ(status(), "0");
    EXPECT_FALSE(before().empty());
    EXPECT_EQ(after(), before());
    // Nothing typed was echoed by the terminal itself.
    EXPECT_EQ(screen().find("^["), std::string::npos) << screen();
}

TEST_F(TerminalTest, EscAtThePromptEndsTheProgram) {
    start(Q7DEMO_PATH);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"Escape"});
    ASSERT_TRUE(shows("number of scan channels: 8 <aborted>")) << screen();
    EXPECT_EQ(status(), "0");
    EXPECT_EQ(after(), before());
}

// The keys that the trace shows entering the keyboard ring, in order.
std::vector<std::string> traced_keys(const std::string& trace) {
    std::vector<std::string> keys;
    for (const auto& line : testproc::read_lines(trace)) {
        const size_t at = line.find(" key ");
        if (at != std::string::npos) keys.push_back(line.substr(at + 5));
    }
    return keys;
}

TEST_F(TerminalTest, CtrlCIsAKeyNotASignal) {
    const std::string trace = pane_.dir() + "/trace.txt";
    start(std::string(Q7SIM_PATH) + " --trace " + trace);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"C-c"});
    // Refused by the entry field (a beep); the program runs on.
    keys({"BSpace", "3", "Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    EXPECT_NE(screen().find("number of scan channels: 3"), std::string::npos) << screen();
    keys({"Escape"});
    EXPECT_EQ(status(), "0");
    EXPECT_EQ(after(), before());
    EXPECT_EQ(traced_keys(trace),
              (std::vector<std::string>{"2E03", "0E08", "0433", "1C0D", "011B"}));
}

// What the terminal sends for the keys without characters becomes the PC's
// key words (tmux sends them as its terminal type's sequences). They are
// typed while command 0 runs, which takes each key and goes on without a
// word (the entry field would refuse each with the error beep, 160 ms of
// real time); Space then ends the operation.
TEST_F(TerminalTest, TerminalKeysBecomeKeyWords) {
    const std::string trace = pane_.dir() + "/trace.txt";
    start(std::string(Q7SIM_PATH) + " --trace " + trace);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    keys({"0"});
    ASSERT_TRUE(shows("Press <SPACE> to terminate or <ESC> to abort...")) << screen();
    keys({"Up", "Left", "F1", "F10", "Home", "DC", "PPage", "Tab", "a", "Z", "Enter", "Space"});
    ASSERT_TRUE(shows(" commands :", 2)) << screen();
    keys({"Escape"});
    EXPECT_EQ(status(), "0");
    EXPECT_EQ(
        traced_keys(trace),
        (std::vector<std::string>{"1C0D", "0B30", "48E0", "4BE0", "3B00", "4400", "47E0", "53E0",
                                  "49E0", "0F09", "1E61", "2C5A", "1C0D", "3920", "011B"}));
}

struct SignalCase {
    const char* name;
    int signo;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalSignalTest : public TerminalTest, public ::testing::WithParamInterface<SignalCase> {};

// Whatever signal ends the program, the terminal's settings and its keypad
// mode are as before.
TEST_P(TerminalSignalTest, SignalRestoresTheTerminal) {
    const int signo = GetParam().signo;
    start(Q7DEMO_PATH);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    EXPECT_EQ(keypad_modes(), "11") << "the program's keypad mode";
    ASSERT_EQ(kill(pid(), signo), 0);
    EXPECT_EQ(status(), std::to_string(128 + signo)) << "ended by the signal";
    EXPECT_FALSE(before().empty());
    EXPECT_EQ(after(), before());
    EXPECT_EQ(keypad_modes(), "00");
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalSignalTest,
    ::testing::Values(SignalCase{"TERM", SIGTERM}, SignalCase{"INT", SIGINT},
                      SignalCase{"HUP", SIGHUP}, SignalCase{"QUIT", SIGQUIT},
                      SignalCase{"USR1", SIGUSR1}, SignalCase{"ALRM", SIGALRM},
                      SignalCase{"XCPU", SIGXCPU}, SignalCase{"RTMIN", SIGRTMIN}),
    q7test::PrintedName{});

// Crash signals: the terminal is put back, keypad mode too, and the
// process dies of the signal.
Q7_INSTANTIATE_TEST_SUITE_P(Crashes, TerminalSignalTest,
                            ::testing::Values(SignalCase{"SEGV", SIGSEGV},
                                              SignalCase{"ABRT", SIGABRT},
                                              SignalCase{"BUS", SIGBUS}, SignalCase{"FPE", SIGFPE},
                                              SignalCase{"SYS", SIGSYS}),
                            q7test::PrintedName{});

// Output into a pipe whose reader has gone: the write that finds it gone
// ends the program, and the terminal is put back all the same.
TEST_F(TerminalTest, BrokenOutputPipeRestoresTheTerminal) {
    const std::string script = pane_.dir() + "/pipe.sh";
    std::ofstream(script) << "{ " << Q7DEMO_PATH << "; echo $? >" << pane_.dir()
                          << "/demo_status; } | head -c 40\n";
    start("sh " + script);
    // head shows the banner's first 40 bytes and is gone.
    ASSERT_TRUE(shows("Analog I/O Demo for")) << screen();
    // Each key is echoed: the echo that finds the pipe without its reader
    // is the program's last.
    const std::string demo_status = pane_.dir() + "/demo_status";
    const double end = now_seconds() + kDeadline;
    for (int i = 0; access(demo_status.c_str(), F_OK) != 0 && now_seconds() < end; ++i) {
        keys({i % 2 ? "8" : "BSpace"});
        // The program's status, if this key's echo was its last.
        pane_.wait_until([&] { return access(demo_status.c_str(), F_OK) == 0; }, false, 0.2);
    }
    EXPECT_EQ(status(), "0") << "head's";
    const std::string s = testproc::read_file(demo_status);
    EXPECT_EQ(s.substr(0, s.find('\n')), std::to_string(128 + SIGPIPE));
    EXPECT_EQ(after(), before());
}

TEST_F(TerminalTest, CrashSignalRestoresTheTerminal) {
    start(Q7DEMO_PATH);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    ASSERT_EQ(kill(pid(), SIGSEGV), 0);
    EXPECT_EQ(status(), std::to_string(128 + SIGSEGV));
    EXPECT_EQ(after(), before());
    EXPECT_EQ(keypad_modes(), "00");
}

// A control sequence with an intermediate byte (here CSI SP P) is no key;
// the demo goes on.
TEST_F(TerminalTest, UnknownSequenceAtTheMenuIsNoKey) {
    start(Q7DEMO_PATH);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    bytes({"1b", "5b", "20", "50"});
    bytes({"9b", "20", "50"});
    keys({"0"});
    ASSERT_TRUE(shows("Output F0/NxF0 sine waves via DAC-Ch#1/Ch#N >>>>")) << screen();
    bytes({"1b", "5b", "31", "3b", "35", "20", "5a"});
    keys({"Space"});
    ASSERT_TRUE(shows(" commands :", 2)) << screen();
    keys({"Escape"});
    ASSERT_TRUE(shows("enter command:  <aborted>")) << screen();
    EXPECT_EQ(status(), "0");
    EXPECT_EQ(after(), before());
}

// Mouse reports, strings and paste markers type nothing; characters of no
// key on the keyboard (UTF-8 with a 0x9B byte) are no Esc, in a locale that
// is not UTF-8 too.
TEST_F(TerminalTest, ReportsAndForeignCharactersAreNoKeys) {
    const std::string trace = pane_.dir() + "/trace.txt";
    start("env LC_ALL=C LANG=C " + std::string(Q7SIM_PATH) + " --trace " + trace);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    bytes({"1b", "5b", "3c", "30", "3b", "31", "30", "3b", "31", "30", "4d"});  // SGR click
    bytes({"1b", "5b", "3c", "38", "3b", "31", "30", "3b", "31", "30", "4d"});  // with Alt
    bytes({"1b", "5b", "4d", "28", "21", "21"});                                // X10, Alt
    bytes({"1b", "5d", "30", "3b", "74", "07"});                                // OSC
    bytes({"d0", "9b", "c4", "9b", "c5", "9b"});                                // Л ě ś
    keys({"BSpace"});
    bytes({"1b", "5b", "32", "30", "30", "7e", "34", "1b", "5b", "32", "30", "31", "7e"});
    keys({"Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    keys({"Escape"});
    EXPECT_EQ(status(), "0");
    EXPECT_EQ(after(), before());
    EXPECT_NE(screen().find("number of scan channels: 4"), std::string::npos) << screen();
    EXPECT_EQ(traced_keys(trace), (std::vector<std::string>{"0E08", "0534", "1C0D", "011B"}));
}

// Without TERM the keys are decoded from the standard sequences alone.
TEST_F(TerminalTest, RunsWithoutTerm) {
    const std::string trace = pane_.dir() + "/trace.txt";
    start("env -u TERM " + std::string(Q7SIM_PATH) + " --trace " + trace);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    bytes({"1b", "5b", "41"});  // Up
    keys({"Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    keys({"Escape"});
    EXPECT_EQ(status(), "0");
    EXPECT_EQ(after(), before());
    EXPECT_EQ(traced_keys(trace), (std::vector<std::string>{"48E0", "1C0D", "011B"}));
}

TEST_F(TerminalTest, DemoRunsWithoutTerm) {
    start("env -u TERM " + std::string(Q7DEMO_PATH));
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"Escape"});
    ASSERT_TRUE(shows("number of scan channels: 8 <aborted>")) << screen();
    EXPECT_EQ(status(), "0");
    EXPECT_EQ(after(), before());
}

// Stopped (Ctrl-Z's SIGTSTP) the program leaves the terminal as it found
// it; continued in the foreground it has it raw again: a key typed then
// acts at once and is not echoed.
TEST_F(TerminalTest, StopAndContinue) {
    const std::string d = pane_.dir();
    // A shell with job control: the program is its foreground job; when it
    // stops, the shell notes the terminal's settings, puts its own back (as
    // an interactive shell does) and continues it in the foreground.
    const std::string script =
        "set -m; ulimit -c 0; stty -g >" + d + "/before; sh -c '\\''echo $$ >" + d + "/pid; exec " +
        Q7DEMO_PATH + "'\\''; stty -g >" + d + "/stopped; stty $(cat " + d + "/before); touch " +
        d + "/fg; fg; s=$?; stty -g >" + d + "/after; echo $s >" + d + "/status.new; mv " + d +
        "/status.new " + d + "/status";
    std::string error;
    ASSERT_TRUE(pane_.start(script, 100, 30, &error)) << error;
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    ASSERT_EQ(kill(pid(), SIGTSTP), 0);
    pane_.wait_until([&] { return access((d + "/fg").c_str(), F_OK) == 0; });
    EXPECT_EQ(testproc::read_file(d + "/stopped"), before()) << "the terminal while stopped";
    // Continued: "0" starts command 0 without Enter.
    keys({"0"});
    ASSERT_TRUE(shows("Output F0/NxF0 sine waves via DAC-Ch#1/Ch#N >>>>")) << screen();
    EXPECT_EQ(keypad_modes(), "11");
    keys({"Space"});
    ASSERT_TRUE(shows(" commands :", 2)) << screen();
    keys({"Escape"});
    EXPECT_EQ(status(), "0");
    EXPECT_EQ(after(), before());
    EXPECT_EQ(keypad_modes(), "00");
}

// q7sim at the terminal in real time: a signal holds the DSP in reset
// before the run ends, so the trace ends with dsp-reset.
TEST_F(TerminalTest, SignalHoldsTheDspInReset) {
    const std::string trace = pane_.dir() + "/trace.txt";
    start(std::string(Q7SIM_PATH) + " --trace " + trace);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    ASSERT_EQ(kill(pid(), SIGTERM), 0);
    EXPECT_EQ(status(), std::to_string(128 + SIGTERM));
    EXPECT_EQ(after(), before());
    std::string last_board_event;
    for (const auto& line : testproc::read_lines(trace)) {
        if (line.find(" dsp-reset") != std::string::npos) last_board_event = "dsp-reset";
        if (line.find(" dsp-release") != std::string::npos) last_board_event = "dsp-release";
    }
    EXPECT_EQ(last_board_event, "dsp-reset");
}

}  // namespace
