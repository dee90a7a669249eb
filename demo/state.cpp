// The demo state and the parameter block's field access.
#include "demo/state.h"

#include "demo/param_block.h"
#include "platform/platform.h"

// The fields at program start. The window cursor, the parameter block
// pointer and the start-up timeout have no value until they are set.
static const DemoState DEMO_START = {
    .buffer_length = DEMO_INITIAL_BUFFER_LENGTH,
    .scan_channels = DEMO_INITIAL_SCAN_CHANNELS,
    .bytes_per_word = DEMO_BYTES_PER_WORD,
    .window_cursor = FarPtr{0, 0},
    .startup_timeout = Timeout{0, 0},
    .param_block = FarPtr{0, 0},
    .operation_code = 0,
    .prompt_status = 0,
    .reported_length = 0,
    .input_area_address = 0,
    .output_area_address = 0,
};

DemoState demo = DEMO_START;

void demo_reset_state() {
    demo = DEMO_START;
}

uint32_t pb_read(uint16_t offset) {
    const uint16_t seg = demo.param_block.seg;
    const uint16_t off = static_cast<uint16_t>(demo.param_block.off + offset);
    const uint32_t low = plat_peekw(seg, off);
    const uint32_t high = plat_peekw(seg, static_cast<uint16_t>(off + 2));
    return low | (high << 16);
}

void pb_write(uint16_t offset, uint32_t value) {
    const uint16_t seg = demo.param_block.seg;
    const uint16_t off = static_cast<uint16_t>(demo.param_block.off + offset);
    plat_pokew(seg, off, static_cast<uint16_t>(value));
    plat_pokew(seg, static_cast<uint16_t>(off + 2), static_cast<uint16_t>(value >> 16));
}
