// The simulated PC's assembly: its devices built and wired together.
#include "sim/machine.h"

namespace sim {

Machine::Machine(const MachineConfig& config)
    : config_(config),
      clock_(config.virtual_time, config.host_clock ? *config.host_clock : system_host_clock()),
      board_(clock_, trace_, config.board),
      bios_(clock_, trace_),
      speaker_(clock_, trace_, bios_),
      firmware_(clock_, trace_, board_, config.firmware),
      bus_(clock_, trace_, board_, bios_, speaker_),
      services_(bus_, clock_, bios_) {
    bios_.set_start_ticks(config.start_ticks);
    bios_.set_interrupt_flag(&services_);
    board_.set_listener(&firmware_);
    board_.set_window_observer(&bus_);
    bus_.window_moved();
    // A polling program waits for an event or the BIOS's next tick.
    clock_.set_next_change([this] { return bios_.next_tick_time(); });
    if (config.time_limit > 0) {
        clock_.schedule(config.time_limit,
                        [] { throw Halt(kTimeLimitStatus, "simulated time limit reached"); });
    }
}

Machine::~Machine() {
    if (current_ == this) current_ = nullptr;
}

}  // namespace sim
