/*
 * Gathers a channel's measures sample by sample and works out the rest on demand. add() keeps
 * running sums and a ring of the latest codes; measures() reads them and changes nothing, so it
 * may be called between samples. The extremes, mean and RMS cover the whole stretch, the spectrum
 * the ring alone.
 */
#include "apps/measure/channel_stats.h"

#include <algorithm>
#include <cmath>

namespace apps {

double rms_of(unsigned __int128 squares, uint64_t count) {
    if (count == 0) return 0;
    const long double q = static_cast<long double>(squares) / static_cast<long double>(count);
    return static_cast<double>(std::sqrt(q));
}

void ChannelStats::add(int32_t code) {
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
    if (ring_.size() < kStretch) {
        ring_.push_back(code);
    } else {
        // Once the ring is full, next_ is the oldest sample's place: that one is overwritten, and
        // its neighbour becomes the oldest.
        ring_[next_] = code;
        next_ = (next_ + 1) % kStretch;
    }
}

std::vector<int32_t> ChannelStats::last_samples() const {
    std::vector<int32_t> out;
    out.reserve(ring_.size());
    out.insert(out.end(), ring_.begin() + static_cast<long>(next_), ring_.end());
    out.insert(out.end(), ring_.begin(), ring_.begin() + static_cast<long>(next_));
    return out;
}

ChannelMeasures ChannelStats::measures(double rate) const {
    ChannelMeasures m;
    m.samples = count_;
    if (count_ == 0) return m;
    m.min = min_;
    m.max = max_;
    m.peak = std::max(-int64_t{min_}, int64_t{max_});
    m.peak_to_peak = int64_t{max_} - int64_t{min_};
    m.mean = static_cast<double>(sum_) / static_cast<double>(count_);
    m.rms = rms_of(squares_, count_);
    m.analysed = ring_.size();
    // After 131082 samples the ring holds 131072, so this is 10.
    m.first_analysed = count_ - ring_.size();
    if (min_ == max_) return m;
    const std::vector<int32_t> last = last_samples();
    const Spectrum s(last, rate);
    m.main = s.main_tone();
    if (m.main) {
        m.thd = s.thd(*m.main);
        m.spurs = s.spurs(*m.main, kSpurs);
    }
    return m;
}

}  // namespace apps
