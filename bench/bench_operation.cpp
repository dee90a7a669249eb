// What the operation costs in virtual time: a whole q7sim session that runs
// command 0 for 60 s of simulated time (start-up, both fills, the operation
// and the end), nothing observing, then the same with each observer on
// alone: a DAC capture (WAV, CSV), the value change dump, a picture, an
// ADC source, the trace. The sessions are assembled from q7sim's own
// options, as q7sim assembles them, and run in-process. Each benchmark
// also counts how often the machine was seen polling (idles) in a run.
//
// BM_VcdOverBare runs 10 min of command 0 without and with --vcd (a dump
// of about 450 MB, in $TMPDIR or /tmp) one after the other in every
// iteration, and takes the median of their ratio (printed with the
// medians of both runs).
//
// Goals: 60 s of command 0 with nothing observing in at most 6 ms (ten
// thousand times real time); 10 min with --vcd within 5 times the run
// without. The medians are printed at the end with the goals, and the
// program exits with status 1 when one is missed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "apps/options/options.h"
#include "apps/recording/recording_files.h"
#include "apps/run/outputs.h"
#include "apps/run/session.h"
#include "apps/signals/adc_source.h"
#include "apps/signals/capture.h"

namespace {

const char* const kKeys = "<enter>0<wait 60><space><wait 0.1><esc>";
const char* const kTenMinutes = "<enter>0<wait 600><space><wait 0.1><esc>";
constexpr double kGoalMs = 6.0;
constexpr double kVcdGoal = 5.0;

// Standard output goes to /dev/null while the demo talks.
class QuietStdout {
   public:
    QuietStdout() {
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
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

   private:
    int saved_;
};

std::string temp_file(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/q7_bench_operation_" + std::to_string(getpid()) +
           "_" + name;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_operation: %s\n", what.c_str());
    std::exit(2);
}

struct Observer {
    const char* label;
    std::vector<std::string> options;  // q7sim's; FILE stands for a file of the run's
    const char* file;                  // the file's name ending, or null
};

const std::vector<Observer>& observers() {
    static const std::vector<Observer> all = {
        {"nothing observing", {}, nullptr},
        {"--dac-wav", {"--dac-wav", "FILE"}, "dac.wav"},
        {"--dac-csv", {"--dac-csv", "FILE"}, "dac.csv"},
        {"--vcd", {"--vcd", "FILE"}, "run.vcd"},
        {"--plot (png)", {"--plot", "FILE"}, "plot.png"},
        {"--adc all=sine:440", {"--adc", "all=sine:440"}, nullptr},
        {"--trace", {"--trace", "FILE"}, "run.trace"},
    };
    return all;
}

struct Result {
    double seconds;
    uint64_t idles;
};

// One session of q7sim with `extra` options, as q7sim runs it.
Result run_once(const std::vector<std::string>& extra, const char* keys = kKeys) {
    std::vector<std::string> args = {"q7sim", "--keys", keys};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    const apps::ParsedOptions parsed =
        apps::parse_sim_options(static_cast<int>(argv.size()), argv.data());
    if (parsed.outcome != apps::ParsedOptions::Run) fail(parsed.text);
    const apps::SimOptions& o = parsed.options;

    apps::Session s;
    s.program = "q7sim";
    s.machine = o.machine;
    s.have_script = o.have_script;
    s.script = o.script;
    s.trace_io = o.trace_io;
    apps::Outputs outputs;
    const std::function<apps::Made()> makers[] = {
        [&] { return apps::make_adc_sources(o.signals.adc); },
        [&] {
            return apps::Made{nullptr, outputs.open(o.outputs(), o.inputs())};
        },
        [&] {
            s.trace = outputs.take(o.trace);
            s.trace_path = o.trace.path;
            s.trace_source = o.trace.source;
            return apps::Made{};
        },
        [&] { return apps::make_capture(o.signals.capture, outputs); },
        [&] { return apps::make_recording(o.recording, outputs); },
    };
    for (const auto& make : makers) {
        apps::Made made = make();
        if (!made.error.empty()) fail(made.error);
        if (made.attachment) s.attachments.push_back(std::move(made.attachment));
    }
    uint64_t idles = 0;
    s.at_end = [&idles](sim::Machine& m) { idles = m.clock().idles(); };

    QuietStdout quiet;
    const auto t0 = std::chrono::steady_clock::now();
    const int status = apps::run_session(s);
    const auto t1 = std::chrono::steady_clock::now();
    if (status != 0) fail("the session ended with " + std::to_string(status));
    return {std::chrono::duration<double>(t1 - t0).count(), idles};
}

std::vector<double> g_bare;

void BM_Command0_60s(benchmark::State& state) {
    const Observer& obs = observers()[static_cast<size_t>(state.range(0))];
    const std::string path = obs.file ? temp_file(obs.file) : std::string();
    std::vector<std::string> options = obs.options;
    for (auto& o : options)
        if (o == "FILE") o = path;
    uint64_t idles = 0;
    for (auto _ : state) {
        const Result r = run_once(options);
        state.SetIterationTime(r.seconds);
        idles = r.idles;
        if (state.range(0) == 0) g_bare.push_back(r.seconds);
    }
    if (!path.empty()) unlink(path.c_str());
    state.SetLabel(obs.label);
    state.counters["idles"] = static_cast<double>(idles);
}

std::vector<double> g_vcd_ratios, g_vcd_bare, g_vcd_with;

void BM_VcdOverBare(benchmark::State& state) {
    const std::string path = temp_file("ten_minutes.vcd");
    for (auto _ : state) {
        const double bare = run_once({}, kTenMinutes).seconds;
        const double vcd = run_once({"--vcd", path}, kTenMinutes).seconds;
        unlink(path.c_str());
        g_vcd_ratios.push_back(vcd / bare);
        g_vcd_bare.push_back(bare);
        g_vcd_with.push_back(vcd);
        state.SetIterationTime(bare + vcd);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

BENCHMARK(BM_Command0_60s)
    ->DenseRange(0, 6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_VcdOverBare)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool met = true;
    if (!g_bare.empty()) {
        const double ms = median(g_bare) * 1e3;
        const bool ok = ms <= kGoalMs;
        met = met && ok;
        std::printf(
            "60 s of command 0 in virtual time, nothing observing, median of %zu: %.2f ms "
            "(%.0fx real time; goal: at most %.0f ms) %s\n",
            g_bare.size(), ms, 60e3 / ms, kGoalMs, ok ? "met" : "MISSED");
    }
    if (!g_vcd_ratios.empty()) {
        const double ratio = median(g_vcd_ratios);
        const bool ok = ratio <= kVcdGoal;
        met = met && ok;
        std::printf(
            "10 min of command 0 with --vcd / without, median of %zu: %.2f (%.0f ms / %.0f ms; "
            "goal: at most %.0f) %s\n",
            g_vcd_ratios.size(), ratio, median(g_vcd_with) * 1e3, median(g_vcd_bare) * 1e3,
            kVcdGoal, ok ? "met" : "MISSED");
    }
    return met ? 0 : 1;
}
