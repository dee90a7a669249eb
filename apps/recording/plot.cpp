#include "apps/recording/plot.h"

#include <cairo-svg.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "apps/host/messages.h"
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
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
// Quietly: the program's standard error is its own.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace apps {

// --- Envelope --------------------------------------------------------------

Envelope::Envelope(sim::Time origin, sim::Time width, bool grow)
    : origin_(origin), width_(width > 0 ? width : 1), grow_(grow), buckets_(kBuckets) {}

void Envelope::add(sim::Time t, int32_t code) {
    if (t < origin_) return;
    uint64_t i = static_cast<uint64_t>((t - origin_) / width_);
    if (i >= kBuckets) {
        if (!grow_) return;
        while (i >= kBuckets) {
            for (size_t j = 0; j < kBuckets / 2; ++j) {
                const Bucket& a = buckets_[2 * j];
                const Bucket& b = buckets_[2 * j + 1];
                buckets_[j] = Bucket{std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
            }
            std::fill(buckets_.begin() + kBuckets / 2, buckets_.end(), Bucket{});
            width_ *= 2;
            i = static_cast<uint64_t>((t - origin_) / width_);
        }
    }
    Bucket& b = buckets_[i];
    b.lo = std::min(b.lo, code);
    b.hi = std::max(b.hi, code);
    empty_ = false;
}

bool Envelope::range(sim::Time from, sim::Time to, int32_t& lo, int32_t& hi) const {
    if (empty_) return false;
    from = std::max(from, origin_);
    if (to <= from) return false;
    const uint64_t first = static_cast<uint64_t>((from - origin_) / width_);
    const uint64_t last =
        std::min<uint64_t>(static_cast<uint64_t>((to - 1 - origin_) / width_), kBuckets - 1);
    bool any = false;
    for (uint64_t i = first; i <= last; ++i) {
        const Bucket& b = buckets_[i];
        if (b.lo > b.hi) continue;
        lo = any ? std::min(lo, b.lo) : b.lo;
        hi = any ? std::max(hi, b.hi) : b.hi;
        any = true;
    }
    return any;
}

// --- Plot ------------------------------------------------------------------

namespace {

// One sample period: the finest bucket a growing envelope starts with.
constexpr sim::Time kSamplePeriod = sim::kSecond / sim::Firmware::kSampleRateHz;

struct Rgb {
    double r, g, b;
};
// 8-bit values, so that a PNG shows them exactly.
constexpr Rgb rgb8(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}
constexpr Rgb kBackground = rgb8(255, 255, 255);
constexpr Rgb kOutputLane = rgb8(238, 242, 255);
constexpr Rgb kInputLane = rgb8(255, 243, 226);
constexpr Rgb kOutputTrace = rgb8(20, 70, 200);
constexpr Rgb kInputTrace = rgb8(210, 100, 0);
constexpr Rgb kZeroLine = rgb8(190, 190, 200);
constexpr Rgb kStartMark = rgb8(0, 150, 60);
constexpr Rgb kEndMark = rgb8(200, 30, 30);
constexpr Rgb kText = rgb8(30, 30, 30);

void set(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

void text_at(cairo_t* cr, double x, double y, const std::string& s) {
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, s.c_str());
}

std::string printed(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// Seconds as an axis label with `decimals` places.
std::string seconds_label(double s, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, s);
    return b;
}

struct Writer {
    std::FILE* out;
    int error = 0;
};

cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length) {
    auto* w = static_cast<Writer*>(closure);
    if (w->error) return CAIRO_STATUS_WRITE_ERROR;
    if (std::fwrite(data, 1, length, w->out) != length) {
        w->error = errno ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

Plot::Plot(std::FILE* out, NamedPath file, Format format, PlotSpan span)
    : out_(out), file_(std::move(file)), format_(format), span_(span) {
    const sim::Time origin = span_.given ? span_.start : 0;
    // No finer than a sample period: a short window's columns then share
    // buckets rather than fall between samples.
    const sim::Time width =
        span_.given
            ? std::max<sim::Time>(kSamplePeriod, (span_.end - span_.start +
                                                  static_cast<sim::Time>(Envelope::kBuckets) - 1) /
                                                     static_cast<sim::Time>(Envelope::kBuckets))
            : kSamplePeriod;
    for (int k = 0; k < sim::kDacChannels; ++k) dac_.emplace_back(origin, width, !span_.given);
    for (int k = 0; k < sim::kAdcChannels; ++k) adc_.emplace_back(origin, width, !span_.given);
}

Plot::~Plot() {
    if (out_) std::fclose(out_);
}

std::optional<Plot::Format> Plot::format_of(const std::string& path) {
    // A name before the dot, in a directory or not.
    if (path.size() < 5 || path[path.size() - 5] == '/') return std::nullopt;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png") return Format::Png;
    if (ext == ".svg") return Format::Svg;
    return std::nullopt;
}

int Plot::height_for(size_t lanes) {
    const int n = static_cast<int>(std::max<size_t>(lanes, 1));
    return kTop + n * (kLaneHeight + kLaneGap) + kBottom;
}

void Plot::dac_frame(const sim::DacFrame& f) {
    if (!in_span(f.time)) return;
    for (int k = 0; k < sim::kDacChannels; ++k) {
        if (!(f.playing & (1u << k))) continue;
        Lane& lane = dac_[static_cast<size_t>(k)];
        const int32_t code = f.code[static_cast<size_t>(k)];
        lane.envelope.add(f.time, code);
        lane.measure.add(f.index, code);
        lane.seen = true;
    }
}

void Plot::adc_read(int channel, uint64_t index, sim::Time time, int32_t code, bool driven) {
    if (!driven || channel < 1 || channel > sim::kAdcChannels || !in_span(time)) return;
    Lane& lane = adc_[static_cast<size_t>(channel - 1)];
    lane.envelope.add(time, code);
    lane.seen = true;
    lane.measure.add_peak(code);
    // A scan block asks ahead, the pass-through then again: each count is
    // measured once, in order.
    if (lane.have_index && index <= lane.last_index) return;
    lane.measure.add(index, code);
    lane.last_index = index;
    lane.have_index = true;
}

void Plot::operation_start(sim::Time t, uint32_t operation, int32_t) {
    for (auto* lanes : {&dac_, &adc_})
        for (Lane& lane : *lanes) {
            lane.measure.restart();
            lane.have_index = false;
        }
    if (in_span(t) && marks_.size() < kMaxMarks) marks_.push_back({t, true, operation});
}

void Plot::operation_end(sim::Time t, int32_t error) {
    if (in_span(t) && marks_.size() < kMaxMarks) marks_.push_back({t, false, error});
}

void Plot::finish(sim::Time end) {
    if (finished_) return;
    finished_ = true;
    const sim::Time from = span_.given ? span_.start : 0;
    const sim::Time to = span_.given ? span_.end : std::max(end, sim::kMillisecond);
    std::vector<const Lane*> lanes;
    drawn_.clear();
    for (auto* group : {&dac_, &adc_})
        for (size_t k = 0; k < group->size(); ++k) {
            const Lane& lane = (*group)[k];
            if (!lane.seen) continue;
            lanes.push_back(&lane);
            drawn_.push_back(
                {group == &adc_, static_cast<int>(k + 1), lane.measure.peak(), lane.measure.hz()});
        }
    height_ = height_for(lanes.size());

    Writer w{out_};
    cairo_surface_t* surface =
        format_ == Format::Png
            ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height_)
            : cairo_svg_surface_create_for_stream(write_out, &w, kWidth, height_);
    cairo_t* cr = cairo_create(surface);
    draw(cr, from, to, lanes);
    cairo_destroy(cr);
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (format_ == Format::Png) {
        cairo_surface_flush(surface);
        status = cairo_surface_write_to_png_stream(surface, write_out, &w);
    } else {
        cairo_surface_finish(surface);
        status = cairo_surface_status(surface);
    }
    cairo_surface_destroy(surface);
    if (std::fflush(out_) != 0 && !w.error) w.error = errno ? errno : EIO;
    if (std::fclose(out_) != 0 && !w.error) w.error = errno ? errno : EIO;
    out_ = nullptr;
    if (w.error)
        error_ = cannot_write(file_.source, file_.path, std::strerror(w.error));
    else if (status != CAIRO_STATUS_SUCCESS)
        error_ = file_.source + ": cannot draw " + quoted(file_.path) + ": " +
                 cairo_status_to_string(status);
}

// Where the drawing's parts go, for a span of simulated time.
struct Plot::Frame {
    sim::Time from, to;
    double span;          // to - from, in nanoseconds
    int plot_w;           // the plot area's width in pixels
    double lanes_bottom;  // the lowest lane's lower edge
    double x_of(sim::Time t) const { return kLeft + static_cast<double>(t - from) / span * plot_w; }
};

void Plot::draw(cairo_t* cr, sim::Time from, sim::Time to, const std::vector<const Lane*>& lanes) {
    const size_t rows = std::max<size_t>(lanes.size(), 1);
    const Frame f{from, to, static_cast<double>(to - from), kWidth - kLeft - kRight,
                  kTop + static_cast<double>(rows) * (kLaneHeight + kLaneGap) - kLaneGap};
    draw_title(cr, f);
    for (size_t i = 0; i < lanes.size(); ++i) draw_lane(cr, f, i, *lanes[i]);
    if (lanes.empty()) {
        set(cr, kText);
        text_at(cr, kLeft + 12, kTop + kLaneHeight / 2.0, "No DAC channel played in this span.");
    }
    draw_marks(cr, f);
    draw_time_axis(cr, f);
}

// The background and the title.
void Plot::draw_title(cairo_t* cr, const Frame& f) const {
    set(cr, kBackground);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 15);
    set(cr, kText);
    text_at(cr, kLeft, 22,
            "q7sim: what the board played, " + printed("%.6g", sim::to_seconds(f.from)) + " s to " +
                printed("%.6g", sim::to_seconds(f.to)) + " s");
    cairo_set_font_size(cr, 13);
}

// Lane i: its ground and zero line, its envelope, its labels.
void Plot::draw_lane(cairo_t* cr, const Frame& f, size_t i, const Lane& lane) const {
    const LaneInfo& info = drawn_[i];
    const double y0 = kTop + static_cast<double>(i) * (kLaneHeight + kLaneGap);
    set(cr, info.input ? kInputLane : kOutputLane);
    // A strip of the lane's colour left of the plot area too: where no
    // trace ever covers it.
    cairo_rectangle(cr, kLeft - kLaneStrip, y0, f.plot_w + kLaneStrip, kLaneHeight);
    cairo_fill(cr);
    const double mid = y0 + kLaneHeight / 2.0;
    const double half = kLaneHeight / 2.0 - 4;
    set(cr, kZeroLine);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, kLeft, std::floor(mid) + 0.5);
    cairo_line_to(cr, kLeft + f.plot_w, std::floor(mid) + 0.5);
    cairo_stroke(cr);

    // The envelope: each column the range of the buckets under it, joined
    // to the column before so that a steep edge stays whole.
    const double scale = half / std::max<double>(lane.measure.peak(), 1);
    const auto y_of = [&](int32_t code) { return mid - code * scale; };
    set(cr, info.input ? kInputTrace : kOutputTrace);
    bool have_prev = false;
    int32_t prev_lo = 0, prev_hi = 0;
    for (int x = 0; x < f.plot_w; ++x) {
        const sim::Time t0 = f.from + static_cast<sim::Time>(f.span * x / f.plot_w);
        const sim::Time t1 = f.from + static_cast<sim::Time>(f.span * (x + 1) / f.plot_w);
        int32_t lo = 0, hi = 0;
        if (!lane.envelope.range(t0, t1, lo, hi)) {
            have_prev = false;
            continue;
        }
        int32_t top = hi, bottom = lo;
        if (have_prev) {
            top = std::max(top, prev_lo);
            bottom = std::min(bottom, prev_hi);
        }
        const double px = kLeft + x + 0.5;
        cairo_move_to(cr, px, y_of(top) - 0.5);
        cairo_line_to(cr, px, y_of(bottom) + 0.5);
        prev_lo = lo;
        prev_hi = hi;
        have_prev = true;
    }
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);

    // The labels: the channel, its peak, its frequency.
    set(cr, kText);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    text_at(cr, 12, y0 + 24,
            (info.input ? "ADC " : "DAC ") + std::to_string(info.channel) +
                (info.input ? "  (input)" : ""));
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    text_at(cr, 12, y0 + 46, "peak " + std::to_string(info.peak));
    text_at(cr, 12, y0 + 68, info.hz ? printed("%.3g Hz", *info.hz) : "no frequency");
}

// The operations: starts and ends across the lanes, labelled where there
// is room.
void Plot::draw_marks(cairo_t* cr, const Frame& f) const {
    double last_label = -1e9;
    for (const Mark& m : marks_) {
        if (m.time < f.from || m.time > f.to) continue;
        const double x = std::floor(f.x_of(m.time)) + 0.5;
        set(cr, m.start ? kStartMark : kEndMark);
        cairo_set_line_width(cr, 1);
        if (!m.start) {
            const double dash[] = {4, 3};
            cairo_set_dash(cr, dash, 2, 0);
        }
        cairo_move_to(cr, x, kTop - 8);
        cairo_line_to(cr, x, f.lanes_bottom);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        if (x - last_label >= 90) {
            char label[48];
            if (m.start)
                std::snprintf(label, sizeof label, "op 0x%X", static_cast<unsigned>(m.value));
            else
                std::snprintf(label, sizeof label, "end %lld", static_cast<long long>(m.value));
            text_at(cr, x + 3, kTop - 10, label);
            last_label = x;
        }
    }
}

// The time axis: ticks at 1, 2 or 5 times a power of ten, about ten of
// them.
void Plot::draw_time_axis(cairo_t* cr, const Frame& f) const {
    set(cr, kText);
    cairo_set_line_width(cr, 1);
    const double axis_y = f.lanes_bottom + 8.5;
    cairo_move_to(cr, kLeft, axis_y);
    cairo_line_to(cr, kLeft + f.plot_w, axis_y);
    cairo_stroke(cr);
    const double seconds = f.span / sim::kSecond;
    const double rough = seconds / 12;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (power * m >= rough) {
            step = power * m;
            break;
        }
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    const double first = std::ceil(sim::to_seconds(f.from) / step - 1e-9) * step;
    for (double s = first; s <= sim::to_seconds(f.to) + step * 1e-9; s += step) {
        const double x = std::floor(f.x_of(sim::from_seconds(s))) + 0.5;
        cairo_move_to(cr, x, axis_y);
        cairo_line_to(cr, x, axis_y + 6);
        cairo_stroke(cr);
        const std::string label = seconds_label(s + 0.0, decimals);
        cairo_text_extents_t e;
        cairo_text_extents(cr, label.c_str(), &e);
        text_at(cr, x - e.width / 2, axis_y + 22, label);
    }
    text_at(cr, kLeft + f.plot_w - 120, axis_y + 42, "time (s, simulated)");
}

}  // namespace apps
