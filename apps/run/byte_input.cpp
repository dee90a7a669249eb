/*
 * Hands out a descriptor's bytes singly, keeping no buffer, so bytes not yet asked for stay in the
 * descriptor.
 */
#include "apps/run/byte_input.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

namespace apps {

ByteInput::ByteInput(int fd, bool blocking, void (*check)())
    : fd_(fd), blocking_(blocking), check_(check) {}

ByteInput::Got ByteInput::read(uint8_t& byte) {
    if (ended_) return Got::End;
    for (;;) {
        if (!blocking_) {
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, 0);
            if (r < 0 && errno == EINTR) {
                if (check_) check_();
                continue;
            }
            // A hang-up makes poll return 1, not 0, so the read below gets to see the end.
            if (r == 0) {
                waiting_ = true;
                return Got::NotYet;
            }
        }
        const ssize_t n = ::read(fd_, &byte, 1);
        if (n == 1) {
            waiting_ = false;
            return Got::Byte;
        }
        if (n < 0 && errno == EINTR) {
            if (check_) check_();
            continue;
        }
        // A descriptor set O_NONBLOCK gets here even when blocking_ is true.
        if (n < 0 && errno == EAGAIN) {
            waiting_ = true;
            return Got::NotYet;
        }
        // Zero bytes or any other errno; with waiting_ cleared, Run::wait stops polling this
        // descriptor.
        ended_ = true;
        waiting_ = false;
        return Got::End;
    }
}

}  // namespace apps
