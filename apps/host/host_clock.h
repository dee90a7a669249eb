// The host's monotonic clock, as the programs read it: the simulated PC's
// own (sim::system_host_clock), which a clock in real time follows.
#pragma once

#include "sim/time.h"

namespace apps {

// Nanoseconds from an arbitrary origin.
sim::Time host_clock();

}  // namespace apps
