// q7sim: the demo on a simulated PC whose board, firmware, keyboard and
// clock the options choose. See --help and the README.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "apps/host/exit_status.h"
#include "apps/host/std_fds.h"
#include "apps/live/sound_and_scope.h"
#include "apps/options/options.h"
#include "apps/recording/recording_files.h"
#include "apps/recording/summary.h"
#include "apps/run/outputs.h"
#include "apps/run/session.h"
#include "apps/signals/adc_source.h"
#include "apps/signals/aliasing.h"
#include "apps/signals/capture.h"

namespace {

// --help, --version, --print-config: a text cut short on a full disk is
// no success.
int print(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "q7sim: %s\n", apps::stdout_error_line(errno).c_str());
        return apps::kFailStatus;
    }
    return 0;
}

int refuse(const std::string& why) {
    std::fprintf(stderr, "q7sim: %s\n", why.c_str());
    return apps::kBadOptionStatus;
}

int run(int argc, char** argv) {
    const apps::ParsedOptions parsed = apps::parse_sim_options(argc, argv);
    if (parsed.outcome == apps::ParsedOptions::Help || parsed.outcome == apps::ParsedOptions::Print)
        return print(parsed.text);
    if (parsed.outcome == apps::ParsedOptions::Error) return refuse(parsed.text);
    const apps::SimOptions& o = parsed.options;

    apps::Session session;
    session.program = "q7sim";
    session.machine = o.machine;
    session.have_script = o.have_script;
    session.script = o.script;
    session.trace_io = o.trace_io;
    session.fail_on_error = o.fail_on_error;
    session.console_by_lines = o.summary.given();
    apps::Outputs outputs;
    // In this order: what reads the run's inputs, or may refuse it for any
    // other reason, before the outputs are opened; then what writes them.
    const std::function<apps::Made()> makers[] = {
        [&] { return apps::make_adc_sources(o.signals.adc); },
        [&] { return apps::make_scope(o.live); },
        [&] {
            return apps::Made{nullptr, outputs.open(o.outputs(), o.inputs())};
        },
        [&] {
            session.trace = outputs.take(o.trace);
            session.trace_path = o.trace.path;
            session.trace_source = o.trace.source;
            return apps::Made{};
        },
        [&] { return apps::make_capture(o.signals.capture, outputs); },
        [&] { return apps::make_recording(o.recording, outputs); },
        [&] { return apps::make_summary(o.summary, outputs); },
        [&] { return apps::make_speaker_wav(o.live, outputs); },
        [&] { return apps::make_host_sound(o.live, o.machine.virtual_time); },
    };
    for (const auto& make : makers) {
        apps::Made made = make();
        if (!made.error.empty()) {
            outputs.remove_created();
            return refuse(made.error);
        }
        if (made.attachment) session.attachments.push_back(std::move(made.attachment));
    }
    // A generator the converter samples aliased plays as it is sampled;
    // so much is said, once the run is sure to start.
    for (const std::string& w : apps::aliasing_warnings(o.signals.adc))
        std::fprintf(stderr, "q7sim: %s\n", w.c_str());
    return apps::run_session(session);
}

}  // namespace

int main(int argc, char** argv) {
    apps::open_standard_fds();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Before the run (the run ends itself, the terminal put back).
        std::fflush(stdout);
        std::fputs("q7sim: out of memory\n", stderr);
        return apps::kFailStatus;
    }
}
