/*
 * Reads keys from a terminal in raw mode and turns signals into a flag the program can poll.
 * Terminal::open saves the settings, changes them and starts libtermkey; read_keys feeds it the
 * bytes that have arrived, and drain turns its keys into 16-bit words. The saved settings come
 * back through the destructor or, in a crash, through a handler that reads the same file-level
 * copy, so one Terminal can be open at a time.
 */
#include "apps/common/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termkey.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "sim/terminal_keys.h"

namespace apps {

namespace {

// Holds the latest ending signal; 0 means none came.
volatile sig_atomic_t g_signal = 0;

// What the crash handlers restore (set while a Terminal is open).
termios g_saved;
volatile sig_atomic_t g_saved_fd = -1;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_ending_signal(int signo) {
    g_signal = signo;
}

void on_crash_signal(int signo) {
    const int fd = g_saved_fd;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &g_saved);
    // SA_RESETHAND has put the default action back.
    raise(signo);
}

void install_crash_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_crash_signal;
    sigemptyset(&sa.sa_mask);
    // SA_NODEFER leaves the signal unblocked in its own handler, so the raise there acts at once,
    // with the default action.
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    for (int s : kCrashSignals) sigaction(s, &sa, nullptr);
}

void remove_crash_handlers() {
    for (int s : kCrashSignals) signal(s, SIG_DFL);
}

}  // namespace

sim::Time host_clock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<sim::Time>(ts.tv_sec) * sim::kSecond + ts.tv_nsec;
}

std::unique_ptr<Terminal> Terminal::open(int fd) {
    termios saved;
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return nullptr;
    termios raw = saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_saved = saved;
    // The copy and the handlers are in place before the mode changes, so a crash right after the
    // change still restores the terminal.
    g_saved_fd = fd;
    install_crash_handlers();
    if (tcsetattr(fd, TCSADRAIN, &raw) != 0) {
        g_saved_fd = -1;
        remove_crash_handlers();
        return nullptr;
    }
    // The modes are set above, so libtermkey is told to leave them alone; Ctrl-C is to arrive as a
    // key, as ISIG is off.
    TermKey* tk = termkey_new(fd, TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_CTRLC);
    if (!tk) {
        tcsetattr(fd, TCSADRAIN, &saved);
        g_saved_fd = -1;
        remove_crash_handlers();
        return nullptr;
    }
    termkey_set_waittime(tk, kEscWaitMs);
    termkey_set_canonflags(tk, termkey_get_canonflags(tk) | TERMKEY_CANON_DELBS);
    return std::unique_ptr<Terminal>(new Terminal(fd, saved, tk));
}

Terminal::Terminal(int fd, const termios& saved, TermKey* tk) : fd_(fd), saved_(saved), tk_(tk) {}

Terminal::~Terminal() {
    termkey_destroy(tk_);  // leaves the keypad mode it entered
    tcsetattr(fd_, TCSADRAIN, &saved_);
    // Only after the restore: a crash before this point still finds the settings to put back.
    g_saved_fd = -1;
    remove_crash_handlers();
}

void Terminal::drain(std::vector<uint16_t>& out) {
    TermKeyKey key;
    for (;;) {
        const TermKeyResult r = termkey_getkey(tk_, &key);
        if (r == TERMKEY_RES_KEY) {
            for (uint16_t w : sim::keys::termkey_key_words(key)) out.push_back(w);
            continue;
        }
        if (r == TERMKEY_RES_AGAIN) {
            // The bytes so far may be a whole key or the start of a longer one, as a lone Esc is.
            // The deadline is set once and kept between calls; when it has passed, the key is
            // taken as it stands.
            if (force_at_ == 0) force_at_ = host_clock() + kEscWaitMs * sim::kMillisecond;
            if (host_clock() < force_at_) return;
            force_at_ = 0;
            if (termkey_getkey_force(tk_, &key) != TERMKEY_RES_KEY) return;
            for (uint16_t w : sim::keys::termkey_key_words(key)) out.push_back(w);
            continue;
        }
        force_at_ = 0;
        if (r == TERMKEY_RES_EOF) closed_ = true;
        return;
    }
}

void Terminal::read_keys(std::vector<uint16_t>& out) {
    if (closed_) return;
    char buf[256];
    for (;;) {
        // A timeout of 0 makes this a look without waiting.
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        // Input is tested before hangup, so bytes that came before the terminal went away are
        // still read.
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) closed_ = true;
            break;
        }
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            termkey_push_bytes(tk_, buf, static_cast<size_t>(n));
            force_at_ = 0;  // new bytes: the wait for the rest starts again
            drain(out);
            continue;
        }
        if (n == 0) {
            closed_ = true;
            break;
        }
        if (errno == EINTR) continue;
        closed_ = true;
        break;
    }
    // Needed even when no byte came: this is where an Esc whose wait has run out is delivered.
    drain(out);
}

void install_signal_flags() {
    struct sigaction sa {};
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked poll or read returns EINTR
    for (int s : kEndingSignals) sigaction(s, &sa, nullptr);
    // Output into a pipe whose reader has gone ends the run in the same
    // order, unless whoever started us ignores it (then writes just fail).
    struct sigaction pipe {};
    if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler != SIG_IGN)
        sigaction(SIGPIPE, &sa, nullptr);
}

int pending_signal() {
    return g_signal;
}

void reraise(int signo) {
    signal(signo, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signo);
    // Reached when the default action does not end the process. The status follows the shell's
    // convention: SIGINT, 2, gives 130.
    std::_Exit(128 + signo);
}

}  // namespace apps
