// The DAC capture of q7sim (--dac-wav, --dac-wav-format, --dac-csv): what
// DAC channels 1..8 put out, one frame per tick of a 10 kHz grid.
//
// The grid starts at the DSP's first release (the first time control bit
// 0 goes to 1): frame n stands for simulated time first_release + n x
// 100 us, up to the end of the run, so the capture lines up with the
// trace. A sample the firmware plays goes to the frame nearest its time
// (an operation's sample clock starts when its command is taken, which is
// seldom on the grid; its samples are 100 us apart, so they fill
// consecutive frames). Between the samples the firmware plays, between
// operations and while the DSP is held in reset, each channel holds the
// last code it played, as a DAC does; a channel that has never played
// puts out 0. In the rare case that two samples fall on one frame (an
// operation taken within 50 us of the last sample of the one before) the
// first stays in the file and the second is the code held after it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/run/attachment.h"
#include "apps/run/outputs.h"
#include "sim/taps.h"

namespace apps {

constexpr sim::Time kFramePeriod = 100 * sim::kMicrosecond;
constexpr int kFrameRate = 10000;

// The frames as the grid puts them out, in blocks: frame `first` on,
// `count` frames of kDacChannels codes each.
class DacGrid : public sim::DacListener, public sim::LineListener {
   public:
    using Sink = std::function<void(uint64_t first, const int32_t* codes, size_t count)>;
    static constexpr size_t kBlockFrames = 4096;

    explicit DacGrid(Sink sink);

    void dsp_run(sim::Time t, bool run) override;
    void dac_frame(const sim::DacFrame& f) override;
    // Frames up to `now` (the held codes), and what is held back put out.
    void finish(sim::Time now);
    // The frames held back in the block put out (no frame added).
    void flush();

    std::optional<sim::Time> origin() const { return origin_; }
    // Frames put out or waiting in the block.
    uint64_t frames() const { return next_; }

   private:
    void push(const std::array<int32_t, sim::kDacChannels>& codes);
    void hold_until(uint64_t frame);

    Sink sink_;
    std::optional<sim::Time> origin_;
    uint64_t next_ = 0;      // the next frame to put out
    uint64_t block_at_ = 0;  // the first frame in block_
    std::array<int32_t, sim::kDacChannels> held_{};
    std::vector<int32_t> block_;
};

// Why libsndfile failed, for a message: the system's reason when it was
// the system's (errno as it was right after the failing call), else
// libsndfile's own. `file` may be null (sf_open failed).
std::string sound_file_reason(void* file, int saved_errno);

enum class DacWavFormat { Pcm16, Pcm32, Float };

struct CaptureOptions {
    NamedPath wav;  // not given: none
    DacWavFormat wav_format = DacWavFormat::Pcm16;
    NamedPath csv;  // not given: none
};

// --dac-wav and --dac-csv as an attachment. The WAV holds 8 channels at
// 10000 Hz: pcm16 the code as it is, clipped to -32768..32767 (and the
// clipped samples counted: notice()); pcm32 the code as it is; float the
// code / 32768. Its comment string gives the simulated time of frame 0.
// The CSV holds "time_s,dac1,...,dac8", then a line per frame: the
// simulated time in seconds (nine decimals) and the eight codes as they
// are. A write that fails stops that file; error() tells.
class DacCapture : public Attachment {
   public:
    ~DacCapture() override;

    void attach(sim::Machine& machine) override;
    // Once a second of simulated time: the frames held back written and
    // the WAV's header brought up to date (it is after every block, too).
    void pulse(sim::Machine& machine) override;
    void finish(sim::Machine& machine) override;
    std::string error() const override;
    std::string notice() const override;

    uint64_t clipped() const;

    struct Impl;
    explicit DacCapture(std::unique_ptr<Impl> impl);

   private:
    std::unique_ptr<Impl> impl_;
};

// The capture the options ask for, writing to the outputs opened for its
// files (Outputs::open), or none; or the one line that says why it cannot
// be written (a WAV header that cannot be written, say).
Made make_capture(const CaptureOptions& options, Outputs& outputs);

}  // namespace apps
