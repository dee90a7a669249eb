// The interrupt flag, and the BIOS and DOS services with their costs.
#include "sim/services.h"

#include <cstdlib>

namespace sim {

namespace {
// Polling detection's key for the tick count (no address or port).
constexpr uint32_t kTickKey = 0xFFFFFFFFu;
}  // namespace

// --- The interrupt flag -----------------------------------------------------

void Services::set_interrupts_checked(bool enabled) {
    bus_.finish_step();
    interrupts_ = enabled;
    bios_.interrupts_changed(enabled);
}

// --- BIOS --------------------------------------------------------------------

uint16_t Services::bios_read_key() {
    bus_.step(kBiosCallCost);
    return bios_.read_key();
}

uint32_t Services::bios_tick_count() {
    bus_.step(kBiosCallCost);
    const uint32_t t = bios_.read_ticks();
    clock_.note_change_read();  // the BIOS's next tick can change what it reads
    clock_.observe(kTickKey, t);
    return t;
}

void Services::bios_set_cursor_pos(uint8_t row, uint8_t column) {
    bus_.step(kBiosCallCost);
    bios_.set_cursor_pos(row, column);
    clock_.note_activity();
}

void Services::bios_get_cursor(uint8_t* row, uint8_t* column, uint16_t* shape) {
    bus_.step(kBiosCallCost);
    bios_.get_cursor(row, column, shape);
}

void Services::bios_set_cursor_shape(uint16_t shape) {
    bus_.step(kBiosCallCost);
    bios_.set_cursor_shape(shape);
    clock_.note_activity();
}

// --- DOS ---------------------------------------------------------------------

uint8_t Services::dos_read_char_no_echo() {
    bus_.step(kBiosCallCost);
    return bios_.dos_read_char();
}

void* Services::dos_alloc(uint32_t bytes) {
    bus_.step(kBiosCallCost);
    clock_.note_activity();
    if (dos_alloc_fails_) return nullptr;
    void* p = std::malloc(bytes);
    if (p) ++dos_blocks_live_;
    return p;
}

void Services::dos_free(void* block) {
    bus_.step(kBiosCallCost);
    if (!block) return;
    std::free(block);
    --dos_blocks_live_;
}

}  // namespace sim
