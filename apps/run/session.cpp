#include "apps/run/session.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "apps/host/console_lines.h"
#include "apps/host/endings.h"
#include "apps/host/host_clock.h"
#include "apps/host/messages.h"
#include "apps/host/std_fds.h"
#include "apps/run/byte_input.h"
#include "apps/run/trace_file.h"
#include "apps/terminal/terminal.h"
#include "apps/terminal/terminal_keys.h"
#include "boardlib/brd.h"
#include "demo/demo.h"

namespace apps {

namespace {

// Halt statuses of the session's own ends.
constexpr int kSignalHalt = 1000;  // + the signal number
constexpr int kSpentHalt = 999;
constexpr int kInterruptHalt = 998;

[[noreturn]] void halt_for_signal(int signo) {
    throw sim::Halt(kSignalHalt + signo, "signal");
}

void check_signal() {
    if (const int s = pending_signal()) halt_for_signal(s);
}

// Standard input that is not a terminal: its bytes as typed characters.
class TypedBytes {
   public:
    TypedBytes(int fd, bool blocking) : input_(fd, blocking, check_signal) {}

    sim::KeyTypist::Next next() {
        using Next = sim::KeyTypist::Next;
        uint8_t byte = 0;
        switch (input_.read(byte)) {
            case ByteInput::Got::Byte:
                return {Next::Step, sim::ScriptStep::press(byte_key_word(byte))};
            case ByteInput::Got::NotYet:
                return {Next::NotYet};
            default:
                return {Next::Spent};
        }
    }
    int fd() const { return input_.fd(); }
    // The typist asked and there was nothing yet: worth waiting on.
    bool waiting() const { return input_.waiting(); }

   private:
    ByteInput input_;
};

// The machine a crash holds the DSP of in reset.
std::atomic<sim::Machine*> g_crash_machine{nullptr};

// A crash holds the DSP in reset, as every other ending does, and still
// leaves the trace whole: the held-back port lines are written out, then
// the reset, before the process dies.
void on_crash() {
    sim::Machine* m = g_crash_machine.load();
    const bool reset = m && brd_base_port() != 0;
    if (reset) m->board().hold_in_reset_at_crash();
    flush_trace_async_safe();
    if (reset) trace_event_async_safe(m->clock().now(), "dsp-reset");
}

struct CrashMachine {
    explicit CrashMachine(sim::Machine& m) { g_crash_machine.store(&m); }
    ~CrashMachine() { g_crash_machine.store(nullptr); }
};

class Run {
   public:
    explicit Run(const Session& s)
        : s_(s),
          console_errors_([this](std::string_view line) {
              for (const auto& a : s_.attachments) a->console_error(machine_.clock().now(), line);
          }),
          stdout_(
              [this](std::string_view bytes) {
                  // From inside the C library's stream: nothing may leave.
                  try {
                      console_errors_.feed(bytes);
                  } catch (const std::bad_alloc&) {
                  }
              },
              s.console_by_lines),
          own_(s.on_machine ? nullptr : std::make_unique<sim::Machine>(s.machine)),
          machine_(s.on_machine ? *s.on_machine : *own_),
          reported_(s.attachments.size(), false) {}

    int go() {
        sim::Machine::Use use(machine_);
        CrashMachine crash(machine_);
        if (own_) machine_.trace().set_keep(false);
        if (s_.trace) {
            trace_.emplace(s_.trace.get(), s_.trace_path);
            machine_.trace().set_sink([this](const sim::TraceEvent& e) {
                trace_->line(sim::format_trace_line(e), sim::is_port_access(e.name));
            });
        }
        machine_.bus().set_trace_io(s_.trace_io);
        if (s_.at_start) s_.at_start(machine_);
        for (const auto& a : s_.attachments) a->attach(machine_);

        int status;
        try {
            // Piped input in virtual time may block here for its first
            // byte: a signal meanwhile ends the run too.
            set_up_input();
            schedule_pulse();
            if (!machine_.clock().virtual_time())
                machine_.clock().set_idle_waiter([this](sim::Time t) { wait(t); });
            status = demo_main();
        } catch (const sim::Halt& h) {
            status = halted(h);
        } catch (const std::bad_alloc&) {
            status = out_of_memory();
        }
        finish();
        if (stdout_failed()) status = kFailStatus;
        if (trace_failed()) status = kFailStatus;
        if (attachments_failed() && status == 0) status = kFailStatus;
        if (s_.fail_on_error && status == 0 && console_errors_.count() > 0)
            status = kDemoErrorStatus;
        status = report_end(status);
        // A signal that came too late for the run to notice (the last
        // flush into a pipe without its reader) still ends the process.
        if (s_.host_signals)
            if (const int s = pending_signal()) reraise(s);
        return status;
    }

   private:
    void set_up_input() {
        if (s_.have_script) {
            typist_ = std::make_unique<sim::KeyTypist>(machine_.clock(), machine_.bios(),
                                                       sim::KeyTypist::script(s_.script));
        } else if ((terminal_ = Terminal::open(s_.input_fd))) {
            return;
        } else {
            bytes_.emplace(s_.input_fd, machine_.clock().virtual_time());
            typist_ = std::make_unique<sim::KeyTypist>(machine_.clock(), machine_.bios(),
                                                       [this] { return bytes_->next(); });
        }
        typist_->set_on_spent([this] {
            spent_event_ = machine_.clock().schedule_in(
                kSpentGrace, [] { throw sim::Halt(kSpentHalt, "spent"); });
        });
        typist_->start();
    }

    void schedule_pulse() {
        sim::Clock& clock = machine_.clock();
        // A backstop: an idle machine is not woken for it (the idle waiter
        // looks for signals and keys itself).
        const sim::Time at = clock.now() + (clock.virtual_time() ? kVirtualPulse : kRealPulse);
        pulse_event_ = clock.schedule_background(at, [this] {
            pulse_event_ = 0;
            check_signal();
            if (s_.interrupted && s_.interrupted()) throw sim::Halt(kInterruptHalt, "interrupted");
            // The speaker's record of finished tones is for tests: a run
            // forgets it (not within a burst of writes, which it would end).
            if (!machine_.speaker().pending()) machine_.speaker().clear();
            for (const auto& a : s_.attachments) a->pulse(machine_);
            if (terminal_) take_terminal_keys();
            schedule_pulse();
        });
    }

    // Keys typed at the terminal go into the ring as they come, as from a
    // real keyboard.
    bool take_terminal_keys() {
        keys_.clear();
        terminal_->read_keys(keys_);
        if (terminal_->closed()) halt_for_signal(SIGHUP);
        for (uint16_t w : keys_) machine_.bios().press(w);
        return !keys_.empty();
    }

    // Real time: the program polls and nothing it can see is due before
    // `until` (INT64_MAX: nothing at all). Blocks on the terminal (or the
    // input) until then, or until a key.
    void wait(sim::Time until) {
        sim::Clock& clock = machine_.clock();
        const bool forever = until == INT64_MAX;
        const sim::Time deadline = forever ? INT64_MAX : host_clock() + (until - clock.now());
        for (;;) {
            check_signal();
            const sim::Time force = terminal_ ? terminal_->force_deadline() : 0;
            const sim::Time stop = force && force < deadline ? force : deadline;
            const sim::Time left = stop == INT64_MAX ? INT64_MAX : stop - host_clock();
            if (left <= 0) {
                // A lone Esc whose wait for the rest of a sequence is over.
                if (force) {
                    clock.follow_host_now();
                    if (take_terminal_keys()) return;
                }
                if (stop == deadline) return;
                continue;
            }
            pollfd p{-1, POLLIN, 0};
            if (terminal_)
                p.fd = terminal_->fd();
            else if (bytes_ && bytes_->waiting())
                p.fd = bytes_->fd();
            timespec ts{static_cast<time_t>(left / sim::kSecond),
                        static_cast<long>(left % sim::kSecond)};
            // time, or EINTR: look again
            if (::ppoll(&p, 1, left == INT64_MAX ? nullptr : &ts, nullptr) <= 0) continue;
            // What came comes at the host's present; what fell due meanwhile
            // (nothing the program reads) runs once the waiter returns.
            clock.follow_host_now();
            if (terminal_) {
                if (take_terminal_keys()) return;
            } else {
                typist_->poke();
                return;
            }
        }
    }

    int halted(const sim::Halt& h) {
        const int code = h.status();
        // Whatever ends the run holds the DSP in reset, as the demo's exit
        // path would.
        if (brd_base_port() != 0) machine_.board().hold_in_reset();
        if (code > kSignalHalt) {
            const int signo = code - kSignalHalt;
            end_.how = "signal";
            const char* abbrev = sigabbrev_np(signo);
            end_.signal = abbrev ? std::string("SIG") + abbrev : std::to_string(signo);
            finish();
            stdout_failed();
            trace_failed();
            attachments_failed();
            report_end(128 + signo);
            reraise(signo);
        }
        if (code == kInterruptHalt) {
            end_.how = "interrupted";
            return kInterruptedStatus;
        }
        if (code == kSpentHalt) {
            end_.how = "key script spent";
            std::fflush(stdout);
            std::fprintf(stderr, "%s: key script exhausted\n", s_.program);
            return kSpentStatus;
        }
        if (code == sim::Machine::kTimeLimitStatus) end_.how = "time limit";
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", s_.program, h.what());
        return code;
    }

    int out_of_memory() {
        end_.how = "out of memory";
        if (brd_base_port() != 0) machine_.board().hold_in_reset();
        std::fflush(stdout);
        std::fprintf(stderr, "%s: out of memory\n", s_.program);
        return kFailStatus;
    }

    // Once, at the end: the console text did not all reach standard output.
    bool stdout_failed() {
        if (stdout_reported_) return true;
        int err = 0;
        if (!stdout_.lost(&err)) return false;
        stdout_reported_ = true;
        std::fprintf(stderr, "%s: %s\n", s_.program, stdout_error_line(err).c_str());
        return true;
    }

    // Once, at the end: the trace lost lines.
    bool trace_failed() {
        if (!trace_ || !trace_->error()) return false;
        if (!trace_reported_) {
            trace_reported_ = true;
            std::fprintf(
                stderr, "%s: %s\n", s_.program,
                cannot_write(s_.trace_source, trace_->name(), std::strerror(trace_->error()))
                    .c_str());
        }
        return true;
    }

    // Once, at the end: what the attachments have to say; true when one of
    // them failed.
    bool attachments_failed() {
        bool failed = false;
        for (size_t i = 0; i < s_.attachments.size(); ++i) {
            const auto& a = s_.attachments[i];
            const std::string notice = a->notice();
            if (!notice.empty()) std::fprintf(stderr, "%s: %s\n", s_.program, notice.c_str());
            const std::string error = a->error();
            if (error.empty()) continue;
            failed = true;
            reported_[i] = true;
            std::fprintf(stderr, "%s: %s\n", s_.program, error.c_str());
        }
        return failed;
    }

    // Once the status is known: the run's end, to what reports on it, and
    // what went wrong with those reports. The status, kFailStatus when a
    // report failed and it would be 0.
    int report_end(int status) {
        if (ended_) return status;
        ended_ = true;
        end_.status = status;
        for (const auto& a : s_.attachments) a->ended(end_);
        bool failed = false;
        for (size_t i = 0; i < s_.attachments.size(); ++i) {
            if (reported_[i]) continue;
            const std::string error = s_.attachments[i]->error();
            if (error.empty()) continue;
            failed = true;
            std::fprintf(stderr, "%s: %s\n", s_.program, error.c_str());
        }
        return failed && status == 0 ? kFailStatus : status;
    }

    void finish() {
        if (finished_) return;
        finished_ = true;
        std::fflush(stdout);
        if (trace_) trace_->flush();
        machine_.clock().set_idle_waiter(nullptr);
        if (pulse_event_) machine_.clock().cancel(pulse_event_);
        if (spent_event_) machine_.clock().cancel(spent_event_);
        pulse_event_ = spent_event_ = 0;
        typist_.reset();
        terminal_.reset();  // the terminal as it was
        end_.time = machine_.clock().now();
        for (const auto& a : s_.attachments) a->finish(machine_);
        if (s_.at_end) s_.at_end(machine_);
    }

    const Session& s_;
    ConsoleErrors console_errors_;  // the demo's error lines, from what it prints
    StdoutWatch stdout_;
    std::unique_ptr<sim::Machine> own_;
    sim::Machine& machine_;
    sim::Clock::EventId pulse_event_ = 0, spent_event_ = 0;
    std::vector<bool> reported_;  // an attachment's error was printed
    RunEnd end_;
    bool ended_ = false;
    std::optional<TraceFile> trace_;
    bool trace_reported_ = false;
    bool stdout_reported_ = false;
    bool finished_ = false;
    std::unique_ptr<Terminal> terminal_;
    std::optional<TypedBytes> bytes_;
    std::unique_ptr<sim::KeyTypist> typist_;
    std::vector<uint16_t> keys_;
};

}  // namespace

int run_session(const Session& session) {
    if (session.host_signals) {
        install_signal_flags();
        set_crash_hook(on_crash);
    }
    try {
        Run run(session);
        return run.go();
    } catch (const std::bad_alloc&) {
        // The machine could not be built (a run that has begun ends itself).
        std::fflush(stdout);
        std::fprintf(stderr, "%s: out of memory\n", session.program);
        return kFailStatus;
    }
}

}  // namespace apps
