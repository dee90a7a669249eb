// Sound files as the tests read them back, with libsndfile.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testproc {

// A sound file read back: its frames, interleaved, as integers as they
// are in the file (PCM) or as floats.
struct Sound {
    bool ok = false;
    SF_INFO info{};
    std::vector<int32_t> codes;  // PCM: the codes; float: x 32768, rounded
    std::vector<float> floats;
    std::string comment;
    int32_t at(size_t frame, int channel) const {
        return codes[frame * static_cast<size_t>(info.channels) + static_cast<size_t>(channel - 1)];
    }
    size_t frames() const { return static_cast<size_t>(info.frames); }
};

Sound read_sound(const std::string& path);

// The tones in a sound, measured from its samples: runs of rising zero
// crossings whose spacing stays within 4 % of the run's mean; each run's
// frequency from its first and last crossing.
std::vector<double> tones_in(const std::vector<short>& samples, int rate);

}  // namespace testproc
