// What a channel's samples measure, for the picture (--plot) and the
// scope alike: the peak (the largest magnitude), the range, and the main
// frequency.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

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
    void restart() { have_last_ = false; }
    // Hz at the firmware's sample clock; none without two rising crossings.
    std::optional<double> hz() const;
    // The lowest and highest code seen (0 and 0 before any).
    int32_t low() const { return lo_; }
    int32_t high() const { return hi_; }

   private:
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

// A channel's peak and main frequency (FrequencyMeter), from its samples.
class ChannelMeasure {
   public:
    // The sample at count `index`, for both.
    void add(uint64_t index, int32_t code) {
        add_peak(code);
        meter_.add(index, code);
    }
    // A code for the peak alone (a count read again, say).
    void add_peak(int32_t code) {
        const int64_t magnitude = code < 0 ? -int64_t{code} : code;
        if (magnitude > peak_)
            peak_ = magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
    }
    // A count that does not follow the last one starts a new stretch.
    void restart() { meter_.restart(); }

    int32_t peak() const { return peak_; }
    std::optional<double> hz() const { return meter_.hz(); }
    int32_t low() const { return meter_.low(); }
    int32_t high() const { return meter_.high(); }

   private:
    FrequencyMeter meter_;
    int32_t peak_ = 0;
};

}  // namespace apps
