#include "tests/support/tmux.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/files.h"

namespace testproc {

namespace {

std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string p = dir + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

TmuxPane::TmuxPane(bool utf8) : tmux_(find_in_path("tmux")), dir_(temp_dir("tmux")), utf8_(utf8) {
    write_file(dir_ + "/tmux.conf", "set -g remain-on-exit on\n");
}

TmuxPane::~TmuxPane() {
    if (started_) tmux({"kill-server"});
}

bool TmuxPane::available() {
    return !find_in_path("tmux").empty();
}

Result TmuxPane::tmux(std::vector<std::string> args) {
    std::vector<std::string> argv;
    if (utf8_)
        argv = {"/usr/bin/env", "LC_ALL=C.UTF-8", tmux_, "-u"};
    else
        argv = {tmux_};
    argv.insert(argv.end(), {"-S", dir_ + "/sock"});
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

bool TmuxPane::start(const std::string& command, int cols, int rows, std::string* error) {
    const Result r =
        tmux({"-f", dir_ + "/tmux.conf", "new-session", "-d", "-x", std::to_string(cols), "-y",
              std::to_string(rows), "-s", "t", "sh -c '" + command + "'"});
    if (error) *error = r.err;
    started_ = started_ || r.exited;
    return r.exited && r.status == 0;
}

bool TmuxPane::keys(std::vector<std::string> names) {
    names.insert(names.begin(), {"send-keys", "-t", "t"});
    const Result r = tmux(names);
    return r.exited && r.status == 0;
}

bool TmuxPane::text(const std::string& literal) {
    return keys({"-l", literal});
}

bool TmuxPane::bytes(const std::vector<std::string>& hex) {
    std::vector<std::string> k{"-H"};
    k.insert(k.end(), hex.begin(), hex.end());
    return keys(k);
}

std::string TmuxPane::screen() {
    return tmux({"capture-pane", "-p", "-t", "t"}).out;
}

std::vector<std::string> TmuxPane::lines() {
    std::vector<std::string> out;
    std::istringstream in(screen());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string TmuxPane::display(const std::string& format) {
    const std::string out = tmux({"display-message", "-p", "-t", "t", format}).out;
    return out.substr(0, out.find('\n'));
}

bool TmuxPane::wait_for(const std::function<bool(const std::vector<std::string>&)>& ok) {
    const double end = now_seconds() + kDeadlineSeconds;
    while (now_seconds() < end)
        if (ok(lines())) return true;
    return false;
}

bool TmuxPane::shows(const std::string& text, int times) {
    const double end = now_seconds() + kDeadlineSeconds;
    while (now_seconds() < end) {
        const std::string s = screen();
        int n = 0;
        for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
        if (n >= times) return true;
    }
    return false;
}

}  // namespace testproc
