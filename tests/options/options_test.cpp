// q7sim's options: the values they set, and one clear line for each bad one.
#include "apps/options/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "apps/options/option_table.h"
#include "sim/keyscript.h"

namespace apps {
namespace {

// Calls the option parser in this process and checks the outcome, the option values and the
// message text it returns. The helper puts a program name in front of the given arguments, so a
// test lists what a user would type after "q7sim". Tests assert the outcome before they read the
// options, and print the parser's text when it is not the expected one. The rule tests further
// down walk the parser's own option table, so an option added there is checked by the same loops.
ParsedOptions parse(std::vector<std::string> args) {
    std::vector<const char*> argv{"q7sim"};
    // The pointers borrow the strings in args, which is a parameter of this function and so lives
    // until the parser has returned. The loop takes a reference for the same reason: a copy would
    // die at the end of its turn and leave a dangling pointer.
    for (const auto& a : args) argv.push_back(a.c_str());
    return parse_sim_options(static_cast<int>(argv.size()), argv.data());
}

TEST(SimOptions, DefaultsRunTheDefaultBoardInRealTime) {
    const ParsedOptions p = parse({});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    const auto& c = p.options.machine;
    // With no arguments the board is present, so --no-board is what takes it away, and the clock
    // is real time because no key script was given.
    EXPECT_TRUE(c.board.present);
    EXPECT_EQ(c.board.base_port, 0x350);
    EXPECT_EQ(c.board.id, 0x01);
    EXPECT_EQ(c.board.window_code, 4);
    EXPECT_EQ(c.board.sb_code, 4);
    EXPECT_FALSE(c.board.sb_error);
    EXPECT_FALSE(c.virtual_time);
    EXPECT_FALSE(p.options.have_script);
    EXPECT_FALSE(p.options.trace.given());
}

TEST(SimOptions, EveryKnobReachesTheMachine) {
    // One command line mixes decimal, hexadecimal and negative numbers. It also shows that a value
    // with a leading dash, such as "-1" after --fw-ident1, is taken as the value and not read as
    // another option.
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
    // Taking the board away does not discard its other settings: the port, id and codes given
    // after --no-board are still stored.
    EXPECT_FALSE(b.present);
    EXPECT_EQ(b.base_port, 0x300);
    EXPECT_EQ(b.id, 0x24);
    EXPECT_EQ(b.serial, 10);
    EXPECT_EQ(b.window_code, 0);
    EXPECT_EQ(b.sb_code, 7);
    EXPECT_TRUE(b.sb_error);
    // The option was given twice and the values add up in a set. 241 in decimal is 0xF1, so both
    // bases land in the same place.
    EXPECT_EQ(b.index_no_echo, (std::set<uint8_t>{0xE0, 0xF1}));
    EXPECT_TRUE(f.silent);
    EXPECT_EQ(f.ident0, 0x00010101u);
    // -1 wraps to the 32-bit pattern with all bits set, the same value that 4294967295 gives for
    // the error below.
    EXPECT_EQ(f.ident1, 0xFFFFFFFFu);
    EXPECT_EQ(f.error, 0xFFFFFFFFu);
    EXPECT_EQ(f.input_area, 0x1FFFFFu);
    // -2147483648 is -2^31, the lowest signed 32-bit number, and its bit pattern is 0x80000000.
    // Together with 4294967295 this marks both ends of the accepted range that the test touches.
    EXPECT_EQ(f.output_area, 0x80000000u);
    EXPECT_EQ(f.buffer_length, 0u);
    EXPECT_TRUE(f.early_command);
    // The cast does the same wrap as the parser must: -5 becomes 0xFFFFFFFB.
    EXPECT_EQ(f.op_error, static_cast<uint32_t>(-5));
    EXPECT_TRUE(f.hang);
    EXPECT_EQ(p.options.trace.path, "t.txt");
    // The file is kept together with the option that named it.
    EXPECT_EQ(p.options.trace.source, "--trace");
    EXPECT_TRUE(p.options.trace_io);
}

TEST(SimOptions, BufferLengthTakesTheWholeUnsignedRange) {
    // Both texts are 2^32 - 1. Reading them through a signed 32-bit number would overflow, since
    // that stops at 2147483647.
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
    // Setting one firmware value must not fill in its neighbours, so a value nobody gave can still
    // be told from one that was.
    EXPECT_FALSE(p.options.machine.firmware.ident1);
    EXPECT_FALSE(p.options.machine.firmware.op_error);
}

TEST(SimOptions, KeysChooseVirtualTimeUnlessRealTimeIsAsked) {
    // One command line and the clock it must lead to.
    struct Case {
        std::vector<std::string> args;
        bool virtual_time;
    };
    // A key script alone turns virtual time on, and --real-time overrules that even when it comes
    // after the script. Without a script, the two clock options decide by themselves.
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
        // The number printed on a failure is the count of arguments in the row, not the row's
        // position.
        EXPECT_EQ(p.options.machine.virtual_time, c.virtual_time) << c.args.size();
    }
}

TEST(SimOptions, KeysAreParsedIntoTheScript) {
    const ParsedOptions p = parse({"--keys", "8<enter><wait 1.5>"});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_TRUE(p.options.have_script);
    // The text is kept as it is, to be read as it is typed.
    EXPECT_EQ(p.options.script, "8<enter><wait 1.5>");
    // The script is parsed again here to show what the kept text means. The low byte of a press is
    // the key's ASCII code, 0x38 for "8" and 0x0D for enter, and the wait of 1.5 seconds becomes
    // 1500 milliseconds.
    EXPECT_EQ(sim::parse_key_script(p.options.script).steps,
              (std::vector<sim::ScriptStep>{sim::ScriptStep::press(0x0938),
                                            sim::ScriptStep::press(0x1C0D),
                                            sim::ScriptStep::pause(1500 * sim::kMillisecond)}));
    // An empty script still counts as a script. Code that asks whether one was given must look at
    // have_script, not at whether the text is empty.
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
    // Closing flushes the buffered text to disk; the parser opens the file by name and could
    // otherwise find it empty.
    std::fclose(f);
    const ParsedOptions p = parse({"--keys-file", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_EQ(p.options.script, "8<enter>\n<esc>\n");
    // The line breaks stay in the text but type nothing, so 8, enter and esc make three steps.
    EXPECT_EQ(sim::parse_key_script(p.options.script).steps.size(), 3u);
    // A script from a file chooses virtual time just as --keys does.
    EXPECT_TRUE(p.options.machine.virtual_time);
    std::remove(path.c_str());
}

TEST(SimOptions, HelpListsTheOptions) {
    const ParsedOptions p = parse({"--help"});
    ASSERT_EQ(p.outcome, ParsedOptions::Help);
    // A name may stand anywhere in the help; its order and description are free to change.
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
    // Cutting from the heading onwards keeps a phrase found earlier in the help from passing for
    // one in the footer.
    std::string footer = p.text.substr(at);
    // Line breaks become spaces so that a phrase wrapped over two lines is still found. This works
    // while the wrapped line starts at the margin: an indent would leave extra spaces inside the
    // phrase.
    for (char& c : footer)
        if (c == '\n') c = ' ';
    for (const char* says :
         {"Exit status: 0, the demo's own", "after --help, --version and --print-config",
          "1 when the trace or an output file", "cannot be written to its end",
          "or memory runs out", "2 for a bad option, value or file",
          "3 when the key script is spent", "ends it by that signal (128+N from a shell)"})
        EXPECT_NE(footer.find(says), std::string::npos) << says << " in: " << footer;
}

TEST(SimOptions, KeyScriptsUpToTheLimit) {
    // Line breaks are no keys: a long script that types one key.
    const std::string at_limit = std::string(kMaxScriptSize - 5, '\n') + "<esc>";
    // "<esc>" is 5 characters, so the padding of kMaxScriptSize - 5 line breaks brings the text to
    // the limit exactly, and the limit itself is accepted.
    const ParsedOptions ok = parse({"--keys", at_limit});
    ASSERT_EQ(ok.outcome, ParsedOptions::Run) << ok.text;
    EXPECT_EQ(ok.options.script.size(), kMaxScriptSize);
    // One more line break types no key but is refused all the same: the limit counts bytes, not
    // keys.
    const ParsedOptions beyond = parse({"--keys", at_limit + "\n"});
    ASSERT_EQ(beyond.outcome, ParsedOptions::Error);
    EXPECT_EQ(beyond.text, "--keys: script too long (at most 16777216 bytes)");

    const std::string path = ::testing::TempDir() + "q7sim_long_keys.txt";
    // The same edge for a file, first at the limit and then one byte over. Mode "w" empties the
    // file, so the second pass does not append to the first.
    for (const bool over : {false, true}) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fwrite(at_limit.data(), 1, at_limit.size(), f);
        if (over) std::fputc('x', f);
        std::fclose(f);
        const ParsedOptions p = parse({"--keys-file", path});
        if (over) {
            ASSERT_EQ(p.outcome, ParsedOptions::Error);
            // The message names the option that brought the script in, --keys-file here and --keys
            // above.
            EXPECT_EQ(p.text, "--keys-file: script too long (at most 16777216 bytes)");
        } else {
            ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
            EXPECT_EQ(p.options.script, at_limit);
        }
    }
    std::remove(path.c_str());
}

TEST(SimOptionsBad, MalformedScriptInAFileIsNamed) {
    const std::string path = ::testing::TempDir() + "q7sim_bad_keys.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The first two keys are good and the third is no key name, so the message has to pick out the
    // bad piece of the script.
    std::fputs("8<enter><entr>", f);
    std::fclose(f);
    const ParsedOptions p = parse({"--keys-file", path});
    ASSERT_EQ(p.outcome, ParsedOptions::Error);
    // Two pieces are looked for, the option and the quoted bad key; the rest of the wording is
    // left open.
    EXPECT_NE(p.text.find("--keys-file"), std::string::npos) << p.text;
    EXPECT_NE(p.text.find("\"<entr>\""), std::string::npos) << p.text;
    std::remove(path.c_str());
}

// --plot, --plot-window and --vcd.
TEST(RecordingOptions, SetTheFilesAndTheWindow) {
    // The file kind is accepted in capitals, as ".SVG", and the path is kept as typed.
    const ParsedOptions p =
        parse({"--plot", "run.SVG", "--plot-window", "1.25:3", "--vcd", "run.vcd"});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    const RecordingOptions& r = p.options.recording;
    EXPECT_EQ(r.plot.path, "run.SVG");
    EXPECT_TRUE(r.plot_window);
    // 1.25 seconds are 1250 milliseconds. The fraction has to survive: cut to whole seconds, the
    // window would start at 1000.
    EXPECT_EQ(r.window_start, 1250 * sim::kMillisecond);
    EXPECT_EQ(r.window_end, 3 * sim::kSecond);
    EXPECT_EQ(r.vcd.path, "run.vcd");
    const ParsedOptions none = parse({});
    EXPECT_FALSE(none.options.recording.plot.given());
    EXPECT_FALSE(none.options.recording.plot_window);
    EXPECT_FALSE(none.options.recording.vcd.given());
}

TEST(RecordingOptions, WindowTakesNanosecondsAndBareFractions) {
    // Digits may be missing on either side of the point. ".000000001" is one billionth of a second
    // and gives a start of 1, so the window is counted in nanoseconds.
    const ParsedOptions p = parse({"--plot", "a.png", "--plot-window", ".000000001:2."});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_EQ(p.options.recording.window_start, 1);
    EXPECT_EQ(p.options.recording.window_end, 2 * sim::kSecond);
}

TEST(RecordingOptions, HelpListsThemInTheirGroups) {
    const ParsedOptions p = parse({"--help"});
    for (const char* s : {"Picture", "--plot", "--plot-window", "Waveform dump", "--vcd"})
        EXPECT_NE(p.text.find(s), std::string::npos) << s;
}

// --- Rules the same for every option -------------------------------------------

// An option for another one is refused without it, in one form, and taken
// with it.
TEST(OptionRules, AnOptionForAnotherWantsIt) {
    // Each option that serves another, given with a good value.
    const std::map<std::string, std::vector<std::string>> alone = {
        {"trace-io", {"--trace-io"}},
        {"scope-time", {"--scope-time", "0.5"}},
        {"plot-window", {"--plot-window", "1:2"}},
        {"full-scale", {"--full-scale", "10"}},
        {"scope-layout", {"--scope-layout", "overlay"}},
        {"scope-trigger", {"--scope-trigger", "2"}},
        {"scope-level", {"--scope-level", "-100"}},
        {"dac-wav-format", {"--dac-wav-format", "float"}},
    };
    // What the option it serves needs besides.
    const std::map<std::string, std::vector<std::string>> served = {
        {"trace", {"--trace", "t.txt"}},     {"scope", {"--scope", "--real-time"}},
        {"plot", {"--plot", "p.png"}},       {"plot|spectrum", {"--spectrum", "s.svg"}},
        {"dac-wav", {"--dac-wav", "d.wav"}},
    };
    // Counts the options in the table that serve another one, for the comparison after the loop.
    size_t serving = 0;
    for (const OptionSpec& o : sim_option_table()) {
        if (o.serves.empty()) continue;
        ++serving;
        const std::string name(o.name);
        // Stops with a clear message when a new serving option has no entry above; the at() call
        // below would throw instead.
        ASSERT_TRUE(alone.count(name)) << name << " has no case here";
        const ParsedOptions p = parse(alone.at(name));
        ASSERT_EQ(p.outcome, ParsedOptions::Error) << name;
        // For scope-time this is "--scope-time: wants --scope". The value given is a good one, so
        // the missing partner is the one thing to complain about.
        EXPECT_EQ(p.text, "--" + name + ": wants " + served_text(o));
        std::vector<std::string> both = alone.at(name);
        // The key is the table's own text, so "plot|spectrum" is looked up as one entry. That
        // entry gives --spectrum alone, which shows that one of the two alternatives is enough.
        const auto& with = served.at(std::string(o.serves));
        // The served option goes after the one that needs it, so the parser cannot refuse the
        // first before it has seen the whole command line.
        both.insert(both.end(), with.begin(), with.end());
        const ParsedOptions ok = parse(both);
        EXPECT_EQ(ok.outcome, ParsedOptions::Run) << name << ": " << ok.text;
    }
    // The assertion in the loop catches an option without a case; this one catches a case whose
    // option has left the table or no longer serves another.
    EXPECT_EQ(serving, alone.size());
}

// An option that takes one value, given twice: one form for every one of
// them. A repeatable option takes each; a flag may be repeated.
TEST(OptionRules, GivenTwiceIsOneForm) {
    for (const OptionSpec& o : sim_option_table()) {
        const std::string option = "--" + std::string(o.name);
        if (o.takes == Takes::Value) {
            // "1" is not a good value for some of these options: --plot, for one, wants a name
            // ending in .png or .svg. The message must still be about the repetition, so that is
            // found before the values are judged.
            const ParsedOptions p = parse({option, "1", option, "1"});
            ASSERT_EQ(p.outcome, ParsedOptions::Error) << option;
            EXPECT_EQ(p.text, option + ": given twice (give it once)");
        }
    }
    // Repeating a flag changes nothing, so it is accepted.
    const ParsedOptions flags = parse({"--sb-error", "--sb-error", "--fw-hang", "--fw-hang"});
    EXPECT_EQ(flags.outcome, ParsedOptions::Run) << flags.text;
    const ParsedOptions repeated = parse(
        {"--index-no-echo", "1", "--index-no-echo", "2", "--adc", "1=dc:5", "--adc", "2=dc:6"});
    // Both values of a repeatable option must survive. If the later one replaced the earlier, the
    // set would hold 2 alone and the assignments would number one.
    ASSERT_EQ(repeated.outcome, ParsedOptions::Run) << repeated.text;
    EXPECT_EQ(repeated.options.machine.board.index_no_echo, (std::set<uint8_t>{1, 2}));
    EXPECT_EQ(repeated.options.signals.adc.assignments.size(), 2u);
}

// The value of an option, after "=" or as the next argument: the same,
// whatever it looks like.
TEST(OptionRules, AValueIsTheNextArgumentOrAfterTheEquals) {
    // --keys takes the next argument whatever it is. Read as an option, "--print-config" would
    // have changed the outcome and left no script.
    const ParsedOptions a = parse({"--board-id=0x24", "--keys", "--print-config"});
    ASSERT_EQ(a.outcome, ParsedOptions::Run) << a.text;
    EXPECT_EQ(a.options.script, "--print-config") << "the keys typed, not the option";
    // The equals sign settles where the value is, so "x" does not become the trace's file name. It
    // is left over and refused.
    const ParsedOptions b = parse({"--board-id=0x24", "--keys=<esc>", "--trace=", "x"});
    ASSERT_EQ(b.outcome, ParsedOptions::Error);
    EXPECT_EQ(b.text, "not expected: x (see --help)");
    const ParsedOptions c = parse(
        {"--board-id=0x24", "--keys=<esc>", "--scope-time=0.25", "--scope=ascii", "--real-time"});
    ASSERT_EQ(c.outcome, ParsedOptions::Run) << c.text;
    EXPECT_EQ(c.options.machine.board.id, 0x24);
    EXPECT_EQ(c.options.script, "<esc>");
    EXPECT_TRUE(c.options.live.scope_ascii);
    EXPECT_DOUBLE_EQ(c.options.live.scope_time, 0.25);
}

// Seconds are read by one rule everywhere: digits with an optional
// fraction, to the nanosecond.
TEST(OptionRules, SecondsAreReadOneWay) {
    // The same spellings go through three readers: --scope-time, --plot-window and the waits in a
    // key script.
    const ParsedOptions p =
        parse({"--scope", "--real-time", "--scope-time", ".5", "--plot", "a.png", "--plot-window",
               ".5:1.0000000009", "--keys", "<wait .5><wait 1.0000000009><esc>"});
    ASSERT_EQ(p.outcome, ParsedOptions::Run) << p.text;
    EXPECT_DOUBLE_EQ(p.options.live.scope_time, 0.5);
    EXPECT_EQ(p.options.recording.window_start, 500 * sim::kMillisecond);
    // 1.0000000009 is 0.9 nanoseconds past one second. The tenth digit is dropped, not rounded, so
    // the end is exactly one second and not one nanosecond more.
    EXPECT_EQ(p.options.recording.window_end, sim::kSecond);
    // The waits follow the same rule, the second one losing its tenth digit too. The low byte 0x1B
    // is the ASCII code of escape.
    EXPECT_EQ(sim::parse_key_script(p.options.script).steps,
              (std::vector<sim::ScriptStep>{sim::ScriptStep::pause(500 * sim::kMillisecond),
                                            sim::ScriptStep::pause(sim::kSecond),
                                            sim::ScriptStep::press(0x011B)}));
}

}  // namespace
}  // namespace apps
