// The simulated PC, assembled: which devices it has and how they are wired.
//
//        the program, through platform.h
//          |                          |
//    ports, far memory        CLI/STI, INT 10h 16h 1Ah 21h
//          v                          v
//   Bus: routing, costs,       Services: interrupt flag, BIOS
//   port log, window           and DOS calls and their costs,
//   fast path                  DOS memory
//     |  carries and drives       |  (calls cost time on the bus)
//     |  the Clock: the present,  |
//     |  events, polling, pacing  |
//     v                           v
//   Board        Bios (data area, keyboard ring, ticks)   Speaker
//     ^ BoardListener                                     (timer 2, port 0x61)
//   Firmware
//
// Every device gets the clock (the time, its events, "activity" for polling
// detection) and the trace, and no more of the machine. What a device must
// tell goes through a narrow interface: the board tells the bus that its
// window moved (WindowObserver) and the firmware what the host wrote
// (BoardListener); the BIOS asks the services' interrupt flag
// (InterruptFlag); the speaker holds the clock's checks open while a burst
// of its writes is open (Clock::hold_checks); the clock asks the BIOS for
// its next tick when the program idles (Clock::set_next_change).
//
// Machine::Use makes a machine the one platform.h talks to. The registry
// stays here: every holder of a machine (tests, the programs, the
// benchmark) makes the machine in hand current, and the binding in
// platform_sim.cpp is its only reader.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "sim/bios.h"
#include "sim/board.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "sim/firmware.h"
#include "sim/services.h"
#include "sim/speaker.h"
#include "sim/taps.h"
#include "sim/time.h"
#include "sim/trace.h"

namespace sim {

// Ends a run from inside the machine (a spent key script, a time limit).
class Halt : public std::exception {
   public:
    Halt(int status, std::string message) : status_(status), message_(std::move(message)) {}
    int status() const { return status_; }
    const char* what() const noexcept override { return message_.c_str(); }

   private:
    int status_;
    std::string message_;
};

struct MachineConfig {
    BoardConfig board;
    FirmwareConfig firmware;
    bool virtual_time = true;
    uint32_t start_ticks = 0;  // BIOS tick count at power-on
    // The clock that real time follows; null for system_host_clock(). Not
    // owned: it outlives the machine.
    HostClock* host_clock = nullptr;
    // Virtual time at which the run is stopped with Halt(kTimeLimitStatus);
    // 0 for none. Tests set one so a fault cannot hang them.
    Time time_limit = 0;
};

class Machine {
   public:
    static constexpr int kTimeLimitStatus = 124;

    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine behind platform.h while a Use is alive.
    static Machine* current() { return current_; }
    // The current machine's bus, or while none is current a bus that
    // refuses every store on its hot path (no window): never null, so that
    // the hot window store makes no test for a machine.
    static Bus& current_bus() { return *current_bus_; }
    class Use {
       public:
        explicit Use(Machine& m) : previous_(current_) { make_current(&m); }
        ~Use() { make_current(previous_); }

       private:
        Machine* previous_;
    };

    Clock& clock() { return bus_.clock(); }
    Bus& bus() { return bus_; }
    Services& services() { return services_; }
    Trace& trace() { return trace_; }
    // What programs around the machine watch and feed (sim/taps.h).
    Taps& taps() { return taps_; }

    // --- Devices ------------------------------------------------------------
    bool has_board() const { return config_.board.present; }
    Board& board() { return board_; }
    Bios& bios() { return bios_; }
    Speaker& speaker() { return speaker_; }
    Firmware& firmware() { return firmware_; }

   private:
    static void make_current(Machine* m) {
        current_ = m;
        current_bus_ = m != nullptr ? &m->bus_ : &no_machine_bus_;
    }
    static inline Machine* current_ = nullptr;
    // Until its construction, the zeros of no_machine_bus_ refuse stores
    // as well: no time is before a store check at 0.
    static Bus no_machine_bus_;
    static inline Bus* current_bus_ = &no_machine_bus_;

    // In the order of construction: each is built from those above it.
    // The bus (with the clock) comes first, so that the hot path finds it
    // where platform.h finds the machine.
    Bus bus_;
    MachineConfig config_;
    Trace trace_;
    Taps taps_;
    Board board_;
    Bios bios_;
    Speaker speaker_;
    Firmware firmware_;
    Services services_;
};

}  // namespace sim
