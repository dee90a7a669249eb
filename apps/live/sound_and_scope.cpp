/*
 * Turns the live options into attachments for a run. An option that is off gives a Made with
 * neither attachment nor error set; one that cannot be met gives the error text alone, so a caller
 * looks at both.
 */
#include "apps/live/sound_and_scope.h"

#include <unistd.h>

#include <memory>

#include "apps/live/scope.h"
#include "apps/live/sound.h"
#include "apps/live/speaker_wav.h"

namespace apps {

Made make_scope(const LiveOptions& live) {
    Made made;
    if (!live.scope) return made;
    if (!isatty(STDOUT_FILENO)) {
        made.error = live.scope_source + ": standard output is not a terminal (a bad option here)";
        return made;
    }
    ScopeConfig config;
    config.ascii = live.scope_ascii;
    config.time_span = live.scope_time;
    config.overlay = live.scope_overlay;
    config.trigger = live.scope_trigger;
    config.level = live.scope_level;
    made.attachment = std::make_shared<Scope>(STDOUT_FILENO, config);
    return made;
}

Made make_speaker_wav(const LiveOptions& live, Outputs& outputs) {
    Made made;
    if (!live.speaker_wav.given()) return made;
    auto wav = std::make_shared<SpeakerWav>();
    made.error = wav->open(outputs.take(live.speaker_wav), live.speaker_wav);
    if (made.error.empty()) made.attachment = std::move(wav);
    return made;
}

// Sets no error: the device is opened only once the sound is attached, on a thread of its own, and
// a failure there leaves the run silent.
Made make_host_sound(const LiveOptions& live, bool virtual_time) {
    Made made;
    if (live.audio_on(virtual_time)) made.attachment = std::make_shared<HostSound>();
    return made;
}

}  // namespace apps
