// Number syntax, one set of rules for the key scripts and the programs'
// options: whole numbers in decimal or 0x hex, 32-bit values, seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/time.h"

namespace sim {

// The value of a hex digit (either case), or -1.
int hex_digit(char c);

// Digits in base 10 or 16 (at least one, nothing else), as long as the
// value stays at most max.
std::optional<uint64_t> parse_digits(std::string_view text, int base, uint64_t max);

// A number in decimal or 0x hex (0X too), at most max.
std::optional<uint32_t> parse_number(std::string_view text, uint32_t max);

// A 32-bit value: decimal with an optional minus (-2147483648 up to
// 4294967295) or hex up to 0xFFFFFFFF; the bits of the value.
std::optional<uint32_t> parse_value32(std::string_view text);

// The most seconds parse_seconds tells apart: any longer time reads as
// kSecondsBeyond.
constexpr Time kMaxSeconds = 1000000000 * kSecond;
constexpr Time kSecondsBeyond = kMaxSeconds + 1;

// Seconds as digits with an optional fraction ("2", "0.5", ".25", "3."),
// to the nanosecond (digits beyond the ninth place are cut). Nothing for
// any other text (signs, exponents, blanks); kSecondsBeyond for more than
// kMaxSeconds.
std::optional<Time> parse_seconds(std::string_view text);

}  // namespace sim
