// QUORLAN-7x register map: the ports at the base port, the indexed
// registers behind the index and data ports, their bits, the memory window
// and the SB ports, and the constant tables of ports, window segments and SB
// bases that the board types allow.
//
// The header is C (C11) as well as C++.
#ifndef Q7_REGS_H
#define Q7_REGS_H

#include <stdint.h>

// A constant of a given integer type, in either language.
#ifndef Q7_CONST
#ifdef __cplusplus
#define Q7_CONST(type, value) (static_cast<type>(value))
#else
#define Q7_CONST(type, value) ((type)(value))
#endif
#endif

// --- Ports, as offsets from the base port ------------------------------------
#define BRD_PAGE_REG Q7_CONST(uint16_t, 0x000)     // 16 bits: page shown in the window
#define BRD_CONTROL_REG Q7_CONST(uint16_t, 0x002)  // 8 bits, read-modify-write
#define BRD_DATA_PORT Q7_CONST(uint16_t, 0x003)    // 8 bits: the selected indexed register
#define BRD_INDEX_PORT Q7_CONST(uint16_t, 0x403)   // 8 bits: selects the indexed register

// Control register bits.
#define BRD_CTL_DSP_RUN Q7_CONST(uint8_t, 0x01)  // 1 lets the DSP run, 0 holds it in reset
#define BRD_CTL_FIELD Q7_CONST(uint8_t, 0x30)    // bits 4-5, cleared before a release

// --- Indexed registers ---------------------------------------------------------
#define BRD_REG_STATUS Q7_CONST(uint16_t, 0x10)      // read; write 0
#define BRD_REG_ZERO20 Q7_CONST(uint16_t, 0x20)      // write 0
#define BRD_REG_ZERO30 Q7_CONST(uint16_t, 0x30)      // write 0 when the DSP goes into reset
#define BRD_REG_WINDOW_SEL Q7_CONST(uint16_t, 0xE0)  // window select code 0..7
#define BRD_REG_SB_SEL Q7_CONST(uint16_t, 0xE2)      // SB select code 0..7, type 0x5100 only
#define BRD_REG_SERIAL Q7_CONST(uint16_t, 0xF0)      // serial number byte
#define BRD_REG_ID Q7_CONST(uint16_t, 0xF1)          // board ID byte

// Status register bits.
#define BRD_STATUS_BIT0 Q7_CONST(uint8_t, 0x01)
#define BRD_STATUS_BIT6 Q7_CONST(uint8_t, 0x40)
#define BRD_STATUS_SB_ERROR Q7_CONST(uint8_t, 0x80)  // bit 7
#define BRD_STATUS_MASK Q7_CONST(uint8_t, 0xC1)      // the bits in use

// --- Board types -----------------------------------------------------------------
// The ID byte of register 0xF1, and the board type word made of it (ID << 8).
#define BRD_ID_71 Q7_CONST(uint8_t, 0x01)
#define BRD_ID_71Z Q7_CONST(uint8_t, 0x24)
#define BRD_ID_71M Q7_CONST(uint8_t, 0x51)
#define BRD_TYPE_71 Q7_CONST(uint16_t, 0x0100)
#define BRD_TYPE_71Z Q7_CONST(uint16_t, 0x2400)
#define BRD_TYPE_71M Q7_CONST(uint16_t, 0x5100)

// --- Base ports ------------------------------------------------------------------
// What brd_open accepts before it looks for a board.
#define BRD_PORT_MIN Q7_CONST(uint16_t, 0x200)
#define BRD_PORT_MAX Q7_CONST(uint16_t, 0x370)
#define BRD_PORT_ALIGN Q7_CONST(uint16_t, 8)

// Allowed base ports of each type, in table order.
#define BRD_PORTS_71_COUNT Q7_CONST(int16_t, 8)
static const uint16_t BRD_PORTS_71[BRD_PORTS_71_COUNT] = {0x300, 0x310, 0x320, 0x330,
                                                          0x340, 0x350, 0x360, 0x370};
#define BRD_PORTS_71Z_COUNT Q7_CONST(int16_t, 16)
static const uint16_t BRD_PORTS_71Z[BRD_PORTS_71Z_COUNT] = {
    0x210, 0x220, 0x230, 0x260, 0x280, 0x2A0, 0x300, 0x310,
    0x320, 0x330, 0x340, 0x350, 0x360, 0x370, 0x218, 0x228};
#define BRD_PORTS_71M_COUNT Q7_CONST(int16_t, 4)
static const uint16_t BRD_PORTS_71M[BRD_PORTS_71M_COUNT] = {0x300, 0x310, 0x340, 0x350};

// --- Memory window -------------------------------------------------------------------
// Window segment by window select code; code 0 switches the window off.
#define BRD_WINDOW_CODES Q7_CONST(int16_t, 8)
static const uint16_t BRD_WINDOW_SEGMENTS[BRD_WINDOW_CODES] = {0,      0xB800, 0xC000, 0xC800,
                                                               0xD000, 0xD800, 0xE000, 0xE800};

#define BRD_WINDOW_BYTES Q7_CONST(uint32_t, 0x8000)  // one page
#define BRD_OFFSET_MASK Q7_CONST(uint32_t, 0x7FFF)   // byte address -> window offset
#define BRD_PAGE_SHIFT 15                            // byte address -> page
#define BRD_WORD_SHIFT 2                             // byte address -> board word address

// Address areas, as inclusive ranges of board word addresses.
#define BRD_AREA_71_LOW_LAST Q7_CONST(uint32_t, 0x1FFFFE)
#define BRD_AREA_71_HIGH_FIRST Q7_CONST(uint32_t, 0xC00000)
#define BRD_AREA_71_HIGH_LAST Q7_CONST(uint32_t, 0xFFFFFE)
#define BRD_AREA_71ZM_LAST Q7_CONST(uint32_t, 0xFFFFE)  // types 0x2400 and 0x5100

// --- SB interface ----------------------------------------------------------------------
// SB ports, as offsets from the SB base port; each one byte wide.
#define BRD_SB_PORT_800 Q7_CONST(uint16_t, 0x800)  // written with 0; bit 0 read
#define BRD_SB_PORT_801 Q7_CONST(uint16_t, 0x801)  // written with 0
#define BRD_SB_PORT_818 Q7_CONST(uint16_t, 0x818)  // written with 0
#define BRD_SB_BIT0 Q7_CONST(uint8_t, 0x01)

// SB base by SB select code on type 0x5100 (codes 0..3 select none).
#define BRD_SB_CODES Q7_CONST(int16_t, 8)
static const uint16_t BRD_SB_BASES_71M[BRD_SB_CODES] = {0, 0, 0, 0, 0x240, 0x280, 0x320, 0x340};
// SB bases the other types may use; the first is in use after open.
#define BRD_SB_BASES_COUNT Q7_CONST(int16_t, 4)
static const uint16_t BRD_SB_BASES[BRD_SB_BASES_COUNT] = {0x240, 0x280, 0x320, 0x340};

#endif  // Q7_REGS_H
