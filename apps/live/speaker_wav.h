// --speaker-wav FILE: the speaker's tones, rendered in simulated time as
// the host's sound would play them (sound_wave.h), into a mono 44.1 kHz
// 16-bit WAV file. Sample n is simulated time n / 44100 s from the
// machine's start; the file ends at the end of the run. It is written as
// the run goes, so its memory does not grow with the run's length, and its
// header is kept current at least once a second of simulated time.
#pragma once

#include <sndfile.h>

#include <string>

#include "apps/host/fd.h"
#include "apps/live/sound_wave.h"
#include "apps/run/attachment.h"
#include "apps/run/outputs.h"
#include "sim/taps.h"

namespace apps {

class SpeakerWav : public Attachment, public sim::LineListener {
   public:
    SpeakerWav() = default;
    ~SpeakerWav() override;
    SpeakerWav(const SpeakerWav&) = delete;
    SpeakerWav& operator=(const SpeakerWav&) = delete;

    // Writes to fd, an output opened for `file` (Outputs::open): what went
    // wrong ("SOURCE: cannot write "FILE": REASON"), or empty.
    std::string open(UniqueFd fd, const NamedPath& file);

    void attach(sim::Machine& machine) override;
    // Once a second of simulated time: the samples up to now written and
    // the header brought up to date.
    void pulse(sim::Machine& machine) override;
    void finish(sim::Machine& machine) override;
    std::string error() const override { return error_; }

    void tone_on(sim::Time t, uint16_t divisor) override;
    void tone_off(sim::Time t) override;

   private:
    // Writes the samples up to simulated time t.
    void render_until(sim::Time t);
    void fail(const char* reason);

    NamedPath file_name_;
    SNDFILE* file_ = nullptr;
    SquareWave wave_;
    int64_t written_ = 0;
    sim::Time last_update_ = 0;
    std::string error_;
};

}  // namespace apps
