// q7sim's config file in whole runs: a run and the same run from its
// --print-config, the file from a pipe, a bad file, what cannot be printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/host/version.h"
#include "apps/options/option_table.h"
#include "apps/options/options.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace apps {
namespace {

using testproc::q7sim;

std::string file_text(const std::string& path) {
    return testproc::read_file(path);
}

void write_file(const std::string& path, const std::string& text) {
    ASSERT_TRUE(testproc::write_file(path, text)) << path;
}

// A config file with this text, and its path.
std::string config_file(const std::string& text, const std::string& name) {
    const std::string path = testproc::temp_path(name);
    write_file(path, text);
    return path;
}

// A run with a dozen options, and the same run from its --print-config:
// the same output, status and trace, byte for byte.
TEST(Q7simConfig, PrintedConfigRunsTheSameRun) {
    const std::string trace_a = testproc::temp_path("trace_a.txt");
    const std::string trace_b = testproc::temp_path("trace_b.txt");
    const std::string config = testproc::temp_path("round_trip.toml");
    // Quotes, backslashes and "<" are typed at the prompt (the error beep),
    // then sine output on 3 channels and Esc.
    const std::vector<std::string> options = {
        "--board-id",
        "0x24",
        "--serial",
        "0x0A",
        "--sb-code",
        "4",
        "--index-no-echo",
        "0xF7",
        "--index-no-echo",
        "0xF6",
        "--fw-ident1",
        "0x100",
        "--fw-input-area",
        "0x2000",
        "--fw-output-area",
        "0x4000",
        "--fw-buffer-length",
        "2000",
        "--fw-op-error",
        "-5",
        "--keys",
        "\"\\<<'<bs>3<enter>0<wait 0.5><space><wait 0.1><esc>",
        "--virtual-time",
        "--trace-io"};
    std::vector<std::string> run_a = options;
    run_a.insert(run_a.end(), {"--trace", trace_a});
    const auto a = q7sim(run_a);
    ASSERT_TRUE(a.exited);

    std::vector<std::string> print = run_a;
    print.push_back("--print-config");
    const auto p = q7sim(print);
    ASSERT_TRUE(p.exited);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, "");
    write_file(config, p.out);

    const auto b = q7sim({"--config", config, "--trace", trace_b});
    ASSERT_TRUE(b.exited);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.err, a.err);
    const std::string ta = file_text(trace_a), tb = file_text(trace_b);
    EXPECT_EQ(tb, ta);
    // The run did what it was set up for: the typed characters, the
    // firmware's error, port accesses.
    EXPECT_NE(ta.find(" key 2822\n"), std::string::npos) << "the \" typed";
    EXPECT_NE(ta.find(" key 2B5C\n"), std::string::npos) << "the \\ typed";
    EXPECT_NE(ta.find(" key 333C\n"), std::string::npos) << "the < typed";
    EXPECT_NE(ta.find(" fw-end -5\n"), std::string::npos);
    EXPECT_NE(ta.find(" out8 "), std::string::npos);
    EXPECT_NE(a.out.find("QUORLAN-71Z, s/n: #a"), std::string::npos) << a.out;
    // The printed file names the first trace; the command line's won.
    EXPECT_NE(p.out.find("trace = " + *config_quoted(trace_a) + "\n"), std::string::npos) << p.out;
}

TEST(Q7simConfig, VersionGoesToStdoutWithStatus0) {
    const auto r = q7sim({"--version"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(version_text()) + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(Q7simConfig, ABadFileIsStatus2AndOneLine) {
    const std::string path = config_file("board-id = 1\nfw-error = \"x\"\n", "bad.toml");
    const auto r = q7sim({"--config", path, "--keys", "<esc>"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "q7sim: " + path +
                         ":2: fw-error: bad value \"x\" (want a 32-bit value: decimal from "
                         "-2147483648 to 4294967295, or hex up to 0xFFFFFFFF)\n");
}

TEST(Q7simConfig, AnUnwritableTraceFromTheFileIsNamedByItsLine) {
    const std::string path = config_file("\ntrace = \"/nonexistent/dir/t.txt\"\n", "trace.toml");
    const auto r = q7sim({"--config", path, "--keys", "<esc>"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "q7sim: " + path +
                         ":2: trace: cannot write \"/nonexistent/dir/t.txt\": No such file or "
                         "directory\n");
}

TEST(Q7simConfig, ReadsTheFileFromAPipe) {
    const auto r = testproc::run({Q7SIM_PATH, "--config", "/dev/stdin", "--print-config"},
                                 "board-id = 0x51\nkeys = '<esc>'\n");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "board-id = 0x51\nkeys = \"<esc>\"\n");
}

// What is printed instead of a run, when standard output cannot take it:
// status 1 and a line on stderr, not a file cut short.
class Q7simFullOutput : public ::testing::TestWithParam<std::string> {};

TEST_P(Q7simFullOutput, IsStatus1) {
    const auto r =
        testproc::run({"/bin/sh", "-c", "exec \"$0\" " + GetParam() + " >/dev/full", Q7SIM_PATH});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "q7sim: cannot write standard output: No space left on device\n");
}

Q7_INSTANTIATE_TEST_SUITE_P(Outputs, Q7simFullOutput,
                            ::testing::Values("--version", "--help", "--print-config --board-id 1"),
                            [](const auto& p) {
                                std::string name = p.param.substr(2, p.param.find(' ') - 2);
                                for (char& c : name)
                                    if (c == '-') c = '_';
                                return name;
                            });

// --- Another TOML reader ----------------------------------------------------------

ParsedOptions parse(std::vector<std::string> args) {
    std::vector<const char*> argv{"q7sim"};
    for (const auto& a : args) argv.push_back(a.c_str());
    return parse_sim_options(static_cast<int>(argv.size()), argv.data());
}

// The keys of a TOML file as Python's tomllib reads them, one a line, and
// the type of each value; empty when tomllib refuses the file.
std::string tomllib_keys(const std::string& path) {
    const auto r = testproc::run(
        {"/usr/bin/python3", "-c",
         "import sys, tomllib\n"
         "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
         "for k in d: print(k, type(d[k]).__name__, len(d[k]) if isinstance(d[k], list) else '')\n",
         path});
    return r.exited && r.status == 0 ? r.out : "";
}

// Every option of the table, in two command lines (some exclude others):
// --print-config writes TOML that Python's tomllib reads, with a key for
// each option given, and --config reads it back to the same print.
TEST(Q7simConfig, PrintedConfigIsTomlForEveryOption) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    const std::string keys = testproc::temp_path("keys.txt");
    write_file(keys, "<enter><esc>\n");
    const std::vector<std::vector<std::string>> runs = {
        {"--no-board",
         "--board-port",
         "0x300",
         "--board-id",
         "0x24",
         "--serial",
         "010",
         "--window-code",
         "0",
         "--sb-code",
         "7",
         "--sb-error",
         "--index-no-echo",
         "0xE0",
         "--index-no-echo",
         "241",
         "--index-no-echo",
         "0X0f",
         "--fw-silent",
         "--fw-ident0",
         "0x00010101",
         "--fw-ident1",
         "-1",
         "--fw-error",
         "4294967295",
         "--fw-input-area",
         "0x1FFFFF",
         "--fw-output-area",
         "-2147483648",
         "--fw-buffer-length",
         "0",
         "--fw-early-command",
         "--fw-op-error",
         "-05",
         "--fw-hang",
         "--keys",
         "\"\\<<'<enter>\r\n<wait .5><esc>",
         "--virtual-time",
         "--trace",
         "t \"1\".txt",
         "--trace-io",
         "--audio",
         "none",
         "--speaker-wav",
         "s.wav",
         "--plot",
         "p.svg",
         "--spectrum",
         "s.png",
         "--plot-window",
         "0.5:0.75",
         "--full-scale",
         "0.5",
         "--vcd",
         "v\\.vcd",
         "--dac-wav",
         "d.wav",
         "--dac-wav-format",
         "pcm32",
         "--dac-csv",
         "d.csv",
         "--adc",
         "1=sine:50",
         "--adc",
         "2=noise:300",
         "--adc",
         "3=wav:in.wav:2",
         "--adc-wav",
         "in.wav",
         "--adc-loop",
         "--seed",
         "42",
         "--summary",
         "run.json",
         "--fail-on-error"},
        {"--keys-file", keys, "--real-time", "--scope=ascii", "--scope-time", "0.5",
         "--scope-layout", "overlay", "--scope-trigger", "3", "--scope-level", "-250"},
    };
    std::set<std::string> printed_keys;
    for (const auto& args : runs) {
        std::vector<std::string> print = args;
        print.push_back("--print-config");
        const ParsedOptions p = parse(print);
        ASSERT_EQ(p.outcome, ParsedOptions::Print) << p.text;
        const std::string path = config_file(p.text, "every.toml");
        const std::string read = tomllib_keys(path);
        ASSERT_FALSE(read.empty()) << "tomllib refused:\n" << p.text;
        std::istringstream lines(read);
        for (std::string line; std::getline(lines, line);)
            printed_keys.insert(line.substr(0, line.find(' ')));
        if (args.front() == "--no-board") {
            EXPECT_NE(read.find("index-no-echo list 3"), std::string::npos) << read;
            EXPECT_NE(read.find("adc list 3"), std::string::npos) << read;
        }
        // Read back, the same options print the same.
        const ParsedOptions back = parse({"--config", path, "--print-config"});
        ASSERT_EQ(back.outcome, ParsedOptions::Print) << back.text;
        EXPECT_EQ(back.text, p.text);
    }
    for (const OptionSpec& o : sim_option_table()) {
        if (o.configurable) {
            EXPECT_TRUE(printed_keys.count(std::string(o.name))) << o.name << " not printed";
        }
    }
}

// A file named in the config file is named by its line when it cannot be
// written, whichever output it is.
TEST(Q7simConfig, AnUnwritableOutputFromTheFileIsNamedByItsLine) {
    for (const char* option : {"dac-wav", "vcd", "plot", "speaker-wav", "dac-csv"}) {
        const std::string name =
            std::string("/nonexistent/out.") + (std::string(option) == "plot" ? "png" : "x");
        const std::string path = config_file(
            "# outputs\n\n" + std::string(option) + " = \"" + name + "\"\n", "out.toml");
        const auto r = q7sim({"--config", path, "--keys", "<esc>"});
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "q7sim: " + path + ":3: " + option + ": cannot write \"" + name +
                             "\": No such file or directory\n");
    }
}

// Two ADC sources printed, and the print read back by q7sim: the same
// options, printed the same, in a file that another TOML reader reads.
TEST(Q7simConfig, RepeatableOptionsComeBackThroughTheirPrint) {
    const auto p = q7sim({"--adc", "1=sine:50", "--adc", "2=dc:5", "--index-no-echo", "0xE0",
                          "--index-no-echo", "0xF1", "--print-config"});
    ASSERT_TRUE(p.exited);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.out, "index-no-echo = [0xE0, 0xF1]\nadc = [\"1=sine:50\", \"2=dc:5\"]\n");
    const std::string path = config_file(p.out, "two_sources.toml");
    const auto back = q7sim({"--config", path, "--print-config"});
    ASSERT_TRUE(back.exited);
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(back.out, p.out);
    if (access("/usr/bin/python3", X_OK) == 0) {
        EXPECT_EQ(tomllib_keys(path), "index-no-echo list 2\nadc list 2\n");
    }
}

}  // namespace
}  // namespace apps
