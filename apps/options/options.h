// q7sim's command line, and its config file (--config, --print-config).
//
// A config file holds options as KEY = VALUE lines in the TOML form, KEY
// the long option's name without its dashes:
//
//     # board and firmware
//     board-id = 0x24
//     fw-op-error = -5
//     sb-error = true
//     index-no-echo = [0xE0, 0xF1]
//     keys = "<enter>0<wait 2><space>\n<esc>"
//
// Values are bare (numbers, true and false) or quoted: "..." with the
// escapes \" \\ \b \t \n \f \r \e \uXXXX \UXXXXXXXX, or '...' as it is.
// A flag takes true or false; a repeatable option an array or several
// lines. A # outside a string starts a comment. Sections, multi-line
// strings, dotted and quoted keys are not read. Options on the command
// line win over those in the file, an option over its opposite too
// (--real-time over virtual-time, --keys over keys-file and the other way
// round). File names in the file are taken as on the command line
// (relative to the working directory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/live/sound_and_scope.h"
#include "apps/recording/recording_files.h"
#include "apps/signals/adc_source.h"
#include "apps/signals/capture.h"
#include "sim/keyscript.h"
#include "sim/machine.h"

namespace apps {

struct SimOptions {
    sim::MachineConfig machine;  // board, firmware and the clock
    bool have_script = false;    // --keys or --keys-file: keys from the script
    std::string script;          // the script's text, checked: well formed
    std::string trace_path;      // empty: no trace
    bool trace_io = false;
    // How a message names the trace option: "--trace", or "FILE:LINE:
    // trace" when the config file gave it.
    std::string trace_source = "--trace";
    LiveOptions live;
    RecordingOptions recording;
    // Signals in and out: the DAC capture and the ADC sources.
    struct Signals {
        CaptureOptions capture;
        AdcOptions adc;
    } signals;
};

struct ParsedOptions {
    // Help: print the help text. Print: print the text (--version,
    // --print-config; it may be empty). Both then end with status 0.
    enum Outcome { Run, Help, Print, Error };
    Outcome outcome = Run;
    SimOptions options;
    // Help, Print: what goes to stdout. Error: the one line that says what
    // is wrong, without the program's name and without a newline.
    std::string text;
};

// The longest key script, in bytes (--keys and --keys-file).
constexpr size_t kMaxScriptSize = 16u << 20;
// The longest config file: room for the longest script with each byte
// escaped (a script's bytes are printable or line breaks: two bytes at
// most each), and the other options.
constexpr size_t kMaxConfigSize = 2 * kMaxScriptSize + (1u << 20);

// Allocation failures are not caught here (std::bad_alloc).
ParsedOptions parse_sim_options(int argc, const char* const* argv);

// Number syntax of the options (exposed for tests).
// A number in decimal or 0x hex, at most max.
std::optional<uint32_t> parse_number(std::string_view text, uint32_t max);
// A 32-bit value: decimal with an optional minus (-2147483648 up to
// 4294967295) or hex up to 0xFFFFFFFF; the bits of the value.
std::optional<uint32_t> parse_value32(std::string_view text);

// A text as --print-config writes it: in double quotes, with \" \\ \t \n \r
// and \u00XX for the other control bytes; other bytes as they are.
std::string config_quoted(std::string_view text);

}  // namespace apps
