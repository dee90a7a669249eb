// What a channel's samples measure, for the pictures (--plot, --spectrum),
// the scope and the summary alike: the peak (the largest magnitude), the
// range, the main frequency by its crossings (FrequencyMeter, cheap and
// streaming, for the scope's time base), and over a stretch the exact
// mean and RMS and, from the spectrum of its last samples (spectrum.h),
// the main frequency, the THD and the spurs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "apps/signals/spectrum.h"

namespace apps {

// The main frequency of a stream of samples at the sample clock: the
// median time between rising crossings of the signal's midpoint (with
// hysteresis of an eighth of its range, the crossing placed between
// samples by interpolation), then averaged over the crossings within 5 %
// of it. The median ignores the odd period where a table that holds a
// part period wraps. Memory: one entry per distinct period (in sixteenths
// of a sample), at most kMaxPeriods.
class FrequencyMeter {
   public:
    static constexpr size_t kMaxPeriods = 4096;
    // The sample at count `index`; a count that does not follow the last
    // one starts a new stretch (no period spans the gap).
    void add(uint64_t index, int32_t code);
    // The `n` samples at counts first, first + 1, ...: the same as adding
    // each in turn, in one pass that compares integers (the midpoint and
    // the band's edges are multiples of an eighth, exact in a double).
    void add_run(uint64_t first, const int32_t* codes, size_t n);
    void restart() { have_last_ = false; }
    // Hz at the firmware's sample clock; none without two rising crossings.
    std::optional<double> hz() const;
    // The lowest and highest code seen (0 and 0 before any).
    int32_t low() const { return lo_; }
    int32_t high() const { return hi_; }

   private:
    void add_period();

    bool have_last_ = false;
    uint64_t last_index_ = 0;
    int32_t last_code_ = 0;
    bool have_range_ = false;
    int32_t lo_ = 0, hi_ = 0;
    enum class Side { Unknown, Low, High } side_ = Side::Unknown;
    double candidate_ = 0;  // where it last crossed the midpoint upward
    bool have_rise_ = false;
    double last_rise_ = 0;
    struct Periods {
        uint64_t count = 0;
        double sum = 0;
    };
    std::map<int64_t, Periods> periods_;
};

// What ChannelMeasure::measures says.
struct ChannelMeasures {
    uint64_t samples = 0;
    int32_t min = 0, max = 0;
    int64_t peak = 0;          // the largest magnitude
    int64_t peak_to_peak = 0;  // max - min
    double mean = 0;
    // The square root of the mean of the squares, from their exact sum.
    double rms = 0;
    // The samples the spectrum is taken of: from sample first_analysed of
    // those added (counted from 0) on, `analysed` of them.
    uint64_t first_analysed = 0, analysed = 0;
    std::optional<Tone> main;  // none: the samples do not change
    std::optional<double> thd;
    std::vector<Tone> spurs;
};

// The last kStretch samples of a stretch, the spectrum's (kept as they
// come in a ring that wraps).
class LastSamples {
   public:
    // 13.1 s at 10 kHz.
    static constexpr size_t kStretch = size_t{1} << 17;

    void add(int32_t code) {
        if (ring_.size() < kStretch) {
            // Room for the whole stretch at once: no copies as it grows
            // (and only the pages written are ever touched).
            if (ring_.empty()) ring_.reserve(kStretch);
            ring_.push_back(code);
        } else {
            ring_[next_] = code;
            next_ = (next_ + 1) % kStretch;
        }
    }
    // A new stretch: none kept.
    void clear() {
        ring_.clear();
        next_ = 0;
    }
    size_t size() const { return ring_.size(); }
    // Oldest first.
    std::vector<int32_t> samples() const;

   private:
    std::vector<int32_t> ring_;  // grows to kStretch, then wraps at next_
    size_t next_ = 0;
};

// A channel's count, extremes and exact sums since it was made, and its
// present stretch's last samples: what measures() needs, for those that
// take the main frequency from the spectrum alone (the summary, the
// pictures).
class ChannelStats {
   public:
    static constexpr size_t kStretch = LastSamples::kStretch;
    static constexpr size_t kSpurs = 5;

    void add(int32_t code) {
        if (count_ == 0) {
            min_ = max_ = code;
        } else {
            min_ = std::min(min_, code);
            max_ = std::max(max_, code);
        }
        ++count_;
        sum_ += code;
        const int64_t c = code;
        squares_ += static_cast<unsigned __int128>(c * c);
        last_.add(code);
    }
    // A new stretch of the samples the spectrum is taken of.
    void restart() { last_.clear(); }
    uint64_t samples() const { return count_; }
    // Everything, over the samples added (the spectrum at `rate` Hz, of
    // the present stretch's last samples).
    ChannelMeasures measures(double rate) const;
    // The present stretch's last samples, oldest first (at most kStretch).
    std::vector<int32_t> last_samples() const { return last_.samples(); }

   private:
    uint64_t count_ = 0;
    int32_t min_ = 0, max_ = 0;
    int64_t sum_ = 0;
    unsigned __int128 squares_ = 0;
    LastSamples last_;
};

// A channel's measures, from its samples as they come, so that an hour
// costs what a second does: the peak and main frequency by crossings
// (FrequencyMeter), the count, the extremes and the exact sums, and the
// last kStretch samples of the present stretch for the spectrum
// (ChannelStats).
class ChannelMeasure {
   public:
    // The most samples the spectrum is taken of: 13.1 s at 10 kHz.
    static constexpr size_t kStretch = ChannelStats::kStretch;
    static constexpr size_t kSpurs = ChannelStats::kSpurs;

    // The sample at count `index`, for all the measures.
    void add(uint64_t index, int32_t code) {
        add_peak(code);
        meter_.add(index, code);
        stats_.add(code);
    }
    // A code for the peak alone (a count read again, say).
    void add_peak(int32_t code) {
        const int64_t magnitude = code < 0 ? -int64_t{code} : code;
        if (magnitude > peak_)
            peak_ = magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
    }
    // `n` codes for the peak alone: the same as add_peak on each, in one
    // pass (the largest magnitude is the lowest's or the highest's).
    void add_peaks(const int32_t* codes, size_t n);
    // A count that does not follow the last one starts a new stretch: of
    // the crossings, and of the samples the spectrum is taken of.
    void restart() {
        meter_.restart();
        stats_.restart();
    }

    int32_t peak() const { return peak_; }
    std::optional<double> hz() const { return meter_.hz(); }
    int32_t low() const { return meter_.low(); }
    int32_t high() const { return meter_.high(); }
    uint64_t samples() const { return stats_.samples(); }

    // Everything, over the samples added (the spectrum at `rate` Hz, of
    // the present stretch's last samples).
    ChannelMeasures measures(double rate) const { return stats_.measures(rate); }
    // The present stretch's last samples, oldest first (at most kStretch).
    std::vector<int32_t> last_samples() const { return stats_.last_samples(); }

   private:
    FrequencyMeter meter_;
    int32_t peak_ = 0;
    ChannelStats stats_;
};

// sqrt(squares / count), the quotient taken in long double from the exact
// integers.
double rms_of(unsigned __int128 squares, uint64_t count);

// Scales, for the pictures and the scope: the step between ticks for
// about `wanted` of them over `span`, 1, 2 or 5 times a power of ten (the
// smallest such step of at least span / wanted); and the decimals that
// label multiples of `step` exactly.
double step_125(double span, double wanted);
int decimals_for(double step);

}  // namespace apps
