// Key words of the PC's enhanced keyboard.
//
// A key word is what the BIOS keeps in its keyboard ring: the scan code in
// the high byte, the character in the low byte (0 for keys without one,
// 0xE0 for the gray keys of the separate cursor block). Characters map to
// the keys of a US-layout keyboard: "0" is 0x0B30, "a" 0x1E61, "A" 0x1E41.
// How a terminal's input becomes key words is the programs' business
// (apps/terminal/terminal_keys.h).
#pragma once

#include <cstdint>
#include <optional>

namespace sim::keys {

constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kTab = 0x0F09;
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kSpace = 0x3920;
constexpr uint16_t kCtrlC = 0x2E03;
constexpr uint16_t kCtrlBreak = 0x0000;

// The gray cursor block.
constexpr uint16_t kUp = 0x48E0;
constexpr uint16_t kDown = 0x50E0;
constexpr uint16_t kLeft = 0x4BE0;
constexpr uint16_t kRight = 0x4DE0;
constexpr uint16_t kHome = 0x47E0;
constexpr uint16_t kEnd = 0x4FE0;
constexpr uint16_t kPageUp = 0x49E0;
constexpr uint16_t kPageDown = 0x51E0;
constexpr uint16_t kInsert = 0x52E0;
constexpr uint16_t kDelete = 0x53E0;

// The numeric keypad: digits and operators as with NumLock on, the arrows
// as with NumLock off.
constexpr uint16_t kKeypadDigit[10] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34,
                                       0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
constexpr uint16_t kKeypadEnter = 0xE00D;
constexpr uint16_t kKeypadMinus = 0x4A2D;
constexpr uint16_t kKeypadPlus = 0x4E2B;
constexpr uint16_t kKeypadStar = 0x372A;
constexpr uint16_t kKeypadSlash = 0xE02F;
constexpr uint16_t kKeypadPeriod = 0x532E;
constexpr uint16_t kKeypadUp = 0x4800;
constexpr uint16_t kKeypadDown = 0x5000;
constexpr uint16_t kKeypadLeft = 0x4B00;
constexpr uint16_t kKeypadRight = 0x4D00;

// F1..F10 are 0x3B00..0x4400.
constexpr uint16_t function_key(int n) {
    return static_cast<uint16_t>((0x3A + n) << 8);
}

// A key word from its scan code and character.
constexpr uint16_t key_word(uint8_t scan, uint8_t ascii) {
    return static_cast<uint16_t>(scan << 8 | ascii);
}

// The scan code of a printable ASCII character's key on a US keyboard
// (0 for any other character).
uint8_t us_scan_code(char c);

// A printable ASCII character (0x20..0x7E) as typed on a US keyboard;
// nothing for any other character.
std::optional<uint16_t> char_key_word(char c);

}  // namespace sim::keys
