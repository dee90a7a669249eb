#include "apps/live/sound_and_scope.h"

#include <unistd.h>

#include <memory>

#include "apps/live/scope.h"
#include "apps/live/sound.h"
#include "apps/live/speaker_wav.h"

namespace apps {

std::string add_live_attachments(const LiveOptions& live, bool virtual_time, Session& session) {
    if (live.scope) {
        if (!isatty(STDOUT_FILENO))
            return "--scope: standard output is not a terminal (a bad option here)";
        ScopeConfig config;
        config.ascii = live.scope_ascii;
        config.time_span = live.scope_time;
        session.attachments.push_back(std::make_shared<Scope>(STDOUT_FILENO, config));
    }
    if (!live.speaker_wav.empty()) {
        auto wav = std::make_shared<SpeakerWav>();
        const std::string error = wav->open(live.speaker_wav);
        if (!error.empty()) return "--speaker-wav: " + error;
        session.attachments.push_back(wav);
    }
    if (live.audio_on(virtual_time)) session.attachments.push_back(std::make_shared<HostSound>());
    return {};
}

}  // namespace apps
