/*
 * Drives a private tmux server through its command line: each action is a tmux process of its own,
 * pointed at the socket in the pane's directory. start() has to succeed first, since typing and
 * reading address the session "t" that it creates. A wait tests its condition, blocks on an
 * inotify watch of that directory, and tests again; pipe-pane stirs the watch by appending the
 * pane's output to a file there.
 */
#include "tests/support/tmux.h"

#include <poll.h>
#include <sys/inotify.h>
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
    // Monotonic, so that setting the system clock cannot shorten or stretch a deadline.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

TmuxPane::TmuxPane(bool utf8) : tmux_(find_in_path("tmux")), dir_(temp_dir("tmux")), utf8_(utf8) {
    write_file(dir_ + "/tmux.conf", "set -g remain-on-exit on\n");
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0)
        inotify_add_watch(watch_, dir_.c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
}

TmuxPane::~TmuxPane() {
    if (started_) tmux({"kill-server"});
    if (watch_ >= 0) close(watch_);
}

bool TmuxPane::available() {
    return !find_in_path("tmux").empty();
}

Result TmuxPane::tmux(std::vector<std::string> args) {
    std::vector<std::string> argv;
    // The first call starts the server, which inherits this locale.
    if (utf8_)
        argv = {"/usr/bin/env", "LC_ALL=C.UTF-8", tmux_, "-u"};
    else
        argv = {tmux_};
    argv.insert(argv.end(), {"-S", dir_ + "/sock"});
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

bool TmuxPane::start(const std::string& command, int cols, int rows, std::string* error) {
    // This call brings the server up, so the configuration is given here, before the window
    // exists. `command` goes between single quotes and must hold none itself.
    const Result r =
        tmux({"-f", dir_ + "/tmux.conf", "new-session", "-d", "-x", std::to_string(cols), "-y",
              std::to_string(rows), "-s", "t", "sh -c '" + command + "'"});
    if (error) *error = r.err;
    // Set even when new-session reports failure, since a server may be up by then; the destructor
    // then still ends it.
    started_ = started_ || r.exited;
    if (!(r.exited && r.status == 0)) return false;
    // The pane's output copied into dir() as it comes: each change of the
    // screen wakes the waits. (What came before is on the screen already.)
    tmux({"pipe-pane", "-t", "t", "cat >>" + dir_ + "/output"});
    return true;
}

bool TmuxPane::keys(std::vector<std::string> names) {
    names.insert(names.begin(), {"send-keys", "-t", "t"});
    const Result r = tmux(names);
    return r.exited && r.status == 0;
}

bool TmuxPane::text(const std::string& literal) {
    // "-l" lands behind the target: send-keys -t t -l <literal>.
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
    // Without a newline find gives npos, and substr keeps all of the output.
    return out.substr(0, out.find('\n'));
}

bool TmuxPane::wait_for_change(bool screen) {
    // The next change (or the moment, a backstop should tmux draw the
    // screen only after it copied the output) ends the wait; the changes
    // that came meanwhile are drained, those of the screen's copy alone
    // when only the screen is looked at.
    pollfd p{watch_, POLLIN, 0};
    // A timeout of 50 ms counts as a change, so the caller tests its condition again.
    if (watch_ < 0 || ::poll(&p, 1, 50) <= 0) return true;
    alignas(inotify_event) char events[4096];
    bool changed = false;
    // The watch is non-blocking: once the queue is empty read fails and the loop ends.
    for (ssize_t n; (n = ::read(watch_, events, sizeof events)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (!screen || (e->len > 0 && std::string(e->name) == "output")) changed = true;
            // Events vary in length: `len` counts the padded name behind the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    return changed;
}

bool TmuxPane::wait_until(const std::function<bool()>& ok, bool screen, double seconds) {
    const double end = now_seconds() + seconds;
    for (;;) {
        if (ok()) return true;
        // The condition has been tested at least once before the deadline counts. Changes that do
        // not matter lead back to the clock, not to another test.
        do
            if (now_seconds() >= end) return false;
        while (!wait_for_change(screen));
    }
}

bool TmuxPane::wait_for(const std::function<bool(const std::vector<std::string>&)>& ok) {
    return wait_until([&] { return ok(lines()); }, true);
}

bool TmuxPane::shows(const std::string& text, int times) {
    return wait_until(
        [&] {
            const std::string s = screen();
            int n = 0;
            // Going on one character further counts overlapping matches too: "aa" is found twice
            // in "aaa".
            for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
            return n >= times;
        },
        true);
}

}  // namespace testproc
