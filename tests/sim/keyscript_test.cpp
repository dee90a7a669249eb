// Key scripts: what each token types, and how a malformed script is named.
#include "sim/keyscript.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace sim {
namespace {

using Steps = std::vector<ScriptStep>;
// Short builders that keep the table rows below readable; the steps they make are compared with
// the parser's by value.
ScriptStep K(uint16_t w) {
    return ScriptStep::press(w);
}
ScriptStep W(Time t) {
    return ScriptStep::pause(t);
}

// One script that must parse, with the exact steps expected from it in order. An empty list means
// the script is valid but types nothing.
struct TokenCase {
    const char* name;
    const char* script;
    Steps steps;
};
// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as raw bytes, pointers included, which differ from run to run.
void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyScriptTokens : public ::testing::TestWithParam<TokenCase> {};

// Holds three ways through a script to one answer: parsing it whole, checking it without keeping
// steps, and reading it step by step. A change to the grammar has to show up alike in all three.
TEST_P(KeyScriptTokens, TypeTheirKeys) {
    const KeyScript s = parse_key_script(GetParam().script);
    // Stops here on a refused script, so that the parser's own message is reported and not a
    // pointless difference in steps.
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.steps, GetParam().steps);
    EXPECT_EQ(check_key_script(GetParam().script), "");
    // Read one step at a time, as the typist reads it: the same steps.
    ScriptReader reader(GetParam().script);
    Steps read;
    // next() returns false both at the end of the script and at a bad token, so the loop alone
    // can't tell them apart; error() must be asked afterwards.
    for (ScriptStep step; reader.next(step);) read.push_back(step);
    EXPECT_EQ(read, GetParam().steps);
    EXPECT_EQ(reader.error(), "");
}

// A doubled "<<" types one '<', so "<<<<" gives two steps. Arrow keys and their keypad twins share
// the high byte and differ in the low one: "<up>" is 0x48E0, "<kp-up>" 0x4800. Waits count in
// nanoseconds, and digits past the ninth decimal are cut, not rounded: 0.0000000019 gives 1, where
// rounding would give 2. "<wait 0>" still yields a step, while line breaks between tokens yield
// none.
Q7_INSTANTIATE_TEST_SUITE_P(
    Table, KeyScriptTokens,
    ::testing::Values(
        TokenCase{"Empty", "", {}}, TokenCase{"Digit0", "0", {K(0x0B30)}},
        TokenCase{"LowerA", "a", {K(0x1E61)}}, TokenCase{"UpperA", "A", {K(0x1E41)}},
        TokenCase{"Space", " ", {K(0x3920)}},
        TokenCase{"DigitMinusDigit", "1-9", {K(0x0231), K(0x0C2D), K(0x0A39)}},
        TokenCase{"GreaterThan", ">", {K(0x343E)}}, TokenCase{"DoubledLessThan", "<<", {K(0x333C)}},
        TokenCase{"TwoDoubledLessThans", "<<<<", {K(0x333C), K(0x333C)}},
        TokenCase{"Esc", "<esc>", {K(0x011B)}}, TokenCase{"Enter", "<enter>", {K(0x1C0D)}},
        TokenCase{"SpaceToken", "<space>", {K(0x3920)}},
        TokenCase{"Backspace", "<bs>", {K(0x0E08)}}, TokenCase{"Tab", "<tab>", {K(0x0F09)}},
        TokenCase{"Up", "<up>", {K(0x48E0)}}, TokenCase{"Down", "<down>", {K(0x50E0)}},
        TokenCase{"Left", "<left>", {K(0x4BE0)}}, TokenCase{"Right", "<right>", {K(0x4DE0)}},
        TokenCase{"Home", "<home>", {K(0x47E0)}}, TokenCase{"End", "<end>", {K(0x4FE0)}},
        TokenCase{"PageUp", "<pgup>", {K(0x49E0)}}, TokenCase{"PageDown", "<pgdn>", {K(0x51E0)}},
        TokenCase{"Insert", "<ins>", {K(0x52E0)}}, TokenCase{"Delete", "<del>", {K(0x53E0)}},
        TokenCase{"Keypad0", "<kp0>", {K(0x5230)}}, TokenCase{"Keypad1", "<kp1>", {K(0x4F31)}},
        TokenCase{"Keypad5", "<kp5>", {K(0x4C35)}}, TokenCase{"Keypad9", "<kp9>", {K(0x4939)}},
        TokenCase{"KeypadEnter", "<kp-enter>", {K(0xE00D)}},
        TokenCase{"KeypadMinus", "<kp-minus>", {K(0x4A2D)}},
        TokenCase{"KeypadUp", "<kp-up>", {K(0x4800)}},
        TokenCase{"KeypadDown", "<kp-down>", {K(0x5000)}},
        TokenCase{"KeypadLeft", "<kp-left>", {K(0x4B00)}},
        TokenCase{"KeypadRight", "<kp-right>", {K(0x4D00)}}, TokenCase{"F1", "<f1>", {K(0x3B00)}},
        TokenCase{"F10", "<f10>", {K(0x4400)}}, TokenCase{"CtrlC", "<ctrl-c>", {K(0x2E03)}},
        TokenCase{"CtrlBreak", "<ctrl-break>", {K(0x0000)}},
        TokenCase{"Key0x1234", "<key 0x1234>", {K(0x1234)}},
        TokenCase{"KeyMixedCaseHex", "<key 0XabC>", {K(0x0ABC)}},
        TokenCase{"KeyOneDigit", "<key 0x0>", {K(0x0000)}},
        TokenCase{"KeyAfterTwoSpaces", "<key  0xFFFF>", {K(0xFFFF)}},
        TokenCase{"WaitOneSecond", "<wait 1>", {W(kSecond)}},
        TokenCase{"WaitHalfASecond", "<wait 0.5>", {W(500 * kMillisecond)}},
        TokenCase{"WaitWithoutLeadingDigit", "<wait .25>", {W(250 * kMillisecond)}},
        TokenCase{"WaitWithTrailingPoint", "<wait 2.>", {W(2 * kSecond)}},
        TokenCase{"WaitZero", "<wait 0>", {W(0)}},
        TokenCase{"WaitOneNanosecond", "<wait 0.000000001>", {W(1)}},
        TokenCase{"WaitBeyondNanosecondsIsCut", "<wait 0.0000000019>", {W(1)}},
        TokenCase{"WaitLongest", "<wait 1000000>", {W(kMaxScriptWait)}},
        TokenCase{"LineBreaksBetweenKeysAndWaits",
                  "8<enter>\n0<wait 3>\r\n<space>",
                  {K(0x0938), K(0x1C0D), K(0x0B30), W(3 * kSecond), K(0x3920)}}),
    q7test::PrintedName{});

struct BadCase {
    const char* name;
    const char* script;
    // Searched for as a substring of the error, so a row pins only the part that matters: mostly
    // the quoted token, else the reason or the offending byte with its offset.
    const char* named;  // the error names this
};
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyScriptMalformed : public ::testing::TestWithParam<BadCase> {};

// Parsing is all or nothing while the reader is not: for "0<Esc>" the parser returns no steps at
// all, yet the reader may already have handed out the '0'. Both must end with the same error text.
TEST_P(KeyScriptMalformed, IsRefusedNamingTheToken) {
    const KeyScript s = parse_key_script(GetParam().script);
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(s.steps.empty());
    EXPECT_NE(s.error.find(GetParam().named), std::string::npos) << s.error;
    // The message has to stay on one line even when the bad token itself contains a line break,
    // which is why such bytes are shown escaped.
    EXPECT_EQ(s.error.find('\n'), std::string::npos) << "one line: " << s.error;
    EXPECT_EQ(check_key_script(GetParam().script), s.error);
    // The reader gives the steps before the bad token, then stops with it.
    ScriptReader reader(GetParam().script);
    ScriptStep step;
    // The steps before the bad token are dropped here; only the state in which the reader stops
    // matters.
    while (reader.next(step)) {
    }
    EXPECT_EQ(reader.error(), s.error);
    // Asking again after a failure must not resume behind the bad token.
    EXPECT_FALSE(reader.next(step)) << "stays stopped";
}

// Many rows sit just past a limit that the table of good tokens reaches: "<key>" takes one to four
// hex digits, so five fail, and 1000000 seconds is the longest wait, so 1000000.5 is too long.
// Names are case-sensitive. Offsets count bytes from zero: in "caf\xc3\xa9" the first byte outside
// ASCII is at 3. A line feed is skipped between tokens but refused inside one, and a tab is
// refused between keys.
Q7_INSTANTIATE_TEST_SUITE_P(
    Table, KeyScriptMalformed,
    ::testing::Values(BadCase{"UnknownName", "<foo>", "\"<foo>\""},
                      BadCase{"UpperCaseName", "0<Esc>", "\"<Esc>\""},
                      BadCase{"EmptyName", "<>", "\"<>\""}, BadCase{"F11", "<f11>", "\"<f11>\""},
                      BadCase{"Keypad10", "<kp10>", "\"<kp10>\""},
                      BadCase{"SpaceBeforeTheName", "< esc>", "\"< esc>\""},
                      BadCase{"UnterminatedName", "<esc", "unterminated \"<esc\""},
                      BadCase{"LessThanAtTheEnd", "ab<", "unterminated \"<\""},
                      BadCase{"KeyWithoutCode", "<key>", "\"<key>\""},
                      BadCase{"KeyWithoutHexPrefix", "<key 1234>", "\"<key 1234>\""},
                      BadCase{"KeyWithoutDigits", "<key 0x>", "\"<key 0x>\""},
                      BadCase{"KeyOfFiveDigits", "<key 0x12345>", "\"<key 0x12345>\""},
                      BadCase{"KeyNotHex", "<key 0xG1>", "\"<key 0xG1>\""},
                      BadCase{"KeyWithoutSpace", "<key0x12>", "\"<key0x12>\""},
                      BadCase{"KeyWithTrailingSpace", "<key 0x12 >", "\"<key 0x12 >\""},
                      BadCase{"WaitWithoutTime", "<wait>", "\"<wait>\""},
                      BadCase{"WaitNotANumber", "<wait x>", "\"<wait x>\""},
                      BadCase{"WaitNegative", "<wait -1>", "\"<wait -1>\""},
                      BadCase{"WaitWithExponent", "<wait 1e3>", "\"<wait 1e3>\""},
                      BadCase{"WaitPointAlone", "<wait .>", "\"<wait .>\""},
                      BadCase{"WaitTwoPoints", "<wait 1.2.3>", "\"<wait 1.2.3>\""},
                      BadCase{"WaitInf", "<wait inf>", "\"<wait inf>\""},
                      BadCase{"WaitJustTooLong", "<wait 1000000.5>", "too long"},
                      BadCase{"WaitFarTooLong", "<wait 99999999999999999999>", "too long"},
                      BadCase{"TabBetweenKeys", "0\t1", "0x09 at offset 1"},
                      BadCase{"ControlByte", "\x01", "0x01 at offset 0"},
                      BadCase{"NonAsciiByte", "caf\xc3\xa9", "0xC3 at offset 3"},
                      BadCase{"LineBreakInAToken", "<wa\nit 1>", "\"<wa\\x0Ait 1>\""}),
    q7test::PrintedName{});

TEST(KeyScriptMalformed, LongTokenIsShownShortened) {
    // The token is 202 characters long with its brackets, so an error under 120 characters can't
    // contain it whole.
    const std::string script = "<" + std::string(200, 'x') + ">";
    const KeyScript s = parse_key_script(script);
    ASSERT_FALSE(s.ok());
    EXPECT_LT(s.error.size(), 120u) << s.error;
    EXPECT_NE(s.error.find("..."), std::string::npos);
}

}  // namespace
}  // namespace sim
