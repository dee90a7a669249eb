/*
 * Draws an oscilloscope of the DAC channels in the lower part of a terminal, under a console that
 * goes on scrolling above it. dac_frame puts each frame into a ring and marks the picture dirty; a
 * repeating clock event, tick, redraws a dirty picture, so frames may come far faster than the
 * screen changes. ScopePicture::draw builds the picture as one string of escape sequences and put
 * writes it. attach comes first, since it sets the clock that schedule uses, and finish gives the
 * whole screen back.
 */
#include "apps/common/scope.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "apps/common/endings.h"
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

// Holds for codes below 0x10000, which take at most three bytes: 0x2801 becomes E2 A0 81.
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

void move_to(std::string& out, int row, int col) {
    char b[24];
    std::snprintf(b, sizeof b, "\x1b[%d;%dH", row, col);
    out += b;
}

void colour(std::string& out, int sgr) {
    char b[16];
    std::snprintf(b, sizeof b, "\x1b[%dm", sgr);
    out += b;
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

// The index counts from 0, so 0b0110 gives 1, shown as DAC-2; -1 when nothing plays. The channel
// found is also the one the trigger follows.
int lowest_channel(uint8_t playing) {
    for (int k = 0; k < sim::kDacChannels; ++k)
        if (playing & (1u << k)) return k;
    return -1;
}

}  // namespace

// --- The picture --------------------------------------------------------

void ScopePicture::add(const sim::DacFrame& f) {
    // Two frames with the same time leave the period as it was, so no zero gets in here to be
    // divided by in draw.
    if (count_ > 0 && f.time > last_time_) period_ = f.time - last_time_;
    last_time_ = f.time;
    // A full ring gives up its oldest frame by moving first_ on; the new frame then takes the slot
    // that came free.
    if (count_ == kKeep) {
        first_ = (first_ + 1) % kKeep;
        --count_;
    }
    Frame& slot = frames_[(first_ + count_) % kKeep];
    slot.code = f.code;
    slot.playing = f.playing;
    ++count_;
}

// last_time_ and period_ stay. With count_ at 0 the next add measures no period across the gap,
// and the zeroed span and draw count make the next automatic time base a fresh measurement.
void ScopePicture::clear() {
    first_ = count_ = 0;
    auto_span_ = 0;
    draws_ = 0;
}

// Three periods of the slowest playing channel, from its rising crossings
// of the middle of its range over the last frames kept.
size_t ScopePicture::auto_span_frames(int) const {
    // Needs at least one frame, since the newest one tells which channels play; draw calls this
    // only when a channel was found playing.
    const size_t look = std::min<size_t>(count_, 16384);
    const size_t from = count_ - look;
    const uint8_t playing = at(count_ - 1).playing;
    double slowest = 0;
    for (int k = 0; k < sim::kDacChannels; ++k) {
        if (!(playing & (1u << k))) continue;
        int32_t lo = at(from).code[static_cast<size_t>(k)], hi = lo;
        for (size_t i = from; i < count_; ++i) {
            const int32_t v = at(i).code[static_cast<size_t>(k)];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // A flat channel has no middle to cross and must not set the time base.
        if (hi - lo < 2) continue;
        const int64_t mid = (static_cast<int64_t>(lo) + hi) / 2;
        size_t first = 0, last = 0, crossings = 0;
        for (size_t i = from + 1; i < count_; ++i) {
            if (at(i - 1).code[static_cast<size_t>(k)] < mid &&
                at(i).code[static_cast<size_t>(k)] >= mid) {
                if (!crossings) first = i;
                last = i;
                ++crossings;
            }
        }
        // Fewer than two crossings: a period longer than what is kept.
        const double period =
            crossings >= 2 ? static_cast<double>(last - first) / static_cast<double>(crossings - 1)
                           : static_cast<double>(look);
        slowest = std::max(slowest, period);
    }
    if (slowest <= 0) return 200;  // nothing moves: 20 ms at 10 kHz
    return static_cast<size_t>(slowest * 3);
}

std::string ScopePicture::draw(int top, int rows, int cols) {
    const bool braille = !config_.ascii;
    // One column stays free at the right: 80 columns leave 80 - 9 - 6 - 1 = 64 for the plot. The
    // two rows taken off below are the top line and the time axis.
    const int plot_cols = cols - kLabelWidth - kNameWidth - 1;
    const int plot_rows = rows - 2;
    std::string out;
    // Each row is overwritten in place and then erased to its end, so nothing of the last picture
    // stays and the screen is not cleared between pictures. The colour is reset first, so the
    // erased part gets the default background.
    auto line_end = [&out] { out += "\x1b[0m\x1b[K"; };
    const std::string rule = braille ? "\xe2\x94\x80" : "-";  // ─

    const uint8_t playing = count_ ? at(count_ - 1).playing : 0;
    const int lowest = lowest_channel(playing);
    // Too small for a plot: the rows are still blanked, so no old picture remains in them.
    if (plot_cols < 8 || plot_rows < 2) {
        for (int r = 0; r < rows; ++r) {
            move_to(out, top + r, 1);
            line_end();
        }
        return out;
    }

    // The time base, in frames.
    size_t span = 0;
    if (lowest >= 0) {
        if (config_.time_span > 0) {
            span = static_cast<size_t>(config_.time_span * sim::kSecond /
                                       static_cast<double>(period_));
        } else {
            // Measured on the first draw after clear and on every tenth one; in between the width
            // holds still and the scan of up to 16384 frames a channel is saved.
            if (auto_span_ == 0 || draws_ % 10 == 0) auto_span_ = auto_span_frames(lowest);
            span = auto_span_;
        }
        // Half the ring at most, which leaves older frames to search for a trigger. The second
        // limit can bring the span below 4 while few frames are kept; the trigger is then skipped.
        span = std::clamp<size_t>(span, 4, kKeep / 2);
        span = std::min(span, count_);
        ++draws_;
    }
    span_ = static_cast<double>(span) * static_cast<double>(period_) / sim::kSecond;

    // The trigger: the latest rising crossing of the middle of the lowest
    // channel's range with a whole span after it; else the latest span.
    size_t start = count_ - span;
    triggered_ = false;
    trigger_channel_ = lowest + 1;
    if (lowest >= 0 && span >= 4) {
        const size_t c = static_cast<size_t>(lowest);
        const size_t look_from = count_ > 2 * span ? count_ - 2 * span : 0;
        int32_t lo = at(look_from).code[c], hi = lo;
        for (size_t i = look_from; i < count_; ++i) {
            lo = std::min(lo, at(i).code[c]);
            hi = std::max(hi, at(i).code[c]);
        }
        const int64_t mid = (static_cast<int64_t>(lo) + hi) / 2;
        if (hi - lo >= 2) {
            // The search goes back at most a quarter of the ring from the latest possible start.
            // It begins at count_ - span, so start + span never passes the newest frame, and it
            // stays at 1 or above because each step also reads frame i - 1. With count_ equal to
            // span there is nothing to search and the picture runs free.
            const size_t stop = count_ > span + kKeep / 4 ? count_ - span - kKeep / 4 : 1;
            for (size_t i = count_ - span; i >= std::max<size_t>(stop, 1); --i) {
                if (at(i - 1).code[c] < mid && at(i).code[c] >= mid) {
                    start = i;
                    triggered_ = true;
                    break;
                }
                if (i == 1) break;
            }
        }
    }

    // The scale: a power of two that holds every code shown.
    int64_t peak = 1;
    for (size_t i = start; i < start + span; ++i)
        for (int k = 0; k < sim::kDacChannels; ++k)
            if (playing & (1u << k)) {
                // In 64 bits even the lowest 32-bit code can be negated. The scale below is the
                // next power of two at or above the peak: 1000 gives 1024, and 1024 stays 1024.
                const int64_t v = at(i).code[static_cast<size_t>(k)];
                peak = std::max(peak, v < 0 ? -v : v);
            }
    int64_t full = 1;
    while (full < peak) full <<= 1;

    // The dots.
    const int dots_x = plot_cols * (braille ? 2 : 1);
    // A braille cell is 2 dots wide and 4 high; an ASCII cell is 1 wide and has 3 levels, told
    // apart by the character chosen.
    const int dots_y = plot_rows * (braille ? 4 : 3);
    const size_t cells = static_cast<size_t>(plot_cols) * static_cast<size_t>(plot_rows);
    std::vector<uint8_t> bits(cells, 0);
    std::vector<int8_t> owner(cells, -1);
    // Row 0 is the top. With 40 dot rows, +full gives 0, code 0 gives 19.5 rounded to 20, and
    // -full gives 39.
    auto y_of = [&](int64_t v) {
        const double y =
            static_cast<double>(full - v) * (dots_y - 1) / (2.0 * static_cast<double>(full));
        return std::clamp(static_cast<int>(y + 0.5), 0, dots_y - 1);
    };
    auto set_dot = [&](int x, int y, int channel) {
        const int cx = braille ? x / 2 : x;
        const int cy = braille ? y / 4 : y / 3;
        const size_t cell =
            static_cast<size_t>(cy) * static_cast<size_t>(plot_cols) + static_cast<size_t>(cx);
        bits[cell] |= braille ? kBrailleBit[x % 2][y % 4] : static_cast<uint8_t>(1u << (y % 3));
        // Dots of several channels add up in a cell but it has one colour, that of the last
        // writer. The loop below runs from the highest channel down, so the lowest one wins.
        owner[cell] = static_cast<int8_t>(channel);
    };
    for (int k = sim::kDacChannels - 1; k >= 0; --k) {
        if (!(playing & (1u << k)) || span == 0) continue;
        int prev = -1;
        for (int x = 0; x < dots_x; ++x) {
            // Column x shows the frames from a up to, not including, b. A span of 1280 over 128
            // dots gives ten frames a column; a span of 100 gives some columns an empty range,
            // which is widened to one frame, so neighbours may share it.
            size_t a = start + span * static_cast<size_t>(x) / static_cast<size_t>(dots_x);
            size_t b = start + span * static_cast<size_t>(x + 1) / static_cast<size_t>(dots_x);
            if (b <= a) b = a + 1;
            if (a >= count_) continue;
            // y_of falls as the code rises: the column's highest and lowest
            // codes give the ends of its dots.
            int32_t least = INT32_MAX, most = INT32_MIN;
            for (size_t i = a; i < b && i < count_; ++i) {
                const int32_t v = at(i).code[static_cast<size_t>(k)];
                least = std::min(least, v);
                most = std::max(most, v);
            }
            int lo = y_of(most), hi = y_of(least);
            // The newest code in the column is where the next column's line joins on. If it ended
            // at dot 5 and the next covers 10 to 12, that one is drawn from 6 to 12, so a steep
            // edge has no gap.
            const int last = y_of(at(std::min(b, count_) - 1).code[static_cast<size_t>(k)]);
            // Joined to the column before.
            if (prev >= 0 && prev < lo) lo = prev + 1;
            if (prev >= 0 && prev > hi) hi = prev - 1;
            for (int y = lo; y <= hi; ++y) set_dot(x, y, k);
            prev = last;
        }
    }

    // The top line: what plays, the time across, the trigger.
    move_to(out, top, 1);
    std::string head = " scope  ";
    char text[160];
    if (lowest < 0) {
        head += "no channel plays";
    } else {
        std::snprintf(text, sizeof text, "%s across, %s a division  trigger DAC-%d rising%s",
                      short_time(span_).c_str(), short_time(span_ / 10).c_str(), lowest + 1,
                      triggered_ ? "" : " (free run)");
        head += text;
    }
    head += ' ';
    // Bytes serve as columns because head is plain ASCII; the rule characters, three bytes each in
    // braille mode, are kept out of it.
    int head_cols = static_cast<int>(head.size());
    if (head_cols > cols - 1) {
        head.resize(static_cast<size_t>(cols - 1));
        head_cols = cols - 1;
    }
    colour(out, 2);
    out += rule + rule;
    out += "\x1b[0m";
    out += head;
    colour(out, 2);
    for (int i = head_cols + 2; i < cols - 1; ++i) out += rule;
    line_end();

    // The plot rows: scale, dots, names.
    int names_shown = 0;
    const std::string bar = braille ? "\xe2\x94\x82" : "|";  // │
    for (int r = 0; r < plot_rows; ++r) {
        move_to(out, top + 1 + r, 1);
        char label[24] = "";
        if (r == 0)
            std::snprintf(label, sizeof label, "%+lld", static_cast<long long>(full));
        else if (r == plot_rows / 2)
            std::snprintf(label, sizeof label, "0");
        else if (r == plot_rows - 1)
            std::snprintf(label, sizeof label, "%lld", static_cast<long long>(-full));
        // Right-aligned in 8 columns; the bar after it is the ninth of kLabelWidth.
        std::snprintf(text, sizeof text, "%*s", kLabelWidth - 1, label);
        colour(out, 2);
        out += text;
        out += bar;
        out += "\x1b[0m";
        int current = -1;
        for (int cx = 0; cx < plot_cols; ++cx) {
            const size_t cell =
                static_cast<size_t>(r) * static_cast<size_t>(plot_cols) + static_cast<size_t>(cx);
            const uint8_t b = bits[cell];
            if (b == 0) {
                out += ' ';
                continue;
            }
            // A colour is sent only when the owner changes, which keeps the output short. Each row
            // starts again at -1 because the one before ended with a reset.
            if (owner[cell] != current) {
                current = owner[cell];
                colour(out, kColours[current]);
            }
            if (braille) {
                append_utf8(out, 0x2800u + b);
            } else {
                // Bits 1, 2 and 4 are the upper, middle and lower level; a cell with more than one
                // level becomes a vertical bar.
                out += b == 1 ? '\'' : b == 2 ? '-' : b == 4 ? '_' : '|';
            }
        }
        out += "\x1b[0m";
        // The names of the channels that play, one a row in their colours.
        int shown = 0;
        // Finds the playing channel that comes after names_shown others: with channels 1 and 3
        // playing, row 0 gets DAC-1 and row 1 gets DAC-3. Channels beyond the number of plot rows
        // go unnamed.
        int k = 0;
        for (; k < sim::kDacChannels; ++k) {
            if (!(playing & (1u << k))) continue;
            if (shown++ == names_shown) break;
        }
        if (k < sim::kDacChannels && r == names_shown) {
            colour(out, kColours[k]);
            std::snprintf(text, sizeof text, " DAC-%d", k + 1);
            out += text;
            ++names_shown;
        }
        line_end();
    }

    // The bottom line: the time axis in ten divisions.
    move_to(out, top + rows - 1, 1);
    colour(out, 2);
    std::snprintf(text, sizeof text, "%*s", kLabelWidth - 1, "0");
    out += text;
    out += braille ? "\xe2\x94\x94" : "+";  // └
    for (int i = 1; i < plot_cols; ++i) {
        // True once a division, at the first column at or past its boundary: with 64 columns the
        // ticks fall on 7, 13, 20, 26, 32 and so on.
        const bool tick = i * 10 % plot_cols < 10;
        out += tick ? (braille ? "\xe2\x94\xb4" : "+") : rule;  // ┴
    }
    if (span) out += " " + short_time(span_);
    line_end();
    return out;
}

// --- The terminal ---------------------------------------------------------

const char Scope::kReset[] = "\x1b[0m\x1b[r\x1b[?25h\x1b[999;1H\r\n";

Scope::~Scope() {
    if (active_) set_display_reset(-1, nullptr, 0);
}

void Scope::put(const std::string& bytes) {
    // The demo's output so far goes first.
    std::fflush(stdout);
    const char* p = bytes.data();
    size_t n = bytes.size();
    while (n > 0) {
        // A short write goes on from where it stopped and an interrupted one is retried. After
        // another failure the rest is dropped without a report: the run goes on without that
        // picture.
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void Scope::layout(bool make_room) {
    winsize ws{};
    // Without a usable size from the terminal, 24 by 80 is assumed.
    if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) ws.ws_row = 24, ws.ws_col = 80;
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
    area_ = std::max(kMinRows, rows_ / 3);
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
        // The newlines scroll only as far as the cursor lacks room below it; going up by the same
        // number puts it back on the console's text, now clear of the scope's rows.
        std::snprintf(b, sizeof b, "\x1b[%dA", area_);
        out += b;
    }
    // Setting the scroll region moves the cursor home, so it is saved before and restored after.
    // The literals are split because a hex escape takes every hex digit that follows: joined, the
    // 7 or 8 would become part of it.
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

void Scope::redraw() {
    if (!active_) return;
    std::string out =
        "\x1b"
        "7";
    // The first row under the scroll region: with 24 rows and an area of 8 the console scrolls in
    // 1 to 16 and the scope has 17 to 24. Saving and restoring the cursor around it lets console
    // output go on where it was.
    out += picture_.draw(rows_ - area_ + 1, area_, cols_);
    out +=
        "\x1b"
        "8";
    put(out);
}

void Scope::attach(sim::Machine& machine) {
    clock_ = &machine.clock();
    machine.taps().add_dac_listener(this);
    machine.taps().add_line_listener(this);
    install_signal_flags();
    // The results are dropped: the layout below already covers changes from before this point.
    take_window_changed();
    take_continued();
    layout(true);
    redraw();
    schedule(kGlance);
}

void Scope::schedule(sim::Time delay) {
    // At most one event is pending, so a new delay replaces the old one.
    if (scheduled_) clock_->cancel(event_);
    scheduled_ = true;
    event_ = clock_->schedule_in(delay, [this] {
        // Cleared before tick, which schedules again and would otherwise cancel the event that is
        // now running.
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
    // Goes on even when nothing runs, since the stop and window flags are looked at only here.
    schedule(running_ ? kRedraw : kGlance);
}

void Scope::dac_frame(const sim::DacFrame& f) {
    picture_.add(f);
    dirty_ = true;
}

void Scope::operation_start(sim::Time, uint32_t, int32_t) {
    picture_.clear();
    running_ = true;
    // Replaces a longer wait that may be pending from before the run.
    schedule(kRedraw);
}

void Scope::fw_running(sim::Time, bool running) {
    running_ = running;
}

// A second call does nothing, and with active_ false the destructor has nothing left to withdraw.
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
