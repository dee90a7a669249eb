/*
 * Accumulates the DAC codes of each playing channel while the run goes on, then measures and draws
 * them all at once in finish. dac_frame keeps one stretch of consecutive samples per channel, and
 * operation_start advances the counter that tells it to begin a fresh one. finish turns the
 * stretches into panels_, and write_picture calls back into draw, which reads panels_, span_ and
 * end_ and touches no sample. The panels must therefore be complete before the picture is written,
 * and their count also sets its height.
 */
#include "apps/recording/spectrum_picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "sim/firmware.h"

namespace apps {

namespace {

constexpr double kRate = static_cast<double>(sim::Firmware::kSampleRateHz);
constexpr double kHighHz = kRate / 2;
constexpr sim::Time kSamplePeriod = sim::kSecond / sim::Firmware::kSampleRateHz;

constexpr Rgb kBackground = rgb8(255, 255, 255);
constexpr Rgb kPanel = rgb8(244, 246, 252);
constexpr Rgb kGrid = rgb8(222, 226, 236);
constexpr Rgb kDecade = rgb8(196, 202, 218);
constexpr Rgb kTrace = rgb8(20, 70, 200);
constexpr Rgb kMain = rgb8(210, 20, 20);
constexpr Rgb kSpur = rgb8(230, 130, 0);
constexpr Rgb kText = rgb8(30, 30, 30);

// `format` must consume exactly one double. Output past 63 characters is cut off, not written
// beyond the buffer.
std::string printed(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// Points down, since y grows downwards in Cairo: the tip stops 2 pixels above (x, y), so the
// marked point of the trace stays visible.
void triangle(cairo_t* cr, double x, double y, Rgb c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_move_to(cr, x - 5, y - 9);
    cairo_line_to(cr, x + 5, y - 9);
    cairo_line_to(cr, x, y - 2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// "5k" for 5000, "200" for 200.
std::string frequency_tick(double hz) {
    if (hz >= 1000) return printed("%gk", hz / 1000);
    return printed("%g", hz);
}

}  // namespace

SpectrumPicture::SpectrumPicture(std::FILE* out, NamedPath file, PictureFormat format,
                                 PlotSpan span)
    : out_(out),
      file_(std::move(file)),
      format_(format),
      span_(span),
      channels_(sim::kDacChannels) {}

SpectrumPicture::~SpectrumPicture() {
    // finish clears out_ when it hands the file on, so this closes it just when finish never ran.
    if (out_) std::fclose(out_);
}

int SpectrumPicture::height_for(size_t panels) {
    // With no channel to show, the room of one panel stays for the message that draw puts there.
    // Two panels give 50 + 2 * 184 + 56 = 474 pixels.
    const int n = static_cast<int>(std::max<size_t>(panels, 1));
    return kTop + n * (kPanelHeight + kPanelGap) + kBottom;
}

// Equal ratios of frequency take equal widths: kLowHz falls at 300, kHighHz at 1570 and their
// geometric mean halfway, at 935. Anything below kLowHz is moved to the left edge, which also
// keeps zero out of the logarithm.
double SpectrumPicture::x_of(double hz) {
    const double span = std::log10(kHighHz / kLowHz);
    return kLeft + std::log10(std::max(hz, kLowHz) / kLowHz) / span * plot_width();
}

// Levels beyond the scale are held at the panel's edges, so nothing is drawn into a neighbour. For
// example, -70 dB in panel 0 gives 50 + 70 / 140 * 170 = 135, and in panel 1 it gives 184 more.
double SpectrumPicture::y_of(size_t panel, double db) {
    const double y0 = kTop + static_cast<double>(panel) * (kPanelHeight + kPanelGap);
    db = std::clamp(db, kBottomDb, kTopDb);
    return y0 + (kTopDb - db) / (kTopDb - kBottomDb) * kPanelHeight;
}

void SpectrumPicture::dac_frame(const sim::DacFrame& f) {
    if (!in_span(f.time)) return;
    for (int k = 0; k < sim::kDacChannels; ++k) {
        // A silent channel keeps its old last_index, so when it plays again the jump in the index
        // starts a new stretch.
        if (!(f.playing & (1u << k))) continue;
        Channel& c = channels_[static_cast<size_t>(k)];
        // A new operation, or a gap: a new stretch.
        if (!c.any || c.operation != operations_ || f.index != c.last_index + 1) {
            // The earlier stretch is dropped here, so a channel reaches finish with its latest one
            // alone. After index 41, frame 42 continues the stretch and frame 44 restarts it.
            c.stats = ChannelStats();
            c.first = f.time;
            c.operation = operations_;
        }
        c.stats.add(f.code[static_cast<size_t>(k)]);
        c.last_index = f.index;
        c.any = true;
    }
}

// Channels are not cleared here: each notices the new count at its next played frame. One that
// stays silent in the new operation thus keeps its stretch from an earlier one.
void SpectrumPicture::operation_start(sim::Time, uint32_t, int32_t) {
    ++operations_;
}

void SpectrumPicture::finish(sim::Time end) {
    // A second call would find out_ already given away.
    if (finished_) return;
    finished_ = true;
    end_ = end;
    panels_.clear();
    for (size_t k = 0; k < channels_.size(); ++k) {
        const Channel& c = channels_[k];
        if (!c.any) continue;
        const std::vector<int32_t> samples = c.stats.last_samples();
        const Spectrum s(samples, kRate);
        Panel p;
        p.channel = static_cast<int>(k + 1);
        p.samples = samples.size();
        // The statistics count every sample but give back just the latest ones. If 100 were added
        // and 60 came back, the measured part starts 40 periods after c.first. `to` lies one
        // period past the last sample.
        const uint64_t skipped = c.stats.samples() - samples.size();
        p.from = c.first + static_cast<sim::Time>(skipped) * kSamplePeriod;
        p.to = p.from + static_cast<sim::Time>(samples.size()) * kSamplePeriod;
        p.bin_hz = s.bin_hz();
        p.main = s.main_tone();
        // THD and spurs are relative to the main tone, so without one both stay empty. draw_panel
        // depends on this when it subtracts the main level from each spur's.
        if (p.main) {
            p.thd = s.thd(*p.main);
            p.spurs = s.spurs(*p.main, kSpurs);
        }
        // The trace, column by column.
        const int w = plot_width();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // NaN stands for a column with no level, and the trace breaks there. With fewer than two
        // bins the whole row stays that way.
        p.column_db.assign(static_cast<size_t>(w), nan);
        const double ratio = kHighHz / kLowHz;
        for (int x = 0; x < w && s.bins() > 1; ++x) {
            const double f0 = kLowHz * std::pow(ratio, static_cast<double>(x) / w);
            const double f1 = kLowHz * std::pow(ratio, static_cast<double>(x + 1) / w);
            const double b0 = f0 / p.bin_hz, b1 = f1 / p.bin_hz;
            const double last = static_cast<double>(s.bins() - 1);
            // Bin 0 holds the mean and is left out, hence the lower limit of 1.
            const size_t k0 = static_cast<size_t>(std::max(1.0, std::ceil(b0)));
            // A bin on the border of two columns belongs to the right one: b0 = 12.3 and b1 = 15
            // take bins 13 and 14. The last column runs to the last bin instead, as no column
            // follows to take it.
            const double top = std::min(x + 1 == w ? last : std::ceil(b1) - 1, last);
            double db = nan;
            if (static_cast<double>(k0) <= top) {
                // The NaN test lets the first bin in: std::max(NaN, level) would return NaN and
                // lose every bin.
                for (size_t kk = k0; static_cast<double>(kk) <= top; ++kk)
                    db = std::isnan(db) ? s.dbfs(kk) : std::max(db, s.dbfs(kk));
            } else {
                // Between two bins: the level along the line that joins them.
                const double mid = (b0 + b1) / 2;
                // With mid = 3.25, bin 3 at -40 dB and bin 4 at -60 dB, the level is -45 dB.
                // Columns left of bin 1 stay NaN, because their line would start from bin 0.
                const double lo = std::floor(mid);
                if (lo >= 1 && lo + 1 <= last) {
                    const double a = s.dbfs(static_cast<size_t>(lo));
                    const double b = s.dbfs(static_cast<size_t>(lo) + 1);
                    db = a + (b - a) * (mid - lo);
                }
            }
            p.column_db[static_cast<size_t>(x)] = db;
        }
        panels_.push_back(std::move(p));
    }
    // Cleared before the call, so that the destructor cannot close the same file again.
    std::FILE* out = out_;
    out_ = nullptr;
    error_ = write_picture(
        out, format_, kWidth, height(), [this](cairo_t* cr) { draw(cr); }, file_.source, file_.path,
        raster_);
}

void SpectrumPicture::draw(cairo_t* cr) {
    Canvas canvas(cr, kWidth, height(), layout_);
    canvas.colour(kBackground);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 15);
    canvas.colour(kText);
    const sim::Time from = span_.given ? span_.start : 0;
    const sim::Time to = span_.given ? span_.end : end_;
    canvas.text(kLeft, 24,
                "q7sim: spectrum of what the board played, " +
                    printed("%.6g", sim::to_seconds(from)) + " s to " +
                    printed("%.6g", sim::to_seconds(to)) +
                    " s (FFTW, Blackman-Harris window, mean removed)");
    for (size_t i = 0; i < panels_.size(); ++i) draw_panel(canvas, i, panels_[i]);
    if (panels_.empty()) {
        cairo_set_font_size(cr, 13);
        canvas.text(kLeft + 12, kTop + kPanelHeight / 2.0, "No DAC channel played in this span.");
    }

    // The frequency axis: 1, 2 and 5 of each decade, up to half the rate.
    cairo_set_font_size(cr, 12);
    // Must count rows as height_for does. For one row the panel ends at 220 and the axis lies at
    // 228.5, the half pixel keeping a line one pixel wide sharp.
    const size_t rows = std::max<size_t>(panels_.size(), 1);
    const double axis_y =
        kTop + static_cast<double>(rows) * (kPanelHeight + kPanelGap) - kPanelGap + 8.5;
    canvas.colour(kText);
    cairo_set_line_width(cr, 1);
    canvas.tick(kLeft, axis_y, kLeft + plot_width(), axis_y);
    for (double decade = kLowHz; decade < kHighHz; decade *= 10)
        for (double f : {1.0, 2.0, 5.0}) {
            const double hz = decade * f;
            // The small tolerance keeps a tick that falls exactly on half the rate, should
            // rounding put it a hair above.
            if (hz > kHighHz * (1 + 1e-9)) continue;
            const double x = std::floor(x_of(hz)) + 0.5;
            canvas.tick(x, axis_y, x, axis_y + (f == 1 ? 7 : 4));
            canvas.text(x, axis_y + 21, frequency_tick(hz), Canvas::Align::Centre);
        }
    canvas.text(kLeft + plot_width(), axis_y + 40, "frequency (Hz, log scale)",
                Canvas::Align::Right);
}

void SpectrumPicture::draw_panel(Canvas& canvas, size_t i, const Panel& p) {
    cairo_t* cr = canvas.cr();
    const double y0 = y_of(i, kTopDb), y1 = y_of(i, kBottomDb);
    const double x0 = kLeft, x1 = kLeft + plot_width();
    canvas.colour(kPanel);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);

    // The grid: every 20 dB, and at the frequency ticks (the decades
    // darker).
    cairo_set_line_width(cr, 1);
    cairo_set_font_size(cr, 11);
    for (double db = kTopDb; db >= kBottomDb; db -= kGridDb) {
        const double y = std::floor(y_of(i, db)) + 0.5;
        canvas.colour(kGrid);
        canvas.tick(x0, y, x1, y);
        canvas.colour(kText);
        canvas.tick(x0 - 4, y, x0, y);
        canvas.text(x0 - 7, y + 4, printed("%g", db), Canvas::Align::Right);
    }
    // The same frequencies and rounding as the axis in draw; change both together, or the grid
    // lines leave their labels.
    for (double decade = kLowHz; decade < kHighHz; decade *= 10)
        for (double f : {1.0, 2.0, 5.0}) {
            const double hz = decade * f;
            if (hz > kHighHz * (1 + 1e-9)) continue;
            const double x = std::floor(x_of(hz)) + 0.5;
            canvas.colour(f == 1 ? kDecade : kGrid);
            cairo_move_to(cr, x, y0);
            cairo_line_to(cr, x, y1);
            cairo_stroke(cr);
        }
    canvas.colour(kText);
    // The rotation must be undone before the trace, which would otherwise be drawn turned as well.
    cairo_save(cr);
    cairo_translate(cr, x0 - 38, (y0 + y1) / 2);
    cairo_rotate(cr, -std::numbers::pi / 2);
    cairo_move_to(cr, -14, 0);
    cairo_show_text(cr, "dBFS");
    cairo_restore(cr);

    // The trace.
    canvas.colour(kTrace);
    cairo_set_line_width(cr, 1.2);
    // False at the start and after a gap: the next level then begins a new piece of line instead
    // of being joined across the missing columns.
    bool drawing = false;
    for (size_t x = 0; x < p.column_db.size(); ++x) {
        const double db = p.column_db[x];
        if (std::isnan(db)) {
            drawing = false;
            continue;
        }
        const double px = x0 + static_cast<double>(x) + 0.5, py = y_of(i, db);
        if (drawing)
            cairo_line_to(cr, px, py);
        else
            cairo_move_to(cr, px, py);
        drawing = true;
    }
    cairo_stroke(cr);

    // The marks: the main tone and the numbered spurs.
    cairo_set_font_size(cr, 11);
    if (p.main) {
        const double x = x_of(p.main->hz), y = y_of(i, p.main->dbfs);
        triangle(cr, x, y, kMain);
        canvas.colour(kMain);
        // For a tone near 0 dBFS the label would rise out of the panel, so it stays at least 12
        // pixels below the top edge.
        canvas.text(x + 8, std::max(y - 2, y0 + 12), hz_label(p.main->hz));
    }
    // The numbers drawn here are the ones the left column lists, both being the position in
    // p.spurs plus one.
    for (size_t s = 0; s < p.spurs.size(); ++s) {
        const double x = x_of(p.spurs[s].hz), y = y_of(i, p.spurs[s].dbfs);
        triangle(cr, x, y, kSpur);
        canvas.colour(kSpur);
        canvas.text(x, std::max(y - 11, y0 + 12), std::to_string(s + 1), Canvas::Align::Centre);
    }

    // The left column: what the panel measured.
    canvas.colour(kText);
    // Baselines start 16 pixels down and step by 15. Four lines and kSpurs = 5 spurs end at 136 of
    // the panel's 170 pixels; a twelfth line would fall outside, at 181.
    double ty = y0 + 16;
    const auto line = [&](const std::string& s) {
        canvas.text(10, ty, s);
        ty += 15;
    };
    cairo_set_font_size(cr, 13);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    line("DAC " + std::to_string(p.channel));
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    if (p.main)
        line("main " + hz_label(p.main->hz) + ", " + printed("%.1f dBFS", p.main->dbfs));
    else
        line("no main tone (the level holds)");
    // p.thd is a plain ratio, so 0.002 reads as 0.2 %.
    line(p.thd ? "THD " + printed("%.1f dB", to_db(*p.thd)) + printed(" (%.3g %%)", *p.thd * 100)
               : "THD not measured");
    line("over " + printed("%.3f", sim::to_seconds(p.from)) + " to " +
         printed("%.3f", sim::to_seconds(p.to)) + " s, " + std::to_string(p.samples) + " samples");
    for (size_t s = 0; s < p.spurs.size(); ++s) {
        const Tone& t = p.spurs[s];
        // dBc is the distance from the main tone: a spur at -98.1 dBFS beside a main tone at -24.3
        // dBFS is -73.8 dBc.
        std::string text = std::to_string(s + 1) + ": " + hz_label(t.hz) + ", " +
                           printed("%.1f dBc", t.dbfs - p.main->dbfs);
        // A harmonic number of 0 means the spur is not a harmonic.
        if (t.harmonic) text += ", H" + std::to_string(t.harmonic);
        line(text);
    }
}

}  // namespace apps
