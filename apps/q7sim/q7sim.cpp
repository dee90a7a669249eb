// q7sim: the demo on a simulated PC whose board, firmware, keyboard and
// clock the options choose. See --help and the README.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "apps/host/std_fds.h"
#include "apps/live/sound_and_scope.h"
#include "apps/options/options.h"
#include "apps/recording/recording_files.h"
#include "apps/run/session.h"
#include "sim/quoted.h"

namespace {

int run(int argc, char** argv) {
    apps::ParsedOptions parsed = apps::parse_sim_options(argc, argv);
    if (parsed.outcome == apps::ParsedOptions::Help ||
        parsed.outcome == apps::ParsedOptions::Print) {
        // A config file cut short on a full disk is no success.
        if (std::fwrite(parsed.text.data(), 1, parsed.text.size(), stdout) != parsed.text.size() ||
            std::fflush(stdout) != 0) {
            std::fprintf(stderr, "q7sim: cannot write standard output: %s\n", std::strerror(errno));
            return apps::kFailStatus;
        }
        return 0;
    }
    if (parsed.outcome == apps::ParsedOptions::Error) {
        std::fprintf(stderr, "q7sim: %s\n", parsed.text.c_str());
        return apps::kBadOptionStatus;
    }
    apps::SimOptions& o = parsed.options;
    apps::Session session;
    session.program = "q7sim";
    session.machine = o.machine;
    session.have_script = o.have_script;
    session.script = std::move(o.script);
    session.trace_io = o.trace_io;
    if (!o.trace_path.empty()) {
        session.trace_fd =
            ::open(o.trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (session.trace_fd < 0) {
            std::fprintf(stderr, "q7sim: %s: cannot write %s: %s\n", o.trace_source.c_str(),
                         sim::shown(o.trace_path, 200).c_str(), std::strerror(errno));
            return apps::kBadOptionStatus;
        }
        session.trace_name = o.trace_path;
    }
    // Signals: the ADC sources read their files and the captures open
    // theirs before anything starts.
    const auto& signals = o.signals;
    apps::MadeAdcSources adc = apps::make_adc_sources(signals.adc);
    std::string capture_error;
    std::shared_ptr<apps::DacCapture> capture;
    if (adc.error.empty() &&
        (!signals.capture.wav_path.empty() || !signals.capture.csv_path.empty()))
        capture = apps::DacCapture::open(signals.capture, capture_error);
    if (!adc.error.empty() || !capture_error.empty()) {
        std::fprintf(stderr, "q7sim: %s\n",
                     (adc.error.empty() ? capture_error : adc.error).c_str());
        if (session.trace_fd >= 0) ::close(session.trace_fd);
        return apps::kBadOptionStatus;
    }
    if (adc.sources) session.attachments.push_back(adc.sources);
    if (capture) session.attachments.push_back(capture);
    std::string recording_error;
    if (auto recording = apps::open_recording(o.recording, recording_error))
        session.attachments.push_back(std::move(recording));
    else if (!recording_error.empty()) {
        std::fprintf(stderr, "q7sim: %s\n", recording_error.c_str());
        if (session.trace_fd >= 0) ::close(session.trace_fd);
        return apps::kBadOptionStatus;
    }
    // Sound and scope.
    const std::string live_error =
        apps::add_live_attachments(o.live, o.machine.virtual_time, session);
    if (!live_error.empty()) {
        std::fprintf(stderr, "q7sim: %s\n", live_error.c_str());
        if (session.trace_fd >= 0) ::close(session.trace_fd);
        return apps::kBadOptionStatus;
    }
    const int status = apps::run_session(session);
    if (session.trace_fd >= 0) ::close(session.trace_fd);
    return status;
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
