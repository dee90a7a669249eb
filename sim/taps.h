// Taps: what the simulated PC shows to the programs around it, and what
// they may feed into it, without the simulator knowing any file format or
// host device.
//
// The machine owns one Taps. Devices report into it as things happen, in
// simulated time; consumers (captures, pictures, a scope, host sound)
// register with it before the run starts and must not throw. One tap feeds
// every consumer: each registered listener sees every report, in the order
// the listeners were added.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/time.h"

namespace sim {

constexpr int kDacChannels = 8;
constexpr int kAdcChannels = 8;

// One tick of the firmware's sample clock while an operation runs: what
// each DAC channel plays at `time`. Bit k-1 of `playing` is set for each
// channel k that plays; the codes of the others are 0. `index` is the
// sample clock's count since the operation was taken. A `period` other
// than 0 says that the frames are likely to repeat every `period` counts
// (the frame at `index` plays what the one at index - period played): a
// hint for listeners that keep what they made of a frame, never a promise.
struct DacFrame {
    Time time;
    uint64_t index;
    std::array<int32_t, kDacChannels> code;
    uint8_t playing;
    uint32_t period;
};

// What an ADC channel (1..8) reads at sample clock count `index` of the
// running operation, at simulated time `time` (the operation's start plus
// index sample periods). The pass-through asks for each count once, in
// increasing order per channel, as it plays; a scan block asks for the 1024
// counts from the present on when it is taken, ahead of the pass-through.
// Asked again for a count, a source gives the same code.
class AdcSource {
   public:
    virtual ~AdcSource() = default;
    virtual int32_t adc_sample(int channel, uint64_t index, Time time) = 0;
};

// What a logic analyser on the board and the PC would see.
class LineListener {
   public:
    virtual ~LineListener() = default;
    // Control register bit 0: the DSP runs (true) or is held in reset.
    virtual void dsp_run(Time, bool) {}
    // Status bit 6: the firmware runs an operation. `operation` is its
    // code when it starts; `error` what it ended with.
    virtual void operation_start(Time, uint32_t /*operation*/, int32_t /*scan_channels*/) {}
    virtual void operation_end(Time, int32_t /*error*/) {}
    // Status bit 6 as it changes: set while an operation runs, cleared at
    // its end or when a reset stops it.
    virtual void fw_running(Time, bool) {}
    // The page register, when written.
    virtual void page(Time, uint16_t) {}
    // The speaker: a tone of 1193180 / divisor Hz starts (divisor 0 stands
    // for 65536), or the speaker falls silent.
    virtual void tone_on(Time, uint16_t /*divisor*/) {}
    virtual void tone_off(Time) {}
    // A key word entered the keyboard ring.
    virtual void key(Time, uint16_t /*word*/) {}
};

class DacListener {
   public:
    virtual ~DacListener() = default;
    virtual void dac_frame(const DacFrame&) = 0;
    // `n` frames in a row of one operation, the same as as many
    // dac_frame() calls: nothing happens between them.
    virtual void dac_frames(const DacFrame* frames, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) dac_frame(frames[i]);
    }
};

class Taps {
   public:
    void add_dac_listener(DacListener* l) { dac_.push_back(l); }
    void add_line_listener(LineListener* l) { lines_.push_back(l); }
    // The source of ADC channel `channel` (1..8); null: the firmware's
    // built-in generator.
    void set_adc_source(int channel, AdcSource* s) {
        if (channel >= 1 && channel <= kAdcChannels)
            adc_[static_cast<std::size_t>(channel - 1)] = s;
    }
    AdcSource* adc_source(int channel) const {
        return channel >= 1 && channel <= kAdcChannels ? adc_[static_cast<std::size_t>(channel - 1)]
                                                       : nullptr;
    }

    bool wants_dac() const { return !dac_.empty(); }
    void dac_frame(const DacFrame& f) const {
        for (auto* l : dac_) l->dac_frame(f);
    }
    // Frames in a row that nothing reads between: each listener is given
    // them all at once.
    void dac_frames(const DacFrame* frames, std::size_t n) const {
        for (auto* l : dac_) l->dac_frames(frames, n);
    }
    const std::vector<LineListener*>& line_listeners() const { return lines_; }

   private:
    std::vector<DacListener*> dac_;
    std::vector<LineListener*> lines_;
    std::array<AdcSource*, kAdcChannels> adc_{};
};

}  // namespace sim
