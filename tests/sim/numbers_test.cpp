// Number syntax, the same for the key scripts and the options: decimal and
// hex numbers, 32-bit values, seconds.
#include "sim/numbers.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// Feeds literal texts to the number parsers and compares the results with exact values. Malformed
// text must give a result that tests false, distinct from a parsed 0, so each loop over bad texts
// asserts that and streams the text to name the one that failed. The tests share no state and can
// run in any order.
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
    // -2147483649 and 4294967296 lie one outside the accepted range; a minus sign goes with
    // decimal digits only.
    for (const char* bad : {"", "-", "--1", "-2147483649", "4294967296", "0x100000000", "-0x1",
                            "+5", "1x", "0x", "12 "})
        EXPECT_FALSE(parse_value32(bad)) << bad;
}

TEST(NumberSyntax, SecondsToTheNanosecond) {
    EXPECT_EQ(parse_seconds("2"), 2 * kSecond);
    EXPECT_EQ(parse_seconds("0.5"), 500 * kMillisecond);
    EXPECT_EQ(parse_seconds(".25"), 250 * kMillisecond);
    EXPECT_EQ(parse_seconds("3."), 3 * kSecond);
    EXPECT_EQ(parse_seconds("0.000000001"), 1);
    // Digits beyond the nanosecond are cut, as a key script's always were.
    EXPECT_EQ(parse_seconds("0.0000000019"), 1);
    EXPECT_EQ(parse_seconds("1000000000"), kMaxSeconds);
    // Too long is not malformed: it yields kSecondsBeyond, even for digits that overflow 64 bits.
    EXPECT_EQ(parse_seconds("1000000000.000000001"), kSecondsBeyond);
    EXPECT_EQ(parse_seconds("99999999999999999999"), kSecondsBeyond);
    for (const char* bad : {"", ".", "-1", "+1", "1e3", "0x1", " 1", "1 ", "1s", "1.2.3", "inf"})
        EXPECT_FALSE(parse_seconds(bad)) << bad;
}

TEST(NumberSyntax, HexDigits) {
    EXPECT_EQ(hex_digit('0'), 0);
    EXPECT_EQ(hex_digit('9'), 9);
    EXPECT_EQ(hex_digit('a'), 10);
    EXPECT_EQ(hex_digit('F'), 15);
    EXPECT_EQ(hex_digit('g'), -1);
    // The limit is inclusive: ff is 255 and passes, 100 in base 16 is 256 and fails.
    EXPECT_EQ(parse_digits("ff", 16, 0xFF), 0xFFu);
    EXPECT_FALSE(parse_digits("ff", 10, 0xFF));
    EXPECT_FALSE(parse_digits("100", 16, 0xFF));
}

}  // namespace
}  // namespace sim
