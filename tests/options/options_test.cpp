// q7sim's options: the values they set, and one clear line for each bad one.
#include "apps/options/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace apps {
namespace {

ParsedOptions parse(std::vector<std::string> args) {
    std::vector<const char*> argv{"q7sim"};
    for (const auto& a : args) argv.push_back(a.c_str());
    return parse_sim_options(static_cast<int>(argv.size()), argv.data());
}

TEST(NumberSyntax, DecimalAndHex) {
    EXPECT_EQ(parse_number("0", 7), 0u);
    EXPECT_EQ(parse_number("7", 7), 7u);
    EXPECT_EQ(parse_number("010", 0xFF), 10u);  // decimal, not octal
    EXPECT_EQ(parse_number("0x350", 0xFFFF), 0x350u);
    EXPECT_EQ(parse_number("0XfF", 0xFF), 0xFFu);
    EXPECT_EQ(parse_number("0xFFFF", 0xFFFF), 0xFFFFu);
    for (const char* bad : {"", "8", "-1", "+1", "0x", "0x1G", "1.0", " 1", "1 ", "0b1", "1e2",
                            "0x10000", "99999999999999999999"})
        EXPECT_FALSE(parse_number(bad, bad[0] == '0' && bad[1] == 'x' ? 0xFFFF : 7)) << bad;
}

TEST(NumberSyntax, ThirtyTwoBitValues) {
    EXPECT_EQ(parse_value32("0"), 0u);
    EXPECT_EQ(parse_value32("257"), 257u);
    EXPECT_EQ(parse_value32("-1"), 0xFFFFFFFFu);
    EXPECT_EQ(parse_value32("-5"), static_cast<uint32_t>(-5));
    EXPECT_EQ(parse_value32("-0"), 0u);
    EXPECT_EQ(parse_value32("-2147483648"), 0x80000000u);
    EXPECT_EQ(parse_value32("4294967295"), 0xFFFFFFFFu);
    EXPECT_EQ(parse_value32("0xFFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(parse_value32("0x200000"), 0x200000u);
    for (const char* bad : {"", "-", "--1", "-2147483649", "4294967296", "0x100000000", "-0x1",
                            "+5", "1x", "0x", "12 "})
        EXPECT_FALSE(parse_value32(bad)) << bad;
}

TEST(SimOptions, DefaultsRunTheDefaultBoardInRealTime) {
    const ParsedOptions p = parse({});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    const auto& c = p.options.machine;
    EXPECT_TRUE(c.board.present);
    EXPECT_EQ(c.board.base_port, 0x350);
    EXPECT_EQ(c.board.id, 0x01);
    EXPECT_EQ(c.board.window_code, 4);
    EXPECT_EQ(c.board.sb_code, 4);
    EXPECT_FALSE(c.board.sb_error);
    EXPECT_FALSE(c.virtual_time);
    EXPECT_FALSE(p.options.have_script);
    EXPECT_TRUE(p.options.trace_path.empty());
}

TEST(SimOptions, EveryKnobReachesTheMachine) {
    const ParsedOptions p = parse({"--no-board",
                                   "--board-port",
                                   "0x300",
                                   "--board-id",
                                   "0x24",
                                   "--serial",
                                   "10",
                                   "--window-code",
                                   "0",
                                   "--sb-code",
                                   "7",
                                   "--sb-error",
                                   "--index-no-echo",
                                   "0xE0",
                                   "--index-no-echo",
                                   "241",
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
                                   "-5",
                                   "--fw-hang",
                                   "--trace",
                                   "t.txt",
                                   "--trace-io"});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    const auto& b = p.options.machine.board;
    const auto& f = p.options.machine.firmware;
    EXPECT_FALSE(b.present);
    EXPECT_EQ(b.base_port, 0x300);
    EXPECT_EQ(b.id, 0x24);
    EXPECT_EQ(b.serial, 10);
    EXPECT_EQ(b.window_code, 0);
    EXPECT_EQ(b.sb_code, 7);
    EXPECT_TRUE(b.sb_error);
    EXPECT_EQ(b.index_no_echo, (std::set<uint8_t>{0xE0, 0xF1}));
    EXPECT_TRUE(f.silent);
    EXPECT_EQ(f.ident0, 0x00010101u);
    EXPECT_EQ(f.ident1, 0xFFFFFFFFu);
    EXPECT_EQ(f.error, 0xFFFFFFFFu);
    EXPECT_EQ(f.input_area, 0x1FFFFFu);
    EXPECT_EQ(f.output_area, 0x80000000u);
    EXPECT_EQ(f.buffer_length, 0u);
    EXPECT_TRUE(f.early_command);
    EXPECT_EQ(f.op_error, static_cast<uint32_t>(-5));
    EXPECT_TRUE(f.hang);
    EXPECT_EQ(p.options.trace_path, "t.txt");
    EXPECT_TRUE(p.options.trace_io);
}

TEST(SimOptions, BufferLengthTakesTheWholeUnsignedRange) {
    for (const char* text : {"4294967295", "0xFFFFFFFF"}) {
        const ParsedOptions p = parse({"--fw-buffer-length", text});
        ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
        EXPECT_EQ(p.options.machine.firmware.buffer_length, 0xFFFFFFFFu) << text;
    }
}

TEST(SimOptions, UnsetFirmwareValuesStayUnset) {
    const ParsedOptions p = parse({"--fw-ident0", "257"});
    ASSERT_EQ(p.outcome, ParsedOptions::Run);
    EXPECT_EQ(p.options.machine.firmware.ident0, 257u);
    EXPECT_FALSE(p.options.machine.firmware.ident1);
    EXPECT_FALSE(p.options.machine.firmware.op_error);
}

TEST(SimOptions, KeysChooseVirtualTimeUnlessRealTimeIsAsked) {
    struct Case {
        std::vector<std::string> args;
        bool virtual_time;
    };
    const Case cases[] = {
        {{"--keys", "<esc>"}, true},
        {{"--keys", "<esc>", "--real-time"}, false},
        {{"--keys", "<esc>", "--virtual-time"}, true},
        {{"--virtual-time"}, true},
        {{"--real-time"}, false},
    };
    for (const auto& c : cases) {
        const ParsedOptions p = parse(c.args);
        ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
        EXPECT_EQ(p.options.machine.virtual_time, c.virtual_time) << c.args.size();
    }
}

TEST(SimOptions, KeysAreParsedIntoTheScript) {
    const ParsedOptions p = parse({"--keys", "8<enter><wait 1.5>"});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_TRUE(p.options.have_script);
    // The text is kept as it is, to be read as it is typed.
    EXPECT_EQ(p.options.script, "8<enter><wait 1.5>");
    EXPECT_EQ(sim::parse_key_script(p.options.script).steps,
              (std::vector<sim::ScriptStep>{sim::ScriptStep::press(0x0938),
                                            sim::ScriptStep::press(0x1C0D),
                                            sim::ScriptStep::pause(1500 * sim::kMillisecond)}));
    const ParsedOptions empty = parse({"--keys", ""});
    ASSERT_EQ(empty.outcome, ParsedOptions::Run) << empty.text;
    EXPECT_TRUE(empty.options.have_script);
    EXPECT_TRUE(empty.options.script.empty());
}

TEST(SimOptions, KeysFileIsReadWhole) {
    const std::string path = ::testing::TempDir() + "q7sim_keys_file.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("8<enter>\n<esc>\n", f);
    std::fclose(f);
    const ParsedOptions p = parse({"--keys-file", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_EQ(p.options.script, "8<enter>\n<esc>\n");
    EXPECT_EQ(sim::parse_key_script(p.options.script).steps.size(), 3u);
    EXPECT_TRUE(p.options.machine.virtual_time);
    std::remove(path.c_str());
}

TEST(SimOptions, HelpListsTheOptions) {
    const ParsedOptions p = parse({"--help"});
    ASSERT_EQ(p.outcome, ParsedOptions::Help);
    for (const char* name : {"--help",
                             "--version",
                             "--config",
                             "--print-config",
                             "--no-board",
                             "--board-port",
                             "--board-id",
                             "--serial",
                             "--window-code",
                             "--sb-code",
                             "--sb-error",
                             "--index-no-echo",
                             "--fw-silent",
                             "--fw-ident0",
                             "--fw-ident1",
                             "--fw-error",
                             "--fw-input-area",
                             "--fw-output-area",
                             "--fw-buffer-length",
                             "--fw-early-command",
                             "--fw-op-error",
                             "--fw-hang",
                             "--keys",
                             "--keys-file",
                             "--virtual-time",
                             "--real-time",
                             "--trace",
                             "--trace-io"})
        EXPECT_NE(p.text.find(name), std::string::npos) << name;
}

// The help's footer lists every exit status.
TEST(SimOptions, HelpListsTheExitStatuses) {
    const ParsedOptions p = parse({"--help"});
    ASSERT_EQ(p.outcome, ParsedOptions::Help);
    const size_t at = p.text.find("Exit status:");
    ASSERT_NE(at, std::string::npos) << p.text;
    std::string footer = p.text.substr(at);
    for (char& c : footer)
        if (c == '\n') c = ' ';
    for (const char* says :
         {"Exit status: 0, the demo's own", "after --help, --version and --print-config",
          "1 when the trace or an output file", "cannot be written to its end",
          "or memory runs out", "2 for a bad option, value or file",
          "3 when the key script is spent", "ends it by that signal (128+N from a shell)"})
        EXPECT_NE(footer.find(says), std::string::npos) << says << " in: " << footer;
}

struct BadCase {
    std::vector<std::string> args;
    const char* says;  // the line names this
};

// The case as its command line, each argument quoted when empty.
void PrintTo(const BadCase& c, std::ostream* os) {
    for (size_t i = 0; i < c.args.size(); ++i) {
        if (i) *os << ' ';
        const std::string& a = c.args[i];
        *os << (a.empty() ? std::string("empty") : a.size() > 24 ? a.substr(0, 24) + "..." : a);
    }
}

class SimOptionsBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimOptionsBad, GiveOneClearLine) {
    const ParsedOptions p = parse(GetParam().args);
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    EXPECT_FALSE(p.text.empty());
    EXPECT_EQ(p.text.find('\n'), std::string::npos) << p.text;
    for (const char c : p.text)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "printable ASCII only: " << p.text;
    EXPECT_NE(p.text.find(GetParam().says), std::string::npos) << p.text;
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SimOptionsBad,
    ::testing::Values(
        // Unknown options and stray arguments.
        BadCase{{"--bogus"}, "--bogus"}, BadCase{{"extra"}, "extra"}, BadCase{{"-x"}, "-x"},
        // A value missing.
        BadCase{{"--board-port"}, "--board-port"}, BadCase{{"--keys"}, "--keys"},
        BadCase{{"--trace"}, "--trace"},
        // Not a number.
        BadCase{{"--board-port", "abc"}, "\"abc\""}, BadCase{{"--board-id", ""}, "--board-id"},
        BadCase{{"--serial", "0x"}, "\"0x\""}, BadCase{{"--window-code", "1.5"}, "\"1.5\""},
        BadCase{{"--board-port", "-1"}, "\"-1\""},
        // Out of range.
        BadCase{{"--board-port", "0x10000"}, "0 to 0xFFFF"},
        BadCase{{"--board-port", "65536"}, "\"65536\""},
        BadCase{{"--board-id", "256"}, "0 to 0xFF"}, BadCase{{"--serial", "0x100"}, "--serial"},
        BadCase{{"--window-code", "8"}, "0 to 7"}, BadCase{{"--sb-code", "0x8"}, "--sb-code"},
        BadCase{{"--index-no-echo", "0x100"}, "--index-no-echo"},
        BadCase{{"--index-no-echo", "0xE0", "--index-no-echo", "x"}, "\"x\""},
        // One INDEX to each --index-no-echo: what follows it is no index.
        BadCase{{"--index-no-echo", "0xE0", "0xF1"}, "not expected: 0xF1"},
        // 32-bit values.
        BadCase{{"--fw-ident0", "4294967296"}, "--fw-ident0"},
        BadCase{{"--fw-ident1", "0x100000000"}, "--fw-ident1"},
        BadCase{{"--fw-error", "-2147483649"}, "--fw-error"},
        BadCase{{"--fw-input-area", "-0x1"}, "--fw-input-area"},
        BadCase{{"--fw-output-area", "1e3"}, "--fw-output-area"},
        BadCase{{"--fw-buffer-length", "ten"}, "--fw-buffer-length"},
        // N is a number: no minus, as for the other N.
        BadCase{{"--fw-buffer-length", "-1"}, "\"-1\""},
        BadCase{{"--fw-buffer-length", "4294967296"}, "--fw-buffer-length"},
        BadCase{{"--fw-op-error", "--5"}, "--fw-op-error"},
        // Given twice, or with its opposite.
        BadCase{{"--board-port", "1", "--board-port", "2"}, "--board-port"},
        BadCase{{"--virtual-time", "--real-time"}, "--real-time"},
        BadCase{{"--keys", "a", "--keys-file", "f"}, "--keys-file"},
        // Scripts.
        BadCase{{"--keys", "0<foo>"}, "\"<foo>\""}, BadCase{{"--keys", "<wait x>"}, "<wait x>"},
        BadCase{{"--keys", "<esc"}, "--keys"},
        BadCase{{"--keys-file", "/nonexistent/keys.txt"}, "/nonexistent/keys.txt"},
        // A file that opens but cannot be read is no empty script.
        BadCase{{"--keys-file", "/"}, "cannot read \"/\""},
        // Empty file names.
        BadCase{{"--trace", ""}, "--trace: bad value \"\" (want a file name)"},
        BadCase{{"--keys-file", ""}, "--keys-file: bad value \"\" (want a file name)"},
        // Values shown escaped: the message stays one line of printable text.
        BadCase{{"--board-id", "1\n\x1b]0;x\a"}, "\"1\\x0A\\x1B]0;x\\x07\""},
        BadCase{{"--fw-error", "\xff"}, "\"\\xFF\""},
        BadCase{{"--index-no-echo", "\r"}, "\"\\x0D\""},
        BadCase{{"--keys-file", "/nonexistent/\n"}, "\"/nonexistent/\\x0A\""},
        BadCase{{"--bo\ngus"}, "--bo\\x0Agus"},
        BadCase{{"--keys", "<wa\x1bit>"}, "\"<wa\\x1Bit>\""},
        // Very long values are cut.
        BadCase{{"--board-port", std::string(1000, '9')}, "...\" (want a port"}),
    q7test::PrintedName{});

TEST(SimOptions, KeyScriptsUpToTheLimit) {
    // Line breaks are no keys: a long script that types one key.
    const std::string at_limit = std::string(kMaxScriptSize - 5, '\n') + "<esc>";
    const ParsedOptions ok = parse({"--keys", at_limit});
    ASSERT_EQ(ok.outcome, ParsedOptions::Run) << ok.text;
    EXPECT_EQ(ok.options.script.size(), kMaxScriptSize);
    const ParsedOptions beyond = parse({"--keys", at_limit + "\n"});
    ASSERT_EQ(beyond.outcome, ParsedOptions::Error);
    EXPECT_EQ(beyond.text, "--keys: script too long (at most 16777216 bytes)");

    const std::string path = ::testing::TempDir() + "q7sim_long_keys.txt";
    for (const bool over : {false, true}) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fwrite(at_limit.data(), 1, at_limit.size(), f);
        if (over) std::fputc('x', f);
        std::fclose(f);
        const ParsedOptions p = parse({"--keys-file", path});
        if (over) {
            ASSERT_EQ(p.outcome, ParsedOptions::Error);
            EXPECT_EQ(p.text, "--keys-file: script too long (at most 16777216 bytes)");
        } else {
            ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
            EXPECT_EQ(p.options.script, at_limit);
        }
    }
    std::remove(path.c_str());
}

// Bytes that are no printable text, in a value or an argument, are shown
// as \xHH: the line stays one line of text, whatever was typed.
struct UnprintableCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

class SimOptionsUnprintable : public ::testing::TestWithParam<UnprintableCase> {};

TEST_P(SimOptionsUnprintable, AreShownAsHex) {
    const ParsedOptions p = parse(GetParam().args);
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    ASSERT_FALSE(p.text.empty());
    for (char c : p.text)
        EXPECT_TRUE(c >= 0x20 && c <= 0x7E)
            << "byte " << +static_cast<unsigned char>(c) << " in: " << p.text;
    EXPECT_NE(p.text.find(GetParam().says), std::string::npos) << p.text;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, SimOptionsUnprintable,
    ::testing::Values(
        // Found by the options fuzzer: a high byte in a bad value.
        UnprintableCase{"HighByteInValue",
                        {"--fw-buffer-length",
                         "0\xA4"
                         "FFFFFFFF"},
                        "\"0\\xA4FFFFFFFF\""},
        UnprintableCase{"NewlineInValue", {"--board-port", "1\n2"}, "\"1\\x0A2\""},
        UnprintableCase{"TabInIndex", {"--index-no-echo", "\t"}, "\"\\x09\""},
        UnprintableCase{"NewlineInStrayArgument", {"extra\nline"}, "extra\\x0Aline"},
        UnprintableCase{"EscInUnknownOption", {"--bo\x1Bgus"}, "--bo\\x1Bgus"},
        UnprintableCase{
            "NewlineInKeysFileName", {"--keys-file", "/nonexistent/a\nb"}, "/nonexistent/a\\x0Ab"},
        UnprintableCase{"ControlByteInScript", {"--keys", "<wait \x01>"}, "\\x01"}),
    [](const ::testing::TestParamInfo<UnprintableCase>& p) { return p.param.name; });

TEST(SimOptionsBad, MalformedScriptInAFileIsNamed) {
    const std::string path = ::testing::TempDir() + "q7sim_bad_keys.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("8<enter><entr>", f);
    std::fclose(f);
    const ParsedOptions p = parse({"--keys-file", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    EXPECT_NE(p.text.find("--keys-file"), std::string::npos) << p.text;
    EXPECT_NE(p.text.find("\"<entr>\""), std::string::npos) << p.text;
    std::remove(path.c_str());
}

}  // namespace
}  // namespace apps
