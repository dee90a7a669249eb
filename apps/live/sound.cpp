#include "apps/live/sound.h"

#include <SDL.h>
#include <dlfcn.h>
#include <signal.h>

#include <algorithm>

#include "apps/host/host_clock.h"
#include "sim/machine.h"

namespace apps {

namespace {

void ignore_log(void*, int, SDL_LogPriority, const char*) {}

void ignore_alsa(const char*, int, const char*, int, const char*, ...) {}

// The host's sound library, when SDL would use it, prints its errors (no
// card, an unknown device) on standard error unless told otherwise: it is
// loaded here first (SDL's loading of it then finds this one) and given a
// handler that says nothing. It stays loaded.
void quiet_alsa() {
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler")))
        set(ignore_alsa);
}

// SDL, loaded on the device's own thread by a run with sound, as it
// starts: a program starts without it and the many libraries it brings
// (the host's sound and display servers'), which would otherwise be mapped
// and bound at every start, also of a run that has no sound. Its header
// gives the types only.
struct Sdl {
    decltype(&SDL_SetHint) set_hint = nullptr;
    decltype(&SDL_LogSetOutputFunction) log_set_output_function = nullptr;
    decltype(&SDL_InitSubSystem) init_sub_system = nullptr;
    decltype(&SDL_QuitSubSystem) quit_sub_system = nullptr;
    decltype(&SDL_Quit) quit = nullptr;
    decltype(&SDL_OpenAudioDevice) open_audio_device = nullptr;
    decltype(&SDL_PauseAudioDevice) pause_audio_device = nullptr;
    decltype(&SDL_CloseAudioDevice) close_audio_device = nullptr;
    decltype(&SDL_TLSCleanup) tls_cleanup = nullptr;
    bool loaded = false;
};

template <typename F>
bool bind(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    return f != nullptr;
}

// Loaded once and kept, as a program linked with it would keep it; not
// loaded (no sound) when the library or one of its functions is missing.
const Sdl& sdl() {
    static const Sdl loaded = [] {
        Sdl s;
        void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return s;
        s.loaded = bind(lib, "SDL_SetHint", s.set_hint) &&
                   bind(lib, "SDL_LogSetOutputFunction", s.log_set_output_function) &&
                   bind(lib, "SDL_InitSubSystem", s.init_sub_system) &&
                   bind(lib, "SDL_QuitSubSystem", s.quit_sub_system) &&
                   bind(lib, "SDL_Quit", s.quit) &&
                   bind(lib, "SDL_OpenAudioDevice", s.open_audio_device) &&
                   bind(lib, "SDL_PauseAudioDevice", s.pause_audio_device) &&
                   bind(lib, "SDL_CloseAudioDevice", s.close_audio_device) &&
                   bind(lib, "SDL_TLSCleanup", s.tls_cleanup);
        return s;
    }();
    return loaded;
}

}  // namespace

HostSound::~HostSound() {
    stop();
}

void HostSound::attach(sim::Machine& machine) {
    machine.taps().add_line_listener(this);
    start();
}

void HostSound::finish(sim::Machine&) {
    stop();
}

void HostSound::start() {
    if (started_) return;
    started_ = true;
    opener_ = std::thread([this] {
        open_device();
        // What SDL kept for this thread (its error text) goes with it.
        if (sdl().loaded) sdl().tls_cleanup();
    });
}

void HostSound::open_device() {
    // Every signal goes to the program's own thread, not to this one or the
    // threads SDL starts from it (they inherit the mask).
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    const Sdl& s = sdl();
    if (!s.loaded) {
        open_done_ = true;
        return;
    }
    // The program handles its signals itself.
    s.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Sound is a nicety: nothing about it is said on the terminal, neither
    // by SDL nor by the sound library it may load.
    s.log_set_output_function(ignore_log, nullptr);
    quiet_alsa();
    if (s.init_sub_system(SDL_INIT_AUDIO) != 0) {
        s.quit();  // SDL's hints and error text freed
        open_done_ = true;
        return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kSoundRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = kBufferSamples;
    want.callback = callback;
    want.userdata = this;
    const SDL_AudioDeviceID dev = s.open_audio_device(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        s.quit_sub_system(SDL_INIT_AUDIO);
        s.quit();
        open_done_ = true;
        return;
    }
    device_ = dev;
    s.pause_audio_device(dev, 0);
    open_done_ = true;
}

bool HostSound::wait_open() {
    if (opener_.joinable()) opener_.join();
    return device_ != 0;
}

void HostSound::stop() {
    if (!started_) return;
    started_ = false;
    if (opener_.joinable()) opener_.join();
    if (const uint32_t dev = device_.exchange(0)) {
        // A device was opened: SDL is loaded.
        sdl().close_audio_device(dev);
        sdl().quit_sub_system(SDL_INIT_AUDIO);
        // The program uses SDL for nothing else.
        sdl().quit();
    }
}

void HostSound::push(Change c) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a device nothing takes the queue: only the latest matters.
    if (queue_.size() >= 256) queue_.erase(queue_.begin(), queue_.begin() + 128);
    queue_.push_back(c);
}

void HostSound::tone_on(sim::Time, uint16_t divisor) {
    push({host_clock(), true, divisor});
}

void HostSound::tone_off(sim::Time) {
    push({host_clock(), false, 0});
}

void HostSound::callback(void* self, uint8_t* stream, int len) {
    static_cast<HostSound*>(self)->fill(reinterpret_cast<int16_t*>(stream),
                                        len / static_cast<int>(sizeof(int16_t)));
}

void HostSound::fill(int16_t* out, int n) {
    const int64_t now = host_clock();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.insert(pending_.end(), queue_.begin(), queue_.end());
        queue_.clear();
    }
    constexpr int64_t kBuffer = int64_t{kBufferSamples} * sim::kSecond / kSoundRate;
    // The buffer stands for the host time from from_ on. At first, and
    // after falling far behind, it starts with what was asked for lately
    // (tones while the device was opening), at most kBacklog ago.
    if (!filled_ || from_ < now - 2 * kBacklog) {
        filled_ = true;
        from_ = now - kBuffer;
        for (const Change& c : pending_) {
            if (c.host_time >= now - kBacklog) {
                from_ = std::min(from_, c.host_time);
                break;
            }
        }
    }
    size_t next = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t t = from_ + int64_t{i} * sim::kSecond / kSoundRate;
        for (; next < pending_.size() && pending_[next].host_time <= t; ++next) {
            const Change& c = pending_[next];
            if (c.on) {
                wave_.tone_on(c.divisor);
                pending_start_ = c.host_time;
            } else {
                wave_.tone_off();
                pending_start_ = 0;
            }
        }
        out[i] = wave_.next();
        if (pending_start_ && out[i] != 0) {
            start_latency_ = now - pending_start_;
            pending_start_ = 0;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(next));
    from_ += int64_t{n} * sim::kSecond / kSoundRate;
    // All played and quiet: the next buffer starts now, a buffer's time
    // after what it plays was asked for.
    if (pending_.empty() && wave_.silent() && from_ < now) from_ = now;
}

}  // namespace apps
