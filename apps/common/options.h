// q7sim's command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/keyscript.h"
#include "sim/machine.h"

namespace apps {

// Pictures and waveform dumps: --plot, --plot-window, --vcd.
struct RecordingOptions {
    std::string plot_path;     // empty: no picture; else ends in .png or .svg
    bool plot_window = false;  // --plot-window given: window_start < window_end
    sim::Time window_start = 0, window_end = 0;
    std::string vcd_path;  // empty: no dump
};

struct SimOptions {
    sim::MachineConfig machine;  // board, firmware and the clock
    bool have_script = false;    // --keys or --keys-file: keys from the script
    std::string script;          // the script's text, checked: well formed
    std::string trace_path;      // empty: no trace
    bool trace_io = false;
    RecordingOptions recording;
};

struct ParsedOptions {
    enum Outcome { Run, Help, Error };
    Outcome outcome = Run;
    SimOptions options;
    // Help: the help text. Error: the one line that says what is wrong,
    // without the program's name and without a newline.
    std::string text;
};

// The longest key script, in bytes (--keys and --keys-file).
constexpr size_t kMaxScriptSize = 16u << 20;

// Allocation failures are not caught here (std::bad_alloc).
ParsedOptions parse_sim_options(int argc, const char* const* argv);

// Number syntax of the options (exposed for tests).
// A number in decimal or 0x hex, at most max.
std::optional<uint32_t> parse_number(std::string_view text, uint32_t max);
// A 32-bit value: decimal with an optional minus (-2147483648 up to
// 4294967295) or hex up to 0xFFFFFFFF; the bits of the value.
std::optional<uint32_t> parse_value32(std::string_view text);

}  // namespace apps
