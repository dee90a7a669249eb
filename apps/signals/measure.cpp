/*
 * Measures a stream of codes in bounded memory. The frequency meter tracks the range seen so far,
 * finds rising crossings of its midpoint and files the time between them by length, from which
 * hz() takes a median and then an average. The channel statistics combine sums over all the
 * samples with a spectrum of the last stretch only. A restart breaks the stretch but keeps the
 * range, the periods and the sums gathered before it.
 */
#include "apps/signals/measure.h"

#include <algorithm>
#include <cmath>

#include "sim/firmware.h"

namespace apps {

void FrequencyMeter::add(uint64_t index, int32_t code) {
    const bool follows = have_last_ && index == last_index_ + 1;
    if (!follows) {
        // After a gap the signal must be seen low again before a rise counts, and the first rise
        // only marks a start, so no period spans the gap.
        side_ = Side::Unknown;
        have_rise_ = false;
    }
    if (!have_range_) {
        lo_ = hi_ = code;
        have_range_ = true;
    }
    lo_ = std::min(lo_, code);
    hi_ = std::max(hi_, code);
    const double range = static_cast<double>(hi_) - static_cast<double>(lo_);
    // With a range of 0 or 1 no side is taken: a constant code would otherwise lie at the midpoint
    // and at both edges of the band at once.
    if (range >= 2) {
        const double mid = (static_cast<double>(lo_) + static_cast<double>(hi_)) / 2;
        const double band = range / 8;
        const double x = code, before = last_code_;
        // Placed on the line between the two samples: from -100 at index 4 to 300 at index 5 with
        // the midpoint at 0, the crossing is at 4 + 100 / 400 = 4.25. This runs before the side is
        // tested, because one step can cross the midpoint and leave the band.
        if (follows && before < mid && x >= mid)
            candidate_ = static_cast<double>(last_index_) + (mid - before) / (x - before);
        if (x >= mid + band) {
            if (side_ == Side::Low && follows) {
                add_period();
            }
            side_ = Side::High;
        } else if (x <= mid - band) {
            side_ = Side::Low;
        }
    }
    have_last_ = true;
    last_index_ = index;
    last_code_ = code;
}

// A rise through the band's top after a fall through its bottom: the
// period since the last such rise, if any.
void FrequencyMeter::add_period() {
    if (have_rise_) {
        const double period = candidate_ - last_rise_;
        // Periods are grouped to the nearest sixteenth: 10.03 samples gives key 160. The sum keeps
        // the unrounded length, so the average loses nothing.
        const int64_t key = std::llround(period * 16);
        auto it = periods_.find(key);
        // Once the map is full a new length is dropped, while the lengths already there go on
        // counting.
        if (it == periods_.end() && periods_.size() < kMaxPeriods)
            it = periods_.emplace(key, Periods{}).first;
        if (it != periods_.end()) {
            ++it->second.count;
            it->second.sum += period;
        }
    }
    have_rise_ = true;
    last_rise_ = candidate_;
}

// add() compares a code with the midpoint m = (lo + hi) / 2 and the band's
// edges m -+ (hi - lo) / 8, in doubles that hold them exactly: x >= m is
// 2x >= lo + hi, x >= m + band is 8x >= 4 (lo + hi) + (hi - lo), and so on,
// in 64-bit integers. The crossing's place is worked out as add() does.
void FrequencyMeter::add_run(uint64_t first, const int32_t* codes, size_t n) {
    if (n == 0) return;
    // The first code goes through add(), which deals with a gap and with an empty range. The
    // others follow one another, so the loop needs neither test.
    add(first, codes[0]);
    // The state in locals through the loop (the codes could alias it).
    int32_t lo = lo_, hi = hi_;
    Side side = side_;
    int64_t sum = 0, up = 0, down = 0;  // lo + hi, 8 (m + band), 8 (m - band)
    bool moves = false;                 // hi - lo >= 2
    const auto thresholds = [&] {
        sum = int64_t{lo} + hi;
        const int64_t range = int64_t{hi} - lo;
        moves = range >= 2;
        // For codes 0 to 10, sum is 10, up is 50 and down is 30: code 7 (56) is high, 3 (24) is
        // low, and 4 to 6 leave the side as it is.
        up = 4 * sum + range;
        down = 4 * sum - range;
    };
    thresholds();
    int64_t before = last_code_;
    for (size_t i = 1; i < n; ++i) {
        const int32_t code = codes[i];
        // The range takes in the code before the code is compared with it, as in add(); the
        // thresholds change only when the range does.
        if (code < lo || code > hi) {
            lo = std::min(lo, code);
            hi = std::max(hi, code);
            thresholds();
        }
        const int64_t x = code;
        if (moves) {
            if (2 * before < sum && 2 * x >= sum) {
                const double mid = (static_cast<double>(lo) + static_cast<double>(hi)) / 2;
                const double b = static_cast<double>(before);
                candidate_ =
                    static_cast<double>(first + i - 1) + (mid - b) / (static_cast<double>(x) - b);
            }
            if (8 * x >= up) {
                if (side == Side::Low) add_period();
                side = Side::High;
            } else if (8 * x <= down) {
                side = Side::Low;
            }
        }
        before = x;
    }
    lo_ = lo;
    hi_ = hi;
    side_ = side;
    last_index_ = first + n - 1;
    last_code_ = codes[n - 1];
}

void ChannelMeasure::add_peaks(const int32_t* codes, size_t n) {
    if (n == 0) return;
    int32_t lo = codes[0], hi = codes[0];
    for (size_t i = 1; i < n; ++i) {
        lo = std::min(lo, codes[i]);
        hi = std::max(hi, codes[i]);
    }
    add_peak(lo);
    add_peak(hi);
}

std::optional<double> FrequencyMeter::hz() const {
    uint64_t total = 0;
    for (const auto& [key, p] : periods_) total += p.count;
    if (total == 0) return std::nullopt;
    int64_t median = 0;
    uint64_t seen = 0;
    for (const auto& [key, p] : periods_) {
        seen += p.count;
        // The keys come in rising order, so this stops at the median; with an even total it takes
        // the lower of the middle two.
        if (2 * seen >= total) {
            median = key;
            break;
        }
    }
    const double m = static_cast<double>(median);
    uint64_t count = 0;
    double sum = 0;
    // A median key of 160 keeps the keys 152 to 168. If their periods average 10 samples, a 10 kHz
    // clock gives 1000 Hz.
    for (auto it = periods_.lower_bound(static_cast<int64_t>(std::floor(m * 0.95)));
         it != periods_.end() && static_cast<double>(it->first) <= m * 1.05; ++it) {
        count += it->second.count;
        sum += it->second.sum;
    }
    if (count == 0 || sum <= 0) return std::nullopt;
    return static_cast<double>(sim::Firmware::kSampleRateHz) * static_cast<double>(count) / sum;
}

double rms_of(unsigned __int128 squares, uint64_t count) {
    if (count == 0) return 0;
    const long double q = static_cast<long double>(squares) / static_cast<long double>(count);
    return static_cast<double>(std::sqrt(q));
}

std::vector<int32_t> LastSamples::samples() const {
    std::vector<int32_t> out;
    out.reserve(ring_.size());
    // Once the ring is full, next_ is at the oldest sample. Until then it is 0, so this copies
    // everything and the next line nothing.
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
    // Widened before the sign changes, since the magnitude of the lowest 32-bit code does not fit
    // in 32 bits.
    m.peak = std::max(-int64_t{min_}, int64_t{max_});
    m.peak_to_peak = int64_t{max_} - int64_t{min_};
    m.mean = static_cast<double>(sum_) / static_cast<double>(count_);
    m.rms = rms_of(squares_, count_);
    m.analysed = last_.size();
    // After 200000 samples without a restart, 131072 are analysed, from sample 68928 on.
    m.first_analysed = count_ - last_.size();
    // Codes that never changed have no tone, so main, thd and spurs stay empty.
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

double step_125(double span, double wanted) {
    // Written as negations so that a NaN also gives the step 1.
    if (!(span > 0) || !(wanted > 0)) return 1;
    const double rough = span / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // A span of 7 for 5 ticks needs at least 1.4 and gets 2; 70 for 10 needs 7, which is past 5,
    // and gets 10. The small slack keeps a rounding error from skipping a step that fits exactly.
    for (double f : {1.0, 2.0, 5.0})
        if (power * f >= rough * (1 - 1e-9)) return power * f;
    return power * 10;
}

int decimals_for(double step) {
    // Expects a positive step such as step_125 gives: 0.05 needs 2 decimals, 0.2 needs 1 and 20
    // needs none. The 1e-9 keeps a logarithm just under a whole number from adding a decimal.
    return std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
}

}  // namespace apps
