// The bus: port and memory routing, checks, the port log and the window's
// fast path.
#include "sim/bus.h"

#include <cstdio>

namespace sim {

namespace {
// Polling detection keys: ports apart from physical addresses.
constexpr uint32_t kPortKey = 0x80000000u;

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

void Bus::attach(Trace& trace, Board& board, Bios& bios, Speaker& speaker) {
    trace_ = &trace;
    board_ = &board;
    bios_ = &bios;
    speaker_ = &speaker;
    // Takes over the window as the board has it now; until this call the bases stay at kNoWindow.
    window_moved();
}

// The clock catches up with the host first, so events that this makes due still run in this check.
// An open burst is committed before those events run, unless the access is itself a speaker write.
void Bus::check(bool speaker_write) {
    clock_.keep_real_time();
    if (!speaker_write && speaker_->pending()) speaker_->commit();
    clock_.run_due();
}

void Bus::window_moved() {
    const uint16_t seg = board_->window_segment();
    // A segment becomes a physical base, 0xB800 giving 0xB8000; segment 0 means the window is off.
    window_base_ = seg ? static_cast<uint32_t>(seg) << 4 : kNoWindow;
    fast_words_ = board_->page_words();
    fast_base_ = board_->page_stores_direct() ? window_base_ : kNoWindow;
    read_bytes_ = reinterpret_cast<const uint8_t*>(fast_words_);
    read_base_ = read_bytes_ ? window_base_ : kNoWindow;
}

// --- Ports -------------------------------------------------------------------

void Bus::log(IoAccess::Kind kind, uint16_t port, uint16_t value) {
    if (log_io_) io_log_.push_back({kind, port, value});
    if (trace_io_) {
        char args[24];
        std::snprintf(args, sizeof args, "%X %X", port, value);
        trace_->add(clock_.now(), kind_name(kind), args);
    }
}

uint8_t Bus::in8(uint16_t port) {
    // Time is charged and due events run before the device is asked, so it answers as of the
    // access's own time.
    step(kPortAccessCost, false);
    uint8_t v = 0xFF;
    if (Speaker::claims(port))
        v = speaker_->in8(port);
    else if (board_->claims_port(port))
        v = board_->in8(port);
    log(IoAccess::In8, port, v);
    // Comes last because it may idle, moving the clock on and running events. The caller still
    // gets the value read before that. The key bit keeps port 0x61 (0x80000061) apart from address
    // 0x61.
    clock_.observe(kPortKey | port, v);
    return v;
}

void Bus::out8(uint16_t port, uint8_t value) {
    step(kPortAccessCost, Speaker::claims(port));
    // Logged before the device acts, so the entry precedes whatever the write sets off.
    log(IoAccess::Out8, port, value);
    if (Speaker::claims(port))
        speaker_->out8(port, value);
    else if (board_->claims_port(port))
        board_->out8(port, value);
}

uint16_t Bus::in16(uint16_t port) {
    step(kPortAccessCost, false);
    uint16_t v = 0xFFFF;
    // Word accesses are offered to the board alone, never to the speaker.
    if (board_->claims_port(port)) v = board_->in16(port);
    log(IoAccess::In16, port, v);
    clock_.observe(kPortKey | port, v);
    return v;
}

void Bus::out16(uint16_t port, uint16_t value) {
    step(kPortAccessCost, false);
    log(IoAccess::Out16, port, value);
    if (board_->claims_port(port)) board_->out16(port, value);
}

// --- Memory ------------------------------------------------------------------

uint16_t Bus::read_phys16(uint32_t phys) {
    // Unsigned subtraction checks both ends at once: with base 0xB8000, address 0xB7FFE wraps to
    // 0xFFFFFFFE and fails.
    if (phys - window_base_ < Board::kPageBytes)
        return board_->window_read16(static_cast<uint16_t>(phys - window_base_));
    if (Bios::claims(phys)) return bios_->read16(phys);
    return 0xFFFF;  // nothing answers: an open ISA bus reads all ones
}

uint16_t Bus::peek16_slow(uint32_t phys) {
    // The caller has already charged the access, so this only asks whether a check is due. The
    // window is looked up afterwards, wherever the events left it.
    if (clock_.check_due()) check(false);
    const uint16_t v = read_phys16(phys);
    clock_.observe(phys, v);
    return v;
}

void Bus::poke16_slow(uint32_t phys, uint16_t value) {
    if (clock_.check_due()) check(false);
    // Ends any run of repeated reads, which lets later stores take the direct path again.
    clock_.note_activity();
    if (phys - window_base_ < Board::kPageBytes) {
        board_->window_write16(static_cast<uint16_t>(phys - window_base_), value);
        return;
    }
    if (Bios::claims(phys)) {
        bios_->write16(phys, value);
        clock_.note_activity();
    }
}

}  // namespace sim
