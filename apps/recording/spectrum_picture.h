// --spectrum FILE: the magnitude spectrum of each DAC channel that played,
// drawn with Cairo at the end of the run, as PNG or SVG by the file's name.
//
// One panel per channel: the level in dBFS (0 at the top, kBottomDb at the
// bottom, a light grid every 20 dB) over the frequency on a log axis from
// kLowHz to half the sample rate, 1-2-5 ticks a decade. The main frequency
// is marked (a red triangle, its frequency beside it), the strongest spurs
// numbered (orange triangles); the panel's left column says the channel,
// the main tone's frequency and level, the THD, the spurs and the stretch
// measured. Each trace is drawn column by column: the highest bin in the
// column where bins are denser than columns, the level between two bins
// where they are sparser.
//
// What is measured (apps/signals/spectrum.h): for each channel, its latest
// stretch of samples inside the span (the run, or --plot-window START:END),
// one operation's, at most its last ChannelMeasure::kStretch samples.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "apps/recording/picture.h"
#include "apps/recording/plot.h"
#include "apps/recording/recording.h"
#include "apps/run/outputs.h"
#include "apps/signals/measure.h"
#include "sim/time.h"

namespace apps {

class SpectrumPicture : public RecordingSink {
   public:
    static constexpr int kWidth = 1600;
    static constexpr int kPanelHeight = 170, kPanelGap = 14;
    static constexpr int kLeft = 300, kRight = 30, kTop = 50, kBottom = 56;
    static constexpr double kTopDb = 0, kBottomDb = -140, kGridDb = 20;
    static constexpr double kLowHz = 1;
    static constexpr size_t kSpurs = 5;

    // Writes to `out`, which it closes at finish; `file` for the error
    // message. As PictureFormat::Raster it writes nothing (`out` null) and
    // keeps the pixels.
    SpectrumPicture(std::FILE* out, NamedPath file, PictureFormat format, PlotSpan span);
    ~SpectrumPicture() override;
    SpectrumPicture(const SpectrumPicture&) = delete;
    SpectrumPicture& operator=(const SpectrumPicture&) = delete;

    void dac_frame(const sim::DacFrame& f) override;
    void operation_start(sim::Time t, uint32_t operation, int32_t channels) override;
    void finish(sim::Time end) override;
    std::string error() const override { return error_; }

    // What a panel shows (after finish, for tests).
    struct Panel {
        int channel = 0;
        sim::Time from = 0, to = 0;  // the samples measured
        uint64_t samples = 0;
        double bin_hz = 0;
        std::optional<Tone> main;
        std::optional<double> thd;
        std::vector<Tone> spurs;
        std::vector<double> column_db;  // the trace's level in each column
    };
    const std::vector<Panel>& panels() const { return panels_; }
    const PictureLayout& layout() const { return layout_; }
    // The pixels drawn, as PictureFormat::Raster (empty in the others).
    const Raster& raster() const { return raster_; }
    int height() const { return height_for(panels_.size()); }
    static int height_for(size_t panels);
    // Where a frequency, and a level in panel i, fall in the picture.
    static double x_of(double hz);
    static double y_of(size_t panel, double db);
    static int plot_width() { return kWidth - kLeft - kRight; }

   private:
    struct Channel {
        ChannelStats stats;
        sim::Time first = 0;  // the stretch's first sample
        uint64_t last_index = 0;
        uint64_t operation = 0;
        bool any = false;
    };
    bool in_span(sim::Time t) const { return !span_.given || (t >= span_.start && t < span_.end); }
    void draw(cairo_t* cr);
    void draw_panel(Canvas& canvas, size_t i, const Panel& p);

    std::FILE* out_;
    NamedPath file_;
    PictureFormat format_;
    PlotSpan span_;
    std::vector<Channel> channels_;
    uint64_t operations_ = 0;
    std::vector<Panel> panels_;
    PictureLayout layout_;
    Raster raster_;
    sim::Time end_ = 0;
    bool finished_ = false;
    std::string error_;
};

}  // namespace apps
