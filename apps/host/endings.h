// How a run ends on a signal, and the terminal put back whole however it
// ends.
//
// Ending signals only set a flag; the run notices it (pending_signal), ends
// in order (the DSP held in reset, output flushed, the terminal put back)
// and then ends by that signal (reraise). They are SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE unless it is ignored, and every other signal whose
// default action ends the process (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGSTKFLT, SIGPWR, the realtime
// signals) unless it is ignored at start.
//
// SIGWINCH and SIGCONT raise flags a live display polls
// (take_window_changed, take_continued).
//
// Crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP)
// run the crash hook, put the terminal back and end the process with the
// signal. SIGTSTP, SIGTTIN and SIGTTOU put the terminal back and stop;
// when the process goes on (SIGCONT) the terminal is made raw again and
// the keypad mode entered again.
//
// The handlers use async-signal-safe calls only (write, tcsetattr,
// sigaction, raise...), on terminal modes fixed before they are registered.
#pragma once

#include <termios.h>

#include <cstddef>

namespace apps {

// The terminal as found and as used, and the bytes that enter and leave
// its keypad transmit mode.
struct TerminalModes {
    int fd = -1;
    termios saved{};
    termios raw{};
    char enter_keypad[64] = {};
    size_t enter_len = 0;
    char leave_keypad[64] = {};
    size_t leave_len = 0;
};

// The modes the handlers put back (nullptr: no terminal). They must stay
// unchanged while registered.
void set_terminal_modes(const TerminalModes* modes);
// Leaves the keypad mode and puts the saved settings back; enters the raw
// settings and the keypad mode. Async-signal-safe.
void leave_terminal(const TerminalModes& modes);
void enter_terminal(const TerminalModes& modes);

// Installs the handlers of every ending, crash and stop signal. Idempotent.
void install_signal_flags();
// The ending signal received, or 0.
int pending_signal();
// Ends the process by that signal, with its default action.
[[noreturn]] void reraise(int signo);
// Ends the process at once from wherever it is, as a crash would but with
// an exit status: standard output flushed, the crash hook and flushes run,
// the display and the terminal put back, `line` written to standard error
// (as it is: with its newline), then _exit(status). For what the program
// cannot go on without, found out in the middle of anything.
[[noreturn]] void end_at_once(const char* line, int status);
// A live display's own reset (the scope's: scroll region reset, colours
// and cursor back, the cursor to the bottom line): precomputed bytes
// written to fd at a crash and at a stop signal, besides the terminal's
// settings, and by whoever ends the display (write_display_reset). The
// bytes must stay unchanged while registered; nullptr for none.
void set_display_reset(int fd, const char* bytes, size_t len);
// Writes the registered reset bytes, if any. Async-signal-safe.
void write_display_reset();
// The window changed size (SIGWINCH), or the process went on after a stop
// (SIGCONT), since the last call: true once, then false.
bool take_window_changed();
bool take_continued();

// One async-signal-safe callback the crash handler runs before it puts the
// terminal back (nullptr for none).
void set_crash_hook(void (*hook)());
// Async-signal-safe callbacks the crash handler runs after the crash hook,
// each once: what a thread of the program still has to write, finished
// while the crashed thread waits. At most four at once: false when none
// is free. Removing takes one registration of `flush` away.
bool add_crash_flush(void (*flush)());
void remove_crash_flush(void (*flush)());

}  // namespace apps
