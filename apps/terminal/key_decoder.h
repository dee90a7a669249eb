// Terminal input as PC key words, without a terminal.
//
// What a terminal sends is framed here byte by byte by its ECMA-48
// structure before libtermkey sees any of it: control sequences (CSI:
// parameters, intermediates, a final byte), SS3 sequences, the strings
// (OSC, DCS, APC, PM, SOS, ended by BEL or ST), mouse reports (X10
// "ESC [ M" and three bytes, SGR "ESC [ <"), UTF-8 characters. Only the
// forms libtermkey decodes soundly are handed to it, one whole form at a
// time: single bytes, UTF-8 characters, Alt (Esc) with either, the key
// strings of the terminal type, the SS3 keys, and the CSI keys (cursor and
// function keys with an optional modifier, "CSI number ~", "CSI code u").
// Everything else gives no key: mouse reports, strings, bracketed paste
// markers (what is pasted is typed), unknown or malformed sequences.
//
// Input is UTF-8 whatever the locale: a terminal sends its sequences in
// 7-bit form, so a byte from 0x80 up is never a control introducer (0x9B
// is not CSI, 0x8F not SS3); it is part of a UTF-8 character or, when the
// bytes are not valid UTF-8, dropped. A byte 0x9B in a non-UTF-8 locale is
// far more likely part of a character typed ("Л" is D0 9B) than an 8-bit
// CSI that no terminal sends unasked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TermKey;

namespace apps {

class KeyDecoder {
   public:
    // `term` names the terminal type whose key strings (terminfo) are known
    // besides the standard sequences; null or empty for none.
    explicit KeyDecoder(const char* term = nullptr);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // Takes bytes as read and appends the key words of what they complete.
    void push(std::string_view bytes, std::vector<uint16_t>& out);
    // Bytes wait for the rest of a sequence (a lone Esc, say).
    bool pending() const { return !buf_.empty() || skip_ != Skip::None; }
    // The wait for the rest is over: what waits is taken as it stands (a
    // lone Esc is Esc, "ESC [" is Alt-[, a sequence broken off gives no key).
    void force(std::vector<uint16_t>& out);

   private:
    enum class Kind { Incomplete, Pass, Drop, AltIntro };
    struct Token {
        Kind kind;
        size_t len = 0;
        bool garbage = false;  // a byte that is no character
    };
    enum class Skip { None, Csi, String };

    static const char* getstr_hook(const char* name, const char* value, void* data);
    void run(std::vector<uint16_t>& out, bool force);
    bool skip_step();
    Token scan(size_t at, bool allow_alt) const;
    Token scan_char(size_t at) const;
    Token scan_csi(size_t at) const;
    Token scan_string(size_t at) const;
    Token forced() const;
    void decode(std::string_view token, std::vector<uint16_t>& out);

    TermKey* tk_ = nullptr;
    bool plain_;
    std::vector<std::string> known_;  // the terminal type's key strings
    std::string buf_;
    Skip skip_ = Skip::None;
};

// The key words of `bytes` typed and then a pause (a partial sequence at the
// end is forced), decoded as by KeyDecoder(term).
std::vector<uint16_t> decode_terminal_bytes(std::string_view bytes, const char* term = nullptr);

}  // namespace apps
