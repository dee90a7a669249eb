// q7sim's config file: --config reads options from a file, --print-config
// writes the options in force in the form --config reads back, and a bad
// file is one line naming the file, the line and the key.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/host/version.h"
#include "apps/options/options.h"
#include "tests/support/process.h"

namespace apps {
namespace {

ParsedOptions parse(std::vector<std::string> args) {
    std::vector<const char*> argv{"q7sim"};
    for (const auto& a : args) argv.push_back(a.c_str());
    return parse_sim_options(static_cast<int>(argv.size()), argv.data());
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A config file with this text, and its path.
std::string config_file(const std::string& text, const std::string& name = "q7sim.toml") {
    const std::string path = testproc::temp_path(name);
    write_file(path, text);
    return path;
}

// --print-config of these arguments (which must be good).
std::string printed(std::vector<std::string> args) {
    args.push_back("--print-config");
    const ParsedOptions p = parse(args);
    EXPECT_EQ(p.outcome, ParsedOptions::Print) << p.text;
    return p.text;
}

// --- How values are written -------------------------------------------------

struct QuotedCase {
    const char* name;
    std::string text, quoted;
};

class ConfigQuoted : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(ConfigQuoted, EscapesWhatAStringCannotHoldAsItIs) {
    EXPECT_EQ(config_quoted(GetParam().text), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigQuoted,
    ::testing::Values(QuotedCase{"Empty", "", "\"\""},
                      QuotedCase{"Plain", "<enter>0<wait 2>", "\"<enter>0<wait 2>\""},
                      QuotedCase{"Quote", "a\"b", "\"a\\\"b\""},
                      QuotedCase{"Backslash", "a\\b\\", "\"a\\\\b\\\\\""},
                      QuotedCase{"LineBreaks", "a\nb\r\n", "\"a\\nb\\r\\n\""},
                      QuotedCase{"Tab", "\t", "\"\\t\""},
                      QuotedCase{"ControlBytes", std::string("\x01\x1b\x7f\0", 4),
                                 "\"\\u0001\\u001B\\u007F\\u0000\""},
                      // No escape for what a string holds as it is.
                      QuotedCase{"CommentAndArrayCharacters", "#,[]'=", "\"#,[]'=\""},
                      QuotedCase{"HighBytes", "\xc3\xa9\xff", "\"\xc3\xa9\xff\""}),
    [](const auto& p) { return p.param.name; });

TEST(PrintConfig, WritesTheGivenOptionsInTheOrderOfTheHelp) {
    EXPECT_EQ(printed({"--trace", "t.txt", "--keys", "<esc>", "--fw-op-error", "-5",
                       "--index-no-echo", "0xE0", "--sb-error", "--board-id", "0x24",
                       "--index-no-echo", "241", "--real-time", "--trace-io"}),
              "board-id = 0x24\n"
              "sb-error = true\n"
              "index-no-echo = [0xE0, 241]\n"
              "fw-op-error = -5\n"
              "keys = \"<esc>\"\n"
              "real-time = true\n"
              "trace = \"t.txt\"\n"
              "trace-io = true\n");
}

TEST(PrintConfig, WithoutOptionsPrintsNothingAndDoesNotRun) {
    const ParsedOptions p = parse({"--print-config"});
    ASSERT_EQ(p.outcome, ParsedOptions::Print) << p.text;
    EXPECT_EQ(p.text, "");
}

TEST(PrintConfig, ChecksTheOptionsFirst) {
    const ParsedOptions p = parse({"--print-config", "--board-id", "256"});
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    EXPECT_EQ(p.text, "--board-id: bad value \"256\" (want a byte, 0 to 0xFF)");
}

TEST(PrintConfig, KeepsAKeysFileByItsName) {
    const std::string keys = testproc::temp_path("keys.txt");
    write_file(keys, "<esc>\n");
    EXPECT_EQ(printed({"--keys-file", keys}), "keys-file = " + config_quoted(keys) + "\n");
}

TEST(Version, IsTheVersionTextAndANewline) {
    const ParsedOptions p = parse({"--version"});
    ASSERT_EQ(p.outcome, ParsedOptions::Print);
    EXPECT_EQ(p.text, std::string(version_text()) + "\n");
}

// --- Round trips -------------------------------------------------------------

struct ScriptCase {
    const char* name;
    std::string script;
};

class ConfigScript : public ::testing::TestWithParam<ScriptCase> {};

// A script printed and read back is the same script, and printing it again
// gives the same file.
TEST_P(ConfigScript, ComesBackAsItWas) {
    const std::string text = printed({"--keys", GetParam().script});
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    const std::string path = config_file(text);
    const ParsedOptions back = parse({"--config", path});
    ASSERT_EQ(back.outcome, ParsedOptions::Run) << back.text;
    EXPECT_TRUE(back.options.have_script);
    EXPECT_EQ(back.options.script, GetParam().script);
    EXPECT_TRUE(back.options.machine.virtual_time);
    EXPECT_EQ(printed({"--config", path}), text);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ConfigScript,
    ::testing::Values(ScriptCase{"Empty", ""}, ScriptCase{"Plain", "<enter>0<wait 2><space><esc>"},
                      ScriptCase{"Quotes", "\"'\"\"'"}, ScriptCase{"Backslashes", "\\\\n\\\"\\"},
                      ScriptCase{"LessThan", "<<<<esc><<"},
                      ScriptCase{"QuotesBackslashesAndLessThan", "a\"b\\c<<d\"<enter>\\"},
                      ScriptCase{"CommentCharacter", "#<esc># x"},
                      ScriptCase{"ArrayAndKeyCharacters", "[a, b] = ]"},
                      ScriptCase{"SpacesAtTheEnds", "  <esc>  "},
                      ScriptCase{"LineBreaks", "8<enter>\n<esc>\r\n\n"},
                      ScriptCase{"EscapeLookalikes", "\\u0041\\t\\e"}),
    [](const auto& p) { return p.param.name; });

TEST(ConfigFile, ALongestScriptOfEscapedBytesReadsBack) {
    // Every byte written as two: the file at its longest.
    const std::string script = std::string(kMaxScriptSize - 5, '"') + "<esc>";
    const std::string text = printed({"--keys", script});
    ASSERT_GT(text.size(), 2 * (kMaxScriptSize - 5));
    ASSERT_LE(text.size(), kMaxConfigSize);
    const std::string path = config_file(text, "long.toml");
    const ParsedOptions back = parse({"--config", path});
    std::remove(path.c_str());
    ASSERT_EQ(back.outcome, ParsedOptions::Run) << back.text;
    EXPECT_EQ(back.options.script, script);
}

TEST(ConfigFile, LongerThanTheLimitIsRefused) {
    const std::string path = config_file(std::string(kMaxConfigSize + 1, '\n'), "huge.toml");
    const ParsedOptions p = parse({"--config", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    EXPECT_EQ(p.text, "--config: \"" + path + "\": file too long (at most " +
                          std::to_string(kMaxConfigSize) + " bytes)");
    std::remove(path.c_str());
}

// Every knob from a file written by hand, in the forms a person writes:
// the same machine as the same options on the command line.
TEST(ConfigFile, EveryKnobReachesTheMachineAsFromTheCommandLine) {
    const std::vector<std::string> args = {"--no-board",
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
                                           "--index-no-echo",
                                           "3",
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
                                           "--keys",
                                           "8<enter>",
                                           "--real-time",
                                           "--trace",
                                           "t.txt",
                                           "--trace-io"};
    const std::string path = config_file(
        "# A board that is not there\r\n"
        "no-board = true\r\n"
        "\tboard-port=0x300   # moved\n"
        "board-id = \"0x24\"\n"
        "serial = '10'\n"
        "window-code = 0\n"
        "sb-code = 7\n"
        "sb-error = true\n"
        "index-no-echo = [\n"
        "    0xE0,  # first\n"
        "    241,\n"
        "]\n"
        "index-no-echo = 3\n"
        "\n"
        "fw-silent = true\n"
        "fw-ident0 = 0x00010101\n"
        "fw-ident1 = -1\n"
        "fw-error = 4294967295\n"
        "fw-input-area = 0x1FFFFF\n"
        "fw-output-area = -2147483648\n"
        "fw-buffer-length = 0\n"
        "fw-early-command = true\n"
        "fw-op-error = -5\n"
        "fw-hang = true\n"
        "keys = \"8\\u003Center>\"\n"
        "real-time = true\n"
        "trace = 't.txt'\n"
        "trace-io = true\n");
    const ParsedOptions cli = parse(args);
    const ParsedOptions file = parse({"--config", path});
    ASSERT_EQ(cli.outcome, ParsedOptions::Run) << cli.text;
    ASSERT_EQ(file.outcome, ParsedOptions::Run) << file.text;
    const auto& b = file.options.machine.board;
    const auto& f = file.options.machine.firmware;
    const auto& cb = cli.options.machine.board;
    const auto& cf = cli.options.machine.firmware;
    EXPECT_FALSE(b.present);
    EXPECT_EQ(b.base_port, 0x300);
    EXPECT_EQ(b.id, cb.id);
    EXPECT_EQ(b.serial, cb.serial);
    EXPECT_EQ(b.window_code, cb.window_code);
    EXPECT_EQ(b.sb_code, cb.sb_code);
    EXPECT_EQ(b.sb_error, cb.sb_error);
    EXPECT_EQ(b.index_no_echo, (std::set<uint8_t>{0xE0, 0xF1, 3}));
    EXPECT_EQ(f.silent, cf.silent);
    EXPECT_EQ(f.ident0, cf.ident0);
    EXPECT_EQ(f.ident1, cf.ident1);
    EXPECT_EQ(f.error, cf.error);
    EXPECT_EQ(f.input_area, cf.input_area);
    EXPECT_EQ(f.output_area, cf.output_area);
    EXPECT_EQ(f.buffer_length, cf.buffer_length);
    EXPECT_EQ(f.early_command, cf.early_command);
    EXPECT_EQ(f.op_error, cf.op_error);
    EXPECT_EQ(f.hang, cf.hang);
    EXPECT_EQ(file.options.script, "8<enter>");
    EXPECT_FALSE(file.options.machine.virtual_time);
    EXPECT_EQ(file.options.trace_path, "t.txt");
    EXPECT_TRUE(file.options.trace_io);
    // Written back, the file is what the command line prints.
    EXPECT_EQ(printed({"--config", path}), printed(args));
}

TEST(ConfigFile, ALeadingByteOrderMarkIsSkipped) {
    const ParsedOptions p = parse({"--config", config_file("\xEF\xBB\xBF"
                                                           "board-id = 0x51\n")});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_EQ(p.options.machine.board.id, 0x51);
}

TEST(ConfigFile, AFlagSetToFalseIsOff) {
    const std::string path = config_file(
        "sb-error = false\nno-board = false\nvirtual-time = false\n"
        "real-time = true\n");
    const ParsedOptions p = parse({"--config", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_FALSE(p.options.machine.board.sb_error);
    EXPECT_TRUE(p.options.machine.board.present);
    EXPECT_EQ(printed({"--config", path}),
              "no-board = false\nsb-error = false\nvirtual-time = false\nreal-time = true\n");
}

// --- The command line wins ---------------------------------------------------

struct WinsCase {
    const char* name;
    std::string file;
    std::vector<std::string> args;
    std::string printed;  // --print-config of both
};

class CommandLine : public ::testing::TestWithParam<WinsCase> {};

TEST_P(CommandLine, WinsOverTheFile) {
    std::vector<std::string> args = {"--config", config_file(GetParam().file)};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ParsedOptions p = parse(args);
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_EQ(printed(args), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        WinsCase{"Value",
                 "board-id = 0x24\nserial = 5\n",
                 {"--board-id", "0x51"},
                 "board-id = 0x51\nserial = 5\n"},
        // The file's value would be bad: it is not looked at.
        WinsCase{"BadValueInTheFile", "board-id = 0x100\n", {"--board-id", "1"}, "board-id = 1\n"},
        WinsCase{"Flag", "sb-error = false\n", {"--sb-error"}, "sb-error = true\n"},
        WinsCase{"Repeatable",
                 "index-no-echo = [1, 2]\n",
                 {"--index-no-echo", "3"},
                 "index-no-echo = [3]\n"},
        WinsCase{"RealTimeOverVirtualTime",
                 "virtual-time = true\n",
                 {"--real-time"},
                 "real-time = true\n"},
        WinsCase{"VirtualTimeOverRealTime",
                 "real-time = true\n",
                 {"--virtual-time"},
                 "virtual-time = true\n"},
        WinsCase{"KeysOverKeysFile",
                 "keys-file = \"/nonexistent/keys\"\n",
                 {"--keys", "<esc>"},
                 "keys = \"<esc>\"\n"},
        WinsCase{"KeysFileOverKeys",
                 "keys = \"<nope>\"\n",
                 {"--keys-file", "/dev/null"},
                 "keys-file = \"/dev/null\"\n"},
        WinsCase{"Trace",
                 "trace = \"a.txt\"\ntrace-io = true\n",
                 {"--trace", "b.txt"},
                 "trace = \"b.txt\"\ntrace-io = true\n"}),
    [](const auto& p) { return p.param.name; });

TEST(ConfigFile, VirtualTimeFromTheFileAppliesWithoutAScript) {
    const ParsedOptions p = parse({"--config", config_file("virtual-time = true\n")});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_TRUE(p.options.machine.virtual_time);
}

TEST(ConfigFile, KeysFileFromTheFileIsRead) {
    const std::string keys = testproc::temp_path("file_keys.txt");
    write_file(keys, "8<enter>\n<esc>\n");
    const ParsedOptions p = parse({"--config", config_file("keys-file = " + config_quoted(keys))});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_EQ(p.options.script, "8<enter>\n<esc>\n");
}

TEST(ConfigFile, TraceFromTheFileIsNamedByItsLine) {
    const ParsedOptions p = parse({"--config", config_file("\ntrace = \"t.txt\"\n")});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_EQ(p.options.trace_path, "t.txt");
    EXPECT_EQ(p.options.trace_source, testproc::temp_path("q7sim.toml") + ":2: trace");
    EXPECT_EQ(parse({"--trace", "t.txt"}).options.trace_source, "--trace");
}

// --- Bad files ---------------------------------------------------------------

struct BadFileCase {
    const char* name;
    std::string text;
    std::string says;  // the line after "FILE:"
};

class ConfigFileBad : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(ConfigFileBad, IsOneLineNamingTheFileTheLineAndTheKey) {
    const std::string path = config_file(GetParam().text);
    const ParsedOptions p = parse({"--config", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    EXPECT_EQ(p.text, path + ":" + GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ConfigFileBad,
    ::testing::Values(
        // Keys.
        BadFileCase{"UnknownKey", "# x\n\nbogus = 1\n", "3: bogus: no such option"},
        BadFileCase{"KeyWithDashes", "--board-id = 1\n", "1: --board-id: no such option"},
        BadFileCase{"ByteOrderMarkLaterOn",
                    "\n\xEF\xBB\xBF"
                    "board-id = 1\n",
                    "2: \\xEF\\xBB\\xBFboard-id: no such option"},
        BadFileCase{"KeyInCapitals", "BOARD-ID = 1\n", "1: BOARD-ID: no such option"},
        BadFileCase{"DottedKey", "board.id = 1\n", "1: board.id: no such option"},
        BadFileCase{"Config", "config = \"other.toml\"\n",
                    "1: config: not read from a config file"},
        BadFileCase{"PrintConfig", "print-config = true\n",
                    "1: print-config: not read from a config file"},
        BadFileCase{"Help", "help = true\n", "1: help: not read from a config file"},
        BadFileCase{"Version", "version = true\n", "1: version: not read from a config file"},
        BadFileCase{"GivenTwice", "board-id = 1\nserial = 2\nboard-id = 3\n",
                    "3: board-id: given twice"},
        // Values.
        BadFileCase{"BadNumber", "serial = 1\nboard-id = 0x100\n",
                    "2: board-id: bad value \"0x100\" (want a byte, 0 to 0xFF)"},
        BadFileCase{"QuotedBadNumber", "board-port = \"abc\"\n",
                    "1: board-port: bad value \"abc\" (want a port, 0 to 0xFFFF)"},
        BadFileCase{"BadValue32", "\n\nfw-error = 4294967296\n",
                    "3: fw-error: bad value \"4294967296\" (want a 32-bit value: decimal from "
                    "-2147483648 to 4294967295, or hex up to 0xFFFFFFFF)"},
        BadFileCase{"BadIndexInAnArray", "index-no-echo = [\n  1,\n  0x100,\n]\n",
                    "3: index-no-echo: bad value \"0x100\" (want an index, 0 to 0xFF)"},
        BadFileCase{"BadIndexOnALaterLine", "index-no-echo = 1\n\nindex-no-echo = x\n",
                    "3: index-no-echo: bad value \"x\" (want an index, 0 to 0xFF)"},
        BadFileCase{"FlagNotTrueOrFalse", "sb-error = yes\n",
                    "1: sb-error: bad value \"yes\" (want true or false)"},
        BadFileCase{"FlagQuoted", "sb-error = \"true\"\n",
                    "1: sb-error: bad value \"true\" (want true or false)"},
        BadFileCase{"ArrayForOneValue", "board-id = [1, 2]\n",
                    "1: board-id: want one value, not an array"},
        BadFileCase{"EmptyTrace", "trace = \"\"\n", "1: trace: bad value \"\" (want a file name)"},
        BadFileCase{"EmptyKeysFile", "keys-file = ''\n",
                    "1: keys-file: bad value \"\" (want a file name)"},
        BadFileCase{"MalformedScript", "keys = \"0<foo>\"\n",
                    "1: keys: unknown key \"<foo>\" (a literal \"<\" is \"<<\")"},
        BadFileCase{"UnreadableKeysFile", "keys-file = \"/nonexistent/keys\"\n",
                    "1: keys-file: cannot read \"/nonexistent/keys\": No such file or directory"},
        BadFileCase{"KeysAndKeysFile", "keys = \"<esc>\"\nkeys-file = \"/dev/null\"\n",
                    "2: keys-file: give one of keys and keys-file"},
        BadFileCase{"KeysFileAndKeys", "keys-file = \"/dev/null\"\n#\nkeys = \"<esc>\"\n",
                    "3: keys: give one of keys and keys-file"},
        BadFileCase{"VirtualAndRealTime", "real-time = true\nvirtual-time = true\n",
                    "2: virtual-time: give one of virtual-time and real-time"},
        // Syntax.
        BadFileCase{"NoEquals", "board-id 1\n", "1: board-id: want KEY = VALUE"},
        BadFileCase{"NoKey", "= 1\n", "1: \"= 1\": want KEY = VALUE"},
        BadFileCase{"Section", "[board]\nboard-id = 1\n", "1: [board]: want KEY = VALUE"},
        BadFileCase{"NoValue", "board-id =\n", "1: board-id: no value"},
        BadFileCase{"NoValueAtTheEnd", "board-id = ", "1: board-id: no value"},
        BadFileCase{"TwoValues", "board-id = 1 2\n", "1: board-id: want one value on the line"},
        BadFileCase{"TextAfterAString", "keys = \"a\"b\n", "1: keys: want one value on the line"},
        BadFileCase{"StringNotClosed", "\nkeys = \"<esc>\n", "2: keys: string not closed"},
        BadFileCase{"LiteralNotClosed", "keys = '<esc>\n", "1: keys: string not closed"},
        BadFileCase{"StringEndsInABackslash", "keys = \"\\", "1: keys: string not closed"},
        BadFileCase{"BadEscape", "keys = \"\\q\"\n", "1: keys: bad escape \"\\q\""},
        BadFileCase{"ShortUnicodeEscape", "keys = \"\\u12\"\n", "1: keys: bad escape \"\\u12\""},
        BadFileCase{"SurrogateEscape", "keys = \"\\uD800\"\n", "1: keys: bad escape \"\\uD800\""},
        BadFileCase{"EscapeBeyondUnicode", "keys = \"\\U00110000\"\n",
                    "1: keys: bad escape \"\\U00110000\""},
        BadFileCase{"MultiLineString", "keys = \"\"\"\n<esc>\n\"\"\"\n",
                    "1: keys: multi-line strings are not read (write \\n)"},
        BadFileCase{"ArrayNotClosed", "index-no-echo = [1,\n2\n",
                    "3: index-no-echo: array not closed"},
        BadFileCase{"ArrayWithoutCommas", "index-no-echo = [1 2]\n",
                    "1: index-no-echo: want \",\" or \"]\" after a value in the array"},
        BadFileCase{"ArrayInAnArray", "index-no-echo = [[1]]\n",
                    "1: index-no-echo: want a value, not an array in an array"},
        BadFileCase{"EmptyArrayElement", "index-no-echo = [1,,2]\n", "1: index-no-echo: no value"},
        // Shown printable, on one line.
        BadFileCase{"ControlByteInKey", "bo\x1bgus = 1\n", "1: bo\\x1Bgus: no such option"},
        BadFileCase{"NewlineInValue", "board-id = \"1\\n\"\n",
                    "1: board-id: bad value \"1\\x0A\" (want a byte, 0 to 0xFF)"}),
    [](const auto& p) { return p.param.name; });

struct BadConfigOption {
    const char* name;
    std::vector<std::string> args;
    std::string says;
};

class ConfigOptionBad : public ::testing::TestWithParam<BadConfigOption> {};

TEST_P(ConfigOptionBad, IsABadOption) {
    const ParsedOptions p = parse(GetParam().args);
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    EXPECT_EQ(p.text, GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigOptionBad,
    ::testing::Values(
        BadConfigOption{"Missing",
                        {"--config", "/nonexistent/q7sim.toml"},
                        "--config: cannot read \"/nonexistent/q7sim.toml\": No such file or "
                        "directory"},
        BadConfigOption{
            "Directory", {"--config", "/"}, "--config: cannot read \"/\": Is a directory"},
        BadConfigOption{
            "EmptyName", {"--config", ""}, "--config: bad value \"\" (want a file name)"},
        BadConfigOption{"NameShownPrintable",
                        {"--config", "/nonexistent/a\nb"},
                        "--config: cannot read \"/nonexistent/a\\x0Ab\": No such file or "
                        "directory"}),
    [](const auto& p) { return p.param.name; });

TEST(ConfigOptionBad, GivenTwiceIsABadOption) {
    const std::string path = config_file("board-id = 1\n");
    const ParsedOptions p = parse({"--config", path, "--config", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    EXPECT_NE(p.text.find("--config"), std::string::npos) << p.text;
}

TEST(ConfigOptionBad, HelpStillWins) {
    for (const std::string& file :
         {std::string("/nonexistent/q7sim.toml"), config_file("bogus = 1\n")}) {
        const ParsedOptions p = parse({"--config", file, "--help"});
        EXPECT_EQ(p.outcome, ParsedOptions::Help) << file << ": " << p.text;
    }
}

TEST(ConfigFile, EmptyFileOrOnlyCommentsGivesTheDefaults) {
    for (const std::string& text : {std::string(""), std::string("# nothing\n\n   \n\t# more\n")}) {
        const ParsedOptions p = parse({"--config", config_file(text)});
        ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
        EXPECT_TRUE(p.options.machine.board.present);
        EXPECT_EQ(p.options.machine.board.base_port, 0x350);
        EXPECT_FALSE(p.options.have_script);
    }
}

// --- q7sim itself --------------------------------------------------------------

testproc::Result q7sim(std::vector<std::string> args) {
    args.insert(args.begin(), Q7SIM_PATH);
    return testproc::run(args);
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
    EXPECT_NE(p.out.find("trace = " + config_quoted(trace_a) + "\n"), std::string::npos) << p.out;
}

TEST(Q7simConfig, VersionGoesToStdoutWithStatus0) {
    const auto r = q7sim({"--version"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(version_text()) + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(Q7simConfig, ABadFileIsStatus2AndOneLine) {
    const std::string path = config_file("board-id = 1\nfw-error = x\n", "bad.toml");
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

INSTANTIATE_TEST_SUITE_P(Outputs, Q7simFullOutput,
                         ::testing::Values("--version", "--help", "--print-config --board-id 1"),
                         [](const auto& p) {
                             std::string name = p.param.substr(2, p.param.find(' ') - 2);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace apps

namespace apps {
namespace {

// The exit statuses, alike in q7sim's help, the manual pages and the
// README: each document has an entry for each status, and each entry the
// cases of its own.
struct StatusDoc {
    const char* name;
    std::string text;                  // the document's exit status part
    std::vector<std::string> entries;  // how it starts each status' entry
};

std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t a = text.find(from);
    if (a == std::string::npos) return "";
    const size_t b = text.find(to, a + from.size());
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// The text of each entry: from its start to the next one's.
std::vector<std::string> entry_texts(const StatusDoc& d) {
    std::vector<std::string> out;
    for (size_t i = 0; i < d.entries.size(); ++i) {
        const size_t at = d.text.find(d.entries[i]);
        if (at == std::string::npos) {
            out.push_back("");
            continue;
        }
        const size_t end =
            i + 1 < d.entries.size() ? d.text.find(d.entries[i + 1], at) : std::string::npos;
        out.push_back(d.text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return out;
}

TEST(ExitStatuses, AreListedAlikeInTheHelpTheManualAndTheReadme) {
    const std::string src = Q7_SOURCE_DIR;
    const ParsedOptions help = parse({"--help"});
    ASSERT_EQ(help.outcome, ParsedOptions::Help);
    const std::vector<StatusDoc> docs = {
        {"help",
         between(help.text, "Exit status:", "\n\n"),
         {"0, the demo's own", "; 1 when", "; 2 for", "; 3 when", "A signal"}},
        {"q7sim.1",
         between(file_text(src + "/man/q7sim.1"), ".SH EXIT STATUS", ".SH "),
         {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n", ".B 128+N\n"}},
        {"README",
         between(file_text(src + "/README.md"), "### Exit statuses", "### "),
         {"| the demo's own, 0 |", "| 1 |", "| 2 |", "| 3 |", "| 128+N"}},
    };
    // What each status' entry speaks of, in every document.
    const std::vector<std::vector<std::string>> cases = {
        {"--help", "--version", "--print-config"},
        {"trace", "memory", "--print-config"},
        {"bad option", "file"},
        {"spent", "60 s"},
        {"signal"},
    };
    for (const auto& d : docs) {
        ASSERT_FALSE(d.text.empty()) << d.name;
        const auto texts = entry_texts(d);
        for (size_t i = 0; i < texts.size(); ++i) {
            ASSERT_FALSE(texts[i].empty()) << d.name << ": no entry " << d.entries[i];
            std::string t = texts[i];
            // Roff's "\-" and "\~" as text.
            for (size_t at; (at = t.find("\\-")) != std::string::npos;) t.erase(at, 1);
            for (size_t at; (at = t.find("\\~")) != std::string::npos;) t.replace(at, 2, " ");
            for (char& c : t)
                if (c == '\n') c = ' ';
            for (const auto& says : cases[i])
                EXPECT_NE(t.find(says), std::string::npos)
                    << d.name << ", " << d.entries[i] << ": no \"" << says << "\" in " << t;
        }
    }
    // q7demo takes no options: its page has no status 2, the others as q7sim's.
    const std::string demo = between(file_text(src + "/man/q7demo.1"), ".SH EXIT STATUS", ".SH ");
    for (const char* entry : {".B 0\n", ".B 1\n", ".B 3\n", ".B 128+N\n"})
        EXPECT_NE(demo.find(entry), std::string::npos) << entry;
    EXPECT_EQ(demo.find(".B 2\n"), std::string::npos);
}

}  // namespace
}  // namespace apps
