// q7sim's streams and memory, from outside: standard descriptors that are
// closed, a trace that cannot be written, file names and values that would
// break a message, a trace read back after the process was killed, key
// scripts beyond the limit, memory that runs out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

#if defined(__SANITIZE_ADDRESS__)
#define Q7_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Q7_ASAN 1
#endif
#endif

namespace {

using testproc::q7sim;
using testproc::read_file;
using testproc::write_file;

// The lines of a trace file but the port accesses (--trace-io).
std::vector<std::string> non_port_lines(const std::string& path) {
    std::vector<std::string> out;
    for (auto& line : testproc::read_lines(path)) {
        const size_t a = line.find(' ');
        const std::string event = line.substr(a + 1, line.find(' ', a + 1) - a - 1);
        if (event != "in8" && event != "out8" && event != "in16" && event != "out16")
            out.push_back(line);
    }
    return out;
}

// --- Standard descriptors closed ---------------------------------------------

struct ClosedCase {
    const char* name;
    std::vector<int> closed;
    const char* keys;
};
void PrintTo(const ClosedCase& c, std::ostream* os) {
    *os << c.name;
}

class Q7simClosedFds : public ::testing::TestWithParam<ClosedCase> {};

// The trace of a run with some standard descriptors closed is the trace of
// the same run with them open: nothing the program writes to its standard
// streams lands in the file.
TEST_P(Q7simClosedFds, TraceHoldsOnlyTheTrace) {
    const ClosedCase& c = GetParam();
    const std::string open_trace = testproc::temp_path("open.txt");
    const std::string closed_trace = testproc::temp_path("closed.txt");
    const auto open_run = q7sim({"--keys", c.keys, "--trace", open_trace});
    testproc::Options o;
    o.closed = c.closed;
    const auto closed_run = q7sim({"--keys", c.keys, "--trace", closed_trace}, o);
    ASSERT_TRUE(open_run.exited && closed_run.exited);
    EXPECT_EQ(closed_run.status, open_run.status);
    const std::string expected = read_file(open_trace);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(read_file(closed_trace), expected);
}

Q7_INSTANTIATE_TEST_SUITE_P(Streams, Q7simClosedFds,
                            ::testing::Values(
                                // The console text would go to descriptor 1.
                                ClosedCase{"Stdout", {1}, "<enter>2<esc>"},
                                // "key script exhausted" would go to descriptor 2.
                                ClosedCase{"Stderr", {2}, "<enter>2"},
                                ClosedCase{"StdoutAndStderr", {1, 2}, "<enter>2"},
                                ClosedCase{"All", {0, 1, 2}, "<enter>2"}),
                            q7test::PrintedName{});

// --- A trace that cannot be written ----------------------------------------------

TEST(Q7simTrace, UnwritableDuringTheRunSaysSoAtTheEndWithStatus1) {
    const std::string ok_trace = testproc::temp_path("ok.txt");
    const auto ok = q7sim({"--keys", "<enter>2<esc>", "--trace", ok_trace});
    const auto full = q7sim({"--keys", "<enter>2<esc>", "--trace", "/dev/full"});
    ASSERT_TRUE(ok.exited && full.exited);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, ok.out) << "the run itself goes on";
    EXPECT_EQ(full.err, "q7sim: --trace: cannot write \"/dev/full\": No space left on device\n");
}

TEST(Q7simTrace, UnwritableAfterASpentScriptStillSaysSo) {
    const auto full = q7sim({"--keys", "<enter>2", "--trace", "/dev/full"});
    ASSERT_TRUE(full.exited);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err,
              "q7sim: key script exhausted\n"
              "q7sim: --trace: cannot write \"/dev/full\": No space left on device\n");
}

// --- Standard output that cannot take the console text ------------------------------

// The console text lost is said at the end, with status 1, however the run
// ends; the run itself goes on as it would.
struct StdoutCase {
    const char* name;
    std::vector<std::string> args;
    int status;       // what the run ends with
    const char* err;  // what it says before the line on standard output
};
void PrintTo(const StdoutCase& c, std::ostream* os) {
    *os << c.name;
}

class Q7simFullStdout : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(Q7simFullStdout, IsReportedInOneLineAtTheEnd) {
    const StdoutCase& c = GetParam();
    testproc::Options o;
    o.stdout_path = "/dev/full";
    const auto full = q7sim(c.args, o);
    ASSERT_TRUE(full.exited);
    EXPECT_EQ(full.status, c.status);
    EXPECT_EQ(full.err, std::string(c.err) +
                            "q7sim: cannot write standard output: No space left on device\n");
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Streams, Q7simFullStdout,
    ::testing::Values(
        StdoutCase{"Esc", {"--keys", "<enter><esc>"}, 1, ""},
        StdoutCase{"SpentScript", {"--keys", "<enter>2"}, 1, "q7sim: key script exhausted\n"},
        StdoutCase{"NoBoard", {"--no-board", "--keys", ""}, 1, ""}),
    q7test::PrintedName{});

// A standard output that takes everything says nothing, however much it is.
TEST(Q7simStdout, WrittenInFullSaysNothing) {
    const std::string path = testproc::temp_path("console.txt");
    write_file(path, "");
    testproc::Options o;
    o.stdout_path = path;
    const auto run = q7sim({"--keys", "<enter>0<wait 2><space>1<wait 2><space><esc>"}, o);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const auto piped = q7sim({"--keys", "<enter>0<wait 2><space>1<wait 2><space><esc>"});
    EXPECT_EQ(read_file(path), piped.out);
}

// --- The trace as it is written -------------------------------------------------

// A run killed while it waits in a long <wait>: the file holds every line
// up to then, as a complete run writes them.
TEST(Q7simTrace, LinesAreInTheFileAsTheyHappen) {
    const std::string whole = testproc::temp_path("whole.txt");
    ASSERT_TRUE(q7sim({"--keys", "<enter>2<esc>", "--trace", whole}).exited);
    // With the wait, the run holds there: its lines are those of the
    // whole run without the Esc and what the Esc brings, up to the last
    // tone-off of the refused "2".
    std::vector<std::string> expected;
    for (const auto& line : testproc::read_lines(whole))
        if (line.find(" key 011B") == std::string::npos) expected.push_back(line);
    while (!expected.empty() && expected.back().find(" tone-off") == std::string::npos)
        expected.pop_back();
    ASSERT_GE(expected.size(), 6u);
    const size_t before_esc = expected.size();

    for (const bool io : {false, true}) {
        SCOPED_TRACE(io ? "--trace-io" : "no --trace-io");
        const std::string trace = testproc::temp_path(io ? "io.txt" : "killed.txt");
        std::vector<std::string> args = {Q7SIM_PATH, "--keys", "<enter>2<wait 1000000><esc>",
                                         "--trace", trace};
        if (io) args.push_back("--trace-io");
        const pid_t pid = testproc::start_quiet(args);
        ASSERT_GT(pid, 0);
        // Until the refused key's beep is over in the file, or the run
        // ends (it would only after a million simulated seconds).
        std::vector<std::string> lines;
        bool ended = false;
        int st = 0;
        for (;;) {
            if (waitpid(pid, &st, WNOHANG) == pid) {
                ended = true;
                break;
            }
            lines = non_port_lines(trace);
            if (lines.size() >= before_esc) break;
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
        }
        ASSERT_FALSE(ended) << "the run ended before its wait was over";
        lines = non_port_lines(trace);
        EXPECT_EQ(lines, expected);
    }
}

// --- Key scripts beyond the limit ----------------------------------------------

constexpr size_t kLimit = 16u << 20;

TEST(Q7simScriptLimit, EndlessKeysFileIsRefusedAfterTheLimit) {
    testproc::Options o;
#ifndef Q7_ASAN
    o.address_space = 1ull << 30;  // without the limit: this much and no more
#endif
    const auto r = q7sim({"--keys-file", "/dev/zero"}, o);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "q7sim: --keys-file: script too long (at most 16777216 bytes)\n");
}

TEST(Q7simScriptLimit, KeysFileUpToTheLimitRuns) {
    // Line breaks are no keys: the script is long and the run short.
    const std::string path = testproc::temp_path("long.txt");
    write_file(path, std::string(kLimit - 5, '\n') + "<esc>");
    const auto at_limit = q7sim({"--keys-file", path});
    ASSERT_TRUE(at_limit.exited);
    EXPECT_EQ(at_limit.status, 0) << at_limit.err;
    EXPECT_NE(at_limit.out.find(" <aborted>"), std::string::npos);

    write_file(path, std::string(kLimit - 4, '\n') + "<esc>");
    const auto beyond = q7sim({"--keys-file", path});
    ASSERT_TRUE(beyond.exited);
    EXPECT_EQ(beyond.status, 2);
    EXPECT_EQ(beyond.out, "");
    EXPECT_EQ(beyond.err, "q7sim: --keys-file: script too long (at most 16777216 bytes)\n");
}

// --- Memory that runs out ----------------------------------------------------------

// Under an address-space limit just above what a short run needs, a long
// script does not fit: one line and status 1, no abort.
TEST(Q7simMemory, OutOfMemoryIsOneLineAndStatus1) {
#ifdef Q7_ASAN
    GTEST_SKIP() << "the address sanitizer reserves more than any limit";
#else
    constexpr unsigned long long kMiB = 1ull << 20;
    unsigned long long fits = 0;
    for (unsigned long long limit = 16 * kMiB; limit <= 512 * kMiB; limit += 4 * kMiB) {
        testproc::Options o;
        o.address_space = limit;
        const auto r = q7sim({"--keys", "<esc>"}, o);
        if (r.exited && r.status == 0) {
            fits = limit;
            break;
        }
    }
    ASSERT_NE(fits, 0u) << "no limit up to 512 MiB lets a short run through";
    const std::string path = testproc::temp_path("long.txt");
    write_file(path, std::string(kLimit - 5, '\n') + "<esc>");
    testproc::Options o;
    o.address_space = fits;
    const auto r = q7sim({"--keys-file", path}, o);
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "q7sim: out of memory\n");
    // With room for the script, the same run goes through.
    o.address_space = fits + 128 * kMiB;
    const auto roomy = q7sim({"--keys-file", path}, o);
    ASSERT_TRUE(roomy.exited);
    EXPECT_EQ(roomy.status, 0) << roomy.err;
#endif
}

}  // namespace
