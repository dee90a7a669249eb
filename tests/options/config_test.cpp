// q7sim's config file: --config reads options from a file, --print-config
// writes the options in force in the form --config reads back, and a bad
// file is one line naming the file, the line and the key.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apps/host/version.h"
#include "apps/options/options.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"

namespace apps {
namespace {

// Runs the parser on these arguments as a command line would. A file named by --config is read
// during this call, so a test may remove it as soon as the call returns. The argv entries borrow
// the strings of `args`, which must live until then.
ParsedOptions parse(const std::vector<std::string>& args) {
    // argv[0] is the program's name, so the first argument of the test is argv[1].
    std::vector<const char*> argv{"q7sim"};
    // By reference, since c_str() of a copy would dangle after the turn of the loop.
    for (const auto& a : args) argv.push_back(a.c_str());
    return parse_sim_options(static_cast<int>(argv.size()), argv.data());
}

// A void function of its own because ASSERT_TRUE returns without a value and so does not compile
// in a function that returns one, such as config_file.
void write_file(const std::string& path, const std::string& text) {
    // A failure ends this function only. The caller goes on, and its test is marked as failed with
    // the path in the message.
    ASSERT_TRUE(testproc::write_file(path, text)) << path;
}

// A config file with this text, and its path.
std::string config_file(const std::string& text, const std::string& name = "q7sim.toml") {
    // The same name gives the same path within a test, which TraceFromTheFileIsNamedByItsLine
    // relies on. Two files that must exist side by side therefore need different names.
    const std::string path = testproc::temp_path(name);
    write_file(path, text);
    return path;
}

// --print-config of these arguments (which must be good).
std::string printed(std::vector<std::string> args) {
    // `args` is a copy, so the caller can use its own list again without --print-config, as the
    // test WinsOverTheFile does.
    args.push_back("--print-config");
    // Not const, so that the text can be moved out below.
    ParsedOptions p = parse(args);
    // EXPECT, as this function returns a string and ASSERT needs a void one. If the arguments are
    // bad after all, the error message is returned as the text, and the caller's comparison fails
    // too and shows it.
    EXPECT_EQ(p.outcome, ParsedOptions::Print) << p.text;
    // A member of a local variable is not moved by a plain return. Without std::move a long
    // script's text would be copied.
    return std::move(p.text);
}

// --- How values are written -------------------------------------------------

struct QuotedCase {
    const char* name;
    // The bytes as the program holds them, before any quoting.
    std::string text;
    // With the surrounding quotes. An empty text is quoted as two quotes, which is not the same as
    // no value.
    std::optional<std::string> quoted;  // none: TOML cannot hold the text
};
// Prints the name alone. The texts hold control bytes and broken UTF-8, which would garble the
// test's output. It has to be in the namespace of the type to be found.
void PrintTo(const QuotedCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigQuoted : public ::testing::TestWithParam<QuotedCase> {};

// Compares two optionals: they are equal when both are empty or both hold the same text. A refused
// text and a wrongly quoted one thus fail in the same check.
TEST_P(ConfigQuoted, EscapesWhatAStringCannotHoldAsItIs) {
    EXPECT_EQ(config_quoted(GetParam().text), GetParam().quoted);
}

Q7_INSTANTIATE_TEST_SUITE_P(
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
                      QuotedCase{"Utf8", "\xc3\xa9", "\"\xc3\xa9\""},
                      // TOML holds UTF-8 text only.
                      QuotedCase{"HighBytes", "\xc3\xa9\xff", std::nullopt},
                      QuotedCase{"Surrogate", "\xed\xa0\x80", std::nullopt}),
    [](const auto& p) { return p.param.name; });

// --trace is given first and printed near the end, so the order does not come from the command
// line. The two --index-no-echo, given apart, become one array in the order given. Numbers keep
// their spelling, 0xE0 and 241 side by side; flags become true, and texts are quoted.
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

// Options left at their defaults are not written, so the output is empty. The outcome is still
// Print, which is what keeps the program from starting a run.
TEST(PrintConfig, WithoutOptionsPrintsNothingAndDoesNotRun) {
    const ParsedOptions p = parse({"--print-config"});
    ASSERT_EQ(p.outcome, ParsedOptions::Print) << p.text;
    EXPECT_EQ(p.text, "");
}

// --print-config stands before the bad value and does not hide it: the whole command line is
// checked before anything is printed.
TEST(PrintConfig, ChecksTheOptionsFirst) {
    const ParsedOptions p = parse({"--print-config", "--board-id", "256"});
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    // The message names the option as typed, with its dashes. A bad value from a file is named by
    // path, line and key instead.
    EXPECT_EQ(p.text, "--board-id: bad value \"256\" (want a byte, 0 to 0xFF)");
}

// What is printed is the name and not the script inside the file, so the printed config still
// depends on that file when it is read back.
TEST(PrintConfig, KeepsAKeysFileByItsName) {
    const std::string keys = testproc::temp_path("keys.txt");
    // Written before the parse, since the parser reads a keys file itself and refuses one that is
    // missing.
    write_file(keys, "<esc>\n");
    // The star takes the text out of the optional, which holds one only if the temporary path is
    // valid UTF-8.
    EXPECT_EQ(printed({"--keys-file", keys}), "keys-file = " + *config_quoted(keys) + "\n");
}

// --version has the same outcome as --print-config: the parser hands over the complete text,
// newline included, to be printed as it is. The expected text comes from version_text(), so a new
// version needs no change here.
TEST(Version, IsTheVersionTextAndANewline) {
    const ParsedOptions p = parse({"--version"});
    ASSERT_EQ(p.outcome, ParsedOptions::Print);
    EXPECT_EQ(p.text, std::string(version_text()) + "\n");
}

// --- Round trips -------------------------------------------------------------

struct ScriptCase {
    const char* name;
    // The script as typed on a command line, with no TOML quoting. Backslashes are ordinary
    // characters in it.
    std::string script;
};
// Prints the name, as a script with line breaks would spread over several lines of the test's
// output.
void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

// Each script makes the trip from command line to printed config to file and back to options.
class ConfigScript : public ::testing::TestWithParam<ScriptCase> {};

// A script printed and read back is the same script, and printing it again
// gives the same file.
TEST_P(ConfigScript, ComesBackAsItWas) {
    const std::string text = printed({"--keys", GetParam().script});
    // Has to stop the test. With an empty text, size() - 1 wraps round to the value of npos, which
    // is also what find returns, so the next check would pass on nothing.
    ASSERT_FALSE(text.empty());
    // The first newline is the last character, so the entry is one complete line. Line breaks
    // inside a script must therefore have been written as escapes.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    const std::string path = config_file(text);
    const ParsedOptions back = parse({"--config", path});
    ASSERT_EQ(back.outcome, ParsedOptions::Run) << back.text;
    // Needed for the Empty row: an empty script that was given and no script at all both leave
    // `script` empty, and only this flag tells them apart.
    EXPECT_TRUE(back.options.have_script);
    EXPECT_EQ(back.options.script, GetParam().script);
    // No time option was given: a script by itself turns virtual time on, and that must hold for a
    // script from a file too.
    EXPECT_TRUE(back.options.machine.virtual_time);
    // Printing the file's options gives the file again, byte for byte, so repeated printing and
    // reading cannot drift.
    EXPECT_EQ(printed({"--config", path}), text);
}

// The literals are C++ escaped, so the scripts have fewer backslashes than the source.
// EscapeLookalikes holds a real backslash followed by u0041; it must come back as those six
// characters and not as "A". LineBreaks mixes \n and \r\n, and both have to survive without being
// made alike.
Q7_INSTANTIATE_TEST_SUITE_P(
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

// "<esc>" is 5 characters, so with kMaxScriptSize - 5 quotes before it the script has exactly the
// greatest size allowed.
TEST(ConfigFile, ALongestScriptOfEscapedBytesReadsBack) {
    // Every byte written as two: the file at its longest.
    const std::string script = std::string(kMaxScriptSize - 5, '"') + "<esc>";
    const std::string text = printed({"--keys", script});
    // Each quote takes two bytes once escaped, and the key, the outer quotes, "<esc>" and the
    // newline come on top, which is why the text is strictly longer.
    ASSERT_GT(text.size(), 2 * (kMaxScriptSize - 5));
    // Ties the two limits together: if the script limit is raised without the config limit,
    // --print-config could write a file that --config refuses.
    ASSERT_LE(text.size(), kMaxConfigSize);
    const std::string path = config_file(text, "long.toml");
    const ParsedOptions back = parse({"--config", path});
    // The parser has read the file by now and `back` holds the script, so the large file can go
    // before the checks, even if one of them ends the test.
    std::remove(path.c_str());
    ASSERT_EQ(back.outcome, ParsedOptions::Run) << back.text;
    EXPECT_EQ(back.options.script, script);
}

TEST(ConfigFile, LongerThanTheLimitIsRefused) {
    // One byte above the limit. Blank lines are valid TOML, so the size is the only thing wrong
    // with the file.
    const std::string path = config_file(std::string(kMaxConfigSize + 1, '\n'), "huge.toml");
    const ParsedOptions p = parse({"--config", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    // The message starts with the option and quotes the path. There is no line number, as the
    // fault is in the file as a whole.
    EXPECT_EQ(p.text, "--config: \"" + path + "\": file too long (at most " +
                          std::to_string(kMaxConfigSize) + " bytes)");
    std::remove(path.c_str());
}

// A long string on a line of its own (a script's) is decoded by the
// reader itself where it can be: the file says what it says either way,
// as toml++ has it.
struct LongStringCase {
    const char* name;
    std::string text;
    // Decides which half of the test runs: a value means the file must be accepted with this
    // script, and nullopt that it must be refused as `says` tells.
    std::optional<std::string> script;  // read back; none: the file is refused
    // Starts with the line number, as in "1: ". The default lets the rows of accepted files leave
    // it out.
    std::string says = "";              // refused: what follows "PATH:"
    // When set, only the beginning of the message is compared, so that the wording of the library
    // is not fixed by the test.
    bool syntax = false;                // toml++'s own words follow `says`
};
// The name only: printing the members would put 70000 characters into a failure message.
void PrintTo(const LongStringCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigLongString : public ::testing::TestWithParam<LongStringCase> {};

// Whichever of the two readers takes a string, the test looks only at the result: the script, or
// the message with its line.
TEST_P(ConfigLongString, SaysWhatTheFileSays) {
    const std::string path = config_file(GetParam().text);
    const ParsedOptions p = parse({"--config", path});
    // Removed before any check, since ASSERT and the early returns below would otherwise skip it.
    std::remove(path.c_str());
    if (GetParam().script) {
        ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
        EXPECT_EQ(p.options.script, *GetParam().script);
        // The rest of the test is for refused files.
        return;
    }
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    // Gives for example "PATH:1: ", to which the row may add the key and the complaint.
    const std::string at = path + ":" + GetParam().says;
    if (!GetParam().syntax) {
        // The complaint is q7sim's own here, so the whole message can be compared.
        EXPECT_EQ(p.text, at);
        return;
    }
    // rfind with position 0 looks at the start only, so 0 means that the text begins with `at`,
    // and the long message is not searched any further. The failure output is cut to 300
    // characters for the same reason of length.
    EXPECT_EQ(p.text.rfind(at, 0), 0u) << p.text.substr(0, 300);
    // Longer than the prefix, so something was said after the line number.
    EXPECT_GT(p.text.size(), at.size()) << "toml++ says what is wrong";
}

// Longer than a line that the reader leaves to toml++.
const std::string kLong(70000, 'x');

// The offset 70000 in the messages is the length of kLong: the offending character comes right
// after it. A tab gives the same message escaped or raw, as both decode to 0x09. In
// InAMultiLineString the second line looks like a keys entry but is text inside a literal string;
// the script is that line with its newline, the one after the opening quotes being dropped by
// TOML. In InASection the key becomes run.keys, so its look alone does not make a line a script.
Q7_INSTANTIATE_TEST_SUITE_P(
    Strings, ConfigLongString,
    ::testing::Values(
        LongStringCase{"ShortEscapes", "keys = \"" + kLong + "\\\"\\\\\\n\\r<<\"\n",
                       kLong + "\"\\\n\r<<"},
        LongStringCase{"WithACommentAndCrLf", "keys = \"" + kLong + "\"  # x\r\n", kLong},
        LongStringCase{"AmongOtherKeys",
                       "board-id = 0x24\n\tkeys=\"" + kLong + "<esc>\"\nserial = 3\n",
                       kLong + "<esc>"},
        // Escapes the reader leaves to toml++, and their bytes.
        LongStringCase{"UnicodeEscape", "keys = \"" + kLong + "\\u0041\"\n", kLong + "A"},
        LongStringCase{"TabEscape", "keys = \"" + kLong + "\\t\"\n", std::nullopt,
                       "1: keys: character 0x09 at offset 70000 is not a key"},
        LongStringCase{"RawTab", "keys = \"" + kLong + "\t\"\n", std::nullopt,
                       "1: keys: character 0x09 at offset 70000 is not a key"},
        LongStringCase{"BackspaceEscape", "keys = \"" + kLong + "\\b\"\n", std::nullopt,
                       "1: keys: character 0x08 at offset 70000 is not a key"},
        LongStringCase{"UnsupportedEscape", "keys = \"" + kLong + "\\e\"\n", std::nullopt,
                       "1: ", true},
        // Not a string of its own.
        LongStringCase{"TextAfterIt", "keys = \"" + kLong + "\" x\n", std::nullopt, "1: ", true},
        LongStringCase{"AThirdQuote", "keys = \"" + kLong + "\"\"\"\n", std::nullopt, "1: ", true},
        LongStringCase{"Unterminated", "keys = \"" + kLong + "\nserial = 3\n", std::nullopt,
                       "1: ", true},
        LongStringCase{"GivenTwice", "keys = \"" + kLong + "\"\nkeys = \"" + kLong + "\"\n",
                       std::nullopt, "2: ", true},
        LongStringCase{"InAMultiLineString", "keys = \'\'\'\nkeys = \"" + kLong + "\"\n\'\'\'\n",
                       "keys = \"" + kLong + "\"\n"},
        LongStringCase{"InASection", "[run]\nkeys = \"" + kLong + "\"\n", std::nullopt,
                       "2: run.keys: no such option"}),
    [](const auto& p) { return p.param.name; });

// Every knob from a file written by hand, in the forms a person writes:
// the same machine as the same options on the command line.
TEST(ConfigFile, EveryKnobReachesTheMachineAsFromTheCommandLine) {
    // Values at the edges of their ranges are among these: 0 and 7 for the codes, -2147483648 and
    // 4294967295 for the 32-bit values. --index-no-echo is given three times, where the file has
    // one array.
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
        "    3,\n"
        "]\n"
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
    // Both must have parsed, or the comparisons below would look at options that were not filled
    // in.
    ASSERT_EQ(cli.outcome, ParsedOptions::Run) << cli.text;
    ASSERT_EQ(file.outcome, ParsedOptions::Run) << file.text;
    // `b` and `f` are the machine from the file, `cb` and `cf` the one from the command line. They
    // refer into the two results, which live to the end of the test.
    const auto& b = file.options.machine.board;
    const auto& f = file.options.machine.firmware;
    const auto& cb = cli.options.machine.board;
    const auto& cf = cli.options.machine.firmware;
    EXPECT_FALSE(b.present);
    // A fixed number that differs from the default of 0x350, so the file's value must have
    // arrived. The fields after it are compared between the two routes.
    EXPECT_EQ(b.base_port, 0x300);
    EXPECT_EQ(b.id, cb.id);
    EXPECT_EQ(b.serial, cb.serial);
    EXPECT_EQ(b.window_code, cb.window_code);
    EXPECT_EQ(b.sb_code, cb.sb_code);
    EXPECT_EQ(b.sb_error, cb.sb_error);
    // 241 is 0xF1. A set has no order of its own to keep, so only the members matter. The
    // parentheses are needed because the commas inside the braces would otherwise split the
    // macro's arguments.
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
    // Shows that the escape in the file was decoded before the text was taken as a script.
    EXPECT_EQ(file.options.script, "8<enter>");
    // A script alone would mean virtual time; real-time = true in the file overrides that.
    EXPECT_FALSE(file.options.machine.virtual_time);
    EXPECT_EQ(file.options.trace.path, "t.txt");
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

// A command line can only turn a flag on, while a file can also say false. virtual-time = false
// next to real-time = true is no conflict; the two clash when both are true.
TEST(ConfigFile, AFlagSetToFalseIsOff) {
    const std::string path = config_file(
        "sb-error = false\nno-board = false\nvirtual-time = false\n"
        "real-time = true\n");
    const ParsedOptions p = parse({"--config", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_FALSE(p.options.machine.board.sb_error);
    // The option is a negation, so no-board = false means that the board is present.
    EXPECT_TRUE(p.options.machine.board.present);
    // A flag given as false is printed and not dropped like one that was not given. The lines are
    // in the order of the help: no-board comes first, though the file has sb-error before it.
    EXPECT_EQ(printed({"--config", path}),
              "no-board = false\nsb-error = false\nvirtual-time = false\nreal-time = true\n");
}

// --- The command line wins ---------------------------------------------------

struct WinsCase {
    const char* name;
    std::string file;
    // What follows --config PATH on the command line.
    std::vector<std::string> args;
    std::string printed;  // --print-config of both
};
// Prints the name in place of the struct's bytes, as for the other case types.
void PrintTo(const WinsCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLine : public ::testing::TestWithParam<WinsCase> {};

// The outcome is judged by --print-config, which shows in one text what was taken from the command
// line, what stayed from the file and what was dropped.
TEST_P(CommandLine, WinsOverTheFile) {
    // The file is named first and the row's options are added after it.
    std::vector<std::string> args = {"--config", config_file(GetParam().file)};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    // Parsed once without --print-config, to show that the combination is good for a run and not
    // only for printing.
    const ParsedOptions p = parse(args);
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_EQ(printed(args), GetParam().printed);
}

// An option on the command line also displaces its opposite in the file: --real-time drops
// virtual-time, where both in one place would be an error. Repeatable replaces the file's array
// [1, 2] by [3] and does not add to it. In KeysOverKeysFile and KeysFileOverKeys the file's entry
// would be refused if it were used, so it must not be opened or checked. /dev/null reads as empty
// and stands for an empty script. Trace shows that trace-io from the file applies to a trace named
// on the command line.
Q7_INSTANTIATE_TEST_SUITE_P(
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

// The counterpart to the scripts' round trip: there virtual time came with the script, here it
// must come from the key alone.
TEST(ConfigFile, VirtualTimeFromTheFileAppliesWithoutAScript) {
    const ParsedOptions p = parse({"--config", config_file("virtual-time = true\n")});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_TRUE(p.options.machine.virtual_time);
}

TEST(ConfigFile, KeysFileFromTheFileIsRead) {
    // A name other than the default, as the config file is written in the same test and must not
    // replace this one.
    const std::string keys = testproc::temp_path("file_keys.txt");
    write_file(keys, "8<enter>\n<esc>\n");
    // The config text has no newline at its end, and its last line counts all the same.
    const ParsedOptions p = parse({"--config", config_file("keys-file = " + *config_quoted(keys))});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    // The contents come through unchanged, line breaks included, also the one at the end.
    EXPECT_EQ(p.options.script, "8<enter>\n<esc>\n");
}

TEST(ConfigFile, TraceFromTheFileIsNamedByItsLine) {
    const ParsedOptions p = parse({"--config", config_file("\ntrace = \"t.txt\"\n")});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_EQ(p.options.trace.path, "t.txt");
    // Rebuilds the path from the default name of config_file. The source has the form FILE:LINE:
    // KEY for an option from a file, and is the option itself for one from the command line, so
    // that a later message can say where the name came from.
    EXPECT_EQ(p.options.trace.source, testproc::temp_path("q7sim.toml") + ":2: trace");
    EXPECT_EQ(parse({"--trace", "t.txt"}).options.trace.source, "--trace");
}

// --- Bad files ---------------------------------------------------------------

struct BadFileCase {
    const char* name;
    std::string text;
    // Starts with the line number. With `syntax` set it is the beginning only, usually "1: " and
    // nothing more.
    std::string says;  // the line after "FILE:"
    // The file is no TOML: toml++'s own words follow "FILE:LINE: ".
    bool syntax = false;
};
// The name only, as some texts hold control bytes or bytes that are no UTF-8.
void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigFileBad : public ::testing::TestWithParam<BadFileCase> {};

// Two ways to check, by who words the complaint: q7sim's own messages are compared whole, those
// with the words of toml++ by their beginning.
TEST_P(ConfigFileBad, IsOneLineNamingTheFileTheLineAndTheKey) {
    const std::string path = config_file(GetParam().text);
    const ParsedOptions p = parse({"--config", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    if (!GetParam().syntax) {
        EXPECT_EQ(p.text, path + ":" + GetParam().says);
        return;
    }
    const std::string at = path + ":" + GetParam().says;
    // Zero means that the message starts with the file and the line.
    EXPECT_EQ(p.text.rfind(at, 0), 0u) << p.text;
    EXPECT_GT(p.text.size(), at.size()) << "toml++ says what is wrong";
    // The library's words may quote bytes of the file, so each character must be printable ASCII:
    // no line break, no escape sequence. Bytes from 0x80 up fail whether char is signed or not,
    // being either below 0x20 or above 0x7E. For the other rows the whole comparison settles this
    // already.
    for (const char c : p.text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << p.text;
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Entries, ConfigFileBad,
    ::testing::Values(
        // Keys.
        BadFileCase{"UnknownKey", "# x\n\nbogus = 1\n", "3: bogus: no such option"},
        BadFileCase{"KeyWithDashes", "--board-id = 1\n", "1: --board-id: no such option"},
        BadFileCase{"ByteOrderMarkLaterOn",
                    "\n\xEF\xBB\xBF"
                    "board-id = 1\n",
                    "2: ", true},
        BadFileCase{"KeyInCapitals", "BOARD-ID = 1\n", "1: BOARD-ID: no such option"},
        BadFileCase{"DottedKey", "board.id = 1\n", "1: board.id: no such option"},
        BadFileCase{"Section", "[board]\nboard-id = 1\n", "2: board.board-id: no such option"},
        BadFileCase{"QuotedKey", "\"board id\" = 1\n", "1: board id: no such option"},
        BadFileCase{"Config", "config = \"other.toml\"\n",
                    "1: config: not read from a config file"},
        BadFileCase{"PrintConfig", "print-config = true\n",
                    "1: print-config: not read from a config file"},
        BadFileCase{"Help", "help = true\n", "1: help: not read from a config file"},
        BadFileCase{"Version", "version = true\n", "1: version: not read from a config file"},
        // A key given twice is no TOML, a repeatable option's too: it takes
        // an array.
        BadFileCase{"GivenTwice", "board-id = 1\nserial = 2\nboard-id = 3\n", "3: ", true},
        BadFileCase{"RepeatableGivenTwice", "index-no-echo = 1\n\nindex-no-echo = 2\n",
                    "3: ", true},
        BadFileCase{"BadIndexOnALaterLine", "index-no-echo = 1\n\nindex-no-echo = x\n",
                    "3: ", true},
        // Values.
        BadFileCase{"BadNumber", "serial = 1\nboard-id = 0x100\n",
                    "2: board-id: bad value \"0x100\" (want a byte, 0 to 0xFF)"},
        BadFileCase{"QuotedBadNumber", "board-port = \"abc\"\n",
                    "1: board-port: bad value \"abc\" (want a port, 0 to 0xFFFF)"},
        BadFileCase{"NumberWithSeparators", "board-port = 1_000_000\n",
                    "1: board-port: bad value \"1000000\" (want a port, 0 to 0xFFFF)"},
        BadFileCase{"FloatForANumber", "board-id = 1.5\n",
                    "1: board-id: bad value \"1.5\" (want a byte, 0 to 0xFF)"},
        BadFileCase{"TrueForANumber", "board-id = true\n",
                    "1: board-id: bad value \"true\" (want a byte, 0 to 0xFF)"},
        BadFileCase{"BadValue32", "\n\nfw-error = 4294967296\n",
                    "3: fw-error: bad value \"4294967296\" (want a 32-bit value: decimal from "
                    "-2147483648 to 4294967295, or hex up to 0xFFFFFFFF)"},
        BadFileCase{"BadIndexInAnArray", "index-no-echo = [\n  1,\n  0x100,\n]\n",
                    "3: index-no-echo: bad value \"0x100\" (want an index, 0 to 0xFF)"},
        BadFileCase{"BadIndexAlone", "index-no-echo = \"x\"\n",
                    "1: index-no-echo: bad value \"x\" (want an index, 0 to 0xFF)"},
        BadFileCase{"FlagNotTrueOrFalse", "sb-error = yes\n", "1: ", true},
        BadFileCase{"FlagQuoted", "sb-error = \"true\"\n",
                    "1: sb-error: bad value \"true\" (want true or false)"},
        BadFileCase{"FlagANumber", "sb-error = 1\n",
                    "1: sb-error: bad value \"1\" (want true or false)"},
        BadFileCase{"ArrayForOneValue", "board-id = [1, 2]\n",
                    "1: board-id: want one value, not an array"},
        BadFileCase{"TableForOneValue", "board-id = {a = 1}\n",
                    "1: board-id: want a value, not a table"},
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
        BadFileCase{"TraceIoWithoutTrace", "\ntrace-io = true\n", "2: trace-io: wants --trace"},
        BadFileCase{"ScopeTimeWithoutScope", "scope-time = 0.5\n", "1: scope-time: wants --scope"},
        // Syntax.
        BadFileCase{"NoEquals", "board-id 1\n", "1: ", true},
        BadFileCase{"NoKey", "= 1\n", "1: ", true},
        BadFileCase{"NoValue", "board-id =\n", "1: ", true},
        BadFileCase{"NoValueAtTheEnd", "board-id = ", "1: ", true},
        BadFileCase{"TwoValues", "board-id = 1 2\n", "1: ", true},
        BadFileCase{"TextAfterAString", "keys = \"a\"b\n", "1: ", true},
        BadFileCase{"StringNotClosed", "\nkeys = \"<esc>\n", "2: ", true},
        BadFileCase{"LiteralNotClosed", "keys = '<esc>\n", "1: ", true},
        BadFileCase{"StringEndsInABackslash", "keys = \"\\", "1: ", true},
        BadFileCase{"BadEscape", "keys = \"\\q\"\n", "1: ", true},
        // \e is no escape of TOML 1.0 (--print-config writes \u001B).
        BadFileCase{"EscEscape", "keys = \"\\e\"\n", "1: ", true},
        BadFileCase{"ShortUnicodeEscape", "keys = \"\\u12\"\n", "1: ", true},
        BadFileCase{"SurrogateEscape", "keys = \"\\uD800\"\n", "1: ", true},
        BadFileCase{"EscapeBeyondUnicode", "keys = \"\\U00110000\"\n", "1: ", true},
        BadFileCase{"ArrayNotClosed", "index-no-echo = [1,\n2\n", "2: ", true},
        BadFileCase{"ArrayWithoutCommas", "index-no-echo = [1 2]\n", "1: ", true},
        BadFileCase{"ArrayInAnArray", "index-no-echo = [[1]]\n",
                    "1: index-no-echo: want a value, not an array in an array"},
        BadFileCase{"EmptyArrayElement", "index-no-echo = [1,,2]\n", "1: ", true},
        BadFileCase{"NotUtf8", "keys = \"\xff\"\n", "1: ", true},
        // Shown printable, on one line.
        BadFileCase{"ControlByteInKey", "bo\x1bgus = 1\n", "1: ", true},
        BadFileCase{"NewlineInValue", "board-id = \"1\\n\"\n",
                    "1: board-id: bad value \"1\\x0A\" (want a byte, 0 to 0xFF)"}),
    [](const auto& p) { return p.param.name; });

TEST(ConfigOptionBad, HelpStillWins) {
    // One file that cannot be read and one with an unknown key. Either would be an error by
    // itself.
    for (const std::string& file :
         {std::string("/nonexistent/q7sim.toml"), config_file("bogus = 1\n")}) {
        // --help comes after the bad file, so the error must not end the parse before the help is
        // seen.
        const ParsedOptions p = parse({"--config", file, "--help"});
        EXPECT_EQ(p.outcome, ParsedOptions::Help) << file << ": " << p.text;
    }
}

TEST(ConfigFile, EmptyFileOrOnlyCommentsGivesTheDefaults) {
    // The second text has blank lines, spaces and a tab before a comment, none of which is an
    // entry. The literals are wrapped in std::string so that the list holds strings and the loop's
    // reference binds to them.
    for (const std::string& text : {std::string(""), std::string("# nothing\n\n   \n\t# more\n")}) {
        const ParsedOptions p = parse({"--config", config_file(text)});
        ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
        EXPECT_TRUE(p.options.machine.board.present);
        EXPECT_EQ(p.options.machine.board.base_port, 0x350);
        // An empty config is no empty script: without a keys entry there is no script at all.
        EXPECT_FALSE(p.options.have_script);
    }
}

// --- Repeatable options ----------------------------------------------------------

// Any number of values of the repeatable options: printed as arrays, read
// back to the same options, printed again the same.
TEST(ConfigFile, RepeatableOptionsComeBackAsTheyWere) {
    for (const int n : {1, 2, 5}) {
        // Adds the current n to failure messages, as all rounds run the same lines.
        SCOPED_TRACE(n);
        std::vector<std::string> args;
        // Counts from 1, as k is also the channel. The first turn gives "1=sine:50" and the index
        // 225, which is 0xE1; the fifth gives "5=sine:250" and 229.
        for (int k = 1; k <= n; ++k) {
            args.insert(args.end(), {"--adc", std::to_string(k) + "=sine:" + std::to_string(50 * k),
                                     "--index-no-echo", std::to_string(0xE0 + k)});
        }
        const std::string text = printed(args);
        const std::string path = config_file(text, "repeated.toml");
        const ParsedOptions cli = parse(args);
        const ParsedOptions back = parse({"--config", path});
        ASSERT_EQ(back.outcome, ParsedOptions::Run) << back.text;
        // Checks the text as well as the options below, so a change of order or spelling on the
        // way would be noticed.
        EXPECT_EQ(printed({"--config", path}), text);
        // Fatal, since the loop below indexes the list up to n.
        ASSERT_EQ(back.options.signals.adc.assignments.size(), static_cast<size_t>(n));
        // Here k is the position, from 0, so the channel is k + 1. It also checks that the sources
        // keep the order in which they were given.
        for (int k = 0; k < n; ++k) {
            const auto& a = back.options.signals.adc.assignments[static_cast<size_t>(k)];
            EXPECT_EQ(a.channel, k + 1);
            // Whole multiples of 50 are exact in a double, so plain equality is right.
            EXPECT_EQ(a.spec.hz, 50.0 * (k + 1));
            EXPECT_EQ(a.source, path + ":2: adc");
        }
        EXPECT_EQ(back.options.machine.board.index_no_echo,
                  cli.options.machine.board.index_no_echo);
    }
    // The issue's own: two sources.
    EXPECT_EQ(printed({"--adc", "1=sine:50", "--adc", "2=dc:5"}),
              "adc = [\"1=sine:50\", \"2=dc:5\"]\n");
}

// One value of a repeatable option, not in an array, is one value.
TEST(ConfigFile, ARepeatableOptionTakesOneValueToo) {
    // --print-config writes an array for these options even for a single value, so the bare form
    // occurs only in files written by hand, and needs this test of its own.
    const ParsedOptions p =
        parse({"--config", config_file("adc = \"3=dc:7\"\nindex-no-echo = 0xE0\n")});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(p.options.signals.adc.assignments.size(), 1u);
    EXPECT_EQ(p.options.signals.adc.assignments[0].channel, 3);
    EXPECT_EQ(p.options.machine.board.index_no_echo, (std::set<uint8_t>{0xE0}));
}

// TOML's multi-line strings hold a script over lines.
TEST(ConfigFile, MultiLineStringsAreRead) {
    // TOML drops the newline right after the opening quotes, so the script begins with "<enter>".
    // The one between the two keys stays, and there is none before the closing quotes.
    const ParsedOptions p =
        parse({"--config", config_file("keys = \"\"\"\n<enter>\n<esc>\"\"\"\n")});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_EQ(p.options.script, "<enter>\n<esc>");
}

// A text that TOML cannot hold (a file name that is no UTF-8) is not
// printed as a file that would not read back.
TEST(PrintConfig, ATextThatIsNoUtf8IsRefused) {
    // The byte 0xFF occurs nowhere in UTF-8. It is the same rule as in the rows of ConfigQuoted
    // that expect no value, seen here from the command line.
    const ParsedOptions p = parse({"--trace", "t\xff.txt", "--print-config"});
    // An error and not a Print with the entry left out, which would read back as a run without a
    // trace.
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    EXPECT_EQ(p.text, "--trace: cannot print it into a config file: TOML holds UTF-8 text only");
}

}  // namespace
}  // namespace apps
