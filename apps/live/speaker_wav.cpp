/*
 * Renders the speaker's tones into a sound file as simulated time advances. Each tone change, and
 * the end of the run, first brings the file up to its own time with the wave as it was; the pulse
 * does the same between changes, so that long tones and silences reach the file too. Nothing is
 * written before open() has succeeded, and the first error stops further rendering.
 */
#include "apps/live/speaker_wav.h"

#include <cerrno>
#include <cstring>

#include "apps/host/messages.h"
#include "sim/machine.h"

namespace apps {

namespace {

// The sample at or after simulated time t (whole seconds and the rest
// apart, so that long runs do not overflow).
int64_t sample_at(sim::Time t) {
    if (t <= 0) return 0;
    const int64_t whole = t / sim::kSecond, rest = t % sim::kSecond;
    // Rounds up: 1.5 s gives 44100 + 22050 = 66150, while 1 ns gives 1, since sample 0 lies before
    // it.
    return whole * kSoundRate + (rest * kSoundRate + sim::kSecond - 1) / sim::kSecond;
}

}  // namespace

SpeakerWav::~SpeakerWav() {
    if (file_) sf_close(file_);
}

std::string SpeakerWav::open(UniqueFd fd, const NamedPath& file) {
    file_name_ = file;
    SF_INFO info{};
    info.samplerate = kSoundRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Cleared so that a value left by an earlier call is not reported as this one's reason; if it
    // stays 0, libsndfile's own text is used.
    errno = 0;
    // libsndfile's from here on, whether it opens or not.
    file_ = sf_open_fd(fd.release(), SFM_WRITE, &info, SF_TRUE);
    if (file_) return {};
    const char* reason = errno ? std::strerror(errno) : sf_strerror(nullptr);
    return cannot_write(file.source, file.path, reason);
}

void SpeakerWav::attach(sim::Machine& machine) {
    machine.taps().add_line_listener(this);
}

void SpeakerWav::fail(const char* reason) {
    if (error_.empty()) error_ = cannot_write(file_name_.source, file_name_.path, reason);
}

void SpeakerWav::render_until(sim::Time t) {
    if (!file_ || !error_.empty()) return;
    const int64_t end = sample_at(t);
    short block[4096];
    while (written_ < end) {
        const int64_t left = end - written_;
        const sf_count_t n = left < 4096 ? left : 4096;
        // Silence takes no work beyond its zeros.
        if (wave_.silent()) {
            std::memset(block, 0, static_cast<size_t>(n) * sizeof block[0]);
        } else {
            for (sf_count_t i = 0; i < n; ++i) block[i] = wave_.next();
        }
        errno = 0;
        if (sf_write_short(file_, block, n) != n) {
            fail(errno ? std::strerror(errno) : sf_strerror(file_));
            return;
        }
        written_ += n;
    }
}

void SpeakerWav::pulse(sim::Machine& machine) {
    const sim::Time now = machine.clock().now();
    if (!file_ || !error_.empty() || now - last_update_ < sim::kSecond) return;
    last_update_ = now;
    render_until(now);
    if (error_.empty()) sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

void SpeakerWav::tone_on(sim::Time t, uint16_t divisor) {
    // The samples before t get the old state first; switching the wave earlier would move the
    // change back to the last sample rendered.
    render_until(t);
    wave_.tone_on(divisor);
}

void SpeakerWav::tone_off(sim::Time t) {
    render_until(t);
    wave_.tone_off();
}

void SpeakerWav::finish(sim::Machine& machine) {
    if (!file_) return;
    render_until(machine.clock().now());
    // A tone still fading out (or sounding) is let fade, a millisecond.
    wave_.tone_off();
    if (error_.empty() && !wave_.silent()) {
        // 45 samples: the level falls by 1 / 44.1 at each, so even a full one reaches 0 by the
        // 45th.
        short tail[kSoundRate / 1000 + 1];
        sf_count_t n = 0;
        while (n < static_cast<sf_count_t>(sizeof tail / sizeof tail[0]) && !wave_.silent())
            tail[n++] = wave_.next();
        errno = 0;
        if (sf_write_short(file_, tail, n) != n)
            fail(errno ? std::strerror(errno) : sf_strerror(file_));
    }
    errno = 0;
    // Closed even after an error, whose reason is kept; the null pointer then stops the destructor
    // from closing it again.
    if (sf_close(file_) != 0 && error_.empty()) fail(errno ? std::strerror(errno) : "close failed");
    file_ = nullptr;
}

}  // namespace apps
