/*
 * Closes the old descriptor before holding the new one, unless both numbers match.
 */
#include "apps/host/fd.h"

#include <unistd.h>

namespace apps {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

}  // namespace apps
