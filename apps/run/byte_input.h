// Standard input that is not a terminal: its bytes, one at a time, each a
// typed character (byte_key_word). q7demo, q7sim and q7demo-isa read
// piped input through it.
#pragma once

#include <cstdint>

namespace apps {

class ByteInput {
   public:
    enum class Got { Byte, NotYet, End };

    // Reads fd. Blocking: a read waits for the next byte; else a read
    // with nothing there says NotYet. `check` runs whenever a signal
    // interrupts a wait (it may throw to end the run).
    ByteInput(int fd, bool blocking, void (*check)());

    // The next byte, NotYet, or End (end of input, or input that cannot
    // be read; End from then on).
    Got read(uint8_t& byte);

    int fd() const { return fd_; }
    bool ended() const { return ended_; }
    // The last read found nothing yet: worth waiting on.
    bool waiting() const { return waiting_; }

   private:
    int fd_;
    bool blocking_;
    void (*check_)();
    bool ended_ = false;
    bool waiting_ = false;
};

}  // namespace apps
