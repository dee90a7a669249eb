// The numeric entry fields: what they echo, what they refuse (one error
// beep each), and what they return.
#include "console/entry.h"

#include <gtest/gtest.h>
#include <stdio_ext.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/console/console_fixture.h"
#include "tests/support/case_name.h"

namespace {

// Key words for the characters of a key script. "^", "_", "<" and ">" stand
// for the gray Up, Down, Left and Right keys, "\x1b" for Esc.
uint16_t word_of(char c) {
    switch (c) {
        case '\b':
            return 0x0E08;
        case '\r':
            return 0x1C0D;
        case '\x1b':
            return 0x011B;
        case '\t':
            return 0x0F09;
        case '-':
            return 0x0C2D;
        case '+':
            return 0x0D2B;
        case '.':
            return 0x342E;
        case ' ':
            return 0x3920;
        case '^':
            return 0x48E0;
        case '_':
            return 0x50E0;
        case '<':
            return 0x4BE0;
        case '>':
            return 0x4DE0;
        case '0':
            return 0x0B30;
        case 'd':
        case 'D':
            return static_cast<uint16_t>(0x2000 | c);
        case 'e':
        case 'E':
            return static_cast<uint16_t>(0x1200 | c);
        default:
            break;
    }
    if (c >= '1' && c <= '9') return static_cast<uint16_t>((c - '1' + 2) << 8 | c);
    return static_cast<uint16_t>(0x1E00 | static_cast<uint8_t>(c));
}

std::vector<uint16_t> keys(const std::string& script) {
    std::vector<uint16_t> out;
    for (char c : script) out.push_back(word_of(c));
    return out;
}

class EntryTest : public ConsoleTest {
   protected:
    // Runs enter_long with the keys of `script`, capturing what it prints.
    int32_t run_long(int32_t min, int32_t max, int32_t current, const std::string& script,
                     uint16_t exit_flags = EXIT_ON_ESC, uint16_t newline = 1) {
        return run_long_words(min, max, current, keys(script), exit_flags, newline);
    }
    int32_t run_long_words(int32_t min, int32_t max, int32_t current, std::vector<uint16_t> words,
                           uint16_t exit_flags = EXIT_ON_ESC, uint16_t newline = 1) {
        feed(std::move(words));
        capture_console();
        status = 0xBEEF;
        const int32_t v = enter_long(min, max, current, newline, exit_flags, &status);
        shown = console();
        EXPECT_TRUE(script_done()) << "the field ended before its last key";
        return v;
    }
    double run_double(double min, double max, double current, const std::string& script,
                      uint16_t newline = 1) {
        return run_double_words(min, max, current, keys(script), newline);
    }
    double run_double_words(double min, double max, double current, std::vector<uint16_t> words,
                            uint16_t newline = 1) {
        feed(std::move(words));
        capture_console();
        status = 0xBEEF;
        const double v = enter_double(min, max, current, newline, &status);
        shown = console();
        EXPECT_TRUE(script_done()) << "the field ended before its last key";
        return v;
    }

    uint16_t status = 0;
    std::string shown;
};

// --- enter_long: the channel prompt's field (1..8, current 8, Esc) ----------------

TEST_F(EntryTest, EnterAtOnceTakesTheCurrentValue) {
    EXPECT_EQ(run_long(1, 8, 8, "\r"), 8);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown, "8\n");
    EXPECT_EQ(error_beeps(), 0);
}

TEST_F(EntryTest, ValueAboveTheBoundsIsRefusedAndTheTextKept) {
    EXPECT_EQ(run_long(1, 8, 8, "\b9\r\b3\r"), 3);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown, "8\b \b9\b \b3\n");
    EXPECT_EQ(error_beeps(), 1);
}

TEST_F(EntryTest, RefusedKeySoundsTheWholeErrorSignal) {
    run_long(1, 8, 8, "a\r");
    std::vector<uint16_t> divisors;
    for (const auto& t : tones()) divisors.push_back(t.divisor);
    EXPECT_EQ(divisors, (std::vector<uint16_t>{1590, 1455, 1269}));
}

struct EscCase {
    int32_t current;
    const char* text;
    int32_t result;
};
void PrintTo(const EscCase& c, std::ostream* os) {
    *os << "Current " << c.current;
}

class EntryEsc : public EntryTest, public ::testing::WithParamInterface<EscCase> {};

TEST_P(EntryEsc, ReturnsTheCurrentValueClampedAndPrintsNoLineBreak) {
    EXPECT_EQ(run_long(1, 8, GetParam().current, "\b5\x1b"), GetParam().result);
    EXPECT_EQ(status, EXIT_ON_ESC);
    EXPECT_EQ(shown, std::string(GetParam().text) + "\b \b5");
    EXPECT_EQ(error_beeps(), 0);
}

Q7_INSTANTIATE_TEST_SUITE_P(Currents, EntryEsc,
                            ::testing::Values(EscCase{8, "8", 8}, EscCase{20, "20", 8},
                                              EscCase{-5, "-5", 1}, EscCase{4, "4", 4}),
                            q7test::PrintedName{});

struct ExitCase {
    const char* key;
    uint16_t word;
    uint16_t flag;
};
void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << "Key " << q7test::hex(c.word, 4) << " " << c.key;
}

class EntryExitKeys : public EntryTest, public ::testing::WithParamInterface<ExitCase> {};

// Every enabled exit key leaves with its flag; the typed text plays no part.
TEST_P(EntryExitKeys, EnabledKeyLeavesWithItsFlag) {
    const uint16_t all = EXIT_ON_ESC | EXIT_ON_LEFT | EXIT_ON_RIGHT | EXIT_ON_UP | EXIT_ON_DOWN;
    std::vector<uint16_t> words = keys("\b7");
    words.push_back(GetParam().word);
    EXPECT_EQ(run_long_words(-10, 10, 25, words, all), 10);
    EXPECT_EQ(status, GetParam().flag);
    EXPECT_EQ(shown, "25\b \b7");
    EXPECT_EQ(error_beeps(), 0);
}

// Without its flag the key is refused and editing goes on.
TEST_P(EntryExitKeys, KeyWithoutItsFlagIsRefused) {
    std::vector<uint16_t> words = keys("\b7");
    words.push_back(GetParam().word);
    words.push_back(word_of('\r'));
    const uint16_t others = static_cast<uint16_t>(0xFF & ~GetParam().flag);
    EXPECT_EQ(run_long_words(-100, 100, 25, words, others), 27);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shown, "25\b \b7\n");
    EXPECT_EQ(error_beeps(), 1);
}

Q7_INSTANTIATE_TEST_SUITE_P(Keys, EntryExitKeys,
                            ::testing::Values(ExitCase{"Esc", 0x011B, EXIT_ON_ESC},
                                              ExitCase{"GrayUp", 0x48E0, EXIT_ON_UP},
                                              ExitCase{"KeypadUp", 0x4800, EXIT_ON_UP},
                                              ExitCase{"GrayDown", 0x50E0, EXIT_ON_DOWN},
                                              ExitCase{"KeypadDown", 0x5000, EXIT_ON_DOWN},
                                              ExitCase{"GrayLeft", 0x4BE0, EXIT_ON_LEFT},
                                              ExitCase{"KeypadLeft", 0x4B00, EXIT_ON_LEFT},
                                              ExitCase{"GrayRight", 0x4DE0, EXIT_ON_RIGHT},
                                              ExitCase{"KeypadRight", 0x4D00, EXIT_ON_RIGHT}),
                            q7test::PrintedName{});

// Whatever a field printed (its starting text, an echo, an erasure) is out
// of the program's buffer before the next key is taken.
TEST_F(EntryTest, OutputIsOnTheScreenBeforeEachKeyIsRead) {
    for (uint16_t w : keys("\b3\r")) press(w);
    std::vector<size_t> pending;
    m().bios().set_on_key_taken([&] { pending.push_back(__fpending(stdout)); });
    capture_console();
    EXPECT_EQ(enter_long(1, 8, 8, 1, EXIT_ON_ESC, &status), 3);
    EXPECT_EQ(console(), "8\b \b3\n");
    EXPECT_EQ(pending, (std::vector<size_t>{0, 0, 0}));

    for (uint16_t w : keys("\b.5\x1b")) press(w);
    pending.clear();
    capture_console();
    EXPECT_EQ(enter_double(0, 1, 0.25, 1, &status), 0.25);
    EXPECT_EQ(console(), "0.25\b \b.5");
    EXPECT_EQ(pending, (std::vector<size_t>{0, 0, 0, 0}));
}

TEST_F(EntryTest, BackspaceAndEnterInAnEmptyFieldAreRefused) {
    EXPECT_EQ(run_long(1, 8, 8, "\b\b\r4\r"), 4);
    EXPECT_EQ(shown, "8\b \b4\n");
    EXPECT_EQ(error_beeps(), 2);
}

TEST_F(EntryTest, OtherKeysAreRefused) {
    std::vector<uint16_t> words = keys("a+ .\t");
    for (uint16_t w : std::initializer_list<uint16_t>{0x3B00, 0x0000, 0x1E00, 0x52E0})
        words.push_back(w);          // F1, Ctrl-Break,
    words.push_back(word_of('\r'));  // Alt+A, Insert
    EXPECT_EQ(run_long_words(1, 8, 8, words), 8);
    EXPECT_EQ(shown, "8\n");
    EXPECT_EQ(error_beeps(), 9);
}

TEST_F(EntryTest, KeypadDigitsAndKeypadEnterCount) {
    EXPECT_EQ(run_long_words(1, 8, 8, {0x0E08, 0x5133, 0xE00D}), 3);  // Backspace, keypad 3, Enter
    EXPECT_EQ(shown, "8\b \b3\n");
}

struct NewlineCase {
    uint16_t newline;
    const char* shown;
};
void PrintTo(const NewlineCase& c, std::ostream* os) {
    *os << "Newline " << q7test::hex(c.newline);
}

class EntryNewline : public EntryTest, public ::testing::WithParamInterface<NewlineCase> {};

TEST_P(EntryNewline, OnlyOnePrintsALineBreak) {
    run_long(1, 8, 8, "\r", EXIT_ON_ESC, GetParam().newline);
    EXPECT_EQ(shown, GetParam().shown);
}

Q7_INSTANTIATE_TEST_SUITE_P(Values, EntryNewline,
                            ::testing::Values(NewlineCase{0, "8"}, NewlineCase{1, "8\n"},
                                              NewlineCase{2, "8"}, NewlineCase{0x101, "8"}),
                            q7test::PrintedName{});

TEST_F(EntryTest, TenCharactersFillTheField) {
    EXPECT_EQ(run_long(INT32_MIN, INT32_MAX, 12345, "678901\r"), 1234567890);
    EXPECT_EQ(shown, "1234567890\n");
    EXPECT_EQ(error_beeps(), 1);
}

TEST_F(EntryTest, ElevenCharacterStartRefusesTypingUntilTwoAreErased) {
    EXPECT_EQ(run_long(INT32_MIN, INT32_MAX, INT32_MIN, "1\b5\b7\r"), -214748367);
    EXPECT_EQ(shown, "-2147483648\b \b\b \b7\n");
    EXPECT_EQ(error_beeps(), 2);
}

TEST_F(EntryTest, SmallestValueStartTextConvertsExactly) {
    EXPECT_EQ(run_long(INT32_MIN, 0, INT32_MIN, "\r"), INT32_MIN);
    EXPECT_EQ(status, 0);
}

TEST_F(EntryTest, LoneMinusIsZeroAcceptedOnlyWithinTheBounds) {
    EXPECT_EQ(run_long(0, 9, 5, "\b-\r"), 0);
    EXPECT_EQ(error_beeps(), 0);
    EXPECT_EQ(run_long(1, 9, 5, "\b-\r\b3\r"), 3);
    EXPECT_EQ(error_beeps(), 1);
}

struct TextCase {
    const char* typed;
    int32_t value;
};
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << "Typed " << c.typed;
}

class EntryLongText : public EntryTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(EntryLongText, ConvertsDigitsUpToTheFirstOtherCharacter) {
    EXPECT_EQ(run_long(INT32_MIN, INT32_MAX, 0, std::string("\b") + GetParam().typed + "\r"),
              GetParam().value)
        << GetParam().typed;
    EXPECT_EQ(error_beeps(), 0);
}

Q7_INSTANTIATE_TEST_SUITE_P(Texts, EntryLongText,
                            ::testing::Values(TextCase{"12-3", 12}, TextCase{"--5", 0},
                                              TextCase{"-7", -7}, TextCase{"-0", 0},
                                              TextCase{"007", 7}, TextCase{"5--", 5},
                                              TextCase{"2147483647", INT32_MAX},
                                              TextCase{"-999999999", -999999999}),
                            q7test::PrintedName{});

struct BeyondCase {
    const char* typed;
    int32_t min, max;
};
void PrintTo(const BeyondCase& c, std::ostream* os) {
    *os << "Typed " << c.typed;
}

class EntryLongBeyond : public EntryTest, public ::testing::WithParamInterface<BeyondCase> {};

// Digits beyond the 32-bit range give a value outside every pair of 32-bit
// bounds: refused, never wrapped or clipped into range.
TEST_P(EntryLongBeyond, IsRefused) {
    const BeyondCase c = GetParam();
    const std::string typed = c.typed;
    const std::string erase(typed.size(), '\b');
    EXPECT_EQ(run_long(c.min, c.max, 1, "\b" + typed + "\r" + erase + "2\r"), 2);
    EXPECT_EQ(error_beeps(), 1) << typed;
}

Q7_INSTANTIATE_TEST_SUITE_P(Texts, EntryLongBeyond,
                            ::testing::Values(BeyondCase{"2147483648", INT32_MIN, INT32_MAX},
                                              BeyondCase{"9999999999", INT32_MIN, INT32_MAX},
                                              BeyondCase{"4294967296", 0, 10},   // 2^32
                                              BeyondCase{"4294967301", 0, 10}),  // 2^32 + 5
                            q7test::PrintedName{});

// --- enter_double -------------------------------------------------------------------

struct RenderCase {
    double value;
    const char* text;
    const char* name = nullptr;  // where the text alone does not tell the case
};
void PrintTo(const RenderCase& c, std::ostream* os) {
    *os << "Shows " << (c.name ? c.name : c.text);
}

class DoubleStartText : public EntryTest, public ::testing::WithParamInterface<RenderCase> {};

// The starting text: at most 16 significant digits, the fixed form from
// 1e-4 up to 1e45, a three-digit exponent outside it.
TEST_P(DoubleStartText, RendersAsTheConsoleRuntimeDoes) {
    EXPECT_EQ(run_double(-1e300, 1e300, GetParam().value, "\x1b"), GetParam().value);
    EXPECT_EQ(shown, GetParam().text);
    EXPECT_EQ(status, 1);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Values, DoubleStartText,
    ::testing::Values(RenderCase{0.1, "0.1"}, RenderCase{2.5, "2.5"}, RenderCase{0.0, "0"},
                      RenderCase{-0.0, "-0"}, RenderCase{-2.5, "-2.5"},
                      RenderCase{0.1 + 0.2, "0.3"}, RenderCase{1.0 / 3, "0.3333333333333333"},
                      RenderCase{2.0 / 3, "0.6666666666666666"},
                      RenderCase{123456789.0, "123456789"}, RenderCase{0.0001, "0.0001"},
                      RenderCase{0.00012345, "0.00012345"}, RenderCase{1e-5, "1e-005"},
                      RenderCase{1.5e-7, "1.5e-007"}, RenderCase{1e-300, "1e-300"},
                      RenderCase{1e20, "100000000000000000000"},
                      RenderCase{12345678901234567890.0, "12345678901234570000"},
                      RenderCase{1e44, "100000000000000000000000000000000000000000000"},
                      // The double nearest 1e45 lies just below it.
                      RenderCase{1e45, "999999999999999900000000000000000000000000000"},
                      RenderCase{2e45, "2e+045"}, RenderCase{1e46, "1e+046"},
                      RenderCase{-1.25e100, "-1.25e+100"},
                      RenderCase{9.9999999999999999e-5, "0.0001", "0.0001 from just below"}),
    q7test::PrintedName{});

TEST_F(EntryTest, DoubleMinusZeroGivesPlusZero) {
    const double v = run_double(-1, 1, 1, "\b-0\r");
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(std::signbit(v));
    EXPECT_EQ(shown, "1\b \b-0\n");
    EXPECT_EQ(status, 0);
}

struct DoubleTextCase {
    const char* typed;
    double value;
};
void PrintTo(const DoubleTextCase& c, std::ostream* os) {
    *os << "Typed " << c.typed;
}

class DoubleText : public EntryTest, public ::testing::WithParamInterface<DoubleTextCase> {};

TEST_P(DoubleText, ConvertsWithDOrEAsTheExponent) {
    const double v = run_double(-1e6, 1e6, 7, std::string("\b") + GetParam().typed + "\r");
    EXPECT_DOUBLE_EQ(v, GetParam().value) << GetParam().typed;
    EXPECT_EQ(shown, std::string("7\b \b") + GetParam().typed + "\n");
    EXPECT_EQ(error_beeps(), 0);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Texts, DoubleText,
    ::testing::Values(DoubleTextCase{"1d3", 1000}, DoubleTextCase{"1D3", 1000},
                      DoubleTextCase{"1e3", 1000}, DoubleTextCase{"1E3", 1000},
                      DoubleTextCase{"2.5e-1", 0.25}, DoubleTextCase{"-2.5d-1", -0.25},
                      DoubleTextCase{"+.5", 0.5}, DoubleTextCase{"1e+2", 100},
                      DoubleTextCase{".", 0}, DoubleTextCase{"1e", 1}, DoubleTextCase{"1.5.5", 1.5},
                      DoubleTextCase{"--5", 0}, DoubleTextCase{"12-3", 12}, DoubleTextCase{"d5", 0},
                      DoubleTextCase{"1e-999", 0}),
    q7test::PrintedName{});

TEST_F(EntryTest, DoubleRefusesArrowsAndOtherKeys) {
    std::vector<uint16_t> words = keys("^_<>a,");
    for (uint16_t w : std::initializer_list<uint16_t>{0x4800, 0x5000, 0x4B00, 0x4D00, 0x3B00})
        words.push_back(w);
    words.push_back(word_of('\r'));
    EXPECT_EQ(run_double_words(0, 10, 2.5, words), 2.5);
    EXPECT_EQ(shown, "2.5\n");
    EXPECT_EQ(error_beeps(), 11);
}

struct DoubleEscCase {
    double current;
    double result;
};
void PrintTo(const DoubleEscCase& c, std::ostream* os) {
    *os << "Current " << c.current;
}

class DoubleEsc : public EntryTest, public ::testing::WithParamInterface<DoubleEscCase> {};

TEST_P(DoubleEsc, AlwaysLeavesWithStatusOneAndTheValueClamped) {
    EXPECT_EQ(run_double(-1, 1, GetParam().current, "5\x1b"), GetParam().result);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(shown.back(), '5');  // no line break
}

Q7_INSTANTIATE_TEST_SUITE_P(Currents, DoubleEsc,
                            ::testing::Values(DoubleEscCase{0.5, 0.5}, DoubleEscCase{2.5, 1},
                                              DoubleEscCase{-7, -1}),
                            q7test::PrintedName{});

TEST_F(EntryTest, DoubleOutsideTheBoundsIsRefused) {
    EXPECT_EQ(run_double(0, 5, 1, "\b9\r\b1e999\r\b\b\b\b\b4\r"), 4);
    EXPECT_EQ(error_beeps(), 2);
}

TEST_F(EntryTest, DoubleEmptyFieldRefusesBackspaceAndEnter) {
    EXPECT_EQ(run_double(0, 5, 1, "\b\b\r3\r"), 3);
    EXPECT_EQ(shown, "1\b \b3\n");
    EXPECT_EQ(error_beeps(), 2);
}

TEST_F(EntryTest, DoubleFieldOfFortyFiveCharactersRefusesTheNext) {
    const std::string typed(44, '1');
    EXPECT_EQ(run_double(-1e300, 1e300, 0, typed + "12\r"),
              11111111111111111111111111111111111111111111.0);
    EXPECT_EQ(shown, "0" + typed + "\n");
    EXPECT_EQ(error_beeps(), 2);
}

TEST_F(EntryTest, DoubleStartTextBeyondTheLimitRefusesTypingUntilErased) {
    // 46 characters: "-" and 45 digits.
    const double v = -9.999999999999999e44;
    const std::string start = "-999999999999999900000000000000000000000000000";
    ASSERT_EQ(start.size(), 46u);
    EXPECT_EQ(run_double(-1e300, 0, v, "1\b1\b1\r"),
              -99999999999999990000000000000000000000000001.0);
    EXPECT_EQ(shown, start + "\b \b\b \b1\n");
    EXPECT_EQ(error_beeps(), 2);
}

}  // namespace
