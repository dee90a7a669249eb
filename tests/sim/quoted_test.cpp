// Texts as messages show them: printable, on one line, cut when long.
#include "sim/quoted.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_name.h"

namespace sim {
namespace {

// Runs a table of texts through escaped() and shown(), where the second must equal the first's
// result in double quotes, then checks where shown() cuts a long text.
struct ShownCase {
    const char* name;
    std::string text;
    const char* escaped;
};
// Failure output gets the case's name instead of its raw control bytes.
void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageText : public ::testing::TestWithParam<ShownCase> {};

TEST_P(MessageText, IsPrintableAsciiOnOneLine) {
    EXPECT_EQ(escaped(GetParam().text), GetParam().escaped);
    EXPECT_EQ(shown(GetParam().text), "\"" + std::string(GetParam().escaped) + "\"");
}

// The explicit length 3 keeps the leading NUL, which would otherwise end the string at once.
Q7_INSTANTIATE_TEST_SUITE_P(
    Table, MessageText,
    ::testing::Values(ShownCase{"Empty", "", ""}, ShownCase{"Printable", "a b~", "a b~"},
                      ShownCase{"Controls", "1\n\x1b]0;x\a", "1\\x0A\\x1B]0;x\\x07"},
                      ShownCase{"NulDelHigh", std::string("\0\x7f\xff", 3), "\\x00\\x7F\\xFF"},
                      ShownCase{"BackslashQuote", "\\\"", "\\\""}),
    q7test::PrintedName{});

TEST(MessageText, ShownIsCutAfterItsMaximum) {
    EXPECT_EQ(shown("abcdef", 3), "\"abc...\"");
    EXPECT_EQ(shown("abc", 3), "\"abc\"");
    // The maximum counts characters before escaping: 200 newlines become four characters each,
    // plus two quotes and three dots, 805.
    EXPECT_EQ(shown(std::string(300, '\n'), 200).size(), 2 + 200 * 4 + 3u);
}

}  // namespace
}  // namespace sim
