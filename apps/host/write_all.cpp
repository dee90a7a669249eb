/*
 * Loops over write(2), since one call may take only part of the buffer.
 */
#include "apps/host/write_all.h"

#include <errno.h>
#include <unistd.h>

namespace apps {

int write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        // After 3 of 10 bytes, p is 3 further on and 7 remain.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace apps
