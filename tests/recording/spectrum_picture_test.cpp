// --spectrum: whole runs of the demo recorded, each channel's spectrum
// measured, and the picture read back (the pixels as the picture kept them
// in memory, a PNG with Cairo's reader, the SVG with an XML parser): the
// panels, the marks where the main tone and the spurs are, the grid's
// ticks and the texts inside the picture. The kept pixels are those of
// the PNG: PictureRaster, in plot_test.cpp.
#include "apps/recording/spectrum_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "apps/recording/recording.h"
#include "tests/demo/demo_fixture.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"

namespace {

using apps::SpectrumPicture;

using testproc::blue;
using testproc::green;
using testproc::ink;
using testproc::kInMemory;
using testproc::Png;
using testproc::read_png;
using testproc::read_svg;
using testproc::red;
using testproc::Svg;

bool trace_blue(uint32_t c) {
    return blue(c) - red(c) > 60 && blue(c) - green(c) > 30;
}
bool main_red(uint32_t c) {
    return red(c) > 180 && green(c) < 90 && blue(c) < 90;
}
bool spur_orange(uint32_t c) {
    return red(c) > 200 && green(c) > 90 && green(c) < 170 && blue(c) < 60;
}

// Whether a pixel within `r` of (x, y) passes `test`.
bool near(const Png& p, double x, double y, int r, bool (*test)(uint32_t)) {
    return testproc::any_in(p, x - r, y - r, x + r, y + r, test);
}

class SpectrumRun : public DemoTest {
   protected:
    // Runs the script with a picture into `path` attached, as its name
    // says, or kept in memory for drawn().
    void record(const std::string& script, const std::string& path, apps::PlotSpan span = {}) {
        start_machine();
        const testproc::PictureTarget to = testproc::picture_target(path);
        ASSERT_TRUE(to.opened) << path;
        auto picture = std::make_unique<SpectrumPicture>(
            to.file, apps::NamedPath{path, "--spectrum"}, to.format, span);
        picture_ = picture.get();
        recording_ = std::make_unique<apps::Recording>();
        recording_->add(std::move(picture));
        recording_->attach(m());
        run_program(script);
        recording_->finish(m());
        EXPECT_EQ(recording_->error(), "");
    }
    const std::vector<SpectrumPicture::Panel>& panels() const { return picture_->panels(); }
    // The picture recorded in memory.
    Png drawn() const { return testproc::png_of(picture_->raster()); }

    SpectrumPicture* picture_ = nullptr;
    std::unique_ptr<apps::Recording> recording_;
};

// Command 0 for 10 s: every table's frequency, channel 2's 7.5 periods a
// buffer read as its strongest line, 7 Hz.
TEST_F(SpectrumRun, CommandZeroReadsEachTablesMainFrequency) {
    record("<enter>0<wait 10><space><wait 0.5><esc>", kInMemory);
    const double expected[] = {5, 7, 10, 15, 20, 30, 40, 60};
    ASSERT_EQ(panels().size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("DAC " + std::to_string(i + 1));
        const auto& p = panels()[i];
        EXPECT_EQ(p.channel, static_cast<int>(i + 1));
        EXPECT_GT(p.samples, 99000u);
        ASSERT_TRUE(p.main);
        EXPECT_NEAR(p.main->hz, expected[i], expected[i] * 1e-4);
        EXPECT_NEAR(p.main->amplitude, i == 1 ? 1300 : 2000, i == 1 ? 100 : 3);
    }

    const Png png = drawn();
    ASSERT_EQ(png.width, SpectrumPicture::kWidth);
    ASSERT_EQ(png.height, SpectrumPicture::height_for(8));
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("panel " + std::to_string(i));
        const auto& p = panels()[i];
        // The main tone's mark just above its peak, the trace through the
        // peak, the spurs' marks above theirs.
        const double x = SpectrumPicture::x_of(p.main->hz);
        const double y = SpectrumPicture::y_of(i, p.main->dbfs);
        EXPECT_TRUE(near(png, x, y - 6, 2, main_red));
        EXPECT_TRUE(near(png, x, y, 3, trace_blue));
        for (const auto& s : p.spurs) {
            const double sy = SpectrumPicture::y_of(i, s.dbfs);
            if (sy > SpectrumPicture::y_of(i, SpectrumPicture::kBottomDb) - 12) continue;
            EXPECT_TRUE(near(png, SpectrumPicture::x_of(s.hz), sy - 6, 2, spur_orange)) << s.hz;
        }
        // The trace follows the columns' levels (above the bottom: the
        // tables repeat exactly, and between their lines lies nothing).
        int on = 0, drawn = 0;
        for (size_t c = 0; c < p.column_db.size(); c += 7) {
            if (std::isnan(p.column_db[c]) || p.column_db[c] < SpectrumPicture::kBottomDb + 3)
                continue;
            ++drawn;
            if (near(png, SpectrumPicture::kLeft + static_cast<double>(c) + 0.5,
                     SpectrumPicture::y_of(i, p.column_db[c]), 2, trace_blue))
                ++on;
        }
        EXPECT_GT(drawn, 10);
        EXPECT_GE(on, drawn * 95 / 100);
    }
}

// A second of command 0 is 7.5 periods of channel 2 and nothing else.
// Drawn as SVG: what it measures is the same either way, and the pixels
// of eight panels are read back in CommandZeroReadsEachTablesMainFrequency
// (rasterising them again was most of this test's time).
TEST_F(SpectrumRun, AShortStretchIsMeasuredAsItIs) {
    const std::string path = testproc::temp_path("spectrum_short.svg");
    record("<enter>0<wait 1><space><wait 0.5><esc>", path);
    ASSERT_EQ(panels().size(), 8u);
    ASSERT_TRUE(panels()[1].main);
    EXPECT_NEAR(panels()[1].main->hz, 7.5, 0.02);
}

// The pass-through of the built-in generator: k x 100 Hz, amplitude 1000.
TEST_F(SpectrumRun, WindowedPassThroughOfTheGenerator) {
    const std::string path = testproc::temp_path("spectrum_pass.svg");
    record("<bs>3<enter>1<wait 3><space><wait 0.5><esc>", path,
           {true, sim::kSecond, 2 * sim::kSecond});
    ASSERT_EQ(panels().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& p = panels()[i];
        EXPECT_GE(p.from, sim::kSecond);
        EXPECT_LE(p.to, 2 * sim::kSecond + 100 * sim::kMicrosecond);  // after its last sample
        EXPECT_EQ(p.samples, 10000u);
        ASSERT_TRUE(p.main);
        EXPECT_NEAR(p.main->hz, 100.0 * static_cast<double>(i + 1), 1e-3);
        EXPECT_NEAR(p.main->dbfs, 20 * std::log10(1000.0 / 32768), 0.05);
        ASSERT_TRUE(p.thd);
        EXPECT_LT(*p.thd, 1e-3);
    }
    const Svg svg = read_svg(path);
    ASSERT_TRUE(svg.well_formed);
    EXPECT_EQ(svg.width, std::to_string(SpectrumPicture::kWidth) + "pt");
    EXPECT_EQ(svg.height, std::to_string(SpectrumPicture::height_for(3)) + "pt");
    // Every text the picture placed has its glyphs there (a glyph is placed
    // by its origin, a little left of its ink).
    const auto& texts = picture_->layout().texts;
    ASSERT_FALSE(texts.empty());
    for (const auto& t : texts) {
        EXPECT_GT(svg.glyphs_in(t.x - 3, t.y - 1, t.x + t.width + 1, t.y + t.height + 1), 0)
            << t.text;
    }
}

// The grid and the axis: a tick at each 20 dB of each panel, with its
// label left of it, and 1-2-5 frequency ticks labelled under the axis;
// every text inside the picture, with ink in its box.
TEST_F(SpectrumRun, TicksAndLabelsWhereTheyBelongAndNoneClipped) {
    record("<bs>2<enter>0<wait 2><space><wait 0.5><esc>", kInMemory);
    ASSERT_EQ(panels().size(), 2u);
    const Png png = drawn();
    const auto& layout = picture_->layout();
    for (size_t i = 0; i < 2; ++i)
        for (double db = 0; db >= SpectrumPicture::kBottomDb; db -= 20) {
            const double y = std::floor(SpectrumPicture::y_of(i, db)) + 0.5;
            bool tick = false, label = false;
            for (const auto& t : layout.ticks)
                tick = tick || (t.y0 == y && t.y1 == y && t.x1 == SpectrumPicture::kLeft);
            for (const auto& t : layout.texts)
                label = label || (t.text == std::to_string(static_cast<int>(db)) &&
                                  t.x + t.width <= SpectrumPicture::kLeft &&
                                  std::abs(t.y + t.height / 2 - y) < 6);
            EXPECT_TRUE(tick) << "panel " << i << " " << db << " dB";
            EXPECT_TRUE(label) << "panel " << i << " " << db << " dB";
            EXPECT_TRUE(ink(png.at(SpectrumPicture::kLeft - 2, static_cast<int>(y))));
        }
    for (const char* f : {"1", "2", "5", "10", "100", "1k", "2k", "5k"}) {
        const auto found = layout.texts_with(f);
        bool under_axis = false;
        for (const auto& t : found)
            under_axis = under_axis || t.y > SpectrumPicture::y_of(1, SpectrumPicture::kBottomDb);
        EXPECT_TRUE(under_axis) << f;
    }
    for (const auto& t : layout.texts) {
        SCOPED_TRACE(t.text);
        EXPECT_GE(t.x, 0);
        EXPECT_GE(t.y, 0);
        EXPECT_LE(t.x + t.width, png.width);
        EXPECT_LE(t.y + t.height, png.height);
        EXPECT_TRUE(testproc::any_in(png, t.x, t.y, t.x + t.width, t.y + t.height, ink));
    }
    // The 5 kHz label at the right end is moved in, not cut.
    const auto five_k = layout.texts_with("5k");
    ASSERT_FALSE(five_k.empty());
    EXPECT_LE(five_k.back().x + five_k.back().width, png.width - apps::Canvas::kMargin + 0.5);
}

// Written as a PNG file and read back with Cairo's reader, as a user's
// file is: no panel, no trace, a line that says so.
TEST_F(SpectrumRun, NoChannelInTheSpanNoPanel) {
    const std::string path = testproc::temp_path("spectrum_none.png");
    record("<enter>0<wait 1><space><wait 1><esc>", path,
           {true, 3 * sim::kSecond / 2, 2 * sim::kSecond});
    EXPECT_TRUE(panels().empty());
    const Png png = read_png(path);
    ASSERT_EQ(png.width, SpectrumPicture::kWidth);
    ASSERT_EQ(png.height, SpectrumPicture::height_for(0));
    EXPECT_FALSE(testproc::any_in(png, 0, 0, png.width, png.height, trace_blue));
    const auto says = picture_->layout().texts_with("No DAC channel played");
    ASSERT_EQ(says.size(), 1u);
    EXPECT_TRUE(testproc::any_in(png, says[0].x, says[0].y, says[0].x + says[0].width,
                                 says[0].y + says[0].height, ink));
}

}  // namespace
