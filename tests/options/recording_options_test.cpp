// --plot, --plot-window and --vcd: what they set, one clear line for a bad
// value, and a file that cannot be written refused before the run starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apps/options/options.h"
#include "tests/support/case_name.h"
#include "tests/support/process.h"

namespace {

// Checks the recording options at two levels. The first tests call the parser in this process and
// compare the stored values or the error text; the RecordingFiles tests run q7sim as a child
// process, because opening and writing files shows in its status and streams. The parser's text
// carries no "q7sim: " prefix, while the lines expected from the child do. Two tables hold the
// refused command lines, one for bad values and one for paths that cannot be opened for writing.
apps::ParsedOptions parse(std::vector<std::string> args) {
    std::vector<const char*> argv{"q7sim"};
    for (const auto& a : args) argv.push_back(a.c_str());
    return apps::parse_sim_options(static_cast<int>(argv.size()), argv.data());
}

TEST(RecordingOptions, SetTheFilesAndTheWindow) {
    const auto p = parse({"--plot", "run.SVG", "--plot-window", "1.25:3", "--vcd", "run.vcd"});
    ASSERT_EQ(p.outcome, apps::ParsedOptions::Run) << p.text;
    const apps::RecordingOptions& r = p.options.recording;
    EXPECT_EQ(r.plot_path, "run.SVG");
    EXPECT_TRUE(r.plot_window);
    // The fraction is kept: 1.25 seconds are 1250 milliseconds.
    EXPECT_EQ(r.window_start, 1250 * sim::kMillisecond);
    EXPECT_EQ(r.window_end, 3 * sim::kSecond);
    EXPECT_EQ(r.vcd_path, "run.vcd");
    const auto none = parse({});
    EXPECT_EQ(none.options.recording.plot_path, "");
    EXPECT_FALSE(none.options.recording.plot_window);
    EXPECT_EQ(none.options.recording.vcd_path, "");
}

TEST(RecordingOptions, WindowTakesNanosecondsAndBareFractions) {
    const auto p = parse({"--plot", "a.png", "--plot-window", ".000000001:2."});
    ASSERT_EQ(p.outcome, apps::ParsedOptions::Run) << p.text;
    // The smallest step of the window is one nanosecond, written here without a digit before the
    // point; the end has none after it.
    EXPECT_EQ(p.options.recording.window_start, 1);
    EXPECT_EQ(p.options.recording.window_end, 2 * sim::kSecond);
}

TEST(RecordingOptions, HelpListsThemInTheirGroups) {
    const auto p = parse({"--help"});
    for (const char* s : {"Picture", "--plot", "--plot-window", "Waveform dump", "--vcd"})
        EXPECT_NE(p.text.find(s), std::string::npos) << s;
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // the whole line
};
// gtest finds this function through the argument's type and uses it to print a row by its name,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordingOptionsBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(RecordingOptionsBad, GiveOneClearLine) {
    const auto p = parse(GetParam().args);
    ASSERT_EQ(p.outcome, apps::ParsedOptions::Error);
    // The whole text is compared, so a change of wording in the parser must be made in the table
    // too.
    EXPECT_EQ(p.text, GetParam().says);
}

// Some rows turn on a detail. In WindowTooFine the end is a tenth of a nanosecond, which drops to
// 0 and equals the start, so the window is empty. PlotNoName has the right ending but nothing
// before it in the last part of the path. In WindowEscaped the line break is shown as \x0A, which
// keeps the message on one line.
INSTANTIATE_TEST_SUITE_P(
    Values, RecordingOptionsBad,
    ::testing::Values(
        BadCase{"PlotEmpty",
                {"--plot", ""},
                "--plot: bad value \"\" (want a file name ending in .png or .svg)"},
        BadCase{"PlotOtherKind",
                {"--plot", "run.jpg"},
                "--plot: bad value \"run.jpg\" (want a file name ending in .png or .svg)"},
        BadCase{"PlotNoName",
                {"--plot", "dir/.png"},
                "--plot: bad value \"dir/.png\" (want a file name ending in .png or .svg)"},
        BadCase{"PlotMissing", {"--plot"}, "--plot: 1 required FILE missing (see --help)"},
        BadCase{"WindowWithoutPlot",
                {"--plot-window", "1:2"},
                "--plot-window: bad value \"1:2\" (want START:END in seconds, START before END, "
                "with --plot)"},
        BadCase{"WindowBackwards",
                {"--plot", "a.png", "--plot-window", "2:1"},
                "--plot-window: bad value \"2:1\" (want START:END in seconds, START before END, "
                "with --plot)"},
        BadCase{"WindowEmpty",
                {"--plot", "a.png", "--plot-window", "1:1"},
                "--plot-window: bad value \"1:1\" (want START:END in seconds, START before END, "
                "with --plot)"},
        BadCase{"WindowOneNumber",
                {"--plot", "a.png", "--plot-window", "3"},
                "--plot-window: bad value \"3\" (want START:END in seconds, START before END, with "
                "--plot)"},
        BadCase{"WindowNegative",
                {"--plot", "a.png", "--plot-window", "-1:2"},
                "--plot-window: bad value \"-1:2\" (want START:END in seconds, START before END, "
                "with --plot)"},
        BadCase{"WindowTooFine",
                {"--plot", "a.png", "--plot-window", "0:0.0000000001"},
                "--plot-window: bad value \"0:0.0000000001\" (want START:END in seconds, START "
                "before END, with --plot)"},
        BadCase{"WindowNotNumbers",
                {"--plot", "a.png", "--plot-window", "a:b"},
                "--plot-window: bad value \"a:b\" (want START:END in seconds, START before END, "
                "with --plot)"},
        BadCase{"WindowEscaped",
                {"--plot", "a.png", "--plot-window", "1:\n"},
                "--plot-window: bad value \"1:\\x0A\" (want START:END in seconds, START before "
                "END, with --plot)"},
        BadCase{"VcdEmpty", {"--vcd", ""}, "--vcd: bad value \"\" (want a file name)"}),
    q7test::PrintedName{});

// Files that cannot be written: status 2 and one line before the demo
// starts (no output at all).
struct FileCase {
    const char* name;
    std::vector<std::string> args;
    // Unlike the rows above, this text includes the "q7sim: " prefix; the test adds the newline.
    const char* says;
};
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}
class RecordingFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(RecordingFiles, CannotBeWrittenStopsBeforeTheRun) {
    // The script makes this an otherwise good run in virtual time, so the file is the one reason
    // to refuse it.
    std::vector<std::string> args = {Q7SIM_PATH, "--keys", "<esc>"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const auto r = testproc::run(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    // Empty output shows that the demo had not begun when the file was refused.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(GetParam().says) + "\n");
}

// The end of each line is the system's own text for the error, for a missing directory or for a
// path that is a directory.
INSTANTIATE_TEST_SUITE_P(
    Files, RecordingFiles,
    ::testing::Values(
        FileCase{"PlotInMissingDirectory",
                 {"--plot", "/nonexistent/run.png"},
                 "q7sim: --plot: cannot write \"/nonexistent/run.png\": No such file or directory"},
        FileCase{"VcdInMissingDirectory",
                 {"--vcd", "/nonexistent/run.vcd"},
                 "q7sim: --vcd: cannot write \"/nonexistent/run.vcd\": No such file or directory"},
        FileCase{
            "VcdIsADirectory", {"--vcd", "/"}, "q7sim: --vcd: cannot write \"/\": Is a directory"}),
    q7test::PrintedName{});

// A full disk: the run goes on, then one line for each file and status 1
// at its end.
TEST(RecordingFiles, AFullDiskIsReportedAtTheEnd) {
    const std::string png = testproc::temp_path("full.png");
    // symlink() fails when the name exists, so a link left by an earlier run has to go first.
    std::remove(png.c_str());
    // On Linux /dev/full opens for writing but fails writes with "No space left on device", so the
    // check before the run passes and the failure comes later. The link supplies the .png ending
    // that --plot demands; --vcd takes the device's name directly.
    ASSERT_EQ(::symlink("/dev/full", png.c_str()), 0);
    const auto r = testproc::run({Q7SIM_PATH, "--keys", "<enter>0<wait 1><space><wait 0.1><esc>",
                                  "--vcd", "/dev/full", "--plot", png});
    ASSERT_TRUE(r.exited);
    // Status 1 tells a failed write from the 2 of a file refused before the run.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Analog I/O Demo"), std::string::npos);  // the demo ran
    // Both failures share one line, joined by "; ", with --plot first although --vcd came first on
    // the command line. One failing file must not hide the other.
    EXPECT_EQ(r.err, "q7sim: --plot: cannot write \"" + png +
                         "\": No space left on device; --vcd: cannot write \"/dev/full\": No "
                         "space left on device\n");
}

}  // namespace
