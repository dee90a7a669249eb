// The page-wise walk through the window that the fills and the block
// copies share.
#pragma once

#include <cstdint>

// Maps the window cursor to board word w, for a run of `remaining` words
// from w on. The arithmetic is 64-bit, so no word address and no byte
// address wraps around: a w whose byte address (w x 4) lies outside
// 0..0xFFFFFFFF is refused with -13 (the code of an address outside the
// board's area) without calling brd_map_pointer; otherwise the result is
// brd_map_pointer's: 0, -3, -10 or -13. On success *chunk is the number of
// words to move through the cursor before the next mapping: the smaller of
// `remaining` and the words from w to the end of its page (0 when
// `remaining` is 0 or less). On failure the cursor is null and *chunk 0:
// nothing may be moved.
int16_t map_chunk(int64_t w, int64_t remaining, int64_t* chunk);
