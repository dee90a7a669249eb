// The PC speaker's sound as the host plays or writes it: a square wave at
// the counter-2 divisor's frequency (1193180 / divisor Hz), at a moderate
// level, whose loudness ramps up and down over a millisecond when a tone
// starts and stops, so that neither clicks. One generator serves the host's
// sound device and the speaker WAV file.
#pragma once

#include <cstdint>

#include "sim/pc_ports.h"

namespace apps {

constexpr int kSoundRate = 44100;  // samples per second, mono
// The square wave's height: a quarter of full scale.
constexpr int kSoundLevel = 8192;

class SquareWave {
   public:
    explicit SquareWave(int rate = kSoundRate) : rate_(rate), ramp_step_(1.0 / (rate * 0.001)) {}

    // A tone of 1193180 / divisor Hz (divisor 0 stands for 65536); it goes
    // on at the present phase when one already sounds.
    void tone_on(uint16_t divisor) {
        const double d = divisor ? divisor : sim::pc_ports::kFullCount;
        step_ = static_cast<double>(sim::pc_ports::kTimerInputHz) / d / rate_;
        on_ = true;
    }
    void tone_off() { on_ = false; }
    bool on() const { return on_; }
    // Neither sounding nor fading out.
    bool silent() const { return !on_ && level_ <= 0; }

    int16_t next() {
        if (on_) {
            level_ = level_ + ramp_step_ >= 1 ? 1 : level_ + ramp_step_;
        } else if (level_ > 0) {
            level_ = level_ - ramp_step_ <= 0 ? 0 : level_ - ramp_step_;
        }
        if (level_ <= 0) {
            phase_ = 0;  // the next tone starts at the top of its period
            return 0;
        }
        const double v = (phase_ < 0.5 ? 1.0 : -1.0) * level_ * kSoundLevel;
        phase_ += step_;
        if (phase_ >= 1) phase_ -= 1;
        return static_cast<int16_t>(v);
    }

   private:
    int rate_;
    double ramp_step_;
    double step_ = 0;
    double phase_ = 0;
    double level_ = 0;
    bool on_ = false;
};

}  // namespace apps
