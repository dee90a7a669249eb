// How soon the host's sound starts a tone: from tone_on (the speaker's
// port write, as the machine reports it) to the device's callback filling
// a buffer with the tone's first sample, on the callback's own clock.
// SDL's disk driver stands for the device (SDL_AUDIODRIVER=disk, writing to
// a file in /tmp), paced as a device is: one buffer of 512 samples every
// 11.6 ms. Goal: at most 30 ms.
//
// Usage: build/bench_sound   (a few seconds)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "apps/live/sound.h"

namespace {

void BM_ToneStartLatency(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "disk", 0);
    const std::string file = "/tmp/q7_bench_sound_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 0);
    apps::HostSound sound;
    sound.start();
    if (!sound.wait_open()) {
        state.SkipWithError("no audio device opened");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        // A tone at a random point of the device's period.
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + 1733 * (ms.size() % 7)));
        sound.take_start_latency();
        sound.tone_on(0, 1590);
        int64_t latency = 0;
        while ((latency = sound.take_start_latency()) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ms.push_back(static_cast<double>(latency) / 1e6);
        state.SetIterationTime(static_cast<double>(latency) / 1e9);
        sound.tone_off(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    sound.stop();
    unlink(file.c_str());
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
}
BENCHMARK(BM_ToneStartLatency)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
