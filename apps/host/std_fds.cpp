#include "apps/host/std_fds.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "apps/host/exit_status.h"
#include "apps/host/write_all.h"

namespace apps {

void open_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, since the ones below are open.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) _exit(kBadOptionStatus);
        if (null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

std::string stdout_error_line(int err) {
    // A write that failed before and is not tried again leaves no errno:
    // the stream only knows that it failed.
    return std::string("cannot write standard output: ") +
           (err ? std::strerror(err) : "input/output error");
}

StdoutWatch::StdoutWatch(std::function<void(std::string_view)> seen, bool by_lines)
    : seen_(std::move(seen)) {
    cookie_io_functions_t io{};
    io.write = &StdoutWatch::write_out;
    mine_ = fopencookie(this, "w", io);
    if (!mine_) return;  // then stdout stays as it is
    std::fflush(stdout);
    setvbuf(mine_, nullptr, by_lines || ::isatty(1) ? _IOLBF : _IOFBF, BUFSIZ);
    saved_ = stdout;
    stdout = mine_;
}

StdoutWatch::~StdoutWatch() {
    if (!mine_) return;
    std::fflush(mine_);
    stdout = saved_;
    std::fclose(mine_);
}

ssize_t StdoutWatch::write_out(void* self, const char* data, size_t size) {
    auto* w = static_cast<StdoutWatch*>(self);
    if (w->seen_) w->seen_(std::string_view(data, size));
    if (const int err = write_all(1, data, size)) {
        if (!w->failed_) w->err_ = err;
        w->failed_ = true;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

bool StdoutWatch::lost(int* err) {
    const bool flush_failed = std::fflush(stdout) != 0;
    *err = err_;
    return failed_ || flush_failed || std::ferror(stdout);
}

}  // namespace apps
