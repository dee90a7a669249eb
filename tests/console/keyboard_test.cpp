// Keyboard access through the BIOS buffer, and the cursor helpers.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ios>
#include <ostream>
#include <string>

#include "tests/console/console_fixture.h"
#include "tests/support/case_name.h"

namespace {

// These tests feed raw 16-bit key words into a simulated BIOS keyboard ring and check what the
// console readers make of them, then check the cursor helpers against the same simulated BIOS. A
// word carries its scan code in the high byte and its character in the low byte. Words come out in
// the order pressed, so every expectation on a reader depends on the presses before it. A press
// scheduled for later tests real waiting, because simulated time has to pass before the key
// arrives.
struct KeyCase {
    const char* key;
    uint16_t word;
    uint16_t code;         // read_key
    uint16_t keypad_code;  // read_key_keypad
};
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.key << " " << q7test::hex(c.word, 4);
}

class KeyCodes : public ConsoleTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCodes, ReadersTurnKeyWordsIntoCodes) {
    // Each reader consumes one word, so the same word is queued twice. The final check for an
    // empty buffer shows that neither reader took too much or too little.
    press(GetParam().word);
    press(GetParam().word);
    EXPECT_EQ(read_key(), GetParam().code) << GetParam().key;
    EXPECT_EQ(read_key_keypad(), GetParam().keypad_code) << GetParam().key;
    EXPECT_EQ(key_available(), 0);
}

// Gray Up, 0x48E0, loses its E0 low byte in read_key and gives 0x4800, while read_key_keypad
// returns 0x48E0. Keypad Up, 0x4800, has no character and is the same through both. The zero word
// reads as 3 through both.
Q7_INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCodes,
    ::testing::Values(
        KeyCase{"a", 0x1E61, 0x61, 0x61}, KeyCase{"main 1", 0x0231, 0x31, 0x31},
        KeyCase{"keypad 1", 0x4F31, 0x31, 0x4F31}, KeyCase{"keypad Up", 0x4800, 0x4800, 0x4800},
        KeyCase{"gray Up", 0x48E0, 0x4800, 0x48E0},
        KeyCase{"gray Ctrl+Right", 0x74E0, 0x7400, 0x74E0},
        KeyCase{"gray Ctrl+PgDn", 0x76E0, 0x7600, 0x76E0},
        KeyCase{"gray Insert", 0x52E0, 0x5200, 0x52E0}, KeyCase{"keypad Enter", 0xE00D, 13, 0xE00D},
        KeyCase{"main Enter", 0x1C0D, 13, 13}, KeyCase{"keypad /", 0xE02F, '/', 0xE02F},
        KeyCase{"keypad -", 0x4A2D, 45, 0x4A2D}, KeyCase{"keypad +", 0x4E2B, '+', 0x4E2B},
        KeyCase{"keypad .", 0x532E, '.', 0x532E}, KeyCase{"F1", 0x3B00, 0x3B00, 0x3B00},
        KeyCase{"Alt+A", 0x1E00, 0x1E00, 0x1E00}, KeyCase{"Ctrl-Break", 0x0000, 3, 3},
        KeyCase{"Ctrl-C", 0x2E03, 3, 3}),
    q7test::PrintedName{});

// Every word of the two tables, as the keyboard produces them: the gray
// block reads like its keypad twin through read_key and comes back whole
// through read_key_keypad, the keypad's characters read as characters
// through read_key and come back whole through read_key_keypad. The same
// characters from the main keys are characters through both.
TEST_F(ConsoleTest, EveryTableWordReadsAsItsKindSays) {
    const uint16_t gray[] = {0x52E0, 0x53E0, 0x47E0, 0x4FE0, 0x48E0, 0x50E0, 0x4BE0,
                             0x4DE0, 0x49E0, 0x51E0, 0x92E0, 0x93E0, 0x77E0, 0x75E0,
                             0x8DE0, 0x91E0, 0x73E0, 0x74E0, 0x84E0, 0x76E0};
    const uint16_t keypad[] = {0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838,
                               0x4939, 0x5230, 0x532E, 0xE00D, 0xE02F, 0x372A, 0x4A2D, 0x4E2B};
    // Entry i here must carry the same character as keypad[i]: 0x0231 and 0x4F31 both end in 0x31.
    // The last check in the loop below enforces this pairing.
    const uint16_t main_keys[] = {0x0231, 0x0332, 0x0433, 0x0534, 0x0635, 0x0736, 0x0837, 0x0938,
                                  0x0A39, 0x0B30, 0x342E, 0x1C0D, 0x352F, 0x092A, 0x0C2D, 0x0D2B};
    for (uint16_t w : gray) {
        press(w);
        press(w);
        EXPECT_EQ(read_key(), w & 0xFF00) << std::hex << w;
        EXPECT_EQ(read_key_keypad(), w) << std::hex << w;
    }
    // The bound is the length of both arrays, so a new pair needs it raised too.
    for (int i = 0; i < 16; ++i) {
        press(keypad[i]);
        press(keypad[i]);
        press(main_keys[i]);
        EXPECT_EQ(read_key(), keypad[i] & 0xFF) << std::hex << keypad[i];
        EXPECT_EQ(read_key_keypad(), keypad[i]) << std::hex << keypad[i];
        EXPECT_EQ(read_key_keypad(), main_keys[i] & 0xFF) << std::hex << main_keys[i];
        EXPECT_EQ(main_keys[i] & 0xFF, keypad[i] & 0xFF);
    }
    EXPECT_EQ(key_available(), 0);
}

TEST_F(ConsoleTest, CtrlBreakMarkLeavesThroughDosAndReadsAs3) {
    press(0x0000);
    press(0x1E61);
    // The zero word must take the DOS path and leave the enhanced read count at 0. The ordinary
    // word after it raises that count to 1 and comes back whole, scan code included.
    EXPECT_EQ(read_key_raw(), KEY_CTRL_C);
    EXPECT_EQ(m().bios().dos_reads(), 1u);
    EXPECT_EQ(m().bios().enhanced_reads(), 0u);
    EXPECT_EQ(read_key_raw(), 0x1E61);
    EXPECT_EQ(m().bios().enhanced_reads(), 1u);
    EXPECT_TRUE(m().bios().ring_empty());
}

TEST_F(ConsoleTest, ReadKeyWaitsForTheNextKey) {
    press_at(2 * sim::kSecond, 0x011B);
    EXPECT_EQ(read_key(), KEY_ESC);
    EXPECT_GE(m().clock().now(), 2 * sim::kSecond);
    EXPECT_TRUE(m().services().interrupts_enabled());
}

TEST_F(ConsoleTest, KeyWaitingWithoutAKeyEndsAtTheTimeLimit) {
    // Nothing is pressed or scheduled, so only the simulator can end this wait, by throwing
    // sim::Halt.
    EXPECT_THROW(read_key(), sim::Halt);
}

TEST_F(ConsoleTest, PeekKeyLeavesTheKeyInPlace) {
    press(0x1E61);
    EXPECT_EQ(peek_key(), 0x1E61);
    EXPECT_EQ(key_available(), 1);
    EXPECT_EQ(read_key(), 0x61);

    // The ring is empty again here, so the zero word is at its head. It must still count as a
    // waiting key although its value is 0.
    press(0x0000);
    EXPECT_EQ(peek_key(), KEY_CTRL_C);
    EXPECT_EQ(key_available(), 1);
}

TEST_F(ConsoleTest, KeyAvailableRemovesNothingAndLeavesInterruptsOn) {
    EXPECT_EQ(key_available(), 0);
    press(0x3920);
    EXPECT_EQ(key_available(), 1);
    EXPECT_EQ(key_available(), 1);
    EXPECT_EQ(m().bios().keys_waiting(), 1);
    EXPECT_TRUE(m().services().interrupts_enabled());
}

TEST_F(ConsoleTest, FlushKeysDiscardsEverythingUntilTheNextKey) {
    // The zero word is included so that flushing has to get past a Ctrl-Break mark as well as
    // ordinary keys.
    for (uint16_t w : std::initializer_list<uint16_t>{0x1E61, 0x3062, 0x0000}) press(w);
    EXPECT_EQ(flush_keys(), 0);
    EXPECT_EQ(key_available(), 0);
    EXPECT_TRUE(m().services().interrupts_enabled());
    press_at(m().clock().now() + sim::kSecond, 0x1C0D);
    EXPECT_EQ(read_key(), KEY_ENTER);
}

TEST_F(ConsoleTest, RingWrapsAroundItsEnd) {
    // Two rounds of the ring one key at a time, then a full ring that
    // straddles its end.
    for (int i = 0; i < 32; ++i) {
        press(static_cast<uint16_t>(0x1E00 | ('a' + i % 26)));
        EXPECT_EQ(read_key(), 'a' + i % 26);
    }
    // Counting from slot 0, the 32 keys above end where they began and these seven move the head
    // to slot 7. The 15 keys that follow then fill slots 7 to 15 and 0 to 5.
    for (int i = 0; i < 7; ++i) {
        press(0x0231);
        read_key();
    }
    for (int i = 0; i < 15; ++i) press(static_cast<uint16_t>(0x0200 | ('A' + i)));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(read_key(), 'A' + i);
    EXPECT_EQ(key_available(), 0);
}

TEST_F(ConsoleTest, SixteenthKeyIsLostInAFullRing) {
    for (int i = 0; i < 16; ++i) press(static_cast<uint16_t>(0x0200 | ('A' + i)));
    int read = 0;
    // The loop asks before each read because a read from the empty ring would wait until
    // sim::Halt. The 15 keys read are 'A' to 'O'; the sixteenth, 'P', is the one dropped.
    while (key_available()) {
        EXPECT_EQ(read_key(), 'A' + read);
        ++read;
    }
    EXPECT_EQ(read, 15);
}

// --- Cursor helpers ------------------------------------------------------------

TEST_F(ConsoleTest, CursorPositionGoesThroughTheBios) {
    set_cursor_pos(79, 24);
    EXPECT_EQ(m().bios().cursor_column(), 79);
    EXPECT_EQ(m().bios().cursor_row(), 24);
    EXPECT_EQ(cursor_column(), 79);
    EXPECT_EQ(cursor_row(), 24);
    set_cursor_pos(0x105, 0x207);  // each argument used as a byte
    EXPECT_EQ(cursor_column(), 5);
    EXPECT_EQ(cursor_row(), 7);
}

TEST_F(ConsoleTest, RestoreBeforeAnyHideChangesNothing) {
    m().services().bios_set_cursor_shape(0x0D0E);
    // The count is taken after the test's own set. It exposes a restore that sets the same shape
    // again, which comparing shapes alone would miss.
    const int sets = m().bios().cursor_shape_sets();
    restore_cursor();
    EXPECT_EQ(m().bios().cursor_shape_sets(), sets);
    EXPECT_EQ(m().bios().cursor_shape(), 0x0D0E);
}

TEST_F(ConsoleTest, HideSavesTheShapeAndEveryRestoreSetsItAgain) {
    m().services().bios_set_cursor_shape(0x0D0E);
    hide_cursor();
    // The start byte 0x20 has bit 5 set, which turns the cursor off in the BIOS shape call.
    EXPECT_EQ(m().bios().cursor_shape(), 0x201F);
    restore_cursor();
    EXPECT_EQ(m().bios().cursor_shape(), 0x0D0E);
    // A different shape is set between the restores to show that the first one did not use up the
    // saved value: the second must replace 0x0001 with 0x0D0E.
    m().services().bios_set_cursor_shape(0x0001);
    restore_cursor();
    EXPECT_EQ(m().bios().cursor_shape(), 0x0D0E);
}

}  // namespace
