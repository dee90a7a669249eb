// q7sim's options, each declared once: its name, its group in --help, the
// type of its value and the one check every value goes through, its help,
// the option it serves, the option it excludes. The command line, --help,
// the config file and --print-config are all read and written from this
// table (options.cpp, config_file.cpp).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/options/options.h"

namespace apps {

// How an option is given.
enum class Takes {
    Flag,        // --NAME; in the file NAME = true or NAME = false
    Value,       // --NAME VALUE or --NAME=VALUE, once; NAME = VALUE
    Values,      // repeatable: --NAME VALUE each time; NAME = [VALUE, ...] or NAME = VALUE
    MaybeValue,  // --NAME or --NAME=VALUE; NAME = true or NAME = VALUE
};

// What the options' values are taken into, on their way to SimOptions.
struct OptionValues {
    SimOptions options;
    std::string keys;  // --keys, read and checked once the options are all in
    bool virtual_time = false, real_time = false;
};

struct OptionSpec {
    std::string_view name{};   // without the dashes: "board-id"
    std::string_view group{};  // its heading in --help
    std::string_view type{};   // the value as --help shows it ("BYTE"); empty for a flag
    std::string help{};
    Takes takes = Takes::Flag;
    // The values printed as TOML integers (the number options); the others
    // as strings.
    bool number = false;
    // The option it is for, refused without it; or those it is for, one
    // of which it wants, between "|" ("plot|spectrum").
    std::string_view serves{};
    std::string_view opposite{};  // the option it excludes
    bool configurable = true;     // read from the config file and printed into it
    // What a value must be, for "bad value "TEXT" (want WANTED)".
    std::string wanted{};
    // The one check: takes a value (empty for a flag) into the values.
    // False when it is bad: with `error` empty, "bad value" and `wanted`
    // say so; else `error` is what follows "SOURCE: ". `source` names the
    // option as it was given ("--adc", "FILE:LINE: adc").
    std::function<bool(OptionValues&, const std::string& value, const std::string& source,
                       std::string& error)>
        take{};
};

// Every option, in the order of --help: the order in which the values are
// taken and checked, and --print-config writes them.
const std::vector<OptionSpec>& sim_option_table();
// The option of that name (without dashes); null for none.
const OptionSpec* find_option(std::string_view name);

// The options an option serves (none for most).
std::vector<std::string_view> served_options(const OptionSpec& o);
// They as a message names them: "--plot", "--plot or --spectrum".
std::string served_text(const OptionSpec& o);

// "bad value "TEXT" (want WANTED)".
std::string bad_value(std::string_view text, std::string_view wanted);

}  // namespace apps

namespace apps {

// An option as it was given, on the command line or in the config file.
struct GivenOption {
    const OptionSpec* spec = nullptr;
    std::string source;  // "--board-id", or "FILE:LINE: board-id"
    int line = 0;        // its line in the config file; 0 on the command line
    bool on = true;      // false: a flag (or --scope) set to false in the file
    struct Value {
        std::string text;
        std::string source;  // an array's values each have their line
    };
    std::vector<Value> values;  // none for a flag, nor for --scope without one
};

}  // namespace apps
