#include "apps/signals/measure.h"

#include <cmath>

#include "sim/firmware.h"

namespace apps {

void FrequencyMeter::add(uint64_t index, int32_t code) {
    const bool follows = have_last_ && index == last_index_ + 1;
    if (!follows) {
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
    if (range >= 2) {
        const double mid = (static_cast<double>(lo_) + static_cast<double>(hi_)) / 2;
        const double band = range / 8;
        const double x = code, before = last_code_;
        if (follows && before < mid && x >= mid)
            candidate_ = static_cast<double>(last_index_) + (mid - before) / (x - before);
        if (x >= mid + band) {
            if (side_ == Side::Low && follows) {
                if (have_rise_) {
                    const double period = candidate_ - last_rise_;
                    const int64_t key = std::llround(period * 16);
                    auto it = periods_.find(key);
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
            side_ = Side::High;
        } else if (x <= mid - band) {
            side_ = Side::Low;
        }
    }
    have_last_ = true;
    last_index_ = index;
    last_code_ = code;
}

std::optional<double> FrequencyMeter::hz() const {
    uint64_t total = 0;
    for (const auto& [key, p] : periods_) total += p.count;
    if (total == 0) return std::nullopt;
    int64_t median = 0;
    uint64_t seen = 0;
    for (const auto& [key, p] : periods_) {
        seen += p.count;
        if (2 * seen >= total) {
            median = key;
            break;
        }
    }
    const double m = static_cast<double>(median);
    uint64_t count = 0;
    double sum = 0;
    for (auto it = periods_.lower_bound(static_cast<int64_t>(std::floor(m * 0.95)));
         it != periods_.end() && static_cast<double>(it->first) <= m * 1.05; ++it) {
        count += it->second.count;
        sum += it->second.sum;
    }
    if (count == 0 || sum <= 0) return std::nullopt;
    return static_cast<double>(sim::Firmware::kSampleRateHz) * static_cast<double>(count) / sum;
}

}  // namespace apps
