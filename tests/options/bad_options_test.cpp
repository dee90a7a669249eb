// Every bad option of q7sim in one table: one line that says what is
// wrong, the same through the options and from the program itself, and a
// refused run starts nothing (no console text) and creates no file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/options/options.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace apps {
namespace {

// One refused command line and the exact message it must give. A row of the Options table is
// checked twice, once by calling the parser and once by running the program; a row of the Runs
// table must pass the parser and be refused by the program.
struct BadOption {
    // PrintTo writes this name for a failed case. googletest wants the case names of a suite to be
    // distinct and made of letters, digits or underscores, so a new row needs a new name of that
    // kind.
    const char* name;
    // The arguments after the program name, one element for each argv entry. An option and its
    // value are two elements, or one when joined with "=" as in "--scope=dots". An empty value is
    // an element too: {"--board-id", ""} is not the same as {"--board-id"}.
    std::vector<std::string> args;
    // Compared as a whole, so it has no newline at its end. Control and high bytes of a value are
    // expected in their escaped form: a newline in the argument is written "\\x0A" here.
    std::string line;  // what q7sim says after "q7sim: "
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadOption. Without it a failure would show the bytes of the struct, which hold pointers and tell
// nothing about the case.
void PrintTo(const BadOption& c, std::ostream* os) {
    *os << c.name;
}

// Calls the parser in this process with the argument list a main() would get. The argv entries
// point into the strings of `args`, which therefore must outlive the call; a temporary vector
// written in the call does. {"--board-id", "256"} becomes argc 3.
ParsedOptions parse(const std::vector<std::string>& args) {
    // The program's name takes argv[0], so the case's first argument is argv[1], where a command
    // line has it.
    std::vector<const char*> argv{"q7sim"};
    // The loop variable must be a reference: with a copy, c_str() would point into a string that
    // is gone at the end of each turn. As c_str() ends at the first null byte, an argument cannot
    // hold one.
    for (const auto& a : args) argv.push_back(a.c_str());
    // data() is taken only after the last push_back, since growing the vector may move its array.
    // The count is what marks the end of the array: no null pointer follows the last entry.
    return parse_sim_options(static_cast<int>(argv.size()), argv.data());
}

// This and the constants after it are the tails of the messages, which say what would have been
// good. They begin with a space because they follow the closing quote of the value, or the words
// "no value". The cases stand one step outside the range: 4294967296, 0x100000000 and -2147483649.
// A minus goes with decimal only, so "-0x1" is bad although -1 is in range.
const std::string kV32 =
    " (want a 32-bit value: decimal from -2147483648 to 4294967295, or hex up to 0xFFFFFFFF)";
// 0xFFFF is 65535, so 65536 and 0x10000 are the first values refused, the same number in both
// notations.
const std::string kPort = " (want a port, 0 to 0xFFFF)";
// Shared by --board-id and --serial. The first value too big is 256, tried as "256" for one and as
// "0x100" for the other.
const std::string kByte = " (want a byte, 0 to 0xFF)";
// Three bits' worth of values: 8 and 0x8 are the first refused. "1.5" lies inside the range and is
// still bad, as a code has to be a whole number.
const std::string kCode = " (want a code, 0 to 7)";
// The same range as kByte under another word. The two are separate because the message is compared
// letter by letter.
const std::string kIndex = " (want an index, 0 to 0xFF)";
// Unlike kV32 this range has no negative half: "-1" is bad for --seed and --fw-buffer-length,
// while it is a good value for --fw-ident1. 4294967296 is the first value above it.
const std::string kNumber = " (want a number, 0 to 0xFFFFFFFF)";
// For a name that is missing or empty. A name that is there but cannot be opened gets "cannot
// read" or "cannot write" with the system's reason instead.
const std::string kFile = " (want a file name)";
// Used for --plot and --spectrum alike. The ending alone is not a name: "dir/.png" is refused just
// as "run.jpg" is.
const std::string kPlot = " (want a file name ending in .png or .svg)";
// Zero is outside the range, the upper limit inside it. "1e1" is refused although it would be 10
// volts: an exponent is not accepted as a way to write the number.
const std::string kVolts = " (want volts, a number above 0, at most 1000000)";
// START must lie strictly before END, so "1:1" is refused like "2:1". So is "0:0.0000000001",
// whose END is above START only by a tenth of a nanosecond.
const std::string kWindow = " (want START:END in seconds, START before END)";
// "3" is above the limit. "1e-1" would be 0.1 and in range, but is refused for its exponent, and
// "1s" for its unit.
const std::string kSeconds = " (want seconds, more than 0 and at most 2)";
// Follows the errors about an unknown key or an unterminated one, where a single "<" may have been
// meant as text. A bad wait has a hint of its own, spelled out in its rows.
const std::string kLiteral = " (a literal \"<\" is \"<<\")";
// The system's wording for a path that does not exist, after the closing quote of the name. The
// rows that use it count on there being no /nonexistent or /nonexistent-dir folder on the machine
// that runs the tests.
const std::string kNoFile = ": No such file or directory";
// A script that ends the run, for the cases the run itself refuses.
const std::vector<std::string> kEsc = {"--keys", "<esc>"};

// Adds the shared script arguments to a row: with({"--vcd", "/"}, kEsc) gives {"--vcd", "/",
// "--keys", "<esc>"}. A row that has a --keys of its own must not use it with kEsc, or the message
// would be that --keys was given twice.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    // `args` is this function's own copy, so neither the caller's list nor the shared kEsc
    // changes, and the inserted range cannot be part of the vector that grows.
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// q7sim with the case's options, in a folder of its own: status 2, its
// one line, no console text, and the folder as empty as before.
void expect_refused(const BadOption& c) {
    testproc::Options o;
    // Relative names in the rows, such as "trace.txt" or "new.wav", land in this folder, which is
    // what lets the listing at the end find a file that should not be there.
    o.cwd = testproc::temp_dir("cwd");
    // A ceiling for a run that was not refused and goes on, such as a scope in real time. A
    // refusal ends long before it.
    o.limit_seconds = 60;
    // The arguments go in without a program name, as they do in parse(). All the checks below look
    // at this one run.
    const auto r = testproc::q7sim(c.args, o);
    // An exit status means something only when the program ended by itself, so the other checks
    // are skipped otherwise. ASSERT leaves just this function, not the test that called it; the
    // callers have nothing after the call that would go on with a bad result.
    ASSERT_TRUE(r.exited);
    // Bad options and refused runs share this status, so a script that starts q7sim can tell both
    // from a run that went well.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << "nothing started";
    // The parser's text has neither the prefix nor the newline; the program adds both. Comparing
    // all of stderr also proves that there is one line only: a warning before it or a second
    // message after it would fail.
    EXPECT_EQ(r.err, "q7sim: " + c.line + "\n");
    // Comparing with an empty list, not just asking whether the folder is empty, makes a failure
    // print the names of the files left behind. The row ALaterOutputOnAMissingFolder depends on
    // this check: its first output could be created, and must not be there when the second one is
    // refused.
    EXPECT_EQ(testproc::directory_names(o.cwd), std::vector<std::string>{}) << "no file created";
}

// Options that are bad as such.
class BadOptions : public ::testing::TestWithParam<BadOption> {};

// Works without starting a program, so a failure here points at the parser and not at what main
// does with its result.
TEST_P(BadOptions, AreOneLineFromTheOptions) {
    const ParsedOptions p = parse(GetParam().args);
    // `text` is an error message only when the outcome is Error, so there is no point in comparing
    // it after any other outcome.
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    // No "q7sim: " and no newline here, in contrast to the check on the program's stderr.
    EXPECT_EQ(p.text, GetParam().line);
}

// The same rows once more through the real program. It adds what the parser alone cannot show: the
// status, the prefix, the silent standard output and the untouched folder.
TEST_P(BadOptions, RefuseTheRunWithStatusTwoAndCreateNothing) {
    expect_refused(GetParam());
}

// Good options that the run refuses: files it cannot read or write, two
// outputs on one file, the scope without a terminal.
class RefusedRuns : public ::testing::TestWithParam<BadOption> {};

// The first check keeps the two tables apart: a row that the parser itself refuses fails here and
// belongs to BadOptions. A missing --keys-file is such a case, as the parser reads that file; a
// missing file named in --adc passes the parser and is found by the run.
TEST_P(RefusedRuns, HaveStatusTwoAndCreateNothing) {
    const ParsedOptions p = parse(GetParam().args);
    // EXPECT, so the program is still run after a failure and both results are seen. For an Error
    // the streamed text is the parser's message.
    EXPECT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    expect_refused(GetParam());
}

// Where an option needs another one, the row gives that too, so that the message is about the
// value: --scope-time 3 comes with --scope and --real-time, or it would be answered with "wants
// --scope". In HighByteInANumber the literal is split after \xA4 because a hex escape takes all
// the hex digits that follow, the F's included. In LongValue 1000 nines are shown as the first 200
// and "...", inside the quotes.
Q7_INSTANTIATE_TEST_SUITE_P(
    Options, BadOptions,
    ::testing::Values(
        // Unknown options and stray arguments.
        BadOption{"UnknownOption", {"--bogus"}, "--bogus: no such option (see --help)"},
        BadOption{"StrayArgument", {"extra"}, "not expected: extra (see --help)"},
        BadOption{"ShortOption", {"-x"}, "-x: no such option (see --help)"},
        // One INDEX to each --index-no-echo: what follows it is no index.
        BadOption{"SecondIndexWithoutItsOption",
                  {"--index-no-echo", "0xE0", "0xF1"},
                  "not expected: 0xF1 (see --help)"},
        BadOption{"FlagWithAValue", {"--no-board=3"}, "--no-board: takes no value"},
        // A value missing.
        BadOption{"PortMissing", {"--board-port"}, "--board-port: no value" + kPort},
        BadOption{"KeysMissing", {"--keys"}, "--keys: no value (want a key script)"},
        BadOption{"TraceMissing", {"--trace"}, "--trace: no value" + kFile},
        BadOption{"PlotMissing", {"--plot"}, "--plot: no value" + kPlot},
        // Not a number.
        BadOption{
            "PortNotANumber", {"--board-port", "abc"}, "--board-port: bad value \"abc\"" + kPort},
        BadOption{"IdEmpty", {"--board-id", ""}, "--board-id: bad value \"\"" + kByte},
        BadOption{
            "SerialHexWithoutDigits", {"--serial", "0x"}, "--serial: bad value \"0x\"" + kByte},
        BadOption{"WindowCodeFraction",
                  {"--window-code", "1.5"},
                  "--window-code: bad value \"1.5\"" + kCode},
        BadOption{"PortNegative", {"--board-port", "-1"}, "--board-port: bad value \"-1\"" + kPort},
        // Out of range.
        BadOption{"PortHexTooBig",
                  {"--board-port", "0x10000"},
                  "--board-port: bad value \"0x10000\"" + kPort},
        BadOption{
            "PortTooBig", {"--board-port", "65536"}, "--board-port: bad value \"65536\"" + kPort},
        BadOption{"IdTooBig", {"--board-id", "256"}, "--board-id: bad value \"256\"" + kByte},
        BadOption{"SerialTooBig", {"--serial", "0x100"}, "--serial: bad value \"0x100\"" + kByte},
        BadOption{
            "WindowCodeTooBig", {"--window-code", "8"}, "--window-code: bad value \"8\"" + kCode},
        BadOption{"SbCodeTooBig", {"--sb-code", "0x8"}, "--sb-code: bad value \"0x8\"" + kCode},
        BadOption{"IndexTooBig",
                  {"--index-no-echo", "0x100"},
                  "--index-no-echo: bad value \"0x100\"" + kIndex},
        BadOption{"SecondIndexBad",
                  {"--index-no-echo", "0xE0", "--index-no-echo", "x"},
                  "--index-no-echo: bad value \"x\"" + kIndex},
        // 32-bit values, and N, which takes no minus.
        BadOption{"Ident0TooBig",
                  {"--fw-ident0", "4294967296"},
                  "--fw-ident0: bad value \"4294967296\"" + kV32},
        BadOption{"Ident1HexTooBig",
                  {"--fw-ident1", "0x100000000"},
                  "--fw-ident1: bad value \"0x100000000\"" + kV32},
        BadOption{"ErrorTooNegative",
                  {"--fw-error", "-2147483649"},
                  "--fw-error: bad value \"-2147483649\"" + kV32},
        BadOption{"InputAreaNegativeHex",
                  {"--fw-input-area", "-0x1"},
                  "--fw-input-area: bad value \"-0x1\"" + kV32},
        BadOption{"OutputAreaExponent",
                  {"--fw-output-area", "1e3"},
                  "--fw-output-area: bad value \"1e3\"" + kV32},
        BadOption{"BufferLengthWord",
                  {"--fw-buffer-length", "ten"},
                  "--fw-buffer-length: bad value \"ten\"" + kNumber},
        BadOption{"BufferLengthNegative",
                  {"--fw-buffer-length", "-1"},
                  "--fw-buffer-length: bad value \"-1\"" + kNumber},
        BadOption{"BufferLengthTooBig",
                  {"--fw-buffer-length", "4294967296"},
                  "--fw-buffer-length: bad value \"4294967296\"" + kNumber},
        BadOption{"OpErrorTwoMinuses",
                  {"--fw-op-error", "--5"},
                  "--fw-op-error: bad value \"--5\"" + kV32},
        BadOption{"SeedNegative", {"--seed", "-1"}, "--seed: bad value \"-1\"" + kNumber},
        // Given twice, or with its opposite.
        BadOption{"PortTwice",
                  {"--board-port", "1", "--board-port", "2"},
                  "--board-port: given twice (give it once)"},
        BadOption{"KeysTwice",
                  {"--keys", "<esc>", "--keys", "<esc>"},
                  "--keys: given twice (give it once)"},
        BadOption{"AdcWavTwice",
                  {"--adc-wav", "a.wav", "--adc-wav", "b.wav"},
                  "--adc-wav: given twice (give it once)"},
        BadOption{"ConfigTwice",
                  {"--config", "a.toml", "--config", "a.toml"},
                  "--config: given twice (give it once)"},
        BadOption{"VirtualAndRealTime",
                  {"--virtual-time", "--real-time"},
                  "--virtual-time and --real-time: give one of them"},
        BadOption{"KeysAndKeysFile",
                  {"--keys", "a", "--keys-file", "f"},
                  "--keys and --keys-file: give one of them"},
        // An option for another one, without it.
        BadOption{"TraceIoWithoutTrace", {"--trace-io"}, "--trace-io: wants --trace"},
        BadOption{"ScopeTimeWithoutScope",
                  {"--scope-time", "0.5", "--keys", "x"},
                  "--scope-time: wants --scope"},
        BadOption{"WindowWithoutPlot",
                  {"--plot-window", "1:2"},
                  "--plot-window: wants --plot or --spectrum"},
        BadOption{"FullScaleWithoutPlot", {"--full-scale", "10"}, "--full-scale: wants --plot"},
        BadOption{"ScopeLayoutWithoutScope",
                  {"--scope-layout", "overlay", "--keys", "x"},
                  "--scope-layout: wants --scope"},
        BadOption{"ScopeTriggerWithoutScope",
                  {"--scope-trigger", "2", "--keys", "x"},
                  "--scope-trigger: wants --scope"},
        BadOption{"ScopeLevelWithoutScope",
                  {"--scope-level", "0", "--keys", "x"},
                  "--scope-level: wants --scope"},
        BadOption{
            "FormatWithoutWav", {"--dac-wav-format", "float"}, "--dac-wav-format: wants --dac-wav"},
        // Scripts.
        BadOption{"UnknownKey", {"--keys", "0<foo>"}, "--keys: unknown key \"<foo>\"" + kLiteral},
        BadOption{"BadWait",
                  {"--keys", "<wait x>"},
                  "--keys: bad wait \"<wait x>\" (want <wait SECONDS>, e.g. <wait 1.5>)"},
        BadOption{"Unterminated", {"--keys", "<esc"}, "--keys: unterminated \"<esc\"" + kLiteral},
        BadOption{"KeysFileMissing",
                  {"--keys-file", "/nonexistent/keys.txt"},
                  "--keys-file: cannot read \"/nonexistent/keys.txt\"" + kNoFile},
        // A file that opens but cannot be read is no empty script.
        BadOption{"KeysFileADirectory",
                  {"--keys-file", "/"},
                  "--keys-file: cannot read \"/\": Is a directory"},
        // Empty file names.
        BadOption{
            "TraceEmpty", {"--trace", "", "--keys", "<esc>"}, "--trace: bad value \"\"" + kFile},
        BadOption{"KeysFileEmpty", {"--keys-file", ""}, "--keys-file: bad value \"\"" + kFile},
        BadOption{"ConfigEmpty", {"--config", ""}, "--config: bad value \"\"" + kFile},
        BadOption{"VcdEmpty", {"--vcd", ""}, "--vcd: bad value \"\"" + kFile},
        BadOption{"DacWavEmpty", with({"--dac-wav", ""}, kEsc),
                  "--dac-wav: bad value \"\"" + kFile},
        BadOption{"DacCsvEmpty", with({"--dac-csv", ""}, kEsc),
                  "--dac-csv: bad value \"\"" + kFile},
        BadOption{"AdcWavEmpty", with({"--adc-wav", ""}, kEsc),
                  "--adc-wav: bad value \"\"" + kFile},
        BadOption{"SpeakerWavEmpty",
                  {"--speaker-wav", "", "--keys", "x"},
                  "--speaker-wav: bad value \"\"" + kFile},
        // Words.
        BadOption{
            "AudioMode", {"--audio", "loud"}, "--audio: bad value \"loud\" (want auto or none)"},
        BadOption{"ScopeStyle",
                  {"--scope=dots", "--real-time"},
                  "--scope: bad value \"dots\" (want braille or ascii)"},
        BadOption{"DacWavFormat", with({"--dac-wav", "x.wav", "--dac-wav-format", "pcm8"}, kEsc),
                  "--dac-wav-format: bad value \"pcm8\" (want pcm16, pcm32 or float)"},
        // Seconds.
        BadOption{"ScopeTimeTooLong",
                  {"--scope", "--real-time", "--scope-time", "3"},
                  "--scope-time: bad value \"3\"" + kSeconds},
        BadOption{"ScopeTimeNotANumber",
                  {"--scope", "--real-time", "--scope-time", "1s"},
                  "--scope-time: bad value \"1s\"" + kSeconds},
        BadOption{"ScopeTimeNegative",
                  {"--scope", "--real-time", "--scope-time", "-1"},
                  "--scope-time: bad value \"-1\"" + kSeconds},
        BadOption{"ScopeTimeExponent",
                  {"--scope", "--real-time", "--scope-time", "1e-1"},
                  "--scope-time: bad value \"1e-1\"" + kSeconds},
        BadOption{"WindowBackwards",
                  {"--plot", "a.png", "--plot-window", "2:1"},
                  "--plot-window: bad value \"2:1\"" + kWindow},
        BadOption{"WindowEmpty",
                  {"--plot", "a.png", "--plot-window", "1:1"},
                  "--plot-window: bad value \"1:1\"" + kWindow},
        BadOption{"WindowOneNumber",
                  {"--plot", "a.png", "--plot-window", "3"},
                  "--plot-window: bad value \"3\"" + kWindow},
        BadOption{"WindowNegative",
                  {"--plot", "a.png", "--plot-window", "-1:2"},
                  "--plot-window: bad value \"-1:2\"" + kWindow},
        BadOption{"WindowTooFine",
                  {"--plot", "a.png", "--plot-window", "0:0.0000000001"},
                  "--plot-window: bad value \"0:0.0000000001\"" + kWindow},
        BadOption{"WindowNotNumbers",
                  {"--plot", "a.png", "--plot-window", "a:b"},
                  "--plot-window: bad value \"a:b\"" + kWindow},
        BadOption{"WindowEscaped",
                  {"--plot", "a.png", "--plot-window", "1:\n"},
                  "--plot-window: bad value \"1:\\x0A\"" + kWindow},
        // Pictures.
        BadOption{"PlotEmpty", {"--plot", ""}, "--plot: bad value \"\"" + kPlot},
        BadOption{"PlotOtherKind", {"--plot", "run.jpg"}, "--plot: bad value \"run.jpg\"" + kPlot},
        BadOption{"PlotNoName", {"--plot", "dir/.png"}, "--plot: bad value \"dir/.png\"" + kPlot},
        BadOption{"SpectrumOtherKind",
                  {"--spectrum", "run.pdf"},
                  "--spectrum: bad value \"run.pdf\"" + kPlot},
        BadOption{"FullScaleZero",
                  {"--plot", "a.png", "--full-scale", "0"},
                  "--full-scale: bad value \"0\"" + kVolts},
        BadOption{"FullScaleNegative",
                  {"--plot", "a.png", "--full-scale", "-10"},
                  "--full-scale: bad value \"-10\"" + kVolts},
        BadOption{"FullScaleExponent",
                  {"--plot", "a.png", "--full-scale", "1e1"},
                  "--full-scale: bad value \"1e1\"" + kVolts},
        BadOption{"FullScaleTooHigh",
                  {"--plot", "a.png", "--full-scale", "2000000"},
                  "--full-scale: bad value \"2000000\"" + kVolts},
        // The scope's layout and trigger.
        BadOption{"ScopeLayout",
                  {"--scope", "--real-time", "--scope-layout", "stacked"},
                  "--scope-layout: bad value \"stacked\" (want lanes or overlay)"},
        BadOption{"ScopeTriggerZero",
                  {"--scope", "--real-time", "--scope-trigger", "0"},
                  "--scope-trigger: bad value \"0\" (want a channel, 1 to 8)"},
        BadOption{"ScopeTriggerNine",
                  {"--scope", "--real-time", "--scope-trigger", "9"},
                  "--scope-trigger: bad value \"9\" (want a channel, 1 to 8)"},
        BadOption{"ScopeLevelNotACode",
                  {"--scope", "--real-time", "--scope-level", "0x10"},
                  "--scope-level: bad value \"0x10\" (want a code, -2147483648 to 2147483647)"},
        BadOption{"ScopeLevelTooHigh",
                  {"--scope", "--real-time", "--scope-level", "2147483648"},
                  "--scope-level: bad value \"2147483648\" (want a code, -2147483648 to "
                  "2147483647)"},
        // The summary.
        BadOption{"SummaryEmpty", {"--summary", ""}, "--summary: bad value \"\"" + kFile},
        // ADC sources.
        BadOption{"AdcSpec", with({"--adc", "3=sine:fast"}, kEsc),
                  "--adc: bad frequency \"fast\" in \"3=sine:fast\" (want a number of Hz above 0, "
                  "at most 1000000)"},
        BadOption{"AdcSpecEscaped", with({"--adc", "1=\x1b"}, kEsc),
                  "--adc: bad source \"\\x1B\" in \"1=\\x1B\" (want sine, square, triangle, saw, "
                  "dc, noise, wav or dac)"},
        // The scope shows real time only.
        BadOption{"ScopeInVirtualTime",
                  {"--scope", "--keys", "x"},
                  "--scope: shows real time only (not with virtual time)"},
        BadOption{"AsciiScopeInVirtualTime",
                  {"--virtual-time", "--scope=ascii"},
                  "--scope: shows real time only (not with virtual time)"},
        // Values shown escaped: the message stays one line of printable text.
        BadOption{"ValueWithEscapes",
                  {"--board-id", "1\n\x1b]0;x\a"},
                  "--board-id: bad value \"1\\x0A\\x1B]0;x\\x07\"" + kByte},
        BadOption{
            "HighByteInAValue", {"--fw-error", "\xff"}, "--fw-error: bad value \"\\xFF\"" + kV32},
        // Found by the options fuzzer: a high byte in a bad value.
        BadOption{"HighByteInANumber",
                  {"--fw-buffer-length",
                   "0\xA4"
                   "FFFFFFFF"},
                  "--fw-buffer-length: bad value \"0\\xA4FFFFFFFF\"" + kNumber},
        BadOption{"NewlineInAValue",
                  {"--board-port", "1\n2"},
                  "--board-port: bad value \"1\\x0A2\"" + kPort},
        BadOption{"CarriageReturnInAnIndex",
                  {"--index-no-echo", "\r"},
                  "--index-no-echo: bad value \"\\x0D\"" + kIndex},
        BadOption{"TabInAnIndex",
                  {"--index-no-echo", "\t"},
                  "--index-no-echo: bad value \"\\x09\"" + kIndex},
        BadOption{"NewlineInAKeysFileName",
                  {"--keys-file", "/nonexistent/\n"},
                  "--keys-file: cannot read \"/nonexistent/\\x0A\"" + kNoFile},
        BadOption{"LineBreaksInAKeysFileName",
                  {"--keys-file", "/nonexistent/\r\n"},
                  "--keys-file: cannot read \"/nonexistent/\\x0D\\x0A\"" + kNoFile},
        BadOption{"NewlineInAKeysFilesPath",
                  {"--keys-file", "/nonexistent/a\nb"},
                  "--keys-file: cannot read \"/nonexistent/a\\x0Ab\"" + kNoFile},
        BadOption{
            "NewlineInAnUnknownOption", {"--bo\ngus"}, "--bo\\x0Agus: no such option (see --help)"},
        BadOption{
            "EscInAnUnknownOption", {"--bo\x1Bgus"}, "--bo\\x1Bgus: no such option (see --help)"},
        BadOption{"NewlineInAStrayArgument",
                  {"extra\nline"},
                  "not expected: extra\\x0Aline (see --help)"},
        BadOption{"EscInAScript",
                  {"--keys", "<wa\x1bit>"},
                  "--keys: unknown key \"<wa\\x1Bit>\"" + kLiteral},
        BadOption{"ControlByteInAScript",
                  {"--keys", "<wait \x01>"},
                  "--keys: bad wait \"<wait \\x01>\" (want <wait SECONDS>, e.g. <wait 1.5>)"},
        // Very long values are cut.
        BadOption{"LongValue",
                  {"--board-port", std::string(1000, '9')},
                  "--board-port: bad value \"" + std::string(200, '9') + "...\"" + kPort},
        // With a trace named: the refusal comes before it is created.
        BadOption{"BadValueWithATrace",
                  {"--trace", "trace.txt", "--board-id", "256"},
                  "--board-id: bad value \"256\"" + kByte},
        BadOption{"BadCodeWithATrace",
                  {"--trace", "trace.txt", "--window-code", "9"},
                  "--window-code: bad value \"9\"" + kCode},
        BadOption{"BadValue32WithATrace",
                  {"--trace", "trace.txt", "--fw-error", "0x100000000"},
                  "--fw-error: bad value \"0x100000000\"" + kV32},
        BadOption{"UnknownOptionWithATrace",
                  {"--trace", "trace.txt", "--bogus"},
                  "--bogus: no such option (see --help)"},
        BadOption{"StrayWithATrace",
                  {"--trace", "trace.txt", "stray"},
                  "not expected: stray (see --help)"},
        BadOption{"BadScriptWithATrace",
                  {"--trace", "trace.txt", "--keys", "<nope>"},
                  "--keys: unknown key \"<nope>\"" + kLiteral},
        BadOption{"NoScriptWithATrace",
                  {"--trace", "trace.txt", "--keys"},
                  "--keys: no value (want a key script)"},
        BadOption{"BothClocksWithATrace",
                  {"--trace", "trace.txt", "--virtual-time", "--real-time"},
                  "--virtual-time and --real-time: give one of them"},
        BadOption{"MissingScriptWithATrace",
                  {"--trace", "trace.txt", "--keys-file", "/nonexistent/script"},
                  "--keys-file: cannot read \"/nonexistent/script\"" + kNoFile},
        // The config file.
        BadOption{"ConfigMissing",
                  {"--config", "/nonexistent/q7sim.toml"},
                  "--config: cannot read \"/nonexistent/q7sim.toml\"" + kNoFile},
        BadOption{
            "ConfigADirectory", {"--config", "/"}, "--config: cannot read \"/\": Is a directory"},
        BadOption{"ConfigNameShownPrintable",
                  {"--config", "/nonexistent/a\nb"},
                  "--config: cannot read \"/nonexistent/a\\x0Ab\"" + kNoFile}),
    q7test::PrintedName{});

// /dev/full can be opened and fails only when written to, so its row needs a refusal that comes
// from writing and not from opening. ScopeWithoutATerminal works because the test captures
// standard output. OneFileByTwoNames names one file as "a.svg" and "./a.svg", which a comparison
// of the names alone would take for two; its message blames --plot although it was given first, so
// the order of the outputs is the program's own, not the command line's.
Q7_INSTANTIATE_TEST_SUITE_P(
    Runs, RefusedRuns,
    ::testing::Values(
        BadOption{"ScopeWithoutATerminal",
                  {"--scope", "--real-time", "--keys", "x"},
                  "--scope: standard output is not a terminal (a bad option here)"},
        BadOption{"AdcFileMissing", with({"--adc", "2=wav:/nonexistent/in.wav"}, kEsc),
                  "--adc: cannot read \"/nonexistent/in.wav\"" + kNoFile},
        BadOption{"AdcWavMissing", with({"--adc-wav", "/nonexistent/in.wav"}, kEsc),
                  "--adc-wav: cannot read \"/nonexistent/in.wav\"" + kNoFile},
        BadOption{"TraceInAMissingFolder", with({"--trace", "/nonexistent/a\nb\x1b"}, kEsc),
                  "--trace: cannot write \"/nonexistent/a\\x0Ab\\x1B\"" + kNoFile},
        BadOption{"DacWavInAMissingFolder", with({"--dac-wav", "/nonexistent/out.wav"}, kEsc),
                  "--dac-wav: cannot write \"/nonexistent/out.wav\"" + kNoFile},
        BadOption{"DacWavOnAFullDisk", with({"--dac-wav", "/dev/full"}, kEsc),
                  "--dac-wav: cannot write \"/dev/full\": No space left on device"},
        BadOption{"DacCsvInAMissingFolder", with({"--dac-csv", "/nonexistent/out.csv"}, kEsc),
                  "--dac-csv: cannot write \"/nonexistent/out.csv\"" + kNoFile},
        BadOption{"PlotInAMissingFolder", with({"--plot", "/nonexistent/run.png"}, kEsc),
                  "--plot: cannot write \"/nonexistent/run.png\"" + kNoFile},
        BadOption{"VcdInAMissingFolder", with({"--vcd", "/nonexistent/run.vcd"}, kEsc),
                  "--vcd: cannot write \"/nonexistent/run.vcd\"" + kNoFile},
        BadOption{"VcdIsAFolder", with({"--vcd", "/"}, kEsc),
                  "--vcd: cannot write \"/\": Is a directory"},
        BadOption{
            "SpeakerWavInAMissingFolder",
            {"--keys", "<enter>2<wait 0.5><esc>", "--speaker-wav", "/nonexistent-dir/beep.wav"},
            "--speaker-wav: cannot write \"/nonexistent-dir/beep.wav\"" + kNoFile},
        // Two outputs on one file.
        BadOption{"WavAndCsvOnOneFile",
                  with({"--dac-wav", "same.wav", "--dac-csv", "same.wav"}, kEsc),
                  "--dac-csv: cannot write \"same.wav\": --dac-wav writes that file too"},
        BadOption{"TraceAndVcdOnOneFile", with({"--trace", "same.txt", "--vcd", "same.txt"}, kEsc),
                  "--vcd: cannot write \"same.txt\": --trace writes that file too"},
        BadOption{"OneFileByTwoNames", with({"--plot", "a.svg", "--speaker-wav", "./a.svg"}, kEsc),
                  "--plot: cannot write \"a.svg\": --speaker-wav writes that file too"},
        BadOption{"ALaterOutputOnAMissingFolder",
                  with({"--dac-wav", "new.wav", "--vcd", "/nonexistent/v.vcd"}, kEsc),
                  "--vcd: cannot write \"/nonexistent/v.vcd\"" + kNoFile}),
    q7test::PrintedName{});

}  // namespace
}  // namespace apps
