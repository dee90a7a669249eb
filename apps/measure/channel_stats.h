// What a channel played over a stretch of samples (an operation, a drawn
// window), summed as the samples come so that an hour costs what a second
// does: the count, the extremes, the exact sums for the mean and the RMS,
// and the last kStretch samples for the spectrum (the main frequency, the
// THD, the spurs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "apps/measure/spectrum.h"

namespace apps {

// What the measures say.
struct ChannelMeasures {
    uint64_t samples = 0;
    int32_t min = 0, max = 0;
    int64_t peak = 0;          // the largest magnitude
    int64_t peak_to_peak = 0;  // max - min
    double mean = 0;
    // The square root of the mean of the squares, from their exact sum.
    double rms = 0;
    // The samples the spectrum is taken of: from the stretch's sample
    // first_analysed on (counted from 0), `analysed` of them.
    uint64_t first_analysed = 0, analysed = 0;
    std::optional<Tone> main;  // none: the samples do not change
    std::optional<double> thd;
    std::vector<Tone> spurs;
};

class ChannelStats {
   public:
    // The most samples the spectrum is taken of: 13.1 s at 10 kHz.
    static constexpr size_t kStretch = size_t{1} << 17;
    static constexpr size_t kSpurs = 5;

    void add(int32_t code);
    uint64_t samples() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The measures; the spectrum at `rate` Hz.
    ChannelMeasures measures(double rate) const;
    // The last samples, oldest first (at most kStretch).
    std::vector<int32_t> last_samples() const;

   private:
    uint64_t count_ = 0;
    int32_t min_ = 0, max_ = 0;
    int64_t sum_ = 0;
    unsigned __int128 squares_ = 0;
    std::vector<int32_t> ring_;  // grows to kStretch, then wraps at next_
    size_t next_ = 0;
};

// sqrt(squares / count), the quotient taken in long double from the exact
// integers.
double rms_of(unsigned __int128 squares, uint64_t count);

}  // namespace apps
