// Key scripts: the parser, and the typist that plays steps into the BIOS.
#include "sim/keyscript.h"

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "sim/key_words.h"
#include "sim/numbers.h"
#include "sim/quoted.h"

namespace sim {

namespace {

// A name as it stands between the angle brackets, with the key word it presses. The match is
// exact, so case and blanks count: "<Esc>" and "< esc>" are unknown keys.
struct NamedKey {
    std::string_view name;
    uint16_t word;
};

// Searched from the top before the "key" and "wait" forms are tried. A word of 0 is a real entry
// here (ctrl-break), so 0 can't serve as a "not found" mark.
constexpr NamedKey kNamed[] = {
    {"esc", keys::kEsc},
    {"enter", keys::kEnter},
    {"space", keys::kSpace},
    {"bs", keys::kBackspace},
    {"tab", keys::kTab},
    {"up", keys::kUp},
    {"down", keys::kDown},
    {"left", keys::kLeft},
    {"right", keys::kRight},
    {"home", keys::kHome},
    {"end", keys::kEnd},
    {"pgup", keys::kPageUp},
    {"pgdn", keys::kPageDown},
    {"ins", keys::kInsert},
    {"del", keys::kDelete},
    {"kp0", keys::kKeypadDigit[0]},
    {"kp1", keys::kKeypadDigit[1]},
    {"kp2", keys::kKeypadDigit[2]},
    {"kp3", keys::kKeypadDigit[3]},
    {"kp4", keys::kKeypadDigit[4]},
    {"kp5", keys::kKeypadDigit[5]},
    {"kp6", keys::kKeypadDigit[6]},
    {"kp7", keys::kKeypadDigit[7]},
    {"kp8", keys::kKeypadDigit[8]},
    {"kp9", keys::kKeypadDigit[9]},
    {"kp-enter", keys::kKeypadEnter},
    {"kp-minus", keys::kKeypadMinus},
    {"kp-up", keys::kKeypadUp},
    {"kp-down", keys::kKeypadDown},
    {"kp-left", keys::kKeypadLeft},
    {"kp-right", keys::kKeypadRight},
    {"f1", keys::function_key(1)},
    {"f2", keys::function_key(2)},
    {"f3", keys::function_key(3)},
    {"f4", keys::function_key(4)},
    {"f5", keys::function_key(5)},
    {"f6", keys::function_key(6)},
    {"f7", keys::function_key(7)},
    {"f8", keys::function_key(8)},
    {"f9", keys::function_key(9)},
    {"f10", keys::function_key(10)},
    {"ctrl-c", keys::kCtrlC},
    {"ctrl-break", keys::kCtrlBreak},
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// "NAME ARG": the argument after one or more blanks, or nothing.
std::optional<std::string_view> argument_of(std::string_view inner, std::string_view name) {
    if (inner.substr(0, name.size()) != name) return std::nullopt;
    std::string_view rest = inner.substr(name.size());
    // Without a blank after the name it is another token: "keypad" does not count as "key" with an
    // argument. Blanks at the end stay in the argument, and "key " alone yields an empty one,
    // which parse_key_word refuses.
    if (rest.empty() || !is_blank(rest[0])) return std::nullopt;
    while (!rest.empty() && is_blank(rest[0])) rest.remove_prefix(1);
    return rest;
}

// The length limit of 3 to 6 leaves one to four digits after "0x", so the value never exceeds
// 0xFFFF and the final cast loses nothing. "0x1E61" gives 0x1E61, "0x" alone gives nothing.
std::optional<uint16_t> parse_key_word(std::string_view s) {
    if (s.size() < 3 || s.size() > 6 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
        return std::nullopt;
    unsigned v = 0;
    for (char c : s.substr(2)) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<uint16_t>(v);
}

}  // namespace

// Moves the position to the end of the text, so every later next() returns false and the first
// error stays in place. Returning false lets next() report and leave in one statement.
bool ScriptReader::fail(std::string message) {
    error_ = std::move(message);
    at_ = text_.size();
    return false;
}

bool ScriptReader::next(ScriptStep& step) {
    const std::string_view text = text_;
    size_t& i = at_;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (c != '<') {
            const auto w = keys::char_key_word(c);
            if (!w) {
                char what[64];
                // The cast keeps a byte of 0x80 or more from being sign-extended to eight hex
                // digits. With a 20-digit offset the message takes 58 characters, so it fits the
                // buffer.
                std::snprintf(what, sizeof what, "character 0x%02X at offset %zu is not a key",
                              static_cast<unsigned char>(c), i);
                return fail(what);
            }
            step = ScriptStep::press(*w);
            ++i;
            return true;
        }
        // Tested before the search for ">", so "<<esc>" is a literal "<" followed by the keys e,
        // s, c and ">".
        if (i + 1 < text.size() && text[i + 1] == '<') {
            step = ScriptStep::press(*keys::char_key_word('<'));
            i += 2;
            return true;
        }
        const size_t close = text.find('>', i);
        if (close == std::string_view::npos)
            return fail("unterminated " + shown(text.substr(i)) + " (a literal \"<\" is \"<<\")");
        const std::string_view token = text.substr(i, close - i + 1);
        const std::string_view inner = token.substr(1, token.size() - 2);
        // Steps past the whole token first, so that each successful return below leaves the reader
        // at the next one. The token views point into the text and stay usable for the messages.
        i = close + 1;

        for (const auto& k : kNamed) {
            if (k.name == inner) {
                step = ScriptStep::press(k.word);
                return true;
            }
        }
        if (auto arg = argument_of(inner, "key")) {
            const auto w = parse_key_word(*arg);
            if (!w) return fail("bad key word " + shown(token) + " (want <key 0xHHHH>)");
            step = ScriptStep::press(*w);
            return true;
        }
        if (auto arg = argument_of(inner, "wait")) {
            const auto t = sim::parse_seconds(*arg);
            if (!t)
                return fail("bad wait " + shown(token) + " (want <wait SECONDS>, e.g. <wait 1.5>)");
            if (*t > kMaxScriptWait)
                return fail("wait too long " + shown(token) + " (at most 1000000 seconds)");
            step = ScriptStep::pause(*t);
            return true;
        }
        return fail("unknown key " + shown(token) + " (a literal \"<\" is \"<<\")");
    }
    return false;
}

// Leaves next() with nothing but a "<", a byte that is not a key, or the end, so no step is made
// for ordinary characters.
void ScriptReader::skip_plain() {
    // Printable ASCII but "<" (keys::char_key_word has a key for each),
    // and the line breaks.
    static constexpr auto kPlain = [] {
        std::array<bool, 256> plain{};
        for (unsigned c = 0x20; c <= 0x7E; ++c) plain[c] = c != '<';
        plain['\n'] = plain['\r'] = true;
        return plain;
    }();
    while (at_ < text_.size() && kPlain[static_cast<unsigned char>(text_[at_])]) ++at_;
}

KeyScript parse_key_script(std::string_view text) {
    KeyScript out;
    ScriptReader reader(text);
    for (ScriptStep step; reader.next(step);) out.steps.push_back(step);
    if (!reader.error().empty()) {
        // A malformed script yields no steps at all, not those before the bad token.
        out.steps.clear();
        out.error = reader.error();
    }
    return out;
}

std::string check_key_script(std::string_view text) {
    ScriptReader reader(text);
    ScriptStep step;
    // Skipping comes before each next(), so the steps made and dropped here are those of bracket
    // tokens; the loop ends at the end of the text or at the first error.
    do {
        reader.skip_plain();
    } while (reader.next(step));
    return reader.error();
}

// --- The typist ----------------------------------------------------------------

KeyTypist::Source KeyTypist::steps(std::vector<ScriptStep> steps) {
    // The lambda owns the list and its position, hence mutable. Once past the end it answers Spent
    // on every further call.
    return [steps = std::move(steps), next = size_t{0}]() mutable -> Next {
        if (next >= steps.size()) return {Next::Spent};
        return {Next::Step, steps[next++]};
    };
}

KeyTypist::Source KeyTypist::script(std::string_view text) {
    return [reader = ScriptReader(text)]() mutable -> Next {
        ScriptStep step;
        // next() returns false for a malformed token as well as at the end, and both become Spent
        // here. That is why the text has to be checked beforehand.
        if (!reader.next(step)) return {Next::Spent};
        return {Next::Step, step};
    };
}

KeyTypist::KeyTypist(Clock& clock, Bios& bios, Source source)
    : clock_(clock), bios_(bios), source_(std::move(source)) {
    bios_.set_on_key_taken([this] { taken(); });
}

// The hook and the pending event both capture this, so neither may outlive the typist.
KeyTypist::~KeyTypist() {
    bios_.set_on_key_taken(nullptr);
    if (event_) clock_.cancel(event_);
}

void KeyTypist::start() {
    started_ = true;
    earliest_ = clock_.now();
    advance();
}

void KeyTypist::poke() {
    if (started_) advance();
}

// The take is the moment from which the following waits count, so earliest_ is reset before
// advance() adds them.
void KeyTypist::taken() {
    outstanding_ = false;
    earliest_ = clock_.now();
    if (started_) advance();
}

// Pulls steps until a key is in hand, adding up the waits on the way: a key taken at 10 s, then
// waits of 1.5 s and 2 s, puts the next key at 13.5 s. On NotYet the waits read so far stay in
// earliest_, and a poke() goes on from there.
void KeyTypist::advance() {
    if (spent_ || outstanding_) return;
    bool source_spent = false;
    while (!have_key_) {
        const Next n = source_();
        if (n.kind == Next::NotYet) return;
        if (n.kind == Next::Spent) {
            source_spent = true;
            break;
        }
        if (n.step.kind == ScriptStep::Wait) {
            earliest_ += n.step.wait;
        } else {
            next_key_ = n.step.key;
            have_key_ = true;
        }
    }
    // A poke() can arrive while a press is already scheduled; replacing that event keeps at most
    // one pending.
    if (event_) clock_.cancel(event_);
    // The source may deliver a key long after earliest_ has passed, so the event is never set in
    // the past.
    const Time at = earliest_ > clock_.now() ? earliest_ : clock_.now();
    if (have_key_) {
        event_ = clock_.schedule(at, [this] {
            event_ = 0;
            press_due();
        });
    } else if (source_spent) {
        event_ = clock_.schedule(at, [this] {
            // This event has fired, so its handle is dropped before anything below can schedule or
            // cancel another.
            event_ = 0;
            // Set before the callback, which therefore sees spent() as true; from here on
            // advance() returns at once.
            spent_ = true;
            if (on_spent_) on_spent_();
        });
    }
}

void KeyTypist::press_due() {
    if (outstanding_ || !have_key_) return;
    // A key of someone else's still waits: the next take brings us back.
    if (!bios_.ring_empty()) return;
    // Both flags change before the press, so that a take during press() would find the state
    // complete and its clearing of outstanding_ would not be overwritten.
    have_key_ = false;
    outstanding_ = true;
    bios_.press(next_key_);
}

}  // namespace sim
