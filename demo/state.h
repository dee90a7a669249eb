// The demo state: the demo's module-wide fields, one instance.
#pragma once

#include <cstdint>

#include "console/timing.h"
#include "platform/platform.h"

struct DemoState {
    // Samples (board words) per channel buffer: laid out by the fills and
    // posted in `buffer_length`. 10000 until the handshake replaces it.
    int32_t buffer_length;
    // 1 to 8, posted in `scan_channels`; 8 is what the prompt first offers.
    int32_t scan_channels;
    // Turns board word addresses into board byte addresses; never changed.
    int16_t bytes_per_word;
    // Place in the window of the next board word moved by the fills and
    // the block copies; its value between calls means nothing.
    FarPtr window_cursor;
    // The 1.0-second limit of the firmware's answer at the start.
    Timeout startup_timeout;
    // Window pointer to the parameter block (board byte address 0x100).
    FarPtr param_block;
    // Posted in `operation`: OP_SINE_OUTPUT or OP_PASS_THROUGH.
    uint32_t operation_code;
    // Status word of the channel prompt's entry field: 1 after Esc.
    uint16_t prompt_status;
    // The firmware's `buffer_length` at the start.
    int32_t reported_length;
    // `input_area` x 4 and `output_area` x 4.
    int32_t input_area_address;
    int32_t output_area_address;
};

extern DemoState demo;

constexpr int32_t DEMO_INITIAL_BUFFER_LENGTH = 10000;
constexpr int32_t DEMO_INITIAL_SCAN_CHANNELS = 8;
constexpr int16_t DEMO_BYTES_PER_WORD = 4;

// Board words in one page of the window (32,768 bytes).
constexpr int32_t DEMO_WORDS_PER_PAGE = 8192;

// What the demo's steps return.
constexpr int16_t STEP_GO_ON = 0;
constexpr int16_t STEP_STOP = 1;

// Puts every field back to its value at program start.
void demo_reset_state();
