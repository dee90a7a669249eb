// --plot: the envelope on made-up signals, runs of the demo recorded and
// measured in this process, and the pictures read back (the PNG with
// Cairo's reader, the SVG with an XML parser).
#include "apps/recording/plot.h"

#include <cairo.h>
#include <expat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "apps/recording/recording.h"
#include "sim/firmware.h"
#include "tests/demo/demo_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"

namespace {

using apps::Envelope;
using apps::NamedPath;
using apps::Plot;
using testproc::kInputLane;
using testproc::kOutputLane;
using testproc::lanes_in;
using testproc::Png;
using testproc::read_file;
using testproc::read_png;

constexpr double kPi = std::numbers::pi;
constexpr sim::Time kTick = 100 * sim::kMicrosecond;  // one sample period

// --- The envelope ------------------------------------------------------------

TEST(PlotEnvelope, GrowingKeepsTheRangeOfEveryStretchAsItWidens) {
    Envelope e(0, kTick, true);
    // An hour at one sample a second: a ramp, with one spike at 1800 s.
    for (int s = 0; s < 3600; ++s) e.add(s * sim::kSecond, s == 1800 ? 100000 : s);
    EXPECT_GE(e.width() * static_cast<sim::Time>(Envelope::kBuckets), 3600 * sim::kSecond);
    EXPECT_LT(e.width() * static_cast<sim::Time>(Envelope::kBuckets), 2 * 3600 * sim::kSecond);
    int32_t lo = 0, hi = 0;
    ASSERT_TRUE(e.range(0, 3600 * sim::kSecond, lo, hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100000);
    ASSERT_TRUE(e.range(100 * sim::kSecond, 200 * sim::kSecond, lo, hi));
    // Bucket edges may take in a neighbour: within one bucket's width.
    EXPECT_NEAR(lo, 100, 1);
    EXPECT_NEAR(hi, 199, 1);
    EXPECT_FALSE(e.range(5000 * sim::kSecond, 6000 * sim::kSecond, lo, hi));
}

TEST(PlotEnvelope, FixedDropsWhatFallsOutside) {
    Envelope e(10 * sim::kSecond, sim::kMillisecond, false);
    e.add(9 * sim::kSecond, -500);
    e.add(11 * sim::kSecond, 7);
    e.add(10 * sim::kSecond + sim::kMillisecond * static_cast<sim::Time>(Envelope::kBuckets), 900);
    EXPECT_EQ(e.width(), sim::kMillisecond);
    int32_t lo = 0, hi = 0;
    ASSERT_TRUE(e.range(0, 100 * sim::kSecond, lo, hi));
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(hi, 7);
}

// --- Reading pictures back ---------------------------------------------------

int red(uint32_t c) {
    return static_cast<int>(c >> 16 & 0xFF);
}
int green(uint32_t c) {
    return static_cast<int>(c >> 8 & 0xFF);
}
int blue(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}
// The traces' colours, blended with the lane's where a line covers part
// of a pixel: blue for an output, orange for an input (the operations'
// marks are green and a red without green).
bool output_trace(uint32_t c) {
    return blue(c) - red(c) > 60 && blue(c) - green(c) > 30;
}
bool input_trace(uint32_t c) {
    return red(c) - blue(c) > 60 && green(c) > 50;
}

// How many pixel columns of lane `i` show some of a trace.
int columns_with_trace(const Png& p, size_t i, bool (*trace)(uint32_t)) {
    const int y0 = Plot::kTop + static_cast<int>(i) * (Plot::kLaneHeight + Plot::kLaneGap);
    int n = 0;
    for (int x = Plot::kLeft; x < Plot::kWidth - Plot::kRight; ++x)
        for (int y = y0; y < y0 + Plot::kLaneHeight; ++y)
            if (trace(p.at(x, y))) {
                ++n;
                break;
            }
    return n;
}

constexpr int kPlotColumns = Plot::kWidth - Plot::kLeft - Plot::kRight;

using testproc::lanes_in;
using testproc::Png;
using testproc::read_file;
using testproc::read_png;

// An SVG read as XML: the root's size and the styles of its paths.
struct Svg {
    bool well_formed = false;
    std::string root, width, height;
    std::vector<std::string> path_styles;
};

Svg read_svg(const std::string& path) {
    Svg svg;
    const std::string text = read_file(path);
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &svg);
    XML_SetStartElementHandler(
        parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* s = static_cast<Svg*>(data);
            const std::string element = name;
            if (s->root.empty()) s->root = element;
            for (int i = 0; attributes[i]; i += 2) {
                const std::string key = attributes[i], value = attributes[i + 1];
                if (element == "svg" && key == "width") s->width = value;
                if (element == "svg" && key == "height") s->height = value;
                if (element == "path" && key == "style") s->path_styles.push_back(value);
            }
        });
    svg.well_formed =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return svg;
}

int styles_with(const Svg& svg, const std::string& part) {
    int n = 0;
    for (const auto& s : svg.path_styles)
        if (s.find(part) != std::string::npos) ++n;
    return n;
}

// --- Whole runs, recorded in the test -----------------------------------------

// Channel k reads a sine of 25 x k Hz, amplitude 3000.
struct SineSource : sim::AdcSource {
    int32_t adc_sample(int channel, uint64_t index, sim::Time) override {
        const double phase = 2 * kPi * 25.0 * channel * static_cast<double>(index) / 10000.0;
        return static_cast<int32_t>(std::lround(3000 * std::sin(phase)));
    }
};

class PlotRun : public DemoTest {
   protected:
    // Runs the script with a plot into `path` attached (and `source` on
    // the ADC channels `driven`, set before or after the recording).
    void record(const std::string& script, const std::string& path, apps::PlotSpan span = {},
                std::vector<int> driven = {}, bool source_after = false) {
        start_machine();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        auto plot =
            std::make_unique<Plot>(f, NamedPath{path, "--plot"}, *Plot::format_of(path), span);
        plot_ = plot.get();
        recording_ = std::make_unique<apps::Recording>();
        recording_->add(std::move(plot));
        const auto drive = [&] {
            for (int k : driven) m().taps().set_adc_source(k, &source_);
        };
        if (!source_after) drive();
        recording_->attach(m());
        if (source_after) drive();
        run_program(script);
        recording_->finish(m());
        EXPECT_EQ(recording_->error(), "");
    }
    const std::vector<Plot::LaneInfo>& lanes() const { return plot_->lanes(); }

    SineSource source_;
    Plot* plot_ = nullptr;
    std::unique_ptr<apps::Recording> recording_;
};

const std::string kCommandZero = "<enter>0<wait 1><space><wait 1><esc>";

TEST_F(PlotRun, CommandZeroMeasuresEachTablesFrequencyAndPeak) {
    const std::string path = testproc::temp_path("command0.png");
    record(kCommandZero, path);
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
    }
    // The picture: its size, eight output lanes, each with its trace over
    // the second the operation ran (about half the run).
    const Png png = read_png(path);
    ASSERT_EQ(png.width, Plot::kWidth);
    EXPECT_EQ(png.height, Plot::height_for(8));
    EXPECT_EQ(lanes_in(png), std::vector<uint32_t>(8, kOutputLane));
    for (size_t i = 0; i < 8; ++i) {
        const int n = columns_with_trace(png, i, output_trace);
        EXPECT_GT(n, kPlotColumns * 4 / 10) << "lane " << i;
        EXPECT_LT(n, kPlotColumns * 6 / 10) << "lane " << i;
    }
}

TEST_F(PlotRun, ChannelsAboveTheScanCountGetNoLane) {
    const std::string path = testproc::temp_path("three.png");
    record("<bs>3<enter>0<wait 1><space><wait 1><esc>", path);
    ASSERT_EQ(lanes().size(), 3u);
    EXPECT_EQ(lanes()[2].channel, 3);
    EXPECT_EQ(lanes_in(read_png(path)), std::vector<uint32_t>(3, kOutputLane));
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
    const std::string path = testproc::temp_path(std::string("inputs_") + GetParam().name + ".png");
    record("<bs>3<enter>1<wait 1><space><wait 1><esc>", path, {}, {2, 5}, GetParam().after);
    ASSERT_EQ(lanes().size(), 4u);
    const double dac_hz[] = {100, 50, 300};  // ADC 1 and 3 built in, ADC 2 driven
    const int32_t dac_peak[] = {1000, 3000, 1000};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("DAC " + std::to_string(i + 1));
        EXPECT_FALSE(lanes()[i].input);
        EXPECT_EQ(lanes()[i].peak, dac_peak[i]);
        ASSERT_TRUE(lanes()[i].hz);
        EXPECT_NEAR(*lanes()[i].hz, dac_hz[i], 0.2);
    }
    EXPECT_TRUE(lanes()[3].input);
    EXPECT_EQ(lanes()[3].channel, 2);
    EXPECT_EQ(lanes()[3].peak, 3000);
    ASSERT_TRUE(lanes()[3].hz);
    EXPECT_NEAR(*lanes()[3].hz, 50, 0.1);
    const Png png = read_png(path);
    EXPECT_EQ(lanes_in(png),
              (std::vector<uint32_t>{kOutputLane, kOutputLane, kOutputLane, kInputLane}));
    EXPECT_GT(columns_with_trace(png, 3, input_trace), kPlotColumns / 4);
}

INSTANTIATE_TEST_SUITE_P(Order, PlotInputs,
                         ::testing::Values(SourceOrder{"SourcesBeforeRecording", false},
                                           SourceOrder{"SourcesAfterRecording", true}),
                         q7test::PrintedName{});

TEST_F(PlotRun, AWindowDrawsOnlyItsPart) {
    const std::string path = testproc::temp_path("window.png");
    // The operation runs from about 0.08 s to 1.04 s: 0.5 to 0.6 is inside.
    record(kCommandZero, path, {true, sim::kSecond / 2, sim::kSecond * 6 / 10});
    ASSERT_EQ(lanes().size(), 8u);
    ASSERT_TRUE(lanes()[7].hz);
    EXPECT_NEAR(*lanes()[7].hz, 60, 0.2);
    const Png png = read_png(path);
    // Every column of every lane holds some trace: the window is full.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_GE(columns_with_trace(png, i, output_trace), kPlotColumns - 2) << "lane " << i;
}

TEST_F(PlotRun, AWindowAfterTheOperationHasNoLanes) {
    const std::string path = testproc::temp_path("after.png");
    record(kCommandZero, path, {true, 3 * sim::kSecond / 2, 2 * sim::kSecond});
    EXPECT_TRUE(lanes().empty());
    const Png png = read_png(path);
    EXPECT_EQ(png.height, Plot::height_for(0));
    EXPECT_TRUE(lanes_in(png).empty());
}

TEST_F(PlotRun, SvgIsWellFormedWithALanePerChannel) {
    const std::string path = testproc::temp_path("command0.svg");
    record(kCommandZero, path);
    const Svg svg = read_svg(path);
    ASSERT_TRUE(svg.well_formed);
    EXPECT_EQ(svg.root, "svg");
    EXPECT_EQ(svg.width, std::to_string(Plot::kWidth) + "pt");
    EXPECT_EQ(svg.height, std::to_string(Plot::height_for(8)) + "pt");
    // Cairo writes colours as percentages of 255.
    EXPECT_EQ(styles_with(svg, "fill:rgb(93.333333%,94.901961%,100%)"), 8);
    EXPECT_EQ(styles_with(svg, "stroke:rgb(7.843137%,27.45098%,78.431373%)"), 8);
}

}  // namespace
