// The measures of a stretch of samples: exact extremes, mean and RMS
// however long, the spectrum of its last samples.
#include "apps/measure/channel_stats.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>

namespace {

using apps::ChannelStats;

TEST(ChannelStats, ExtremesMeanAndRmsOfKnownSamples) {
    ChannelStats s;
    for (int32_t v : {3, -4, 12, -1, 0}) s.add(v);
    const auto m = s.measures(10000);
    EXPECT_EQ(m.samples, 5u);
    EXPECT_EQ(m.min, -4);
    EXPECT_EQ(m.max, 12);
    EXPECT_EQ(m.peak, 12);
    EXPECT_EQ(m.peak_to_peak, 16);
    EXPECT_DOUBLE_EQ(m.mean, 2.0);
    EXPECT_DOUBLE_EQ(m.rms, std::sqrt(170.0 / 5));
}

TEST(ChannelStats, ThePeakIsTheLargestMagnitudeEitherWay) {
    ChannelStats s;
    for (int32_t v : {100, -250, 30}) s.add(v);
    EXPECT_EQ(s.measures(10000).peak, 250);
}

TEST(ChannelStats, The32BitExtremesStayExact) {
    // Squares of 2^31 a million times overflow 64 bits; the sum is exact.
    ChannelStats s;
    for (int i = 0; i < 1000000; ++i) s.add(i % 2 ? INT32_MIN : INT32_MAX);
    const auto m = s.measures(10000);
    EXPECT_EQ(m.peak, int64_t{1} << 31);
    EXPECT_EQ(m.peak_to_peak, (int64_t{1} << 32) - 1);
    EXPECT_DOUBLE_EQ(m.mean, -0.5);
    const long double exact = std::sqrt(
        (static_cast<long double>(2147483648.0L) * 2147483648.0L + 2147483647.0L * 2147483647.0L) /
        2);
    EXPECT_DOUBLE_EQ(m.rms, static_cast<double>(exact));
}

TEST(ChannelStats, RmsOfTheExactSum) {
    // 0..n-1: the sum of squares (n-1) n (2n-1) / 6, beyond a double's 53
    // bits for n of 10^6.
    ChannelStats s;
    const uint64_t n = 1000000;
    for (uint64_t i = 0; i < n; ++i) s.add(static_cast<int32_t>(i));
    const unsigned __int128 squares = static_cast<unsigned __int128>(n - 1) * n * (2 * n - 1) / 6;
    EXPECT_EQ(s.measures(10000).rms, apps::rms_of(squares, n));
    EXPECT_NEAR(s.measures(10000).rms, std::sqrt((n - 1.0) * (2 * n - 1.0) / 6), 1e-6);
}

TEST(ChannelStats, TheSpectrumIsOfTheLastSamples) {
    // 100 Hz, then 250 Hz for a whole stretch: the last samples are 250 Hz.
    ChannelStats s;
    const size_t first = 30000;
    for (size_t i = 0; i < first + ChannelStats::kStretch; ++i) {
        const double hz = i < first ? 100 : 250;
        s.add(static_cast<int32_t>(std::lround(
            1000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 1e4))));
    }
    const auto last = s.last_samples();
    ASSERT_EQ(last.size(), ChannelStats::kStretch);
    const auto m = s.measures(10000);
    EXPECT_EQ(m.first_analysed, first);
    EXPECT_EQ(m.analysed, ChannelStats::kStretch);
    ASSERT_TRUE(m.main);
    EXPECT_NEAR(m.main->hz, 250, 1e-3);
    EXPECT_EQ(m.samples, first + ChannelStats::kStretch);
}

TEST(ChannelStats, AHeldLevelHasNoFrequency) {
    ChannelStats s;
    for (int i = 0; i < 20000; ++i) s.add(-1888);
    const auto m = s.measures(10000);
    EXPECT_FALSE(m.main);
    EXPECT_FALSE(m.thd);
    EXPECT_TRUE(m.spurs.empty());
    EXPECT_EQ(m.peak, 1888);
    EXPECT_DOUBLE_EQ(m.rms, 1888);
}

}  // namespace
