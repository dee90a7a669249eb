/*
 * Builds message text without a trailing newline, passing each path through quoted() so that it is
 * escaped and cut, while source and reason go in as given.
 */
#include "apps/host/messages.h"

#include "sim/quoted.h"

namespace apps {

std::string quoted(std::string_view text) {
    return sim::shown(text, kShownLength);
}

std::string cannot_write(std::string_view source, std::string_view path, std::string_view reason) {
    return std::string(source) + ": cannot write " + quoted(path) + ": " + std::string(reason);
}

std::string cannot_read(std::string_view source, std::string_view path, std::string_view reason) {
    return std::string(source) + ": cannot read " + quoted(path) + ": " + std::string(reason);
}

}  // namespace apps
