/*
 * Puts a recording source in front of each ADC channel's own, so that a read goes through
 * Source::adc_sample to whatever was set before, then by way of read() to the sinks. attach claims
 * the channels, operation_start claims them again, and finish or the destructor hands them back.
 * Sinks have to be added before attach, which registers and starts just those it finds.
 */
#include "apps/recording/recording.h"

#include "sim/firmware.h"
#include "sim/machine.h"

namespace apps {

class Recording::Source : public sim::AdcSource {
   public:
    Source(Recording& owner) : owner_(owner) {}
    sim::AdcSource* inner = nullptr;  // null: the built-in generator

    int32_t adc_sample(int channel, uint64_t index, sim::Time time) override {
        const int32_t code = inner ? inner->adc_sample(channel, index, time)
                                   : sim::Firmware::adc_sample(channel, index);
        owner_.read(channel, index, time, code, inner != nullptr);
        return code;
    }

   private:
    Recording& owner_;
};

Recording::Recording() {
    for (auto& s : sources_) s = std::make_unique<Source>(*this);
}

Recording::~Recording() {
    // The machine may outlive the recording (tests): leave it its sources.
    give_back_sources();
}

// Once, while the machine is alive: at the end of the run, or when the
// recording goes first. A run's machine is gone before its attachments.
void Recording::give_back_sources() {
    // Null before attach and after the first hand-back, so the destructor of a finished recording
    // doesn't touch taps that may be gone.
    if (taps_)
        for (int k = 1; k <= sim::kAdcChannels; ++k) {
            Source* mine = sources_[static_cast<size_t>(k - 1)].get();
            // A channel whose source was replaced since the last claim keeps the newer one.
            if (taps_->adc_source(k) == mine) taps_->set_adc_source(k, mine->inner);
        }
    taps_ = nullptr;
}

void Recording::add(std::unique_ptr<RecordingSink> sink) {
    sinks_.push_back(std::move(sink));
}

void Recording::attach(sim::Machine& machine) {
    taps_ = &machine.taps();
    taps_->add_line_listener(this);
    for (const auto& s : sinks_) {
        taps_->add_dac_listener(s.get());
        taps_->add_line_listener(s.get());
    }
    claim_sources();
    for (const auto& s : sinks_) s->start(machine);
}

void Recording::claim_sources() {
    for (int k = 1; k <= sim::kAdcChannels; ++k) {
        Source* mine = sources_[static_cast<size_t>(k - 1)].get();
        sim::AdcSource* now = taps_->adc_source(k);
        // Claiming twice must change nothing: with itself as inner, the source would call itself
        // without end.
        if (now == mine) continue;
        mine->inner = now;
        taps_->set_adc_source(k, mine);
    }
}

void Recording::operation_start(sim::Time, uint32_t, int32_t) {
    claim_sources();
}

void Recording::read(int channel, uint64_t index, sim::Time time, int32_t code, bool driven) {
    for (const auto& s : sinks_) s->adc_read(channel, index, time, code, driven);
}

void Recording::finish(sim::Machine& machine) {
    // A second call must not finish the sinks again.
    if (finished_) return;
    finished_ = true;
    const sim::Time end = machine.clock().now();
    for (const auto& s : sinks_) s->finish(end);
    give_back_sources();
}

std::string Recording::error() const {
    std::string all;
    for (const auto& s : sinks_) {
        const std::string e = s->error();
        // Sinks reporting "a", "" and "b" give "a; b".
        if (!e.empty()) all += (all.empty() ? "" : "; ") + e;
    }
    return all;
}

}  // namespace apps
