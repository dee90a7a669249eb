// What the DAC capture costs: a whole q7sim session in virtual time that
// runs command 0 for 60 s of simulated time, without a capture, with
// --dac-wav (16-bit) and with --dac-csv. BM_CaptureOverBare runs the bare
// run and the --dac-wav run one after the other in every iteration and
// reports the median of their ratio, which a busy host disturbs least; it
// is printed at the end (goal: at most 1.3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/run/session.h"
#include "apps/signals/capture.h"

namespace {

const char* const kKeys = "<enter>0<wait 60><space><wait 0.1><esc>";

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

   private:
    int saved_;
};

std::string temp_file(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/q7_bench_capture_" + std::to_string(getpid()) + name;
}

enum class Capture { None, Wav, Csv };

// One session; its wall time in seconds.
double run_once(Capture capture) {
    apps::Session s;
    s.program = "q7sim";
    s.machine.virtual_time = true;
    s.have_script = true;
    s.script = kKeys;
    const std::string path = temp_file(capture == Capture::Csv ? ".csv" : ".wav");
    if (capture != Capture::None) {
        apps::CaptureOptions o;
        (capture == Capture::Wav ? o.wav : o.csv) = {path, "--dac-wav"};
        apps::Outputs outputs;
        std::string error = outputs.open({o.wav, o.csv}, {});
        apps::Made c = error.empty() ? apps::make_capture(o, outputs) : apps::Made{nullptr, error};
        if (!c.attachment) {
            std::fprintf(stderr, "%s\n", c.error.c_str());
            std::exit(1);
        }
        s.attachments.push_back(c.attachment);
    }
    QuietStdout quiet;
    const auto t0 = std::chrono::steady_clock::now();
    const int status = apps::run_session(s);
    const auto t1 = std::chrono::steady_clock::now();
    if (status != 0) {
        std::fprintf(stderr, "the session ended with %d\n", status);
        std::exit(1);
    }
    s.attachments.clear();
    unlink(path.c_str());
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_Command0_60s(benchmark::State& state) {
    const auto capture = static_cast<Capture>(state.range(0));
    for (auto _ : state) {
        const double t = run_once(capture);
        state.SetIterationTime(t);
    }
    state.SetLabel(capture == Capture::None  ? "no capture"
                   : capture == Capture::Wav ? "--dac-wav"
                                             : "--dac-csv");
}

std::vector<double> g_ratios;

void BM_CaptureOverBare(benchmark::State& state) {
    for (auto _ : state) {
        const double bare = run_once(Capture::None);
        const double wav = run_once(Capture::Wav);
        g_ratios.push_back(wav / bare);
        state.SetIterationTime(bare + wav);
    }
}

}  // namespace

BENCHMARK(BM_Command0_60s)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureOverBare)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_ratios.empty()) {
        std::sort(g_ratios.begin(), g_ratios.end());
        std::printf(
            "60 s of command 0 with --dac-wav / without, median of %zu: %.3f (goal: at "
            "most 1.3)\n",
            g_ratios.size(), g_ratios[g_ratios.size() / 2]);
    }
    return 0;
}
