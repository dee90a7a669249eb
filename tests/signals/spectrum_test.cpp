// The spectrum on made-up signals whose tones, harmonics and spurs are
// known: the main frequency within a small part of a bin, amplitudes and
// levels, spurs and the THD, and the demo's own tables.
#include "apps/signals/spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tests/support/case_name.h"

namespace {

using apps::Spectrum;
using apps::Tone;

constexpr double kRate = 10000;
constexpr double kPi = std::numbers::pi;

struct Component {
    double hz, amplitude, phase = 0;
};

// Rounded codes of a sum of sines, plus an offset.
std::vector<int32_t> signal(size_t n, const std::vector<Component>& parts, double offset = 0) {
    std::vector<int32_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        double x = offset;
        for (const Component& c : parts)
            x += c.amplitude * std::sin(2 * kPi * c.hz * static_cast<double>(i) / kRate + c.phase);
        out[i] = static_cast<int32_t>(std::lround(x));
    }
    return out;
}

TEST(SpectrumWindow, BlackmanHarrisIsPeriodicAndPeaksAtOne) {
    const std::vector<double> w = apps::blackman_harris(1000);
    EXPECT_NEAR(w[0], 0.00006, 1e-9);
    EXPECT_DOUBLE_EQ(w[500], 1.0);
    for (size_t i = 1; i < 500; ++i) EXPECT_NEAR(w[i], w[1000 - i], 1e-12) << i;
}

struct ToneCase {
    const char* name;
    double hz, amplitude;
    size_t samples;
    double offset;
};
void PrintTo(const ToneCase& c, std::ostream* os) {
    *os << c.name;
}

class SpectrumTone : public ::testing::TestWithParam<ToneCase> {};

// A sine anywhere between the bins reads its frequency within a thousandth
// of a bin and its amplitude within a tenth of a percent, whatever the DC
// offset under it.
TEST_P(SpectrumTone, ReadsFrequencyAndAmplitude) {
    const ToneCase& c = GetParam();
    const Spectrum s(signal(c.samples, {{c.hz, c.amplitude, 0.3}}, c.offset), kRate);
    ASSERT_EQ(s.bins(), c.samples / 2 + 1);
    EXPECT_NEAR(s.mean(), c.offset, c.amplitude * 0.01 + 1);
    const auto main = s.main_tone();
    ASSERT_TRUE(main);
    EXPECT_NEAR(main->hz, c.hz, s.bin_hz() * 1e-3);
    // Rounding to whole codes moves a small sine's fundamental a little.
    const double within = c.amplitude * 1e-3 + 0.1;
    EXPECT_NEAR(main->amplitude, c.amplitude, within);
    EXPECT_NEAR(main->dbfs, 20 * std::log10(c.amplitude / 32768),
                20 * std::log10(1 + within / c.amplitude));
}

Q7_INSTANTIATE_TEST_SUITE_P(Sines, SpectrumTone,
                            ::testing::Values(ToneCase{"OnABin", 1000, 8000, 10000, 0},
                                              ToneCase{"BetweenBins", 1234.567, 8000, 10000, 0},
                                              ToneCase{"OddLength", 437.21, 1000, 7919, 0},
                                              ToneCase{"LowInAShortStretch", 5, 2000, 4000, 0},
                                              ToneCase{"NearHalfTheRate", 4900.3, 3000, 8192, 0},
                                              ToneCase{"OverAnOffset", 50, 500, 20000, -12000},
                                              ToneCase{"FullScale", 300.5, 32767, 16384, 0},
                                              ToneCase{"OneCode", 2000.25, 3, 65536, 0}),
                            q7test::PrintedName{});

TEST(SpectrumLevels, ABinHoldsTheAmplitudeOfASineCentredOnIt) {
    // 1000 Hz on bin 1000 of 10000: 0 dBFS at full scale.
    const Spectrum s(signal(10000, {{1000, 32768}}), kRate);
    EXPECT_NEAR(s.amplitude(1000), 32768, 1);
    EXPECT_NEAR(s.dbfs(1000), 0, 0.001);
    // Far from it, nothing but the rounding: below -90 dBFS.
    EXPECT_LT(s.dbfs(3000), -90);
}

TEST(SpectrumLevels, NoChangeNoTone) {
    EXPECT_FALSE(Spectrum(std::vector<int32_t>(5000, 777), kRate).main_tone());
    EXPECT_FALSE(Spectrum(std::vector<int32_t>(5000, 0), kRate).main_tone());
    const Spectrum few(std::vector<int32_t>{1, -1, 1, -1, 1}, kRate);
    EXPECT_EQ(few.bins(), 0u);
    EXPECT_FALSE(few.main_tone());
}

TEST(SpectrumSpurs, TheStrongestOthersStrongestFirstWithTheirHarmonics) {
    // 440 Hz, its 2nd and 3rd harmonics at -40 and -50 dBc, and a tone
    // that is no harmonic at 1777 Hz, -60 dBc.
    const std::vector<Component> parts = {
        {440, 10000}, {880, 100, 1}, {1320, 31.62, 2}, {1777, 10, 0.5}};
    const Spectrum s(signal(50000, parts), kRate);
    const auto main = s.main_tone();
    ASSERT_TRUE(main);
    const std::vector<Tone> spurs = s.spurs(*main, 5);
    ASSERT_GE(spurs.size(), 3u);
    EXPECT_NEAR(spurs[0].hz, 880, 0.01);
    EXPECT_EQ(spurs[0].harmonic, 2);
    EXPECT_NEAR(spurs[0].dbfs - main->dbfs, -40, 0.05);
    EXPECT_NEAR(spurs[1].hz, 1320, 0.01);
    EXPECT_EQ(spurs[1].harmonic, 3);
    EXPECT_NEAR(spurs[1].dbfs - main->dbfs, -50, 0.05);
    EXPECT_NEAR(spurs[2].hz, 1777, 0.01);
    EXPECT_EQ(spurs[2].harmonic, 0);
    EXPECT_NEAR(spurs[2].dbfs - main->dbfs, -60, 0.1);
    // What follows is rounding, well below them all.
    for (size_t i = 3; i < spurs.size(); ++i) EXPECT_LT(spurs[i].dbfs - main->dbfs, -80);
    EXPECT_LE(s.spurs(*main, 1).size(), 1u);
}

TEST(SpectrumSpurs, APureSineHasNoneAboveTheRounding) {
    const Spectrum s(signal(30000, {{123.4, 20000}}), kRate);
    const auto main = s.main_tone();
    ASSERT_TRUE(main);
    for (const Tone& t : s.spurs(*main, 5)) EXPECT_LT(t.dbfs - main->dbfs, -90) << t.hz;
}

struct ThdCase {
    const char* name;
    double hz;
    std::vector<Component> harmonics;  // relative to an amplitude of 1
    double thd;
};
void PrintTo(const ThdCase& c, std::ostream* os) {
    *os << c.name;
}

class SpectrumThd : public ::testing::TestWithParam<ThdCase> {};

TEST_P(SpectrumThd, RootSumOfTheHarmonicsOverTheFundamental) {
    const ThdCase& c = GetParam();
    std::vector<Component> parts = {{c.hz, 10000}};
    for (const Component& h : c.harmonics) parts.push_back({h.hz, h.amplitude * 10000, h.phase});
    const Spectrum s(signal(40000, parts), kRate);
    const auto main = s.main_tone();
    ASSERT_TRUE(main);
    const auto thd = s.thd(*main);
    ASSERT_TRUE(thd);
    EXPECT_NEAR(*thd, c.thd, c.thd * 0.01 + 2e-5);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Harmonics, SpectrumThd,
    ::testing::Values(ThdCase{"Pure", 100, {}, 0},
                      ThdCase{"SecondAndThird", 250, {{500, 0.01}, {750, 0.005, 1}}, 0.01118034},
                      ThdCase{"TenthCounted", 300, {{3000, 0.02}}, 0.02},
                      // The 11th is not counted; the 2nd is.
                      ThdCase{"EleventhNot", 300, {{3300, 0.02}, {600, 0.001}}, 0.001},
                      // Above half the rate: harmonics 2..4 only.
                      ThdCase{"AboveHalfTheRateNot", 1200, {{2400, 0.03}, {6000, 0.5}}, 0.03}),
    q7test::PrintedName{});

TEST(SpectrumThdLimits, NoneWithoutRoomForTheHarmonics) {
    // Within 9 bins of DC: its lobe would meet the second harmonic's.
    const Spectrum low(signal(2000, {{30, 1000}}), kRate);  // 5 Hz bins: bin 6
    ASSERT_TRUE(low.main_tone());
    EXPECT_FALSE(low.thd(*low.main_tone()));
    // Every harmonic above half the rate.
    const Spectrum high(signal(8000, {{3000, 1000}}), kRate);
    ASSERT_TRUE(high.main_tone());
    EXPECT_FALSE(high.thd(*high.main_tone()));
}

// The demo's table of 7.5 periods a buffer, played over and over: a comb of
// lines 1 Hz apart whose strongest is 7 Hz. Ten buffers tell the lines
// apart; one buffer is 7.5 periods of a sine and nothing else.
TEST(SpectrumDemoTables, APartPeriodTableReadsItsStrongestLine) {
    const int length = 10000;
    const double m = 15 * kPi;
    std::vector<int32_t> played;
    for (int n = 0; n < 10 * length; ++n)
        played.push_back(
            static_cast<int32_t>(2000.0 * std::sin(static_cast<double>(n % length) * m / length)));
    const auto ten = Spectrum(played, kRate).main_tone();
    ASSERT_TRUE(ten);
    EXPECT_NEAR(ten->hz, 7.0, 0.001);
    played.resize(static_cast<size_t>(length));
    const auto one = Spectrum(played, kRate).main_tone();
    ASSERT_TRUE(one);
    EXPECT_NEAR(one->hz, 7.5, 0.01);
}

TEST(SpectrumDemoTables, WholePeriodTablesReadTheirFrequency) {
    // Channels 1, 3..8 of command 0 (5 x k periods a second), truncated
    // as the demo writes them, over two buffers.
    for (double periods : {5.0, 10.0, 15.0, 20.0, 30.0, 40.0, 60.0}) {
        const int length = 10000;
        std::vector<int32_t> played;
        for (int n = 0; n < 2 * length; ++n)
            played.push_back(static_cast<int32_t>(
                2000.0 * std::sin(static_cast<double>(n % length) * (2 * periods * kPi) / length)));
        const auto t = Spectrum(played, kRate).main_tone();
        ASSERT_TRUE(t) << periods;
        EXPECT_NEAR(t->hz, periods, periods * 1e-5) << periods;
        EXPECT_NEAR(t->amplitude, 2000, 2) << periods;
    }
}

// The windowed transform at fractional bins, several at once (side by
// side, in vectors as wide as the processor has) and one at a time, to the
// last bit as the plain complex recurrence gives it: the pictures and the
// summary print these digits. Lengths under, at and past the 1024 samples
// after which the phasor is put back on the unit circle; counts that fill
// the groups of frequencies and that leave some of a group spare.
TEST(SpectrumPowers, SeveralAtOnceEachToTheBitAsAlone) {
    for (size_t n : {size_t{100}, size_t{1024}, size_t{5000}}) {
        SCOPED_TRACE(n);
        const std::vector<int32_t> x = signal(n, {{1234.5, 3000}, {77.7, 900, 0.3}}, 12);
        const Spectrum s(x, kRate);
        // The windowed samples, as the spectrum takes them.
        double sum = 0;
        for (int32_t v : x) sum += v;
        const double mean = sum / static_cast<double>(n);
        const std::vector<double> w = apps::blackman_harris(n);
        const auto plain = [&](double bin) {
            const double step = -2 * kPi * bin / static_cast<double>(n);
            const std::complex<double> turn = std::polar(1.0, step);
            std::complex<double> z = 1, acc = 0;
            for (size_t i = 0; i < n; ++i) {
                acc += (static_cast<double>(x[i]) - mean) * w[i] * z;
                z *= turn;
                if ((i & 1023) == 1023) z = std::polar(1.0, step * static_cast<double>(i + 1));
            }
            return std::norm(acc);
        };
        for (size_t count : {size_t{1}, size_t{3}, size_t{4}, size_t{8}, size_t{11}}) {
            std::vector<double> bins, powers(count);
            for (size_t k = 0; k < count; ++k) bins.push_back(1.37 * static_cast<double>(k) + 0.5);
            s.powers_at(bins.data(), powers.data(), count);
            for (size_t k = 0; k < count; ++k) {
                EXPECT_EQ(powers[k], plain(bins[k])) << count << " at once, bin " << bins[k];
                EXPECT_EQ(s.power_at(bins[k]), plain(bins[k])) << "bin " << bins[k];
            }
        }
    }
}

}  // namespace
