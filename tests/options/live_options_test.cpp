// q7sim's Sound and Scope options that cannot run: one line on stderr,
// status 2, nothing started (no output, no file).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

// Runs the q7sim program as a child process with option lists it must refuse, then checks how it
// exited, its status and both output streams. The table at the end feeds the test: gtest runs the
// body once per row, and the body reads its row through GetParam(). A row's line leaves out the
// "q7sim: " prefix and the closing newline, which the body adds before comparing.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* line;
};

class LiveOptionRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(LiveOptionRefused, WithOneLineAndStatusTwo) {
    std::vector<std::string> argv = {Q7SIM_PATH};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    // Standard output is a pipe here, never a terminal.
    const auto r = testproc::run(argv, std::string{});
    // A status means something once the child has exited by itself, so the test stops here
    // otherwise.
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("q7sim: ") + GetParam().line + "\n");
}

// The rows with --scope, --real-time and a bad --scope-time run without a terminal too, yet expect
// the line about the value: a bad value is reported ahead of the missing terminal. gtest builds
// test names from the first field, so it must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Options, LiveOptionRefused,
    ::testing::Values(
        BadCase{"ScopeInVirtualTime",
                {"--scope", "--keys", "x"},
                "--scope: shows real time only (not with virtual time)"},
        BadCase{"AsciiScopeInVirtualTime",
                {"--virtual-time", "--scope=ascii"},
                "--scope: shows real time only (not with virtual time)"},
        BadCase{"ScopeWithoutATerminal",
                {"--scope", "--real-time", "--keys", "x"},
                "--scope: standard output is not a terminal (a bad option here)"},
        BadCase{"ScopeStyle",
                {"--scope=dots", "--real-time"},
                "--scope: bad value \"dots\" (want braille or ascii)"},
        BadCase{"ScopeTimeWithoutScope",
                {"--scope-time", "0.5", "--keys", "x"},
                "--scope-time: wants --scope"},
        BadCase{"ScopeTimeTooLong",
                {"--scope", "--real-time", "--scope-time", "3"},
                "--scope-time: bad value \"3\" (want seconds, more than 0 and at most 2)"},
        BadCase{"ScopeTimeNotANumber",
                {"--scope", "--real-time", "--scope-time", "1s"},
                "--scope-time: bad value \"1s\" (want seconds, more than 0 and at most 2)"},
        BadCase{"ScopeTimeNegative",
                {"--scope", "--real-time", "--scope-time", "-1"},
                "--scope-time: bad value \"-1\" (want seconds, more than 0 and at most 2)"},
        BadCase{
            "AudioMode", {"--audio", "loud"}, "--audio: bad value \"loud\" (want auto or none)"},
        BadCase{"EmptyWavName",
                {"--speaker-wav", "", "--keys", "x"},
                "--speaker-wav: bad value \"\" (want a file name)"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
