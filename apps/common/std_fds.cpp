#include "apps/common/std_fds.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace apps {

void open_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, since the ones below are open.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) _exit(2);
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

StdoutWatch::StdoutWatch() {
    cookie_io_functions_t io{};
    io.write = &StdoutWatch::write_out;
    mine_ = fopencookie(this, "w", io);
    if (!mine_) return;  // then stdout stays as it is
    std::fflush(stdout);
    setvbuf(mine_, nullptr, ::isatty(1) ? _IOLBF : _IOFBF, BUFSIZ);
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
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(1, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!w->failed_) w->err_ = n < 0 ? errno : EIO;
            w->failed_ = true;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

bool StdoutWatch::lost(int* err) {
    const bool flush_failed = std::fflush(stdout) != 0;
    *err = err_;
    return failed_ || flush_failed || std::ferror(stdout);
}

}  // namespace apps
