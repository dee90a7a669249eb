/*
 * Starts programs with fork and exec and, in run, collects what they print and how they end. The
 * parent prepares the pipes and the environment before fork; the child then rearranges its
 * descriptors, applies the options and execs. Meanwhile the parent polls the pipes against a
 * deadline until both outputs close, and afterwards reaps the child and translates its wait status
 * into a Result. start_quiet shares only the exec step and leaves the waiting to its caller.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace testproc {

namespace {
// Uses the monotonic clock, so a change of the system's date does not shift a deadline.
long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// This process's environment with `added` in it, made before fork (the
// child only points environ at it).
std::vector<char*> environment_with(const std::vector<std::string>& added) {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // The length includes the '=', so adding "PATH=/bin" compares 5 characters and replaces
        // PATH but not PATHEXT.
        const size_t name = eq ? static_cast<size_t>(eq - *e) + 1 : std::strlen(*e);
        bool replaced = false;
        for (const auto& a : added) replaced = replaced || a.compare(0, name, *e, name) == 0;
        if (!replaced) env.push_back(*e);
    }
    // The entries point into the caller's strings, which must stay alive and unchanged until the
    // exec.
    for (const auto& a : added) env.push_back(const_cast<char*>(a.c_str()));
    env.push_back(nullptr);
    return env;
}
}  // namespace

Result run(const std::vector<std::string>& argv, const std::string& input, int limit_seconds) {
    Options o;
    o.input = input;
    o.limit_seconds = limit_seconds;
    return run(argv, o);
}

// SIGPIPE goes back to its default action: this process ignores it, and an
// ignored signal stays ignored across exec.
[[noreturn]] void exec_as_from_a_shell(const std::vector<std::string>& argv) {
    signal(SIGPIPE, SIG_DFL);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which exit would run and flush a second time.
    _exit(127);
}

pid_t start_quiet(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // A test that dies takes its child along (a long run would go on
        // writing its files).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A child that a test makes crash leaves no core behind.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        exec_as_from_a_shell(argv);
    }
    return pid;
}

Result run(const std::vector<std::string>& argv, const Options& options) {
    const std::string& input = options.input;
    const int limit_seconds = options.limit_seconds;
    Result r;
    std::vector<char*> env;
    if (!options.environment.empty()) env = environment_with(options.environment);
    int in[2], out[2], err[2];
    // Close-on-exec keeps the spare pipe ends out of the program; if it held the write end of its
    // own input, it would never see that input end. When a pipe cannot be made, the default Result
    // says neither exited nor signalled.
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        // With a standard stream closed in the parent, a pipe end may
        // already sit on its number; dup2 then keeps close-on-exec.
        const int ends[3] = {in[0], out[1], err[1]};
        auto closed = [&](int fd) {
            for (int c : options.closed)
                if (c == fd) return true;
            return false;
        };
        for (int fd = 0; fd < 3; ++fd) {
            if (closed(fd)) continue;
            if (ends[fd] == fd)
                fcntl(fd, F_SETFD, 0);
            else
                dup2(ends[fd], fd);
        }
        // After the copies: a pipe end may sit on a number to be closed.
        for (int fd = 0; fd < 3; ++fd)
            if (closed(fd)) close(fd);
        if (!options.stdout_path.empty()) {
            // The file must already exist, as nothing creates it, else the status is 125. A
            // relative path is resolved before the chdir below, while a relative argv[0] is
            // resolved after it.
            const int f = open(options.stdout_path.c_str(), O_WRONLY);
            if (f < 0) _exit(125);
            dup2(f, 1);
            close(f);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        if (options.address_space) {
            const rlimit limit{options.address_space, options.address_space};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        if (!env.empty()) environ = env.data();
        exec_as_from_a_shell(argv);
    }
    // The parent must drop the child's ends: while it held a write end itself, reading the outputs
    // would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Writing to a child that has closed its input now fails with an error instead of killing the
    // test process. The setting stays after run returns.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    const long long deadline = now_ms() + limit_seconds * 1000LL;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        // poll skips negative descriptors and reports no events for them, so a closed stream drops
        // out while the slots keep their places.
        pollfd p[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                       {err_open ? err[0] : -1, POLLIN, 0},
                       {in[1], POLLOUT, 0}};
        // Recomputed every round, so the limit covers the whole run and not each wait.
        const long long left = deadline - now_ms();
        if (left <= 0) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(p, 3, static_cast<int>(left)) < 0 && errno != EINTR) break;
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read too, because the zero-byte read that follows the last data is what
            // marks the stream as closed.
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0)
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            else
                (i == 0 ? out_open : err_open) = false;
        }
        if (in[1] >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(in[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // Closing after the last byte gives the child its end of input; a failed write closes
            // too, since the child no longer reads.
            if (n <= 0 || written == input.size()) {
                close(in[1]);
                in[1] = -1;
            }
        }
    }
    // Still open after a timeout, or when the child closed its outputs before taking all its
    // input. It must close before waitpid, or a child waiting for the end of its input would not
    // finish.
    if (in[1] >= 0) close(in[1]);
    close(out[0]);
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) {
        r.exited = true;
        r.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        r.signal = WTERMSIG(st);
    }
    return r;
}

}  // namespace testproc
