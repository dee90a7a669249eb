// What a channel's samples measure: the frequency meter on made-up
// signals and on the firmware's generator, a channel's peak and range,
// and the measures of a stretch.
#include "apps/signals/measure.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include "sim/firmware.h"
#include "tests/support/case_name.h"

namespace {

using apps::ChannelMeasure;
using apps::FrequencyMeter;

// --- The frequency meter ----------------------------------------------------

struct MeterCase {
    const char* name;
    double multiplier;  // the demo's table: sin(n x multiplier / length)
    int32_t length;
    double hz;
};
void PrintTo(const MeterCase& c, std::ostream* os) {
    *os << c.name;
}

class PlotMeter : public ::testing::TestWithParam<MeterCase> {};

// The demo's tables played over and over for three seconds: each table
// holds its own number of periods, half ones too.
TEST_P(PlotMeter, MeasuresATableThatRepeats) {
    const MeterCase& c = GetParam();
    FrequencyMeter m;
    for (uint64_t n = 0; n < 30000; ++n) {
        const double x = static_cast<double>(n % static_cast<uint64_t>(c.length));
        m.add(n, static_cast<int32_t>(2000.0 * std::sin(x * c.multiplier / c.length)));
    }
    ASSERT_TRUE(m.hz());
    EXPECT_NEAR(*m.hz(), c.hz, c.hz * 0.002);
}

constexpr double kPi = std::numbers::pi;
Q7_INSTANTIATE_TEST_SUITE_P(Tables, PlotMeter,
                            ::testing::Values(MeterCase{"Periods5", 10 * kPi, 10000, 5},
                                              MeterCase{"Periods7_5", 15 * kPi, 10000, 7.5},
                                              MeterCase{"Periods10", 20 * kPi, 10000, 10},
                                              MeterCase{"Periods15", 30 * kPi, 10000, 15},
                                              MeterCase{"Periods20", 40 * kPi, 10000, 20},
                                              MeterCase{"Periods30", 60 * kPi, 10000, 30},
                                              MeterCase{"Periods40", 80 * kPi, 10000, 40},
                                              MeterCase{"Periods60", 120 * kPi, 10000, 60},
                                              MeterCase{"ShortBuffer7_5", 15 * kPi, 1000, 75},
                                              MeterCase{"LongBuffer60", 120 * kPi, 40000, 15}),
                            q7test::PrintedName{});

TEST(PlotMeterSignals, MeasuresTheBuiltInGeneratorUpTo800Hz) {
    for (int k = 1; k <= 8; ++k) {
        FrequencyMeter m;
        for (uint64_t n = 0; n < 10000; ++n) m.add(n, sim::Firmware::adc_sample(k, n));
        ASSERT_TRUE(m.hz()) << "channel " << k;
        EXPECT_NEAR(*m.hz(), 100.0 * k, 0.5) << "channel " << k;
    }
}

TEST(PlotMeterSignals, ConstantOrTooShortHasNoFrequency) {
    FrequencyMeter flat;
    for (uint64_t n = 0; n < 5000; ++n) flat.add(n, 1234);
    EXPECT_FALSE(flat.hz());
    FrequencyMeter one_cycle;  // one rising crossing: no period yet
    for (uint64_t n = 0; n < 150; ++n)
        one_cycle.add(n, static_cast<int32_t>(
                             1000 * std::sin(2 * kPi * static_cast<double>(n + 50) / 100.0)));
    EXPECT_FALSE(one_cycle.hz());
}

// No period spans a gap in the counts: stretches of 50 Hz with 10000
// counts missing between them stay 50 Hz.
TEST(PlotMeterSignals, AGapStartsANewStretch) {
    FrequencyMeter m;
    for (uint64_t base : {0u, 20000u, 40000u})
        for (uint64_t n = 0; n < 1030; ++n)
            m.add(base + n, static_cast<int32_t>(
                                1000 * std::sin(2 * kPi * static_cast<double>(n + 37) / 200.0)));
    ASSERT_TRUE(m.hz());
    EXPECT_NEAR(*m.hz(), 50, 0.05);
}

// --- Runs of samples at once ---------------------------------------------------

// A made-up signal of `count` samples and how it is added: in runs of
// `run` samples (0: all at once), with `gap` counts missing after each.
struct RunCase {
    const char* name;
    int32_t (*code)(uint64_t n);
    uint64_t count;
    size_t run;
    uint64_t gap;
};
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

int32_t sine_100hz(uint64_t n) {
    return static_cast<int32_t>(
        std::lround(2000 * std::sin(2 * kPi * 100 * static_cast<double>(n) / 1e4)));
}
int32_t demo_table(uint64_t n) {  // 7.5 periods in a table of 1000
    return static_cast<int32_t>(2000.0 * std::sin(static_cast<double>(n % 1000) * 15 * kPi / 1000));
}
int32_t growing_sine(uint64_t n) {  // the range widens at every period
    const double t = static_cast<double>(n);
    return static_cast<int32_t>(std::lround((3 + t / 10) * std::sin(2 * kPi * t / 37.3)));
}
int32_t square_offset(uint64_t n) {
    return (n / 23) % 2 ? 4100 : -900;
}
int32_t noise(uint64_t n) {
    uint64_t x = (n + 1) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    return static_cast<int32_t>(x >> 40) - (1 << 23);
}
int32_t extremes(uint64_t n) {
    return n % 5 < 2 ? INT32_MIN : n % 5 == 2 ? 0 : INT32_MAX;
}
int32_t steps_of_one(uint64_t n) {  // a range of 1, then 2: the band's edges
    return static_cast<int32_t>((n / 3) % (n < 500 ? 2 : 3));
}
// A period of -8..8 by ones, then -2..2: on the midpoint and just onto
// the band's edges, each turn.
int32_t triangle(uint64_t n) {
    if (n < 32) {
        const int32_t at = static_cast<int32_t>(n);
        return at < 16 ? at - 8 : 24 - at;
    }
    const int32_t at = static_cast<int32_t>(n % 8);
    return at < 4 ? at - 2 : 6 - at;
}
int32_t held(uint64_t) {
    return -1888;
}

class MeterRuns : public ::testing::TestWithParam<RunCase> {};

// add_run measures what adding each sample in turn measures, after every
// run: the frequency to the last bit, the range, and what follows.
TEST_P(MeterRuns, MeasureWhatEachSampleInTurnMeasures) {
    const RunCase& c = GetParam();
    FrequencyMeter one, runs;
    ChannelMeasure peak_one, peak_runs;
    std::vector<int32_t> codes;
    uint64_t n = 0;
    while (n < c.count) {
        const size_t len = c.run ? std::min<uint64_t>(c.run, c.count - n) : c.count;
        codes.clear();
        for (size_t i = 0; i < len; ++i) {
            codes.push_back(c.code(n + i));
            one.add(n + i, codes.back());
            peak_one.add_peak(codes.back());
        }
        runs.add_run(n, codes.data(), codes.size());
        peak_runs.add_peaks(codes.data(), codes.size());
        ASSERT_EQ(runs.hz(), one.hz()) << "after sample " << n + len;
        ASSERT_EQ(runs.low(), one.low());
        ASSERT_EQ(runs.high(), one.high());
        ASSERT_EQ(peak_runs.peak(), peak_one.peak());
        n += len + c.gap;
    }
    // A sample added alone after the runs follows on as it does after
    // samples added alone.
    for (uint64_t i = n; i < n + 300; ++i) {
        one.add(i, c.code(i));
        runs.add(i, c.code(i));
    }
    EXPECT_EQ(runs.hz(), one.hz());
    if (c.code != held && c.code != steps_of_one) {
        EXPECT_TRUE(one.hz());
    }
}

Q7_INSTANTIATE_TEST_SUITE_P(Signals, MeterRuns,
                            ::testing::Values(RunCase{"SineAtOnce", sine_100hz, 20000, 0, 0},
                                              RunCase{"SineInRunsOfOne", sine_100hz, 3000, 1, 0},
                                              RunCase{"SineInRunsOf7", sine_100hz, 5000, 7, 0},
                                              RunCase{"SineWithGaps", sine_100hz, 20000, 1024, 333},
                                              RunCase{"DemoTable", demo_table, 30000, 4096, 0},
                                              RunCase{"GrowingSine", growing_sine, 20000, 500, 0},
                                              RunCase{"SquareWithOffset", square_offset, 9000, 0,
                                                      0},
                                              RunCase{"Noise", noise, 20000, 999, 1},
                                              RunCase{"Extremes", extremes, 5000, 64, 0},
                                              RunCase{"StepsOfOne", steps_of_one, 2000, 100, 0},
                                              RunCase{"TriangleOnTheEdges", triangle, 3000, 50, 0},
                                              RunCase{"Held", held, 2000, 0, 0}),
                            q7test::PrintedName{});

// The peak is the largest magnitude, whatever its sign; the range the
// lowest and highest code; a code for the peak alone leaves the frequency.
TEST(ChannelMeasure, PeakAndRange) {
    ChannelMeasure m;
    EXPECT_EQ(m.peak(), 0);
    for (uint64_t n = 0; n < 400; ++n)
        m.add(n, static_cast<int32_t>(
                     std::lround(900 * std::sin(2 * kPi * static_cast<double>(n) / 100.0)) - 100));
    EXPECT_EQ(m.peak(), 1000);
    EXPECT_EQ(m.low(), -1000);
    EXPECT_EQ(m.high(), 800);
    ASSERT_TRUE(m.hz());
    EXPECT_NEAR(*m.hz(), 100.0, 0.5);
    m.add_peak(-5000);
    EXPECT_EQ(m.peak(), 5000);
    EXPECT_EQ(m.low(), -1000);
    m.add_peak(INT32_MIN);
    EXPECT_EQ(m.peak(), INT32_MAX);
}

// --- The stretch: exact extremes, mean and RMS however long, the spectrum
// of its last samples.

TEST(ChannelMeasureStretch, ExtremesMeanAndRmsOfKnownSamples) {
    ChannelMeasure s;
    uint64_t n = 0;
    for (int32_t v : {3, -4, 12, -1, 0}) s.add(n++, v);
    const auto m = s.measures(10000);
    EXPECT_EQ(m.samples, 5u);
    EXPECT_EQ(m.min, -4);
    EXPECT_EQ(m.max, 12);
    EXPECT_EQ(m.peak, 12);
    EXPECT_EQ(m.peak_to_peak, 16);
    EXPECT_DOUBLE_EQ(m.mean, 2.0);
    EXPECT_DOUBLE_EQ(m.rms, std::sqrt(170.0 / 5));
}

TEST(ChannelMeasureStretch, ThePeakIsTheLargestMagnitudeEitherWay) {
    ChannelMeasure s;
    uint64_t n = 0;
    for (int32_t v : {100, -250, 30}) s.add(n++, v);
    EXPECT_EQ(s.measures(10000).peak, 250);
}

TEST(ChannelMeasureStretch, The32BitExtremesStayExact) {
    // Squares of 2^31 a million times overflow 64 bits; the sum is exact.
    ChannelMeasure s;
    uint64_t n = 0;
    for (int i = 0; i < 1000000; ++i) s.add(n++, i % 2 ? INT32_MIN : INT32_MAX);
    const auto m = s.measures(10000);
    EXPECT_EQ(m.peak, int64_t{1} << 31);
    EXPECT_EQ(m.peak_to_peak, (int64_t{1} << 32) - 1);
    EXPECT_DOUBLE_EQ(m.mean, -0.5);
    const long double exact = std::sqrt(
        (static_cast<long double>(2147483648.0L) * 2147483648.0L + 2147483647.0L * 2147483647.0L) /
        2);
    EXPECT_DOUBLE_EQ(m.rms, static_cast<double>(exact));
}

TEST(ChannelMeasureStretch, RmsOfTheExactSum) {
    // 0..n-1: the sum of squares (n-1) n (2n-1) / 6, beyond a double's 53
    // bits for n of 10^6.
    ChannelMeasure s;
    const uint64_t n = 1000000;
    for (uint64_t i = 0; i < n; ++i) s.add(i, static_cast<int32_t>(i));
    const unsigned __int128 squares = static_cast<unsigned __int128>(n - 1) * n * (2 * n - 1) / 6;
    EXPECT_EQ(s.measures(10000).rms, apps::rms_of(squares, n));
    EXPECT_NEAR(s.measures(10000).rms, std::sqrt((n - 1.0) * (2 * n - 1.0) / 6), 1e-6);
}

TEST(ChannelMeasureStretch, TheSpectrumIsOfTheLastSamples) {
    // 100 Hz, then 250 Hz for a whole stretch: the last samples are 250 Hz.
    ChannelMeasure s;
    uint64_t n = 0;
    const size_t first = 30000;
    for (size_t i = 0; i < first + ChannelMeasure::kStretch; ++i) {
        const double hz = i < first ? 100 : 250;
        s.add(n++, static_cast<int32_t>(std::lround(
                       1000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 1e4))));
    }
    const auto last = s.last_samples();
    ASSERT_EQ(last.size(), ChannelMeasure::kStretch);
    const auto m = s.measures(10000);
    EXPECT_EQ(m.first_analysed, first);
    EXPECT_EQ(m.analysed, ChannelMeasure::kStretch);
    ASSERT_TRUE(m.main);
    EXPECT_NEAR(m.main->hz, 250, 1e-3);
    EXPECT_EQ(m.samples, first + ChannelMeasure::kStretch);
}

TEST(ChannelMeasureStretch, AHeldLevelHasNoFrequency) {
    ChannelMeasure s;
    uint64_t n = 0;
    for (int i = 0; i < 20000; ++i) s.add(n++, -1888);
    const auto m = s.measures(10000);
    EXPECT_FALSE(m.main);
    EXPECT_FALSE(m.thd);
    EXPECT_TRUE(m.spurs.empty());
    EXPECT_EQ(m.peak, 1888);
    EXPECT_DOUBLE_EQ(m.rms, 1888);
}

}  // namespace
