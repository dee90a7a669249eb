// q7sim's config file (--config, --print-config): TOML, read and written
// with toml++ (Debian's libtomlplusplus).
//
// Each option is a top-level key, the long option's name without its
// dashes, with a value: a flag takes true or false; a number a TOML
// integer (0x hex too) or a string; the other values a string; a
// repeatable option an array of them (or one). A value's text goes through
// the option's own check, as on the command line: a number is read as it
// is written in the file ("0x24"). A message about a value that came from
// the file names the file and the line ("board.toml:3: board-id: ...").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/options/option_table.h"

namespace apps {

// Reads the file: the options it gives, in the order of their lines.
// Returns the one line that says what is wrong with it, or "".
std::string read_config_file(const std::string& path, std::vector<GivenOption>& out);

// The options given, in this order, as --config reads them back. Returns
// what is wrong (a value TOML cannot hold), or "" and the text in `out`.
std::string print_config(const std::vector<GivenOption>& given, std::string& out);

}  // namespace apps
