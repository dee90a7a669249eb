// The speaker's device model: port reads and writes, counter 2's count and
// mode, and the bursts of writes that become tone events.
#include "sim/speaker.h"

#include <string>

namespace sim {

using namespace pc_ports;

uint32_t Tone::ticks() const {
    if (sounding()) return 0;
    const int64_t day = Bios::kTicksPerDay;
    // Adding a day keeps the difference from going negative across midnight: in a day of D ticks,
    // from D - 5 to 3 gives 8.
    return static_cast<uint32_t>((static_cast<int64_t>(off_tick) - on_tick + day) % day);
}

uint8_t Speaker::in8(uint16_t port) {
    if (port == kSpeakerPort) return port61_;
    if (port == kTimerCounter2) return static_cast<uint8_t>(divisor_);
    return kOpenBus;  // the control word cannot be read
}

void Speaker::out8(uint16_t port, uint8_t value) {
    clock_.note_activity();
    // Only the first write arms the timer, so later writes do not put off the end of the burst.
    if (!pending_) settle_event_ = clock_.schedule_in(kSettle, [this] { commit(); });
    pending_ = true;
    clock_.hold_checks(true);
    // Kept here because commit() runs later, when the clock may have moved on.
    last_write_ = clock_.now();
    last_tick_ = ticks_.tick_count();
    if (port == kSpeakerPort)
        port61_ = value;
    else if (port == kTimerControl)
        write_control(value);
    else if (port == kTimerCounter2)
        write_count(value);
}

void Speaker::write_control(uint8_t value) {
    const uint8_t access = (value >> kAccessShift) & kAccessMask;
    if ((value >> kCounterShift) != kCounter2 || access == kAccessLatch) return;
    access_mode_ = access;
    mode_ = (value >> kModeShift) & kModeMask;
    // A low byte still waiting for its high byte is dropped: the next count write is a low byte
    // again.
    low_next_ = true;
    counting_ = false;
}

void Speaker::write_count(uint8_t value) {
    if (access_mode_ == kAccessLow) {
        divisor_ = value;
    } else if (access_mode_ == kAccessHigh) {
        // The byte not written becomes 0: 0x12 loads 0x1200.
        divisor_ = static_cast<uint16_t>(value << 8);
    } else if (low_next_) {
        latch_ = value;
        low_next_ = false;
        // Until then divisor_ and counting_ keep their values, so a tone already sounding goes on
        // at the old count.
        return;  // the count loads with the high byte
    } else {
        // Low byte 0x36, then high byte 0x06, load 0x0636 = 1590.
        divisor_ = static_cast<uint16_t>(latch_ | (value << 8));
        low_next_ = true;
    }
    counting_ = true;
}

bool Speaker::sounds_now() const {
    const uint8_t mode = mode_ & kPeriodicModeMask;  // 6 and 7 are 2 and 3
    const bool periodic = mode == kModeRateGenerator || mode == kModeSquareWave;
    return (port61_ & kSpeakerBits) == kSpeakerBits && counting_ && periodic;
}

void Speaker::commit() {
    if (!pending_) return;
    pending_ = false;
    clock_.hold_checks(false);
    clock_.cancel(settle_event_);
    const bool on = sounds_now();
    // A new divisor during a tone ends that tone and starts another below, both stamped with the
    // same write.
    if (sounding_ && (!on || divisor_ != sounding_divisor_)) {
        if (!tones_.empty()) {
            tones_.back().off_time = last_write_;
            tones_.back().off_tick = last_tick_;
        }
        sounding_ = false;
        trace_.add(last_write_, "tone-off");
        if (taps_)
            for (auto* l : taps_->line_listeners()) l->tone_off(last_write_);
    }
    if (on && !sounding_) {
        sounding_ = true;
        sounding_divisor_ = divisor_;
        tones_.push_back(Tone{divisor_, last_write_, -1, last_tick_, 0});
        trace_.add(last_write_, "tone-on", std::to_string(divisor_));
        if (taps_)
            for (auto* l : taps_->line_listeners()) l->tone_on(last_write_, divisor_);
    }
}

void Speaker::clear() {
    // An open burst is settled first, since it may end the current tone or start one.
    commit();
    if (sounding_ && !tones_.empty()) {
        // Copied out first, because assign() must not be given a reference into its own vector.
        const Tone current = tones_.back();
        tones_.assign(1, current);
    } else {
        tones_.clear();
    }
}

}  // namespace sim
