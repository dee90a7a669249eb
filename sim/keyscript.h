// Key scripts, and the typist who plays them into the keyboard ring.
//
// A key script is text in which each printable character stands for its key
// (sim/key_words.h) and names in angle brackets stand for the others:
//   <esc> <enter> <space> <bs> <tab>
//   <up> <down> <left> <right> <home> <end> <pgup> <pgdn> <ins> <del>
//                                       (the gray cursor block)
//   <kp0>..<kp9> <kp-enter> <kp-minus> <kp-up> <kp-down> <kp-left> <kp-right>
//   <f1>..<f10> <ctrl-c> <ctrl-break>   (Ctrl-Break is the key word 0)
//   <key 0xHHHH>      any key word, one to four hex digits
//   <wait SECONDS>    the next key enters the ring no sooner than SECONDS
//                     of simulated time after the key before it was taken
//   <<                a literal "<"
// Line breaks are not keys: a script may be split over lines.
//
// The typist waits for the ring to be empty and the key before to be
// taken before it presses the next key, as a patient person would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bios.h"
#include "sim/clock.h"
#include "sim/time.h"

namespace sim {

struct ScriptStep {
    enum Kind : uint8_t { Key, Wait };
    Kind kind;
    uint16_t key = 0;  // Key: the key word
    Time wait = 0;     // Wait: how long

    static ScriptStep press(uint16_t key) { return {Key, key, 0}; }
    static ScriptStep pause(Time t) { return {Wait, 0, t}; }
    bool operator==(const ScriptStep&) const = default;
};

struct KeyScript {
    std::vector<ScriptStep> steps;
    std::string error;  // empty when the script is well formed
    bool ok() const { return error.empty(); }
};

// The longest <wait>.
constexpr Time kMaxScriptWait = 1000000 * kSecond;

// Parses a script. A malformed one gives an error that names the offending
// token, e.g. `unknown key "<foo>"`.
KeyScript parse_key_script(std::string_view text);

// Reads a script one step at a time, without a copy of it: the text must
// outlive the reader.
class ScriptReader {
   public:
    explicit ScriptReader(std::string_view text) : text_(text) {}
    // The next step: false at the end of the text, or at a malformed token
    // (error() then says what is wrong, as parse_key_script does).
    bool next(ScriptStep& step);
    const std::string& error() const { return error_; }
    // Passes over the characters that are their own keys and the line
    // breaks, up to the next "<", a byte that is not a key or the end: a
    // check of the whole text wants no step of theirs.
    void skip_plain();

   private:
    bool fail(std::string message);

    std::string_view text_;
    size_t at_ = 0;
    std::string error_;
};

// What is wrong with a script, or nothing when it is well formed.
std::string check_key_script(std::string_view text);

// Plays steps into the BIOS's keyboard ring, on the clock's time. It takes
// the BIOS's on-key-taken hook.
class KeyTypist {
   public:
    // What the source has for the typist.
    struct Next {
        enum Kind : uint8_t { Step, NotYet, Spent };
        Kind kind;
        ScriptStep step{};
    };
    using Source = std::function<Next()>;

    // A typist of a fixed list of steps.
    static Source steps(std::vector<ScriptStep> steps);
    // A typist of a script's text, read as it is typed: the text must be
    // well formed (check_key_script) and outlive the source.
    static Source script(std::string_view text);

    KeyTypist(Clock& clock, Bios& bios, Source source);
    ~KeyTypist();
    KeyTypist(const KeyTypist&) = delete;
    KeyTypist& operator=(const KeyTypist&) = delete;

    // Starts typing (the first step counts from now).
    void start();
    // The source may have more now (after it answered NotYet).
    void poke();
    // Called once the source is spent, the last key has been taken and
    // every wait after it has passed.
    void set_on_spent(std::function<void()> f) { on_spent_ = std::move(f); }

    bool spent() const { return spent_; }
    bool key_outstanding() const { return outstanding_; }

   private:
    void taken();
    void advance();
    void press_due();

    Clock& clock_;
    Bios& bios_;
    Source source_;
    std::function<void()> on_spent_;
    bool started_ = false;
    bool outstanding_ = false;  // pressed, not yet taken out of the ring
    bool have_key_ = false;     // next_key_ is waiting to be pressed
    bool spent_ = false;        // the source is spent and nothing is left to do
    uint16_t next_key_ = 0;
    Time earliest_ = 0;  // the next key enters no sooner than this
    uint64_t event_ = 0;
};

}  // namespace sim
