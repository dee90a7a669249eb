// Typed input as key words of the PC's enhanced keyboard (sim/key_words.h):
// a byte of input that does not come from a terminal, and a key that
// libtermkey has decoded from a terminal.
#pragma once

#include <termkey.h>

#include <cstdint>
#include <vector>

#include "sim/key_words.h"

namespace apps {

// A byte of non-terminal input taken as a typed character: 0x1B is Esc,
// "\r" and "\n" are Enter, 0x08 and 0x7F Backspace, 0x09 Tab, other
// control bytes Ctrl with their letter (0x03 is Ctrl-C), printable ASCII
// as above; a byte from 0x80 up enters with scan code 0.
uint16_t byte_key_word(uint8_t byte);

// A key decoded by libtermkey, as the key words it stands for (usually one;
// none for keys the PC keyboard has no word for, nor for a key whose type
// or code is no value libtermkey defines). Alt with a letter, a digit,
// "-", "=", a function key or a key of the gray cursor block gives the PC's
// Alt word; Alt with any other key is what the terminal really sent: Esc,
// then that key.
std::vector<uint16_t> termkey_key_words(const TermKeyKey& key);

}  // namespace apps
