/*
 * Makes any bytes fit for a message; the text is cut before it is escaped, so an escape is not
 * split.
 */
#include "sim/quoted.h"

#include <cstdio>

namespace sim {

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, or a byte from 0x80 up could print sign-extended.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string shown(std::string_view text, size_t max) {
    std::string out = "\"" + escaped(text.substr(0, max));
    if (text.size() > max) out += "...";
    return out + "\"";
}

}  // namespace sim
