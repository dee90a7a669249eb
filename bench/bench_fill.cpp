// The sine fill of the output buffers on the simulated board beside a bare
// loop that computes the same 80,000 samples into a host array. Both run in
// one program; the ratio of their times is printed at the end (goal: at
// most 1.3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "boardlib/brd.h"
#include "demo/fill.h"
#include "demo/state.h"
#include "sim/machine.h"

namespace {

constexpr int32_t kLength = 10000;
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

void BM_FillSimulatedBoard(benchmark::State& state) {
    sim::Machine machine;
    sim::Machine::Use use(machine);
    demo_reset_state();
    if (brd_open(0x350) != BRD_OK) {
        state.SkipWithError("no board");
        return;
    }
    demo.buffer_length = kLength;
    demo.output_area_address = 0x4000 * 4;
    QuietStdout quiet;
    for (auto _ : state) {
        if (fill_output_buffers(1) != 0) state.SkipWithError("fill failed");
    }
    brd_close();
    state.SetItemsProcessed(state.iterations() * kChannels * kLength);
}

void BM_BareLoop(benchmark::State& state) {
    std::vector<int32_t> samples(kChannels * kLength);
    for (auto _ : state) {
        int32_t* out = samples.data();
        for (int c = 0; c < kChannels; ++c) {
            const double m = kMultipliers[c];
            const double length = kLength;
            for (int32_t n = 0; n < kLength; ++n)
                *out++ =
                    static_cast<int32_t>(2000.0 * std::sin(static_cast<double>(n) * m / length));
        }
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kLength);
}

BENCHMARK(BM_FillSimulatedBoard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration beside the usual console
// report: the median of repetitions when there are some, else the run.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration)
                times_[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const {
        if (auto it = medians_.find(name); it != medians_.end()) return it->second;
        auto it = times_.find(name);
        return it == times_.end() ? 0.0 : it->second;
    }

   private:
    std::map<std::string, double> times_, medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::cout.flush();
    const double fill = reporter.time("BM_FillSimulatedBoard");
    const double bare = reporter.time("BM_BareLoop");
    if (fill > 0 && bare > 0)
        std::printf("fill_output_buffers(1) / bare loop: %.3f (goal: at most 1.3)\n", fill / bare);
    benchmark::Shutdown();
    return 0;
}
