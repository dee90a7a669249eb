/*
 * Holds the program's options as a table of rows, each with a name, its help and, past the general
 * options, a function that checks a given text and stores its value in OptionValues. The helpers
 * at the top make such functions for the common kinds (numbers, flags, file names); rows with
 * rules of their own carry a lambda. A take function returns false for a text it refuses, and
 * bad_value words a refusal from the text and a phrase for what was wanted. The table is built at
 * first use and then shared, so a lookup by name gives a pointer that stays good.
 */
#include "apps/options/option_table.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "apps/host/messages.h"
#include "apps/recording/picture.h"
#include "apps/recording/plot.h"
#include "sim/numbers.h"

namespace apps {

namespace {

using Take = decltype(OptionSpec::take);

// A help text with the option's default in it.
std::string with_default(const char* format, unsigned value) {
    // Room for 95 characters and the closing null: snprintf cuts a longer help text short without
    // a sign of it. The format must have exactly one conversion, for an unsigned value, such as %u
    // or %02X.
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A number up to max into a field.
template <typename Get>
Take number(Get get, uint32_t max) {
    // The function outlives this call, as it is kept in the table, so get and max are captured by
    // value. A text that does not parse, or is above max, leaves the field as it was.
    return [get, max](OptionValues& v, const std::string& s, const std::string&, std::string&) {
        const auto n = sim::parse_number(s, max);
        if (!n) return false;
        // The cast narrows to the field's own type, so max must fit that type: 0xFF for a uint8_t,
        // 0xFFFF for a uint16_t. A larger max would let a number through and drop its upper bits.
        auto& field = get(v);
        field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
        return true;
    };
}

// Like number, but for the values kValue32 describes, negative decimals included, and with no
// limit to choose. The firmware rows give it a std::optional field: the store fills the optional,
// so a value of 0 given by the user differs from an option that was not given.
template <typename Get>
Take value32(Get get) {
    return [get](OptionValues& v, const std::string& s, const std::string&, std::string&) {
        const auto n = sim::parse_value32(s);
        if (!n) return false;
        get(v) = *n;
        return true;
    };
}

// A flag's function ignores the text and can only store true. The false that a config file may
// hold stands in GivenOption::on, and has no way through here.
template <typename Get>
Take flag(Get get) {
    return [get](OptionValues& v, const std::string&, const std::string&, std::string&) {
        get(v) = true;
        return true;
    };
}

// A file name into a NamedPath, with the option's source for its messages.
template <typename Get>
Take file(Get get) {
    return [get](OptionValues& v, const std::string& s, const std::string& source, std::string&) {
        // Only the empty name is refused. Whether the file exists or can be opened is not looked
        // at here.
        if (s.empty()) return false;
        get(v) = NamedPath{s, source};
        return true;
    };
}

constexpr const char* kFileName = "a file name";

// A decimal number above 0: digits with an optional fraction.
std::optional<double> parse_positive(const std::string& s) {
    // from_chars would also take a minus sign, "inf" and "nan", so the first character must be a
    // digit or a point; ".5" passes and gives 0.5. The cast to unsigned char is needed because
    // isdigit is undefined for a negative char.
    if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.'))
        return std::nullopt;
    double v = 0;
    const auto [end, ec] =
        std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // The whole text must be used up: in "12V" the parse ends at the V, and in "1e3" at the e,
    // since the fixed format takes no exponent, so both are refused. "0" parses but is not above
    // 0.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || !(v > 0))
        return std::nullopt;
    return v;
}

// A signed 32-bit code in decimal.
std::optional<int32_t> parse_code(const std::string& s) {
    if (s.empty() || s[0] == '+') return std::nullopt;
    // Parsed into 64 bits so that a code just outside the 32-bit range is still read and then
    // fails the comparison: 2147483648 is one above INT32_MAX and is refused. Hex is refused too,
    // as the parse of "0x10" ends at the x.
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (ec != std::errc() || end != s.data() + s.size() || v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(v);
}
constexpr const char* kValue32 =
    "a 32-bit value: decimal from -2147483648 to 4294967295, or hex up to 0xFFFFFFFF";

// The rows use designated initializers: the fields a row leaves out keep OptionSpec's defaults,
// and those it names must come in the order OptionSpec declares them, or the row does not compile.
std::vector<OptionSpec> make_table() {
    // A default-constructed board, there to be read for the help texts below, so that the defaults
    // they print follow BoardConfig when it changes.
    const sim::BoardConfig board;
    std::vector<OptionSpec> t;
    auto add = [&t](OptionSpec s) { t.push_back(std::move(s)); };
    // These two find the part of the configuration in the OptionValues they are handed. They
    // capture nothing, so the take functions can hold copies of them after make_table has
    // returned.
    auto board_of = [](OptionValues& v) -> sim::BoardConfig& { return v.options.machine.board; };
    auto firmware = [](OptionValues& v) -> sim::FirmwareConfig& {
        return v.options.machine.firmware;
    };

    // General: read by the command line itself.
    add({.name = "help",
         .group = "General",
         .help = "Print this help message and exit",
         .configurable = false});
    add({.name = "version",
         .group = "General",
         .help = "Print the version and exit",
         .configurable = false});
    // With configurable false, read_config_file refuses the key with a message, so one config file
    // cannot name another.
    add({.name = "config",
         .group = "General",
         .type = "FILE",
         .help = "Read options from FILE, TOML (KEY = VALUE lines); the command line wins",
         .takes = Takes::Value,
         .configurable = false,
         .wanted = kFileName});
    add({.name = "print-config",
         .group = "General",
         .help = "Print the options in force, as --config reads them, and exit",
         .configurable = false});

    // Board.
    add({.name = "no-board",
         .group = "Board",
         .help = "No board in the PC",
         .take = [board_of](OptionValues& v, const std::string&, const std::string&, std::string&) {
             // flag() can only store true, and this option clears a field, so it has a function of
             // its own.
             board_of(v).present = false;
             return true;
         }});
    // Capturing by reference is right for byte_option, which is called only while make_table runs.
    // What it puts into the table comes from number(), which holds copies of get and max.
    const auto byte_option = [&](std::string_view name, std::string help, auto get, uint32_t max,
                                 const char* wanted) {
        // The placeholder in the help follows from max: 0xFFFF gives PORT, 0xFF gives BYTE, and
        // the select codes' 7 gives N. A new row with another limit gets N as well.
        add({.name = name,
             .group = "Board",
             .type = max == 0xFFFF ? "PORT"
                     : max == 0xFF ? "BYTE"
                                   : "N",
             .help = std::move(help),
             .takes = Takes::Value,
             .number = true,
             .wanted = wanted,
             .take = number(get, max)});
    };
    // The limit passed here, the field's type and the wanted phrase state the same range three
    // times; a change to one needs the other two changed with it.
    byte_option(
        "board-port", with_default("The board's base port (default 0x%X)", board.base_port),
        [](OptionValues& v) -> uint16_t& { return v.options.machine.board.base_port; }, 0xFFFF,
        "a port, 0 to 0xFFFF");
    byte_option(
        "board-id", with_default("Its ID byte (default 0x%02X)", board.id),
        [](OptionValues& v) -> uint8_t& { return v.options.machine.board.id; }, 0xFF,
        "a byte, 0 to 0xFF");
    byte_option(
        "serial", with_default("Its serial byte (default 0x%02X)", board.serial),
        [](OptionValues& v) -> uint8_t& { return v.options.machine.board.serial; }, 0xFF,
        "a byte, 0 to 0xFF");
    // The field could hold up to 255, but the limit is 7, so 8 is refused by the parse and never
    // reaches the cast.
    byte_option(
        "window-code", with_default("Window select code, 0 to 7 (default %u)", board.window_code),
        [](OptionValues& v) -> uint8_t& { return v.options.machine.board.window_code; }, 7,
        "a code, 0 to 7");
    byte_option(
        "sb-code", with_default("SB select code, 0 to 7 (default %u)", board.sb_code),
        [](OptionValues& v) -> uint8_t& { return v.options.machine.board.sb_code; }, 7,
        "a code, 0 to 7");
    add({.name = "sb-error",
         .group = "Board",
         .help = "Status bit 7 (SB error) set from the start",
         .take = flag([board_of](OptionValues& v) -> bool& { return board_of(v).sb_error; })});
    add({.name = "index-no-echo",
         .group = "Board",
         .type = "INDEX",
         .help = "Writing INDEX to the index port does not read back (repeatable)",
         .takes = Takes::Values,
         .number = true,
         .wanted = "an index, 0 to 0xFF",
         .take = [board_of](OptionValues& v, const std::string& s, const std::string&,
                            std::string&) {
             // The option is repeatable, so a value is added to those taken before instead of
             // replacing them. The limit of 0xFF keeps the cast to uint8_t from losing bits.
             const auto n = sim::parse_number(s, 0xFF);
             if (!n) return false;
             board_of(v).index_no_echo.insert(static_cast<uint8_t>(*n));
             return true;
         }});

    // Firmware.
    add({.name = "fw-silent",
         .group = "Firmware",
         .help = "The firmware never answers",
         .take = flag([firmware](OptionValues& v) -> bool& { return firmware(v).silent; })});
    using Field = std::optional<uint32_t> sim::FirmwareConfig::*;
    // One helper serves the 32-bit answers of the firmware: the pointer to member says which field
    // of FirmwareConfig a row fills. Field admits only optional 32-bit members, so a field of
    // another type needs a row written out, as buffer_length has.
    const auto fw_value = [&](std::string_view name, std::string_view type, std::string help,
                              Field field) {
        add({.name = name,
             .group = "Firmware",
             .type = type,
             .help = std::move(help),
             .takes = Takes::Value,
             .number = true,
             .wanted = kValue32,
             .take = value32([firmware, field](OptionValues& v) -> std::optional<uint32_t>& {
                 // The field is looked up in the v of the moment the option is taken. Both
                 // captures are copies, since field is a parameter of fw_value and is gone by
                 // then.
                 return firmware(v).*field;
             })});
    };
    fw_value("fw-ident0", "V", "The ident0 it answers with", &sim::FirmwareConfig::ident0);
    fw_value("fw-ident1", "V", "The ident1 it answers with", &sim::FirmwareConfig::ident1);
    fw_value("fw-error", "V", "The error it answers with", &sim::FirmwareConfig::error);
    fw_value("fw-input-area", "W", "The input_area it answers with",
             &sim::FirmwareConfig::input_area);
    fw_value("fw-output-area", "W", "The output_area it answers with",
             &sim::FirmwareConfig::output_area);
    add({.name = "fw-buffer-length",
         .group = "Firmware",
         .type = "N",
         .help = "The buffer_length it answers with",
         .takes = Takes::Value,
         .number = true,
         .wanted = "a number, 0 to 0xFFFFFFFF",
         .take = [firmware](OptionValues& v, const std::string& s, const std::string&,
                            std::string&) {
             // A length has no negative form, so this goes through parse_number with the full
             // 32-bit limit and not through value32, whose decimals start at -2147483648.
             const auto n = sim::parse_number(s, 0xFFFFFFFFu);
             if (!n) return false;
             firmware(v).buffer_length = *n;
             return true;
         }});
    add({.name = "fw-early-command",
         .group = "Firmware",
         .help = "It sets command to 0 before it writes ident0",
         .take = flag([firmware](OptionValues& v) -> bool& { return firmware(v).early_command; })});
    fw_value("fw-op-error", "V", "The error at each operation's end",
             &sim::FirmwareConfig::op_error);
    add({.name = "fw-hang",
         .group = "Firmware",
         .help = "It never ends an operation",
         .take = flag([firmware](OptionValues& v) -> bool& { return firmware(v).hang; })});

    // Time and input.
    add({.name = "keys",
         .group = "Time and input",
         .type = "SCRIPT",
         .help = "Take the keys from SCRIPT, not the terminal",
         .takes = Takes::Value,
         .opposite = "keys-file",
         .wanted = "a key script",
         .take = [](OptionValues& v, const std::string& s, const std::string&, std::string&) {
             // The script is stored as it stands, and this function refuses nothing, not even an
             // empty one. It goes into OptionValues itself, while the file name of keys-file goes
             // into its options.
             v.keys = s;
             return true;
         }});
    // The two key options name each other in opposite. The names are plain text that the compiler
    // does not check, so renaming one option means changing the other's row too.
    add({.name = "keys-file",
         .group = "Time and input",
         .type = "FILE",
         .help = "Take the keys from the script in FILE",
         .takes = Takes::Value,
         .opposite = "keys",
         .wanted = kFileName,
         .take = file([](OptionValues& v) -> NamedPath& { return v.options.keys_file; })});
    // Virtual and real time are stored in two separate flags, and taking one does not clear the
    // other. It is the opposite fields that mark them as a pair.
    add({.name = "virtual-time",
         .group = "Time and input",
         .help = "Simulated clock runs virtually: waits take no time (default with --keys)",
         .opposite = "real-time",
         .take = flag([](OptionValues& v) -> bool& { return v.virtual_time; })});
    add({.name = "real-time",
         .group = "Time and input",
         .help = "Simulated clock follows the host's clock",
         .opposite = "virtual-time",
         .take = flag([](OptionValues& v) -> bool& { return v.real_time; })});

    // Trace.
    add({.name = "trace",
         .group = "Trace",
         .type = "FILE",
         .help = "Write the trace to FILE, one event a line",
         .takes = Takes::Value,
         .wanted = kFileName,
         .take = file([](OptionValues& v) -> NamedPath& { return v.options.trace; })});
    // serves names the option this one belongs to. The take function does not look whether a trace
    // was asked for; it stores the flag either way.
    add({.name = "trace-io",
         .group = "Trace",
         .help = "Add every port access to the trace",
         .serves = "trace",
         .take = flag([](OptionValues& v) -> bool& { return v.options.trace_io; })});

    // Sound.
    add({.name = "audio",
         .group = "Sound",
         .type = "MODE",
         .help = "The speaker through the host's sound: auto or none (default auto in real "
                 "time, none in virtual time)",
         .takes = Takes::Value,
         .wanted = "auto or none",
         .take = [](OptionValues& v, const std::string& s, const std::string&, std::string&) {
             // The words must match exactly, in lower case. Another text returns false before
             // audio is touched.
             if (s == "auto")
                 v.options.live.audio = LiveOptions::Audio::Auto;
             else if (s == "none")
                 v.options.live.audio = LiveOptions::Audio::None;
             else
                 return false;
             return true;
         }});
    add({.name = "speaker-wav",
         .group = "Sound",
         .type = "FILE",
         .help = "Write the speaker's sound, in simulated time, to FILE (mono 44.1 kHz WAV)",
         .takes = Takes::Value,
         .wanted = kFileName,
         .take = file([](OptionValues& v) -> NamedPath& { return v.options.live.speaker_wav; })});

    // Scope.
    add({.name = "scope",
         .group = "Scope",
         .type = "[=braille|ascii]",
         .help = "Show the DAC outputs live under the console, in braille dots or ascii (real "
                 "time, at a terminal)",
         .takes = Takes::MaybeValue,
         .wanted = "braille or ascii",
         .take = [](OptionValues& v, const std::string& s, const std::string& source,
                    std::string&) {
             // The value may be left out, so an empty text is accepted and handled like "braille".
             if (s == "ascii")
                 v.options.live.scope_ascii = true;
             else if (!s.empty() && s != "braille")
                 return false;
             // Reached only with a mode that was accepted, so a refused one does not switch the
             // scope on. The source is kept beside the flag, as file() keeps it in a NamedPath.
             v.options.live.scope = true;
             v.options.live.scope_source = source;
             return true;
         }});
    char scope_time_wanted[64];
    // The limit in the message is printed from kMaxScopeTime, the same constant the take function
    // compares with, so that the message and the check cannot drift apart.
    std::snprintf(scope_time_wanted, sizeof scope_time_wanted,
                  "seconds, more than 0 and at most %g", sim::to_seconds(kMaxScopeTime));
    // number is false because seconds may have a fraction: print_config then writes the text as a
    // quoted string, where a number would go through toml_integer, which is for whole numbers.
    add({.name = "scope-time",
         .group = "Scope",
         .type = "SECONDS",
         .help = "Seconds across the scope (default: ten 1-2-5 divisions that show three periods "
                 "of the slowest channel)",
         .takes = Takes::Value,
         .number = false,
         .serves = "scope",
         .wanted = scope_time_wanted,
         .take = [](OptionValues& v, const std::string& s, const std::string&, std::string&) {
             // The limits are compared in the unit parse_seconds returns, which is also that of
             // kMaxScopeTime. The conversion to seconds comes last, for the stored value only.
             const auto across = sim::parse_seconds(s);
             if (!across || *across <= 0 || *across > kMaxScopeTime) return false;
             v.options.live.scope_time = sim::to_seconds(*across);
             return true;
         }});
    add({.name = "scope-layout",
         .group = "Scope",
         .type = "LAYOUT",
         .help = "lanes: a lane for each channel, each with its own scale (default); overlay: all "
                 "on one scale",
         .takes = Takes::Value,
         .serves = "scope",
         .wanted = "lanes or overlay",
         .take = [](OptionValues& v, const std::string& s, const std::string&, std::string&) {
             // Other words are turned away first, so the comparison below has two cases left and
             // "not overlay" surely means lanes.
             if (s != "lanes" && s != "overlay") return false;
             v.options.live.scope_overlay = s == "overlay";
             return true;
         }});
    add({.name = "scope-trigger",
         .group = "Scope",
         .type = "CH",
         .help = "The DAC channel whose rising edge starts the trace, 1 to 8 (default: the lowest "
                 "that plays)",
         .takes = Takes::Value,
         .number = true,
         .serves = "scope",
         .wanted = "a channel, 1 to 8",
         .take = [](OptionValues& v, const std::string& s, const std::string&, std::string&) {
             // parse_number limits the value from above only, so 0 would pass it and needs the
             // second check. The channel is stored as the user counts it, from 1.
             const auto n = sim::parse_number(s, 8);
             if (!n || *n < 1) return false;
             v.options.live.scope_trigger = static_cast<int>(*n);
             return true;
         }});
    add({.name = "scope-level",
         .group = "Scope",
         .type = "CODE",
         .help = "The code the trigger's edge rises through (default: the middle of the "
                 "channel's range)",
         .takes = Takes::Value,
         .number = true,
         .serves = "scope",
         .wanted = "a code, -2147483648 to 2147483647",
         .take = [](OptionValues& v, const std::string& s, const std::string&, std::string&) {
             // parse_code and not parse_number, as a trigger level may be negative. With number
             // set, print_config writes the code as a TOML integer without leading zeros: "-007"
             // comes out as -7.
             const auto n = parse_code(s);
             if (!n) return false;
             v.options.live.scope_level = *n;
             return true;
         }});

    // Picture and waveform dump.
    add({.name = "plot",
         .group = "Picture",
         .type = "FILE",
         .help = "At the end, draw what the DAC played (and the ADC inputs a source drives) "
                 "into FILE, a .png or .svg picture",
         .takes = Takes::Value,
         .wanted = "a file name ending in .png or .svg",
         .take = [](OptionValues& v, const std::string& s, const std::string& source,
                    std::string&) {
             // The format is worked out here just to refuse a name with the wrong ending when the
             // options are read, before there is a run to draw. The name is what is kept, not the
             // format.
             if (!picture_format_of(s)) return false;
             v.options.recording.plot = {s, source};
             return true;
         }});
    add({.name = "spectrum",
         .group = "Picture",
         .type = "FILE",
         .help = "At the end, draw the spectrum of each DAC channel that played, with its main "
                 "frequency and strongest spurs marked, into FILE, a .png or .svg picture",
         .takes = Takes::Value,
         .wanted = "a file name ending in .png or .svg",
         .take = [](OptionValues& v, const std::string& s, const std::string& source,
                    std::string&) {
             if (!picture_format_of(s)) return false;
             v.options.recording.spectrum = {s, source};
             return true;
         }});
    // serves holds two names with a bar between them: the window belongs to the plot and to the
    // spectrum, and served_options takes the names apart.
    add({.name = "plot-window",
         .group = "Picture",
         .type = "START:END",
         .help = "Draw and measure only the run from START to END seconds of simulated time",
         .takes = Takes::Value,
         .serves = "plot|spectrum",
         .wanted = "START:END in seconds, START before END",
         .take = [](OptionValues& v, const std::string& s, const std::string&, std::string&) {
             // The text is split at its first colon, and without one it is refused. For "0.5:2"
             // the parts are "0.5" and "2".
             const size_t colon = s.find(':');
             if (colon == std::string::npos) return false;
             const auto from = sim::parse_seconds(std::string_view(s).substr(0, colon));
             const auto to = sim::parse_seconds(std::string_view(s).substr(colon + 1));
             // The upper limit is checked on END alone: START must be below END, so it is within
             // the limit as well. An empty window such as "2:2" is refused. The two tests for a
             // missing value must come first, as the later ones read the values.
             if (!from || !to || *to > sim::kMaxSeconds || *from >= *to) return false;
             // The window is written after the last check, so a refused text leaves no half of it
             // behind. plot_window records that a window was given, which the two times alone
             // could not say.
             RecordingOptions& r = v.options.recording;
             r.plot_window = true;
             r.window_start = *from;
             r.window_end = *to;
             return true;
         }});
    add({.name = "full-scale",
         .group = "Picture",
         .type = "VOLTS",
         .help = "The converters' full scale: the volts of code 32768, so that the lanes' scales "
                 "read in volts",
         .takes = Takes::Value,
         .serves = "plot",
         .wanted = "volts, a number above 0, at most 1000000",
         .take = [](OptionValues& v, const std::string& s, const std::string&, std::string&) {
             // The limit is 1e6 in the code, but a user has to write 1000000, because
             // parse_positive takes no exponent.
             const auto volts = parse_positive(s);
             if (!volts || *volts > 1e6) return false;
             v.options.recording.full_scale = *volts;
             return true;
         }});
    add({.name = "vcd",
         .group = "Waveform dump",
         .type = "FILE",
         .help = "Write a value change dump (timescale 1 us) of the run lines, the speaker, the "
                 "keys and the DAC and ADC channels to FILE",
         .takes = Takes::Value,
         .wanted = kFileName,
         .take = file([](OptionValues& v) -> NamedPath& { return v.options.recording.vcd; })});

    // Signals in and out: the DAC capture and the ADC sources.
    add({.name = "dac-wav",
         .group = "Capture",
         .type = "FILE",
         .help = "Capture DAC channels 1..8 into FILE, an 8-channel WAV at 10 kHz",
         .takes = Takes::Value,
         .wanted = kFileName,
         .take =
             file([](OptionValues& v) -> NamedPath& { return v.options.signals.capture.wav; })});
    add({.name = "dac-wav-format",
         .group = "Capture",
         .type = "FORMAT",
         .help = "pcm16 (the code, clipped; default), pcm32 (the raw 32-bit code: a sound tool\n"
                 "shows 2000 at -120 dBFS) or float (code / 32768, full scale at code 32768)",
         .takes = Takes::Value,
         .serves = "dac-wav",
         .wanted = "pcm16, pcm32 or float",
         .take = [](OptionValues& v, const std::string& s, const std::string&, std::string&) {
             // f is a reference to the setting itself, so the assignments below store straight
             // into the options; an unknown word returns without one.
             DacWavFormat& f = v.options.signals.capture.wav_format;
             if (s == "pcm16")
                 f = DacWavFormat::Pcm16;
             else if (s == "pcm32")
                 f = DacWavFormat::Pcm32;
             else if (s == "float")
                 f = DacWavFormat::Float;
             else
                 return false;
             return true;
         }});
    add({.name = "dac-csv",
         .group = "Capture",
         .type = "FILE",
         .help = "Capture them into FILE as text: time_s,dac1,...,dac8",
         .takes = Takes::Value,
         .wanted = kFileName,
         .take =
             file([](OptionValues& v) -> NamedPath& { return v.options.signals.capture.csv; })});
    add({.name = "adc",
         .group = "ADC sources",
         .type = "CH=SPEC",
         .help = "ADC channel CH (1..8 or all) reads SPEC: sine:HZ[:AMP], square:HZ[:AMP],\n"
                 "triangle:HZ[:AMP], saw:HZ[:AMP], dc:CODE, noise:AMP, wav:FILE[:CHANNEL],\n"
                 "dac:K (repeatable; the last for a channel wins)",
         .takes = Takes::Values,
         .wanted = "CH=SPEC",
         .take = [](OptionValues& v, const std::string& s, const std::string& source,
                    std::string& error) {
             // The parse gives either an assignment or a string that says what is wrong. The
             // string goes out through error, so that the caller can have a closer reason than the
             // wanted phrase "CH=SPEC".
             auto a = parse_adc_assignment(s);
             if (auto* e = std::get_if<std::string>(&a)) {
                 error = *e;
                 return false;
             }
             // The string case has returned above, so the assignment is there to take; std::get
             // would throw otherwise.
             AdcAssignment& got = std::get<AdcAssignment>(a);
             // The parser sees the text alone, so the place the option came from is added here.
             got.source = source;
             // Assignments are kept in the order they are given, which the rule that the last one
             // for a channel wins depends on.
             v.options.signals.adc.assignments.push_back(std::move(got));
             return true;
         }});
    add({.name = "adc-wav",
         .group = "ADC sources",
         .type = "FILE",
         .help = "Short for --adc all=wav:FILE (taken before the --adc options)",
         .takes = Takes::Value,
         .wanted = kFileName,
         .take = [](OptionValues& v, const std::string& s, const std::string& source,
                    std::string&) {
             // The assignment is built field by field and not from an "all=wav:" text, so the file
             // name is taken whole, even one with a colon in it, which in a SPEC may start the
             // channel.
             if (s.empty()) return false;
             AdcAssignment all;
             all.spec.kind = AdcSpec::Wav;
             all.spec.file = s;
             all.source = source;
             auto& list = v.options.signals.adc.assignments;
             // Put at the front, wherever the option stood, so that any --adc comes after it and
             // wins. With "--adc 2=dc:100 --adc-wav in.wav" the list is the file for all channels,
             // then dc:100 for channel 2.
             list.insert(list.begin(), std::move(all));
             return true;
         }});
    add({.name = "adc-loop",
         .group = "ADC sources",
         .help = "A sound file starts again at its end (else 0 after it)",
         .take = flag([](OptionValues& v) -> bool& { return v.options.signals.adc.loop; })});
    add({.name = "seed",
         .group = "ADC sources",
         .type = "N",
         .help = "The noise generator's seed (default 0)",
         .takes = Takes::Value,
         .number = true,
         .wanted = "a number, 0 to 0xFFFFFFFF",
         .take = [](OptionValues& v, const std::string& s, const std::string&, std::string&) {
             // The seed may be any 32-bit value, and 0, the default, may also be given outright.
             const auto n = sim::parse_number(s, 0xFFFFFFFFu);
             if (!n) return false;
             v.options.signals.adc.seed = *n;
             return true;
         }});

    // The summary, for scripts.
    add({.name = "summary",
         .group = "Summary",
         .type = "FILE",
         .help = "At the end, write an account of the run to FILE as JSON: how it ended, each "
                 "operation\nand what each DAC channel played in it (main frequency, peak, "
                 "RMS, THD...), the\nerror lines, the tones",
         .takes = Takes::Value,
         .wanted = kFileName,
         .take = file([](OptionValues& v) -> NamedPath& { return v.options.summary; })});
    // The row only records the wish; the exit status is not decided here.
    add({.name = "fail-on-error",
         .group = "Summary",
         .help = "End with status 4 when the demo printed an error message and the status would "
                 "be 0",
         .take = flag([](OptionValues& v) -> bool& { return v.options.fail_on_error; })});
    return t;
}

}  // namespace

// The table is built on the first call, once, even if threads race for it. It is const and lives
// until the program ends, which is what lets GivenOption keep a pointer to its row.
const std::vector<OptionSpec>& sim_option_table() {
    static const std::vector<OptionSpec> table = make_table();
    return table;
}

// The name is compared exactly and without dashes, as the rows store it. An unknown name gives a
// null pointer, which callers must test: read_config_file turns it into "no such option".
const OptionSpec* find_option(std::string_view name) {
    for (const OptionSpec& o : sim_option_table())
        if (o.name == name) return &o;
    return nullptr;
}

// Splits serves at its bars: "plot|spectrum" gives "plot" and "spectrum", and an empty serves
// gives no names. The results are views, not copies.
std::vector<std::string_view> served_options(const OptionSpec& o) {
    std::vector<std::string_view> out;
    for (std::string_view rest = o.serves; !rest.empty();) {
        const size_t bar = rest.find('|');
        out.push_back(rest.substr(0, bar));
        // The last name has no bar after it. That case must be caught, since npos + 1 wraps to 0
        // and would give the same rest again without end.
        rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
    return out;
}

// Joins the names for a message: one gives "--trace", two give "--plot or --spectrum", and three
// would have a comma between the first two. The first name is tested for before the last, so that
// a single one gets no " or " in front.
std::string served_text(const OptionSpec& o) {
    std::string text;
    const auto names = served_options(o);
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0                  ? ""
                 : i + 1 == names.size() ? " or "
                                         : ", ") +
                std::string("--") + std::string(names[i]);
    return text;
}

// wanted has to read well after the word "want", as "a byte, 0 to 0xFF" does; the rows' wanted
// phrases are written that way. The text goes through quoted() because it is whatever the user
// gave.
std::string bad_value(std::string_view text, std::string_view wanted) {
    return "bad value " + quoted(text) + " (want " + std::string(wanted) + ")";
}

}  // namespace apps
