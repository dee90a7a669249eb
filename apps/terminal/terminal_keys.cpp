#include "apps/terminal/terminal_keys.h"

#include <cstring>

namespace apps {

using namespace sim::keys;

namespace {

uint8_t scan_of(char c) {
    return us_scan_code(c);
}

uint16_t word(uint8_t scan, uint8_t ascii) {
    return key_word(scan, ascii);
}

// Ctrl with a character: the key of that character, the C0 code
// (Ctrl-A 0x1E01 .. Ctrl-Z 0x2C1A, Ctrl-\ 0x2B1C and so on).
std::optional<uint16_t> ctrl_word(long cp) {
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    if ((cp >= 'a' && cp <= 'z') || cp == '\\' || cp == ']' || cp == '^' || cp == '_')
        return word(scan_of(static_cast<char>(cp)), static_cast<uint8_t>(cp & 0x1F));
    return std::nullopt;
}

// Alt with a character: the PC's Alt words, scan code only; Alt with the
// main-row digits, "-" and "=" has codes of its own (0x7800..0x8300).
std::optional<uint16_t> alt_word(long cp) {
    if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    if (cp >= 'a' && cp <= 'z') return word(scan_of(static_cast<char>(cp)), 0);
    if (cp >= '1' && cp <= '9') return word(static_cast<uint8_t>(0x78 + (cp - '1')), 0);
    if (cp == '0') return word(0x81, 0);
    if (cp == '-') return word(0x82, 0);
    if (cp == '=') return word(0x83, 0);
    return std::nullopt;
}

// F1..F12, plain and with Shift, Ctrl or Alt.
std::optional<uint16_t> function_word(int n, int mods) {
    // Terminfo numbers the modified keys on: F13..F24 are Shift with
    // F1..F12, F25..F36 Ctrl, F49..F60 Alt.
    if (mods == 0 && n > 12 && n <= 60) {
        static constexpr int kBank[4] = {TERMKEY_KEYMOD_SHIFT, TERMKEY_KEYMOD_CTRL, -1,
                                         TERMKEY_KEYMOD_ALT};
        mods = kBank[(n - 13) / 12];
        n = (n - 1) % 12 + 1;
        if (mods < 0) return std::nullopt;
    }
    if (n < 1 || n > 12) return std::nullopt;
    static constexpr uint8_t kBase10[4] = {0x3B, 0x54, 0x5E, 0x68};  // plain, shift, ctrl, alt
    static constexpr uint8_t kBase11[4] = {0x85, 0x87, 0x89, 0x8B};
    int set;
    switch (mods) {
        case 0:
            set = 0;
            break;
        case TERMKEY_KEYMOD_SHIFT:
            set = 1;
            break;
        case TERMKEY_KEYMOD_CTRL:
            set = 2;
            break;
        case TERMKEY_KEYMOD_ALT:
            set = 3;
            break;
        default:
            return std::nullopt;
    }
    const int scan = n <= 10 ? kBase10[set] + n - 1 : kBase11[set] + n - 11;
    return word(static_cast<uint8_t>(scan), 0);
}

// The gray cursor block: plain, with Ctrl, and with Alt (the enhanced
// keyboard's Alt words carry no 0xE0 byte).
struct GrayKey {
    TermKeySym sym;
    uint16_t plain;
    uint16_t ctrl;
    uint16_t alt;
};
constexpr GrayKey kGray[] = {
    {TERMKEY_SYM_UP, kUp, 0x8DE0, 0x9800},
    {TERMKEY_SYM_DOWN, kDown, 0x91E0, 0xA000},
    {TERMKEY_SYM_LEFT, kLeft, 0x73E0, 0x9B00},
    {TERMKEY_SYM_RIGHT, kRight, 0x74E0, 0x9D00},
    {TERMKEY_SYM_HOME, kHome, 0x77E0, 0x9700},
    {TERMKEY_SYM_END, kEnd, 0x75E0, 0x9F00},
    {TERMKEY_SYM_FIND, kHome, 0x77E0, 0x9700},
    {TERMKEY_SYM_SELECT, kEnd, 0x75E0, 0x9F00},
    {TERMKEY_SYM_PAGEUP, kPageUp, 0x84E0, 0x9900},
    {TERMKEY_SYM_PAGEDOWN, kPageDown, 0x76E0, 0xA100},
    {TERMKEY_SYM_INSERT, kInsert, 0x92E0, 0xA200},
    {TERMKEY_SYM_DELETE, kDelete, 0x93E0, 0xA300},
};

std::optional<uint16_t> keypad_word(TermKeySym sym) {
    if (sym >= TERMKEY_SYM_KP0 && sym <= TERMKEY_SYM_KP9)
        return kKeypadDigit[sym - TERMKEY_SYM_KP0];
    switch (sym) {
        case TERMKEY_SYM_KPENTER:
            return kKeypadEnter;
        case TERMKEY_SYM_KPPLUS:
            return kKeypadPlus;
        case TERMKEY_SYM_KPMINUS:
            return kKeypadMinus;
        case TERMKEY_SYM_KPMULT:
            return kKeypadStar;
        case TERMKEY_SYM_KPDIV:
            return kKeypadSlash;
        case TERMKEY_SYM_KPPERIOD:
            return kKeypadPeriod;
        case TERMKEY_SYM_BEGIN:  // keypad 5 with NumLock off
            return word(0x4C, 0);
        default:
            return std::nullopt;
    }
}

// A key without Alt.
std::optional<uint16_t> plain_word(const TermKeyKey& key, int mods) {
    switch (key.type) {
        case TERMKEY_TYPE_UNICODE:
            // A terminal whose Backspace sends ^H.
            if (mods == TERMKEY_KEYMOD_CTRL && key.code.codepoint == 'h') return kBackspace;
            if (mods == TERMKEY_KEYMOD_CTRL) return ctrl_word(key.code.codepoint);
            if ((mods & ~TERMKEY_KEYMOD_SHIFT) == 0 && key.code.codepoint >= 0x20 &&
                key.code.codepoint <= 0x7E)
                return char_key_word(static_cast<char>(key.code.codepoint));
            return std::nullopt;
        case TERMKEY_TYPE_FUNCTION:
            return function_word(key.code.number, mods);
        case TERMKEY_TYPE_KEYSYM:
            break;
        default:
            return std::nullopt;
    }
    const TermKeySym sym = key.code.sym;
    switch (sym) {
        case TERMKEY_SYM_BACKSPACE:
        case TERMKEY_SYM_DEL:
            return kBackspace;
        case TERMKEY_SYM_TAB:
            return mods == TERMKEY_KEYMOD_SHIFT ? word(0x0F, 0) : kTab;
        case TERMKEY_SYM_ENTER:
            return kEnter;
        case TERMKEY_SYM_ESCAPE:
            return kEsc;
        case TERMKEY_SYM_SPACE:
            return kSpace;
        default:
            break;
    }
    for (const auto& g : kGray)
        if (g.sym == sym) return (mods & TERMKEY_KEYMOD_CTRL) ? g.ctrl : g.plain;
    return keypad_word(sym);
}

// Whether a key's type and code are values libtermkey defines. Its CSI
// parser has been seen to fill keys from outside its tables; the fields are
// read as plain integers so that no out-of-range enumerator is ever loaded.
bool well_formed(const TermKeyKey& key) {
    int type;
    static_assert(sizeof type == sizeof key.type);
    std::memcpy(&type, &key.type, sizeof type);
    switch (type) {
        case TERMKEY_TYPE_UNICODE:
            return key.code.codepoint >= 0 && key.code.codepoint <= 0x10FFFF;
        case TERMKEY_TYPE_FUNCTION:
            return key.code.number >= 1 && key.code.number <= 255;
        case TERMKEY_TYPE_KEYSYM: {
            int sym;
            static_assert(sizeof sym == sizeof key.code.sym);
            std::memcpy(&sym, &key.code.sym, sizeof sym);
            return sym > TERMKEY_SYM_NONE && sym < TERMKEY_N_SYMS;
        }
        default:
            return false;  // mouse, reports, strings, unknown CSI: no key
    }
}

}  // namespace

uint16_t byte_key_word(uint8_t byte) {
    switch (byte) {
        case 0x1B:
            return kEsc;
        case '\r':
        case '\n':
            return kEnter;
        case 0x08:
        case 0x7F:
            return kBackspace;
        case 0x09:
            return kTab;
        default:
            break;
    }
    if (byte >= 0x20 && byte <= 0x7E) return *char_key_word(static_cast<char>(byte));
    if (byte >= 0x80) return byte;
    if (byte == 0) return word(0x03, 0);  // Ctrl-@
    return *ctrl_word(byte | 0x40);       // 0x01..0x1F but the ones above
}

std::vector<uint16_t> termkey_key_words(const TermKeyKey& key) {
    if (!well_formed(key)) return {};
    const int mods = key.modifiers;
    if (!(mods & TERMKEY_KEYMOD_ALT)) {
        if (auto w = plain_word(key, mods)) return {*w};
        return {};
    }
    const int rest = mods & ~TERMKEY_KEYMOD_ALT;
    if (key.type == TERMKEY_TYPE_UNICODE && (rest & ~TERMKEY_KEYMOD_SHIFT) == 0) {
        if (auto w = alt_word(key.code.codepoint)) return {*w};
    }
    if (key.type == TERMKEY_TYPE_FUNCTION && rest == 0) {
        if (auto w = function_word(key.code.number, TERMKEY_KEYMOD_ALT)) return {*w};
    }
    // Alt with a gray key (Alt-Up is one sequence, "\e[1;3A", or Esc with
    // the key's): the PC's Alt word, never an Esc the user did not type.
    if (key.type == TERMKEY_TYPE_KEYSYM && rest == 0) {
        for (const auto& g : kGray)
            if (g.sym == key.code.sym) return {g.alt};
    }
    // Esc typed just before the key.
    if (auto w = plain_word(key, rest)) return {kEsc, *w};
    return {kEsc};
}

}  // namespace apps
