// The simulated PC, assembled: which devices it has and how they are wired.
//
//              program (through platform.h)
//               |                      |
//      ports, far memory          CLI/STI, INT 10h/16h/1Ah/21h
//               v                      v
//   +--------- Bus ---------+      Services ---------+
//   | routing, costs, port  |      costs, DOS memory |
//   | log, window fast path |          |             |
//   +--+--------+--------+--+          |             |
//      |        |        |             |             |
//    Board    Bios     Speaker <-------+-------------+
//      |     (data      (timer 2,      |
//   Firmware  area)      port 0x61)    |
//      |        |        |             |
//      +--------+--------+-------------+----> Clock (the present, events,
//                                              polling, real-time pacing)
//
// Every device gets the clock (the time, its events, "activity" for polling
// detection) and the trace, and no more of the machine: the board tells
// the bus that its window moved (WindowObserver), the firmware hears the
// board (BoardListener), the BIOS asks the services' interrupt flag
// (InterruptFlag), the speaker holds the clock's checks open while a burst
// of its writes is open, and the clock asks the BIOS for its next tick when
// the program idles.
//
// Machine::Use makes a machine the one platform.h talks to; the registry
// stays here because every holder of a machine (tests, the programs, the
// benchmarks) makes it current with the machine in hand.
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
    class Use {
       public:
        explicit Use(Machine& m) : previous_(current_) { current_ = &m; }
        ~Use() { current_ = previous_; }

       private:
        Machine* previous_;
    };

    Clock& clock() { return clock_; }
    Bus& bus() { return bus_; }
    Services& services() { return services_; }
    Trace& trace() { return trace_; }

    // --- Devices ------------------------------------------------------------
    bool has_board() const { return config_.board.present; }
    Board& board() { return board_; }
    Bios& bios() { return bios_; }
    Speaker& speaker() { return speaker_; }
    Firmware& firmware() { return firmware_; }

   private:
    static inline Machine* current_ = nullptr;

    // In the order of construction: each is built from those above it.
    MachineConfig config_;
    Trace trace_;
    Clock clock_;
    Board board_;
    Bios bios_;
    Speaker speaker_;
    Firmware firmware_;
    Bus bus_;
    Services services_;
};

}  // namespace sim
