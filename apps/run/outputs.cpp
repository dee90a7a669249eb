#include "apps/run/outputs.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "apps/host/messages.h"

namespace apps {

namespace {

// Which file a path names: the file itself when it exists, else the name
// it would be created under (its folder resolved).
struct Identity {
    bool exists = false;
    bool device = false;  // a character device: shared freely
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
};

bool same(const Identity& a, const Identity& b) {
    if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
    return !a.exists && !b.exists && a.name == b.name;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> real_path(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return std::nullopt;
    return std::string(buf);
}

// Where a path that does not exist would be created: through links that
// lead nowhere yet, to their target. 0 or the errno that stops it.
int creation_path(std::string path, std::string& out) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat l {};
        if (::lstat(path.c_str(), &l) != 0 || !S_ISLNK(l.st_mode)) {
            out = path;
            return 0;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) return errno;
        target[n] = '\0';
        path = target[0] == '/' ? std::string(target) : folder_of(path) + "/" + target;
    }
    return ELOOP;
}

// Identifies an output's file, or the errno that says it cannot be written.
int output_identity(const std::string& path, Identity& id) {
    if (path.back() == '/') return EISDIR;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (::access(path.c_str(), W_OK) != 0) return errno;
        id.exists = true;
        id.device = S_ISCHR(st.st_mode);
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.name = real_path(path).value_or(path);
        return 0;
    }
    if (errno != ENOENT) return errno;
    std::string created;
    if (const int e = creation_path(path, created)) return e;
    const std::string folder = folder_of(created);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return errno;
    if (!S_ISDIR(dir.st_mode)) return ENOTDIR;
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
    id.name = real_path(folder).value_or(folder) + "/" + base_of(created);
    return 0;
}

// An input's file; none when it does not resolve (reading it says why).
std::optional<Identity> input_identity(const std::string& path) {
    Identity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.device = S_ISCHR(st.st_mode);
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.name = real_path(path).value_or(path);
        return id;
    }
    std::string created;
    if (creation_path(path, created) != 0) return std::nullopt;
    const auto folder = real_path(folder_of(created));
    if (!folder) return std::nullopt;
    id.name = *folder + "/" + base_of(created);
    return id;
}

}  // namespace

std::string Outputs::open(const std::vector<NamedPath>& outputs,
                          const std::vector<NamedPath>& inputs) {
    std::vector<const NamedPath*> given;
    for (const NamedPath& o : outputs)
        if (o.given()) given.push_back(&o);

    // Every path checked before anything is opened.
    std::vector<Identity> ids(given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        const NamedPath& o = *given[i];
        if (const int e = output_identity(o.path, ids[i]))
            return cannot_write(o.source, o.path, std::strerror(e));
        for (size_t j = 0; j < i; ++j)
            if (!ids[i].device && same(ids[i], ids[j]))
                return cannot_write(o.source, o.path, given[j]->source + " writes that file too");
        for (const NamedPath& in : inputs) {
            if (!in.given()) continue;
            const auto input = input_identity(in.path);
            if (input && !input->device && same(ids[i], *input))
                return cannot_write(o.source, o.path, in.source + " reads that file");
        }
    }

    // Opened, none emptied yet; those that did not exist created.
    struct Pending {
        UniqueFd fd;
        std::string created;  // the file this run created, to remove if it must
    };
    std::vector<Pending> pending(given.size());
    auto undo = [&] {
        for (Pending& p : pending) {
            p.fd.reset();
            if (!p.created.empty()) ::unlink(p.created.c_str());
        }
    };
    for (size_t i = 0; i < given.size(); ++i) {
        const NamedPath& o = *given[i];
        int fd = ::open(o.path.c_str(), O_WRONLY | O_CLOEXEC);
        bool created = false;
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(o.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // A link to where no file is yet: its target is created.
            if (fd < 0 && errno == EEXIST)
                fd = ::open(o.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            created = fd >= 0;
        }
        if (fd < 0) {
            const int e = errno;
            undo();
            return cannot_write(o.source, o.path, std::strerror(e));
        }
        pending[i].fd.reset(fd);
        if (created) pending[i].created = real_path(o.path).value_or(o.path);
    }

    // All open: now they are emptied.
    for (size_t i = 0; i < given.size(); ++i) {
        struct stat st {};
        if (::fstat(pending[i].fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            ::ftruncate(pending[i].fd.get(), 0) != 0) {
            const int e = errno;
            undo();
            return cannot_write(given[i]->source, given[i]->path, std::strerror(e));
        }
    }
    for (size_t i = 0; i < given.size(); ++i) {
        opened_.push_back({given[i]->source, std::move(pending[i].fd)});
        if (!pending[i].created.empty()) created_.push_back(pending[i].created);
    }
    return {};
}

void Outputs::remove_created() {
    for (const std::string& path : created_) ::unlink(path.c_str());
    created_.clear();
}

UniqueFd Outputs::take(const NamedPath& output) {
    for (Opened& o : opened_)
        if (o.source == output.source && o.fd) return std::move(o.fd);
    return UniqueFd();
}

}  // namespace apps
