// A board word in the window: 32 bits stored as two 16-bit halves, the low
// half at the word's offset first, then the high half at offset + 2 (in one
// call through the platform door). The
// parameter block's fields, the fills and the block copies all move board
// words through these two helpers.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Writes value as the board word at seg:off: the low half, then the high
// half.
inline void board_word_write(uint16_t seg, uint16_t off, uint32_t value) {
    plat_pokedw(seg, off, value);
}

// Reads the board word at seg:off: the low half, then the high half.
inline uint32_t board_word_read(uint16_t seg, uint16_t off) {
    const uint32_t low = plat_peekw(seg, off);
    const uint32_t high = plat_peekw(seg, static_cast<uint16_t>(off + 2));
    return low | (high << 16);
}
