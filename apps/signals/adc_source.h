// ADC sources for q7sim (--adc CH=SPEC, --adc-wav, --seed, --adc-loop):
// what the ADC channels read in place of the firmware's built-in generator.
//
// The ADC reads 16-bit signed codes, -32768 to 32767; a source's code
// outside that range is clipped, and the clipped readings are counted.
//
// Generators run on the simulated clock from power-on, as a bench
// generator beside the board would: at simulated time t (seconds) the
// phase is p = frac(HZ * t), and
//   sine      AMP * sin(2 pi p), rounded to nearest
//   square    +AMP for p < 1/2, -AMP after
//   triangle  0 at p = 0, rising to +AMP at 1/4, -AMP at 3/4; rounded
//   saw       -AMP at p = 0 rising to +AMP at p -> 1; rounded
//   dc        CODE always
//   noise     uniform: each whole code from -AMP to AMP equally likely,
//             independent from sample to sample and channel to channel; a
//             function of --seed, the channel and the sample's time, so the
//             same seed gives the same samples (a generator of our own:
//             SplitMix64, not the standard library's distributions).
// AMP defaults to 1000, the built-in generator's.
//
// A sound file (wav:FILE[:CHANNEL]) plays from the start of each
// operation: ADC count i of an operation reads the file's frame i, after
// resampling to the 10 kHz sample clock with libsamplerate (sinc, medium
// quality) when the file's rate differs. Samples scale as a sound tool
// shows them: full scale (1.0) is code 32768, so a 16-bit PCM file's
// sample is its code as it is. After the file's end the channel reads 0,
// or the file starts again with --adc-loop.
//
// dac:K reads what DAC channel K played one sample clock tick before (its
// code held from the last sample it played; 0 before it ever played). A
// scan block, which reads 1024 counts ahead of what has played, reads the
// code held at the scan for the counts not played yet, and the
// pass-through then plays those same codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/run/attachment.h"

namespace apps {

constexpr int32_t kAdcMin = -32768;
constexpr int32_t kAdcMax = 32767;
constexpr double kDefaultAdcAmplitude = 1000.0;

struct AdcSpec {
    enum Kind { Sine, Square, Triangle, Saw, Dc, Noise, Wav, Dac };
    Kind kind = Sine;
    double hz = 0;                            // the periodic generators
    double amplitude = kDefaultAdcAmplitude;  // periodic generators, noise
    int32_t code = 0;                         // dc
    std::string file;                         // wav
    int file_channel = 0;                     // wav: 0 when not given
    int dac = 0;                              // dac: 1..8
};

// One --adc CH=SPEC. channel 0 stands for "all".
struct AdcAssignment {
    int channel = 0;
    AdcSpec spec;
    std::string source = "--adc";  // how messages name the option that gave it
    std::string text;              // as it was given ("1=sine:50"), for its messages
};

// "CH=SPEC" as --adc takes it; on error the text that follows "--adc: ".
std::variant<AdcAssignment, std::string> parse_adc_assignment(std::string_view text);

// What q7sim's options say about the ADC. The assignments apply in order:
// a later one for a channel replaces an earlier one.
struct AdcOptions {
    std::vector<AdcAssignment> assignments;
    uint64_t seed = 0;
    bool loop = false;
};

// SplitMix64's output for a state: the noise generator's hash.
uint64_t splitmix64(uint64_t x);

// Reads the sound files and builds the sources (an AdcSources), or the
// one line that says why not (a file that cannot be read or has no such
// channel); none when no channel has a source.
Made make_adc_sources(const AdcOptions& options);

// The sources as an attachment: attach() sets them on the machine's taps;
// notice() tells how many readings were clipped.
class AdcSources : public Attachment {
   public:
    struct Impl;
    explicit AdcSources(std::unique_ptr<Impl> impl);
    ~AdcSources() override;
    void attach(sim::Machine& machine) override;
    void finish(sim::Machine& machine) override;
    std::string notice() const override;
    // Readings clipped so far.
    uint64_t clipped() const;

   private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace apps
