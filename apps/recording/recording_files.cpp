#include "apps/recording/recording_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/recording/plot.h"
#include "apps/recording/vcd.h"
#include "sim/quoted.h"

namespace apps {

namespace {

std::FILE* open_for(const char* option, const std::string& path, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wbe");
    if (!f)
        error = std::string(option) + ": cannot write " + sim::shown(path, 200) + ": " +
                std::strerror(errno);
    return f;
}

}  // namespace

std::shared_ptr<Recording> open_recording(const RecordingOptions& o, std::string& error) {
    error.clear();
    if (o.plot_path.empty() && o.vcd_path.empty()) return nullptr;
    auto recording = std::make_shared<Recording>();
    if (!o.plot_path.empty()) {
        std::FILE* f = open_for("--plot", o.plot_path, error);
        if (!f) return nullptr;
        PlotSpan span;
        span.given = o.plot_window;
        span.start = o.window_start;
        span.end = o.window_end;
        recording->add(std::make_unique<Plot>(f, o.plot_path, *Plot::format_of(o.plot_path), span));
    }
    if (!o.vcd_path.empty()) {
        std::FILE* f = open_for("--vcd", o.vcd_path, error);
        if (!f) return nullptr;
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        recording->add(std::make_unique<Vcd>(f, o.vcd_path));
    }
    return recording;
}

}  // namespace apps
