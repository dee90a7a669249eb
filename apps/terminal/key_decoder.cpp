#include "apps/terminal/key_decoder.h"

#include <termkey.h>

#include <cstring>

#include "apps/terminal/terminal_keys.h"

namespace apps {

namespace {

constexpr uint8_t kEscByte = 0x1B;
// A partial sequence longer than this is no key: it is skipped to its end.
constexpr size_t kMaxPending = 1024;

uint8_t at(std::string_view s, size_t i) {
    return static_cast<uint8_t>(s[i]);
}

bool is_string_introducer(uint8_t c) {
    return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X';
}

bool is_introducer(uint8_t c) {
    return c == '[' || c == 'O' || is_string_introducer(c);
}

// The parameters of a CSI: decimal numbers separated by ";" (-1 for an
// empty one); false for anything else (private markers, ":" sub-fields,
// numbers too long to mean a key).
bool parse_params(std::string_view p, std::vector<long>& out) {
    out.clear();
    if (p.empty()) return true;
    long v = -1;
    int digits = 0;
    for (char c : p) {
        if (c == ';') {
            out.push_back(v);
            v = -1;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 7) return false;
            v = (v < 0 ? 0 : v * 10) + (c - '0');
        } else {
            return false;
        }
    }
    out.push_back(v);
    return out.size() <= 3;
}

bool is_modifier(long m) {
    return m >= 1 && m <= 8;  // 1 + Shift, Alt, Ctrl bits
}

// The CSI forms libtermkey decodes into keys soundly.
bool sound_csi(std::string_view params, uint8_t final) {
    std::vector<long> p;
    if (!parse_params(params, p)) return false;
    switch (final) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'H':
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
        case 'Z':
            // Cursor and F1..F4 keys: plain, or "1;modifier".
            return p.empty() || (p.size() == 2 && (p[0] == -1 || p[0] == 1) && is_modifier(p[1]));
        case '~': {
            // "number ~" and "number;modifier ~" of the editing and function keys.
            if (p.empty() || p.size() > 2) return false;
            if (p.size() == 2 && !is_modifier(p[1])) return false;
            const long n = p[0];
            return (n >= 1 && n <= 8) || (n >= 11 && n <= 15) || (n >= 17 && n <= 21) ||
                   (n >= 23 && n <= 26) || n == 28 || n == 29 || (n >= 31 && n <= 34);
        }
        case 'u': {
            // "code u", "code;modifier u": a character by its code point.
            if (p.empty() || p.size() > 2) return false;
            if (p.size() == 2 && !is_modifier(p[1])) return false;
            const long cp = p[0];
            return cp >= 1 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        default:
            return false;
    }
}

// The SS3 keys: cursor keys, F1..F4, the keypad in application mode.
bool sound_ss3(uint8_t final) {
    return std::strchr("ABCDEFHPQRSMXjklmnopqrstuvwxy", final) != nullptr && final != 0;
}

// An SS3 sequence the numeric keypad sends in application mode: Enter,
// "=", "*", "+", ",", "-", ".", "/", "0".."9".
bool is_keypad_ss3(const char* s) {
    return s[0] == '\x1b' && s[1] == 'O' && s[2] != '\0' && s[3] == '\0' &&
           std::strchr("MXjklmnopqrstuvwxy", s[2]) != nullptr;
}

}  // namespace

KeyDecoder::KeyDecoder(const char* term) : plain_(term == nullptr || *term == '\0') {
    // libtermkey is never given a null type (its terminfo loader asserts on
    // one); an unknown type only leaves it without key strings.
    const int flags = TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_NOSTART;
    tk_ = termkey_new_abstract(plain_ ? "dumb" : term, flags);
    if (!tk_) {
        plain_ = true;
        tk_ = termkey_new_abstract("dumb", flags);
    }
    if (!tk_) std::abort();  // out of memory
    termkey_hook_terminfo_getstr(tk_, &KeyDecoder::getstr_hook, this);
    termkey_start(tk_);
    termkey_set_canonflags(tk_, termkey_get_canonflags(tk_) | TERMKEY_CANON_DELBS);
}

KeyDecoder::~KeyDecoder() {
    termkey_destroy(tk_);
}

// libtermkey asks for each key string of the terminal type: the escape
// sequences among them are known whole. The X10 mouse prefix is kept from
// it (mouse reports are framed and dropped here).
const char* KeyDecoder::getstr_hook(const char* name, const char* value, void* data) {
    auto* self = static_cast<KeyDecoder*>(data);
    if (self->plain_ || !value || std::strcmp(name, "key_mouse") == 0) return nullptr;
    // The keypad's own application-mode sequences stay the keypad's keys
    // under every terminal type: some types list them as other keys
    // (xterm's "kent" as Enter, vt100's "kf5".."kf10" for keypad 4..9).
    if (is_keypad_ss3(value)) return nullptr;
    if (value[0] == '\x1b' && value[1] != '\0') self->known_.emplace_back(value);
    return value;
}

void KeyDecoder::push(std::string_view bytes, std::vector<uint16_t>& out) {
    buf_.append(bytes);
    run(out, false);
}

void KeyDecoder::force(std::vector<uint16_t>& out) {
    // A string or sequence being skipped ends with the pause.
    if (skip_ != Skip::None) {
        skip_ = Skip::None;
        buf_.clear();
    }
    run(out, true);
}

void KeyDecoder::run(std::vector<uint16_t>& out, bool force) {
    while (!buf_.empty()) {
        if (skip_ != Skip::None) {
            if (!skip_step()) return;
            continue;
        }
        Token t = scan(0, true);
        if (t.kind == Kind::Incomplete) {
            if (!force) {
                if (buf_.size() > kMaxPending) {
                    const size_t intro = at(buf_, 1) == kEscByte ? 2 : 1;
                    skip_ = buf_.size() > intro && is_string_introducer(at(buf_, intro))
                                ? Skip::String
                                : Skip::Csi;
                    buf_.clear();
                }
                return;
            }
            t = forced();
        }
        switch (t.kind) {
            case Kind::Pass:
                decode(std::string_view(buf_).substr(0, t.len), out);
                break;
            case Kind::AltIntro: {
                TermKeyKey key{};
                key.type = TERMKEY_TYPE_UNICODE;
                key.code.codepoint = at(buf_, 1);
                key.modifiers = TERMKEY_KEYMOD_ALT;
                for (uint16_t w : termkey_key_words(key)) out.push_back(w);
                break;
            }
            default:
                break;
        }
        buf_.erase(0, t.len);
    }
}

// Skips a sequence too long to be a key up to its end; false when the
// bytes so far end before it.
bool KeyDecoder::skip_step() {
    size_t i = 0;
    for (; i < buf_.size(); ++i) {
        const uint8_t c = at(buf_, i);
        if (skip_ == Skip::Csi) {
            if (c >= 0x20 && c <= 0x3F) continue;
            if (c >= 0x40 && c <= 0x7E) ++i;
            skip_ = Skip::None;
            break;
        }
        if (c == 0x07 || c == 0x18 || c == 0x1A) {
            ++i;
            skip_ = Skip::None;
            break;
        }
        if (c == kEscByte) {
            if (i + 1 >= buf_.size()) break;
            if (buf_[i + 1] == '\\') i += 2;
            skip_ = Skip::None;
            break;
        }
    }
    buf_.erase(0, i);
    return skip_ == Skip::None;
}

KeyDecoder::Token KeyDecoder::scan(size_t i, bool allow_alt) const {
    if (at(buf_, i) != kEscByte) return scan_char(i);
    const std::string_view rest = std::string_view(buf_).substr(i);
    // The terminal type's own key strings, whole.
    size_t known = 0;
    for (const auto& k : known_) {
        if (rest.size() >= k.size()) {
            if (rest.compare(0, k.size(), k) == 0 && k.size() > known) known = k.size();
        } else if (k.compare(0, rest.size(), rest) == 0) {
            return {Kind::Incomplete};
        }
    }
    if (known) return {Kind::Pass, known};
    if (rest.size() < 2) return {Kind::Incomplete};
    const uint8_t c = at(rest, 1);
    if (c == '[') return scan_csi(i);
    if (is_string_introducer(c)) return scan_string(i);
    if (c == 'O') {
        if (rest.size() < 3) return {Kind::Incomplete};
        const uint8_t f = at(rest, 2);
        if (f >= 0x40 && f <= 0x7E) return {sound_ss3(f) ? Kind::Pass : Kind::Drop, 3};
        return {Kind::Pass, 2};  // Alt-O
    }
    if (c == kEscByte) {
        // Esc before a sequence: Alt with its key, or Esc alone before
        // another Alt key.
        if (!allow_alt) return {Kind::Pass, 1};
        const Token t = scan(i + 1, false);
        if (t.kind == Kind::Incomplete) return t;
        if (t.kind == Kind::Drop && t.garbage) return {Kind::Pass, 1};
        return {t.kind, t.len + 1};
    }
    // Alt with a character.
    const Token t = scan_char(i + 1);
    if (t.kind == Kind::Incomplete) return t;
    if (t.kind == Kind::Drop) return {Kind::Pass, 1};  // Esc, then the byte is dropped
    return {Kind::Pass, t.len + 1};
}

// A byte below 0x80, or a UTF-8 character (shortest form, no surrogates).
KeyDecoder::Token KeyDecoder::scan_char(size_t i) const {
    const uint8_t b = at(buf_, i);
    if (b < 0x80) return {Kind::Pass, 1};
    const size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                       : b >= 0xE0 && b <= 0xEF ? 3
                       : b >= 0xF0 && b <= 0xF4 ? 4
                                                : 0;
    if (len == 0) return {Kind::Drop, 1, true};
    for (size_t k = 1; k < len; ++k) {
        if (i + k >= buf_.size()) return {Kind::Incomplete};
        const uint8_t c = at(buf_, i + k);
        uint8_t lo = 0x80, hi = 0xBF;
        if (k == 1) {
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        if (c < lo || c > hi) return {Kind::Drop, 1, true};
    }
    return {Kind::Pass, len};
}

// ESC [ parameters (0x30..0x3F) intermediates (0x20..0x2F) final (0x40..0x7E),
// and the X10 mouse report ESC [ M with its three bytes.
KeyDecoder::Token KeyDecoder::scan_csi(size_t i) const {
    const std::string_view s = std::string_view(buf_).substr(i);
    size_t j = 2;
    if (j >= s.size()) return {Kind::Incomplete};
    if (s[j] == 'M') return s.size() < 6 ? Token{Kind::Incomplete} : Token{Kind::Drop, 6};
    while (j < s.size() && at(s, j) >= 0x30 && at(s, j) <= 0x3F) ++j;
    const size_t params_end = j;
    while (j < s.size() && at(s, j) >= 0x20 && at(s, j) <= 0x2F) ++j;
    if (j >= s.size()) return {Kind::Incomplete};
    const uint8_t f = at(s, j);
    // Broken off by a byte that has no place in it: what came is dropped,
    // that byte is read anew.
    if (f < 0x40 || f > 0x7E) return {Kind::Drop, j};
    const bool sound = params_end == j && sound_csi(s.substr(2, params_end - 2), f);
    return {sound ? Kind::Pass : Kind::Drop, j + 1};
}

// ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM), ESC X (SOS): a string
// ended by BEL or ST (ESC \); CAN and SUB cancel it, another ESC breaks it.
KeyDecoder::Token KeyDecoder::scan_string(size_t i) const {
    const std::string_view s = std::string_view(buf_).substr(i);
    for (size_t j = 2; j < s.size(); ++j) {
        const uint8_t c = at(s, j);
        if (c == 0x07 || c == 0x18 || c == 0x1A) return {Kind::Drop, j + 1};
        if (c == kEscByte) {
            if (j + 1 >= s.size()) return {Kind::Incomplete};
            return {Kind::Drop, s[j + 1] == '\\' ? j + 2 : j};
        }
    }
    return {Kind::Incomplete};
}

// The partial sequence at the head when the wait for its rest is over.
KeyDecoder::Token KeyDecoder::forced() const {
    if (at(buf_, 0) != kEscByte) return {Kind::Drop, buf_.size()};  // half a character
    if (buf_.size() == 1) return {Kind::Pass, 1};                   // a lone Esc
    const uint8_t c = at(buf_, 1);
    if (c == kEscByte) return {Kind::Pass, 1};  // Esc, and the rest on its own
    if (is_introducer(c)) {
        // Alt with "[", "O", "]", "P"... as typed; a sequence broken off
        // gives no key.
        if (buf_.size() == 2) return {Kind::AltIntro, 2};
        return {Kind::Drop, buf_.size()};
    }
    return {Kind::Pass, 1};  // Esc before half a character
}

// One whole form, decoded by libtermkey on its own: its first key counts.
void KeyDecoder::decode(std::string_view token, std::vector<uint16_t>& out) {
    termkey_push_bytes(tk_, token.data(), token.size());
    TermKeyKey key;
    TermKeyResult r = termkey_getkey(tk_, &key);
    if (r == TERMKEY_RES_AGAIN) r = termkey_getkey_force(tk_, &key);
    if (r == TERMKEY_RES_KEY)
        for (uint16_t w : termkey_key_words(key)) out.push_back(w);
    // Nothing of the form stays behind for the next one.
    while (termkey_getkey_force(tk_, &key) == TERMKEY_RES_KEY) {
    }
}

std::vector<uint16_t> decode_terminal_bytes(std::string_view bytes, const char* term) {
    KeyDecoder d(term);
    std::vector<uint16_t> out;
    d.push(bytes, out);
    d.force(out);
    return out;
}

}  // namespace apps
