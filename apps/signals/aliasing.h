// What the ADC makes of a generator at or above half its sample clock: it
// samples it all the same, and reads the alias, a frequency below half
// the clock (9000 Hz at 10 kHz reads as 1000 Hz). q7sim plays what the
// converter samples and says so in one line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/signals/adc_source.h"

namespace apps {

// The frequency a sine of `hz` reads as when sampled at `rate`: in 0 to
// rate / 2.
double alias_of(double hz, double rate);

// For a periodic generator at or above half the firmware's sample clock:
// the warning, without the program's name ("--adc: 9000 Hz in
// "1=sine:9000" is at or above half the 10 kHz sample clock: the channel
// reads it as 1000 Hz"), the option named by its source. None for the
// others.
std::optional<std::string> aliasing_warning(const AdcAssignment& a);
// The warnings of all the assignments, in order.
std::vector<std::string> aliasing_warnings(const AdcOptions& adc);

}  // namespace apps
