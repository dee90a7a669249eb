// Typed input as PC key words: bytes of piped input, and what libtermkey
// decodes from a terminal's escape sequences.
#include "apps/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace apps {
namespace {

using namespace sim::keys;

TEST(ByteKeyWord, PipedBytesAreTypedCharacters) {
    struct Case {
        uint8_t byte;
        uint16_t word;
    };
    const Case cases[] = {
        {0x1B, kEsc},       {'\r', kEnter}, {'\n', kEnter}, {0x08, kBackspace},
        {0x7F, kBackspace}, {0x09, kTab},   {0x03, kCtrlC}, {0x01, 0x1E01},
        {0x1A, 0x2C1A},     {0x1C, 0x2B1C}, {'0', 0x0B30},  {' ', 0x3920},
        {'x', 0x2D78},      {0x00, 0x0300}, {0x80, 0x0080}, {0xE0, 0x00E0},
    };
    for (const auto& c : cases) EXPECT_EQ(byte_key_word(c.byte), c.word) << int(c.byte);
}

// Decoding through libtermkey on a known terminal type, bytes pushed in.
class TermkeyDecoding : public ::testing::Test {
   protected:
    void SetUp() override {
        tk_ = termkey_new_abstract("xterm", TERMKEY_FLAG_CTRLC);
        ASSERT_NE(tk_, nullptr);
        termkey_set_canonflags(tk_, termkey_get_canonflags(tk_) | TERMKEY_CANON_DELBS);
    }
    void TearDown() override { termkey_destroy(tk_); }

    // The key words of bytes typed at once; a partial sequence at the end
    // is forced, as after the Esc wait.
    std::vector<uint16_t> words(const std::string& bytes) {
        termkey_push_bytes(tk_, bytes.data(), bytes.size());
        std::vector<uint16_t> out;
        TermKeyKey key;
        for (;;) {
            TermKeyResult r = termkey_getkey(tk_, &key);
            if (r == TERMKEY_RES_AGAIN) r = termkey_getkey_force(tk_, &key);
            if (r != TERMKEY_RES_KEY) break;
            for (uint16_t w : termkey_key_words(key)) out.push_back(w);
        }
        return out;
    }
    TermKey* tk_ = nullptr;
};

TEST_F(TermkeyDecoding, SequencesBecomeKeyWords) {
    using V = std::vector<uint16_t>;
    struct Case {
        const char* bytes;
        V words;
    };
    const Case cases[] = {
        {"0", {0x0B30}},
        {"a", {0x1E61}},
        {" ", {kSpace}},
        {"\r", {kEnter}},
        {"\x7f", {kBackspace}},
        {"\x08", {kBackspace}},
        {"\t", {kTab}},
        {"\x1b[Z", {0x0F00}},  // Shift-Tab
        {"\x03", {kCtrlC}},
        {"\x1a", {0x2C1A}},
        {"\x1b", {kEsc}},
        {"\x1b\x1b", {kEsc, kEsc}},
        {"\x1b[A", {kUp}},
        {"\x1b[B", {kDown}},
        {"\x1b[D", {kLeft}},
        {"\x1b[C", {kRight}},
        {"\x1bOA", {kUp}},
        {"\x1b[1;5A", {0x8DE0}},  // Ctrl-Up
        {"\x1b[1;5D", {0x73E0}},  // Ctrl-Left
        {"\x1b[H", {kHome}},
        {"\x1b[F", {kEnd}},
        {"\x1b[1~", {kHome}},
        {"\x1b[4~", {kEnd}},
        {"\x1b[2~", {kInsert}},
        {"\x1b[3~", {kDelete}},
        {"\x1b[5~", {kPageUp}},
        {"\x1b[6~", {kPageDown}},
        {"\x1bOP", {0x3B00}},
        {"\x1bOS", {0x3E00}},
        {"\x1b[15~", {0x3F00}},
        {"\x1b[21~", {0x4400}},
        {"\x1b[24~", {0x8600}},    // F12
        {"\x1b[1;2P", {0x5400}},   // Shift-F1
        {"\x1b[15;5~", {0x6200}},  // Ctrl-F5
        {"\x1b[24;3~", {0x8C00}},  // Alt-F12
        {"\x1bOp", {0x5230}},      // keypad 0
        {"\x1bOq", {0x4F31}},      // keypad 1
        {"\x1bOy", {0x4939}},      // keypad 9
        {"\x1bOm", {kKeypadMinus}},
        {"\x1bOk", {kKeypadPlus}},
        {"\x1bOj", {kKeypadStar}},
        {"\x1bOo", {kKeypadSlash}},
        {"\x1bOn", {kKeypadPeriod}},
        {"\x1b"
         "a",
         {0x1E00}},  // Alt-A
        {"\x1b"
         "1",
         {0x7800}},                 // Alt-1
        {"\x1b[1;3A", {0x9800}},    // Alt-Up: never an Esc
        {"\x1b[1;3B", {0xA000}},    // Alt-Down
        {"\x1b[1;3D", {0x9B00}},    // Alt-Left
        {"\x1b[1;3C", {0x9D00}},    // Alt-Right
        {"\x1b\x1b[A", {0x9800}},   // Alt-Up as Esc and the key's sequence
        {"\x1b[5;3~", {0x9900}},    // Alt-PgUp
        {"\x1b[3;3~", {0xA300}},    // Alt-Delete
        {"\x1b[", {kEsc, 0x1A5B}},  // Esc, then "["
        {"0 \r", {0x0B30, kSpace, kEnter}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const char* p = c.bytes; *p; ++p) {
            char h[8];
            std::snprintf(h, sizeof h, "\\x%02X", static_cast<unsigned char>(*p));
            shown += h;
        }
        EXPECT_EQ(words(c.bytes), c.words) << shown;
    }
}

TEST_F(TermkeyDecoding, UnknownKeysGiveNoWord) {
    // A non-ASCII character has no key on a US keyboard.
    EXPECT_TRUE(words("\xc3\xa9").empty());
}

// Keys whose type or code lies outside what libtermkey defines (its CSI
// parser has filled keys from outside its tables) give no word: no Esc for
// an Alt that came with them, and no enumerator out of range is loaded.
TEST(TermkeyKeyWords, OutOfRangeKeysGiveNoWord) {
    struct Case {
        const char* name;
        int type;
        long code;  // codepoint, number or sym
        int mods;
    };
    const Case cases[] = {
        {"type beyond the last", 0x200050, 'A', 0},
        {"type beyond the last, with Alt", 0x200050, 'A', TERMKEY_KEYMOD_ALT},
        {"type below unknown CSI", -7, 0, TERMKEY_KEYMOD_ALT},
        {"unknown CSI with Alt", TERMKEY_TYPE_UNKNOWN_CSI, 'u', TERMKEY_KEYMOD_ALT},
        {"mouse with Alt", TERMKEY_TYPE_MOUSE, 0, TERMKEY_KEYMOD_ALT},
        {"sym beyond the last", TERMKEY_TYPE_KEYSYM, 0x7fff, TERMKEY_KEYMOD_ALT},
        {"sym unknown", TERMKEY_TYPE_KEYSYM, -1, TERMKEY_KEYMOD_ALT},
        {"negative code point", TERMKEY_TYPE_UNICODE, -1, TERMKEY_KEYMOD_ALT},
        {"code point beyond Unicode", TERMKEY_TYPE_UNICODE, 0x110000, TERMKEY_KEYMOD_ALT},
        {"function key 0", TERMKEY_TYPE_FUNCTION, 0, TERMKEY_KEYMOD_ALT},
    };
    for (const auto& c : cases) {
        TermKeyKey key{};
        std::memcpy(&key.type, &c.type, sizeof c.type);
        if (c.type == TERMKEY_TYPE_KEYSYM) {
            const int sym = static_cast<int>(c.code);
            std::memcpy(&key.code.sym, &sym, sizeof sym);
        } else if (c.type == TERMKEY_TYPE_FUNCTION) {
            key.code.number = static_cast<int>(c.code);
        } else {
            key.code.codepoint = c.code;
        }
        key.modifiers = c.mods;
        EXPECT_TRUE(termkey_key_words(key).empty()) << c.name;
    }
}

}  // namespace
}  // namespace apps
