// The files of --plot and --vcd, opened before the run starts.
#pragma once

#include <memory>
#include <string>

#include "apps/recording/recording.h"
#include "sim/time.h"

namespace apps {

// Pictures and waveform dumps: --plot, --plot-window, --vcd.
struct RecordingOptions {
    std::string plot_path;     // empty: no picture; else ends in .png or .svg
    bool plot_window = false;  // --plot-window given: window_start < window_end
    sim::Time window_start = 0, window_end = 0;
    std::string vcd_path;  // empty: no dump
};

// A recording with a sink for each file the options name, each file
// opened (created or emptied) now. Null when none is named; null and
// `error` set to the one line to print (without the program's name) when
// one cannot be written.
std::shared_ptr<Recording> open_recording(const RecordingOptions& options, std::string& error);

}  // namespace apps
