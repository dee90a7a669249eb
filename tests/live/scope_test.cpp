// The scope: its picture drawn from DAC frames (time base, trigger, scale,
// names, the two dot styles), and the reset bytes the signal handlers
// write.
#include "apps/live/scope.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/host/endings.h"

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
class ScopeTimeBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(ScopeTimeBase, IsTenDivisionsOfOneTwoOrFive) {
    const BaseCase& c = GetParam();
    ScopePicture p({});
    add_sines(p, {c.hz, c.hz * 3}, 0, 30000);
    const std::string d = p.draw(1, 10, 90);
    EXPECT_NEAR(p.span_seconds(), c.across, 1e-9);
    EXPECT_NE(d.find(c.text), std::string::npos) << d.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(Slowest, ScopeTimeBase,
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

INSTANTIATE_TEST_SUITE_P(Given, ScopeTrigger,
                         ::testing::Values(TriggerCase{"Default", 0, std::nullopt, 1, true},
                                           TriggerCase{"SecondChannel", 2, std::nullopt, 2, true},
                                           TriggerCase{"SecondAtALevel", 2, 900, 2, true},
                                           TriggerCase{"BelowZero", 1, -500, 1, true},
                                           TriggerCase{"NeverReached", 1, 1500, 1, false},
                                           TriggerCase{"NotPlayingTakesTheLowest", 5, std::nullopt,
                                                       1, true}),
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

// --- The reset at every ending ------------------------------------------------

struct CrashCase {
    const char* name;
    int signo;
};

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

INSTANTIATE_TEST_SUITE_P(Signals, DisplayResetAtCrash,
                         ::testing::Values(CrashCase{"SEGV", SIGSEGV}, CrashCase{"ABRT", SIGABRT},
                                           CrashCase{"FPE", SIGFPE}),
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
