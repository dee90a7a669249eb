#include "apps/terminal/terminal.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "apps/host/host_clock.h"
#include "apps/host/write_all.h"
#include "apps/terminal/keypad_strings.h"

namespace apps {

std::unique_ptr<Terminal> Terminal::open(int fd) {
    TerminalModes modes;
    modes.fd = fd;
    if (!isatty(fd) || tcgetattr(fd, &modes.saved) != 0) return nullptr;
    modes.raw = modes.saved;
    modes.raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    modes.raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.raw.c_cc[VMIN] = 1;
    modes.raw.c_cc[VTIME] = 0;

    const char* term = std::getenv("TERM");
    const KeypadStrings keypad = keypad_strings(term);
    if (keypad.enter.size() < sizeof modes.enter_keypad &&
        keypad.leave.size() < sizeof modes.leave_keypad) {
        std::memcpy(modes.enter_keypad, keypad.enter.data(), keypad.enter.size());
        modes.enter_len = keypad.enter.size();
        std::memcpy(modes.leave_keypad, keypad.leave.data(), keypad.leave.size());
        modes.leave_len = keypad.leave.size();
    }

    std::unique_ptr<Terminal> t(new Terminal(modes, term));
    install_signal_flags();
    // Registered before the terminal changes: a signal meanwhile puts back
    // what it may have seen changed.
    set_terminal_modes(&t->modes_);
    if (tcsetattr(fd, TCSADRAIN, &t->modes_.raw) != 0) {
        set_terminal_modes(nullptr);
        return nullptr;
    }
    enter_terminal(t->modes_);
    return t;
}

Terminal::Terminal(const TerminalModes& modes, const char* term) : modes_(modes), decoder_(term) {}

Terminal::~Terminal() {
    set_terminal_modes(nullptr);
    // The keypad mode left, then the settings as found once all is out.
    write_all(modes_.fd, modes_.leave_keypad, modes_.leave_len);
    tcsetattr(modes_.fd, TCSADRAIN, &modes_.saved);
}

// After bytes or a wait: a partial sequence waits kEscWaitMs from the last
// byte for its rest, then is taken as it stands.
void Terminal::settle(std::vector<uint16_t>& out) {
    if (!decoder_.pending()) {
        force_at_ = 0;
        return;
    }
    if (force_at_ == 0) force_at_ = host_clock() + kEscWaitMs * sim::kMillisecond;
    if (host_clock() < force_at_) return;
    force_at_ = 0;
    decoder_.force(out);
}

void Terminal::read_keys(std::vector<uint16_t>& out) {
    if (closed_) return;
    char buf[256];
    for (;;) {
        pollfd p{modes_.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) closed_ = true;
            break;
        }
        const ssize_t n = ::read(modes_.fd, buf, sizeof buf);
        if (n > 0) {
            decoder_.push(std::string_view(buf, static_cast<size_t>(n)), out);
            force_at_ = 0;  // new bytes: the wait for the rest starts again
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
    settle(out);
}

}  // namespace apps
