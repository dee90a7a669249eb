#include "apps/common/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace apps {

namespace {

int digit_value(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

// Digits in a base, as long as the value stays at most max.
std::optional<uint64_t> parse_digits(std::string_view s, int base, uint64_t max) {
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        const int d = digit_value(c, base);
        if (d < 0) return std::nullopt;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > max) return std::nullopt;
    }
    return v;
}

bool is_hex_prefix(std::string_view s) {
    return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

// A value as a message shows it: quoted, on one line, not too long.
std::string in_quotes(const std::string& s) {
    return sim::shown(s, 200);
}

// An error line as text: a byte outside printable ASCII (a newline, an Esc,
// a byte of UTF-8) in what was typed is shown as \xHH.
std::string printable(const std::string& s) {
    std::string out;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

}  // namespace

std::optional<uint32_t> parse_number(std::string_view text, uint32_t max) {
    const auto v =
        is_hex_prefix(text) ? parse_digits(text.substr(2), 16, max) : parse_digits(text, 10, max);
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

std::optional<uint32_t> parse_value32(std::string_view text) {
    if (is_hex_prefix(text)) return parse_number(text, 0xFFFFFFFFu);
    if (!text.empty() && text[0] == '-') {
        const auto v = parse_digits(text.substr(1), 10, 0x80000000u);
        if (!v) return std::nullopt;
        return static_cast<uint32_t>(0u - static_cast<uint32_t>(*v));
    }
    return parse_number(text, 0xFFFFFFFFu);
}

ParsedOptions parse_sim_options(int argc, const char* const* argv) {
    ParsedOptions out;
    SimOptions& o = out.options;
    sim::BoardConfig& b = o.machine.board;
    sim::FirmwareConfig& f = o.machine.firmware;

    CLI::App app{
        "q7sim: the demo program for the QUORLAN-7x board, run on a simulated PC whose board,\n"
        "firmware, keyboard and clock the options choose.\n"
        "Numbers are decimal or 0x hex; V and W are 32-bit values, decimal with an optional\n"
        "minus or hex up to 0xFFFFFFFF.",
        "q7sim"};
    app.get_formatter()->column_width(30);

    // Every option with a value is taken as text and checked below, so
    // that each bad value gets one line that says what was wanted.
    struct Checked {
        std::string name;
        std::string text;
        CLI::Option* option;
        std::function<bool(const std::string&)> take;  // false: bad value
        std::string wanted;
    };
    std::vector<std::unique_ptr<Checked>> checked;
    auto value_option = [&](const std::string& group, const std::string& name,
                            const std::string& type, const std::string& help,
                            const std::string& wanted,
                            std::function<bool(const std::string&)> take) {
        auto c = std::make_unique<Checked>();
        c->name = name;
        c->wanted = wanted;
        c->take = std::move(take);
        c->option = app.add_option(name, c->text, help)->type_name(type)->group(group);
        checked.push_back(std::move(c));
    };
    auto number_into = [](auto& field, uint32_t max) {
        return [&field, max](const std::string& s) {
            const auto v = parse_number(s, max);
            if (!v) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
            return true;
        };
    };
    auto value_into = [](std::optional<uint32_t>& field) {
        return [&field](const std::string& s) {
            const auto v = parse_value32(s);
            if (!v) return false;
            field = *v;
            return true;
        };
    };
    // A help text with the option's default in it.
    auto with_default = [](const char* format, unsigned value) {
        char text[80];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };

    // Board.
    bool no_board = false;
    app.add_flag("--no-board", no_board, "No board in the PC")->group("Board");
    value_option("Board", "--board-port", "PORT",
                 with_default("The board's base port (default 0x%X)", b.base_port),
                 "a port, 0 to 0xFFFF", number_into(b.base_port, 0xFFFF));
    value_option("Board", "--board-id", "BYTE", with_default("Its ID byte (default 0x%02X)", b.id),
                 "a byte, 0 to 0xFF", number_into(b.id, 0xFF));
    value_option("Board", "--serial", "BYTE",
                 with_default("Its serial byte (default 0x%02X)", b.serial), "a byte, 0 to 0xFF",
                 number_into(b.serial, 0xFF));
    value_option("Board", "--window-code", "N",
                 with_default("Window select code, 0 to 7 (default %u)", b.window_code),
                 "a code, 0 to 7", number_into(b.window_code, 7));
    value_option("Board", "--sb-code", "N",
                 with_default("SB select code, 0 to 7 (default %u)", b.sb_code), "a code, 0 to 7",
                 number_into(b.sb_code, 7));
    app.add_flag("--sb-error", b.sb_error, "Status bit 7 (SB error) set from the start")
        ->group("Board");
    std::vector<std::string> no_echo;
    app.add_option("--index-no-echo", no_echo,
                   "Writing INDEX to the index port does not read back (repeatable)")
        ->type_name("INDEX")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group("Board");

    // Firmware.
    app.add_flag("--fw-silent", f.silent, "The firmware never answers")->group("Firmware");
    const std::string v32 =
        "a 32-bit value: decimal from -2147483648 to 4294967295, or hex up to 0xFFFFFFFF";
    const auto fw_value = [&](const std::string& name, const std::string& type,
                              const std::string& help, std::optional<uint32_t>& field) {
        value_option("Firmware", name, type, help, v32, value_into(field));
    };
    fw_value("--fw-ident0", "V", "The ident0 it answers with", f.ident0);
    fw_value("--fw-ident1", "V", "The ident1 it answers with", f.ident1);
    fw_value("--fw-error", "V", "The error it answers with", f.error);
    fw_value("--fw-input-area", "W", "The input_area it answers with", f.input_area);
    fw_value("--fw-output-area", "W", "The output_area it answers with", f.output_area);
    value_option("Firmware", "--fw-buffer-length", "N", "The buffer_length it answers with",
                 "a number, 0 to 0xFFFFFFFF", number_into(f.buffer_length, 0xFFFFFFFFu));
    app.add_flag("--fw-early-command", f.early_command,
                 "It sets command to 0 before it writes ident0")
        ->group("Firmware");
    fw_value("--fw-op-error", "V", "The error at each operation's end", f.op_error);
    app.add_flag("--fw-hang", f.hang, "It never ends an operation")->group("Firmware");

    // Time and input.
    std::string keys, keys_file;
    auto* keys_opt = app.add_option("--keys", keys, "Take the keys from SCRIPT, not the terminal")
                         ->type_name("SCRIPT")
                         ->group("Time and input");
    auto* keys_file_opt =
        app.add_option("--keys-file", keys_file, "Take the keys from the script in FILE")
            ->type_name("FILE")
            ->group("Time and input");
    bool virtual_time = false, real_time = false;
    auto* vt = app.add_flag("--virtual-time", virtual_time,
                            "Simulated clock runs virtually: waits take no time (default with "
                            "--keys)")
                   ->group("Time and input");
    auto* rt = app.add_flag("--real-time", real_time, "Simulated clock follows the host's clock")
                   ->group("Time and input");
    app.add_option("--trace", o.trace_path, "Write the trace to FILE, one event a line")
        ->type_name("FILE")
        ->group("Trace");
    app.add_flag("--trace-io", o.trace_io, "Add every port access to the trace")->group("Trace");

    // Signals in and out: the DAC capture and the ADC sources.
    CaptureOptions& cap = o.signals.capture;
    AdcOptions& adc = o.signals.adc;
    auto* dac_wav =
        app.add_option("--dac-wav", cap.wav_path,
                       "Capture DAC channels 1..8 into FILE, an 8-channel WAV at 10 kHz")
            ->type_name("FILE")
            ->group("Capture");
    value_option("Capture", "--dac-wav-format", "FORMAT",
                 "pcm16 (the code, clipped; default), pcm32 (the code) or float (code / 32768)",
                 "pcm16, pcm32 or float", [&cap](const std::string& s) {
                     if (s == "pcm16")
                         cap.wav_format = DacWavFormat::Pcm16;
                     else if (s == "pcm32")
                         cap.wav_format = DacWavFormat::Pcm32;
                     else if (s == "float")
                         cap.wav_format = DacWavFormat::Float;
                     else
                         return false;
                     return true;
                 });
    auto* dac_csv = app.add_option("--dac-csv", cap.csv_path,
                                   "Capture them into FILE as text: time_s,dac1,...,dac8")
                        ->type_name("FILE")
                        ->group("Capture");
    std::vector<std::string> adc_specs;
    app.add_option("--adc", adc_specs,
                   "ADC channel CH (1..8 or all) reads SPEC: sine:HZ[:AMP], square:HZ[:AMP],\n"
                   "triangle:HZ[:AMP], saw:HZ[:AMP], dc:CODE, noise:AMP, wav:FILE[:CHANNEL],\n"
                   "dac:K (repeatable; the last for a channel wins)")
        ->type_name("CH=SPEC")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group("ADC sources");
    std::string adc_wav;
    auto* adc_wav_opt =
        app.add_option("--adc-wav", adc_wav,
                       "Short for --adc all=wav:FILE (taken before the --adc options)")
            ->type_name("FILE")
            ->group("ADC sources");
    app.add_flag("--adc-loop", adc.loop, "A sound file starts again at its end (else 0 after it)")
        ->group("ADC sources");
    value_option("ADC sources", "--seed", "N", "The noise generator's seed (default 0)",
                 "a number, 0 to 0xFFFFFFFF", number_into(adc.seed, 0xFFFFFFFFu));
    auto check_signals = [&, dac_wav, dac_csv, adc_wav_opt]() -> std::string {
        if (dac_wav->count() && cap.wav_path.empty())
            return "--dac-wav: bad value \"\" (want a file name)";
        if (dac_csv->count() && cap.csv_path.empty())
            return "--dac-csv: bad value \"\" (want a file name)";
        if (app.count("--dac-wav-format") && !dac_wav->count())
            return "--dac-wav-format: give --dac-wav too";
        if (adc_wav_opt->count()) {
            if (adc_wav.empty()) return "--adc-wav: bad value \"\" (want a file name)";
            AdcAssignment all;
            all.spec.kind = AdcSpec::Wav;
            all.spec.file = adc_wav;
            adc.assignments.push_back(std::move(all));
        }
        for (const auto& text : adc_specs) {
            auto a = parse_adc_assignment(text);
            if (auto* e = std::get_if<std::string>(&a)) return "--adc: " + *e;
            adc.assignments.push_back(std::get<AdcAssignment>(std::move(a)));
        }
        return {};
    };

    app.footer(
        "Key script: each character is its key; <esc> <enter> <space> <bs> <tab>, <up> <down>\n"
        "<left> <right> <home> <end> <pgup> <pgdn> <ins> <del> (gray keys), <kp0>..<kp9>\n"
        "<kp-enter> <kp-minus> <kp-up> <kp-down> <kp-left> <kp-right> (keypad), <f1>..<f10>,\n"
        "<ctrl-c>, <ctrl-break>, <key 0xHHHH> (any key word), <wait SECONDS>, << for \"<\".\n"
        "Exit status: the demo's own; 1 when the trace or a capture cannot be written to its end\n"
        "or memory runs out; 2 for a bad option; 3 when the key script is spent and no key comes\n"
        "for 60 s of simulated time.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out.outcome = ParsedOptions::Help;
        out.text = app.help();
        return out;
    } catch (const CLI::ParseError& e) {
        out.outcome = ParsedOptions::Error;
        out.text = printable(std::string(e.what()) + " (see --help)");
        return out;
    }

    auto error = [&](std::string text) {
        out.outcome = ParsedOptions::Error;
        out.text = printable(text);
        return out;
    };
    // Values, in the order of the options in the help.
    for (const auto& c : checked) {
        if (c->option->count() == 0) continue;
        if (!c->take(c->text))
            return error(c->name + ": bad value " + in_quotes(c->text) + " (want " + c->wanted +
                         ")");
    }
    for (const auto& s : no_echo) {
        const auto v = parse_number(s, 0xFF);
        if (!v)
            return error("--index-no-echo: bad value " + in_quotes(s) +
                         " (want an index, 0 to 0xFF)");
        b.index_no_echo.insert(static_cast<uint8_t>(*v));
    }
    if (const std::string e = check_signals(); !e.empty()) return error(e);
    b.present = !no_board;
    if (keys_opt->count() && keys_file_opt->count())
        return error("--keys and --keys-file: give one of them");
    if (vt->count() && rt->count())
        return error("--virtual-time and --real-time: give one of them");

    if (o.trace_path.empty() && app.count("--trace"))
        return error("--trace: bad value \"\" (want a file name)");
    if (keys_file_opt->count() && keys_file.empty())
        return error("--keys-file: bad value \"\" (want a file name)");

    if (keys_opt->count() || keys_file_opt->count()) {
        char too_long[64];
        std::snprintf(too_long, sizeof too_long, "script too long (at most %zu bytes)",
                      kMaxScriptSize);
        std::string source = "--keys";
        if (keys_file_opt->count()) {
            source = "--keys-file";
            std::FILE* in = std::fopen(keys_file.c_str(), "rb");
            if (!in)
                return error("--keys-file: cannot read " + in_quotes(keys_file) + ": " +
                             std::strerror(errno));
            // At most one byte beyond the limit is read. A read error counts
            // too (a directory opens, then fails to read).
            std::string text;
            char buf[65536];
            for (size_t n;
                 text.size() <= kMaxScriptSize &&
                 (n = std::fread(buf, 1, std::min(sizeof buf, kMaxScriptSize + 1 - text.size()),
                                 in)) > 0;)
                text.append(buf, n);
            const int read_errno = errno;
            const bool failed = std::ferror(in);
            std::fclose(in);
            if (failed)
                return error("--keys-file: cannot read " + in_quotes(keys_file) + ": " +
                             std::strerror(read_errno));
            keys = std::move(text);
        }
        if (keys.size() > kMaxScriptSize) return error(source + ": " + too_long);
        const std::string wrong = sim::check_key_script(keys);
        if (!wrong.empty()) return error(source + ": " + wrong);
        o.have_script = true;
        o.script = std::move(keys);
    }
    o.machine.virtual_time = o.have_script ? !real_time : virtual_time;
    return out;
}

}  // namespace apps
