// What the simulated PC's program calls that is not a bus access: the
// processor's interrupt flag, the BIOS's services (INT 16h keyboard, INT 1Ah
// tick count, INT 10h cursor) and DOS's (INT 21h character input, memory),
// with the time each takes, and DOS's memory allocator.
//
// Each call takes its time as the processor spends it off the bus (see
// Bus::step): a check due then is made, as at an access. Tick count reads
// are shown to polling detection; calls that change what the program could
// see count as activity.
#pragma once

#include <cstdint>

#include "sim/bios.h"
#include "sim/bus.h"
#include "sim/clock.h"

namespace sim {

class Services final : public InterruptFlag {
   public:
    Services(Bus& bus, Clock& clock, Bios& bios) : bus_(bus), clock_(clock), bios_(bios) {}
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // --- The interrupt flag (CLI, STI) ------------------------------------
    void set_interrupts(bool enabled) override {
        // A check that falls due here is made out of line, so that the
        // common call saves no registers.
        if (__builtin_expect(bus_.advance(kNanosecond), 0)) return set_interrupts_checked(enabled);
        interrupts_ = enabled;
        bios_.interrupts_changed(enabled);
    }
    bool interrupts_enabled() const override { return interrupts_; }

    // --- BIOS -------------------------------------------------------------
    uint16_t bios_read_key();
    uint32_t bios_tick_count();
    void bios_set_cursor_pos(uint8_t row, uint8_t column);
    void bios_get_cursor(uint8_t* row, uint8_t* column, uint16_t* shape);
    void bios_set_cursor_shape(uint16_t shape);

    // --- DOS --------------------------------------------------------------
    uint8_t dos_read_char_no_echo();
    void* dos_alloc(uint32_t bytes);
    void dos_free(void* block);
    // Knob: every allocation fails (DOS has no memory).
    void set_dos_alloc_fails(bool fails) { dos_alloc_fails_ = fails; }
    int dos_blocks_live() const { return dos_blocks_live_; }

   private:
    // set_interrupts() with the check that fell due as the clock moved on.
    [[gnu::noinline, gnu::cold]] void set_interrupts_checked(bool enabled);

    Bus& bus_;
    Clock& clock_;
    Bios& bios_;
    bool interrupts_ = true;
    bool dos_alloc_fails_ = false;
    int dos_blocks_live_ = 0;
};

}  // namespace sim
