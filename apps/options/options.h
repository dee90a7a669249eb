// q7sim's options: the command line and the config file (--config,
// --print-config), both read through the one table of options
// (option_table.h), so that every option is given, checked, listed by
// --help and printed by --print-config the same way.
//
// On the command line an option is --NAME, --NAME VALUE or --NAME=VALUE;
// the argument after an option that takes a value is its value, whatever
// it looks like. A repeatable option may be given again; any other option
// once (a flag may be repeated). Options on the command line win over
// those in the config file, an option over its opposite too (--real-time
// over virtual-time, --keys over keys-file and the other way round). An
// option that serves another (--trace-io serves --trace) is refused
// without it. File names in the config file are taken as on the command
// line (relative to the working directory). Every message names the option
// as it was given: "--board-id", or "FILE:LINE: board-id" when the config
// file gave it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/live/sound_and_scope.h"
#include "apps/recording/recording_files.h"
#include "apps/run/outputs.h"
#include "apps/signals/adc_source.h"
#include "apps/signals/capture.h"
#include "sim/machine.h"

namespace apps {

struct SimOptions {
    sim::MachineConfig machine;  // board, firmware and the clock
    bool have_script = false;    // --keys or --keys-file: keys from the script
    std::string script;          // the script's text, checked: well formed
    NamedPath keys_file;         // the script's file, when it came from one
    NamedPath config;            // the config file read, if any
    NamedPath trace;             // not given: no trace
    bool trace_io = false;
    LiveOptions live;
    RecordingOptions recording;
    NamedPath summary;           // --summary: not given, none
    bool fail_on_error = false;  // --fail-on-error
    // Signals in and out: the DAC capture and the ADC sources.
    struct Signals {
        CaptureOptions capture;
        AdcOptions adc;
    } signals;

    // The files the run writes, in the order of their options in --help.
    std::vector<NamedPath> outputs() const;
    // The files it reads: the config file, the key script's, the ADC
    // sources' sound files.
    std::vector<NamedPath> inputs() const;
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

// q7sim's --help.
std::string sim_help_text();

// A text as --print-config writes it: a TOML string in double quotes,
// with \" \\ \t \n \r and \u00XX for the other control bytes, other bytes
// as they are. None when the text is not UTF-8, which TOML cannot hold.
std::optional<std::string> config_quoted(std::string_view text);

}  // namespace apps
