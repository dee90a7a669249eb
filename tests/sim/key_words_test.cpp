// Characters as the keys of a US-layout keyboard.
#include "sim/key_words.h"

#include <gtest/gtest.h>

namespace sim::keys {
namespace {

// Each expected word holds the scan code in its high byte and the character's ASCII code in its
// low byte. 'a' is 0x1E61 and 'A' is 0x1E41: one key, so both have scan code 0x1E, and only the
// low byte tells them apart.
TEST(CharKeyWord, UsLayoutScanCodes) {
    struct Case {
        char c;
        uint16_t word;
    };
    const Case cases[] = {
        {'0', 0x0B30}, {'1', 0x0231}, {'9', 0x0A39}, {'a', 0x1E61}, {'z', 0x2C7A},  {'A', 0x1E41},
        {'q', 0x1071}, {'m', 0x326D}, {' ', 0x3920}, {'-', 0x0C2D}, {'_', 0x0C5F},  {'=', 0x0D3D},
        {'+', 0x0D2B}, {'!', 0x0221}, {'@', 0x0340}, {')', 0x0B29}, {'[', 0x1A5B},  {'}', 0x1B7D},
        {';', 0x273B}, {'"', 0x2822}, {'`', 0x2960}, {'~', 0x297E}, {'\\', 0x2B5C}, {',', 0x332C},
        {'<', 0x333C}, {'.', 0x342E}, {'?', 0x353F},
    };
    for (const auto& c : cases) EXPECT_EQ(char_key_word(c.c), c.word) << "'" << c.c << "'";
    EXPECT_FALSE(char_key_word('\n'));
    EXPECT_FALSE(char_key_word('\x7f'));
    EXPECT_FALSE(char_key_word('\0'));
}

TEST(KeyWords, ScanCodesOfCharactersOnly) {
    EXPECT_EQ(us_scan_code('a'), 0x1E);
    EXPECT_EQ(us_scan_code('~'), 0x29);
    // Zero stands for no key, so a caller has to test for it before building a word from the
    // result.
    EXPECT_EQ(us_scan_code('\n'), 0);
    EXPECT_EQ(us_scan_code('\x7f'), 0);
}

}  // namespace
}  // namespace sim::keys
