#include "apps/host/std_fds.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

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

}  // namespace apps
