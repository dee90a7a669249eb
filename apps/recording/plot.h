// --plot FILE: a picture of what the board played, drawn with Cairo at the
// end of the run, as PNG or SVG by the file's name.
//
// One lane per DAC channel that played in the drawn span, then one per ADC
// channel a source drives (a --adc source; the built-in generator gets no
// lane), marked "input" and tinted. Each lane is labelled with its channel,
// its peak code (the largest magnitude) and its main frequency measured
// from the samples; a shared time axis in seconds of simulated time (the
// trace's clock) runs below, and the operations' starts and ends are
// vertical marks across the lanes. Between operations the DAC plays
// nothing and its lanes are blank.
//
// The span: --plot-window START:END, or from 0 to the run's end. The
// samples are kept as a min/max envelope in a fixed number of buckets per
// lane (Envelope), so memory and the time to draw do not grow with the
// run; each pixel column is drawn as the range of the buckets under it.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/recording/recording.h"
#include "apps/run/outputs.h"
#include "apps/signals/measure.h"
#include "sim/time.h"

namespace apps {

// A lane's samples as min/max buckets. Fixed: kBuckets buckets of `width`
// from `origin`; samples outside are dropped. Growing: from `origin`,
// buckets of `width` at first; a sample beyond the last bucket merges
// neighbours pairwise and doubles the width until it fits.
class Envelope {
   public:
    static constexpr size_t kBuckets = 8192;
    Envelope(sim::Time origin, sim::Time width, bool grow);
    void add(sim::Time t, int32_t code);
    // The lowest and highest code over the buckets that overlap [from, to);
    // false when none holds a sample.
    bool range(sim::Time from, sim::Time to, int32_t& lo, int32_t& hi) const;
    sim::Time width() const { return width_; }
    bool empty() const { return empty_; }

   private:
    struct Bucket {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
    };
    sim::Time origin_, width_;
    bool grow_;
    bool empty_ = true;
    std::vector<Bucket> buckets_;
};

struct PlotSpan {
    bool given = false;  // --plot-window
    sim::Time start = 0, end = 0;
};

class Plot : public RecordingSink {
   public:
    enum class Format { Png, Svg };
    static constexpr int kWidth = 1600;
    static constexpr int kLaneHeight = 110, kLaneGap = 12;
    static constexpr int kLeft = 200, kRight = 24, kTop = 48, kBottom = 56, kLaneStrip = 6;

    // Writes to `out`, which it closes at finish; `file` for the error
    // message.
    Plot(std::FILE* out, NamedPath file, Format format, PlotSpan span);
    ~Plot() override;
    Plot(const Plot&) = delete;
    Plot& operator=(const Plot&) = delete;
    // The format a file name asks for: ".png" or ".svg", in any case.
    static std::optional<Format> format_of(const std::string& path);

    void dac_frame(const sim::DacFrame& f) override;
    void adc_read(int channel, uint64_t index, sim::Time time, int32_t code, bool driven) override;
    void operation_start(sim::Time t, uint32_t operation, int32_t channels) override;
    void operation_end(sim::Time t, int32_t error) override;
    void finish(sim::Time end) override;
    std::string error() const override { return error_; }

    // What a lane shows (after finish, for tests and the benchmark).
    struct LaneInfo {
        bool input = false;  // an ADC channel
        int channel = 0;
        int32_t peak = 0;
        std::optional<double> hz;
    };
    const std::vector<LaneInfo>& lanes() const { return drawn_; }
    int height() const { return height_; }
    // The picture's height for n lanes.
    static int height_for(size_t lanes);

   private:
    struct Lane {
        Lane(sim::Time origin, sim::Time width, bool grow) : envelope(origin, width, grow) {}
        Envelope envelope;
        ChannelMeasure measure;
        bool seen = false;
        uint64_t last_index = 0;  // ADC: the last count measured
        bool have_index = false;
    };
    struct Mark {
        sim::Time time;
        bool start;
        int64_t value;  // the operation, or the error at its end
    };
    static constexpr size_t kMaxMarks = 100000;

    bool in_span(sim::Time t) const { return !span_.given || (t >= span_.start && t < span_.end); }
    // The picture, along its parts.
    struct Frame;
    void draw(cairo_t* cr, sim::Time from, sim::Time to, const std::vector<const Lane*>& lanes);
    void draw_title(cairo_t* cr, const Frame& f) const;
    void draw_lane(cairo_t* cr, const Frame& f, size_t i, const Lane& lane) const;
    void draw_marks(cairo_t* cr, const Frame& f) const;
    void draw_time_axis(cairo_t* cr, const Frame& f) const;

    std::FILE* out_;
    NamedPath file_;
    Format format_;
    PlotSpan span_;
    std::vector<Lane> dac_, adc_;
    std::vector<Mark> marks_;
    std::vector<LaneInfo> drawn_;
    int height_ = 0;
    bool finished_ = false;
    std::string error_;
};

}  // namespace apps
