// The terminal as the PC's keyboard.
//
// Terminal puts a terminal into raw mode (no echo, no line buffering, no
// signals from Ctrl-C; output processing stays on so that "\n" starts a new
// line), enters the keypad transmit mode of its type (TERM), and decodes
// what is typed into key words (KeyDecoder). It puts the terminal back as
// it found it when it is destroyed; the signal handlers (endings.h) put it
// back however else the program ends or stops, and make it raw again when
// the program goes on. Without TERM, or with a type terminfo does not know,
// the keys are decoded from the standard sequences alone and the keypad
// mode is left alone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "apps/host/endings.h"
#include "apps/terminal/key_decoder.h"
#include "sim/time.h"

namespace apps {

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

    int fd() const { return modes_.fd; }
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
    Terminal(const TerminalModes& modes, const char* term);
    void settle(std::vector<uint16_t>& out);

    TerminalModes modes_;
    KeyDecoder decoder_;
    sim::Time force_at_ = 0;
    bool closed_ = false;
};

}  // namespace apps
