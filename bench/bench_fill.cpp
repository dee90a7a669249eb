// The sine fill of the output buffers on the simulated board beside a bare
// loop that computes the same 80,000 samples into a host array, in one
// run. BM_FillSimulatedBoard and BM_BareLoop time each alone;
// BM_FillOverBare runs the two one after the other in every iteration and
// reports the median of their per-iteration ratio, which a busy host
// disturbs least, beside the median time of each (fill_us, bare_us). The ratio is printed at the
// end with its goal (at most 1.1); the program exits with status 1 when it is missed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <vector>

#include "boardlib/brd.h"
#include "demo/fill.h"
#include "demo/state.h"
#include "sim/machine.h"

namespace {

constexpr int32_t kLength = 10000;
constexpr double kGoal = 1.1;
constexpr int kChannels = 8;
constexpr double kPi = 3.14159265358979323846;
const double kMultipliers[kChannels] = {10 * kPi, 15 * kPi, 20 * kPi, 30 * kPi,
                                        40 * kPi, 60 * kPi, 80 * kPi, 120 * kPi};

// Standard output goes to /dev/null while the fill prints its progress.
class QuietStdout {
   public:
    QuietStdout() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

   private:
    int saved_;
};

// A simulated PC with the default board open and the demo state as the
// handshake leaves it for L = 10,000, the output area at page 2.
class Board {
   public:
    Board() : use_(machine_) {
        demo_reset_state();
        ok_ = brd_open(0x350) == BRD_OK;
        demo.buffer_length = kLength;
        demo.output_area_address = 0x4000 * 4;
    }
    ~Board() { brd_close(); }
    bool ok() const { return ok_; }

   private:
    sim::Machine machine_;
    sim::Machine::Use use_;
    bool ok_;
};

// The same samples as the sine fill, into host memory.
void bare_loop(int32_t* out) {
    for (int c = 0; c < kChannels; ++c) {
        const double m = kMultipliers[c];
        const double length = kLength;
        for (int32_t n = 0; n < kLength; ++n)
            *out++ = static_cast<int32_t>(2000.0 * std::sin(static_cast<double>(n) * m / length));
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
}

void BM_FillSimulatedBoard(benchmark::State& state) {
    Board board;
    if (!board.ok()) {
        state.SkipWithError("no board");
        return;
    }
    QuietStdout quiet;
    for (auto _ : state) {
        if (fill_output_buffers(FILL_SINES) != 0) state.SkipWithError("fill failed");
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kLength);
}

void BM_BareLoop(benchmark::State& state) {
    std::vector<int32_t> samples(kChannels * kLength);
    for (auto _ : state) bare_loop(samples.data());
    state.SetItemsProcessed(state.iterations() * kChannels * kLength);
}

double g_ratio = 0;

double median(std::vector<double>& v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_FillOverBare(benchmark::State& state) {
    Board board;
    if (!board.ok()) {
        state.SkipWithError("no board");
        return;
    }
    std::vector<int32_t> samples(kChannels * kLength);
    std::vector<double> ratios;
    std::vector<double> fills;
    std::vector<double> bares;
    QuietStdout quiet;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (fill_output_buffers(FILL_SINES) != 0) state.SkipWithError("fill failed");
        const auto t1 = Clock::now();
        bare_loop(samples.data());
        const auto t2 = Clock::now();
        fills.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        bares.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        ratios.push_back(fills.back() / bares.back());
    }
    g_ratio = median(ratios);
    state.counters["ratio"] = g_ratio;
    state.counters["fill_us"] = median(fills);
    state.counters["bare_us"] = median(bares);
}

BENCHMARK(BM_FillSimulatedBoard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillOverBare)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::cout.flush();
    const bool met = g_ratio <= kGoal;
    if (g_ratio > 0)
        std::printf(
            "fill_output_buffers(1) / bare loop, median of %s: %.3f (goal: at most %.1f) %s\n",
            "per-iteration ratios", g_ratio, kGoal, met ? "met" : "MISSED");
    benchmark::Shutdown();
    return met ? 0 : 1;
}
