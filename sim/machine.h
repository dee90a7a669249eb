// The simulated PC: a bus that routes port and far-memory accesses to the
// devices behind them, one clock, an event scheduler and the trace.
//
// Time. Every bus access costs a little simulated time. In virtual time the
// clock moves only by those costs and, when the program is polling with
// nothing changing, jumps straight to the next thing due (a scheduled event
// or the next BIOS tick). In real time the clock follows the host's
// monotonic clock, and a polling program is parked in the idle waiter (the
// terminal) until the next thing due or a key.
//
// Polling is recognised as an emulator recognises a halt: a run of reads
// that return what they returned before, at addresses read before, with no
// write in between that changes anything (index port selections and
// interrupt flag changes do not count as changes).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/bios.h"
#include "sim/board.h"
#include "sim/firmware.h"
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

struct IoAccess {
    enum Kind : uint8_t { In8, Out8, In16, Out16 };
    Kind kind;
    uint16_t port;
    uint16_t value;
};

// The host's monotonic clock, which a machine in real time follows and
// waits on: nanoseconds from an arbitrary origin. Tests put in a clock of
// their own.
class HostClock {
   public:
    virtual ~HostClock() = default;
    virtual Time now() = 0;
    // Returns once now() has reached t (at once when it has).
    virtual void sleep_until(Time t) = 0;
};

// CLOCK_MONOTONIC, and clock_nanosleep on it.
HostClock& system_host_clock();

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

    // --- Bus ------------------------------------------------------------
    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);
    uint16_t in16(uint16_t port);
    void out16(uint16_t port, uint16_t value);

    uint16_t peek16(uint16_t seg, uint16_t off) {
        step(kMemoryAccessCost);
        const uint32_t phys = (static_cast<uint32_t>(seg) << 4) + off;
        const uint16_t v = read_phys16(phys);
        observe(phys, v);
        return v;
    }
    void poke16(uint16_t seg, uint16_t off, uint16_t value) {
        now_ += kMemoryAccessCost;
        const uint32_t phys = (static_cast<uint32_t>(seg) << 4) + off;
        // The hot path: an aligned word inside the window's page, with
        // nothing due and no watched addresses on that page.
        if (now_ < next_check_ && phys - fast_base_ < Board::kPageBytes - 1 && !(phys & 1)) {
            idle_count_ = 0;
            uint8_t* p = fast_mem_ + (phys - fast_base_);
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(value >> 8);
            return;
        }
        poke16_slow(phys, value);
    }

    void set_interrupts(bool enabled);
    bool interrupts_enabled() const { return interrupts_; }

    // --- BIOS and DOS services -----------------------------------------------
    uint16_t bios_read_key();
    uint32_t bios_tick_count();
    void bios_set_cursor_pos(uint8_t row, uint8_t column);
    void bios_get_cursor(uint8_t* row, uint8_t* column, uint16_t* shape);
    void bios_set_cursor_shape(uint16_t shape);
    uint8_t dos_read_char_no_echo();
    void* dos_alloc(uint32_t bytes);
    void dos_free(void* block);
    // Knob: every allocation fails (DOS has no memory).
    void set_dos_alloc_fails(bool fails) { dos_alloc_fails_ = fails; }
    int dos_blocks_live() const { return dos_blocks_live_; }

    // --- Time ---------------------------------------------------------------
    Time now() const { return now_; }
    bool virtual_time() const { return virtual_; }
    using EventId = uint64_t;
    EventId schedule(Time at, std::function<void()> fn);
    EventId schedule_in(Time delay, std::function<void()> fn) {
        return schedule(now_ + delay, std::move(fn));
    }
    void cancel(EventId id);
    // The program is waiting: let time pass to the next thing due.
    void idle();
    // A change the program could see (resets polling detection).
    void note_activity() { idle_count_ = 0; }
    // Virtual time: run the clock and the events up to t (tests).
    void run_until(Time t);
    // Real time: how a polling program waits; called with the simulated
    // time of the next thing due. Without one the machine sleeps.
    void set_idle_waiter(std::function<void(Time until)> waiter) {
        idle_waiter_ = std::move(waiter);
    }

    // --- Devices ------------------------------------------------------------
    bool has_board() const { return config_.board.present; }
    Board& board() { return *board_; }
    Bios& bios() { return *bios_; }
    Speaker& speaker() { return *speaker_; }
    Firmware& firmware() { return *firmware_; }
    Trace& trace() { return trace_; }

    // Port log for tests (structured), and port events in the trace.
    void set_log_io(bool on) { log_io_ = on; }
    void set_trace_io(bool on) { trace_io_ = on; }
    std::vector<IoAccess>& io_log() { return io_log_; }

    // Window placement changed (register 0xE0 written).
    void refresh_window();
    // A burst of speaker writes has begun (see step()).
    void speaker_burst_opened() { next_check_ = INT64_MIN; }

   private:
    // Every bus access but a speaker port write also ends a burst of
    // speaker writes (see speaker.h). The hot path makes one comparison:
    // next_check_ is the next event's time, or the distant past while a
    // burst is open.
    //
    // Real time runs on the same costs, so a stretch of bus work takes as
    // long as on an ISA bus. At least every kRealTimeSync of simulated time
    // the clock is pulled up to the host's when the host is ahead, and
    // when it is ahead of the host by more than kRealTimeSync the machine
    // sleeps until the host has caught up: however busy the program polls,
    // the simulated clock never leads the host's by kRealTimeLead.
    void step(Time cost, bool speaker_write = false) {
        now_ += cost;
        if (now_ >= next_check_) service(speaker_write);
    }
    void service(bool speaker_write);
    void update_next_check() {
        next_event_ = events_.empty() ? INT64_MAX : events_.begin()->first.first;
        next_check_ = speaker_->pending() ? INT64_MIN : next_event_;
        if (!virtual_ && next_check_ > now_ + kRealTimeSync) next_check_ = now_ + kRealTimeSync;
    }
    void observe(uint32_t key, uint32_t value) {
        for (auto& e : seen_) {
            if (e.key == key) {
                if (e.value == value) {
                    if (++idle_count_ >= kIdleReads) idle();
                } else {
                    e.value = value;
                    idle_count_ = 0;
                }
                return;
            }
        }
        seen_[seen_next_] = {key, value};
        seen_next_ = (seen_next_ + 1) % kSeen;
        idle_count_ = 0;
    }
    Time host_now() const { return host_clock_->now() - host_origin_; }
    void keep_real_time();
    void run_due();
    uint16_t read_phys16(uint32_t phys);
    void poke16_slow(uint32_t phys, uint16_t value);
    void log(IoAccess::Kind kind, uint16_t port, uint16_t value);

    static inline Machine* current_ = nullptr;
    static constexpr int kIdleReads = 48;
    static constexpr Time kRealTimeLead = kMillisecond;
    static constexpr Time kRealTimeSync = kRealTimeLead / 2;
    static constexpr int kSeen = 16;

    MachineConfig config_;
    bool virtual_;
    Time now_ = 0;
    Time next_event_ = INT64_MAX;
    Time next_check_ = INT64_MAX;
    HostClock* host_clock_;
    Time host_origin_ = 0;
    Trace trace_;
    std::unique_ptr<Board> board_;
    std::unique_ptr<Bios> bios_;
    std::unique_ptr<Speaker> speaker_;
    std::unique_ptr<Firmware> firmware_;
    // "No window": far enough from every physical address (below 1 MB +
    // 64 KB) that phys - base never falls inside a page.
    static constexpr uint32_t kNoWindow = 0x80000000u;
    uint32_t window_base_ = kNoWindow;  // physical base of the window, or none
    // The window's base while poke16's hot path may store straight into
    // fast_mem_ (the board says the shown page stores direct: allocated,
    // and holding no byte its listener watches); else none.
    uint32_t fast_base_ = kNoWindow;
    uint8_t* fast_mem_ = nullptr;
    bool interrupts_ = true;
    bool dos_alloc_fails_ = false;
    int dos_blocks_live_ = 0;
    bool log_io_ = false;
    bool trace_io_ = false;
    std::vector<IoAccess> io_log_;
    std::map<std::pair<Time, EventId>, std::function<void()>> events_;
    std::map<EventId, Time> event_times_;
    EventId next_id_ = 1;
    struct Seen {
        uint32_t key;
        uint32_t value;
    };
    Seen seen_[kSeen] = {};
    int seen_next_ = 0;
    int idle_count_ = 0;
    std::function<void(Time)> idle_waiter_;
};

}  // namespace sim
