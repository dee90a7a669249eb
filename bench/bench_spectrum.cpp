// What a channel's measures cost at the end of a run (the summary, the
// pictures): BM_Measures takes the spectrum of a stretch of a command 0
// table, its main tone refined between the bins, the THD and five spurs,
// for a second and for the longest stretch (13.1 s at 10 kHz). Goal: the
// longest under 25 ms, eight channels' in a fifth of a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "apps/signals/measure.h"
#include "apps/signals/spectrum.h"

namespace {

// Channel 2's table (7.5 periods in 10000 samples) played over and over:
// a comb of lines, with spurs to find.
std::vector<int32_t> samples(size_t n) {
    std::vector<int32_t> s(n);
    for (size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i % 10000) * 15 * std::numbers::pi / 10000;
        s[i] = static_cast<int32_t>(2000.0 * std::sin(x));
    }
    return s;
}

void BM_Measures(benchmark::State& state) {
    const std::vector<int32_t> s = samples(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        const apps::Spectrum spectrum(s, 10000);
        const auto main = spectrum.main_tone();
        benchmark::DoNotOptimize(spectrum.thd(*main));
        benchmark::DoNotOptimize(spectrum.spurs(*main, apps::ChannelStats::kSpurs).size());
    }
    state.SetLabel(std::to_string(state.range(0)) + " samples");
}
BENCHMARK(BM_Measures)
    ->Arg(10000)
    ->Arg(apps::ChannelStats::kStretch)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
