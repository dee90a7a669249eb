#include "apps/host/read_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace apps {

std::string read_whole_file(const std::string& path, size_t limit, std::string& text) {
    text.clear();
    std::FILE* in = std::fopen(path.c_str(), "rbe");
    if (!in) return std::strerror(errno);
    // Read into the string's free room: made once for a regular file's
    // size and the byte beyond (which shows the end, or that it is too
    // long), doubled as it fills for a pipe or a device.
    struct stat st {};
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
        text.reserve(std::min(static_cast<size_t>(st.st_size), limit) + 1);
    else
        text.reserve(65536);
    for (size_t n = 1; n > 0 && text.size() <= limit;) {
        if (text.size() == text.capacity()) text.reserve(2 * text.capacity());
        const size_t at = text.size();
        text.resize(std::min(text.capacity(), limit + 1));
        n = std::fread(text.data() + at, 1, text.size() - at, in);
        text.resize(at + n);
    }
    const int read_errno = errno;
    const bool failed = std::ferror(in);
    std::fclose(in);
    if (failed) return std::strerror(read_errno);
    return "";
}

}  // namespace apps
