// The simulated PC's assembly: its devices built and wired together.
#include "sim/machine.h"

namespace sim {

Bus Machine::no_machine_bus_(true, system_host_clock());

Machine::Machine(const MachineConfig& config)
    : bus_(config.virtual_time, config.host_clock ? *config.host_clock : system_host_clock()),
      config_(config),
      board_(bus_.clock(), trace_, config.board),
      bios_(bus_.clock(), trace_),
      speaker_(bus_.clock(), trace_, bios_),
      firmware_(bus_.clock(), trace_, board_, config.firmware),
      services_(bus_, bus_.clock(), bios_) {
    bios_.set_start_ticks(config.start_ticks);
    board_.set_taps(&taps_);
    bios_.set_taps(&taps_);
    speaker_.set_taps(&taps_);
    firmware_.set_taps(&taps_);
    bios_.set_interrupt_flag(&services_);
    board_.set_listener(&firmware_);
    bus_.attach(trace_, board_, bios_, speaker_);
    board_.set_window_observer(&bus_);
    // A polling program waits for an event or the BIOS's next tick.
    clock().set_next_change([this] { return bios_.next_tick_time(); });
    if (config.time_limit > 0) {
        clock().schedule(config.time_limit,
                         [] { throw Halt(kTimeLimitStatus, "simulated time limit reached"); });
    }
}

Machine::~Machine() {
    if (current_ == this) make_current(nullptr);
}

}  // namespace sim
