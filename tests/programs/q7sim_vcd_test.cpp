// --vcd: whole runs of q7sim dumped and read back by a small reader of
// value change dumps: the header, the declarations, and each variable's
// value at chosen times.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/firmware.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

// Changes stay in file order, which is time order once the reader has reported no problem. An
// event variable gets an entry for each occurrence, so its entry count is its number of firings
// and its values carry nothing.
struct VcdVar {
    std::string type, scope, name;
    int width = 0;
    std::vector<std::pair<int64_t, double>> changes;  // time (us), value
};

// Filled by read_vcd and then only queried. The two lookups take names such as "page" or
// "dac.dac1", not the short ids the dump uses to key its values. Check problem before trusting
// them, since reading goes on after a fault.
struct VcdFile {
    std::string timescale;
    std::map<std::string, VcdVar> vars;  // by id
    std::string problem;                 // what the reader found wrong
    int64_t end = 0;                     // the last time written

    // The pointer leads into vars, so it lives no longer than this VcdFile. An unknown name gives
    // null, which callers rule out before they dereference.
    VcdVar* by_name(const std::string& scoped) {
        for (auto& [id, v] : vars)
            if ((v.scope.empty() ? "" : v.scope + ".") + v.name == scoped) return &v;
        return nullptr;
    }
    // The value at time t (us): the last change at or before it.
    double at(const std::string& scoped, int64_t t) {
        // NaN stands for an undeclared name or a time before the first value. It equals nothing,
        // itself included, so an EXPECT_EQ on it fails instead of passing by chance.
        const VcdVar* v = by_name(scoped);
        double value = NAN;
        if (!v) return value;
        // Stopping at the first later entry relies on the time order. With changes at 0, 100 and
        // 300, t = 250 gives the value from 100, and t = 300 already gives the new one.
        for (const auto& [time, x] : v->changes) {
            if (time > t) break;
            value = x;
        }
        return value;
    }
};

// Reads word by word, so line breaks in the dump do not matter. Declarations come first and fill
// vars; after $enddefinitions the same loop takes times and values and appends them through
// record. Format faults go to problem, while a number that does not parse makes the std::sto...
// calls throw.
VcdFile read_vcd(const std::string& path) {
    VcdFile f;
    std::ifstream in(path);
    std::string word;
    std::vector<std::string> scopes;
    bool definitions = true, dumpvars = false;
    // Below any valid time, so a first "#0" counts as increasing and record can tell that no time
    // has been given yet.
    int64_t now = -1;
    // Keeps the first fault only, as later ones are often just its consequences.
    const auto fail = [&](const std::string& why) {
        if (f.problem.empty()) f.problem = why;
    };
    // Collects a section's words and swallows its $end, leaving the stream at the next section.
    // The end of the file also stops it, so a section cut short cannot loop forever.
    const auto until_end = [&] {
        std::vector<std::string> words;
        while (in >> word && word != "$end") words.push_back(word);
        return words;
    };
    const auto record = [&](const std::string& id, double value) {
        auto it = f.vars.find(id);
        if (it == f.vars.end()) return fail("unknown id " + id);
        if (now < 0) return fail("a value before any time");
        auto& changes = it->second.changes;
        // A dump should write a value only when it differs from the last one. Two cases are
        // exempt: a $dumpvars block restates values whether or not they moved, and an event
        // repeats the same mark each time it fires.
        if (!dumpvars && it->second.type != "event" && !changes.empty() &&
            changes.back().second == value)
            fail("no change written for " + it->second.name);
        changes.emplace_back(now, value);
    };
    while (in >> word) {
        if (definitions) {
            if (word == "$timescale") {
                const auto w = until_end();
                for (const auto& x : w) f.timescale += (f.timescale.empty() ? "" : " ") + x;
            } else if (word == "$scope") {
                const auto w = until_end();
                if (w.size() != 2) fail("bad $scope");
                // A malformed scope still pushes a name, so that its $upscope has something to pop
                // and one fault does not unbalance the rest.
                scopes.push_back(w.size() == 2 ? w[1] : "");
            } else if (word == "$upscope") {
                until_end();
                if (scopes.empty()) fail("$upscope without $scope");
                if (!scopes.empty()) scopes.pop_back();
            } else if (word == "$var") {
                const auto w = until_end();
                // The four words are type, width, id and name, in that order. A bit range written
                // as a separate word after the name would make five and be refused.
                if (w.size() != 4) {
                    fail("bad $var");
                    continue;
                }
                VcdVar v;
                v.type = w[0];
                v.width = std::stoi(w[1]);
                v.name = w[3];
                // Below the top scope: "dac.dac1".
                for (size_t i = 1; i < scopes.size(); ++i)
                    v.scope += (v.scope.empty() ? "" : ".") + scopes[i];
                // The later declaration replaces the earlier one, but the reported problem already
                // fails the run.
                if (f.vars.count(w[2])) fail("id twice: " + w[2]);
                f.vars[w[2]] = v;
            } else if (word == "$enddefinitions") {
                until_end();
                if (!scopes.empty()) fail("scopes left open");
                definitions = false;
            } else if (word[0] == '$') {
                until_end();  // $comment, $date, $version
            } else {
                fail("stray word in the header: " + word);
            }
            continue;
        }
        if (word == "$dumpvars") {
            dumpvars = true;
        } else if (word == "$end") {
            dumpvars = false;
        } else if (word[0] == '#') {
            // Equal times are refused as well as earlier ones, so all changes of one microsecond
            // must stand under a single time mark.
            const int64_t t = std::stoll(word.substr(1));
            if (t <= now) fail("time not increasing at " + word);
            now = t;
            f.end = t;
        } else if (word[0] == 'b') {
            // Vectors and reals put a space between value and id, so the id is the next word:
            // "b1010 !" records 10 for id "!".
            std::string id;
            in >> id;
            record(id, static_cast<double>(std::stoull(word.substr(1), nullptr, 2)));
        } else if (word[0] == 'r') {
            std::string id;
            in >> id;
            record(id, std::stod(word.substr(1)));
        } else if (word[0] == '0' || word[0] == '1') {
            // A one-bit value has its id attached: "1!" records 1 for "!". Unknown and
            // high-impedance states match no branch and are reported as unreadable.
            record(word.substr(1), word[0] - '0');
        } else {
            fail("cannot read " + word);
        }
    }
    return f;
}

using testproc::q7sim;
using testproc::read_file;

// The trace's times of an event, in us.
std::vector<int64_t> trace_times(const std::string& path, const std::string& event) {
    // A trace line starts with the time in seconds, then the event name. The name is compared as a
    // whole field, so "key" does not match a longer name that begins with it. Rounding matters
    // because a decimal time times 1e6 can land just under the whole microsecond, where truncation
    // would lose one.
    std::vector<int64_t> out;
    for (const auto& line : testproc::read_lines(path)) {
        const size_t a = line.find(' ');
        const size_t b = line.find(' ', a + 1);
        if (line.substr(a + 1, b == std::string::npos ? b : b - a - 1) == event)
            out.push_back(std::llround(std::stod(line.substr(0, a)) * 1e6));
    }
    return out;
}

// Presses exactly four keys, which the key test indexes by position.
const std::string kCommandZero = "<enter>0<wait 1><space><wait 1><esc>";

class VcdRun : public ::testing::Test {
   protected:
    // Returns void because the ASSERT macros leave the function with a plain return. The dump and
    // the trace come from the same run, so their times can be compared to the microsecond.
    void run(const std::string& script) {
        path_ = testproc::temp_path("run.vcd");
        trace_ = testproc::temp_path("run.trace");
        const auto r = q7sim({"--keys", script, "--vcd", path_, "--trace", trace_});
        ASSERT_TRUE(r.exited);
        ASSERT_EQ(r.status, 0) << r.err;
        f_ = read_vcd(path_);
        ASSERT_EQ(f_.problem, "");
    }
    std::string path_, trace_;
    VcdFile f_;
};

TEST_F(VcdRun, DeclaresEveryLineAndChannel) {
    run(kCommandZero);
    EXPECT_EQ(f_.timescale, "1 us");
    const std::vector<std::pair<std::string, std::string>> wanted = {
        {"dsp_run", "wire"},    {"fw_running", "wire"}, {"page", "wire"},    {"speaker_on", "wire"},
        {"speaker_hz", "real"}, {"key_press", "event"}, {"key_word", "wire"}};
    for (const auto& [name, type] : wanted) {
        ASSERT_NE(f_.by_name(name), nullptr) << name;
        EXPECT_EQ(f_.by_name(name)->type, type) << name;
    }
    EXPECT_EQ(f_.by_name("page")->width, 16);
    for (int k = 1; k <= 8; ++k) {
        for (const std::string side : {"dac", "adc"}) {
            const std::string name = side + "." + side + std::to_string(k);
            ASSERT_NE(f_.by_name(name), nullptr) << name;
            EXPECT_EQ(f_.by_name(name)->type, "real") << name;
        }
    }
}

// The DAC channels hold the tables' codes at the sample ticks, in step
// with the trace's fw-start; the lines change when the trace says.
TEST_F(VcdRun, CommandZeroPlaysTheTablesAtTheirTimes) {
    run(kCommandZero);
    const auto starts = trace_times(trace_, "fw-start");
    const auto ends = trace_times(trace_, "fw-end");
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    // Sample n is due at t0 + n * 100 us, the 10 kHz sample period. A code equal to the one before
    // has no entry of its own, and at() then returns the held value.
    const int64_t t0 = starts[0];
    // Each sample advances the phase by multiplier * pi / 10000, so a channel plays at multiplier
    // / 2 Hz: 5 Hz on channel 1, 60 Hz on channel 8. For channel 1, n = 500 is a quarter period
    // and gives 2000; n = 77 gives 479.1, which the cast cuts to 479.
    const double multipliers[] = {10, 15, 20, 30, 40, 60, 80, 120};
    for (int k = 1; k <= 8; ++k)
        for (int64_t n : {1, 77, 333, 500, 2500, 9000}) {
            const double expected =
                static_cast<int32_t>(2000.0 * std::sin(static_cast<double>(n) * multipliers[k - 1] *
                                                       3.14159265358979323846 / 10000));
            EXPECT_EQ(f_.at("dac.dac" + std::to_string(k), t0 + n * 100), expected)
                << "channel " << k << " sample " << n;
        }
    // The run line: released before the operation, held at the end.
    EXPECT_EQ(f_.at("dsp_run", t0), 1);
    EXPECT_EQ(f_.at("dsp_run", f_.end), 0);
    const auto resets = trace_times(trace_, "dsp-reset");
    // The last reset is the one compared, since the trace may hold earlier ones.
    EXPECT_EQ(f_.by_name("dsp_run")->changes.back().first, resets.back());
    // The firmware's flag: set from the start to the end.
    EXPECT_EQ(f_.at("fw_running", t0 - 1), 0);
    EXPECT_EQ(f_.at("fw_running", t0), 1);
    // One microsecond before the end and the end itself pin the edge to its exact time; a late or
    // early change fails one of the two.
    EXPECT_EQ(f_.at("fw_running", ends[0] - 1), 1);
    EXPECT_EQ(f_.at("fw_running", ends[0]), 0);
    // After the end the DACs hold their last codes.
    const double last = f_.at("dac.dac8", ends[0]);
    EXPECT_EQ(f_.at("dac.dac8", f_.end), last);
    // No ADC was read.
    EXPECT_EQ(f_.by_name("adc.adc1")->changes.size(), 1u);
    // The page register moved while the tables were filled.
    EXPECT_GT(f_.by_name("page")->changes.size(), 4u);
}

TEST_F(VcdRun, KeysAreEventsWithTheirWords) {
    run(kCommandZero);
    const auto keys = trace_times(trace_, "key");
    const VcdVar* press = f_.by_name("key_press");
    // Equal counts are required first, as the loop indexes both lists together.
    ASSERT_EQ(press->changes.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(press->changes[i].first, keys[i]);
    // Enter, "0", Space, Esc.
    EXPECT_EQ(f_.at("key_word", keys[0]), 0x1C0D);
    // The high byte is the PC keyboard's scan code and the low byte the ASCII character: 0x0B30 is
    // scan code 0x0B with 0x30, the digit "0".
    EXPECT_EQ(f_.at("key_word", keys[1]), 0x0B30);
    EXPECT_EQ(f_.at("key_word", keys[2]), 0x3920);
    EXPECT_EQ(f_.at("key_word", keys[3]), 0x011B);
}

// A refused key at the menu: the error beep's three tones, then silence.
TEST_F(VcdRun, TheSpeakerSaysItsFrequency) {
    run("x<wait 1><esc>");
    const VcdVar* hz = f_.by_name("speaker_hz");
    std::vector<double> tones;
    for (const auto& [t, v] : hz->changes)
        if (v != 0) tones.push_back(v);
    ASSERT_EQ(tones.size(), 3u);
    // The PC timer divides its 1193180 Hz clock by a whole number, so the exact tone is the
    // quotient: 1193180 / 1590 is about 750.43 Hz. Comparing with the quotient allows a far
    // tighter tolerance than a rounded frequency would.
    EXPECT_NEAR(tones[0], 1193180.0 / 1590, 1e-6);
    EXPECT_NEAR(tones[1], 1193180.0 / 1455, 1e-6);
    EXPECT_NEAR(tones[2], 1193180.0 / 1269, 1e-6);
    EXPECT_EQ(f_.at("speaker_on", f_.end), 0);
    EXPECT_EQ(f_.at("speaker_hz", f_.end), 0);
    const auto& on = f_.by_name("speaker_on")->changes;
    // Entry 0 is the starting state, so entry 1 is the first switch-on and a third entry is needed
    // for switching off again.
    ASSERT_GE(on.size(), 3u);
    EXPECT_EQ(on[1].second, 1);
}

// The pass-through reads the built-in generator: the ADC variables show
// what it read and the DACs play the same codes.
TEST_F(VcdRun, PassThroughShowsTheAdcCodesItRead) {
    run("<bs>3<enter>1<wait 1><space><wait 1><esc>");
    const auto starts = trace_times(trace_, "fw-start");
    ASSERT_EQ(starts.size(), 1u);
    for (int k = 1; k <= 3; ++k)
        for (uint64_t n : {3u, 25u, 410u, 4999u}) {
            // Both sides are checked at the same instant, so a DAC lagging its ADC by even one
            // sample fails wherever neighbouring codes differ. For n = 410 that is 41000 us after
            // the start.
            const int64_t t = starts[0] + static_cast<int64_t>(n) * 100;
            const double code = sim::Firmware::adc_sample(k, n);
            EXPECT_EQ(f_.at("adc.adc" + std::to_string(k), t), code) << k << " " << n;
            EXPECT_EQ(f_.at("dac.dac" + std::to_string(k), t), code) << k << " " << n;
        }
    // Channels above the scan count are neither read nor played.
    EXPECT_EQ(f_.by_name("adc.adc4")->changes.size(), 1u);
    // A single entry is the initial value alone, with no change after it.
    EXPECT_EQ(f_.by_name("dac.dac4")->changes.size(), 1u);
}

// The second dump is made without a trace and under another path, so equal bytes also show that
// the dump depends on neither.
TEST(VcdProgram, TheSameRunGivesTheSameBytesAndChangesNeitherOutputNorTrace) {
    const std::string a = testproc::temp_path("a.vcd"), b = testproc::temp_path("b.vcd");
    const std::string plain_trace = testproc::temp_path("plain.trace");
    const std::string trace = testproc::temp_path("dumped.trace");
    const auto plain = q7sim({"--keys", kCommandZero, "--trace", plain_trace});
    const auto first = q7sim({"--keys", kCommandZero, "--vcd", a, "--trace", trace});
    const auto second = q7sim({"--keys", kCommandZero, "--vcd", b});
    EXPECT_EQ(first.out, plain.out);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(read_file(trace), read_file(plain_trace));
    EXPECT_EQ(read_file(a), read_file(b));
    // Two empty dumps would compare equal above, so this check gives that comparison its meaning.
    EXPECT_FALSE(read_file(a).empty());
}

}  // namespace
