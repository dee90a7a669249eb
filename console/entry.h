// Console line editors for one number each: a field that starts as the
// current value's text, is edited at its end (typing, Backspace) and is
// accepted with Enter only when its value lies within the bounds. Every
// refused key sounds error_beep and changes nothing.
#pragma once

#include <cstdint>

#include "q7/export.h"

// Exit keys of enter_long; the status word receives the one that ended it.
constexpr uint16_t EXIT_ON_ESC = 0x01;
constexpr uint16_t EXIT_ON_LEFT = 0x10;
constexpr uint16_t EXIT_ON_RIGHT = 0x20;
constexpr uint16_t EXIT_ON_UP = 0x40;
constexpr uint16_t EXIT_ON_DOWN = 0x80;

// Field limits: typing is refused while the field holds this many
// characters or more.
constexpr int LONG_FIELD_CHARS = 10;
constexpr int DOUBLE_FIELD_CHARS = 45;

// Edits a signed 32-bit value; digits and "-" may be typed. Returns the
// value accepted with Enter (status 0; newline = 1 prints a line break), or
// after an enabled exit key current clamped to the bounds, with the key's
// flag in *status. A text whose value lies beyond the 32-bit range lies
// outside every pair of bounds and is refused.
Q7_EXPORT int32_t enter_long(int32_t min, int32_t max, int32_t current, uint16_t newline,
                             uint16_t exit_flags, uint16_t* status);

// Edits a double; "+-.0123456789DEde" may be typed, D counting as E. Returns
// the value accepted with Enter (status 0; a zero comes back as +0.0), or
// after Esc current clamped to the bounds, with status 1.
Q7_EXPORT double enter_double(double min, double max, double current, uint16_t newline,
                              uint16_t* status);
