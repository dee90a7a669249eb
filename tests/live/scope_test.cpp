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

TEST(ScopePicture, ShowsThreePeriodsOfTheSlowestChannelTriggeredOnTheLowest) {
    ScopePicture p({});
    add_sines(p, {100, 300, 700}, 0, 5000);
    const std::string d = p.draw(1, 12, 100);
    EXPECT_NEAR(p.span_seconds(), 0.030, 0.0015);
    EXPECT_TRUE(p.triggered());
    EXPECT_EQ(p.trigger_channel(), 1);
    EXPECT_TRUE(has_braille(d));
    EXPECT_NE(d.find("30ms across"), std::string::npos) << d;
    EXPECT_NE(d.find("trigger DAC-1 rising"), std::string::npos);
    for (const char* name : {" DAC-1", " DAC-2", " DAC-3"})
        EXPECT_NE(d.find(name), std::string::npos);
    EXPECT_EQ(d.find("DAC-4"), std::string::npos);
    // The scale: the power of two that holds the codes.
    EXPECT_NE(d.find("+2048"), std::string::npos);
    EXPECT_NE(d.find("-2048"), std::string::npos);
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
    EXPECT_NE(d.find("+32768"), std::string::npos);
    EXPECT_NE(d.find_first_of("'-_|", d.find("\x1b[6;1H")), std::string::npos);
    EXPECT_NE(d.find("\x1b[5;1H"), std::string::npos);
    EXPECT_NE(d.find("\x1b[13;1H"), std::string::npos);
    EXPECT_EQ(d.find("\x1b[14;1H"), std::string::npos);
}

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
