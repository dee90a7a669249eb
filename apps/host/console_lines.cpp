/*
 * Keeps the unfinished line between calls and judges it only at a newline, so text wiped by a
 * carriage return is never counted.
 */
#include "apps/host/console_lines.h"

namespace apps {

void ConsoleErrors::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\r') {
            line_.clear();
        } else if (c == '\n') {
            if (line_.starts_with("error: ")) {
                ++count_;
                if (on_error_) on_error_(line_);
            }
            line_.clear();
        } else if (line_.size() < kMaxLine) {
            line_ += c;
        }
    }
}

}  // namespace apps
