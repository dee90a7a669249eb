// The interval timer's counter 2 and the speaker gate at port 0x61, a device
// model; the ports, bits and control word fields are named in
// sim/pc_ports.h.
//
// The speaker sounds while port 0x61 (kSpeakerPort) bits 0 (kCounter2Gate,
// counter 2 gate) and 1 (kSpeakerData, speaker data) are both set and
// counter 2 runs in a periodic mode (2 or 3, or 6 and 7, which are the
// same two) with a count loaded, at kTimerInputHz 1193180 / divisor Hz (a
// count of 0 stands for kFullCount 65536). Counter 2 is programmed through port 0x43
// (kTimerControl, control word) and port 0x42 (kTimerCounter2: low byte, then high byte, in the
// access mode 3 that the control word 0xB6 selects; low or high byte alone
// in modes 1 and 2). As on the 8254, writing a control word for counter 2
// stops it until its new count is loaded; a latch command (access mode 0)
// changes nothing. Port 0x61 reads back what was last written; port 0x42
// reads the low byte of the count as loaded.
//
// A burst of speaker port writes counts as one change: tone_on's write of
// port 0x61 and its three timer writes, or tone_off's write of port 0x61.
// The burst ends at the first other bus access, a read of port 0x61
// included (tone_on and tone_off both start with one), at the first look at
// tones(), or 20 us after the burst began, whichever comes first. Then what
// sounds is compared with what sounded before, and each change becomes a
// tone event: "tone-off" and/or "tone-on DIVISOR" in the trace, and a Tone
// record, stamped with the time and tick count of the burst's last write.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bios.h"
#include "sim/clock.h"
#include "sim/pc_ports.h"
#include "sim/taps.h"
#include "sim/time.h"
#include "sim/trace.h"

namespace sim {

struct Tone {
    uint16_t divisor;  // 0 stands for pc_ports::kFullCount
    Time on_time;
    Time off_time;  // -1 while still sounding
    uint32_t on_tick;
    uint32_t off_tick;

    double hz() const {
        return static_cast<double>(pc_ports::kTimerInputHz) /
               (divisor ? divisor : pc_ports::kFullCount);
    }
    bool sounding() const { return off_time < 0; }
    // Tick increments from the start to the end of the tone (across
    // midnight too); 0 while it still sounds.
    uint32_t ticks() const;
};

class Speaker {
   public:
    // The BIOS's tick count stamps each tone.
    // Where it reports what a program around the machine may watch (none
    // by default).
    void set_taps(const Taps* taps) { taps_ = taps; }
    Speaker(Clock& clock, Trace& trace, const Bios& ticks)
        : clock_(clock), trace_(trace), ticks_(ticks) {}

    static bool claims(uint16_t port) {
        return port == pc_ports::kTimerCounter2 || port == pc_ports::kTimerControl ||
               port == pc_ports::kSpeakerPort;
    }
    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);

    // Ends a burst of writes and turns it into tone events (the bus
    // calls it at the next other bus access). While a burst is open the
    // speaker holds the clock's checks open, so the bus sees that access.
    bool pending() const { return pending_; }
    void commit();

    bool sounding() {
        commit();
        return sounding_;
    }
    uint16_t divisor() const { return divisor_; }  // counter 2's count as loaded
    uint8_t port61() const { return port61_; }
    const std::vector<Tone>& tones() {
        commit();
        return tones_;
    }
    // Forgets the finished tones; a tone still sounding stays.
    void clear();

   private:
    static constexpr Time kSettle = 20 * kMicrosecond;
    bool sounds_now() const;

    // The write handlers of the control word (port 0x43) and counter 2's
    // count (port 0x42).
    void write_control(uint8_t value);
    void write_count(uint8_t value);

    Clock& clock_;
    Trace& trace_;
    const Taps* taps_ = nullptr;
    const Bios& ticks_;
    // Port 0x61 and counter 2.
    uint8_t port61_ = 0;
    uint16_t divisor_ = 0;
    uint8_t latch_ = 0;
    bool low_next_ = true;
    uint8_t access_mode_ = pc_ports::kAccessLowHigh;
    uint8_t mode_ = pc_ports::kModeSquareWave;
    bool counting_ = false;
    // The burst of writes being gathered, and what sounds.
    bool pending_ = false;
    uint64_t settle_event_ = 0;
    Time last_write_ = 0;
    uint32_t last_tick_ = 0;
    bool sounding_ = false;
    uint16_t sounding_divisor_ = 0;
    std::vector<Tone> tones_;
};

}  // namespace sim
