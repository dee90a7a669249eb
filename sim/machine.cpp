#include "sim/machine.h"

#include <errno.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
constexpr uint32_t kPortKey = 0x80000000u;
constexpr uint32_t kTickKey = 0xFFFFFFFFu;

class SystemHostClock : public HostClock {
   public:
    Time now() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<Time>(ts.tv_sec) * kSecond + ts.tv_nsec;
    }
    void sleep_until(Time t) override {
        const timespec ts{static_cast<time_t>(t / kSecond), static_cast<long>(t % kSecond)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
};

const char* kind_name(IoAccess::Kind k) {
    switch (k) {
        case IoAccess::In8:
            return "in8";
        case IoAccess::Out8:
            return "out8";
        case IoAccess::In16:
            return "in16";
        default:
            return "out16";
    }
}
}  // namespace

HostClock& system_host_clock() {
    static SystemHostClock clock;
    return clock;
}

Machine::Machine(const MachineConfig& config)
    : config_(config),
      virtual_(config.virtual_time),
      host_clock_(config.host_clock ? config.host_clock : &system_host_clock()) {
    host_origin_ = host_clock_->now();
    board_ = std::make_unique<Board>(*this, config.board);
    bios_ = std::make_unique<Bios>(*this);
    bios_->set_start_ticks(config.start_ticks);
    speaker_ = std::make_unique<Speaker>(*this);
    firmware_ = std::make_unique<Firmware>(*this, *board_, config.firmware);
    board_->set_listener(firmware_.get());
    refresh_window();
    if (config.time_limit > 0) {
        schedule(config.time_limit,
                 [] { throw Halt(kTimeLimitStatus, "simulated time limit reached"); });
    }
    // In real time the first look at the host clock is due kRealTimeSync
    // from now, event or none.
    update_next_check();
}

Machine::~Machine() {
    if (current_ == this) current_ = nullptr;
}

void Machine::refresh_window() {
    const uint16_t seg = board_->window_segment();
    window_base_ = seg ? static_cast<uint32_t>(seg) << 4 : kNoWindow;
    fast_mem_ = board_->page_memory();
    fast_base_ = board_->page_stores_direct() ? window_base_ : kNoWindow;
}

// --- Ports -------------------------------------------------------------------

void Machine::log(IoAccess::Kind kind, uint16_t port, uint16_t value) {
    if (log_io_) io_log_.push_back({kind, port, value});
    if (trace_io_) {
        char args[24];
        std::snprintf(args, sizeof args, "%X %X", port, value);
        trace_.add(now_, kind_name(kind), args);
    }
}

uint8_t Machine::in8(uint16_t port) {
    step(kPortAccessCost);
    uint8_t v = 0xFF;
    if (Speaker::claims(port))
        v = speaker_->in8(port);
    else if (board_->claims_port(port))
        v = board_->in8(port);
    log(IoAccess::In8, port, v);
    observe(kPortKey | port, v);
    return v;
}

void Machine::out8(uint16_t port, uint8_t value) {
    step(kPortAccessCost, Speaker::claims(port));
    log(IoAccess::Out8, port, value);
    if (Speaker::claims(port))
        speaker_->out8(port, value);
    else if (board_->claims_port(port))
        board_->out8(port, value);
}

uint16_t Machine::in16(uint16_t port) {
    step(kPortAccessCost);
    uint16_t v = 0xFFFF;
    if (board_->claims_port(port)) v = board_->in16(port);
    log(IoAccess::In16, port, v);
    observe(kPortKey | port, v);
    return v;
}

void Machine::out16(uint16_t port, uint16_t value) {
    step(kPortAccessCost);
    log(IoAccess::Out16, port, value);
    if (board_->claims_port(port)) board_->out16(port, value);
}

// --- Memory ------------------------------------------------------------------

uint16_t Machine::read_phys16(uint32_t phys) {
    if (phys - window_base_ < Board::kPageBytes)
        return board_->window_read16(static_cast<uint16_t>(phys - window_base_));
    if (Bios::claims(phys)) return bios_->read16(phys);
    return 0xFFFF;  // nothing answers: an open ISA bus reads all ones
}

void Machine::poke16_slow(uint32_t phys, uint16_t value) {
    if (now_ >= next_check_) service(false);
    idle_count_ = 0;
    if (phys - window_base_ < Board::kPageBytes) {
        board_->window_write16(static_cast<uint16_t>(phys - window_base_), value);
        return;
    }
    if (Bios::claims(phys)) {
        bios_->write16(phys, value);
        note_activity();
    }
}

void Machine::set_interrupts(bool enabled) {
    step(kNanosecond);
    interrupts_ = enabled;
    bios_->interrupts_changed(enabled);
}

// --- BIOS and DOS ----------------------------------------------------------------

uint16_t Machine::bios_read_key() {
    step(kBiosCallCost);
    return bios_->read_key();
}

uint32_t Machine::bios_tick_count() {
    step(kBiosCallCost);
    const uint32_t t = bios_->read_ticks();
    observe(kTickKey, t);
    return t;
}

void Machine::bios_set_cursor_pos(uint8_t row, uint8_t column) {
    step(kBiosCallCost);
    bios_->set_cursor_pos(row, column);
    note_activity();
}

void Machine::bios_get_cursor(uint8_t* row, uint8_t* column, uint16_t* shape) {
    step(kBiosCallCost);
    bios_->get_cursor(row, column, shape);
}

void Machine::bios_set_cursor_shape(uint16_t shape) {
    step(kBiosCallCost);
    bios_->set_cursor_shape(shape);
    note_activity();
}

uint8_t Machine::dos_read_char_no_echo() {
    step(kBiosCallCost);
    return bios_->dos_read_char();
}

void* Machine::dos_alloc(uint32_t bytes) {
    step(kBiosCallCost);
    note_activity();
    if (dos_alloc_fails_) return nullptr;
    void* p = std::malloc(bytes);
    if (p) ++dos_blocks_live_;
    return p;
}

void Machine::dos_free(void* block) {
    step(kBiosCallCost);
    if (!block) return;
    std::free(block);
    --dos_blocks_live_;
}

// --- Events and idling ------------------------------------------------------------

Machine::EventId Machine::schedule(Time at, std::function<void()> fn) {
    const EventId id = next_id_++;
    events_.emplace(std::make_pair(at, id), std::move(fn));
    event_times_.emplace(id, at);
    if (at < next_event_) next_event_ = at;
    if (at < next_check_) next_check_ = at;
    return id;
}

void Machine::cancel(EventId id) {
    auto it = event_times_.find(id);
    if (it == event_times_.end()) return;
    events_.erase({it->second, id});
    event_times_.erase(it);
    update_next_check();
}

void Machine::keep_real_time() {
    Time host = host_now();
    if (now_ - host > kRealTimeSync) {
        // A busy poll (one that idle detection does not see, such as a
        // loop that selects an index each pass) runs faster than the ISA
        // bus it stands for: let the host catch up. What was printed is
        // shown meanwhile.
        std::fflush(stdout);
        host_clock_->sleep_until(now_ + host_origin_);
        host = host_now();
    }
    if (host > now_) now_ = host;
}

void Machine::service(bool speaker_write) {
    if (!virtual_) keep_real_time();
    if (!speaker_write && speaker_->pending()) speaker_->commit();
    run_due();
}

void Machine::run_due() {
    while (!events_.empty() && events_.begin()->first.first <= now_) {
        auto node = events_.extract(events_.begin());
        event_times_.erase(node.key().second);
        update_next_check();
        idle_count_ = 0;
        node.mapped()();  // may schedule more, or throw Halt
    }
    update_next_check();
}

void Machine::idle() {
    idle_count_ = 0;
    Time until = bios_->next_tick_time();
    if (next_event_ < until) until = next_event_;
    if (virtual_) {
        if (until > now_) now_ = until;
    } else {
        // Wait until the host's clock reaches `until`; the waiter returns
        // early when a key arrives. The waiter counts from now(), so a
        // lead of the simulated clock over the host's (the poll's own bus
        // costs) is added to what it is told, and taken up by the wait.
        std::fflush(stdout);
        const Time before = host_now();
        const Time lead = now_ > before ? now_ - before : 0;
        if (idle_waiter_) {
            idle_waiter_(until + lead);
        } else if (until > before) {
            host_clock_->sleep_until(until + host_origin_);
        }
        const Time after = host_now();
        if (after > now_) now_ = after;
    }
    run_due();
}

void Machine::run_until(Time t) {
    while (now_ < t) {
        if (virtual_) {
            now_ = next_event_ < t ? next_event_ : t;
        } else {
            // Sleep to the next event or to t, whichever comes first.
            const Time until = next_event_ < t ? next_event_ : t;
            if (until > host_now()) host_clock_->sleep_until(until + host_origin_);
            const Time host = host_now();
            if (host > now_) now_ = host;
        }
        run_due();
    }
}

}  // namespace sim
