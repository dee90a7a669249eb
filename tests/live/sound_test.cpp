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
#include "tests/support/case_name.h"
#include "tests/support/sound_file.h"

namespace {

// --- The square wave --------------------------------------------------------

struct WaveCase {
    const char* name;
    uint16_t divisor;
    double hz;
};
void PrintTo(const WaveCase& c, std::ostream* os) {
    *os << c.name;
}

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
    const auto tones = testproc::tones_in(s, apps::kSoundRate);
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0], GetParam().hz, GetParam().hz * 0.002);
    EXPECT_EQ(peak, apps::kSoundLevel);
}

Q7_INSTANTIATE_TEST_SUITE_P(Divisors, SquareWaveFrequency,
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
