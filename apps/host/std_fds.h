// The standard descriptors, made safe to rely on.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace apps {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later takes a standard descriptor's number (a
// trace file on descriptor 1 would get the console text). The first thing
// in main, before any file is opened. Ends the process with status 2 when
// /dev/null cannot be opened.
void open_standard_fds();

// "cannot write standard output: REASON", the reason that of `err` (an
// errno; 0 when the failing write's own was not kept).
std::string stdout_error_line(int err);

// While alive, what is printed to stdout reaches descriptor 1 through a
// stream that keeps the reason of the first write that failed (the C
// library's own stream keeps only that one failed). Buffered as stdout
// was: by lines on a terminal, else in blocks; by lines always when
// `by_lines`. `seen`, when set, is shown the bytes as they leave the
// stream, written or not. One at a time.
class StdoutWatch {
   public:
    explicit StdoutWatch(std::function<void(std::string_view)> seen = {}, bool by_lines = false);
    // Flushes and puts the program's own stdout back.
    ~StdoutWatch();
    StdoutWatch(const StdoutWatch&) = delete;
    StdoutWatch& operator=(const StdoutWatch&) = delete;

    // Flushes; true when anything printed was lost, with *err its errno.
    bool lost(int* err);

   private:
    FILE* saved_ = nullptr;
    FILE* mine_ = nullptr;
    int err_ = 0;
    bool failed_ = false;
    std::function<void(std::string_view)> seen_;

    static ssize_t write_out(void* self, const char* data, size_t size);
};

}  // namespace apps
