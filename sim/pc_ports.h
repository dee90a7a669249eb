// The PC's own ports that the simulated speaker decodes: the interval
// timer's counter 2 and control word, and port 0x61's speaker bits, with the
// fields of the timer's control word and the timer's input clock.
#pragma once

#include <cstdint>

namespace sim::pc_ports {

// --- Ports ---------------------------------------------------------------------
// What a read gives where nothing drives the bus.
constexpr uint8_t kOpenBus = 0xFF;

constexpr uint16_t kTimerCounter2 = 0x42;  // counter 2's count, a byte at a time
constexpr uint16_t kTimerControl = 0x43;   // the timer's control word
constexpr uint16_t kSpeakerPort = 0x61;    // counter 2's gate and the speaker data bit

// Port 0x61 bits: the speaker sounds counter 2's output only with both set.
constexpr uint8_t kCounter2Gate = 0x01;  // bit 0
constexpr uint8_t kSpeakerData = 0x02;   // bit 1
constexpr uint8_t kSpeakerBits = kCounter2Gate | kSpeakerData;

// --- Timer control word ----------------------------------------------------------
// Bits 7-6 select the counter, bits 5-4 the access mode, bits 3-1 the
// counter's mode, bit 0 BCD counting.
constexpr int kCounterShift = 6;
constexpr uint8_t kCounter2 = 2;
constexpr int kAccessShift = 4;
constexpr uint8_t kAccessMask = 3;
constexpr int kModeShift = 1;
constexpr uint8_t kModeMask = 7;

// Access modes.
constexpr uint8_t kAccessLatch = 0;  // a latch command: no new count
constexpr uint8_t kAccessLow = 1;    // the low byte alone
constexpr uint8_t kAccessHigh = 2;   // the high byte alone
constexpr uint8_t kAccessLowHigh = 3;

// Counter modes that repeat: 2 (rate generator) and 3 (square wave); modes 6
// and 7 are the same two, so a mode is looked at through kPeriodicModeMask.
constexpr uint8_t kModeRateGenerator = 2;
constexpr uint8_t kModeSquareWave = 3;
constexpr uint8_t kPeriodicModeMask = 3;

// Counter 2, low then high byte, square wave, binary: what a program writes
// to make a tone.
constexpr uint8_t kCounter2SquareWave = 0xB6;

// --- Timer clock ---------------------------------------------------------------------
constexpr int64_t kTimerInputHz = 1193180;
constexpr uint32_t kFullCount = 65536;  // what a count of 0 stands for

}  // namespace sim::pc_ports
