// Writing all of a buffer to a descriptor.
#pragma once

#include <cstddef>

namespace apps {

// write(2) until all of it is written, again after EINTR. Returns 0, or
// the errno of the write that failed (EIO for one that wrote nothing).
// Async-signal-safe.
int write_all(int fd, const void* data, size_t size);

}  // namespace apps
