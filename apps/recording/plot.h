// --plot FILE: a picture of what the board played, drawn with Cairo at the
// end of the run, as PNG or SVG by the file's name.
//
// One lane per DAC channel that played or held a level in the drawn span,
// then one per ADC channel a source drives (a --adc source; the built-in
// generator gets no lane), marked "input" and tinted. A shared time axis
// in seconds of simulated time (the trace's clock) runs below, and the
// operations' starts and ends are vertical marks across the lanes.
//
// Each lane has its own vertical scale, symmetric about 0, its ticks at 1,
// 2 or 5 times a power of ten and a light grid at them: in codes, or in
// volts when the converters' full scale is given (--full-scale: the volts
// of code 32768). Its labels say its channel, its peak (the largest
// magnitude) over the drawn span and its main frequency (the strongest
// component of the spectrum, signals/spectrum.h) over its last stretch in
// the span, one operation's, each with the times it was measured over.
//
// What the lane shows of its samples, column by column: where a column
// holds more than one sample, the band from their lowest to their highest
// code, exactly (each sample falls in one column); where it holds one, that
// sample. A thinner line joins each column's last sample to the next
// one's first, so that a steep edge and a zoomed-in trace stay whole; none
// joins across a gap. Between the samples it plays, a DAC channel holds its
// last code, as a DAC does: drawn as a level of its own from its last
// sample until it plays again (or the run's end).
//
// The span: --plot-window START:END, or from 0 to the run's end. For a
// given span, a column is exactly [START + c x span / w, START + (c + 1) x
// span / w) of the w columns; for the whole run, the samples are kept in
// kBuckets buckets of a width that doubles as the run grows (Envelope),
// and a column takes the buckets that start in it. Memory and the time to
// draw do not grow with the run.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "apps/recording/picture.h"
#include "apps/recording/recording.h"
#include "apps/run/outputs.h"
#include "apps/signals/measure.h"
#include "sim/time.h"

namespace apps {

// A lane's samples by time, in buckets: each keeps the lowest and highest
// code, the count, and its first and last sample. Fixed: `count` buckets
// of [origin + i x span / count, origin + (i + 1) x span / count); samples
// outside are dropped. Growing: kBuckets buckets of `width` from `origin`
// at first; a sample beyond the last bucket merges neighbours pairwise and
// doubles the width until it fits.
class Envelope {
   public:
    static constexpr size_t kBuckets = 8192;
    struct Bucket {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        uint64_t count = 0;
        sim::Time first_time = 0, last_time = 0;
        int32_t first = 0, last = 0;
        void add(sim::Time t, int32_t code);
        void merge(const Bucket& later);
    };
    // Growing, from `origin`, `width` at first.
    Envelope(sim::Time origin, sim::Time width);
    // Fixed: `count` buckets over [origin, origin + span).
    Envelope(sim::Time origin, sim::Time span, size_t count);

    void add(sim::Time t, int32_t code);
    bool empty() const { return empty_; }
    size_t size() const { return count_; }
    const Bucket& bucket(size_t i) const;
    // Where bucket i starts.
    sim::Time start_of(size_t i) const;
    sim::Time width() const { return width_; }  // growing

   private:
    sim::Time origin_, width_ = 0, span_ = 0;
    bool grow_;
    bool empty_ = true;
    // Made at the first sample: most lanes (the ADC channels', those of
    // channels that do not play) never get one.
    size_t count_;
    std::vector<Bucket> buckets_;
    // The bucket the last sample went into, and the times it holds.
    size_t hit_ = 0;
    sim::Time hit_from_ = 0, hit_to_ = 0;
};

struct PlotSpan {
    bool given = false;  // --plot-window
    sim::Time start = 0, end = 0;
};

class Plot : public RecordingSink {
   public:
    using Format = PictureFormat;
    static constexpr int kWidth = 1600;
    static constexpr int kLaneHeight = 120, kLaneGap = 14;
    static constexpr int kLeft = 330, kRight = 30, kTop = 56, kBottom = 60, kLaneStrip = 6;
    // Between a lane's edges and the ends of its scale.
    static constexpr int kPad = 6;
    static constexpr int kPlotWidth = kWidth - kLeft - kRight;

    // Writes to `out`, which it closes at finish; `file` for the error
    // message. `full_scale`: the volts of code 32768, 0 for none. As
    // Format::Raster it writes nothing (`out` null) and keeps the pixels.
    Plot(std::FILE* out, NamedPath file, Format format, PlotSpan span, double full_scale = 0);
    ~Plot() override;
    Plot(const Plot&) = delete;
    Plot& operator=(const Plot&) = delete;
    // The format a file name asks for: ".png" or ".svg", in any case.
    static std::optional<Format> format_of(const std::string& path) {
        return picture_format_of(path);
    }

    void dac_frame(const sim::DacFrame& f) override;
    void adc_read(int channel, uint64_t index, sim::Time time, int32_t code, bool driven) override;
    void operation_start(sim::Time t, uint32_t operation, int32_t channels) override;
    void operation_end(sim::Time t, int32_t error) override;
    void finish(sim::Time end) override;
    std::string error() const override { return error_; }

    // What a lane shows (after finish, for tests and the benchmark).
    struct Column {
        int32_t lo = 0, hi = 0;
        uint64_t count = 0;  // samples in it
    };
    struct Hold {
        sim::Time from = 0, to = 0;  // the level held, clipped to the span
        int32_t code = 0;
    };
    struct LaneInfo {
        bool input = false;  // an ADC channel
        int channel = 0;
        int64_t peak = 0;             // the largest magnitude over the span, held levels too
        std::optional<double> hz;     // the main frequency of the last stretch
        sim::Time from = 0, to = 0;   // that stretch
        double top = 1;               // the scale: codes from -top to +top
        double step = 1;              // between its ticks, in codes
        std::vector<Column> columns;  // kPlotWidth of them
        std::vector<Hold> holds;
    };
    const std::vector<LaneInfo>& lanes() const { return drawn_; }
    const PictureLayout& layout() const { return layout_; }
    // The pixels drawn, as Format::Raster (empty in the other formats).
    const Raster& raster() const { return raster_; }
    int height() const { return height_; }
    // The picture's height for n lanes.
    static int height_for(size_t lanes);
    // Where lane i's band starts and ends (the lane's edges less kPad).
    static double band_top(size_t lane);
    static double band_bottom(size_t lane);
    // The pixel row of a code in lane i on a scale of +-top.
    static int row_of(size_t lane, double top, double code);

   private:
    struct Lane {
        explicit Lane(Envelope e) : envelope(std::move(e)) {}
        Envelope envelope;
        LastSamples last;   // the present stretch's, for its spectrum
        bool seen = false;  // a sample in the span
        int64_t peak = 0;
        sim::Time stretch_from = 0, stretch_to = 0;
        bool new_stretch = true;
        uint64_t last_index = 0;  // ADC: the last count measured
        bool have_index = false;
        // DAC: the last sample played, in or out of the span, and the
        // levels held.
        bool played = false;
        sim::Time last_time = 0;
        int32_t last_code = 0;
        std::vector<Hold> holds;
    };
    struct Mark {
        sim::Time time;
        bool start;
        int64_t value;  // the operation, or the error at its end
    };
    static constexpr size_t kMaxMarks = 100000;
    static constexpr size_t kMaxHolds = 100000;

    bool in_span(sim::Time t) const { return !span_.given || (t >= span_.start && t < span_.end); }
    void hold(Lane& lane, sim::Time from, sim::Time to);
    void add_sample(Lane& lane, sim::Time t, int32_t code);
    LaneInfo describe(const Lane& lane, bool input, int channel) const;
    // The picture, along its parts.
    struct Frame;
    void draw(cairo_t* cr, const Frame& f);
    void draw_title(Canvas& c, const Frame& f) const;
    void draw_lane(Canvas& c, const Frame& f, size_t i) const;
    void draw_marks(Canvas& c, const Frame& f) const;
    void draw_time_axis(Canvas& c, const Frame& f) const;
    std::string scale_label(double code, double step) const;

    std::FILE* out_;
    NamedPath file_;
    Format format_;
    PlotSpan span_;
    double full_scale_;
    std::vector<Lane> dac_, adc_;
    std::vector<Mark> marks_;
    std::vector<LaneInfo> drawn_;
    PictureLayout layout_;
    Raster raster_;
    sim::Time from_ = 0, to_ = 0;  // the span drawn
    int height_ = 0;
    bool finished_ = false;
    std::string error_;
};

}  // namespace apps
