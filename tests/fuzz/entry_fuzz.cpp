// The number editors, enter_long and enter_double, on a simulated PC with
// bounds, a current value and keys from the input. A model of the field
// (its text, its limit, what Enter and the exit keys do) says which key
// ends the edit and with what value and status; the editor must agree, and
// whatever it accepts lies within the bounds.
//
// Input: the keys, one byte each, then the mode, bounds, current value and
// flags, read from the end backwards (as FuzzedDataProvider reads them).
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "console/entry.h"
#include "console/keyboard.h"
#include "console/timing.h"
#include "sim/key_words.h"
#include "sim/keyscript.h"
#include "sim/machine.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

namespace keys = sim::keys;

// Types fuzzed keys into a number editor on a simulated machine and compares the outcome with a
// plain model of the same edit. Each entry pairs the ring word the typist presses with the code
// the model reads, so one random choice drives both sides. The model tells whether the edit ends
// and with what value and status; run tells whether the real editor returned before the keys were
// spent. For doubles the model applies only when the field is erased first, and otherwise just the
// bounds, the sign of zero and the status are checked.
struct Key {
    uint16_t word;  // in the keyboard ring
    uint16_t code;  // as read_key gives it
};

// The keys the editors react to, and a few they refuse.
std::vector<Key> key_table() {
    std::vector<Key> t;
    for (char c : std::string("0123456789-+.DEdea x"))
        t.push_back({*keys::char_key_word(c), static_cast<uint16_t>(c)});
    t.push_back({keys::kEnter, KEY_ENTER});
    t.push_back({keys::kKeypadEnter, KEY_ENTER});
    t.push_back({keys::kEsc, KEY_ESC});
    t.push_back({keys::kBackspace, KEY_BACKSPACE});
    t.push_back({keys::kUp, KEY_UP});
    t.push_back({keys::kDown, KEY_DOWN});
    t.push_back({keys::kLeft, KEY_LEFT});
    t.push_back({keys::kKeypadRight, KEY_RIGHT});
    // A code the models have no rule for, so it must leave the text unchanged and not end the
    // edit.
    t.push_back({keys::kHome, 0x4700});
    // Keypad keys have ring words of their own but the codes of the main keys, so the models need
    // no separate rule for them.
    t.push_back({keys::kKeypadDigit[7], '7'});
    t.push_back({keys::kKeypadMinus, '-'});
    t.push_back({keys::kKeypadPeriod, '.'});
    t.push_back({keys::kCtrlC, KEY_CTRL_C});
    t.push_back({keys::kCtrlBreak, KEY_CTRL_C});
    return t;
}

// Half the picks come from edge values, such as those where the digit count changes. Callers do
// not sort the results, so min may exceed max; then Enter can accept nothing.
int32_t pick_int32(FuzzedDataProvider& in) {
    static const int32_t special[] = {0,
                                      1,
                                      -1,
                                      9,
                                      10,
                                      -10,
                                      99,
                                      100,
                                      999999999,
                                      1000000000,
                                      -999999999,
                                      std::numeric_limits<int32_t>::max(),
                                      std::numeric_limits<int32_t>::min()};
    if (in.ConsumeBool())
        return special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)];
    return in.ConsumeIntegral<int32_t>();
}

// Infinities and NaN come only from the table, because ConsumeFloatingPoint gives finite values. A
// NaN bound makes each comparison false: Enter never accepts, and clamped applies no limit on that
// side.
double pick_double(FuzzedDataProvider& in) {
    static const double special[] = {0.0,
                                     -0.0,
                                     1.0,
                                     -1.0,
                                     0.5,
                                     1e-5,
                                     1e44,
                                     -1.2345678901234567e44,
                                     1e45,
                                     1e300,
                                     -1e-300,
                                     5e-324,
                                     std::numeric_limits<double>::max(),
                                     -std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN()};
    if (in.ConsumeBool())
        return special[in.ConsumeIntegralInRange<size_t>(0, std::size(special) - 1)];
    return in.ConsumeFloatingPoint<double>();
}

// What the model expects: the edit ends at key `at` with value and status,
// or never (the keys run out first).
template <typename T>
struct Expected {
    // Index into the typed keys. Callers test only whether it is set, since run does not report
    // which key ended the edit.
    std::optional<size_t> at;
    T value{};
    // 0 means accepted with Enter. Otherwise it is the flag of the exit key for a long, or 1 for
    // Esc in a double field.
    uint16_t status = 0;
};

template <typename T>
T clamped(T current, T min, T max) {
    // The lower bound is tested first, which matters when min exceeds max: with min 10 and max 1,
    // a current value of 5 gives 10, while 20 gives 1.
    if (current < min) return min;
    if (current > max) return max;
    return current;
}

Expected<int32_t> model_long(int32_t min, int32_t max, int32_t current, uint16_t exit_flags,
                             const std::vector<Key>& typed) {
    char start[32];
    // The field starts with the current value unclamped, and its characters count towards the
    // length limit.
    std::snprintf(start, sizeof start, "%ld", static_cast<long>(current));
    std::string text = start;
    for (size_t i = 0; i < typed.size(); ++i) {
        const uint16_t code = typed[i].code;
        uint16_t flag = 0;
        if (code == KEY_ESC) flag = EXIT_ON_ESC;
        if (code == KEY_UP) flag = EXIT_ON_UP;
        if (code == KEY_DOWN) flag = EXIT_ON_DOWN;
        if (code == KEY_LEFT) flag = EXIT_ON_LEFT;
        if (code == KEY_RIGHT) flag = EXIT_ON_RIGHT;
        if (code == KEY_BACKSPACE) {
            if (!text.empty()) text.pop_back();
        } else if (code == KEY_ENTER) {
            // Enter on an empty field is ignored and the edit goes on.
            if (text.empty()) continue;
            // Parsing stops at the first character that does not fit, so "5-3" gives 5 and a lone
            // "-" gives 0. The wide type holds entries such as 9999999999, which then fail the
            // bounds check rather than overflow.
            const long long v = std::strtoll(text.c_str(), nullptr, 10);  // at most 11 characters
            if (v >= min && v <= max) return {i, static_cast<int32_t>(v), 0};
        } else if (flag) {
            // An exit key drops the typed text and returns the clamped starting value. If its flag
            // is not set in exit_flags, the key does nothing.
            if (exit_flags & flag) return {i, clamped(current, min, max), flag};
        } else if (code == '-' || (code >= '0' && code <= '9')) {
            if (static_cast<int>(text.size()) < LONG_FIELD_CHARS) text += static_cast<char>(code);
        }
    }
    return {};
}

// The field starts empty here: the run begins with enough Backspaces to
// erase any starting text.
Expected<double> model_double(double min, double max, double current,
                              const std::vector<Key>& typed) {
    std::string text;
    for (size_t i = 0; i < typed.size(); ++i) {
        const uint16_t code = typed[i].code;
        if (code == KEY_BACKSPACE) {
            if (!text.empty()) text.pop_back();
        } else if (code == KEY_ENTER) {
            if (text.empty()) continue;
            std::string c = text;
            for (char& ch : c)
                if (ch == 'D' || ch == 'd') ch = 'e';
            double v = std::strtod(c.c_str(), nullptr);
            // Turns -0.0, from an entry such as "-0", into +0.0: the two compare equal, but same()
            // tells them apart.
            if (v == 0.0) v = 0.0;
            if (min <= v && v <= max) return {i, v, 0};
        } else if (code == KEY_ESC) {
            return {i, clamped(current, min, max), 1};
        } else if (code < 0x100 && code != 0 && std::strchr("+-.0123456789DEde", code)) {
            // The condition above keeps large codes from strchr, which compares as char: 0x4700
            // would become 0 and match the string's terminator.
            if (static_cast<int>(text.size()) < DOUBLE_FIELD_CHARS) text += static_cast<char>(code);
        }
    }
    return {};
}

bool same(double a, double b) {
    // Comparing bytes separates 0.0 from -0.0. NaN needs its own test because its bit patterns may
    // differ; it can come back when Esc returns a NaN current value.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Runs an editor with the keys typed one at a time; false when the keys ran
// out before it returned.
template <typename F>
bool run(const std::vector<uint16_t>& words, F edit) {
    sim::MachineConfig config;
    // Long enough for the key script; the halt set below, one second after the last key, is what
    // normally ends an unfinished edit.
    config.time_limit = 3600 * sim::kSecond;
    sim::Machine machine(config);
    sim::Machine::Use use(machine);
    // The console modules keep state outside the machine, so keys or timing from an earlier input
    // must not reach this one.
    keyboard_reset_for_tests();
    timing_reset_for_tests();
    std::vector<sim::ScriptStep> steps;
    for (uint16_t w : words) steps.push_back(sim::ScriptStep::press(w));
    sim::KeyTypist typist(machine.clock(), machine.bios(), sim::KeyTypist::steps(steps));
    // Once the last key is taken and answered (a refusal beeps for 160 ms),
    // the edit is over or never will be.
    typist.set_on_spent([&machine] {
        machine.clock().schedule_in(sim::kSecond, [] { throw sim::Halt(1, "keys spent"); });
    });
    typist.start();
    try {
        edit();
    } catch (const sim::Halt&) {
        // Either halt, spent keys or the time limit, counts as an edit that did not end; the
        // caller's result variables are then not meaningful.
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<Key> table = key_table();
    FuzzedDataProvider in(data, size);
    const bool is_double = in.ConsumeBool();
    const uint16_t newline = in.ConsumeBool() ? 1 : in.ConsumeIntegral<uint16_t>();

    if (!is_double) {
        // The declarators are evaluated left to right, so min takes its input bytes before max. As
        // arguments of one call, their order would not be fixed.
        int32_t min = pick_int32(in), max = pick_int32(in);
        const int32_t current = pick_int32(in);
        const uint16_t exit_flags = in.ConsumeIntegral<uint8_t>();
        std::vector<Key> typed;
        for (uint8_t b : in.ConsumeRemainingBytes<uint8_t>())
            typed.push_back(table[b % table.size()]);
        std::vector<uint16_t> words;
        for (const Key& k : typed) words.push_back(k.word);

        const Expected<int32_t> want = model_long(min, max, current, exit_flags, typed);
        int32_t got = 0;
        // A marker no model result is meant to match, so an editor that returns without setting
        // the status is caught.
        uint16_t status = 0xDEAD;
        const bool ended =
            run(words, [&] { got = enter_long(min, max, current, newline, exit_flags, &status); });
        FUZZ_CHECK(ended == want.at.has_value(), "enter_long %s, the model %s",
                   ended ? "ended" : "did not end", want.at ? "ends" : "does not end");
        if (!ended) return 0;
        FUZZ_CHECK(got == want.value && status == want.status,
                   "enter_long gave %d status %u, the model %d status %u", got, status, want.value,
                   want.status);
        // Checked only for accepted values: after an exit key with min above max, the clamped
        // value can lie outside the bounds.
        if (status == 0) FUZZ_CHECK(min <= got && got <= max, "%d outside %d..%d", got, min, max);
        return 0;
    }

    const double min = pick_double(in), max = pick_double(in), current = pick_double(in);
    const bool erase_first = in.ConsumeBool();
    std::vector<Key> typed;
    for (uint8_t b : in.ConsumeRemainingBytes<uint8_t>()) typed.push_back(table[b % table.size()]);
    std::vector<uint16_t> words;
    // Two more Backspaces than the field can hold, so any starting text is gone. They go into
    // words but not into typed, because the model already begins with an empty field.
    if (erase_first) words.assign(DOUBLE_FIELD_CHARS + 2, keys::kBackspace);
    for (const Key& k : typed) words.push_back(k.word);

    double got = 0;
    uint16_t status = 0xDEAD;
    const bool ended = run(words, [&] { got = enter_double(min, max, current, newline, &status); });
    if (ended && status == 0) {
        FUZZ_CHECK(min <= got && got <= max, "%.17g outside %.17g..%.17g", got, min, max);
        FUZZ_CHECK(!std::signbit(got) || got != 0.0, "a zero came back as -0.0");
    }
    if (ended && status != 0) FUZZ_CHECK(status == 1, "status %u", status);
    // Without the erasing keys the model does not know the starting text, so the comparison below
    // would have no basis.
    if (!erase_first) return 0;
    const Expected<double> want = model_double(min, max, current, typed);
    FUZZ_CHECK(ended == want.at.has_value(), "enter_double %s, the model %s",
               ended ? "ended" : "did not end", want.at ? "ends" : "does not end");
    if (ended)
        FUZZ_CHECK(same(got, want.value) && status == want.status,
                   "enter_double gave %.17g status %u, the model %.17g status %u", got, status,
                   want.value, want.status);
    return 0;
}
