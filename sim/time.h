// Simulated time: nanoseconds since the simulated PC was switched on.
#pragma once

#include <cstdint>

namespace sim {

using Time = int64_t;

constexpr Time kNanosecond = 1;
constexpr Time kMicrosecond = 1000;
constexpr Time kMillisecond = 1000 * kMicrosecond;
constexpr Time kSecond = 1000 * kMillisecond;

// What one bus access costs in virtual time (an ISA cycle or so).
constexpr Time kPortAccessCost = 1 * kMicrosecond;
constexpr Time kMemoryAccessCost = 250 * kNanosecond;
constexpr Time kBiosCallCost = 2 * kMicrosecond;

inline double to_seconds(Time t) { return static_cast<double>(t) / kSecond; }
inline Time from_seconds(double s) { return static_cast<Time>(s * kSecond); }

}  // namespace sim
