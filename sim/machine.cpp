#include "sim/machine.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {
constexpr uint32_t kPortKey = 0x80000000u;
constexpr uint32_t kTickKey = 0xFFFFFFFFu;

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

Machine::Machine(const MachineConfig& config) : config_(config), virtual_(config.virtual_time) {
    host_origin_ = 0;
    host_origin_ = host_now();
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
}

Machine::~Machine() {
    if (current_ == this) current_ = nullptr;
}

Time Machine::host_now() const {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Time>(ts.tv_sec) * kSecond + ts.tv_nsec - host_origin_;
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

void Machine::service(bool speaker_write) {
    if (!virtual_) {
        const Time host = host_now();
        if (host > now_) now_ = host;
    }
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
        // Wait as long in host time as the simulated clock has to go; the
        // waiter returns early when a key arrives.
        std::fflush(stdout);
        const Time before = host_now();
        if (idle_waiter_) {
            idle_waiter_(until);
        } else if (until > now_) {
            const Time wait = until - now_;
            timespec ts{static_cast<time_t>(wait / kSecond), static_cast<long>(wait % kSecond)};
            nanosleep(&ts, nullptr);
        }
        const Time after = host_now();
        now_ += after - before;
        if (after > now_) now_ = after;
    }
    run_due();
}

void Machine::run_until(Time t) {
    while (now_ < t) {
        if (virtual_) {
            now_ = next_event_ < t ? next_event_ : t;
        } else {
            const Time host = host_now();
            if (host > now_) now_ = host;
        }
        run_due();
    }
}

}  // namespace sim
