// Texts as a message shows them: on one line, printable, not too long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

// Printable ASCII as it is, every other byte as \xHH.
std::string escaped(std::string_view text);
// The same in double quotes, cut after `max` bytes of text ("..." then).
std::string shown(std::string_view text, size_t max = 40);

}  // namespace sim
