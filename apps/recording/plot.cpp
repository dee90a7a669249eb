/*
 * Gathers the samples of a run's DAC and ADC channels and draws them as lanes over a time axis.
 * dac_frame and adc_read feed a Lane per channel, whose Envelope folds samples into a fixed number
 * of time buckets; operation_start and operation_end add marks, and a start also begins a new
 * stretch for the frequency measurement. finish does its work once: it settles the time range,
 * adds the last holds, turns each used lane into a LaneInfo and passes draw to write_picture. The
 * drawing methods read from_, to_, drawn_ and height_, so they depend on finish having set these
 * first.
 */
#include "apps/recording/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/signals/spectrum.h"
#include "sim/firmware.h"

// Fontconfig, which Cairo's text goes through, leaves some of its pattern
// caches unreachable until FcFini (a library-wide teardown a program that
// may draw again must not call): the leak checker is told to let them be,
// and to say nothing of it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Q7_PLOT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(Q7_PLOT_ASAN)
// The sanitizer's runtime looks this hook up by its plain name, hence the C linkage.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
// Quietly: the program's standard error is its own.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace apps {

namespace {

// The expected distance between neighbouring samples; more than one and a half of these counts as
// a gap, both for holds and for the joining lines.
constexpr sim::Time kSamplePeriod = sim::kSecond / sim::Firmware::kSampleRateHz;
constexpr double kRate = static_cast<double>(sim::Firmware::kSampleRateHz);

constexpr Rgb kBackground = rgb8(255, 255, 255);
constexpr Rgb kOutputLane = rgb8(238, 242, 255);
constexpr Rgb kInputLane = rgb8(255, 243, 226);
constexpr Rgb kOutputTrace = rgb8(20, 70, 200);
constexpr Rgb kInputTrace = rgb8(210, 100, 0);
constexpr Rgb kOutputJoin = rgb8(120, 150, 225);
constexpr Rgb kInputJoin = rgb8(235, 165, 100);
constexpr Rgb kHeld = rgb8(110, 120, 150);
constexpr Rgb kGrid = rgb8(218, 224, 238);
constexpr Rgb kZeroLine = rgb8(185, 188, 202);
constexpr Rgb kStartMark = rgb8(0, 150, 60);
constexpr Rgb kEndMark = rgb8(200, 30, 30);
constexpr Rgb kText = rgb8(30, 30, 30);

// The format must take exactly one double; output longer than 63 characters is cut.
std::string printed(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

int64_t magnitude(int32_t code) {
    // Widened before negating, since the lowest int32_t has no positive counterpart in 32 bits.
    return code < 0 ? -int64_t{code} : code;
}

// i x span / n, exactly, rounded up: where bucket i of n over span starts.
sim::Time part_of(sim::Time span, size_t i, size_t n) {
    // Products are taken in 128 bits, as a long span times an index may not fit in 64. Rounding up
    // matches the rounding down in part_at: for a span of 10 in 3 parts the starts are 0, 4 and 7,
    // and part_at puts 3 in part 0, 4 in part 1 and 7 in part 2.
    const __int128 p = static_cast<__int128>(span) * static_cast<__int128>(i);
    const __int128 q = static_cast<__int128>(n);
    return static_cast<sim::Time>((p + q - 1) / q);
}

// The bucket of n over [0, span) that holds t (n for none).
size_t part_at(sim::Time t, sim::Time span, size_t n) {
    if (t < 0 || t >= span) return n;
    return static_cast<size_t>(static_cast<__int128>(t) * static_cast<__int128>(n) /
                               static_cast<__int128>(span));
}

}  // namespace

// --- Envelope --------------------------------------------------------------

void Envelope::Bucket::add(sim::Time t, int32_t code) {
    // Only the first sample sets the first time and code; the joins between columns start and end
    // on these edge samples.
    if (count == 0) {
        first_time = t;
        first = code;
    }
    lo = std::min(lo, code);
    hi = std::max(hi, code);
    last_time = t;
    last = code;
    ++count;
}

// The argument must hold samples later than this bucket's, since the first fields stay and the
// last fields are taken from it; nothing here checks the order.
void Envelope::Bucket::merge(const Bucket& later) {
    if (later.count == 0) return;
    if (count == 0) {
        *this = later;
        return;
    }
    lo = std::min(lo, later.lo);
    hi = std::max(hi, later.hi);
    count += later.count;
    last_time = later.last_time;
    last = later.last;
}

// The growing kind, for a run whose end is not known yet. The width is at least 1 because add
// divides by it.
Envelope::Envelope(sim::Time origin, sim::Time width)
    : origin_(origin), width_(width > 0 ? width : 1), grow_(true), count_(kBuckets) {}

// The fixed kind: the span is cut into `count` parts and samples outside it are dropped. Both are
// at least 1, as part_of and part_at divide by them.
Envelope::Envelope(sim::Time origin, sim::Time span, size_t count)
    : origin_(origin),
      span_(span > 0 ? span : 1),
      grow_(false),
      count_(std::max<size_t>(count, 1)) {}

// Storage is made only when a first sample is kept, so until then every index answers with one
// shared empty bucket.
const Envelope::Bucket& Envelope::bucket(size_t i) const {
    static const Bucket none;
    return buckets_.empty() ? none : buckets_[i];
}

// In the growing kind the answer for an index changes whenever the width doubles, so starts must
// not be kept across calls to add.
sim::Time Envelope::start_of(size_t i) const {
    return grow_ ? origin_ + static_cast<sim::Time>(i) * width_
                 : origin_ + part_of(span_, i, count_);
}

void Envelope::add(sim::Time t, int32_t code) {
    if (t < origin_) return;
    // Samples come in order, most into the bucket of the one before.
    if (t >= hit_from_ && t < hit_to_) {
        // The range remembered from the last full lookup spares a division for each sample that
        // falls in the same bucket.
        buckets_[hit_].add(t, code);
        return;
    }
    size_t i = 0;
    if (!grow_) {
        i = part_at(t - origin_, span_, count_);
        if (i >= count_) return;
        if (buckets_.empty()) buckets_.resize(count_);
    } else {
        if (buckets_.empty()) buckets_.resize(count_);
        uint64_t at = static_cast<uint64_t>((t - origin_) / width_);
        // Each pass folds neighbouring buckets together and doubles the width until t fits. A
        // sample just past the end, at index kBuckets, lands at kBuckets / 2 after one pass, the
        // first bucket freed.
        while (at >= kBuckets) {
            for (size_t j = 0; j < kBuckets / 2; ++j) {
                // Folding in place works because bucket j is written only after 2j and 2j + 1 are
                // read, and later passes read only higher ones. The even bucket comes first to
                // keep time order.
                Bucket merged = buckets_[2 * j];
                merged.merge(buckets_[2 * j + 1]);
                buckets_[j] = merged;
            }
            // The upper half has already been folded into the lower one; left as it was, its
            // samples would count twice.
            std::fill(buckets_.begin() + kBuckets / 2, buckets_.end(), Bucket{});
            width_ *= 2;
            at = static_cast<uint64_t>((t - origin_) / width_);
        }
        i = static_cast<size_t>(at);
    }
    buckets_[i].add(t, code);
    empty_ = false;
    // Set after any doubling, so the remembered index and range fit the present width.
    hit_ = i;
    hit_from_ = start_of(i);
    hit_to_ = grow_ ? hit_from_ + width_ : origin_ + part_of(span_, i + 1, count_);
}

// --- Plot ------------------------------------------------------------------

Plot::Plot(std::FILE* out, NamedPath file, Format format, PlotSpan span, double full_scale)
    : out_(out), file_(std::move(file)), format_(format), span_(span), full_scale_(full_scale) {
    // With a given span there is one bucket per pixel column, so a bucket's index is its column.
    // Otherwise the envelope starts at time 0 with one sample period per bucket and widens as the
    // run goes on.
    const auto envelope = [&] {
        return span_.given ? Envelope(span_.start, span_.end - span_.start, kPlotWidth)
                           : Envelope(0, kSamplePeriod);
    };
    for (int k = 0; k < sim::kDacChannels; ++k) dac_.emplace_back(envelope());
    for (int k = 0; k < sim::kAdcChannels; ++k) adc_.emplace_back(envelope());
}

Plot::~Plot() {
    // Still set only when finish never ran; finish gives the stream to write_picture, which closes
    // it.
    if (out_) std::fclose(out_);
}

int Plot::height_for(size_t lanes) {
    // One lane's room is kept even with no lanes, for the message that draw puts there.
    const int n = static_cast<int>(std::max<size_t>(lanes, 1));
    return kTop + n * (kLaneHeight + kLaneGap) + kBottom;
}

double Plot::band_top(size_t lane) {
    return kTop + static_cast<double>(lane) * (kLaneHeight + kLaneGap) + kPad;
}

double Plot::band_bottom(size_t lane) {
    return band_top(lane) + kLaneHeight - 2 * kPad;
}

int Plot::row_of(size_t lane, double top, double code) {
    const double t = band_top(lane), b = band_bottom(lane);
    // Code 0 lies mid-band and larger codes lie higher, as y grows downwards. In a band from 0 to
    // 200 with top 100, code 50 gives 100 - 0.5 x 100 = 50. `top` must not be zero; codes beyond
    // it are held at the band's edge.
    const double y = (t + b) / 2 - code / top * (b - t) / 2;
    return static_cast<int>(std::floor(std::clamp(y, t, b)));
}

void Plot::add_sample(Lane& lane, sim::Time t, int32_t code) {
    // Only the samples used for the frequency start afresh with a stretch; the envelope and the
    // peak go on over everything drawn.
    if (lane.new_stretch) {
        lane.last.clear();
        lane.stretch_from = t;
        lane.new_stretch = false;
    }
    lane.envelope.add(t, code);
    lane.last.add(code);
    lane.seen = true;
    lane.peak = std::max(lane.peak, magnitude(code));
    // A sample is taken to last one period, so the stretch ends a period after it, or at the end
    // of a given span.
    lane.stretch_to = span_.given ? std::min(t + kSamplePeriod, span_.end) : t + kSamplePeriod;
}

// Uses the lane's last_code, so it must be called before a new sample replaces that code.
void Plot::hold(Lane& lane, sim::Time from, sim::Time to) {
    if (span_.given) {
        from = std::max(from, span_.start);
        to = std::min(to, span_.end);
    }
    // Holds that the clipping leaves empty are dropped, and so are those beyond kMaxHolds, which
    // then do not raise the peak either.
    if (to <= from || lane.holds.size() >= kMaxHolds) return;
    lane.holds.push_back({from, to, lane.last_code});
    lane.peak = std::max(lane.peak, magnitude(lane.last_code));
}

void Plot::dac_frame(const sim::DacFrame& f) {
    for (int k = 0; k < sim::kDacChannels; ++k) {
        // Bit k of `playing` stands for channel k; a channel whose bit is clear keeps its state,
        // which is how a later frame finds the gap.
        if (!(f.playing & (1u << k))) continue;
        Lane& lane = dac_[static_cast<size_t>(k)];
        const int32_t code = f.code[static_cast<size_t>(k)];
        // Since the last sample it played, the channel held its code.
        if (lane.played && f.time - lane.last_time > kSamplePeriod * 3 / 2)
            hold(lane, lane.last_time + kSamplePeriod, f.time);
        // Updated even for frames outside the span, so that a level set before the span starts can
        // still be drawn as held inside it. With samples at 0 and 5 periods, the hold runs from 1
        // to 5.
        lane.played = true;
        lane.last_time = f.time;
        lane.last_code = code;
        if (!in_span(f.time)) continue;
        add_sample(lane, f.time, code);
    }
}

void Plot::adc_read(int channel, uint64_t index, sim::Time time, int32_t code, bool driven) {
    // Channels count from 1 here but lanes from 0; undriven inputs leave no trace.
    if (!driven || channel < 1 || channel > sim::kAdcChannels || !in_span(time)) return;
    Lane& lane = adc_[static_cast<size_t>(channel - 1)];
    // A scan block asks ahead, the pass-through then again: each count is
    // drawn and measured once, in order.
    if (lane.have_index && index <= lane.last_index) return;
    add_sample(lane, time, code);
    lane.last_index = index;
    lane.have_index = true;
}

void Plot::operation_start(sim::Time t, uint32_t operation, int32_t) {
    for (auto* lanes : {&dac_, &adc_})
        for (Lane& lane : *lanes) {
            // The first sample after this begins the new stretch, and the cleared index lets the
            // next ADC read through whatever its count.
            lane.new_stretch = true;
            lane.have_index = false;
        }
    if (in_span(t) && marks_.size() < kMaxMarks) marks_.push_back({t, true, operation});
}

void Plot::operation_end(sim::Time t, int32_t error) {
    // An end adds only a mark; samples that follow it still belong to the same stretch until the
    // next start.
    if (in_span(t) && marks_.size() < kMaxMarks) marks_.push_back({t, false, error});
}

Plot::LaneInfo Plot::describe(const Lane& lane, bool input, int channel) const {
    LaneInfo info;
    info.input = input;
    info.channel = channel;
    info.peak = lane.peak;
    info.holds = lane.holds;
    info.from = lane.stretch_from;
    info.to = lane.stretch_to;
    const std::vector<int32_t> last = lane.last.samples();
    // Measured on the last stretch alone, so tones of earlier operations do not mix in; hz stays
    // empty when no main tone is found.
    if (const auto main = Spectrum(last, kRate).main_tone()) info.hz = main->hz;

    // The scale: 1, 2 or 5 times a power of ten a tick, about two ticks
    // from 0 to the peak, in codes or in volts.
    const double per_code = full_scale_ > 0 ? full_scale_ / 32768.0 : 1.0;
    const double peak = static_cast<double>(lane.peak) * per_code;
    // A lane that held nothing but 0 keeps the default scale, since a zero peak gives no step to
    // choose.
    if (lane.peak > 0) {
        const double step = step_125(peak, 2);
        info.step = step / per_code;
        // The top is the peak rounded up to a whole number of steps: a peak of 7000 with a step of
        // 5000 gives 10000. The small subtraction keeps a peak already on a tick from gaining
        // another step through rounding.
        info.top = std::max(1.0, std::ceil(peak / step - 1e-9) * step / per_code);
    }

    // The columns.
    info.columns.assign(kPlotWidth, Column{});
    const Envelope& e = lane.envelope;
    for (size_t i = 0; i < e.size(); ++i) {
        const Envelope::Bucket& b = e.bucket(i);
        if (b.count == 0) continue;
        // Buckets of a growing envelope are placed by their start time, so several may share a
        // column, or some columns may get none.
        const size_t c = span_.given ? i : part_at(e.start_of(i) - from_, to_ - from_, kPlotWidth);
        if (c >= kPlotWidth) continue;
        Column& col = info.columns[c];
        // The count is tested before it is raised, so the first bucket sets the limits instead of
        // being compared with the column's initial values.
        col.lo = col.count ? std::min(col.lo, b.lo) : b.lo;
        col.hi = col.count ? std::max(col.hi, b.hi) : b.hi;
        col.count += b.count;
    }
    return info;
}

// Where the drawing's parts go, for a span of simulated time.
struct Plot::Frame {
    sim::Time from, to;
    double span;          // to - from, in nanoseconds
    double lanes_bottom;  // the lowest lane's lower edge
    double x_of(sim::Time t) const {
        // Needs a span above zero; when none was given, finish makes it at least a millisecond. A
        // time a quarter of the way through lands a quarter of the way across the plot.
        return kLeft + static_cast<double>(t - from) / span * kPlotWidth;
    }
    // Seconds as the labels give them: as many places as the time axis.
    std::string seconds(sim::Time t) const {
        const int places = std::max(3, decimals_for(step_125(span / sim::kSecond, 12)));
        char b[48];
        std::snprintf(b, sizeof b, "%.*f", places, sim::to_seconds(t));
        return b;
    }
};

void Plot::finish(sim::Time end) {
    // A second call changes nothing, since the stream is already given away.
    if (finished_) return;
    finished_ = true;
    from_ = span_.given ? span_.start : 0;
    to_ = span_.given ? span_.end : std::max(end, sim::kMillisecond);
    // The last level is held to the end of the run. This must come before describe, because a hold
    // can raise the peak that sets the scale.
    for (Lane& lane : dac_)
        if (lane.played) hold(lane, lane.last_time + kSamplePeriod, std::max(end, lane.last_time));
    drawn_.clear();
    for (auto* group : {&dac_, &adc_})
        for (size_t k = 0; k < group->size(); ++k) {
            const Lane& lane = (*group)[k];
            // A lane without samples in the span is still drawn when it held a level there.
            if (!lane.seen && lane.holds.empty()) continue;
            drawn_.push_back(describe(lane, group == &adc_, static_cast<int>(k + 1)));
        }
    height_ = height_for(drawn_.size());
    const size_t rows = std::max<size_t>(drawn_.size(), 1);
    // Counts at least one row, as height_for does, and takes off the gap below the last lane.
    const Frame f{from_, to_, static_cast<double>(to_ - from_),
                  kTop + static_cast<double>(rows) * (kLaneHeight + kLaneGap) - kLaneGap};
    std::FILE* out = out_;
    // Cleared before the call because write_picture closes the stream, which the destructor would
    // otherwise close again.
    out_ = nullptr;
    error_ = write_picture(
        out, format_, kWidth, height_, [&](cairo_t* cr) { draw(cr, f); }, file_.source, file_.path,
        raster_);
}

void Plot::draw(cairo_t* cr, const Frame& f) {
    // Emptied first, so the recorded places belong to this drawing alone.
    layout_ = {};
    Canvas c(cr, kWidth, height_, layout_);
    // Goes first because it paints the whole background; the marks come after the lanes so that
    // their lines lie on top.
    draw_title(c, f);
    for (size_t i = 0; i < drawn_.size(); ++i) draw_lane(c, f, i);
    if (drawn_.empty()) {
        c.colour(kText);
        c.text(kLeft + 12, kTop + kLaneHeight / 2.0, "No DAC channel played in this span.");
    }
    draw_marks(c, f);
    draw_time_axis(c, f);
}

// The background and the title.
void Plot::draw_title(Canvas& c, const Frame& f) const {
    cairo_t* cr = c.cr();
    c.colour(kBackground);
    cairo_paint(cr);
    // The face stays in force for the scale labels, marks and axis too, which set only their
    // sizes.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 15);
    c.colour(kText);
    std::string title = "q7sim: what the board played, " +
                        printed("%.6g", sim::to_seconds(f.from)) + " s to " +
                        printed("%.6g", sim::to_seconds(f.to)) + " s; scales in ";
    title += full_scale_ > 0 ? "volts (" + printed("%g", full_scale_) + " V at code 32768)"
                             : std::string("codes");
    c.text(kLeft, 24, title);
}

std::string Plot::scale_label(double code, double step) const {
    if (full_scale_ <= 0) return printed("%.0f", code);
    const double per_code = full_scale_ / 32768.0;
    const double v = code * per_code;
    char b[48];
    // The places follow the tick step, so neighbouring labels differ; a value that is zero but for
    // rounding prints as plain 0, without a minus sign.
    std::snprintf(b, sizeof b, "%.*f V", decimals_for(step * per_code),
                  std::abs(v) < 1e-12 ? 0.0 : v);
    return b;
}

// Lane i: its ground, scale and grid, its samples, its labels.
void Plot::draw_lane(Canvas& c, const Frame& f, size_t i) const {
    cairo_t* cr = c.cr();
    const LaneInfo& info = drawn_[i];
    const double y0 = kTop + static_cast<double>(i) * (kLaneHeight + kLaneGap);
    c.colour(info.input ? kInputLane : kOutputLane);
    // A strip of the lane's colour left of the plot area too: where no
    // trace ever covers it.
    cairo_rectangle(cr, kLeft - kLaneStrip, y0, kPlotWidth + kLaneStrip, kLaneHeight);
    cairo_fill(cr);

    // The scale: ticks and a light grid at each, 0 darker.
    cairo_set_line_width(cr, 1);
    cairo_set_font_size(cr, 11);
    // Rounds away floating-point error in the quotient: a top of 10000 with a step of 5000 gives
    // 2, so five ticks from -10000 to 10000.
    const long ticks = std::lround(info.top / info.step);
    for (long k = -ticks; k <= ticks; ++k) {
        const double code = static_cast<double>(k) * info.step;
        // The half pixel centres a one-pixel stroke on a pixel row; on a whole coordinate it would
        // blur over two.
        const double y = row_of(i, info.top, code) + 0.5;
        c.colour(k == 0 ? kZeroLine : kGrid);
        cairo_move_to(cr, kLeft, y);
        cairo_line_to(cr, kLeft + kPlotWidth, y);
        cairo_stroke(cr);
        c.colour(kText);
        c.tick(kLeft - kLaneStrip - 4, y, kLeft - kLaneStrip, y);
        c.text(kLeft - kLaneStrip - 7, y + 4, scale_label(code, info.step), Canvas::Align::Right);
    }

    const auto y_of = [&](int32_t code) { return row_of(i, info.top, code) + 0.5; };
    // The joins: each column's last sample to the next one's first, where
    // no gap parts them.
    const Envelope& e = (info.input ? adc_ : dac_)[static_cast<size_t>(info.channel - 1)].envelope;
    std::vector<Envelope::Bucket> cols(kPlotWidth);
    for (size_t b = 0; b < e.size(); ++b) {
        const Envelope::Bucket& bucket = e.bucket(b);
        if (bucket.count == 0) continue;
        const size_t col =
            span_.given ? b : part_at(e.start_of(b) - f.from, f.to - f.from, kPlotWidth);
        // Buckets are visited in time order, as merge requires.
        if (col < kPlotWidth) cols[col].merge(bucket);
    }
    c.colour(info.input ? kInputJoin : kOutputJoin);
    cairo_set_line_width(cr, 1);
    const Envelope::Bucket* before = nullptr;
    for (const Envelope::Bucket& col : cols) {
        if (col.count == 0) continue;
        // Columns further apart than this are left unjoined, so a pause does not look like a
        // slope.
        if (before && col.first_time - before->last_time <= kSamplePeriod * 3 / 2) {
            cairo_move_to(cr, f.x_of(before->last_time), y_of(before->last));
            cairo_line_to(cr, f.x_of(col.first_time), y_of(col.first));
        }
        before = &col;
    }
    cairo_stroke(cr);

    // The held levels, then the samples: whole pixels, unblended.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    c.colour(kHeld);
    for (const Hold& h : info.holds) {
        // Rounded outwards, so even a very short hold covers a pixel; one that lies off the plot
        // area is skipped below.
        const double x0 = std::floor(std::max<double>(kLeft, f.x_of(h.from)));
        const double x1 = std::ceil(std::min<double>(kLeft + kPlotWidth, f.x_of(h.to)));
        if (x1 <= x0) continue;
        cairo_rectangle(cr, x0, row_of(i, info.top, h.code), x1 - x0, 1);
    }
    cairo_fill(cr);
    c.colour(info.input ? kInputTrace : kOutputTrace);
    for (size_t x = 0; x < info.columns.size(); ++x) {
        const Column& col = info.columns[x];
        if (col.count == 0) continue;
        // The highest code has the smallest row number. Rows 40 and 43 give a height of 4, and a
        // column with a single level still gets one pixel.
        const int top = row_of(i, info.top, col.hi), bottom = row_of(i, info.top, col.lo);
        cairo_rectangle(cr, kLeft + static_cast<double>(x), top, 1, bottom - top + 1);
    }
    cairo_fill(cr);
    // Put back for the labels, marks and axis drawn next.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

    // The labels: the channel, its peak, its frequency, and where each was
    // measured.
    c.colour(kText);
    double ty = y0 + 18;
    // Each call moves down 15 pixels, so the order of the calls is the order of the lines on the
    // picture.
    const auto line = [&](const std::string& s) {
        c.text(12, ty, s);
        ty += 15;
    };
    cairo_set_font_size(cr, 13);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    line((info.input ? "ADC " : "DAC ") + std::to_string(info.channel) +
         (info.input ? "  (input)" : ""));
    // The normal weight must return here, or all later text would be bold.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    std::string peak = "peak " + std::to_string(info.peak);
    if (full_scale_ > 0)
        peak +=
            " (" + printed("%.4g", static_cast<double>(info.peak) * full_scale_ / 32768.0) + " V)";
    line(peak);
    line("   in " + f.seconds(f.from) + " to " + f.seconds(f.to) + " s");
    // Without a main tone, a stretch of some length means the level was steady, and an empty one
    // that there was nothing to measure.
    if (info.hz)
        line(hz_label(*info.hz));
    else
        line(info.from < info.to ? "no frequency (no change)" : "no frequency (not played)");
    if (info.from < info.to)
        line("   in " + f.seconds(info.from) + " to " + f.seconds(info.to) + " s");
}

// The operations: starts and ends across the lanes, labelled where there
// is room.
void Plot::draw_marks(Canvas& c, const Frame& f) const {
    cairo_t* cr = c.cr();
    cairo_set_font_size(cr, 12);
    // Far enough left that the first mark drawn gets its label.
    double last_label = -1e9;
    for (const Mark& m : marks_) {
        if (m.time < f.from || m.time > f.to) continue;
        const double x = std::floor(f.x_of(m.time)) + 0.5;
        c.colour(m.start ? kStartMark : kEndMark);
        cairo_set_line_width(cr, 1);
        if (!m.start) {
            const double dash[] = {4, 3};
            cairo_set_dash(cr, dash, 2, 0);
        }
        cairo_move_to(cr, x, kTop - 8);
        cairo_line_to(cr, x, f.lanes_bottom);
        cairo_stroke(cr);
        // Back to a solid line, as the dashes would carry over to the next start mark and the time
        // axis.
        cairo_set_dash(cr, nullptr, 0, 0);
        // Measured from the last labelled mark, not the last mark: of lines at 200, 250 and 300,
        // those at 200 and 300 are labelled.
        if (x - last_label >= 90) {
            char label[48];
            if (m.start)
                std::snprintf(label, sizeof label, "op 0x%X", static_cast<unsigned>(m.value));
            else
                std::snprintf(label, sizeof label, "end %lld", static_cast<long long>(m.value));
            c.text(x + 3, kTop - 12, label);
            last_label = x;
        }
    }
}

// The time axis: ticks at 1, 2 or 5 times a power of ten, about twelve of
// them.
void Plot::draw_time_axis(Canvas& c, const Frame& f) const {
    cairo_t* cr = c.cr();
    c.colour(kText);
    cairo_set_line_width(cr, 1);
    cairo_set_font_size(cr, 12);
    const double axis_y = f.lanes_bottom + 8.5;
    // The axis line is recorded as a tick too, ahead of the short ones that follow.
    c.tick(kLeft, axis_y, kLeft + kPlotWidth, axis_y);
    const double step = step_125(f.span / sim::kSecond, 12);
    const int decimals = decimals_for(step);
    // The first multiple of the step inside the range: from 0.25 with a step of 0.1 it is 0.3. The
    // small subtraction keeps a start that is itself a multiple from being skipped.
    const double first = std::ceil(sim::to_seconds(f.from) / step - 1e-9) * step;
    // The slack at the upper end keeps a tick that falls on the end of the range despite rounding
    // in the repeated sum.
    for (double s = first; s <= sim::to_seconds(f.to) + step * 1e-9; s += step) {
        const double x = std::floor(f.x_of(sim::from_seconds(s))) + 0.5;
        c.tick(x, axis_y, x, axis_y + 6);
        char label[48];
        // Adding 0.0 turns a negative zero into a plain one: for a range from 0 the rounding up
        // above gives -0.0, which would print with a minus sign.
        std::snprintf(label, sizeof label, "%.*f", decimals, s + 0.0);
        c.text(x, axis_y + 22, label, Canvas::Align::Centre);
    }
    c.text(kLeft + kPlotWidth, axis_y + 42, "time (s, simulated)", Canvas::Align::Right);
}

}  // namespace apps
