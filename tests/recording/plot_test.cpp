// --plot: the envelope on made-up signals, runs of the demo recorded and
// measured in this process, and the pictures read back (the pixels as the
// plot kept them in memory, a PNG with Cairo's reader, the SVG with an XML
// parser): each column against the samples that fall in it, the held
// levels' pixels, the scales' ticks and labels, every text inside the
// picture. The kept pixels are those of the PNG: PictureRaster.
#include "apps/recording/plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "apps/recording/recording.h"
#include "apps/recording/spectrum_picture.h"
#include "sim/firmware.h"
#include "tests/demo/demo_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"

namespace {

using apps::Envelope;
using apps::NamedPath;
using apps::Plot;
using testproc::blue;
using testproc::green;
using testproc::kInMemory;
using testproc::kInputLane;
using testproc::kOutputLane;
using testproc::lanes_in;
using testproc::Png;
using testproc::read_png;
using testproc::red;

constexpr double kPi = std::numbers::pi;
constexpr sim::Time kTick = 100 * sim::kMicrosecond;  // one sample period

// --- The envelope ------------------------------------------------------------

TEST(PlotEnvelope, GrowingKeepsEveryBucketsRangeExactlyAsItWidens) {
    Envelope e(0, kTick);
    // An hour at one sample a second: a ramp, with one spike at 1800 s.
    for (int s = 0; s < 3600; ++s) e.add(s * sim::kSecond, s == 1800 ? 100000 : s);
    EXPECT_GE(e.width() * static_cast<sim::Time>(Envelope::kBuckets), 3600 * sim::kSecond);
    EXPECT_LT(e.width() * static_cast<sim::Time>(Envelope::kBuckets), 2 * 3600 * sim::kSecond);
    uint64_t count = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        const Envelope::Bucket& b = e.bucket(i);
        if (b.count == 0) continue;
        count += b.count;
        // Each bucket holds the samples whose time falls in it, and only
        // those: its extremes are theirs.
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        const sim::Time from = e.start_of(i), to = from + e.width();
        for (int s = 0; s < 3600; ++s) {
            const sim::Time t = s * sim::kSecond;
            if (t < from || t >= to) continue;
            const int32_t v = s == 1800 ? 100000 : s;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_EQ(b.lo, lo) << i;
        EXPECT_EQ(b.hi, hi) << i;
        EXPECT_EQ(b.first, lo == 1800 ? 100000 : lo);
    }
    EXPECT_EQ(count, 3600u);
}

TEST(PlotEnvelope, FixedHasExactlyItsBucketsAndDropsWhatFallsOutside) {
    // 3 buckets over 10 s from 10 s: [10, 13.33), [13.33, 16.67), [16.67, 20).
    Envelope e(10 * sim::kSecond, 10 * sim::kSecond, 3);
    e.add(9 * sim::kSecond, -500);
    e.add(11 * sim::kSecond, 7);
    e.add(13 * sim::kSecond, -2);
    e.add(14 * sim::kSecond, 40);
    e.add(20 * sim::kSecond, 900);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e.start_of(1), 10 * sim::kSecond + 3333333334);
    EXPECT_EQ(e.bucket(0).count, 2u);
    EXPECT_EQ(e.bucket(0).lo, -2);
    EXPECT_EQ(e.bucket(0).hi, 7);
    EXPECT_EQ(e.bucket(0).first, 7);
    EXPECT_EQ(e.bucket(0).last, -2);
    EXPECT_EQ(e.bucket(1).count, 1u);
    EXPECT_EQ(e.bucket(2).count, 0u);
}

// --- Reading pictures back ---------------------------------------------------

// The colours as drawn: bands and held levels whole pixels, unblended.
constexpr uint32_t kOutputTrace = 0x1446C8, kInputTrace = 0xD26400, kHeld = 0x6E7896;

bool output_trace(uint32_t c) {
    return c == kOutputTrace;
}
bool input_trace(uint32_t c) {
    return c == kInputTrace;
}
bool held(uint32_t c) {
    return c == kHeld;
}
// The band, or the thinner line that joins the columns (blended).
bool output_or_join(uint32_t c) {
    return c == kOutputTrace || (blue(c) - red(c) > 20 && blue(c) - green(c) > 10);
}

// How many pixel columns of lane `i` show some of a trace.
int columns_with(const Png& p, size_t i, bool (*trace)(uint32_t)) {
    const int y0 = Plot::kTop + static_cast<int>(i) * (Plot::kLaneHeight + Plot::kLaneGap);
    int n = 0;
    for (int x = Plot::kLeft; x < Plot::kLeft + Plot::kPlotWidth; ++x)
        for (int y = y0; y < y0 + Plot::kLaneHeight; ++y)
            if (trace(p.at(x, y))) {
                ++n;
                break;
            }
    return n;
}

// The rows of column x in lane i that pass `trace`, as [first, last]; -1,
// -1 for none.
std::pair<int, int> rows_with(const Png& p, size_t i, int x, bool (*trace)(uint32_t)) {
    const int y0 = Plot::kTop + static_cast<int>(i) * (Plot::kLaneHeight + Plot::kLaneGap);
    int first = -1, last = -1;
    for (int y = y0; y < y0 + Plot::kLaneHeight; ++y)
        if (trace(p.at(Plot::kLeft + x, y))) {
            if (first < 0) first = y;
            last = y;
        }
    return {first, last};
}

// Every text the picture placed lies inside it and has ink in its box.
void expect_texts_inside(const Png& png, const apps::PictureLayout& layout) {
    ASSERT_FALSE(layout.texts.empty());
    for (const auto& t : layout.texts) {
        SCOPED_TRACE(t.text);
        EXPECT_GE(t.x, 0);
        EXPECT_GE(t.y, 0);
        EXPECT_LE(t.x + t.width, png.width);
        EXPECT_LE(t.y + t.height, png.height);
        EXPECT_TRUE(testproc::any_in(png, t.x, t.y, t.x + t.width, t.y + t.height, testproc::ink));
    }
}

// --- Whole runs, recorded in the test -----------------------------------------

// Channel k reads a sine of 25 x k Hz, amplitude 3000.
struct SineSource : sim::AdcSource {
    int32_t adc_sample(int channel, uint64_t index, sim::Time) override {
        const double phase = 2 * kPi * 25.0 * channel * static_cast<double>(index) / 10000.0;
        return static_cast<int32_t>(std::lround(3000 * std::sin(phase)));
    }
};

// Every frame the DAC played, kept by the test on its own.
struct FrameLog : sim::DacListener {
    void dac_frame(const sim::DacFrame& f) override { frames.push_back(f); }
    std::vector<sim::DacFrame> frames;
};

class PlotRun : public DemoTest {
   protected:
    // Runs the script with a plot into `path` attached, as its name says,
    // or kept in memory for drawn() (and `source` on the ADC channels
    // `driven`, set before or after the recording).
    void record(const std::string& script, const std::string& path, apps::PlotSpan span = {},
                std::vector<int> driven = {}, bool source_after = false, double full_scale = 0) {
        start_machine();
        const testproc::PictureTarget to = testproc::picture_target(path);
        ASSERT_TRUE(to.opened) << path;
        auto plot =
            std::make_unique<Plot>(to.file, NamedPath{path, "--plot"}, to.format, span, full_scale);
        plot_ = plot.get();
        recording_ = std::make_unique<apps::Recording>();
        recording_->add(std::move(plot));
        const auto drive = [&] {
            for (int k : driven) m().taps().set_adc_source(k, &source_);
        };
        if (!source_after) drive();
        m().taps().add_dac_listener(&log_);
        recording_->attach(m());
        if (source_after) drive();
        run_program(script);
        recording_->finish(m());
        EXPECT_EQ(recording_->error(), "");
    }
    const std::vector<Plot::LaneInfo>& lanes() const { return plot_->lanes(); }
    // The picture recorded in memory.
    Png drawn() const { return testproc::png_of(plot_->raster()); }

    SineSource source_;
    FrameLog log_;
    Plot* plot_ = nullptr;
    std::unique_ptr<apps::Recording> recording_;
};

const std::string kCommandZero = "<enter>0<wait 1><space><wait 1><esc>";

TEST_F(PlotRun, CommandZeroMeasuresEachTablesFrequencyAndPeak) {
    record(kCommandZero, kInMemory);
    // A second of each table: channel 2's 7.5 periods read as such.
    const double expected[] = {5, 7.5, 10, 15, 20, 30, 40, 60};
    ASSERT_EQ(lanes().size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("DAC " + std::to_string(i + 1));
        EXPECT_FALSE(lanes()[i].input);
        EXPECT_EQ(lanes()[i].channel, static_cast<int>(i + 1));
        EXPECT_GE(lanes()[i].peak, 1995);  // the fill's amplitude, 2000, truncated
        EXPECT_LE(lanes()[i].peak, 2000);
        ASSERT_TRUE(lanes()[i].hz);
        EXPECT_NEAR(*lanes()[i].hz, expected[i], expected[i] * 0.002);
        // The scale: +-2000 in ticks of 1000.
        EXPECT_EQ(lanes()[i].top, 2000);
        EXPECT_EQ(lanes()[i].step, 1000);
    }
    // The picture: its size, eight output lanes, each with its samples
    // over the second the operation ran (about half the run) and its
    // held level after.
    const Png png = drawn();
    ASSERT_EQ(png.width, Plot::kWidth);
    EXPECT_EQ(png.height, Plot::height_for(8));
    EXPECT_EQ(lanes_in(png), std::vector<uint32_t>(8, kOutputLane));
    for (size_t i = 0; i < 8; ++i) {
        const int n = columns_with(png, i, output_trace);
        EXPECT_GT(n, Plot::kPlotWidth * 4 / 10) << "lane " << i;
        EXPECT_LT(n, Plot::kPlotWidth * 6 / 10) << "lane " << i;
        EXPECT_GT(columns_with(png, i, held), Plot::kPlotWidth * 4 / 10) << "lane " << i;
    }
    expect_texts_inside(png, plot_->layout());
}

// Channel 2's table holds 7.5 periods; played over and over for ten
// seconds it is a comb of lines whose strongest is 7 Hz, and the label says
// the stretch it measured.
TEST_F(PlotRun, ATableOfAPartPeriodReadsItsStrongestLine) {
    record("<bs>2<enter>0<wait 10><space><wait 0.5><esc>", kInMemory);
    ASSERT_EQ(lanes().size(), 2u);
    ASSERT_TRUE(lanes()[1].hz);
    EXPECT_NEAR(*lanes()[1].hz, 7.0, 0.001);
    ASSERT_FALSE(log_.frames.empty());
    EXPECT_EQ(lanes()[1].from, log_.frames.front().time);
    EXPECT_EQ(lanes()[1].to, log_.frames.back().time + kTick);
    EXPECT_EQ(plot_->layout().texts_with("7.000 Hz").size(), 1u);
}

TEST_F(PlotRun, ChannelsAboveTheScanCountGetNoLane) {
    record("<bs>3<enter>0<wait 1><space><wait 1><esc>", kInMemory);
    ASSERT_EQ(lanes().size(), 3u);
    EXPECT_EQ(lanes()[2].channel, 3);
    EXPECT_EQ(lanes_in(drawn()), std::vector<uint32_t>(3, kOutputLane));
}

// Pass-through of three channels with sources on ADC 2 and 5: the lane of
// ADC 2 comes after the DAC's, marked as input, measured from what the
// firmware read; ADC 5, driven but never read (no scan block), gets none.
struct SourceOrder {
    const char* name;
    bool after;
};
void PrintTo(const SourceOrder& c, std::ostream* os) {
    *os << c.name;
}
class PlotInputs : public PlotRun, public ::testing::WithParamInterface<SourceOrder> {};

TEST_P(PlotInputs, DrivenAdcChannelsGetInputLanes) {
    record("<bs>3<enter>1<wait 1><space><wait 1><esc>", kInMemory, {}, {2, 5}, GetParam().after);
    ASSERT_EQ(lanes().size(), 4u);
    const double dac_hz[] = {100, 50, 300};  // ADC 1 and 3 built in, ADC 2 driven
    const int32_t dac_peak[] = {1000, 3000, 1000};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("DAC " + std::to_string(i + 1));
        EXPECT_FALSE(lanes()[i].input);
        EXPECT_EQ(lanes()[i].peak, dac_peak[i]);
        ASSERT_TRUE(lanes()[i].hz);
        EXPECT_NEAR(*lanes()[i].hz, dac_hz[i], 0.01);
    }
    EXPECT_TRUE(lanes()[3].input);
    EXPECT_EQ(lanes()[3].channel, 2);
    EXPECT_EQ(lanes()[3].peak, 3000);
    ASSERT_TRUE(lanes()[3].hz);
    EXPECT_NEAR(*lanes()[3].hz, 50, 0.01);
    EXPECT_TRUE(lanes()[3].holds.empty());  // an input holds nothing
    const Png png = drawn();
    EXPECT_EQ(lanes_in(png),
              (std::vector<uint32_t>{kOutputLane, kOutputLane, kOutputLane, kInputLane}));
    EXPECT_GT(columns_with(png, 3, input_trace), Plot::kPlotWidth / 4);
}

Q7_INSTANTIATE_TEST_SUITE_P(Order, PlotInputs,
                            ::testing::Values(SourceOrder{"SourcesBeforeRecording", false},
                                              SourceOrder{"SourcesAfterRecording", true}),
                            q7test::PrintedName{});

// A second of the pass-through of the built-in generator, 100 to 800 Hz,
// in a window: each column is exactly the band of the samples that fall in
// it, in the numbers and in the pixels; no beat, no moire.
TEST_F(PlotRun, EachColumnIsTheBandOfItsSamples) {
    const apps::PlotSpan span{true, sim::kSecond / 2, 3 * sim::kSecond / 2};
    record("<enter>1<wait 2><space><wait 0.1><esc>", kInMemory, span);
    ASSERT_EQ(lanes().size(), 8u);
    const Png png = drawn();
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE("DAC " + std::to_string(k + 1));
        // The samples of each column, as the test finds them: column c
        // holds [start + c x span / w, start + (c + 1) x span / w).
        std::vector<int32_t> lo(Plot::kPlotWidth, INT32_MAX), hi(Plot::kPlotWidth, INT32_MIN);
        std::vector<uint64_t> count(Plot::kPlotWidth, 0);
        int64_t peak = 0;
        for (const sim::DacFrame& f : log_.frames) {
            if (f.time < span.start || f.time >= span.end) continue;
            const auto c = static_cast<size_t>(static_cast<__int128>(f.time - span.start) *
                                               Plot::kPlotWidth / (span.end - span.start));
            const int32_t v = f.code[k];
            lo[c] = std::min(lo[c], v);
            hi[c] = std::max(hi[c], v);
            ++count[c];
            peak = std::max<int64_t>(peak, std::abs(v));
        }
        const Plot::LaneInfo& lane = lanes()[k];
        EXPECT_EQ(lane.peak, peak);
        ASSERT_EQ(lane.columns.size(), static_cast<size_t>(Plot::kPlotWidth));
        int checked = 0;
        for (int c = 0; c < Plot::kPlotWidth; ++c) {
            const size_t i = static_cast<size_t>(c);
            ASSERT_EQ(lane.columns[i].count, count[i]) << "column " << c;
            ASSERT_GE(count[i], 7u);  // 10000 samples over 1270 columns
            ASSERT_EQ(lane.columns[i].lo, lo[i]) << "column " << c;
            ASSERT_EQ(lane.columns[i].hi, hi[i]) << "column " << c;
            // The pixels: from the row of the highest to that of the lowest.
            const auto rows = rows_with(png, k, c, output_trace);
            ASSERT_EQ(rows.first, Plot::row_of(k, lane.top, hi[i])) << "column " << c;
            ASSERT_EQ(rows.second, Plot::row_of(k, lane.top, lo[i])) << "column " << c;
            ++checked;
        }
        EXPECT_EQ(checked, Plot::kPlotWidth);
    }
}

// The whole run, kept in buckets that widen: every sample falls in exactly
// one column, and a column's band stays within what was played around it.
TEST_F(PlotRun, TheWholeRunFallsIntoColumnsOnce) {
    record("<bs>1<enter>1<wait 3><space><wait 0.1><esc>", kInMemory);
    ASSERT_EQ(lanes().size(), 1u);
    uint64_t in_columns = 0;
    for (const auto& c : lanes()[0].columns) {
        in_columns += c.count;
        if (c.count) {
            EXPECT_GE(c.lo, -1000);
            EXPECT_LE(c.hi, 1000);
            EXPECT_LE(c.lo, c.hi);
        }
    }
    EXPECT_EQ(in_columns, log_.frames.size());
}

// A window after the operation: the DAC holds its last code, and every
// lane shows that level, in the numbers and in the pixels.
TEST_F(PlotRun, AfterTheOperationEachLaneShowsTheLevelItHolds) {
    const apps::PlotSpan span{true, 3 * sim::kSecond / 2, 2 * sim::kSecond};
    record(kCommandZero, kInMemory, span);
    ASSERT_EQ(lanes().size(), 8u);
    ASSERT_FALSE(log_.frames.empty());
    const sim::DacFrame& last = log_.frames.back();
    const Png png = drawn();
    EXPECT_EQ(png.height, Plot::height_for(8));
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE("DAC " + std::to_string(k + 1));
        const Plot::LaneInfo& lane = lanes()[k];
        ASSERT_EQ(lane.holds.size(), 1u);
        EXPECT_EQ(lane.holds[0].code, last.code[k]);
        EXPECT_EQ(lane.holds[0].from, span.start);
        EXPECT_EQ(lane.holds[0].to, span.end);
        EXPECT_EQ(lane.peak, std::abs(last.code[k]));
        EXPECT_FALSE(lane.hz);
        for (const auto& c : lane.columns) EXPECT_EQ(c.count, 0u);
        // The level, in every column, on the row of its code.
        const int row = Plot::row_of(k, lane.top, last.code[k]);
        for (int x = 0; x < Plot::kPlotWidth; ++x) {
            const auto rows = rows_with(png, k, x, held);
            ASSERT_EQ(rows.first, row) << "column " << x;
            ASSERT_EQ(rows.second, row) << "column " << x;
        }
    }
}

// A window with nothing played in it before: no lanes. Written as a PNG
// file and read back with Cairo's reader, as a user's file is.
TEST_F(PlotRun, AWindowBeforeAnythingPlayedHasNoLanes) {
    const std::string path = testproc::temp_path("before.png");
    record(kCommandZero, path, {true, 0, sim::kSecond / 20});
    EXPECT_TRUE(lanes().empty());
    const Png png = read_png(path);
    EXPECT_EQ(png.width, Plot::kWidth);
    EXPECT_EQ(png.height, Plot::height_for(0));
    EXPECT_TRUE(lanes_in(png).empty());
}

// The peak and the frequency are measured inside the window, and say so.
TEST_F(PlotRun, AWindowMeasuresItsOwnPart) {
    // The operation runs from about 0.08 s to 1.04 s: 0.5 to 0.6 is inside.
    const apps::PlotSpan span{true, sim::kSecond / 2, sim::kSecond * 6 / 10};
    record(kCommandZero, kInMemory, span);
    ASSERT_EQ(lanes().size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        int64_t peak = 0;
        for (const sim::DacFrame& f : log_.frames)
            if (f.time >= span.start && f.time < span.end)
                peak = std::max<int64_t>(peak, std::abs(f.code[k]));
        EXPECT_EQ(lanes()[k].peak, peak) << "DAC " << k + 1;
        EXPECT_GE(lanes()[k].from, span.start);
        EXPECT_LE(lanes()[k].to, span.end);
    }
    ASSERT_TRUE(lanes()[7].hz);
    EXPECT_NEAR(*lanes()[7].hz, 60, 0.1);
    const Png png = drawn();
    // 1000 samples over 1240 columns: a column for each, joined, so that
    // every column of every lane shows some of the trace (but the last,
    // after the window's last sample).
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(columns_with(png, i, output_trace), 1000) << "lane " << i;
        EXPECT_GE(columns_with(png, i, output_or_join), Plot::kPlotWidth - 1) << "lane " << i;
    }
    // Each lane's peak and frequency, with where they were measured.
    EXPECT_EQ(plot_->layout().texts_with("in 0.500 to 0.600 s").size(), 16u);
}

// The scales: a tick and a grid line at each step from -top to +top, its
// label left of it; in codes, or in volts with the full scale; the time
// axis's ticks labelled under it; the operation's end labelled inside the
// picture, close to its right edge as it is.
struct ScaleCase {
    const char* name;
    double full_scale;
    std::vector<std::string> labels;  // lane 1's, top to bottom
    const char* peak;
};
void PrintTo(const ScaleCase& c, std::ostream* os) {
    *os << c.name;
}
class PlotScales : public PlotRun, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(PlotScales, TicksAndLabelsWhereTheyBelong) {
    const ScaleCase& c = GetParam();
    record("<bs>1<enter>0<wait 1><space><wait 1><esc>", kInMemory, {}, {}, false, c.full_scale);
    ASSERT_EQ(lanes().size(), 1u);
    const Png png = drawn();
    const auto& layout = plot_->layout();
    const Plot::LaneInfo& lane = lanes()[0];
    const long ticks = std::lround(lane.top / lane.step);
    ASSERT_EQ(static_cast<size_t>(2 * ticks + 1), c.labels.size());
    for (long k = ticks; k >= -ticks; --k) {
        const std::string& want = c.labels[static_cast<size_t>(ticks - k)];
        const double y = Plot::row_of(0, lane.top, static_cast<double>(k) * lane.step) + 0.5;
        bool tick = false;
        for (const auto& t : layout.ticks)
            tick = tick || (t.y0 == y && t.y1 == y && t.x1 < Plot::kLeft);
        EXPECT_TRUE(tick) << want;
        const auto found = layout.texts_with(want);
        bool beside = false;
        for (const auto& t : found)
            beside =
                beside || (t.x + t.width < Plot::kLeft && std::abs(t.y + t.height / 2 - y) < 6);
        EXPECT_TRUE(beside) << want;
        // The grid line across the lane, and the tick's ink.
        EXPECT_TRUE(testproc::ink(png.at(Plot::kLeft - Plot::kLaneStrip - 2, static_cast<int>(y))));
    }
    EXPECT_EQ(layout.texts_with(c.peak).size(), 1u);
    // The time axis: 1-2-5 steps (0.2 s across 2.1 s), each labelled under
    // its tick.
    for (const char* want : {"0.0", "0.4", "1.0", "2.0"}) {
        bool under = false;
        for (const auto& t : layout.texts)
            under = under || (t.text == want && t.y > Plot::band_bottom(0) + Plot::kPad);
        EXPECT_TRUE(under) << want;
    }
    expect_texts_inside(png, layout);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Units, PlotScales,
    ::testing::Values(ScaleCase{"Codes", 0, {"2000", "1000", "0", "-1000", "-2000"}, "peak 2000"},
                      ScaleCase{"Volts",
                                10,
                                {"1.0 V", "0.5 V", "0.0 V", "-0.5 V", "-1.0 V"},
                                "peak 2000 (0.6104 V)"}),
    q7test::PrintedName{});

TEST_F(PlotRun, ALabelAtTheRightEdgeIsMovedInNotCut) {
    // The window ends just after the operation's end.
    record(kCommandZero, kInMemory, {true, sim::kSecond / 2, 1044 * sim::kMillisecond});
    const auto ends = plot_->layout().texts_with("end 0");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_LE(ends[0].x + ends[0].width, Plot::kWidth - apps::Canvas::kMargin + 0.5);
    expect_texts_inside(drawn(), plot_->layout());
}

TEST_F(PlotRun, SvgIsWellFormedWithALanePerChannel) {
    const std::string path = testproc::temp_path("command0.svg");
    record(kCommandZero, path);
    const testproc::Svg svg = testproc::read_svg(path);
    ASSERT_TRUE(svg.well_formed);
    EXPECT_EQ(svg.root, "svg");
    EXPECT_EQ(svg.width, std::to_string(Plot::kWidth) + "pt");
    EXPECT_EQ(svg.height, std::to_string(Plot::height_for(8)) + "pt");
    // Cairo writes colours as percentages of 255: the lanes' grounds, their
    // bands and their held levels.
    EXPECT_EQ(svg.styles_with("fill:rgb(93.333333%,94.901961%,100%)"), 8);
    EXPECT_EQ(svg.styles_with("fill:rgb(7.843137%,27.45098%,78.431373%)"), 8);
    EXPECT_EQ(svg.styles_with("fill:rgb(43.137255%,47.058824%,58.823529%)"), 8);
    // Every text has its glyphs where the picture says it put it.
    for (const auto& t : plot_->layout().texts)
        EXPECT_GT(svg.glyphs_in(t.x - 3, t.y - 1, t.x + t.width + 1, t.y + t.height + 1), 0)
            << t.text;
}

// --- The pixels kept against the PNG ------------------------------------------

// One run drawn by two pictures of a kind, one kept in memory, one written
// as a PNG file: the file, read back with Cairo's reader, holds exactly the
// pixels kept, so that what the tests above check of those holds of the
// users' files too.
struct RasterCase {
    const char* name;
    // A picture of the kind into `out`, as `format` (`out` null for Raster).
    std::unique_ptr<apps::RecordingSink> (*make)(std::FILE* out, const std::string& path,
                                                 apps::PictureFormat format);
    // The pixels it kept, and the height it says it drew.
    const apps::Raster& (*raster)(const apps::RecordingSink& picture);
    int (*height)(const apps::RecordingSink& picture);
};
void PrintTo(const RasterCase& c, std::ostream* os) {
    *os << c.name;
}

template <class Picture>
RasterCase raster_case(const char* name) {
    return {name,
            [](std::FILE* out, const std::string& path,
               apps::PictureFormat format) -> std::unique_ptr<apps::RecordingSink> {
                return std::make_unique<Picture>(out, NamedPath{path, "--picture"}, format,
                                                 apps::PlotSpan{});
            },
            [](const apps::RecordingSink& picture) -> const apps::Raster& {
                return static_cast<const Picture&>(picture).raster();
            },
            [](const apps::RecordingSink& picture) {
                return static_cast<const Picture&>(picture).height();
            }};
}

class PictureRaster : public DemoTest, public ::testing::WithParamInterface<RasterCase> {
   protected:
    SineSource source_;
    apps::Recording recording_;  // attached to the machine as long as it runs
};

TEST_P(PictureRaster, KeptPixelsAreThoseOfThePngFile) {
    const RasterCase& c = GetParam();
    const std::string path = testproc::temp_path(std::string("raster_") + c.name + ".png");
    start_machine();
    // The pass-through of two channels, ADC 2 driven: output lanes and an
    // input lane, two panels with their marks.
    m().taps().set_adc_source(2, &source_);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto kept = c.make(nullptr, "", apps::PictureFormat::Raster);
    const apps::RecordingSink* picture = kept.get();
    recording_.add(std::move(kept));
    recording_.add(c.make(f, path, apps::PictureFormat::Png));
    recording_.attach(m());
    run_program("<bs>2<enter>1<wait 0.5><space><wait 0.2><esc>");
    recording_.finish(m());
    ASSERT_EQ(recording_.error(), "");

    const apps::Raster& raster = c.raster(*picture);
    static_assert(Plot::kWidth == apps::SpectrumPicture::kWidth);
    EXPECT_EQ(raster.width, Plot::kWidth);
    EXPECT_EQ(raster.height, c.height(*picture));
    EXPECT_GE(raster.stride, raster.width * 4);
    EXPECT_EQ(raster.data.size(),
              static_cast<size_t>(raster.stride) * static_cast<size_t>(raster.height));
    const Png file = read_png(path);
    const Png kept_png = testproc::png_of(raster);
    ASSERT_EQ(file.width, kept_png.width);
    ASSERT_EQ(file.height, kept_png.height);
    // A picture, not a blank: its grounds, traces and texts.
    std::set<uint32_t> colours;
    for (size_t i = 0; i < file.pixels.size() && colours.size() <= 20; ++i)
        colours.insert(file.pixels[i]);
    EXPECT_GT(colours.size(), 20u);
    size_t differ = 0;
    for (size_t i = 0; i < file.pixels.size(); ++i)
        if (file.pixels[i] != kept_png.pixels[i]) ++differ;
    EXPECT_EQ(differ, 0u);
}

Q7_INSTANTIATE_TEST_SUITE_P(Kinds, PictureRaster,
                            ::testing::Values(raster_case<Plot>("Plot"),
                                              raster_case<apps::SpectrumPicture>("Spectrum")),
                            q7test::PrintedName{});

}  // namespace
