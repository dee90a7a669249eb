// The files of --plot and --vcd, as a recording.
#pragma once

#include <memory>
#include <string>

#include "apps/recording/recording.h"
#include "apps/run/outputs.h"
#include "sim/time.h"

namespace apps {

// Pictures and waveform dumps: --plot, --spectrum, --plot-window,
// --full-scale, --vcd.
struct RecordingOptions {
    NamedPath plot;            // not given: no picture; else ends in .png or .svg
    NamedPath spectrum;        // the same
    bool plot_window = false;  // --plot-window given: window_start < window_end
    sim::Time window_start = 0, window_end = 0;
    double full_scale = 0;  // volts at code 32768; 0: the scales in codes only
    NamedPath vcd;          // not given: no dump
};

// A recording with a sink for each picture and dump the options name, writing to the
// outputs opened for them (Outputs::open); none when none is named.
Made make_recording(const RecordingOptions& options, Outputs& outputs);

}  // namespace apps
