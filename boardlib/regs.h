// QUORLAN-7x register map: the ports at the base port, the indexed
// registers behind the index and data ports, their bits, the memory window
// and the SB ports, and the constant tables of ports, window segments and SB
// bases that the board types allow.
#pragma once

#include <cstdint>

// --- Ports, as offsets from the base port ------------------------------------
constexpr uint16_t BRD_PAGE_REG = 0x000;     // 16 bits: page shown in the window
constexpr uint16_t BRD_CONTROL_REG = 0x002;  // 8 bits, read-modify-write
constexpr uint16_t BRD_DATA_PORT = 0x003;    // 8 bits: the selected indexed register
constexpr uint16_t BRD_INDEX_PORT = 0x403;   // 8 bits: selects the indexed register

// Control register bits.
constexpr uint8_t BRD_CTL_DSP_RUN = 0x01;  // 1 lets the DSP run, 0 holds it in reset
constexpr uint8_t BRD_CTL_FIELD = 0x30;    // bits 4-5, cleared before a release

// --- Indexed registers ---------------------------------------------------------
constexpr uint16_t BRD_REG_STATUS = 0x10;      // read; write 0
constexpr uint16_t BRD_REG_ZERO20 = 0x20;      // write 0
constexpr uint16_t BRD_REG_ZERO30 = 0x30;      // write 0 when the DSP goes into reset
constexpr uint16_t BRD_REG_WINDOW_SEL = 0xE0;  // window select code 0..7
constexpr uint16_t BRD_REG_SB_SEL = 0xE2;      // SB select code 0..7, type 0x5100 only
constexpr uint16_t BRD_REG_SERIAL = 0xF0;      // serial number byte
constexpr uint16_t BRD_REG_ID = 0xF1;          // board ID byte

// Status register bits.
constexpr uint8_t BRD_STATUS_BIT0 = 0x01;
constexpr uint8_t BRD_STATUS_BIT6 = 0x40;
constexpr uint8_t BRD_STATUS_SB_ERROR = 0x80;  // bit 7
constexpr uint8_t BRD_STATUS_MASK = 0xC1;      // the bits in use

// --- Board types -----------------------------------------------------------------
// The ID byte of register 0xF1, and the board type word made of it (ID << 8).
constexpr uint8_t BRD_ID_71 = 0x01;
constexpr uint8_t BRD_ID_71Z = 0x24;
constexpr uint8_t BRD_ID_71M = 0x51;
constexpr uint16_t BRD_TYPE_71 = 0x0100;
constexpr uint16_t BRD_TYPE_71Z = 0x2400;
constexpr uint16_t BRD_TYPE_71M = 0x5100;

// --- Base ports ------------------------------------------------------------------
// What brd_open accepts before it looks for a board.
constexpr uint16_t BRD_PORT_MIN = 0x200;
constexpr uint16_t BRD_PORT_MAX = 0x370;
constexpr uint16_t BRD_PORT_ALIGN = 8;

// Allowed base ports of each type, in table order.
constexpr int16_t BRD_PORTS_71_COUNT = 8;
constexpr uint16_t BRD_PORTS_71[BRD_PORTS_71_COUNT] = {0x300, 0x310, 0x320, 0x330,
                                                       0x340, 0x350, 0x360, 0x370};
constexpr int16_t BRD_PORTS_71Z_COUNT = 16;
constexpr uint16_t BRD_PORTS_71Z[BRD_PORTS_71Z_COUNT] = {0x210, 0x220, 0x230, 0x260, 0x280, 0x2A0,
                                                         0x300, 0x310, 0x320, 0x330, 0x340, 0x350,
                                                         0x360, 0x370, 0x218, 0x228};
constexpr int16_t BRD_PORTS_71M_COUNT = 4;
constexpr uint16_t BRD_PORTS_71M[BRD_PORTS_71M_COUNT] = {0x300, 0x310, 0x340, 0x350};

// --- Memory window -------------------------------------------------------------------
// Window segment by window select code; code 0 switches the window off.
constexpr int16_t BRD_WINDOW_CODES = 8;
constexpr uint16_t BRD_WINDOW_SEGMENTS[BRD_WINDOW_CODES] = {0,      0xB800, 0xC000, 0xC800,
                                                            0xD000, 0xD800, 0xE000, 0xE800};

constexpr uint32_t BRD_WINDOW_BYTES = 0x8000;  // one page
constexpr uint32_t BRD_OFFSET_MASK = 0x7FFF;   // byte address -> window offset
constexpr int BRD_PAGE_SHIFT = 15;             // byte address -> page
constexpr int BRD_WORD_SHIFT = 2;              // byte address -> board word address

// Address areas, as inclusive ranges of board word addresses.
constexpr uint32_t BRD_AREA_71_LOW_LAST = 0x1FFFFE;
constexpr uint32_t BRD_AREA_71_HIGH_FIRST = 0xC00000;
constexpr uint32_t BRD_AREA_71_HIGH_LAST = 0xFFFFFE;
constexpr uint32_t BRD_AREA_71ZM_LAST = 0xFFFFE;  // types 0x2400 and 0x5100

// --- SB interface ----------------------------------------------------------------------
// SB ports, as offsets from the SB base port; each one byte wide.
constexpr uint16_t BRD_SB_PORT_800 = 0x800;  // written with 0; bit 0 read
constexpr uint16_t BRD_SB_PORT_801 = 0x801;  // written with 0
constexpr uint16_t BRD_SB_PORT_818 = 0x818;  // written with 0
constexpr uint8_t BRD_SB_BIT0 = 0x01;

// SB base by SB select code on type 0x5100 (codes 0..3 select none).
constexpr int16_t BRD_SB_CODES = 8;
constexpr uint16_t BRD_SB_BASES_71M[BRD_SB_CODES] = {0, 0, 0, 0, 0x240, 0x280, 0x320, 0x340};
// SB bases the other types may use; the first is in use after open.
constexpr int16_t BRD_SB_BASES_COUNT = 4;
constexpr uint16_t BRD_SB_BASES[BRD_SB_BASES_COUNT] = {0x240, 0x280, 0x320, 0x340};
