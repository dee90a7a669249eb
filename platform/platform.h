// The system's one door to the machine.
//
// Everything the demo, the board library and the console utilities need of
// the PC goes through these functions: I/O ports, 16-bit far-memory access at
// a segment:offset, interrupts off and on, the BIOS and DOS services and the
// one large host block. Nothing else of the machine is touched by system code.
//
// Each program binds them to one backend: the simulated PC in sim/
// (platform_sim.cpp), or the real board in this PC's ISA slot through the
// Linux ISA binding (platform_isa.cpp, platform_isa_linux.cpp).
#pragma once

#include <cstdint>

// A real-mode segment:offset pointer. {0, 0} is the null pointer.
struct FarPtr {
    uint16_t seg;
    uint16_t off;
};

inline bool far_is_null(FarPtr p) {
    return p.seg == 0 && p.off == 0;
}

// --- I/O ports ------------------------------------------------------------
uint8_t plat_inb(uint16_t port);
void plat_outb(uint16_t port, uint8_t value);
uint16_t plat_inw(uint16_t port);
void plat_outw(uint16_t port, uint16_t value);

// --- Far memory (physical address = seg * 16 + off) -------------------------
uint16_t plat_peekw(uint16_t seg, uint16_t off);
void plat_pokew(uint16_t seg, uint16_t off, uint16_t value);

// --- Maskable interrupts ------------------------------------------------------
void plat_disable_interrupts();  // CLI
void plat_enable_interrupts();   // STI

// --- BIOS -----------------------------------------------------------------------
// INT 16h function 10h: waits for a key word, removes it from the ring at the
// head and returns it whole (scan code high, ASCII low).
uint16_t plat_bios_read_key();
// INT 1Ah function 00h: ticks since midnight (CX:DX), 0..0x1800AF.
uint32_t plat_bios_tick_count();
// INT 10h functions on video page 0.
void plat_bios_set_cursor_pos(uint8_t row, uint8_t column);  // 02h
void plat_bios_get_cursor(uint8_t* row, uint8_t* column,
                          uint16_t* shape);       // 03h
void plat_bios_set_cursor_shape(uint16_t shape);  // 01h

// --- DOS ------------------------------------------------------------------------
// INT 21h function 07h: console input without echo; removes one key from
// the ring and returns its character byte.
uint8_t plat_dos_read_char_no_echo();
// One contiguous host block (larger than 64 KB allowed); null when DOS has
// no memory for it. Released with plat_dos_free.
void* plat_dos_alloc(uint32_t bytes);
void plat_dos_free(void* block);
