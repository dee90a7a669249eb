// Keyboard access through the BIOS keyboard buffer, and the text cursor.
//
// A key word is the BIOS buffer's entry: scan code high, ASCII code low
// (0xE0 low for the gray keys of the cursor block; 0xE0 high for keypad
// Enter and "/"); 0 is the Ctrl-Break mark. A key code, as read_key returns
// it, is the ASCII code for a character key and the scan code times 256 for
// any other key, so a gray cursor key reads like its keypad twin.
#pragma once

#include <cstdint>

#include "q7/export.h"

constexpr uint16_t KEY_CTRL_C = 3;  // also Ctrl-Break
constexpr uint16_t KEY_BACKSPACE = 8;
constexpr uint16_t KEY_ENTER = 13;
constexpr uint16_t KEY_ESC = 27;
constexpr uint16_t KEY_SPACE = 32;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_LEFT = 0x4B00;
constexpr uint16_t KEY_RIGHT = 0x4D00;
constexpr uint16_t KEY_DOWN = 0x5000;

constexpr int GRAY_KEY_COUNT = 20;
constexpr int KEYPAD_KEY_COUNT = 36;
// The gray keys of the cursor block, plain and with Ctrl.
extern Q7_EXPORT const uint16_t gray_key_table[GRAY_KEY_COUNT];
// The numeric keypad's 16 character keys, then the 20 gray keys.
extern Q7_EXPORT const uint16_t keypad_key_table[KEYPAD_KEY_COUNT];

// 1 when a key word waits in the buffer, else 0; removes nothing.
Q7_EXPORT uint16_t key_available();
// Discards every waiting key word; returns 0.
Q7_EXPORT uint16_t flush_keys();
// Waits for a key word, removes it and returns it whole; Ctrl-Break gives 3.
Q7_EXPORT uint16_t read_key_raw();
// Waits for a key and returns its key code.
Q7_EXPORT uint16_t read_key();
// Like read_key, but keypad and gray keys come back as whole key words.
Q7_EXPORT uint16_t read_key_keypad();
// The key word at the head of the buffer, left in place (3 for the
// Ctrl-Break mark). It does not wait: test key_available first.
Q7_EXPORT uint16_t peek_key();

// Text cursor on video page 0; each argument is used as a byte.
Q7_EXPORT void set_cursor_pos(uint16_t column, uint16_t row);
Q7_EXPORT uint16_t cursor_column();
Q7_EXPORT uint16_t cursor_row();
// Saves the cursor shape and hides the cursor.
Q7_EXPORT void hide_cursor();
// Sets the shape saved by hide_cursor again; nothing before the first one.
Q7_EXPORT void restore_cursor();

// Forgets the saved cursor shape, as at program start (tests).
Q7_EXPORT void keyboard_reset_for_tests();
