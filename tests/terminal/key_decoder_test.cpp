// Terminal bytes as key words through the decoder: what libtermkey decodes
// soundly gives its keys, everything else (mouse reports, strings, paste
// markers, unknown or malformed sequences, bytes that are no UTF-8) none,
// and nothing crashes.
#include "apps/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "apps/terminal/terminal_keys.h"
#include "tests/support/case_name.h"

namespace apps {
namespace {

using namespace sim::keys;
using V = std::vector<uint16_t>;

struct Case {
    const char* name;
    std::string bytes;
    V words;
};

std::string shown(const std::string& bytes) {
    std::string s;
    for (char c : bytes) {
        char h[8];
        std::snprintf(h, sizeof h, "\\x%02X", static_cast<unsigned char>(c));
        s += h;
    }
    return s;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << shown(c.bytes);
}

constexpr uint16_t k0 = 0x0B30, k1 = 0x0231, kP = 0x1950, kA = 0x1E61, kBracket = 0x1A5B;

class DecodeTerminalBytes : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeTerminalBytes, GivesTheKeyWords) {
    const Case& c = GetParam();
    EXPECT_EQ(decode_terminal_bytes(c.bytes), c.words) << shown(c.bytes);
    // The same with the key strings of a known terminal type.
    EXPECT_EQ(decode_terminal_bytes(c.bytes, "xterm"), c.words) << shown(c.bytes);
}

const Case kCases[] = {
    // Keys that already decoded.
    {"Digit", "0", {k0}},
    {"Letter", "a", {kA}},
    {"Space", " ", {kSpace}},
    {"Enter", "\r", {kEnter}},
    {"Del", "\x7f", {kBackspace}},
    {"CtrlH", "\x08", {kBackspace}},
    {"Tab", "\t", {kTab}},
    {"ShiftTab", "\x1b[Z", {0x0F00}},
    {"CtrlC", "\x03", {kCtrlC}},
    {"CtrlZ", "\x1a", {0x2C1A}},
    {"CsiUp", "\x1b[A", {kUp}},
    {"CsiDown", "\x1b[B", {kDown}},
    {"CsiRight", "\x1b[C", {kRight}},
    {"CsiLeft", "\x1b[D", {kLeft}},
    {"Ss3Up", "\x1bOA", {kUp}},
    {"CtrlUp", "\x1b[1;5A", {0x8DE0}},
    {"CtrlLeft", "\x1b[1;5D", {0x73E0}},
    {"CsiHome", "\x1b[H", {kHome}},
    {"CsiEnd", "\x1b[F", {kEnd}},
    {"Tilde1Home", "\x1b[1~", {kHome}},
    {"Tilde4End", "\x1b[4~", {kEnd}},
    {"Insert", "\x1b[2~", {kInsert}},
    {"Delete", "\x1b[3~", {kDelete}},
    {"PageUp", "\x1b[5~", {kPageUp}},
    {"PageDown", "\x1b[6~", {kPageDown}},
    {"Ss3F1", "\x1bOP", {0x3B00}},
    {"Ss3F4", "\x1bOS", {0x3E00}},
    {"F5", "\x1b[15~", {0x3F00}},
    {"F10", "\x1b[21~", {0x4400}},
    {"F12", "\x1b[24~", {0x8600}},
    {"ShiftF1", "\x1b[1;2P", {0x5400}},
    {"CtrlF5", "\x1b[15;5~", {0x6200}},
    {"AltF12", "\x1b[24;3~", {0x8C00}},
    {"Keypad0", "\x1bOp", {0x5230}},
    {"Keypad9", "\x1bOy", {0x4939}},
    {"KeypadMinus", "\x1bOm", {kKeypadMinus}},
    {"AltA",
     "\x1b"
     "a",
     {0x1E00}},
    {"Alt1",
     "\x1b"
     "1",
     {0x7800}},
    {"AltUp", "\x1b[1;3A", {0x9800}},
    {"AltUpAsEscAndKey", "\x1b\x1b[A", {0x9800}},
    {"AltPageUp", "\x1b[5;3~", {0x9900}},
    {"CsiU", "\x1b[97u", {kA}},
    {"CsiUWithCtrl", "\x1b[99;5u", {kCtrlC}},
    {"Typed", "0 \r", {k0, kSpace, kEnter}},
    // A lone Esc, and Esc before what is no sequence, once the wait is over.
    {"LoneEsc", "\x1b", {kEsc}},
    {"TwoEsc", "\x1b\x1b", {kEsc, kEsc}},
    {"EscBracket", "\x1b[", {kEsc, kBracket}},
    {"AltO", "\x1bO", {0x1800}},
    {"AltShiftP", "\x1bP", {0x1900}},
    // CSI with an intermediate byte: no key, and no crash.
    {"CsiSpaceP", "\x1b[ P", {}},
    {"CsiSpaceA", "\x1b[ A", {}},
    {"CsiParamsSpaceZ", "\x1b[1;5 Z", {}},
    {"CsiBangH", "\x1b[!H", {}},
    {"CsiSlashS", "\x1b[2/S", {}},
    {"CsiSpacePThenDigit", "\x1b[ P0", {k0}},
    {"C1CsiSpaceP", "\x9b P", {kSpace, kP}},
    {"CaronEThenSpaceP", "\xc4\x9b P", {kSpace, kP}},
    // Private markers and empty parameters.
    {"CsiQuestionA", "\x1b[?A", {}},
    {"CsiGreaterZ", "\x1b[>Z", {}},
    {"CsiEquals1C", "\x1b[=1C", {}},
    {"CsiEmptyU", "\x1b[;u", {}},
    {"CsiU0", "\x1b[0u", {}},
    {"CsiUSurrogate", "\x1b[55296u", {}},
    {"CsiColonU", "\x1b[97:65u", {}},
    {"UnknownTilde", "\x1b[99~", {}},
    {"ModifyOtherKeys", "\x1b[27;5;13~", {}},
    {"ModifierOutOfRange", "\x1b[1;99A", {}},
    {"CursorReport", "\x1b[12;40R", {}},
    {"FocusIn", "\x1b[I", {}},
    {"DeviceAttributes", "\x1b[?1;2c", {}},
    {"UnknownSs3", "\x1bOz", {}},
    // Mouse reports.
    {"SgrClick", "\x1b[<0;10;10M", {}},
    {"SgrRelease", "\x1b[<0;10;10m", {}},
    {"SgrWheel", "\x1b[<64;10;10M", {}},
    {"SgrAltClick", "\x1b[<8;10;10M", {}},
    {"SgrClickThenKey", "\x1b[<0;10;10M1", {k1}},
    {"X10Click", "\x1b[M !!", {}},
    {"X10AltClick", "\x1b[M(!!", {}},
    {"X10ClickThenKey", "\x1b[M#!!0", {k0}},
    {"UrxvtClick", "\x1b[32;10;10M", {}},
    {"AltSgrClick", "\x1b\x1b[<0;1;1M", {}},
    {"PartialSgrClick", "\x1b[<0;10", {}},
    {"PartialX10Click", "\x1b[M ", {}},
    // Strings, ended by BEL or ST.
    {"OscBel", "\x1b]11;rgb:0000/0000/0000\x07", {}},
    {"OscSt", "\x1b]11;rgb:0000/0000/0000\x1b\\", {}},
    {"DcsSt", "\x1bP1$r0m\x1b\\", {}},
    {"ApcSt", "\x1b_Gi=1;OK\x1b\\", {}},
    {"OscThenKey",
     "\x1b]0;title\x07"
     "0",
     {k0}},
    {"OscCancelled",
     "\x1b]0;ti\x18"
     "1",
     {k1}},
    {"OscBrokenBySequence", "\x1b]0;ti\x1b[A", {kUp}},
    {"PartialOsc", "\x1b]0;tit", {}},
    // Bracketed paste: the markers give no key, what is pasted is typed.
    {"Paste", "\x1b[200~01\x1b[201~", {k0, k1}},
    {"PasteMarkerAlone", "\x1b[200~", {}},
    // UTF-8 and bytes that are none: no key, never an Esc.
    {"Cyrillic", "\xd0\x9b", {}},
    {"CaronE", "\xc4\x9b", {}},
    {"AcuteS", "\xc5\x9b", {}},
    {"Euro", "\xe2\x82\xac", {}},
    {"Emoji", "\xf0\x9f\x98\x80", {}},
    {"LoneC1Csi", "\x9b", {}},
    {"LoneC1Ss3", "\x8f", {}},
    {"C1CsiA",
     "\x9b"
     "A",
     {0x1E41}},
    {"Latin1E", "\xe9", {}},
    {"Overlong", "\xc0\xaf", {}},
    {"Surrogate", "\xed\xa0\x80", {}},
    {"HalfCharacter", "\xe2\x82", {}},
    {"HalfCharacterThenKey",
     "\xe2\x82"
     "0",
     {k0}},
    {"AltCyrillic", "\x1b\xd0\x9b", {kEsc}},
};

Q7_INSTANTIATE_TEST_SUITE_P(Table, DecodeTerminalBytes, ::testing::ValuesIn(kCases),
                            q7test::named_by([](const Case& c) { return c.name; }));

// Bytes in any pieces decode as the whole: a sequence split across reads
// waits for its rest.
TEST(KeyDecoder, SequencesSplitAcrossReadsWait) {
    const std::string input =
        "\x1b[1;5A\x1b[<0;10;10M\x1b]0;t\x07\xd0\x9b\x1b[ P\x1bOP0\x1b[200~1\x1b[201~";
    const V whole = decode_terminal_bytes(input);
    EXPECT_EQ(whole, (V{0x8DE0, 0x3B00, k0, k1}));
    for (size_t cut = 1; cut < input.size(); ++cut) {
        KeyDecoder d;
        V out;
        d.push(std::string_view(input).substr(0, cut), out);
        d.push(std::string_view(input).substr(cut), out);
        d.force(out);
        EXPECT_EQ(out, whole) << "cut at " << cut;
    }
}

// A terminal type terminfo does not know leaves the standard sequences.
TEST(KeyDecoder, UnknownTerminalTypeDecodesTheStandardSequences) {
    EXPECT_EQ(decode_terminal_bytes("\x1b[A\x1bOP\x1b[3~0\x1b[ P", "no-such-terminal"),
              (V{kUp, 0x3B00, kDelete, k0}));
    EXPECT_EQ(decode_terminal_bytes("\x1b[A", ""), V{kUp});
}

TEST(KeyDecoder, LoneEscWaitsForTheForce) {
    KeyDecoder d;
    V out;
    d.push("\x1b", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.pending());
    d.force(out);
    EXPECT_EQ(out, V{kEsc});
    EXPECT_FALSE(d.pending());
    // Complete keys need no force.
    d.push("\x1b[A0", out);
    EXPECT_EQ(out, (V{kEsc, kUp, k0}));
    EXPECT_FALSE(d.pending());
}

// A string with no end in sight is skipped to its end, however long, and
// typing after it counts again.
TEST(KeyDecoder, LongStringIsSkippedToItsEnd) {
    KeyDecoder d;
    V out;
    d.push("\x1b]0;", out);
    for (int i = 0; i < 100; ++i) d.push(std::string(100, 'x'), out);
    d.push(
        "\x07"
        "0",
        out);
    EXPECT_EQ(out, V{k0});
}

// Every byte string of up to three bytes from a set of troublesome bytes
// decodes without a crash (the sanitizer build checks each load). One
// decoder takes them all, each string typed and then the pause: after it
// nothing of the string waits, so the next is decoded as by a new decoder
// (which would load its terminal type for each of the thousands).
TEST(KeyDecoder, ShortByteStringsNeverCrash) {
    const char bytes[] = {'\x1b', '[', 'O', ']', 'P',    ' ',  ';',    '?',    '<',   '1',
                          'A',    'M', '~', 'u', '\x07', '\\', '\x9b', '\xc4', '\x80'};
    KeyDecoder d;
    V words;
    for (char a : bytes)
        for (char b : bytes)
            for (char c : bytes) {
                const char s[] = {a, b, c};
                words.clear();
                d.push(std::string_view(s, sizeof s), words);
                d.force(words);
                for (uint16_t w : words) EXPECT_NE(w, 0) << shown(std::string(s, sizeof s));
                ASSERT_FALSE(d.pending()) << shown(std::string(s, sizeof s));
            }
}

// The numeric keypad in application mode sends SS3 sequences; each key
// gives one key word whatever the terminal type, the one the key script
// names (<kp-enter> is 0xE00D). Some terminal types list a few of these
// sequences among their key strings under other names (xterm's "kent" for
// keypad Enter), which must not make them another key.
struct KeypadCase {
    const char* name;
    char final;
    uint16_t word;
};

void PrintTo(const KeypadCase& c, std::ostream* os) {
    *os << "ESC O " << c.final;
}

class KeypadUnderEveryTerm : public ::testing::TestWithParam<KeypadCase> {};

TEST_P(KeypadUnderEveryTerm, GivesTheSameKeyWord) {
    const KeypadCase& c = GetParam();
    const std::string bytes = std::string("\x1bO") + c.final;
    for (const char* term :
         {"", "xterm", "xterm-256color", "xterm-r6", "xterm-vt220", "screen", "screen-256color",
          "tmux", "tmux-256color", "linux", "vt100", "vt220", "rxvt", "rxvt-unicode"})
        EXPECT_EQ(decode_terminal_bytes(bytes, term), V{c.word}) << "TERM=" << term;
}

const KeypadCase kKeypadCases[] = {
    {"Enter", 'M', kKeypadEnter},  {"Star", 'j', kKeypadStar},     {"Plus", 'k', kKeypadPlus},
    {"Minus", 'm', kKeypadMinus},  {"Period", 'n', kKeypadPeriod}, {"Slash", 'o', kKeypadSlash},
    {"Kp0", 'p', kKeypadDigit[0]}, {"Kp1", 'q', kKeypadDigit[1]},  {"Kp2", 'r', kKeypadDigit[2]},
    {"Kp3", 's', kKeypadDigit[3]}, {"Kp4", 't', kKeypadDigit[4]},  {"Kp5", 'u', kKeypadDigit[5]},
    {"Kp6", 'v', kKeypadDigit[6]}, {"Kp7", 'w', kKeypadDigit[7]},  {"Kp8", 'x', kKeypadDigit[8]},
    {"Kp9", 'y', kKeypadDigit[9]},
};

Q7_INSTANTIATE_TEST_SUITE_P(Keys, KeypadUnderEveryTerm, ::testing::ValuesIn(kKeypadCases),
                            q7test::named_by([](const KeypadCase& c) { return c.name; }));

}  // namespace
}  // namespace apps
