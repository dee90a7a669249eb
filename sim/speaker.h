// The interval timer's counter 2 and the speaker gate at port 0x61.
//
// The speaker sounds while port 0x61 bits 0 (counter 2 gate) and 1 (speaker
// data) are both set, at 1193180 / divisor Hz. Counter 2 is loaded through
// port 0x43 (command) and port 0x42 (low byte, then high byte, for the
// access mode 3 that the command 0xB6 selects). Each change of what sounds
// is a tone event: "tone-on DIVISOR" or "tone-off" in the trace, and a Tone
// record with its times and tick counts. As on the 8254, writing a control
// word for counter 2 stops it until its new count is loaded.
//
// A burst of speaker port writes (tone_on's read-modify-write of port 0x61
// and the three timer writes) counts as one change: what sounds is compared
// with what sounded before at the first other bus access after the burst,
// and the event carries the time of the burst's last write.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/time.h"

namespace sim {

class Machine;

struct Tone {
    uint16_t divisor;
    Time on_time;
    Time off_time;  // -1 while still sounding
    uint32_t on_tick;
    uint32_t off_tick;
};

class Speaker {
   public:
    explicit Speaker(Machine& machine) : machine_(machine) {}

    static bool claims(uint16_t port) { return port == 0x42 || port == 0x43 || port == 0x61; }
    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);

    // Settle a burst of writes into tone events (called by the machine).
    bool pending() const { return pending_; }
    void commit();

    bool sounding() const { return sounding_; }
    uint16_t divisor() const { return divisor_; }
    const std::vector<Tone>& tones() const { return tones_; }
    void clear() { tones_.clear(); }

   private:
    static constexpr Time kSettle = 20 * kMicrosecond;

    Machine& machine_;
    uint8_t port61_ = 0;
    uint16_t divisor_ = 0;  // counter 2's count as loaded
    uint16_t latch_ = 0;
    bool low_next_ = true;
    uint8_t access_mode_ = 3;
    bool counting_ = false;
    bool pending_ = false;
    Time last_write_ = 0;
    uint32_t last_tick_ = 0;
    bool sounding_ = false;
    uint16_t sounding_divisor_ = 0;
    std::vector<Tone> tones_;
};

}  // namespace sim
