// --plot's costs. BM_DrawRun: the picture of a run of command 0 (eight
// channels at 10 kHz) drawn into a PNG, for a run of a second and of an
// hour: the envelope keeps a fixed number of buckets per lane, so both
// cost about the same (goal: under a second for the hour). The frames are
// fed with the timer paused. BM_RecordSecond: what taking one simulated
// second of frames costs the run (8 lanes, envelope and the last samples for the spectrum).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "apps/recording/plot.h"

namespace {

constexpr int kChannels = 8;
constexpr int64_t kRate = 10000;
constexpr double kPi = 3.14159265358979323846;
const double kMultipliers[kChannels] = {10 * kPi, 15 * kPi, 20 * kPi, 30 * kPi,
                                        40 * kPi, 60 * kPi, 80 * kPi, 120 * kPi};

// One buffer of each table, as the demo fills them (L = 10000).
std::vector<std::array<int32_t, kChannels>> tables() {
    std::vector<std::array<int32_t, kChannels>> t(kRate);
    for (int64_t n = 0; n < kRate; ++n)
        for (int k = 0; k < kChannels; ++k)
            t[static_cast<size_t>(n)][static_cast<size_t>(k)] = static_cast<int32_t>(
                2000.0 * std::sin(static_cast<double>(n) * kMultipliers[k] / kRate));
    return t;
}

void feed(apps::Plot& plot, uint64_t first, uint64_t count) {
    static const auto table = tables();
    sim::DacFrame f{};
    f.playing = 0xFF;
    for (uint64_t i = first; i < first + count; ++i) {
        f.index = i;
        f.time = static_cast<sim::Time>(i) * (sim::kSecond / kRate);
        f.code = table[i % kRate];
        plot.dac_frame(f);
    }
}

std::unique_ptr<apps::Plot> new_plot() {
    return std::make_unique<apps::Plot>(std::fopen("/dev/null", "wb"),
                                        apps::NamedPath{"/dev/null", "--plot"},
                                        apps::Plot::Format::Png, apps::PlotSpan{});
}

void BM_DrawRun(benchmark::State& state) {
    const uint64_t seconds = static_cast<uint64_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto plot = new_plot();
        feed(*plot, 0, seconds * kRate);
        state.ResumeTiming();
        plot->finish(static_cast<sim::Time>(seconds) * sim::kSecond);
        benchmark::DoNotOptimize(plot->lanes().size());
    }
    state.SetLabel(std::to_string(seconds) + " s of command 0");
}
BENCHMARK(BM_DrawRun)->Arg(1)->Arg(3600)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecordSecond(benchmark::State& state) {
    auto plot = new_plot();
    uint64_t first = 0;
    for (auto _ : state) {
        feed(*plot, first, kRate);
        first += kRate;
    }
    state.SetLabel("10000 frames of 8 channels");
}
BENCHMARK(BM_RecordSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
