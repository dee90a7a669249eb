// q7sim run as people run it: a subprocess with options, a key script and a
// trace file; its output compared byte for byte, its trace read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

const std::string kBanner =
    "\nAnalog I/O Demo for QUORLAN-7x with Q/VELDIX-88. v.1.0\n"
    "Demonstration software for the QUORLAN-7x board family.\n\n";

using testproc::q7sim;

struct TraceLine {
    std::string seconds, event, args;
};

std::vector<TraceLine> read_trace(const std::string& path) {
    std::vector<TraceLine> out;
    for (const auto& line : testproc::read_lines(path)) {
        TraceLine t;
        const size_t a = line.find(' ');
        const size_t b = line.find(' ', a + 1);
        t.seconds = line.substr(0, a);
        t.event = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (b != std::string::npos) t.args = line.substr(b + 1);
        out.push_back(t);
    }
    return out;
}

bool is_board_event(const std::string& e) {
    return e == "dsp-reset" || e == "dsp-release";
}
bool is_port_event(const std::string& e) {
    return e == "in8" || e == "out8" || e == "in16" || e == "out16";
}

TEST(Q7simOptions, UnwritableTraceIsABadOption) {
    const auto r = q7sim({"--trace", "/nonexistent/dir/trace.txt", "--keys", "<esc>"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/nonexistent/dir/trace.txt"), std::string::npos) << r.err;
}

TEST(Q7simOptions, HelpGoesToStdoutWithStatus0) {
    const auto r = q7sim({"--help"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--keys SCRIPT"), std::string::npos);
    EXPECT_NE(r.out.find("<wait SECONDS>"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(Q7simRun, NoBoardShowsTheLibrarysTextAndTouchesNoBoard) {
    const std::string trace = testproc::temp_path("trace.txt");
    const auto r = q7sim({"--no-board", "--keys", "", "--trace", trace});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "error: Q7X-API error>> QUORLAN-7x not found\n\n");
    EXPECT_EQ(r.err, "");
    for (const auto& t : read_trace(trace)) EXPECT_FALSE(is_board_event(t.event)) << t.event;
}

TEST(Q7simRun, BoardElsewhereIsNotFound) {
    const auto r = q7sim({"--board-port", "0x300", "--keys", ""});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.out, kBanner + "error: Q7X-API error>> QUORLAN-7x not found\n\n");
}

TEST(Q7simRun, TraceLinesAreSecondsEventArgs) {
    const std::string trace = testproc::temp_path("trace.txt");
    const auto r = q7sim({"--keys", "<esc>", "--trace", trace, "--trace-io"});
    ASSERT_TRUE(r.exited);
    const auto lines = read_trace(trace);
    ASSERT_FALSE(lines.empty());
    bool saw_io = false;
    for (const auto& t : lines) {
        // SECONDS: digits, a point, six decimals.
        ASSERT_GE(t.seconds.size(), 8u) << t.seconds;
        EXPECT_EQ(t.seconds[t.seconds.size() - 7], '.') << t.seconds;
        EXPECT_EQ(t.seconds.find_first_not_of("0123456789."), std::string::npos) << t.seconds;
        if (is_port_event(t.event)) {
            saw_io = true;
            EXPECT_EQ(t.args.find_first_not_of("0123456789ABCDEF "), std::string::npos) << t.args;
        }
    }
    EXPECT_TRUE(saw_io);
    // Without --trace-io no port events.
    const std::string quiet = testproc::temp_path("quiet.txt");
    q7sim({"--keys", "<esc>", "--trace", quiet});
    const auto quiet_lines = read_trace(quiet);
    EXPECT_FALSE(quiet_lines.empty());
    for (const auto& t : quiet_lines) EXPECT_FALSE(is_port_event(t.event)) << t.event;
}

// Piped input with nothing in it yet, in virtual time: the first byte is
// waited for before the program starts, and a signal that comes meanwhile
// ends the run by that signal.
TEST(Q7simRun, SignalWhileWaitingForTheFirstPipedByte) {
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(in[0], 0);
        dup2(null, 1);
        dup2(null, 2);
        execl(Q7SIM_PATH, Q7SIM_PATH, "--virtual-time", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    // Until it is blocked reading its standard input (fd 0).
    const std::string syscall_file = "/proc/" + std::to_string(pid) + "/syscall";
    const std::string reading = std::to_string(SYS_read) + " 0x0 ";
    bool readable = false, blocked = false;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (timespec now = start; !blocked && now.tv_sec - start.tv_sec < 60;
         clock_gettime(CLOCK_MONOTONIC, &now)) {
        std::ifstream f(syscall_file);
        std::string line;
        if (f && std::getline(f, line)) {
            readable = true;
            blocked = line.rfind(reading, 0) == 0;
        }
    }
    kill(pid, blocked ? SIGTERM : SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    close(in[1]);
    if (!readable) GTEST_SKIP() << "cannot read " << syscall_file;
    ASSERT_TRUE(blocked) << "never blocked reading its input";
    ASSERT_TRUE(WIFSIGNALED(st)) << "exit status " << WEXITSTATUS(st);
    EXPECT_EQ(WTERMSIG(st), SIGTERM);
}

// A crash while command 0 plays holds the DSP in reset before the process
// dies of the crash signal: the trace's last line is the reset, after the
// port lines still held back.
class Q7simCrash : public ::testing::TestWithParam<int> {};

TEST_P(Q7simCrash, HoldsTheDspInResetAndDiesOfTheSignal) {
    const std::string trace = testproc::temp_path("crash.txt");
    const pid_t pid = testproc::start_quiet(
        {Q7SIM_PATH, "--keys", "<enter>0<wait 1000000><esc>", "--trace", trace, "--trace-io"});
    ASSERT_GT(pid, 0);
    int st = 0;
    bool ended = false;
    for (;;) {
        if (waitpid(pid, &st, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::ifstream in(trace);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        if (text.find(" fw-start") != std::string::npos) break;
    }
    ASSERT_FALSE(ended);
    kill(pid, GetParam());
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), GetParam());

    const auto lines = read_trace(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().event, "dsp-reset");
    EXPECT_EQ(lines.back().args, "");
    // It comes after every other line, and at or after their time.
    std::string last_control;
    for (const auto& l : lines)
        if (l.event == "dsp-reset" || l.event == "dsp-release") last_control = l.event;
    EXPECT_EQ(last_control, "dsp-reset");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_GE(std::stod(lines.back().seconds), std::stod(lines[lines.size() - 2].seconds));
}

Q7_INSTANTIATE_TEST_SUITE_P(Signals, Q7simCrash,
                            ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
                            [](const ::testing::TestParamInfo<int>& i) {
                                return std::string(sigabbrev_np(i.param));
                            });

}  // namespace

namespace {

// q7demo takes no options: whatever it is given, it runs the default board.
TEST(Q7demoRun, ArgumentsAreIgnored) {
    const auto plain = testproc::run({Q7DEMO_PATH}, "\x1b");
    const auto with_args = testproc::run({Q7DEMO_PATH, "--help", "--no-board", "x"}, "\x1b");
    ASSERT_TRUE(plain.exited && with_args.exited);
    EXPECT_EQ(with_args.status, plain.status);
    EXPECT_EQ(with_args.out, plain.out);
    EXPECT_EQ(with_args.out,
              kBanner + " QUORLAN-71, s/n: #2a\nnumber of scan channels: 8 <aborted>\n\n");
    EXPECT_EQ(with_args.err, "");
}

// Console text that standard output cannot take is said at the end.
TEST(Q7demoRun, AFullStandardOutputIsReportedWithStatus1) {
    testproc::Options o;
    o.input = "\x1b";
    o.stdout_path = "/dev/full";
    const auto r = testproc::run({Q7DEMO_PATH}, o);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "q7demo: cannot write standard output: No space left on device\n");
}

}  // namespace
