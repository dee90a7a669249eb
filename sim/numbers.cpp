/*
 * Reads whole numbers and seconds from text and gives nothing for malformed input rather than
 * throwing. The 32-bit readers strip the prefix or minus sign and leave digits and range to
 * parse_digits; parse_seconds scans by itself, because it saturates where the others refuse.
 */
#include "sim/numbers.h"

namespace sim {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<uint64_t> parse_digits(std::string_view s, int base, uint64_t max) {
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        const int d = hex_digit(c);
        if (d < 0 || d >= base) return std::nullopt;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Checked after every digit: the callers here pass limits of at most 32 bits, so the step
        // above cannot wrap 64 bits.
        if (v > max) return std::nullopt;
    }
    return v;
}

namespace {
bool is_hex_prefix(std::string_view s) {
    return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}
}  // namespace

std::optional<uint32_t> parse_number(std::string_view text, uint32_t max) {
    const auto v =
        is_hex_prefix(text) ? parse_digits(text.substr(2), 16, max) : parse_digits(text, 10, max);
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

std::optional<uint32_t> parse_value32(std::string_view text) {
    if (is_hex_prefix(text)) return parse_number(text, 0xFFFFFFFFu);
    if (!text.empty() && text[0] == '-') {
        const auto v = parse_digits(text.substr(1), 10, 0x80000000u);
        if (!v) return std::nullopt;
        // Two's complement by unsigned subtraction: "-1" gives 0u - 1 = 0xFFFFFFFF.
        return static_cast<uint32_t>(0u - static_cast<uint32_t>(*v));
    }
    return parse_number(text, 0xFFFFFFFFu);
}

std::optional<Time> parse_seconds(std::string_view s) {
    size_t i = 0;
    Time whole = 0;
    bool digits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        digits = true;
        // Stops growing past 1000000000, so a long run of digits cannot overflow, yet is still
        // read to the end to check the syntax.
        if (whole <= kMaxSeconds / kSecond) whole = whole * 10 + (s[i] - '0');
    }
    Time frac = 0, scale = kSecond;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            digits = true;
            if (scale > 1) {
                scale /= 10;
                // For ".25" this adds 2 * 100000000 and 5 * 10000000, which is 250000000 ns.
                frac += (s[i] - '0') * scale;
            }
        }
    }
    if (!digits || i != s.size()) return std::nullopt;
    if (whole > kMaxSeconds / kSecond) return kSecondsBeyond;
    const Time t = whole * kSecond + frac;
    return t > kMaxSeconds ? kSecondsBeyond : t;
}

}  // namespace sim
