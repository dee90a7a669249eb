// Keyboard access: the BIOS keyboard buffer read and tested through the
// platform door, the key code tables, and the text cursor through the
// video services.
#include "console/keyboard.h"

#include "platform/platform.h"

// Each word has 0xE0 as its low byte. read_key uses this table to drop that byte, so 0x48E0 comes
// back as 0x4800.
const uint16_t gray_key_table[GRAY_KEY_COUNT] = {
    0x52E0, 0x53E0, 0x47E0, 0x4FE0, 0x48E0, 0x50E0, 0x4BE0, 0x4DE0, 0x49E0, 0x51E0,
    0x92E0, 0x93E0, 0x77E0, 0x75E0, 0x8DE0, 0x91E0, 0x73E0, 0x74E0, 0x84E0, 0x76E0,
};

// The first 16 words carry a character in the low byte, and the remaining 20 repeat
// gray_key_table. read_key_keypad returns a match whole, so 0x4F31 stays distinct from a plain '1'
// (0x31).
const uint16_t keypad_key_table[KEYPAD_KEY_COUNT] = {
    0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939, 0x5230, 0x532E, 0xE00D,
    0xE02F, 0x372A, 0x4A2D, 0x4E2B, 0x52E0, 0x53E0, 0x47E0, 0x4FE0, 0x48E0, 0x50E0, 0x4BE0, 0x4DE0,
    0x49E0, 0x51E0, 0x92E0, 0x93E0, 0x77E0, 0x75E0, 0x8DE0, 0x91E0, 0x73E0, 0x74E0, 0x84E0, 0x76E0,
};

namespace {

// The BIOS data area and its keyboard buffer pointers.
constexpr uint16_t BIOS_SEG = 0x0040;
// Head and tail hold offsets within BIOS_SEG; equal values mean an empty buffer.
constexpr uint16_t KBD_HEAD = 0x001A;
constexpr uint16_t KBD_TAIL = 0x001C;
constexpr uint16_t CTRL_BREAK_MARK = 0;
constexpr uint16_t CURSOR_HIDDEN = 0x201F;

uint16_t saved_cursor_shape = 0;
int16_t cursor_saved = 0;

int16_t in_table(const uint16_t* table, int count, uint16_t word) {
    for (int i = 0; i < count; ++i)
        if (table[i] == word) return 1;
    return 0;
}

// A key word that is not in the caller's table: the character alone, or
// the scan code times 256 when there is none.
uint16_t plain_code(uint16_t word) {
    // For example, 0x1E61 gives 0x61, while 0x3B00 has no character and stays 0x3B00.
    if ((word & 0xFF) != 0) return word & 0xFF;
    return word;
}

}  // namespace

uint16_t key_available() {
    // With interrupts off, a keystroke cannot move the pointers between the two reads.
    plat_disable_interrupts();
    const uint16_t head = plat_peekw(BIOS_SEG, KBD_HEAD);
    const uint16_t tail = plat_peekw(BIOS_SEG, KBD_TAIL);
    plat_enable_interrupts();
    return head != tail ? 1 : 0;
}

uint16_t flush_keys() {
    plat_disable_interrupts();
    // Moving the tail onto the head empties the buffer without reading the waiting words.
    plat_pokew(BIOS_SEG, KBD_TAIL, plat_peekw(BIOS_SEG, KBD_HEAD));
    plat_enable_interrupts();
    return 0;
}

uint16_t read_key_raw() {
    // This wait must run with interrupts on, since the keyboard interrupt is what moves the tail.
    while (plat_peekw(BIOS_SEG, KBD_HEAD) == plat_peekw(BIOS_SEG, KBD_TAIL)) {
    }
    plat_disable_interrupts();
    // The inner peek gets the offset of the oldest word, the outer one the word itself, which
    // stays in the buffer.
    const uint16_t word = plat_peekw(BIOS_SEG, plat_peekw(BIOS_SEG, KBD_HEAD));
    uint16_t result;
    if (word == CTRL_BREAK_MARK) {
        // The character read here is discarded; KEY_CTRL_C stands in for it.
        plat_dos_read_char_no_echo();
        result = KEY_CTRL_C;
    } else {
        result = plat_bios_read_key();
    }
    plat_enable_interrupts();
    return result;
}

uint16_t read_key() {
    const uint16_t word = read_key_raw();
    if (in_table(gray_key_table, GRAY_KEY_COUNT, word)) return word & 0xFF00;
    return plain_code(word);
}

uint16_t read_key_keypad() {
    const uint16_t word = read_key_raw();
    if (in_table(keypad_key_table, KEYPAD_KEY_COUNT, word)) return word;
    return plain_code(word);
}

uint16_t peek_key() {
    // Nothing is removed and no key table is applied. Emptiness is not tested, so the result means
    // a waiting key only after key_available returns 1.
    const uint16_t word = plat_peekw(BIOS_SEG, plat_peekw(BIOS_SEG, KBD_HEAD));
    return word == CTRL_BREAK_MARK ? KEY_CTRL_C : word;
}

void set_cursor_pos(uint16_t column, uint16_t row) {
    // The platform call takes the row first, and both values are cut to 8 bits.
    plat_bios_set_cursor_pos(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

uint16_t cursor_column() {
    uint8_t row, column;
    uint16_t shape;
    plat_bios_get_cursor(&row, &column, &shape);
    return column;
}

uint16_t cursor_row() {
    uint8_t row, column;
    uint16_t shape;
    plat_bios_get_cursor(&row, &column, &shape);
    return row;
}

void hide_cursor() {
    uint8_t row, column;
    plat_bios_get_cursor(&row, &column, &saved_cursor_shape);
    cursor_saved = 1;
    plat_bios_set_cursor_shape(CURSOR_HIDDEN);
}

void restore_cursor() {
    // Does nothing until hide_cursor has stored a shape.
    if (cursor_saved) plat_bios_set_cursor_shape(saved_cursor_shape);
}

void keyboard_reset_for_tests() {
    saved_cursor_shape = 0;
    cursor_saved = 0;
}
