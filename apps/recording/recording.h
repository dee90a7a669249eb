// What --plot and --vcd record of a run: one attachment that registers
// its sinks with the machine's taps and shows them, besides the DAC frames
// and the line changes, every ADC code the firmware reads.
//
// ADC reads: the recording puts a recording source on each of the eight
// ADC channels. It hands every request to the source that was set before
// it (a --adc source) or, where none was, to the firmware's built-in
// generator (sim::Firmware::adc_sample), and tells the sinks what came
// back; the codes the firmware gets are the same with or without it. A
// source set after the recording attached is found at the next
// operation's start and put behind the recording source the same way.
// So the sinks see exactly what the firmware asked for: a pass-through
// asks for each count of the channels it plays once, as it plays them; a
// scan block asks for 1024 counts of all eight channels ahead of time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/run/attachment.h"
#include "sim/taps.h"

namespace apps {

class RecordingSink : public sim::DacListener, public sim::LineListener {
   public:
    void dac_frame(const sim::DacFrame&) override {}
    // The firmware read `code` from ADC channel `channel` (1..8) at sample
    // count `index` of the running operation, which falls at `time`.
    // `driven`: a source set on the taps gave it, not the built-in
    // generator.
    virtual void adc_read(int /*channel*/, uint64_t /*index*/, sim::Time /*time*/, int32_t /*code*/,
                          bool /*driven*/) {}
    // Attached to the machine, before the demo starts.
    virtual void start(sim::Machine&) {}
    // The run is over at `end` (simulated time): write the file.
    virtual void finish(sim::Time end) = 0;
    // After finish: the one line that says what went wrong, or empty.
    virtual std::string error() const { return {}; }
};

class Recording : public Attachment, private sim::LineListener {
   public:
    Recording();
    ~Recording() override;
    void add(std::unique_ptr<RecordingSink> sink);
    bool empty() const { return sinks_.empty(); }

    void attach(sim::Machine& machine) override;
    void finish(sim::Machine& machine) override;
    // The sinks' errors, joined by "; ".
    std::string error() const override;

   private:
    class Source;
    void operation_start(sim::Time, uint32_t, int32_t) override;
    // Puts the recording sources in front of whatever the taps hold.
    void claim_sources();
    // Gives the taps back the sources it was put in front of, and forgets them.
    void give_back_sources();
    void read(int channel, uint64_t index, sim::Time time, int32_t code, bool driven);

    sim::Taps* taps_ = nullptr;
    bool finished_ = false;
    std::vector<std::unique_ptr<RecordingSink>> sinks_;
    std::array<std::unique_ptr<Source>, sim::kAdcChannels> sources_;
};

}  // namespace apps
