/*
 * Hands out scratch paths for tests and reads, writes and lists files. temp_dir builds on
 * temp_path, which asks the single TempFolder for the process's folder and puts the running test's
 * name into the file name. GoogleTest owns that TempFolder and calls its TearDown after the tests,
 * which removes the paths handed out before.
 */
#include "tests/support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace testproc {

namespace {

// Every temporary path of a test process lies in one folder of its own,
// made at the first use and removed whole when the tests end, whatever
// they left there.
class TempFolder : public ::testing::Environment {
   public:
    const std::string& path() {
        // A forked child inherits path_ but not the pid, so it makes a folder of its own: pid 101
        // forked from 100 uses q7_101/ and leaves q7_100/ alone.
        if (path_.empty() || owner_ != getpid()) {
            owner_ = getpid();
            path_ = ::testing::TempDir() + "q7_" + std::to_string(owner_) + "/";
            mkdir(path_.c_str(), 0700);
        }
        return path_;
    }
    void TearDown() override {
        if (path_.empty() || owner_ != getpid()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        path_.clear();
    }

   private:
    std::string path_;
    pid_t owner_ = 0;
};

TempFolder* const g_temp_folder =
    static_cast<TempFolder*>(::testing::AddGlobalTestEnvironment(new TempFolder));

}  // namespace

std::string temp_path(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string file;
    if (info) file += std::string(info->test_suite_name()) + "_" + info->name() + "_";
    file += name;
    // Names of parameterised tests hold '/', which would point into folders that do not exist:
    // "a.bin" in Ranges/BoardWatch.Runs/x becomes Ranges_BoardWatch_Runs_x_a.bin.
    for (char& c : file)
        if (c == '/') c = '_';
    const std::string p = g_temp_folder->path() + file;
    unlink(p.c_str());
    return p;
}

std::string temp_dir(const std::string& name) {
    const std::string p = temp_path(name);
    std::error_code ignored;
    // The unlink in temp_path does not remove a directory, so one left by an earlier call with
    // this name goes here, with its old contents.
    std::filesystem::remove_all(p, ignored);
    mkdir(p.c_str(), 0700);
    return p;
}

// Read in blocks: the tests read dumps of many megabytes, which a
// character at a time takes seconds for under the sanitizers.
std::string read_file(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // An interrupted read is tried again; any other error ends the loop with the bytes read so
        // far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

unsigned long long file_size(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return out.good();
}

std::vector<std::string> directory_names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    // readdir promises no order, so sorting lets a test compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testproc
