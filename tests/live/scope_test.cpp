// The scope: its picture drawn from DAC frames (time base, trigger, scale,
// names, the two dot styles), and the reset bytes the signal handlers
// write.
#include "apps/live/scope.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/host/endings.h"
#include "tests/support/case_name.h"

namespace apps {
namespace {

// Frames at 10 kHz: channel k (1-based) a sine of hz[k-1] with amplitude
// `amplitude`, from frame `from` for `count` frames.
void add_sines(ScopePicture& p, const std::vector<double>& hz, uint64_t from, uint64_t count,
               double amplitude = 2000) {
    for (uint64_t i = from; i < from + count; ++i) {
        sim::DacFrame f{};
        f.index = i;
        f.time = static_cast<sim::Time>(i) * 100 * sim::kMicrosecond;
        for (size_t k = 0; k < hz.size(); ++k)
            f.code[k] = static_cast<int32_t>(
                std::lround(amplitude * std::sin(2 * M_PI * hz[k] * static_cast<double>(i) / 1e4)));
        f.playing = static_cast<uint8_t>((1u << hz.size()) - 1);
        p.add(f);
    }
}

bool has_braille(const std::string& s) {
    // U+2801..U+28FF in UTF-8: E2 A0..A3 xx (U+2800, the empty cell, is
    // never drawn).
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) == 0xE2 &&
            (static_cast<unsigned char>(s[i + 1]) & 0xFC) == 0xA0)
            return true;
    return false;
}

// The drawing without its top line (whose text names the time base).
std::string plot_of(const std::string& drawing) {
    const size_t second_row = drawing.find("\x1b[2;1H");
    return second_row == std::string::npos ? drawing : drawing.substr(second_row);
}

// The rows of a drawing, from row `top` on, as text.
std::vector<std::string> rows_of(const std::string& d, int top, int rows) {
    std::vector<std::string> out;
    for (int r = top; r < top + rows; ++r) {
        const size_t a = d.find("\x1b[" + std::to_string(r) + ";1H");
        const size_t b = d.find("\x1b[" + std::to_string(r + 1) + ";1H");
        out.push_back(a == std::string::npos ? ""
                                             : d.substr(a, b == std::string::npos ? b : b - a));
    }
    return out;
}

TEST(ScopePicture, ShowsThreePeriodsOfTheSlowestChannelInLanesTriggeredOnTheLowest) {
    ScopePicture p({});
    add_sines(p, {100, 300, 700}, 0, 5000, 2000);
    const std::string d = p.draw(1, 12, 100);
    // Three periods of 100 Hz are 30 ms: 5 ms a division, the smallest of
    // 1, 2 or 5 times a power of ten that shows them.
    EXPECT_NEAR(p.span_seconds(), 0.050, 1e-9);
    EXPECT_TRUE(p.triggered());
    EXPECT_EQ(p.trigger_channel(), 1);
    EXPECT_EQ(p.trigger_level(), 0);
    EXPECT_TRUE(has_braille(d));
    EXPECT_NE(d.find("50ms across, 5ms a division"), std::string::npos) << d;
    EXPECT_NE(d.find("trigger DAC-1 rising through 0"), std::string::npos);
    EXPECT_EQ(d.find("DAC-4"), std::string::npos);
    // A lane a channel, ten plot rows shared out 4, 3, 3: each its name on
    // its first row, its scale at its top and bottom.
    EXPECT_FALSE(p.overlaid());
    ASSERT_EQ(p.lanes().size(), 3u);
    const int starts[] = {0, 4, 7}, heights[] = {4, 3, 3};
    const auto rows = rows_of(d, 2, 10);
    for (size_t i = 0; i < 3; ++i) {
        const auto& lane = p.lanes()[i];
        EXPECT_EQ(lane.channel, static_cast<int>(i + 1));
        EXPECT_EQ(lane.row, starts[i]);
        EXPECT_EQ(lane.rows, heights[i]);
        EXPECT_EQ(lane.full, 2000);
        const std::string& first = rows[static_cast<size_t>(lane.row)];
        const std::string& last = rows[static_cast<size_t>(lane.row + lane.rows - 1)];
        EXPECT_NE(first.find("+2000"), std::string::npos) << i;
        EXPECT_NE(first.find(" DAC-" + std::to_string(i + 1)), std::string::npos) << i;
        EXPECT_NE(last.find("-2000"), std::string::npos) << i;
    }
    // Twelve rows, each placed and cleared to its end.
    for (int r = 1; r <= 12; ++r)
        EXPECT_NE(d.find("\x1b[" + std::to_string(r) + ";1H"), std::string::npos) << r;
}

// However far the signal has played on, the triggered picture is the same.
TEST(ScopePicture, ASteadySignalStandsStill) {
    ScopePicture p({});
    add_sines(p, {50, 150}, 0, 4000);
    const std::string first = plot_of(p.draw(1, 10, 90));
    for (const uint64_t more : {37u, 111u, 1234u}) {
        static uint64_t played = 4000;
        add_sines(p, {50, 150}, played, more);
        played += more;
        EXPECT_EQ(plot_of(p.draw(1, 10, 90)), first) << "after " << more << " more frames";
    }
}

TEST(ScopePicture, TheTimeAcrossCanBeSet) {
    ScopeConfig c;
    c.time_span = 0.010;
    ScopePicture p(c);
    add_sines(p, {20}, 0, 5000);
    const std::string d = p.draw(1, 10, 80);
    EXPECT_NEAR(p.span_seconds(), 0.010, 1e-9);
    EXPECT_NE(d.find("10ms across"), std::string::npos);
}

TEST(ScopePicture, AsciiDrawsNoByteBeyondAscii) {
    ScopeConfig c;
    c.ascii = true;
    ScopePicture p(c);
    add_sines(p, {100, 200}, 0, 3000, 30000);
    const std::string d = p.draw(5, 9, 70);
    for (char ch : d) ASSERT_LT(static_cast<unsigned char>(ch), 0x80);
    EXPECT_NE(d.find("+50000"), std::string::npos);
    EXPECT_NE(d.find_first_of("'-_|", d.find("\x1b[6;1H")), std::string::npos);
    EXPECT_NE(d.find("\x1b[5;1H"), std::string::npos);
    EXPECT_NE(d.find("\x1b[13;1H"), std::string::npos);
    EXPECT_EQ(d.find("\x1b[14;1H"), std::string::npos);
}

// The time base: ten divisions of 1, 2 or 5 times a power of ten, the
// smallest to show three periods of the slowest channel (no longer than
// the frames kept hold).
struct BaseCase {
    double hz;
    double across;
    const char* text;
};
void PrintTo(const BaseCase& c, std::ostream* os) {
    *os << c.text;
}
class ScopeTimeBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(ScopeTimeBase, IsTenDivisionsOfOneTwoOrFive) {
    const BaseCase& c = GetParam();
    ScopePicture p({});
    add_sines(p, {c.hz, c.hz * 3}, 0, 30000);
    const std::string d = p.draw(1, 10, 90);
    EXPECT_NEAR(p.span_seconds(), c.across, 1e-9);
    EXPECT_NE(d.find(c.text), std::string::npos) << d.substr(0, 200);
}

Q7_INSTANTIATE_TEST_SUITE_P(Slowest, ScopeTimeBase,
                            ::testing::Values(BaseCase{1000, 0.005, "5ms across, 500us a division"},
                                              BaseCase{100, 0.05, "50ms across, 5ms a division"},
                                              BaseCase{60, 0.05, "50ms across, 5ms a division"},
                                              BaseCase{30, 0.1, "100ms across, 10ms a division"},
                                              BaseCase{7.5, 0.5, "500ms across, 50ms a division"},
                                              BaseCase{5, 1.0, "1s across, 100ms a division"},
                                              BaseCase{1, 1.0, "1s across, 100ms a division"}),
                            [](const auto& c) {
                                return "Hz" + std::to_string(static_cast<int>(c.param.hz * 10));
                            });

// Today's overlay, as a choice: one scale, the power of two that holds
// every code shown, the names one a row.
TEST(ScopePicture, OverlayPutsAllOnOneScale) {
    ScopeConfig c;
    c.overlay = true;
    ScopePicture p(c);
    add_sines(p, {100, 300, 700}, 0, 5000, 2000);
    const std::string d = p.draw(1, 12, 100);
    EXPECT_TRUE(p.overlaid());
    ASSERT_EQ(p.lanes().size(), 1u);
    EXPECT_EQ(p.lanes()[0].full, 2048);
    const auto rows = rows_of(d, 2, 10);
    EXPECT_NE(rows[0].find("+2048"), std::string::npos);
    EXPECT_NE(rows[9].find("-2048"), std::string::npos);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NE(rows[i].find(" DAC-" + std::to_string(i + 1)), std::string::npos) << i;
}

// More channels than rows: overlaid, and the top line says why.
TEST(ScopePicture, TooFewRowsForLanesOverlays) {
    ScopePicture p({});
    add_sines(p, {100, 200, 300, 400, 500, 600, 700, 800}, 0, 3000);
    const std::string d = p.draw(1, 8, 100);
    EXPECT_TRUE(p.overlaid());
    EXPECT_NE(d.find("overlaid"), std::string::npos);
}

// The trigger's channel and level, as given: the trace starts where that
// channel rises through that level; a level it never reaches runs free.
struct TriggerCase {
    const char* name;
    int channel;
    std::optional<int32_t> level;
    int used;
    bool triggered;
};
void PrintTo(const TriggerCase& c, std::ostream* os) {
    *os << c.name;
}
class ScopeTrigger : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(ScopeTrigger, StartsWhereTheChannelRisesThroughTheLevel) {
    const TriggerCase& c = GetParam();
    ScopeConfig config;
    config.trigger = c.channel;
    config.level = c.level;
    ScopePicture p(config);
    add_sines(p, {50, 100}, 0, 4000, 1000);
    const std::string first = p.draw(1, 10, 90);
    EXPECT_EQ(p.trigger_channel(), c.used);
    EXPECT_EQ(p.triggered(), c.triggered);
    if (c.level) {
        EXPECT_EQ(p.trigger_level(), *c.level);
    }
    const std::string head = "trigger DAC-" + std::to_string(c.used) + " rising through " +
                             std::to_string(p.trigger_level()) + (c.triggered ? "" : " (free run)");
    EXPECT_NE(first.find(head), std::string::npos) << head;
    if (!c.triggered) return;
    // Triggered, the trigger channel's lane stands still as the signal
    // plays on (the other's moves where it is not in step).
    const auto lane_rows = [&](const std::string& d) {
        for (const auto& lane : p.lanes())
            if (lane.channel == c.used) return rows_of(d, 2 + lane.row, lane.rows);
        return std::vector<std::string>{};
    };
    const auto before = lane_rows(first);
    ASSERT_FALSE(before.empty());
    add_sines(p, {50, 100}, 4000, 333, 1000);
    EXPECT_EQ(lane_rows(p.draw(1, 10, 90)), before);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Given, ScopeTrigger,
    ::testing::Values(TriggerCase{"Default", 0, std::nullopt, 1, true},
                      TriggerCase{"SecondChannel", 2, std::nullopt, 2, true},
                      TriggerCase{"SecondAtALevel", 2, 900, 2, true},
                      TriggerCase{"BelowZero", 1, -500, 1, true},
                      TriggerCase{"NeverReached", 1, 1500, 1, false},
                      TriggerCase{"NotPlayingTakesTheLowest", 5, std::nullopt, 1, true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ScopePicture, NothingPlayingDrawsTheFrameAlone) {
    ScopePicture p({});
    const std::string d = p.draw(1, 8, 80);
    EXPECT_NE(d.find("no channel plays"), std::string::npos);
    EXPECT_FALSE(has_braille(d));
    add_sines(p, {100}, 0, 2000);
    p.clear();
    EXPECT_TRUE(p.empty());
    EXPECT_NE(p.draw(1, 8, 80).find("no channel plays"), std::string::npos);
}

// A window too narrow for the scale, the plot and the names: the rows are
// cleared, nothing is drawn.
TEST(ScopePicture, ATooNarrowWindowClearsTheRows) {
    ScopePicture p({});
    add_sines(p, {100}, 0, 2000);
    const std::string d = p.draw(3, 8, 20);
    EXPECT_FALSE(has_braille(d));
    EXPECT_NE(d.find("\x1b[10;1H"), std::string::npos);
}

// --- The drawings, byte for byte ------------------------------------------------

// A channel's made-up signal: its wave, frequency, amplitude and offset.
enum class Wave { Sine, Square, Saw, Flat, Noise, Extremes };
struct Signal {
    Wave wave = Wave::Sine;
    double hz = 100;
    double amplitude = 2000;
    int32_t offset = 0;
};

int32_t code_of(const Signal& s, uint64_t i) {
    const double t = static_cast<double>(i) / 1e4;
    const double cycles = s.hz * t;
    double v = 0;
    switch (s.wave) {
        case Wave::Sine:
            v = s.amplitude * std::sin(2 * M_PI * cycles);
            break;
        case Wave::Square:
            v = cycles - std::floor(cycles) < 0.5 ? s.amplitude : -s.amplitude;
            break;
        case Wave::Saw:
            v = s.amplitude * (2 * (cycles - std::floor(cycles)) - 1);
            break;
        case Wave::Flat:
            v = s.amplitude;
            break;
        case Wave::Noise: {
            uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull;
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ull;
            x ^= x >> 32;
            v = s.amplitude * (static_cast<double>(x % 20001) / 10000.0 - 1);
            break;
        }
        case Wave::Extremes:
            return (i / 7) % 3 == 0 ? INT32_MIN : (i / 7) % 3 == 1 ? INT32_MAX : 0;
    }
    return static_cast<int32_t>(std::lround(v)) + s.offset;
}

// A run of draws: the channels' signals (channel 1 first; `silent` ones
// added but not playing), the frames added before each draw, the window.
struct DrawingCase {
    const char* name;
    std::vector<Signal> signals;
    uint8_t silent = 0;
    ScopeConfig config;
    int rows = 12, cols = 100;
    uint64_t frames_each = 500;  // added before each draw
    int draws = 24;
    uint64_t digest;  // of every drawing and what it used
};
void PrintTo(const DrawingCase& c, std::ostream* os) {
    *os << c.name;
}

uint64_t fnv(uint64_t h, const std::string& s) {
    for (const char ch : s) h = (h ^ static_cast<unsigned char>(ch)) * 0x100000001B3ull;
    return h;
}

// Every drawing of the run and the time base, trigger and lanes it used,
// as one digest.
// The run's frames added, `drawn` called with the picture before each draw.
template <class Drawn>
void each_draw(const DrawingCase& c, Drawn drawn) {
    ScopePicture p(c.config);
    uint64_t next = 0;
    for (int d = 0; d < c.draws; ++d) {
        // Halfway, one run starts the operation again.
        if (d == c.draws / 2 && c.frames_each % 2) p.clear();
        for (uint64_t n = 0; n < c.frames_each; ++n, ++next) {
            sim::DacFrame f{};
            f.index = next;
            f.time = static_cast<sim::Time>(next) * 100 * sim::kMicrosecond;
            for (size_t k = 0; k < c.signals.size(); ++k) f.code[k] = code_of(c.signals[k], next);
            f.playing = static_cast<uint8_t>(((1u << c.signals.size()) - 1) & ~c.silent);
            p.add(f);
        }
        drawn(p, d);
    }
}

// Every drawing of the run and the time base, trigger and lanes it used,
// as one digest.
uint64_t run_drawings(const DrawingCase& c) {
    uint64_t h = 0xCBF29CE484222325ull;
    each_draw(c, [&](ScopePicture& p, int) {
        h = fnv(h, p.draw(3, c.rows, c.cols));
        char used[96];
        std::snprintf(used, sizeof used, "%.9g %d %lld %d %d|", p.span_seconds(),
                      p.trigger_channel(), static_cast<long long>(p.trigger_level()),
                      p.triggered() ? 1 : 0, p.overlaid() ? 1 : 0);
        h = fnv(h, used);
        for (const auto& lane : p.lanes())
            h = fnv(h, std::to_string(lane.channel) + "," + std::to_string(lane.row) + "," +
                           std::to_string(lane.rows) + "," + std::to_string(lane.full) + ";");
    });
    return h;
}

class ScopeDrawings : public ::testing::TestWithParam<DrawingCase> {};

// The drawings of a table of signals, windows and settings, byte for byte
// as the scope drew them when it measured every frame shown afresh at
// each draw: what it works out once and keeps, or reads in one pass for
// all channels, draws the same.
TEST_P(ScopeDrawings, AreTheSameByteForByte) {
    const DrawingCase& c = GetParam();
    EXPECT_EQ(run_drawings(c), c.digest) << std::hex << run_drawings(c);
}

// (The cases of codes at the 32-bit extremes as drawn once the time base
// and the trigger took their range in 64 bits: it overflowed before.)
ScopeConfig ascii_config() {
    ScopeConfig c;
    c.ascii = true;
    return c;
}
ScopeConfig overlay_config() {
    ScopeConfig c;
    c.overlay = true;
    return c;
}
ScopeConfig trigger_config(int channel, std::optional<int32_t> level) {
    ScopeConfig c;
    c.trigger = channel;
    c.level = level;
    return c;
}
ScopeConfig span_config(double seconds) {
    ScopeConfig c;
    c.time_span = seconds;
    return c;
}

const std::vector<Signal> kEight = {{Wave::Sine, 100, 2000, 0}, {Wave::Sine, 200, 2000, 0},
                                    {Wave::Sine, 300, 2000, 0}, {Wave::Sine, 400, 2000, 0},
                                    {Wave::Sine, 500, 2000, 0}, {Wave::Sine, 600, 2000, 0},
                                    {Wave::Sine, 700, 2000, 0}, {Wave::Sine, 800, 2000, 0}};
// Below zero more than above: the scales are the lowest codes'.
const std::vector<Signal> kLow = {
    {Wave::Sine, 40, 1500, -1000}, {Wave::Square, 13, 300, -7000}, {Wave::Saw, 250, 90, -95}};
const std::vector<Signal> kMixed = {{Wave::Square, 37, 5000, 100}, {Wave::Saw, 55, 30000, -2000},
                                    {Wave::Noise, 0, 700, 0},      {Wave::Flat, 0, -1234, 0},
                                    {Wave::Sine, 3.3, 8388607, 0}, {Wave::Sine, 1234, 12, 5}};

const DrawingCase kDrawings[] = {
    DrawingCase{"EightSinesAsCommandZero", kEight, 0, {}, 12, 100, 500, 24, 0xcdf8ea0b6d022a32ull},
    DrawingCase{"EightSinesAscii", kEight, 0, ascii_config(), 12, 100, 500, 24,
                0x6318d7bb308b374bull},
    DrawingCase{"EightSinesOverlay", kEight, 0, overlay_config(), 12, 100, 500, 24,
                0x652721b6cb0af8acull},
    DrawingCase{"EightSinesTooFewRows", kEight, 0, {}, 8, 100, 500, 24, 0x10847b20900ba824ull},
    DrawingCase{"EightSinesRestarted", kEight, 0, {}, 12, 100, 501, 24, 0x46209ac18af79c23ull},
    DrawingCase{"MixedWaves", kMixed, 0, {}, 14, 120, 700, 24, 0xa693c905d4aa38a5ull},
    DrawingCase{"MixedWavesOverlay", kMixed, 0, overlay_config(), 14, 120, 700, 24,
                0x6959425d58224cc3ull},
    DrawingCase{"MixedWavesAsciiRestarted", kMixed, 0, ascii_config(), 10, 80, 333, 30,
                0x23476d5d4bff3c08ull},
    DrawingCase{"MixedWavesSomeSilent", kMixed, 0x05, {}, 12, 100, 500, 24, 0xedbb008294d2b98cull},
    DrawingCase{"TriggerOnTheSecond", kMixed, 0, trigger_config(2, std::nullopt), 12, 100, 500, 24,
                0xe4e32bf1d701d76cull},
    DrawingCase{"TriggerAtALevel", kEight, 0, trigger_config(3, 900), 12, 100, 500, 24,
                0x1ae9049ff393d8f2ull},
    DrawingCase{"TriggerNeverReached", kEight, 0, trigger_config(1, 5000), 12, 100, 500, 24,
                0xcc5a3f1324322185ull},
    // Ring turned; a crossing at any place in the kept blocks.
    DrawingCase{"TriggerOnNoiseAtALevel", kMixed, 0, trigger_config(3, 200), 12, 100, 2500, 20,
                0x673d09c683a512dfull},
    DrawingCase{"TriggerOnASawNearItsTop", kMixed, 0, trigger_config(2, 25000), 12, 100, 2500, 20,
                0xd619c6c7a1936e03ull},
    DrawingCase{"TimeSpanSet", kMixed, 0, span_config(0.0125), 12, 100, 400, 24,
                0xe3b69ce541afa292ull},
    DrawingCase{"TimeSpanLongerThanKept", kEight, 0, span_config(10), 12, 100, 3000, 16,
                0x68e2966a5a686cb7ull},
    DrawingCase{"SlowSineFillsTheRing",
                {{Wave::Sine, 2, 100000, 0}},
                0,
                {},
                12,
                100,
                2500,
                20,
                0x38d184660df310adull},
    DrawingCase{"Extremes",
                {{Wave::Extremes}, {Wave::Sine, 50, 2147483647.0, 0}},
                0,
                {},
                12,
                100,
                500,
                24,
                0xb8aac1a77023c214ull},
    DrawingCase{"ExtremesOverlay",
                {{Wave::Extremes}, {Wave::Flat, 0, -2147483647.0, -1}},
                0,
                overlay_config(),
                12,
                100,
                500,
                24,
                0x5ddfb7e5d84c9cddull},
    DrawingCase{"FewFramesAtATime", kEight, 0, {}, 12, 100, 3, 40, 0x8b0fa68e6c2c7b43ull},
    DrawingCase{"NarrowWindow", kMixed, 0, {}, 9, 40, 500, 12, 0x3c39849d0b42234aull},
    DrawingCase{"TooNarrowWindow", kMixed, 0, {}, 9, 20, 500, 4, 0x52d4f8cdaf056f71ull},
    DrawingCase{"MostlyBelowZero", kLow, 0, {}, 12, 100, 500, 24, 0x2ee81a04ee122244ull},
    DrawingCase{"MostlyBelowZeroOverlay", kLow, 0, overlay_config(), 12, 100, 500, 24,
                0x2a0618c262953394ull},
    DrawingCase{"NothingPlays", kEight, 0xFF, {}, 12, 100, 500, 4, 0x2b7085368450c59dull}};

Q7_INSTANTIATE_TEST_SUITE_P(Table, ScopeDrawings, ::testing::ValuesIn(kDrawings),
                            q7test::PrintedName{});

// --- Only the rows that changed ----------------------------------------------

// The rows of terminal bytes made of whole rows, by screen row: each
// starts with the cursor put at column 1 of its row ("\x1b[R;1H"), which
// no colour or clearing sequence ends like.
std::map<int, std::string> rows_by_place(const std::string& bytes) {
    std::map<int, std::string> rows;
    const auto place_at = [&](size_t at, int* row) {
        if (bytes.compare(at, 2, "\x1b[") != 0) return size_t{0};
        size_t i = at + 2;
        int r = 0;
        while (i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])))
            r = r * 10 + (bytes[i++] - '0');
        if (i == at + 2 || bytes.compare(i, 3, ";1H") != 0) return size_t{0};
        *row = r;
        return i + 3 - at;
    };
    size_t at = 0;
    while (at < bytes.size()) {
        int row = 0;
        EXPECT_GT(place_at(at, &row), 0u) << "a row without its place at " << at;
        size_t end = at + 1;
        int next = 0;
        while (end < bytes.size() && !place_at(end, &next)) ++end;
        rows[row] = bytes.substr(at, end - at);
        at = end;
    }
    return rows;
}

class ScopeRowsWritten : public ::testing::TestWithParam<DrawingCase> {};

// Drawn one after another, the rows ShownRows writes leave the terminal's
// rows as each whole drawing would: each row as last written is the
// drawing's. A drawing the same as the last writes nothing; after forget(),
// and when the window changes, every row is written.
TEST_P(ScopeRowsWritten, LeaveTheRowsAsTheWholeDrawing) {
    const DrawingCase& c = GetParam();
    ShownRows shown;
    std::map<int, std::string> screen;
    std::string last, drawing;
    std::vector<size_t> starts;
    each_draw(c, [&](ScopePicture& p, int d) {
        // A window a row taller from the second third on.
        const int rows = c.rows + (d >= c.draws / 3 ? 1 : 0);
        if (d == 2 * c.draws / 3) shown.forget();
        drawing.clear();
        p.draw(3, rows, c.cols, drawing, &starts);
        ASSERT_EQ(starts.size(), static_cast<size_t>(rows));
        EXPECT_EQ(drawing, p.draw(3, rows, c.cols));
        std::string written;
        const bool any = shown.write(drawing, starts, false, written);
        EXPECT_EQ(any, !written.empty());
        const auto drawn = rows_by_place(drawing);
        const auto wrote = rows_by_place(written);
        const bool whole = d == 0 || d == c.draws / 3 || d == 2 * c.draws / 3;
        if (whole) {
            EXPECT_EQ(wrote, drawn) << "draw " << d << ": the whole drawing";
        } else if (drawing == last) {
            EXPECT_TRUE(written.empty()) << "draw " << d;
        }
        for (const auto& [row, bytes] : wrote) screen[row] = bytes;
        for (const auto& [row, bytes] : drawn) EXPECT_EQ(screen[row], bytes) << "row " << row;
        last = drawing;
        if (d < c.draws - 1) return;
        std::string again;
        EXPECT_TRUE(shown.write(drawing, starts, true, again));
        EXPECT_EQ(again, drawing) << "written whole when asked";
    });
}

Q7_INSTANTIATE_TEST_SUITE_P(Table, ScopeRowsWritten, ::testing::ValuesIn(kDrawings),
                            q7test::PrintedName{});

// --- The reset at every ending ------------------------------------------------

struct CrashCase {
    const char* name;
    int signo;
};
void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayResetAtCrash : public ::testing::TestWithParam<CrashCase> {};

// The crash handler writes the display's reset bytes before the process
// dies of the signal.
TEST_P(DisplayResetAtCrash, WritesTheResetBytes) {
    const int signo = GetParam().signo;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_signal_flags();
            static const char bytes[] = "display reset\n";
            set_display_reset(2, bytes, sizeof bytes - 1);
            raise(signo);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(signo), "display reset");
}

Q7_INSTANTIATE_TEST_SUITE_P(Signals, DisplayResetAtCrash,
                            ::testing::Values(CrashCase{"SEGV", SIGSEGV},
                                              CrashCase{"ABRT", SIGABRT}, CrashCase{"FPE", SIGFPE}),
                            [](const auto& p) { return std::string(p.param.name); });

TEST(DisplayReset, TheScopesBytesPutTheRegionCursorAndColoursBack) {
    const std::string reset = Scope::kReset;
    EXPECT_NE(reset.find("\x1b[r"), std::string::npos);
    EXPECT_NE(reset.find("\x1b[?25h"), std::string::npos);
    EXPECT_NE(reset.find("\x1b[0m"), std::string::npos);
    EXPECT_NE(reset.find("\x1b[999;1H"), std::string::npos);
}

TEST(DisplayReset, WindowChangesAndContinuesAreFlaggedOnce) {
    install_signal_flags();
    take_window_changed();
    take_continued();
    raise(SIGWINCH);
    EXPECT_TRUE(take_window_changed());
    EXPECT_FALSE(take_window_changed());
    raise(SIGCONT);
    EXPECT_TRUE(take_continued());
    EXPECT_FALSE(take_continued());
}

}  // namespace
}  // namespace apps
