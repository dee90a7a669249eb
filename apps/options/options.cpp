/*
 * Turns the command line, and the config file it may name, into one ParsedOptions. Arguments are
 * first only collected, against the option table, with the first mistake remembered. The file's
 * options are then merged in and sorted into table order, each value goes through its option's
 * check into an OptionValues, and the rules between options and the key script are checked last.
 * These steps share the merged list and the OptionValues, so their order matters, and the first
 * error text that isn't empty ends the parse. The help text is built from the same table.
 */
#include "apps/options/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "apps/host/messages.h"
#include "apps/host/read_file.h"
#include "apps/host/version.h"
#include "apps/options/config_file.h"
#include "apps/options/option_table.h"
#include "sim/keyscript.h"
#include "sim/quoted.h"

namespace apps {

namespace {

constexpr const char* kDescription =
    "q7sim: the demo program for the QUORLAN-7x board, run on a simulated PC whose board,\n"
    "firmware, keyboard and clock the options choose.\n"
    "Numbers are decimal or 0x hex; V and W are 32-bit values, decimal with an optional\n"
    "minus or hex up to 0xFFFFFFFF.\n"
    "Usage: q7sim [OPTIONS]\n";

constexpr const char* kFooter =
    "Key script: each character is its key; <esc> <enter> <space> <bs> <tab>, <up> <down>\n"
    "<left> <right> <home> <end> <pgup> <pgdn> <ins> <del> (gray keys), <kp0>..<kp9>\n"
    "<kp-enter> <kp-minus> <kp-up> <kp-down> <kp-left> <kp-right> (keypad), <f1>..<f10>,\n"
    "<ctrl-c>, <ctrl-break>, <key 0xHHHH> (any key word), <wait SECONDS>, << for \"<\".\n"
    "Exit status: 0, the demo's own, on every way it ends, and after --help, --version\n"
    "and --print-config; 1 when the trace or an output file (capture, picture, spectrum,\n"
    "dump, summary, speaker WAV) cannot be written to its end, standard output cannot\n"
    "take the console text or what --help, --version or --print-config print, or memory\n"
    "runs out; 2 for a bad option, value or file, and nothing is started; 3 when the key\n"
    "script is spent and no key comes for 60 s of simulated time; 4 when, with\n"
    "--fail-on-error, the demo printed an error message (a line beginning \"error: \") and\n"
    "the status would be 0. A signal that ends q7sim ends it by that signal (128+N from a\n"
    "shell).\n";

// Width of the left column in --help; continuation lines of a help text are indented by as much.
constexpr size_t kHelpColumn = 30;

// The options of the command line, as given, and what it asks for.
struct CommandLine {
    bool help = false, version = false, print_config = false;
    std::string error;               // the first argument that is wrong
    std::vector<GivenOption> given;  // in the order given, each option once
};

// Compares addresses, as each option has a single spec in the table. The pointer returned points
// into `given` and doesn't outlive a push_back on it.
GivenOption* find_given(std::vector<GivenOption>& given, const OptionSpec* spec) {
    for (GivenOption& g : given)
        if (g.spec == spec) return &g;
    return nullptr;
}

// An error doesn't stop the loop: a --help or --version further along must still be seen, since
// the caller answers those before it looks at `error`.
CommandLine read_command_line(int argc, const char* const* argv) {
    CommandLine c;
    const auto fail = [&c](std::string e) {
        if (c.error.empty()) c.error = std::move(e);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            c.help = true;
            continue;
        }
        // Too short or without dashes: "-x" is called an unknown option, while "-", "--", an empty
        // argument and plain words are "not expected".
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (arg.size() >= 2 && arg[0] == '-' && arg != "--")
                fail(arg + ": no such option (see --help)");
            else
                fail("not expected: " + arg + " (see --help)");
            continue;
        }
        const size_t eq = arg.find('=');
        // Splits at the first '=' only, so "--adc=a=b" gives the name "adc" and the value "a=b".
        // The dashes are already known to be there, so `eq` is at least 2 and the length can't
        // wrap.
        const std::string name = arg.substr(2, eq == std::string::npos ? eq : eq - 2);
        const OptionSpec* spec = find_option(name);
        const std::string source = "--" + name;
        // A bare --help was handled above, so the name "help" gets here only as "--help=...",
        // which is refused.
        if (!spec || name == "help") {
            fail(source + ": no such option (see --help)");
            continue;
        }
        GivenOption g;
        g.spec = spec;
        g.source = source;
        // A `continue` in here goes on with the next argument, and so drops the option; a `break`
        // keeps it.
        switch (spec->takes) {
            case Takes::Flag:
                if (eq != std::string::npos) {
                    fail(source + ": takes no value");
                    continue;
                }
                break;
            case Takes::MaybeValue:
                // The next argument is never taken as the value here, because it could be an
                // option of its own. "--NAME=" gives one empty value, which isn't the same as
                // none.
                if (eq != std::string::npos) g.values.push_back({arg.substr(eq + 1), source});
                break;
            case Takes::Value:
            case Takes::Values:
                if (eq != std::string::npos) {
                    g.values.push_back({arg.substr(eq + 1), source});
                } else if (i + 1 < argc) {
                    // Steps over the argument it takes, so a value that begins with dashes isn't
                    // read as an option.
                    g.values.push_back({argv[++i], source});
                } else {
                    fail(source + ": no value (want " + spec->wanted + ")");
                    continue;
                }
                break;
        }
        if (name == "version") {
            c.version = true;
            continue;
        }
        if (name == "print-config") {
            c.print_config = true;
            continue;
        }
        // A repeat adds its value to the first entry of a Values option, changes nothing for a
        // flag, and is an error for the rest. A Values option has exactly one value at this point,
        // so front() exists.
        if (GivenOption* before = find_given(c.given, spec)) {
            if (spec->takes == Takes::Values)
                before->values.push_back(std::move(g.values.front()));
            else if (spec->takes != Takes::Flag)
                fail(source + ": given twice (give it once)");
            continue;
        }
        c.given.push_back(std::move(g));
    }
    return c;
}

// Works by pointer distance, so `spec` must point into the table's own vector, not to a copy.
size_t table_index(const OptionSpec* spec) {
    return static_cast<size_t>(spec - sim_option_table().data());
}

// The config file read, and the options of both in the order of the
// table: the command line's win over the file's, and over their opposites.
std::string gather(CommandLine& cl, std::vector<GivenOption>& given, NamedPath& config) {
    std::vector<GivenOption> from_file;
    // Comes before the loop that moves entries out of cl.given, since `c` points into it.
    if (const GivenOption* c = find_given(cl.given, find_option("config"))) {
        config = {c->values.front().text, c->source};
        if (config.path.empty()) return c->source + ": " + bad_value("", c->spec->wanted);
        if (std::string e = read_config_file(config.path, from_file); !e.empty()) return e;
    }
    for (GivenOption& g : cl.given)
        if (g.spec->configurable) given.push_back(std::move(g));
    // Marks where the file's options begin. They are compared with the command line's only, so two
    // opposites that are both in the file stay for check_pairs to refuse. A repeatable option
    // given in both places isn't merged: the command line's values replace the file's.
    const size_t from_command_line = given.size();
    for (GivenOption& f : from_file) {
        bool overridden = false;
        for (size_t i = 0; i < from_command_line; ++i)
            overridden =
                overridden || given[i].spec == f.spec || given[i].spec->name == f.spec->opposite;
        if (!overridden) given.push_back(std::move(f));
    }
    std::stable_sort(given.begin(), given.end(), [](const GivenOption& a, const GivenOption& b) {
        return table_index(a.spec) < table_index(b.spec);
    });
    return {};
}

// Every value through its option's one check, in the order of the table.
std::string take_values(const std::vector<GivenOption>& given, OptionValues& v) {
    for (const GivenOption& g : given) {
        // One set to false in the file leaves its default as it is, but stays in the list for
        // --print-config.
        if (!g.on) continue;
        std::string wrong;
        // The empty text stands for "no value". An empty value that was given has an entry in
        // `values` and is checked in the loop below.
        if (g.values.empty()) {
            g.spec->take(v, "", g.source, wrong);
            continue;
        }
        // Each value has its own source, so a bad one in an array of several lines is reported at
        // its own line.
        for (const GivenOption::Value& value : g.values)
            if (!g.spec->take(v, value.text, value.source, wrong))
                return value.source + ": " +
                       (wrong.empty() ? bad_value(value.text, g.spec->wanted) : wrong);
    }
    return {};
}

// An option set to false counts as not given, so it neither conflicts with its opposite nor serves
// another.
const GivenOption* given_on(const std::vector<GivenOption>& given, std::string_view name) {
    for (const GivenOption& g : given)
        if (g.spec->name == name && g.on) return &g;
    return nullptr;
}

// The rules between options: one of two opposites (both from the command
// line, or both from the file, the later one named), and an option for
// another one wants that one.
std::string check_pairs(const std::vector<GivenOption>& given) {
    for (const GivenOption& g : given) {
        if (g.spec->opposite.empty() || !g.on) continue;
        const GivenOption* other = given_on(given, g.spec->opposite);
        if (!other) continue;
        const std::string first(g.spec->name), second(other->spec->name);
        if (g.line == 0) return "--" + first + " and --" + second + ": give one of them";
        const GivenOption& later = g.line > other->line ? g : *other;
        return later.source + ": give one of " + first + " and " + second;
    }
    // Works on the merged list, so trace-io in the file is satisfied by --trace on the command
    // line. Where several options are served, one of them is enough.
    for (const GivenOption& g : given) {
        if (g.spec->serves.empty() || !g.on) continue;
        bool served = false;
        for (std::string_view name : served_options(*g.spec))
            served = served || given_on(given, name) != nullptr;
        if (!served) return g.source + ": wants " + served_text(*g.spec);
    }
    return {};
}

// The key script, from --keys or read from --keys-file, checked.
std::string take_script(const std::vector<GivenOption>& given, OptionValues& v) {
    // Needs take_values to have filled v.keys or the path in o.keys_file, and check_pairs to have
    // refused the two together: a file's text would replace that of --keys.
    const GivenOption* keys = given_on(given, "keys");
    const GivenOption* keys_file = given_on(given, "keys-file");
    if (!keys && !keys_file) return {};
    SimOptions& o = v.options;
    const std::string& from = (keys_file ? keys_file : keys)->source;
    if (keys_file) {
        const std::string wrong = read_whole_file(o.keys_file.path, kMaxScriptSize, v.keys);
        if (!wrong.empty()) return cannot_read(from, o.keys_file.path, wrong);
    }
    if (v.keys.size() > kMaxScriptSize) {
        // The limit is 16 << 20 = 16777216, which makes a message of 40 characters, well within
        // the buffer.
        char too_long[64];
        std::snprintf(too_long, sizeof too_long, "script too long (at most %zu bytes)",
                      kMaxScriptSize);
        return from + ": " + too_long;
    }
    if (const std::string wrong = sim::check_key_script(v.keys); !wrong.empty())
        return from + ": " + wrong;
    // Tells that a script was given, whatever its text; the choice of clock depends on it.
    o.have_script = true;
    o.script = std::move(v.keys);
    return {};
}

}  // namespace

// Has eight entries whatever was asked for; those of options not given are in the list too, as
// they were left.
std::vector<NamedPath> SimOptions::outputs() const {
    return {trace,         live.speaker_wav,    recording.plot,      recording.spectrum,
            recording.vcd, signals.capture.wav, signals.capture.csv, summary};
}

std::vector<NamedPath> SimOptions::inputs() const {
    // These two are listed even when not given, while an ADC source is added only when it is a
    // sound file.
    std::vector<NamedPath> in = {config, keys_file};
    for (const AdcAssignment& a : signals.adc.assignments)
        if (a.spec.kind == AdcSpec::Wav) in.push_back({a.spec.file, a.source});
    return in;
}

std::string sim_help_text() {
    std::string out = kDescription;
    std::string_view group;
    for (const OptionSpec& o : sim_option_table()) {
        if (o.group != group) {
            // A heading is written whenever the group changes, so a group's options must stand
            // together in the table or its heading appears twice.
            group = o.group;
            out += "\n" + std::string(group) + ":\n";
        }
        // A MaybeValue's type follows the name without a space, as its value can only be given
        // after "=".
        std::string left = o.name == "help" ? "-h,--help" : "--" + std::string(o.name);
        if (!o.type.empty())
            left += (o.takes == Takes::MaybeValue ? "" : " ") + std::string(o.type);
        std::string help = o.help;
        if (!o.serves.empty()) help += " (with " + served_text(o) + ")";
        // A left part of 17 characters gets 13 spaces to reach column 30; one of 30 or more gets a
        // single space, and its help starts further right.
        std::string line = "  " + left;
        line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : " ";
        for (size_t at = 0;;) {
            const size_t end = help.find('\n', at);
            line += help.substr(at, end == std::string::npos ? end : end - at) + "\n";
            if (end == std::string::npos) break;
            at = end + 1;
            line += std::string(kHelpColumn, ' ');
        }
        out += line;
    }
    return out + "\n" + kFooter;
}

// --help wins over --version, and both win over any error, so they work beside a wrong argument
// and without the config file being read.
ParsedOptions parse_sim_options(int argc, const char* const* argv) {
    ParsedOptions out;
    CommandLine cl = read_command_line(argc, argv);
    if (cl.help) {
        out.outcome = ParsedOptions::Help;
        out.text = sim_help_text();
        return out;
    }
    if (cl.version) {
        out.outcome = ParsedOptions::Print;
        out.text = std::string(version_text()) + "\n";
        return out;
    }
    // Messages quote arguments and file text as given, so they are escaped here, in the one place
    // errors pass through.
    const auto error = [&out](const std::string& text) {
        out.outcome = ParsedOptions::Error;
        out.text = sim::escaped(text);
        return out;
    };
    if (!cl.error.empty()) return error(cl.error);

    std::vector<GivenOption> given;
    NamedPath config;
    OptionValues v;
    // Values are taken before the pairs are checked, so a bad value is reported ahead of a
    // conflict between options.
    const std::function<std::string()> steps[] = {
        [&] { return gather(cl, given, config); },
        [&] { return take_values(given, v); },
        [&] { return check_pairs(given); },
        [&] { return take_script(given, v); },
    };
    for (const auto& step : steps)
        if (const std::string e = step(); !e.empty()) return error(e);
    SimOptions& o = v.options;
    o.config = config;
    // A script runs on virtual time unless --real-time is given; without one the clock is real
    // unless --virtual-time is given. So --keys alone gives true, --keys with --real-time false,
    // and neither option false.
    o.machine.virtual_time = o.have_script ? !v.real_time : v.virtual_time;
    // Can be checked only once the clock is settled: --scope with --keys is refused unless
    // --real-time is there too.
    if (o.live.scope && o.machine.virtual_time)
        return error(o.live.scope_source + ": shows real time only (not with virtual time)");

    // Comes after all the checks, so options that would be refused for a run are not printed. It
    // prints the merged list, not the values taken from it.
    if (cl.print_config) {
        std::string text;
        if (const std::string e = print_config(given, text); !e.empty()) return error(e);
        out.outcome = ParsedOptions::Print;
        out.text = std::move(text);
    }
    out.options = std::move(o);
    return out;
}

}  // namespace apps
