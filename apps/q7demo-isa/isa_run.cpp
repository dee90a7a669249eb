#include "apps/q7demo-isa/isa_run.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/host/endings.h"
#include "apps/host/host_clock.h"
#include "apps/host/std_fds.h"
#include "apps/host/write_all.h"
#include "apps/run/byte_input.h"
#include "apps/run/session.h"
#include "apps/terminal/terminal.h"
#include "apps/terminal/terminal_keys.h"
#include "boardlib/brd.h"
#include "demo/demo.h"

namespace apps {

const char* const kIsaQuestion =
    "this writes to the I/O ports of a QUORLAN-7x board at 0x350 (0x350..0x353, 0x753), "
    "to its SB ports (0x800, 0x801 and 0x818 above an SB base of 0x240, 0x280, 0x320 or "
    "0x340), to the PC speaker's ports 0x42, 0x43 and 0x61, and into the board's memory "
    "window in 0xA0000..0xFFFFF. Is the board installed? [y/N] ";

namespace {

// How a run ends from inside the binding's waits.
struct Ending {
    int status;
    int signo;            // 0, or the signal to end by
    const char* message;  // for stderr, or null
};

constexpr int64_t kMs = 1000000;
// The longest the terminal is waited on at once (the tick deadline is
// the usual bound; this one covers a clock set back).
constexpr int64_t kMaxWait = 100 * kMs;

void check_signal() {
    check_isa_ending();
}

// The local time of day.
int64_t local_time_of_day() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    const time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    int64_t s = local.tm_hour * 3600 + local.tm_min * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec);
    return s * 1000000000LL + ts.tv_nsec;
}

// The terminal (or the bytes of the input) and the host's clock.
class TerminalHost : public isa::Host {
   public:
    explicit TerminalHost(int fd)
        : terminal_(Terminal::open(fd)), input_(fd, false, check_signal) {}

    int64_t time_of_day() override { return local_time_of_day(); }

    void pump(isa::Pc& pc) override {
        check_signal();
        if (terminal_) {
            keys_.clear();
            terminal_->read_keys(keys_);
            if (terminal_->closed()) throw Ending{0, SIGHUP, nullptr};
            for (uint16_t w : keys_) pc.press(w);
            if (!keys_.empty()) last_key_ = host_clock();
            return;
        }
        for (uint8_t byte = 0; input_.read(byte) == ByteInput::Got::Byte;) {
            pc.press(byte_key_word(byte));
            last_key_ = host_clock();
            // One at a time, as the ring empties: a paste does not overrun it.
            if (!pc.bios().ring_empty()) break;
        }
        if (input_.ended() && pc.bios().ring_empty() && host_clock() - last_key_ >= kSpentGrace)
            throw Ending{kSpentStatus, 0, "key script exhausted"};
    }

    void idle(isa::Pc& pc, int64_t until) override {
        std::fflush(stdout);
        int64_t left = until - time_of_day();
        if (left > kMaxWait) left = kMaxWait;
        if (terminal_ && terminal_->force_deadline()) {
            const int64_t force = terminal_->force_deadline() - host_clock();
            if (force < left) left = force;
        }
        if (left > 0) {
            pollfd p{input_.ended() ? -1 : input_.fd(), POLLIN, 0};
            const timespec ts{static_cast<time_t>(left / 1000000000LL),
                              static_cast<long>(left % 1000000000LL)};
            ::ppoll(&p, 1, &ts, nullptr);  // input, time, or a signal: look
        }
        pump(pc);
    }

   private:
    std::unique_ptr<Terminal> terminal_;
    ByteInput input_;
    std::vector<uint16_t> keys_;
    sim::Time last_key_ = host_clock();
};

// The hardware the crash hook holds the DSP in reset through.
std::atomic<isa::Hardware*> g_hardware{nullptr};

// A crash holds the DSP in reset with one write of the control register,
// from what the run last wrote there.
void hold_in_reset_async_safe() {
    isa::Hardware* hw = g_hardware.load();
    const isa::Pc* pc = isa::Pc::current();
    const uint16_t base = brd_base_port();
    if (hw && pc && base) isa::hold_dsp_in_reset_at_crash(*hw, *pc, base);
}

// One line from fd, read a byte at a time so that what follows stays for
// the keys. False at the end of input.
bool read_answer(int fd, std::string* line) {
    line->clear();
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            if (pending_signal()) return false;
            continue;
        }
        if (n != 1) return !line->empty();
        if (c == '\n') return true;
        if (line->size() < 64) *line += c;
    }
}

bool confirmed(const std::string& answer) {
    std::string a;
    for (char c : answer)
        if (c != ' ' && c != '\t' && c != '\r') a += static_cast<char>(c | 0x20);
    return a == "y" || a == "yes";
}

}  // namespace

void end_isa_run(int status, const char* message) {
    throw Ending{status, 0, message};
}

void check_isa_ending() {
    if (const int s = pending_signal()) throw Ending{0, s, nullptr};
}

int run_isa(const IsaRun& r) {
    install_signal_flags();
    std::unique_ptr<isa::Access> real;
    isa::Access* access = r.access;
    if (!access) {
        real = isa::real_access();
        access = real.get();
    }
    const std::string refusal = isa::check_access(*access);
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s: %s\n", r.program, refusal.c_str());
        return kRefusedStatus;
    }
    if (!r.board_is_installed) {
        const std::string question = std::string(r.program) + ": " + kIsaQuestion;
        write_all(r.question_fd, question.data(), question.size());
        std::string answer;
        const bool got = read_answer(r.input_fd, &answer);
        if (const int s = pending_signal()) reraise(s);
        if (!got || !confirmed(answer)) {
            if (!got) write_all(r.question_fd, "\n", 1);
            std::fprintf(stderr, "%s: the board was not said to be installed; no port touched\n",
                         r.program);
            return kNotConfirmedStatus;
        }
    }

    const std::unique_ptr<isa::Hardware> hardware = access->hardware();
    g_hardware.store(hardware.get());
    set_crash_hook(hold_in_reset_async_safe);
    int status = 0;
    int signo = 0;
    const char* message = nullptr;
    StdoutWatch watch;
    {
        std::unique_ptr<isa::Host> host =
            r.make_host ? r.make_host() : std::make_unique<TerminalHost>(r.input_fd);
        isa::Pc pc(*hardware, *host);
        isa::Pc::Use use(pc);
        try {
            if (r.at_start) r.at_start(pc);
            status = demo_main();
        } catch (const Ending& e) {
            status = e.status;
            signo = e.signo;
            message = e.message;
        }
        // Whatever ended the run holds the DSP in reset, as the demo's exit
        // path does.
        if (brd_base_port() != 0) isa::hold_dsp_in_reset(*hardware, brd_base_port());
        if (r.at_end) r.at_end(pc);
        std::fflush(stdout);
    }  // the terminal as it was
    set_crash_hook(nullptr);
    g_hardware.store(nullptr);
    int err = 0;
    const bool lost = watch.lost(&err);
    auto say_lost = [&] {
        if (lost) std::fprintf(stderr, "%s: %s\n", r.program, stdout_error_line(err).c_str());
    };
    if (signo) {
        say_lost();
        reraise(signo);
    }
    if (const int s = pending_signal()) {
        say_lost();
        reraise(s);
    }
    if (message) std::fprintf(stderr, "%s: %s\n", r.program, message);
    say_lost();
    return lost ? kFailStatus : status;
}

}  // namespace apps
