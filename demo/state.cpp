// The demo state: its one instance and its values at program start.
#include "demo/state.h"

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
