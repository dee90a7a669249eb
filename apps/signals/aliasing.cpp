/*
 * Works out the frequency a too fast generator appears at once sampled, and words the warning for
 * it. The list form keeps the order of the assignments and skips those that have nothing to
 * report.
 */
#include "apps/signals/aliasing.h"

#include <cmath>
#include <cstdio>

#include "apps/host/messages.h"
#include "sim/firmware.h"

namespace apps {

double alias_of(double hz, double rate) {
    const double folded = std::fmod(std::abs(hz), rate);
    // The upper half of the clock mirrors onto the lower: at 10000, 9000 gives 10000 - 9000 =
    // 1000, while 12000 folds to 2000 and stays.
    return folded > rate / 2 ? rate - folded : folded;
}

std::optional<std::string> aliasing_warning(const AdcAssignment& a) {
    const AdcSpec& s = a.spec;
    if (s.kind != AdcSpec::Sine && s.kind != AdcSpec::Square && s.kind != AdcSpec::Triangle &&
        s.kind != AdcSpec::Saw)
        return std::nullopt;
    const double rate = static_cast<double>(sim::Firmware::kSampleRateHz);
    // Exactly half the clock warns too: 5000 Hz at 10 kHz is reported, and reads as 5000 Hz.
    if (s.hz < rate / 2) return std::nullopt;
    char hz[64], reads[64], clock[64];
    std::snprintf(hz, sizeof hz, "%g Hz", s.hz);
    std::snprintf(clock, sizeof clock, "%g kHz", rate / 1000);
    std::snprintf(reads, sizeof reads, "%g Hz", alias_of(s.hz, rate));
    return a.source + ": " + hz + " in " + quoted(a.text) + " is at or above half the " + clock +
           " sample clock: the channel reads it as " + reads;
}

std::vector<std::string> aliasing_warnings(const AdcOptions& adc) {
    std::vector<std::string> out;
    for (const AdcAssignment& a : adc.assignments)
        if (auto w = aliasing_warning(a)) out.push_back(std::move(*w));
    return out;
}

}  // namespace apps
