// --scope: the DAC channels that play, drawn live in the bottom rows of
// the terminal (about a third of them, at least 8) while the demo's console
// scrolls above them in a scroll region, its bytes untouched.
//
// Each channel is a trace of its own colour, in braille dots (2 x 4 to a
// character cell) or, with --scope=ascii, in three levels a cell. In lanes
// (the default) each channel that plays has rows of its own and its own
// scale, the smallest 1, 2 or 5 times a power of ten that holds every code
// it shows, written at its lane's top and bottom, its name at the right;
// with --scope-layout overlay (or when there are fewer rows than
// channels) all share the rows and one scale, the power of two that holds
// every code shown. The time across and the trigger are on the top line.
// The time base is ten divisions of 1, 2 or 5 times a power of ten
// seconds, the smallest that shows three periods of the slowest channel
// (or ScopeConfig::time_span seconds across); a rising edge of the trigger
// channel (ScopeConfig::trigger, else the lowest that plays) through its
// level (ScopeConfig::level, else the middle of its range) starts the
// trace, so that a steady signal stands still.
//
// The picture is redrawn every 50 ms of simulated time while an operation
// runs, and not while none does (a glance every 250 ms notices a window
// resize). Each drawing writes the rows that differ from what the
// terminal shows (all of them after a layout, and every kWholeEvery
// redraws), framed by cursor save and restore, after the demo's output so
// far is flushed; nothing when no row differs. The scroll region and the cursor are
// put back at every ending: by finish(), and from the signal handlers
// through the bytes registered with endings.h.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/run/attachment.h"
#include "sim/clock.h"
#include "sim/taps.h"

namespace apps {

struct ScopeConfig {
    bool ascii = false;
    double time_span = 0;          // seconds; 0: three periods of the slowest channel
    bool overlay = false;          // all channels on one scale, not in lanes
    int trigger = 0;               // the trigger channel, 1..8; 0: the lowest that plays
    std::optional<int32_t> level;  // the trigger's level; none: the middle of its range
};

// What the scope shows, as text: rows of the display area, drawn from
// frames. Kept apart from the terminal so that tests can look at it.
class ScopePicture {
   public:
    static constexpr size_t kKeep = 1u << 15;  // frames kept: 3.2 s at 10 kHz

    explicit ScopePicture(const ScopeConfig& config);
    ~ScopePicture();
    void add(const sim::DacFrame& f);
    void clear();
    bool empty() const { return count_ == 0; }
    // The display area, `rows` rows of `cols` columns, as terminal bytes:
    // each row starts at column 1 of screen row top + i and is cleared to
    // its end.
    std::string draw(int top, int rows, int cols);
    // The same appended to `out`, and where in `out` each row's bytes
    // start, if asked.
    void draw(int top, int rows, int cols, std::string& out, std::vector<size_t>* row_starts);
    // What the last draw used (tests).
    double span_seconds() const { return span_; }
    int trigger_channel() const { return trigger_channel_; }
    int64_t trigger_level() const { return trigger_level_; }
    bool triggered() const { return triggered_; }
    // Each lane the last draw showed: its channel (1..8), its first plot
    // row (0 for the top one) and rows, its scale (codes from -full to
    // +full). One lane of all the channels in overlay.
    struct Lane {
        int channel = 0;
        int row = 0, rows = 0;
        int64_t full = 1;
    };
    const std::vector<Lane>& lanes() const { return lanes_; }
    bool overlaid() const { return overlaid_; }

   private:
    // The frames kept, from the oldest on: count_ of them in a row, each
    // channel's code side by side (each frame is kept twice, kKeep apart,
    // so that the frames kept are in a row however the ring has turned).
    using Codes = std::array<int32_t, sim::kDacChannels>;
    const Codes* frames() const { return frames_.data() + first_; }
    // Every channel's lowest and highest code over frames [a, b) of those
    // kept (a < b): whole blocks of kBlock frames read from what add()
    // keeps of each block (of kBigBlock frames where whole ones fit), the
    // frames at the ends one by one. A block's extremes for all the
    // channels fill one cache line.
    static constexpr size_t kBlock = 8, kBigBlock = 64;
    struct Extremes {
        int32_t least = INT32_MAX, most = INT32_MIN;
    };
    struct alignas(64) Block {
        Codes least, most;
    };
    Block extremes(size_t a, size_t b) const;
    size_t auto_span_frames();

    // A drawing, along the headings of draw() (kept for its buffers).
    struct Sheet;
    static void start_row(const Sheet& s, std::string& out, int row);
    void time_base(Sheet& s);
    void find_trigger(Sheet& s);
    void read_columns(Sheet& s) const;
    void find_scale(Sheet& s);
    void place_dots(Sheet& s) const;
    void top_line(const Sheet& s, std::string& out) const;
    void plot_rows(const Sheet& s, std::string& out) const;
    void bottom_line(const Sheet& s, std::string& out) const;

    ScopeConfig config_;
    std::vector<Codes> frames_;
    // Each block of kBlock slots of the ring, each channel's extremes over
    // the codes written to it since its first slot was.
    std::vector<Block> blocks_;
    std::vector<Block> big_blocks_;  // the same, of kBigBlock slots
    std::vector<int32_t> run_;       // a stretch of each channel's codes, for the meters
    uint8_t playing_ = 0;            // the channels that play in the latest frame
    size_t first_ = 0, count_ = 0;
    sim::Time last_time_ = 0;
    sim::Time period_ = 100 * sim::kMicrosecond;  // between frames
    double span_ = 0;
    int trigger_channel_ = 0;
    int64_t trigger_level_ = 0;
    bool triggered_ = false;
    std::vector<Lane> lanes_;
    bool overlaid_ = false;
    size_t auto_span_ = 0;  // frames, estimated now and again
    int draws_ = 0;
    std::unique_ptr<Sheet> sheet_;
};

// The rows of the display area as the terminal shows them, so that a
// drawing writes only the rows that differ. Each row of a drawing is whole
// in itself (its place first, the colours off at its end), so that the
// rows written leave the terminal showing the drawing.
class ShownRows {
   public:
    // Nothing known: the next drawing is written whole.
    void forget() { rows_.clear(); }
    // The rows of `drawing` (row i from starts[i] on) that differ from those
    // shown, appended to `out`; all of them when `whole` or when nothing is
    // known. Whether any was.
    bool write(const std::string& drawing, const std::vector<size_t>& starts, bool whole,
               std::string& out);

   private:
    std::vector<std::string> rows_;
};

class Scope : public Attachment, public sim::DacListener, public sim::LineListener {
   public:
    static constexpr int kMinRows = 8;
    static constexpr sim::Time kRedraw = 50 * sim::kMillisecond;
    static constexpr sim::Time kGlance = 250 * sim::kMillisecond;
    static constexpr int kWholeEvery = 20;  // redraws: a second's while playing

    Scope(int fd, const ScopeConfig& config) : fd_(fd), picture_(config) {}
    ~Scope() override;

    void attach(sim::Machine& machine) override;
    void finish(sim::Machine& machine) override;

    void dac_frame(const sim::DacFrame& f) override;
    void operation_start(sim::Time, uint32_t, int32_t) override;
    void fw_running(sim::Time, bool running) override;

    // The bytes that put the terminal back (the scroll region, colours and
    // cursor, the cursor to the bottom line and a new line).
    static const char kReset[];

   private:
    void layout(bool make_room);
    void redraw();
    void tick();
    void schedule(sim::Time delay);
    void put(const std::string& bytes);

    int fd_;
    ScopePicture picture_;
    sim::Clock* clock_ = nullptr;
    sim::Clock::EventId event_ = 0;
    bool scheduled_ = false;
    bool running_ = false;
    bool dirty_ = false;
    bool active_ = false;  // the region is set
    int rows_ = 0, cols_ = 0, area_ = 0;
    // The drawing, where its rows start, and each row as the terminal
    // shows it (none: not known); redraws since the last written whole.
    std::string drawing_, out_;
    std::vector<size_t> starts_;
    ShownRows shown_;
    int since_whole_ = 0;
};

}  // namespace apps
