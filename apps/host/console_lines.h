// The demo's error messages, picked out of the bytes it prints: the lines
// the console shows that begin with "error: ". A carriage return starts the
// line over (a progress text the next output overwrites, the blanking
// "\r<79 blanks>\r"), a new line ends it; the message is the line's text
// without the new line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace apps {

class ConsoleErrors {
   public:
    // The longest line kept; the rest of a longer one is dropped.
    static constexpr size_t kMaxLine = 200;

    explicit ConsoleErrors(std::function<void(std::string_view)> on_error)
        : on_error_(std::move(on_error)) {}
    // Bytes printed, in order; a line may be split anywhere between calls.
    void feed(std::string_view bytes);
    // How many error lines there were so far.
    size_t count() const { return count_; }

   private:
    std::function<void(std::string_view)> on_error_;
    std::string line_;
    size_t count_ = 0;
};

}  // namespace apps
