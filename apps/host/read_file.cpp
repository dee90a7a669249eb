#include "apps/host/read_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace apps {

std::string read_whole_file(const std::string& path, size_t limit, std::string& text) {
    text.clear();
    std::FILE* in = std::fopen(path.c_str(), "rbe");
    if (!in) return std::strerror(errno);
    char buf[65536];
    for (size_t n; text.size() <= limit &&
                   (n = std::fread(buf, 1, std::min(sizeof buf, limit + 1 - text.size()), in)) > 0;)
        text.append(buf, n);
    const int read_errno = errno;
    const bool failed = std::ferror(in);
    std::fclose(in);
    if (failed) return std::strerror(read_errno);
    return "";
}

}  // namespace apps
