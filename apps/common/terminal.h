// The terminal as the PC's keyboard, and the signals that end a run.
//
// Terminal puts a terminal into raw mode (no echo, no line buffering, no
// signals from Ctrl-C; output processing stays on so that "\n" starts a new
// line) and decodes what is typed with libtermkey into key words. It puts
// the terminal back as it found it when it is destroyed, and the crash
// handlers put it back when the program dies of a crash signal.
//
// The ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGPIPE unless
// it is ignored) only set a flag; the run notices it (pending_signal) and
// ends in order.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/time.h"

struct TermKey;

namespace apps {

// Host monotonic clock, nanoseconds.
sim::Time host_clock();

class Terminal {
   public:
    // How long a lone Esc waits for the rest of an escape sequence.
    static constexpr int kEscWaitMs = 25;

    // Takes over fd, which must be a terminal; nothing when it is not or
    // its settings cannot be changed.
    static std::unique_ptr<Terminal> open(int fd);
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int fd() const { return fd_; }
    // Reads what the terminal has and appends the key words typed; never
    // blocks. A lone Esc is given once kEscWaitMs have passed without the
    // rest of a sequence (call again after force_deadline()).
    void read_keys(std::vector<uint16_t>& out);
    // Host time at which a pending partial sequence must be taken as it
    // stands, or 0 when none is pending.
    sim::Time force_deadline() const { return force_at_; }
    // The terminal has gone away (end of file or hang-up).
    bool closed() const { return closed_; }

   private:
    Terminal(int fd, const termios& saved, TermKey* tk);
    void drain(std::vector<uint16_t>& out);

    int fd_;
    termios saved_;
    TermKey* tk_;
    sim::Time force_at_ = 0;
    bool closed_ = false;
};

// Installs the handlers of the ending signals (they set a flag). Idempotent.
void install_signal_flags();
// The ending signal received, or 0.
int pending_signal();
// Ends the process by that signal, with its default action.
[[noreturn]] void reraise(int signo);

}  // namespace apps
