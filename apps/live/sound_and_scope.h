// What q7sim's Sound and Scope options attach to a session (and q7demo's
// host sound, which it always has in real time).
#pragma once

#include <string>

#include "apps/run/session.h"

namespace apps {

// Sound and scope: what the run plays and shows live.
struct LiveOptions {
    enum class Audio { Default, Auto, None };
    Audio audio = Audio::Default;  // Default: auto in real time, none in virtual time
    std::string speaker_wav;       // empty: none
    bool scope = false;
    bool scope_ascii = false;  // --scope=ascii
    double scope_time = 0;     // seconds across the scope; 0: a few periods of the slowest channel
    // Whether the host's sound plays (after the clock is chosen).
    bool audio_on(bool virtual_time) const {
        return audio == Audio::Auto || (audio == Audio::Default && !virtual_time);
    }
};
// The longest --scope-time, in seconds.
constexpr double kMaxScopeTime = 2.0;
// Adds the host's sound, the speaker WAV and the scope as the options
// ask. What makes the run impossible, as the one line to print after the
// program's name (a file that cannot be created, standard output not a
// terminal for the scope); empty when all is set.
std::string add_live_attachments(const LiveOptions& live, bool virtual_time, Session& session);

}  // namespace apps
