// Key scripts: what each token types, and how a malformed script is named.
#include "sim/keyscript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sim {
namespace {

using Steps = std::vector<ScriptStep>;
// The word holds the scan code in its high byte and the ASCII code in its low byte: 0x1E61 is scan
// code 0x1E with 'a' (0x61), and 'A' keeps the scan code and changes only the low byte, 0x1E41.
ScriptStep K(uint16_t w) {
    return ScriptStep::press(w);
}
// Time counts nanoseconds: the table expects `<wait 0.000000001>` to be W(1).
ScriptStep W(Time t) {
    return ScriptStep::pause(t);
}

struct TokenCase {
    const char* script;
    Steps steps;
};

class KeyScriptTokens : public ::testing::TestWithParam<TokenCase> {};

// The same script goes through the whole-script parser, the checker and the step reader, and all
// three must agree, so a change to the syntax in one of them alone fails here.
TEST_P(KeyScriptTokens, TypeTheirKeys) {
    const KeyScript s = parse_key_script(GetParam().script);
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.steps, GetParam().steps);
    EXPECT_EQ(check_key_script(GetParam().script), "");
    // Read one step at a time, as the typist reads it: the same steps.
    ScriptReader reader(GetParam().script);
    Steps read;
    // next() returns false both at the end of the script and at a bad token, so the loop alone
    // can't tell a full read from one cut short; the error() check after it does.
    for (ScriptStep step; reader.next(step);) read.push_back(step);
    EXPECT_EQ(read, GetParam().steps);
    EXPECT_EQ(reader.error(), "");
}

// A literal '<' is written "<<", so "<<<<" is two keys. The cursor keys carry 0xE0 in the low byte
// and their keypad twins 0x00: `<up>` is 0x48E0, `<kp-up>` 0x4800. Digits past the nanosecond are
// dropped, not rounded: 1.9 ns gives 1. Line ends between tokens type nothing, so the last script,
// with an LF and a CR LF in it, yields just five steps.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyScriptTokens,
    ::testing::Values(TokenCase{"", {}}, TokenCase{"0", {K(0x0B30)}}, TokenCase{"a", {K(0x1E61)}},
                      TokenCase{"A", {K(0x1E41)}}, TokenCase{" ", {K(0x3920)}},
                      TokenCase{"1-9", {K(0x0231), K(0x0C2D), K(0x0A39)}},
                      TokenCase{">", {K(0x343E)}}, TokenCase{"<<", {K(0x333C)}},
                      TokenCase{"<<<<", {K(0x333C), K(0x333C)}}, TokenCase{"<esc>", {K(0x011B)}},
                      TokenCase{"<enter>", {K(0x1C0D)}}, TokenCase{"<space>", {K(0x3920)}},
                      TokenCase{"<bs>", {K(0x0E08)}}, TokenCase{"<tab>", {K(0x0F09)}},
                      TokenCase{"<up>", {K(0x48E0)}}, TokenCase{"<down>", {K(0x50E0)}},
                      TokenCase{"<left>", {K(0x4BE0)}}, TokenCase{"<right>", {K(0x4DE0)}},
                      TokenCase{"<home>", {K(0x47E0)}}, TokenCase{"<end>", {K(0x4FE0)}},
                      TokenCase{"<pgup>", {K(0x49E0)}}, TokenCase{"<pgdn>", {K(0x51E0)}},
                      TokenCase{"<ins>", {K(0x52E0)}}, TokenCase{"<del>", {K(0x53E0)}},
                      TokenCase{"<kp0>", {K(0x5230)}}, TokenCase{"<kp1>", {K(0x4F31)}},
                      TokenCase{"<kp5>", {K(0x4C35)}}, TokenCase{"<kp9>", {K(0x4939)}},
                      TokenCase{"<kp-enter>", {K(0xE00D)}}, TokenCase{"<kp-minus>", {K(0x4A2D)}},
                      TokenCase{"<kp-up>", {K(0x4800)}}, TokenCase{"<kp-down>", {K(0x5000)}},
                      TokenCase{"<kp-left>", {K(0x4B00)}}, TokenCase{"<kp-right>", {K(0x4D00)}},
                      TokenCase{"<f1>", {K(0x3B00)}}, TokenCase{"<f10>", {K(0x4400)}},
                      TokenCase{"<ctrl-c>", {K(0x2E03)}}, TokenCase{"<ctrl-break>", {K(0x0000)}},
                      TokenCase{"<key 0x1234>", {K(0x1234)}}, TokenCase{"<key 0XabC>", {K(0x0ABC)}},
                      TokenCase{"<key 0x0>", {K(0x0000)}}, TokenCase{"<key  0xFFFF>", {K(0xFFFF)}},
                      TokenCase{"<wait 1>", {W(kSecond)}},
                      TokenCase{"<wait 0.5>", {W(500 * kMillisecond)}},
                      TokenCase{"<wait .25>", {W(250 * kMillisecond)}},
                      TokenCase{"<wait 2.>", {W(2 * kSecond)}}, TokenCase{"<wait 0>", {W(0)}},
                      TokenCase{"<wait 0.000000001>", {W(1)}},
                      TokenCase{"<wait 0.0000000019>", {W(1)}},  // beyond nanoseconds: cut
                      TokenCase{"<wait 1000000>", {W(kMaxScriptWait)}},
                      TokenCase{"8<enter>\n0<wait 3>\r\n<space>",
                                {K(0x0938), K(0x1C0D), K(0x0B30), W(3 * kSecond), K(0x3920)}}));

// `named` is searched for within the message, so the wording around it may change freely.
struct BadCase {
    const char* script;
    const char* named;  // the error names this
};

class KeyScriptMalformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(KeyScriptMalformed, IsRefusedNamingTheToken) {
    const KeyScript s = parse_key_script(GetParam().script);
    EXPECT_FALSE(s.ok());
    // Parsing is all or nothing: "0<Esc>" begins with a good key, yet no step of it is returned.
    EXPECT_TRUE(s.steps.empty());
    EXPECT_NE(s.error.find(GetParam().named), std::string::npos) << s.error;
    EXPECT_EQ(s.error.find('\n'), std::string::npos) << "one line: " << s.error;
    EXPECT_EQ(check_key_script(GetParam().script), s.error);
    // The reader gives the steps before the bad token, then stops with it.
    ScriptReader reader(GetParam().script);
    ScriptStep step;
    // Steps ahead of the bad token are read and dropped; only the state in which the reader stops
    // matters here.
    while (reader.next(step)) {
    }
    EXPECT_EQ(reader.error(), s.error);
    EXPECT_FALSE(reader.next(step)) << "stays stopped";
}

// Token names are case-sensitive: `<Esc>` is refused where `<esc>` is a key. The longest wait is
// inclusive, so 1000000 passes in the table above and 1000000.5 is too long; the twenty-digit wait
// exceeds 64 bits and must be reported the same way, not wrap to a small number. Offsets count
// bytes from 0: in "caf\xc3\xa9" the first byte outside ASCII is at 3.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyScriptMalformed,
    ::testing::Values(
        BadCase{"<foo>", "\"<foo>\""}, BadCase{"0<Esc>", "\"<Esc>\""}, BadCase{"<>", "\"<>\""},
        BadCase{"<f11>", "\"<f11>\""}, BadCase{"<kp10>", "\"<kp10>\""},
        BadCase{"< esc>", "\"< esc>\""}, BadCase{"<esc", "unterminated \"<esc\""},
        BadCase{"ab<", "unterminated \"<\""}, BadCase{"<key>", "\"<key>\""},
        BadCase{"<key 1234>", "\"<key 1234>\""}, BadCase{"<key 0x>", "\"<key 0x>\""},
        BadCase{"<key 0x12345>", "\"<key 0x12345>\""}, BadCase{"<key 0xG1>", "\"<key 0xG1>\""},
        BadCase{"<key0x12>", "\"<key0x12>\""}, BadCase{"<key 0x12 >", "\"<key 0x12 >\""},
        BadCase{"<wait>", "\"<wait>\""}, BadCase{"<wait x>", "\"<wait x>\""},
        BadCase{"<wait -1>", "\"<wait -1>\""}, BadCase{"<wait 1e3>", "\"<wait 1e3>\""},
        BadCase{"<wait .>", "\"<wait .>\""}, BadCase{"<wait 1.2.3>", "\"<wait 1.2.3>\""},
        BadCase{"<wait inf>", "\"<wait inf>\""}, BadCase{"<wait 1000000.5>", "too long"},
        BadCase{"<wait 99999999999999999999>", "too long"}, BadCase{"0\t1", "0x09 at offset 1"},
        BadCase{"\x01", "0x01 at offset 0"}, BadCase{"caf\xc3\xa9", "0xC3 at offset 3"},
        BadCase{"<wa\nit 1>", "\"<wa\\x0Ait 1>\""}));

// The token is 202 characters long, so a message under 120 can't contain it whole.
TEST(KeyScriptMalformed, LongTokenIsShownShortened) {
    const std::string script = "<" + std::string(200, 'x') + ">";
    const KeyScript s = parse_key_script(script);
    ASSERT_FALSE(s.ok());
    EXPECT_LT(s.error.size(), 120u) << s.error;
    EXPECT_NE(s.error.find("..."), std::string::npos);
}

// `text` is a std::string, unlike the scripts above, so that a case can contain a NUL byte.
struct ShownCase {
    const char* name;
    std::string text;
    const char* escaped;
};

class MessageText : public ::testing::TestWithParam<ShownCase> {};

// The quoted form adds only the quotes, as each text in the table is shorter than the default
// maximum of shown().
TEST_P(MessageText, IsPrintableAsciiOnOneLine) {
    EXPECT_EQ(escaped(GetParam().text), GetParam().escaped);
    EXPECT_EQ(shown(GetParam().text), "\"" + std::string(GetParam().escaped) + "\"");
}

// Backslash and quote pass through unescaped, so the output is for reading and can't be turned
// back into the input. The NUL case gives its length, 3, because construction from a bare literal
// would stop at the first byte and test an empty string.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageText,
    ::testing::Values(ShownCase{"Empty", "", ""}, ShownCase{"Printable", "a b~", "a b~"},
                      ShownCase{"Controls", "1\n\x1b]0;x\a", "1\\x0A\\x1B]0;x\\x07"},
                      ShownCase{"NulDelHigh", std::string("\0\x7f\xff", 3), "\\x00\\x7F\\xFF"},
                      ShownCase{"BackslashQuote", "\\\"", "\\\""}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

// A text of exactly the maximum length is shown whole, without dots.
TEST(MessageText, ShownIsCutAfterItsMaximum) {
    EXPECT_EQ(shown("abcdef", 3), "\"abc...\"");
    EXPECT_EQ(shown("abc", 3), "\"abc\"");
    // The maximum counts input bytes before escaping: 200 of the 300 newlines are kept, each
    // becomes the four characters \x0A, and two quotes and three dots make 805.
    EXPECT_EQ(shown(std::string(300, '\n'), 200).size(), 2 + 200 * 4 + 3u);
}

}  // namespace
}  // namespace sim
