// Block transfers between board memory and host memory through the window
// cursor, chunk by chunk within one page, and the busy delay.
#include "demo/transfer.h"

#include <cstdio>

#include "boardlib/brd.h"
#include "demo/board_word.h"
#include "demo/page_walk.h"
#include "demo/report.h"
#include "demo/state.h"
#include "platform/platform.h"

static const uint32_t BUSY_DELAY_COUNT = 1000000;

volatile uint32_t busy_delay_counter = 0;

// The block copy of both directions. The board side starts at board word
// w, 64-bit so that no address wraps; the host side at host.
static int16_t copy_block(int64_t w, int64_t count, uint32_t* host, bool to_board) {
    int64_t remaining = count;
    do {
        int64_t chunk;
        const int16_t rc = map_chunk(w, remaining, &chunk);
        if (rc != BRD_OK) {
            report_map_failure(rc);
            return STEP_STOP;
        }
        const uint16_t seg = demo.window_cursor.seg;
        uint16_t off = demo.window_cursor.off;
        if (to_board) {
            for (int64_t j = 0; j < chunk; ++j) {
                const uint32_t word = *host++;
                board_word_write(seg, off, word);
                off = static_cast<uint16_t>(off + 4);
            }
        } else {
            for (int64_t j = 0; j < chunk; ++j) {
                *host++ = board_word_read(seg, off);
                off = static_cast<uint16_t>(off + 4);
            }
        }
        demo.window_cursor.off = off;
        if (brd_sb_error() != 0) {
            blank_line();
            std::printf(to_board ? "error: SB error w\n\n" : "error: SB error r\n\n");
            return STEP_STOP;
        }
        remaining -= chunk;
        w += chunk;
    } while (remaining > 0);
    return STEP_GO_ON;
}

int16_t read_board_block(int32_t word_address, int32_t count, uint32_t* destination) {
    return copy_block(word_address, count, destination, false);
}

int16_t write_board_block(int32_t word_address, int32_t count, const uint32_t* source) {
    // The host words are only read on this path.
    return copy_block(word_address, count, const_cast<uint32_t*>(source), true);
}

int16_t move_board_data(int32_t count) {
    blank_line();
    std::printf("moving SRAM data ...\r");
    uint32_t* block = static_cast<uint32_t*>(plat_dos_alloc(MOVE_BLOCK_BYTES));
    if (block == nullptr) {
        std::printf("error: out of memory\n\n");
        return STEP_STOP;
    }
    const int64_t s = demo.input_area_address / DEMO_BYTES_PER_WORD;
    const int64_t d = demo.output_area_address / DEMO_BYTES_PER_WORD;
    // The passes are 32,768 words each from the start of the areas on, the
    // rest in the last. Each is read whole before it is written, so within
    // a pass nothing is lost; when the output area begins inside the input
    // area, above its start, the passes go from the last down, so that no
    // pass overwrites input words that a later pass has still to read.
    const bool downward = d > s && d < s + count;
    const int64_t last = count > 0 ? (count - 1) / MOVE_BLOCK_WORDS * MOVE_BLOCK_WORDS : 0;
    int64_t offset = downward ? last : 0;
    int64_t remaining = count;
    do {
        const int64_t left = count - offset;
        const int64_t pass = left < MOVE_BLOCK_WORDS ? left : MOVE_BLOCK_WORDS;
        if (copy_block(s + offset, pass, block, false) != STEP_GO_ON ||
            copy_block(d + offset, pass, block, true) != STEP_GO_ON) {
            plat_dos_free(block);
            return STEP_STOP;
        }
        remaining -= pass;
        offset = downward ? offset - MOVE_BLOCK_WORDS : offset + pass;
    } while (remaining > 0);
    blank_line();
    plat_dos_free(block);
    return STEP_GO_ON;
}

void busy_delay() {
    busy_delay_counter = 0;
    while (busy_delay_counter < BUSY_DELAY_COUNT) busy_delay_counter = busy_delay_counter + 1;
}
