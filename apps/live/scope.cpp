#include "apps/live/scope.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "apps/host/endings.h"
#include "apps/host/write_all.h"
#include "apps/signals/measure.h"
#include "sim/firmware.h"
#include "sim/machine.h"

namespace apps {

namespace {

constexpr int kLabelWidth = 9;  // "+8388608" and the axis
constexpr int kNameWidth = 6;   // " DAC-1"
// One colour a channel (bright yellow, cyan, magenta, green, red, blue,
// white; yellow).
constexpr int kColours[sim::kDacChannels] = {93, 96, 95, 92, 91, 94, 97, 33};
// Braille dot bits by column (0, 1) and row (0..3) within a cell.
constexpr uint8_t kBrailleBit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A number in decimal, as %d writes it.
void append_int(std::string& out, long long v) {
    char b[24];
    char* p = b + sizeof b;
    unsigned long long u =
        v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) *--p = '-';
    out.append(p, static_cast<size_t>(b + sizeof b - p));
}

void move_to(std::string& out, int row, int col) {
    out += "\x1b[";
    append_int(out, row);
    out += ';';
    append_int(out, col);
    out += 'H';
}

void colour(std::string& out, int sgr) {
    out += "\x1b[";
    append_int(out, sgr);
    out += 'm';
}

// A time as few characters: "250us", "12.5ms", "1.5s".
std::string short_time(double seconds) {
    char b[32];
    if (seconds < 1e-3)
        std::snprintf(b, sizeof b, "%.3gus", seconds * 1e6);
    else if (seconds < 1)
        std::snprintf(b, sizeof b, "%.3gms", seconds * 1e3);
    else
        std::snprintf(b, sizeof b, "%.3gs", seconds);
    return b;
}

// The end of a row: colours off, the rest of the line cleared.
void line_end(std::string& out) {
    out += "\x1b[0m\x1b[K";
}

int lowest_channel(uint8_t playing) {
    for (int k = 0; k < sim::kDacChannels; ++k)
        if (playing & (1u << k)) return k;
    return -1;
}

}  // namespace

// --- The picture --------------------------------------------------------

ScopePicture::ScopePicture(const ScopeConfig& config) : config_(config) {
    frames_.assign(2 * kKeep, Codes{});
    blocks_.assign(kKeep / kBlock, Block{});
    big_blocks_.assign(kKeep / kBigBlock, Block{});
}

void ScopePicture::add(const sim::DacFrame& f) {
    if (count_ > 0 && f.time > last_time_) period_ = f.time - last_time_;
    last_time_ = f.time;
    if (count_ == kKeep) {
        first_ = (first_ + 1) % kKeep;
        --count_;
    }
    // The slots are written in turn from 0 on (clear() starts again at 0):
    // a block whose slots all hold frames kept holds the latest kBlock
    // written from its first slot on.
    const size_t slot = (first_ + count_) % kKeep;
    Codes code;
    for (size_t k = 0; k < code.size(); ++k) code[k] = f.code[k];
    frames_[slot] = code;
    frames_[slot + kKeep] = code;
    const auto keep = [&code](Block& e, bool first) {
        if (first) {
            e.least = code;
            e.most = code;
            return;
        }
        for (size_t k = 0; k < code.size(); ++k) {
            e.least[k] = std::min(e.least[k], code[k]);
            e.most[k] = std::max(e.most[k], code[k]);
        }
    };
    keep(blocks_[slot / kBlock], slot % kBlock == 0);
    keep(big_blocks_[slot / kBigBlock], slot % kBigBlock == 0);
    playing_ = f.playing;
    ++count_;
}

ScopePicture::Block ScopePicture::extremes(size_t a, size_t b) const {
    const Codes* frame = frames_.data();
    const Block* block = blocks_.data();
    size_t p = first_ + a;
    const size_t end = first_ + b;
    Block e;
    e.least.fill(INT32_MAX);
    e.most.fill(INT32_MIN);
    const auto take = [&e](const Codes& least, const Codes& most) {
        for (size_t k = 0; k < least.size(); ++k) {
            e.least[k] = std::min(e.least[k], least[k]);
            e.most[k] = std::max(e.most[k], most[k]);
        }
    };
    for (; p < end && p % kBlock != 0; ++p) take(frame[p], frame[p]);
    for (; p + kBlock <= end && p % kBigBlock != 0; p += kBlock) {
        const Block& x = block[(p % kKeep) / kBlock];
        take(x.least, x.most);
    }
    for (; p + kBigBlock <= end; p += kBigBlock) {
        const Block& x = big_blocks_[(p % kKeep) / kBigBlock];
        take(x.least, x.most);
    }
    for (; p + kBlock <= end; p += kBlock) {
        const Block& x = block[(p % kKeep) / kBlock];
        take(x.least, x.most);
    }
    for (; p < end; ++p) take(frame[p], frame[p]);
    return e;
}

void ScopePicture::clear() {
    first_ = count_ = 0;
    auto_span_ = 0;
    draws_ = 0;
}

// Three periods of the slowest playing channel, measured over the last
// frames kept as the picture measures its lanes (FrequencyMeter), made ten
// divisions of 1, 2 or 5 times a power of ten sample periods.
size_t ScopePicture::auto_span_frames() {
    const size_t look = std::min<size_t>(count_, 16384);
    const size_t from = count_ - look;
    const uint8_t playing = playing_;
    double slowest = 0;
    // Each channel's codes a stretch at a time in a row of run_, in one
    // pass over the frames (a meter takes a run in pieces as in one).
    std::array<FrequencyMeter, sim::kDacChannels> meters;
    constexpr size_t kStretch = 512;
    run_.resize(sim::kDacChannels * kStretch);
    for (size_t at = 0; at < look; at += kStretch) {
        const size_t n = std::min(kStretch, look - at);
        const Codes* frame = frames() + from + at;
        for (size_t i = 0; i < n; ++i)
            for (size_t k = 0; k < sim::kDacChannels; ++k) run_[k * kStretch + i] = frame[i][k];
        for (size_t k = 0; k < sim::kDacChannels; ++k)
            if (playing & (1u << k)) meters[k].add_run(from + at, run_.data() + k * kStretch, n);
    }
    for (int k = 0; k < sim::kDacChannels; ++k) {
        if (!(playing & (1u << k))) continue;
        const FrequencyMeter& m = meters[static_cast<size_t>(k)];
        if (int64_t{m.high()} - m.low() < 2) continue;
        // No two rising crossings: a period longer than what is kept.
        const auto hz = m.hz();
        const double period = hz ? sim::Firmware::kSampleRateHz / *hz : static_cast<double>(look);
        slowest = std::max(slowest, period);
    }
    // Nothing moves: 2 ms a division at 10 kHz.
    if (slowest <= 0) return 200;
    const double period_seconds = static_cast<double>(period_) / sim::kSecond;
    double division = step_125(slowest * 3 * period_seconds, 10);
    // No longer than what is kept: the longest 1-2-5 division that fits.
    const double longest = static_cast<double>(kKeep / 2) * period_seconds / 10;
    if (division > longest) {
        const double power = std::pow(10.0, std::floor(std::log10(longest)));
        division = power;
        for (double f : {5.0, 2.0})
            if (power * f <= longest) {
                division = power * f;
                break;
            }
    }
    return static_cast<size_t>(std::llround(10 * division / period_seconds));
}

// One drawing: the display area's sizes, what is shown, and its cells.
struct ScopePicture::Sheet {
    int top = 0, rows = 0, cols = 0;
    int plot_cols = 0, plot_rows = 0;
    bool braille = true;
    std::string rule;     // the frame's horizontal line
    uint8_t playing = 0;  // the channels that play
    int lowest = -1;      // the lowest of them, or -1
    size_t span = 0;      // frames across
    size_t start = 0;     // the first frame shown
    int dots_x = 0;       // dot columns across
    // Each playing channel's codes over each dot column's frames: the
    // extremes and the last.
    struct Column {
        ScopePicture::Extremes range;
        int32_t last = 0;
    };
    std::array<std::vector<Column>, sim::kDacChannels> columns;
    std::vector<uint8_t> bits;              // a cell's dots
    std::vector<int8_t> owner;              // the channel that set a cell's last dot
    std::vector<size_t>* starts = nullptr;  // where each row's bytes start
};

ScopePicture::~ScopePicture() = default;

// A row of the display area begins: the cursor to its first column.
void ScopePicture::start_row(const Sheet& s, std::string& out, int row) {
    if (s.starts) s.starts->push_back(out.size());
    move_to(out, row, 1);
}

std::string ScopePicture::draw(int top, int rows, int cols) {
    std::string out;
    draw(top, rows, cols, out, nullptr);
    return out;
}

void ScopePicture::draw(int top, int rows, int cols, std::string& out,
                        std::vector<size_t>* row_starts) {
    if (!sheet_) sheet_ = std::make_unique<Sheet>();
    Sheet& s = *sheet_;
    s.starts = row_starts;
    if (row_starts) row_starts->clear();
    s.top = top;
    s.rows = rows;
    s.cols = cols;
    s.braille = !config_.ascii;
    s.plot_cols = cols - kLabelWidth - kNameWidth - 1;
    s.plot_rows = rows - 2;
    s.dots_x = s.plot_cols * (s.braille ? 2 : 1);
    s.rule = s.braille ? "\xe2\x94\x80" : "-";  // ─
    s.playing = count_ ? playing_ : 0;
    s.lowest = lowest_channel(s.playing);
    s.span = s.start = 0;
    if (s.plot_cols < 8 || s.plot_rows < 2) {
        for (int r = 0; r < rows; ++r) {
            start_row(s, out, top + r);
            line_end(out);
        }
        return;
    }
    time_base(s);
    find_trigger(s);
    read_columns(s);
    find_scale(s);
    place_dots(s);
    top_line(s, out);
    plot_rows(s, out);
    bottom_line(s, out);
}

// The time base, in frames.
void ScopePicture::time_base(Sheet& s) {
    if (s.lowest >= 0) {
        if (config_.time_span > 0) {
            s.span = static_cast<size_t>(config_.time_span * sim::kSecond /
                                         static_cast<double>(period_));
        } else {
            if (auto_span_ == 0 || draws_ % 10 == 0) auto_span_ = auto_span_frames();
            s.span = auto_span_;
        }
        s.span = std::clamp<size_t>(s.span, 4, kKeep / 2);
        s.span = std::min(s.span, count_);
        ++draws_;
    }
    span_ = static_cast<double>(s.span) * static_cast<double>(period_) / sim::kSecond;
}

// The trigger: the latest rising crossing of the trigger channel through
// its level with a whole span after it; else the latest span.
void ScopePicture::find_trigger(Sheet& s) {
    s.start = count_ - s.span;
    triggered_ = false;
    int channel = s.lowest;
    if (config_.trigger >= 1 && (s.playing & (1u << (config_.trigger - 1))))
        channel = config_.trigger - 1;
    trigger_channel_ = channel + 1;
    if (channel < 0 || s.span < 4) return;
    const Codes* frame = frames();
    const size_t c = static_cast<size_t>(channel);
    const size_t look_from = count_ > 2 * s.span ? count_ - 2 * s.span : 0;
    const Block seen = extremes(look_from, count_);
    const int32_t lo = seen.least[c], hi = seen.most[c];
    const int64_t level = config_.level ? *config_.level : (static_cast<int64_t>(lo) + hi) / 2;
    trigger_level_ = level;
    if (!config_.level && int64_t{hi} - lo < 2) return;
    const size_t stop = count_ > s.span + kKeep / 4 ? count_ - s.span - kKeep / 4 : 1;
    // Frames i - 1 and i from the latest on; a kept block that does not
    // hold both sides of the level holds no crossing between its frames.
    const size_t bottom = std::max<size_t>(stop, 1);
    for (size_t i = count_ - s.span; i >= bottom;) {
        const size_t p = first_ + i;
        const auto skips = [&](const std::vector<Block>& blocks, size_t size) {
            const size_t within = p % size;
            if (within == 0 || i < within || i - within + size > count_) return false;
            const Block& x = blocks[(p % kKeep) / size];
            if (x.least[c] < level && x.most[c] >= level) return false;
            // Frame i - within and the one before are checked next.
            i -= within;
            return true;
        };
        if (skips(big_blocks_, kBigBlock) || skips(blocks_, kBlock)) continue;
        if (frame[i - 1][c] < level && frame[i][c] >= level) {
            s.start = i;
            triggered_ = true;
            return;
        }
        if (i == 1) return;
        --i;
    }
}

// The frames each dot column shows, from the start on: span / dots_x of
// them (at least one), the same frames the scales are taken of.
void ScopePicture::read_columns(Sheet& s) const {
    for (int k = 0; k < sim::kDacChannels; ++k) {
        auto& columns = s.columns[static_cast<size_t>(k)];
        columns.clear();
        if (!(s.playing & (1u << k)) || s.span == 0) continue;
        columns.assign(static_cast<size_t>(s.dots_x), {});
    }
    if (s.playing == 0 || s.span == 0) return;
    const Codes* frame = frames();
    const size_t dots_x = static_cast<size_t>(s.dots_x);
    // The frames a few columns on asked for early: the ends of a column lie
    // in the block of kBlock frames around where it starts or ends.
    constexpr size_t kAhead = 4;
    for (size_t x = 0; x < dots_x; ++x) {
        const size_t a = s.start + s.span * x / dots_x;
        size_t b = s.start + s.span * (x + 1) / dots_x;
        const size_t ahead = s.start + s.span * (x + kAhead) / dots_x;
        if (ahead < count_) {
            const Codes* near = frame + ahead - (first_ + ahead) % kBlock;
            for (size_t i = 0; i < kBlock; i += 2) __builtin_prefetch(near + i);
        }
        if (b <= a) b = a + 1;
        if (a >= count_) continue;
        const size_t end = std::min(b, count_);
        const Block e = extremes(a, end);
        for (size_t k = 0; k < sim::kDacChannels; ++k) {
            if (!(s.playing & (1u << k))) continue;
            auto& column = s.columns[k][x];
            column.range = {e.least[k], e.most[k]};
            column.last = frame[end - 1][k];
        }
    }
}

// The lanes and their scales: a lane a channel that plays, the smallest 1,
// 2 or 5 times a power of ten that holds every code it shows; or, in
// overlay, one for all, the power of two that holds every code shown.
void ScopePicture::find_scale(Sheet& s) {
    lanes_.clear();
    int playing = 0;
    for (int k = 0; k < sim::kDacChannels; ++k) playing += (s.playing >> k) & 1;
    overlaid_ = config_.overlay || playing > s.plot_rows || playing == 0;
    // The dot columns together show the frames shown.
    const auto peak_of = [&](uint8_t channels) {
        ChannelMeasure shown;
        for (int k = 0; k < sim::kDacChannels; ++k) {
            if (!(channels & (1u << k))) continue;
            for (const Sheet::Column& c : s.columns[static_cast<size_t>(k)]) {
                if (c.range.least > c.range.most) continue;
                shown.add_peak(c.range.least);
                shown.add_peak(c.range.most);
            }
        }
        return std::max<int64_t>(1, shown.peak());
    };
    if (overlaid_) {
        const int64_t peak = peak_of(s.playing);
        int64_t full = 1;
        while (full < peak) full <<= 1;
        lanes_.push_back({s.lowest + 1, 0, s.plot_rows, full});
        return;
    }
    // The rows shared out, the first lanes a row more where they do not
    // divide evenly.
    const int each = s.plot_rows / playing, extra = s.plot_rows % playing;
    int row = 0;
    for (int k = 0; k < sim::kDacChannels; ++k) {
        if (!(s.playing & (1u << k))) continue;
        const int64_t peak = peak_of(static_cast<uint8_t>(1u << k));
        const auto full =
            static_cast<int64_t>(std::llround(step_125(static_cast<double>(peak), 1)));
        const int rows = each + (static_cast<int>(lanes_.size()) < extra ? 1 : 0);
        lanes_.push_back({k + 1, row, rows, std::max<int64_t>(full, peak)});
        row += rows;
    }
}

// The dots: each channel's trace in its lane, a column at a time, joined
// to the column before; a cell takes the colour of the channel that set
// its last dot.
void ScopePicture::place_dots(Sheet& s) const {
    const int per_row = s.braille ? 4 : 3;
    const int dots_x = s.plot_cols * (s.braille ? 2 : 1);
    const size_t cells = static_cast<size_t>(s.plot_cols) * static_cast<size_t>(s.plot_rows);
    s.bits.assign(cells, 0);
    s.owner.assign(cells, -1);
    // The dots of column x from row lo to row hi, a cell at a time.
    const auto set_dots = [&](int x, int lo, int hi, int channel) {
        const int cx = s.braille ? x / 2 : x;
        for (int y = lo; y <= hi;) {
            const int cy = s.braille ? y / 4 : y / 3;
            const int last = std::min(hi, (cy + 1) * per_row - 1);
            uint8_t bits = 0;
            for (; y <= last; ++y)
                bits |= s.braille ? kBrailleBit[x % 2][y % 4] : static_cast<uint8_t>(1u << (y % 3));
            const size_t cell = static_cast<size_t>(cy) * static_cast<size_t>(s.plot_cols) +
                                static_cast<size_t>(cx);
            s.bits[cell] |= bits;
            s.owner[cell] = static_cast<int8_t>(channel);
        }
    };
    for (int k = sim::kDacChannels - 1; k >= 0; --k) {
        if (!(s.playing & (1u << k)) || s.span == 0) continue;
        const Lane* lane = &lanes_.front();
        for (const Lane& l : lanes_)
            if (l.channel == k + 1) lane = &l;
        const int y0 = lane->row * per_row;
        const int dots_y = lane->rows * per_row;
        const double full = static_cast<double>(lane->full);
        const auto y_of = [&](int64_t v) {
            const double y = (full - static_cast<double>(v)) * (dots_y - 1) / (2.0 * full);
            return y0 + std::clamp(static_cast<int>(y + 0.5), 0, dots_y - 1);
        };
        const auto& columns = s.columns[static_cast<size_t>(k)];
        int prev = -1;
        for (int x = 0; x < dots_x; ++x) {
            const Sheet::Column& c = columns[static_cast<size_t>(x)];
            if (c.range.least > c.range.most) continue;
            // y_of falls as the code rises: the column's highest and lowest
            // codes give the ends of its dots.
            int lo = y_of(c.range.most), hi = y_of(c.range.least);
            const int last = y_of(c.last);
            if (prev >= 0 && prev < lo) lo = prev + 1;
            if (prev >= 0 && prev > hi) hi = prev - 1;
            set_dots(x, lo, hi, k);
            prev = last;
        }
    }
}

// The top line: what plays, the time across, the trigger.
void ScopePicture::top_line(const Sheet& s, std::string& out) const {
    start_row(s, out, s.top);
    std::string head = " scope  ";
    if (s.lowest < 0) {
        head += "no channel plays";
    } else {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%s across, %s a division  trigger DAC-%d rising through %lld%s%s",
                      short_time(span_).c_str(), short_time(span_ / 10).c_str(), trigger_channel_,
                      static_cast<long long>(trigger_level_), triggered_ ? "" : " (free run)",
                      overlaid_ && !config_.overlay ? "  (overlaid: a row a lane is too few)" : "");
        head += text;
    }
    head += ' ';
    int head_cols = static_cast<int>(head.size());
    if (head_cols > s.cols - 1) {
        head.resize(static_cast<size_t>(s.cols - 1));
        head_cols = s.cols - 1;
    }
    colour(out, 2);
    out += s.rule + s.rule;
    out += "\x1b[0m";
    out += head;
    colour(out, 2);
    for (int i = head_cols + 2; i < s.cols - 1; ++i) out += s.rule;
    line_end(out);
}

// The plot rows: the scales at the left, the dots, the names of the
// channels that play at the right in their colours: at the top of each
// lane, or one a row in overlay.
void ScopePicture::plot_rows(const Sheet& s, std::string& out) const {
    int names_shown = 0;
    const std::string bar = s.braille ? "\xe2\x94\x82" : "|";  // │
    std::string label;
    for (int r = 0; r < s.plot_rows; ++r) {
        start_row(s, out, s.top + 1 + r);
        label.clear();
        const Lane* lane = nullptr;
        for (const Lane& l : lanes_)
            if (r >= l.row && r < l.row + l.rows) lane = &l;
        if (lane) {
            const long long full = static_cast<long long>(lane->full);
            const int at = r - lane->row;
            if (lane->rows == 1) {
                label = s.braille ? "\xc2\xb1" : "+-";
                append_int(label, full);
            } else if (at == 0) {
                if (full >= 0) label = "+";
                append_int(label, full);
            } else if (overlaid_ && at == lane->rows / 2) {
                label = "0";
            } else if (at == lane->rows - 1) {
                append_int(label, -full);
            }
        }
        // The label right-aligned in its field ("±" is two bytes, one cell).
        const int width = static_cast<int>(label.size()) - (label[0] == '\xc2' ? 1 : 0);
        colour(out, 2);
        out.append(static_cast<size_t>(std::max(0, kLabelWidth - 1 - width)), ' ');
        out += label;
        out += bar;
        out += "\x1b[0m";
        int current = -1;
        for (int cx = 0; cx < s.plot_cols; ++cx) {
            const size_t cell =
                static_cast<size_t>(r) * static_cast<size_t>(s.plot_cols) + static_cast<size_t>(cx);
            const uint8_t b = s.bits[cell];
            if (b == 0) {
                out += ' ';
                continue;
            }
            if (s.owner[cell] != current) {
                current = s.owner[cell];
                colour(out, kColours[current]);
            }
            if (s.braille) {
                append_utf8(out, 0x2800u + b);
            } else {
                out += b == 1 ? '\'' : b == 2 ? '-' : b == 4 ? '_' : '|';
            }
        }
        out += "\x1b[0m";
        int name = 0;  // the channel named on this row, 1..8
        if (!overlaid_) {
            if (lane && r == lane->row) name = lane->channel;
        } else {
            int shown = 0;
            for (int k = 0; k < sim::kDacChannels && !name; ++k)
                if ((s.playing & (1u << k)) && shown++ == names_shown && r == names_shown)
                    name = k + 1;
            if (name) ++names_shown;
        }
        if (name) {
            colour(out, kColours[name - 1]);
            out += " DAC-";
            append_int(out, name);
        }
        line_end(out);
    }
}

// The bottom line: the time axis in ten divisions.
void ScopePicture::bottom_line(const Sheet& s, std::string& out) const {
    start_row(s, out, s.top + s.rows - 1);
    colour(out, 2);
    char text[32];
    std::snprintf(text, sizeof text, "%*s", kLabelWidth - 1, "0");
    out += text;
    out += s.braille ? "\xe2\x94\x94" : "+";  // └
    for (int i = 1; i < s.plot_cols; ++i) {
        const bool tick = i * 10 % s.plot_cols < 10;
        out += tick ? (s.braille ? "\xe2\x94\xb4" : "+") : s.rule;  // ┴
    }
    if (s.span) out += " " + short_time(span_);
    line_end(out);
}

// --- The terminal ---------------------------------------------------------

const char Scope::kReset[] = "\x1b[0m\x1b[r\x1b[?25h\x1b[999;1H\r\n";

Scope::~Scope() {
    if (active_) set_display_reset(-1, nullptr, 0);
}

void Scope::put(const std::string& bytes) {
    // The demo's output so far goes first.
    std::fflush(stdout);
    write_all(fd_, bytes.data(), bytes.size());
}

void Scope::layout(bool make_room) {
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) ws.ws_row = 24, ws.ws_col = 80;
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
    area_ = std::max(kMinRows, rows_ / 3);
    shown_.forget();  // written whole next
    std::string out;
    // Too small a window for the console and the scope: the console alone.
    if (rows_ < area_ + 4 || cols_ < kLabelWidth + kNameWidth + 10) {
        if (active_) {
            put(kReset);
            set_display_reset(-1, nullptr, 0);
        }
        active_ = false;
        return;
    }
    char b[64];
    if (make_room) {
        // Room for the scope under the console: the console's lines move up
        // when the cursor is near the bottom.
        out.append(static_cast<size_t>(area_), '\n');
        std::snprintf(b, sizeof b, "\x1b[%dA", area_);
        out += b;
    }
    std::snprintf(b, sizeof b,
                  "\x1b"
                  "7\x1b[1;%dr\x1b"
                  "8",
                  rows_ - area_);
    out += b;
    put(out);
    if (!active_) set_display_reset(fd_, kReset, sizeof kReset - 1);
    active_ = true;
}

bool ShownRows::write(const std::string& drawing, const std::vector<size_t>& starts, bool whole,
                      std::string& out) {
    if (whole || rows_.size() != starts.size()) rows_.assign(starts.size(), std::string());
    bool any = false;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : drawing.size();
        const std::string_view row(drawing.data() + starts[i], end - starts[i]);
        if (!whole && !rows_[i].empty() && rows_[i] == row) continue;
        rows_[i].assign(row);
        out += row;
        any = true;
    }
    return any;
}

// The rows that differ from what the terminal shows, framed by cursor save
// and restore; nothing when none does. The whole area after a layout and
// now and again besides, in case something else wrote there.
void Scope::redraw() {
    if (!active_) return;
    drawing_.clear();
    picture_.draw(rows_ - area_ + 1, area_, cols_, drawing_, &starts_);
    const bool whole = ++since_whole_ >= kWholeEvery;
    if (whole) since_whole_ = 0;
    out_.assign(
        "\x1b"
        "7");
    if (!shown_.write(drawing_, starts_, whole, out_)) {
        // The demo's output so far goes out all the same.
        std::fflush(stdout);
        return;
    }
    out_ +=
        "\x1b"
        "8";
    put(out_);
}

void Scope::attach(sim::Machine& machine) {
    clock_ = &machine.clock();
    machine.taps().add_dac_listener(this);
    machine.taps().add_line_listener(this);
    install_signal_flags();
    take_window_changed();
    take_continued();
    layout(true);
    redraw();
    schedule(kGlance);
}

void Scope::schedule(sim::Time delay) {
    if (scheduled_) clock_->cancel(event_);
    scheduled_ = true;
    event_ = clock_->schedule_in(delay, [this] {
        scheduled_ = false;
        tick();
    });
}

void Scope::tick() {
    if (take_continued()) {
        // Back from a stop, whose reset left the cursor at the bottom.
        layout(true);
        dirty_ = true;
    }
    if (take_window_changed()) {
        layout(false);
        dirty_ = true;
    }
    if (dirty_) {
        dirty_ = false;
        redraw();
    }
    schedule(running_ ? kRedraw : kGlance);
}

void Scope::dac_frame(const sim::DacFrame& f) {
    picture_.add(f);
    dirty_ = true;
}

void Scope::operation_start(sim::Time, uint32_t, int32_t) {
    picture_.clear();
    running_ = true;
    schedule(kRedraw);
}

void Scope::fw_running(sim::Time, bool running) {
    running_ = running;
}

void Scope::finish(sim::Machine&) {
    if (scheduled_ && clock_) clock_->cancel(event_);
    scheduled_ = false;
    if (active_) {
        put(kReset);
        set_display_reset(-1, nullptr, 0);
        active_ = false;
    }
}

}  // namespace apps
