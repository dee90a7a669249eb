#include "apps/host/endings.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/host/write_all.h"

namespace apps {

namespace {

volatile sig_atomic_t g_signal = 0;
std::atomic<const TerminalModes*> g_modes{nullptr};
std::atomic<void (*)()> g_crash_hook{nullptr};
std::atomic<void (*)()> g_crash_flushes[4] = {};
bool g_installed = false;
volatile sig_atomic_t g_window_changed = 0;
volatile sig_atomic_t g_continued = 0;
struct DisplayReset {
    int fd;
    const char* bytes;
    size_t len;
};
std::atomic<const DisplayReset*> g_display{nullptr};
DisplayReset g_display_slots[2];
int g_display_slot = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Signals whose default action ends the process, besides the ones above.
constexpr int kOtherEndingSignals[] = {
    SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// The handler that ran for each crash signal before ours (a sanitizer's).
struct sigaction g_previous[NSIG];

// The alternate stack, so that a stack overflow still reaches the handler.
alignas(16) char g_alt_stack[64 * 1024];

// Whether this process is in the terminal's foreground process group (a
// process in the background leaves the terminal to the one that is not).
bool in_foreground(int fd) {
    return tcgetpgrp(fd) == getpgrp();
}

void on_ending_signal(int signo) {
    g_signal = signo;
}

bool is_fault(int signo) {
    return signo == SIGSEGV || signo == SIGBUS || signo == SIGFPE || signo == SIGILL;
}

// What a crash does before the process ends, and end_at_once too.
void put_everything_back() {
    // The board is held in reset first: a flush may wait on a slow file.
    if (auto hook = g_crash_hook.load()) hook();
    for (auto& slot : g_crash_flushes)
        if (auto flush = slot.load()) flush();
    write_display_reset();
    if (const TerminalModes* m = g_modes.load()) leave_terminal(*m);
}

void on_crash_signal(int signo, siginfo_t* info, void*) {
    const int saved_errno = errno;
    put_everything_back();
    if (is_fault(signo) && info && info->si_code > 0) {
        // A real fault: returning runs the faulting instruction again, now
        // under the handler from before ours (a sanitizer's report, or the
        // default action with the fault's own address in the core).
        sigaction(signo, &g_previous[signo], nullptr);
        errno = saved_errno;
        return;
    }
    reraise(signo);  // async-signal-safe: signal, sigprocmask, raise, _Exit
}

void on_stop_signal(int signo) {
    const int saved_errno = errno;
    const TerminalModes* m = g_modes.load();
    if (const DisplayReset* d = g_display.load(); d && in_foreground(d->fd)) write_display_reset();
    if (m && in_foreground(m->fd)) leave_terminal(*m);
    // Stop with the default action; the process goes on from here.
    struct sigaction dfl {
    }, ours{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signo, &dfl, &ours);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signo);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    sigaction(signo, &ours, nullptr);
    // Continued (or not stopped at all: a process group without a parent
    // shell to continue it ignores the stop).
    if (m && in_foreground(m->fd)) enter_terminal(*m);
    errno = saved_errno;
}

void on_window_change(int) {
    g_window_changed = 1;
}

void on_continue(int) {
    const int saved_errno = errno;
    g_continued = 1;
    const TerminalModes* m = g_modes.load();
    if (m && in_foreground(m->fd)) enter_terminal(*m);
    errno = saved_errno;
}

bool ignored(int signo) {
    struct sigaction now {};
    return sigaction(signo, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
           now.sa_handler == SIG_IGN;
}

}  // namespace

void leave_terminal(const TerminalModes& m) {
    if (m.leave_len) write_all(m.fd, m.leave_keypad, m.leave_len);
    tcsetattr(m.fd, TCSANOW, &m.saved);
}

void enter_terminal(const TerminalModes& m) {
    tcsetattr(m.fd, TCSANOW, &m.raw);
    if (m.enter_len) write_all(m.fd, m.enter_keypad, m.enter_len);
}

void set_terminal_modes(const TerminalModes* modes) {
    g_modes.store(modes);
}

void set_crash_hook(void (*hook)()) {
    g_crash_hook.store(hook);
}

bool add_crash_flush(void (*flush)()) {
    for (auto& slot : g_crash_flushes) {
        void (*none)() = nullptr;
        if (slot.compare_exchange_strong(none, flush)) return true;
    }
    return false;
}

void remove_crash_flush(void (*flush)()) {
    for (auto& slot : g_crash_flushes) {
        void (*mine)() = flush;
        if (slot.compare_exchange_strong(mine, nullptr)) return;
    }
}

void install_signal_flags() {
    if (g_installed) return;
    g_installed = true;

    struct sigaction sa {};
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked poll or read returns EINTR
    for (int s : kEndingSignals) sigaction(s, &sa, nullptr);
    // Output into a pipe whose reader has gone ends the run in the same
    // order, unless whoever started us ignores it (then writes just fail);
    // so with the other signals that would end the process.
    if (!ignored(SIGPIPE)) sigaction(SIGPIPE, &sa, nullptr);
    for (int s : kOtherEndingSignals)
        if (!ignored(s)) sigaction(s, &sa, nullptr);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        if (!ignored(s)) sigaction(s, &sa, nullptr);

    stack_t old{};
    if (sigaltstack(nullptr, &old) == 0 && (old.ss_flags & SS_DISABLE)) {
        stack_t st{};
        st.ss_sp = g_alt_stack;
        st.ss_size = sizeof g_alt_stack;
        sigaltstack(&st, nullptr);
    }
    struct sigaction crash {};
    crash.sa_sigaction = on_crash_signal;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    for (int s : kCrashSignals) sigaction(s, &crash, &g_previous[s]);

    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    for (int s : kStopSignals)
        if (!ignored(s)) sigaction(s, &stop, nullptr);
    struct sigaction cont {};
    cont.sa_handler = on_continue;
    sigemptyset(&cont.sa_mask);
    cont.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &cont, nullptr);
    struct sigaction winch {};
    winch.sa_handler = on_window_change;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &winch, nullptr);
}

void set_display_reset(int fd, const char* bytes, size_t len) {
    if (!bytes) {
        g_display.store(nullptr);
        return;
    }
    // A slot the handlers are not reading: the other one.
    g_display_slot ^= 1;
    g_display_slots[g_display_slot] = {fd, bytes, len};
    g_display.store(&g_display_slots[g_display_slot]);
}

void write_display_reset() {
    if (const DisplayReset* d = g_display.load()) write_all(d->fd, d->bytes, d->len);
}

bool take_window_changed() {
    if (!g_window_changed) return false;
    g_window_changed = 0;
    return true;
}

bool take_continued() {
    if (!g_continued) return false;
    g_continued = 0;
    return true;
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
    std::_Exit(128 + signo);
}

void end_at_once(const char* line, int status) {
    std::fflush(stdout);
    put_everything_back();
    write_all(2, line, std::strlen(line));
    _exit(status);
}

}  // namespace apps
