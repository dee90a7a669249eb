// The programs' messages: one line each on stderr, "PROGRAM: WHAT", and
// the pieces they are made of.
#pragma once

#include <string>
#include <string_view>

namespace apps {

// How much of a file name or value a message shows.
constexpr size_t kShownLength = 200;

// A file name or value as a message shows it: in double quotes, escaped
// (sim::shown), cut after kShownLength bytes.
std::string quoted(std::string_view text);

// "SOURCE: cannot write "PATH": REASON" and "SOURCE: cannot read ...":
// SOURCE names the option as it was given ("--trace", "FILE:LINE: trace").
std::string cannot_write(std::string_view source, std::string_view path, std::string_view reason);
std::string cannot_read(std::string_view source, std::string_view path, std::string_view reason);

}  // namespace apps
