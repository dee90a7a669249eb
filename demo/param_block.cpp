// The parameter block's field access through the demo state's parameter
// block pointer.
#include "demo/param_block.h"

#include "demo/board_word.h"
#include "demo/state.h"

uint32_t pb_read(uint16_t offset) {
    return board_word_read(demo.param_block.seg,
                           static_cast<uint16_t>(demo.param_block.off + offset));
}

void pb_write(uint16_t offset, uint32_t value) {
    board_word_write(demo.param_block.seg, static_cast<uint16_t>(demo.param_block.off + offset),
                     value);
}
