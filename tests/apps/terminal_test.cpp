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

#include "tests/apps/process.h"

namespace {

std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string p = dir + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Generous: a loaded CI machine is slow, and no test measures time.
constexpr double kDeadline = 60;

class TerminalTest : public ::testing::Test {
   protected:
    void SetUp() override {
        tmux_ = find_in_path("tmux");
        if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
        dir_ = testproc::temp_path("tmux");
        mkdir(dir_.c_str(), 0700);
        std::ofstream(dir_ + "/tmux.conf") << "set -g remain-on-exit on\n";
    }
    void TearDown() override {
        if (started_) tmux({"kill-server"});
    }

    testproc::Result tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {tmux_, "-S", dir_ + "/sock"});
        return testproc::run(args);
    }

    // Runs `program` in a fresh terminal, with the terminal's settings
    // written before and after it, and its exit status (or 128 + signal).
    void start(const std::string& program) {
        const std::string d = dir_;
        const std::string script = "ulimit -c 0; stty -g >" + d + "/before; exec 3<&0; " + program +
                                   " <&3 3<&- & echo $! >" + d + "/pid; wait $!; s=$?; stty -g >" +
                                   d + "/after; echo $s >" + d + "/status.new; mv " + d +
                                   "/status.new " + d + "/status";
        auto r = tmux({"-f", d + "/tmux.conf", "new-session", "-d", "-x", "100", "-y", "30", "-s",
                       "t", "sh -c '" + script + "'"});
        ASSERT_TRUE(r.exited && r.status == 0) << r.err;
        started_ = true;
    }
    void keys(std::vector<std::string> k) {
        k.insert(k.begin(), {"send-keys", "-t", "t"});
        auto r = tmux(k);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    std::string screen() { return tmux({"capture-pane", "-p", "-t", "t"}).out; }
    // Waits until the screen shows `text` `times` times (the screen as
    // tmux gives it has no blanks at the ends of its lines).
    bool shows(const std::string& text, int times = 1) {
        const double end = now_seconds() + kDeadline;
        while (now_seconds() < end) {
            const std::string s = screen();
            int n = 0;
            for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
            if (n >= times) return true;
        }
        return false;
    }
    // The program's exit status, once it has ended.
    std::string status() {
        const double end = now_seconds() + kDeadline;
        while (now_seconds() < end) {
            if (access((dir_ + "/status").c_str(), F_OK) == 0) {
                const std::string s = slurp(dir_ + "/status");
                return s.substr(0, s.find('\n'));
            }
        }
        return "(still running)";
    }
    pid_t pid() { return static_cast<pid_t>(std::atol(slurp(dir_ + "/pid").c_str())); }
    std::string before() { return slurp(dir_ + "/before"); }
    std::string after() { return slurp(dir_ + "/after"); }

    std::string tmux_, dir_;
    bool started_ = false;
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
    const std::string trace = dir_ + "/trace.txt";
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
// key words (tmux sends them as its terminal type's sequences).
TEST_F(TerminalTest, TerminalKeysBecomeKeyWords) {
    const std::string trace = dir_ + "/trace.txt";
    start(std::string(Q7SIM_PATH) + " --trace " + trace);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"Up", "Left", "F1", "F10", "Home", "DC", "PPage", "Tab", "a", "Z", "Space", "Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    keys({"Escape"});
    EXPECT_EQ(status(), "0");
    EXPECT_EQ(traced_keys(trace),
              (std::vector<std::string>{"48E0", "4BE0", "3B00", "4400", "47E0", "53E0", "49E0",
                                        "0F09", "1E61", "2C5A", "3920", "1C0D", "011B"}));
}

class TerminalSignalTest : public TerminalTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalSignalTest, SignalRestoresTheTerminal) {
    const int signo = GetParam();
    start(Q7DEMO_PATH);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    keys({"Enter"});
    ASSERT_TRUE(shows("enter command:")) << screen();
    ASSERT_EQ(kill(pid(), signo), 0);
    EXPECT_EQ(status(), std::to_string(128 + signo)) << "ended by the signal";
    EXPECT_FALSE(before().empty());
    EXPECT_EQ(after(), before());
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalSignalTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT), [](const auto& p) {
                             return p.param == SIGTERM  ? std::string("TERM")
                                    : p.param == SIGINT ? std::string("INT")
                                    : p.param == SIGHUP ? std::string("HUP")
                                                        : std::string("QUIT");
                         });

// Output into a pipe whose reader has gone: the write that finds it gone
// ends the program, and the terminal is put back all the same.
TEST_F(TerminalTest, BrokenOutputPipeRestoresTheTerminal) {
    const std::string script = dir_ + "/pipe.sh";
    std::ofstream(script) << "{ " << Q7DEMO_PATH << "; echo $? >" << dir_
                          << "/demo_status; } | head -c 40\n";
    start("sh " + script);
    // head shows the banner's first 40 bytes and is gone.
    ASSERT_TRUE(shows("Analog I/O Demo for")) << screen();
    // Each key is echoed: the echo that finds the pipe without its reader
    // is the program's last.
    const std::string demo_status = dir_ + "/demo_status";
    const double end = now_seconds() + kDeadline;
    for (int i = 0; access(demo_status.c_str(), F_OK) != 0 && now_seconds() < end; ++i) {
        keys({i % 2 ? "8" : "BSpace"});
        for (const double next = now_seconds() + 0.2;
             now_seconds() < next && access(demo_status.c_str(), F_OK) != 0;) {
        }
    }
    EXPECT_EQ(status(), "0") << "head's";
    const std::string s = slurp(demo_status);
    EXPECT_EQ(s.substr(0, s.find('\n')), std::to_string(128 + SIGPIPE));
    EXPECT_EQ(after(), before());
}

TEST_F(TerminalTest, CrashSignalRestoresTheTerminal) {
    start(Q7DEMO_PATH);
    ASSERT_TRUE(shows("number of scan channels: 8")) << screen();
    ASSERT_EQ(kill(pid(), SIGSEGV), 0);
    EXPECT_EQ(status(), std::to_string(128 + SIGSEGV));
    EXPECT_EQ(after(), before());
}

// q7sim at the terminal in real time: a signal holds the DSP in reset
// before the run ends, so the trace ends with dsp-reset.
TEST_F(TerminalTest, SignalHoldsTheDspInReset) {
    const std::string trace = dir_ + "/trace.txt";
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
