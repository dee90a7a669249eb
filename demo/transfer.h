// Block transfers between board memory and host memory, and a busy delay.
#pragma once

#include <cstdint>

// Board words in the host block of move_board_data: 131,072 bytes.
constexpr int32_t MOVE_BLOCK_WORDS = 32768;
constexpr uint32_t MOVE_BLOCK_BYTES = MOVE_BLOCK_WORDS * 4;

// Copies `count` board words from board word address `word_address` on into
// destination, one host word per board word, page by page with the SB
// error test after each page. Returns 0, or 1 once an error line has been
// printed ("error: SB error r", or the library's text when a page does not
// map); the words of the chunks before it, and of a chunk that ended in an
// SB error, have been copied.
int16_t read_board_block(int32_t word_address, int32_t count, uint32_t* destination);
// Copies `count` host words from source into board memory from board word
// address `word_address` on. Returns as read_board_block ("error: SB
// error w").
int16_t write_board_block(int32_t word_address, int32_t count, const uint32_t* source);
// Copies `count` board words from the start of the input area to the start
// of the output area through one host block of 131,072 bytes, in passes of
// at most 32,768 words, each read whole before it is written; when the
// output area begins inside the input area, above its start, the passes
// run from the last down, so overlapping areas lose nothing. Returns 0,
// or 1 after an out-of-memory message or a block copy's error line.
int16_t move_board_data(int32_t count);

// Counts a 32-bit counter from 0 to 1,000,000, one increment at a time.
void busy_delay();
// The counter of busy_delay (volatile, so the loop is executed).
extern volatile uint32_t busy_delay_counter;
