// The system's one door to the machine.
//
// Everything the demo, the board library and the console utilities need of
// the PC goes through these functions: I/O ports, 16-bit far-memory access at
// a segment:offset, interrupts off and on, the BIOS and DOS services and the
// one large host block. Nothing else of the machine is touched by system code.
//
// Each program binds them to one backend: the simulated PC in sim/
// (platform_sim.cpp), or the real board in this PC's ISA slot through the
// Linux ISA binding (platform_isa.cpp, platform_isa_linux.cpp,
// platform_isa_default.cpp). The header is C (C11) as well as C++; the
// functions have C linkage.
#ifndef Q7_PLATFORM_H
#define Q7_PLATFORM_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "q7/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// A real-mode segment:offset pointer. {0, 0} is the null pointer.
typedef struct FarPtr {
    uint16_t seg;
    uint16_t off;
} FarPtr;

static inline bool far_is_null(FarPtr p) {
    return p.seg == 0 && p.off == 0;
}

// --- I/O ports ------------------------------------------------------------
Q7_EXPORT uint8_t plat_inb(uint16_t port);
Q7_EXPORT void plat_outb(uint16_t port, uint8_t value);
Q7_EXPORT uint16_t plat_inw(uint16_t port);
Q7_EXPORT void plat_outw(uint16_t port, uint16_t value);

// --- Far memory (physical address = seg * 16 + off) -------------------------
Q7_EXPORT uint16_t plat_peekw(uint16_t seg, uint16_t off);
Q7_EXPORT void plat_pokew(uint16_t seg, uint16_t off, uint16_t value);
// A 32-bit word at seg:off as two 16-bit stores: the low half at off, then
// the high half at off + 2 (within the segment), exactly as two calls of
// plat_pokew would make them.
Q7_EXPORT void plat_pokedw(uint16_t seg, uint16_t off, uint32_t value);

// --- Maskable interrupts ------------------------------------------------------
Q7_EXPORT void plat_disable_interrupts(void);  // CLI
Q7_EXPORT void plat_enable_interrupts(void);   // STI

// --- BIOS -----------------------------------------------------------------------
// INT 16h function 10h: waits for a key word, removes it from the ring at the
// head and returns it whole (scan code high, ASCII low).
Q7_EXPORT uint16_t plat_bios_read_key(void);
// INT 1Ah function 00h: ticks since midnight (CX:DX), 0..0x1800AF.
Q7_EXPORT uint32_t plat_bios_tick_count(void);
// INT 10h functions on video page 0.
Q7_EXPORT void plat_bios_set_cursor_pos(uint8_t row, uint8_t column);  // 02h
Q7_EXPORT void plat_bios_get_cursor(uint8_t* row, uint8_t* column,
                                    uint16_t* shape);       // 03h
Q7_EXPORT void plat_bios_set_cursor_shape(uint16_t shape);  // 01h

// --- DOS ------------------------------------------------------------------------
// INT 21h function 07h: console input without echo; removes one key from
// the ring and returns its character byte.
Q7_EXPORT uint8_t plat_dos_read_char_no_echo(void);
// One contiguous host block (larger than 64 KB allowed); null when DOS has
// no memory for it. Released with plat_dos_free.
Q7_EXPORT void* plat_dos_alloc(uint32_t bytes);
Q7_EXPORT void plat_dos_free(void* block);

#ifdef __cplusplus
}
#endif

#endif  // Q7_PLATFORM_H
