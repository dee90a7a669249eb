// The speaker's sound as the host plays it and the speaker WAV holds it:
// the square wave itself.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apps/live/sound_wave.h"

namespace {

// The tones in a sound, measured from its samples: runs of rising zero
// crossings whose spacing stays within 4 % of the run's mean; each run's
// frequency from its first and last crossing.
std::vector<double> tones_in(const std::vector<short>& samples, int rate) {
    std::vector<double> tones;
    std::vector<size_t> run;
    auto close_run = [&] {
        if (run.size() >= 6)
            tones.push_back(static_cast<double>(run.size() - 1) * rate /
                            static_cast<double>(run.back() - run.front()));
        run.clear();
    };
    for (size_t i = 1; i < samples.size(); ++i) {
        if (!(samples[i - 1] <= 0 && samples[i] > 0)) continue;
        if (run.size() >= 2) {
            const double mean =
                static_cast<double>(run.back() - run.front()) / static_cast<double>(run.size() - 1);
            const double gap = static_cast<double>(i - run.back());
            if (std::fabs(gap - mean) > 0.04 * mean) close_run();
        } else if (run.size() == 1 && i - run.back() > static_cast<size_t>(rate / 10)) {
            close_run();
        }
        run.push_back(i);
    }
    close_run();
    return tones;
}

// --- The square wave --------------------------------------------------------

struct WaveCase {
    const char* name;
    uint16_t divisor;
    double hz;
};

class SquareWaveFrequency : public ::testing::TestWithParam<WaveCase> {};

// A second of each tone: its measured frequency is 1193180 / divisor Hz,
// its height the moderate level, never beyond it.
TEST_P(SquareWaveFrequency, IsTheDivisorsFrequencyAtTheLevel) {
    apps::SquareWave w;
    w.tone_on(GetParam().divisor);
    std::vector<short> s(apps::kSoundRate);
    int peak = 0;
    for (auto& v : s) {
        v = w.next();
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    const auto tones = tones_in(s, apps::kSoundRate);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0], GetParam().hz, GetParam().hz * 0.002);
    EXPECT_EQ(peak, apps::kSoundLevel);
}

INSTANTIATE_TEST_SUITE_P(Divisors, SquareWaveFrequency,
                         ::testing::Values(WaveCase{"Beep750", 1590, 750.43},
                                           WaveCase{"Beep820", 1455, 820.05},
                                           WaveCase{"Beep940", 1269, 940.25},
                                           WaveCase{"Kilohertz", 1193, 1000.15},
                                           WaveCase{"ZeroIsFullCount", 0, 18.207}),
                         [](const auto& p) { return std::string(p.param.name); });

// The loudness ramps over a millisecond on and off: no sample jumps by
// more than a step of the ramp except at the square wave's own edges, and
// the wave is silent a millisecond after its end.
TEST(SquareWave, RampsOnAndOffInAMillisecond) {
    apps::SquareWave w;
    EXPECT_TRUE(w.silent());
    EXPECT_EQ(w.next(), 0);
    w.tone_on(1590);
    const int ramp = apps::kSoundRate / 1000;  // 44 samples
    EXPECT_LT(std::abs(w.next()), apps::kSoundLevel / ramp + 2);
    for (int i = 0; i < ramp + 1; ++i) w.next();
    EXPECT_EQ(std::abs(w.next()), apps::kSoundLevel);
    w.tone_off();
    EXPECT_FALSE(w.silent());
    int last = 0;
    for (int i = 0; i < ramp + 1; ++i) last = std::abs(w.next());
    EXPECT_LE(last, apps::kSoundLevel / ramp + 1);
    w.next();
    EXPECT_TRUE(w.silent());
    EXPECT_EQ(w.next(), 0);
}

}  // namespace
