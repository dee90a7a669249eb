// q7sim's command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/common/adc_source.h"
#include "apps/common/capture.h"
#include "sim/keyscript.h"
#include "sim/machine.h"

namespace apps {

struct SimOptions {
    sim::MachineConfig machine;  // board, firmware and the clock
    bool have_script = false;    // --keys or --keys-file: keys from the script
    std::string script;          // the script's text, checked: well formed
    std::string trace_path;      // empty: no trace
    bool trace_io = false;
    // Signals in and out: the DAC capture and the ADC sources.
    struct Signals {
        CaptureOptions capture;
        AdcOptions adc;
    } signals;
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
