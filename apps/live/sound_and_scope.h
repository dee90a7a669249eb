// What q7sim's Sound and Scope options attach to a run (and q7demo's host
// sound, which it always has in real time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "apps/run/attachment.h"
#include "apps/run/outputs.h"
#include "sim/time.h"

namespace apps {

// Sound and scope: what the run plays and shows live.
struct LiveOptions {
    enum class Audio { Default, Auto, None };
    Audio audio = Audio::Default;  // Default: auto in real time, none in virtual time
    NamedPath speaker_wav;         // not given: none
    bool scope = false;
    bool scope_ascii = false;  // --scope=ascii
    double scope_time = 0;     // seconds across the scope; 0: a few periods of the slowest channel
    bool scope_overlay = false;            // --scope-layout overlay: all channels on one scale
    int scope_trigger = 0;                 // --scope-trigger: 1..8; 0: the lowest that plays
    std::optional<int32_t> scope_level;    // --scope-level: none, the middle of its range
    std::string scope_source = "--scope";  // how messages name --scope
    // Whether the host's sound plays (after the clock is chosen).
    bool audio_on(bool virtual_time) const {
        return audio == Audio::Auto || (audio == Audio::Default && !virtual_time);
    }
};
// The longest --scope-time.
constexpr sim::Time kMaxScopeTime = 2 * sim::kSecond;

// The live attachments the options ask for, each or none; or the one line
// that says why it cannot be (the scope without a terminal on standard
// output, a speaker WAV that cannot be written).
Made make_scope(const LiveOptions& live);
// Writes to the output opened for it (Outputs::open).
Made make_speaker_wav(const LiveOptions& live, Outputs& outputs);
// The speaker through the host's sound: by default in real time only.
Made make_host_sound(const LiveOptions& live, bool virtual_time);

}  // namespace apps
