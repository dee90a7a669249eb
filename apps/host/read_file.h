// Reading a file the programs take whole (a key script, a config file).
#pragma once

#include <cstddef>
#include <string>

namespace apps {

// Reads the file at `path` into `text`, at most `limit` bytes and one
// beyond (so that a longer file shows itself). A read error counts too: a
// folder opens, then fails to read. Returns the reason it cannot be read
// (strerror), or "".
std::string read_whole_file(const std::string& path, size_t limit, std::string& text);

}  // namespace apps
