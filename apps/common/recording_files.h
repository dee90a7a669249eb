// The files of --plot and --vcd, opened before the run starts.
#pragma once

#include <memory>
#include <string>

#include "apps/common/options.h"
#include "apps/common/recording.h"

namespace apps {

// A recording with a sink for each file the options name, each file
// opened (created or emptied) now. Null when none is named; null and
// `error` set to the one line to print (without the program's name) when
// one cannot be written.
std::shared_ptr<Recording> open_recording(const RecordingOptions& options, std::string& error);

}  // namespace apps
