// The firmware start handshake.
#include "demo/handshake.h"

#include <cstdio>

#include "boardlib/brd.h"
#include "console/entry.h"
#include "console/keyboard.h"
#include "console/timing.h"
#include "demo/control.h"
#include "demo/fill.h"
#include "demo/param_block.h"
#include "demo/report.h"
#include "demo/state.h"

// How long the firmware has to answer after the release.
static const double STARTUP_TIMEOUT_SECONDS = 1.0;

static const int32_t CHANNELS_MIN = 1;
static const int32_t CHANNELS_MAX = 8;

// The output buffers that the fills write, one per DAC channel.
static const int64_t OUTPUT_BUFFERS = 8;

int16_t prompt_channel_count() {
    std::printf("number of scan channels: ");
    const int32_t count = enter_long(CHANNELS_MIN, CHANNELS_MAX, demo.scan_channels, 1, EXIT_ON_ESC,
                                     &demo.prompt_status);
    demo.scan_channels = count;
    if (demo.prompt_status == EXIT_ON_ESC) {
        std::printf(" <aborted>\n");
        return STEP_STOP;
    }
    return STEP_GO_ON;
}

static bool area_in_bounds(int32_t word_address) {
    return word_address > PB_AREA_LOW_LIMIT && word_address < PB_AREA_HIGH_LIMIT;
}

// Whether the eight output buffers of `length` board words each, back to
// back from board word output_area on, would cover any byte of the
// parameter block (the fills would write samples over the mailbox). The
// arithmetic is 64-bit, so no extent wraps; no buffers (a length of 0 or
// less) cover nothing.
static bool buffers_cover_block(int32_t output_area, int32_t length) {
    if (length <= 0) return false;
    const int64_t first = static_cast<int64_t>(output_area) * DEMO_BYTES_PER_WORD;
    const int64_t end = first + OUTPUT_BUFFERS * length * DEMO_BYTES_PER_WORD;
    const int64_t block_first = PB_BYTE_ADDRESS;
    const int64_t block_end = block_first + static_cast<int64_t>(sizeof(ParamBlockLayout));
    return first < block_end && end > block_first;
}

// Tests the fields that the firmware fills in once it has started, in this
// order, up to the first that fails. The areas are read once, and the
// values tested are the values kept. Returns whether all pass.
static bool take_answer(int32_t* input_area, int32_t* output_area) {
    if (pb_read(PB_IDENT0) != PB_IDENT0_VALUE) return false;
    if (pb_read(PB_IDENT1) != PB_IDENT1_VALUE) return false;
    if (pb_read(PB_COMMAND) != CMD_IDLE) return false;
    if (pb_read(PB_ERROR) != 0) return false;
    *input_area = static_cast<int32_t>(pb_read(PB_INPUT_AREA));
    if (!area_in_bounds(*input_area)) return false;
    *output_area = static_cast<int32_t>(pb_read(PB_OUTPUT_AREA));
    return area_in_bounds(*output_area);
}

int16_t firmware_handshake() {
    // Without a window pointer to the block (the window switched off, for
    // one) nothing of it can be reached: say why and end.
    const int16_t rc = brd_map_pointer(PB_BYTE_ADDRESS, &demo.param_block);
    if (rc != BRD_OK) {
        report_library_error(rc);
        return STEP_STOP;
    }
    brd_zero_reg30();
    dsp_hold_in_reset();
    control_clear_field();

    if (prompt_channel_count() != STEP_GO_ON) return STEP_STOP;

    pb_write(PB_IDENT0, PB_SENTINEL);
    pb_write(PB_IDENT1, PB_SENTINEL);
    pb_write(PB_COMMAND, PB_SENTINEL);
    pb_write(PB_ERROR, PB_SENTINEL);
    pb_write(PB_INPUT_AREA, PB_SENTINEL);
    pb_write(PB_OUTPUT_AREA, PB_SENTINEL);
    timeout_start(STARTUP_TIMEOUT_SECONDS, &demo.startup_timeout);
    dsp_release();

    // The answer is tested before the time in each pass, so an answer in
    // place when a pass begins is taken even after the deadline.
    while (pb_read(PB_COMMAND) != CMD_IDLE) {
        if (timeout_remaining(&demo.startup_timeout) < 0.0) {
            std::printf("error: no reply from QUORLAN-7x\n\n");
            return STEP_STOP;
        }
        if (brd_sb_error() != 0) {
            std::printf("error: SB error  main\n\n");
            while (!key_available()) {
            }
            return STEP_STOP;
        }
    }

    int32_t input_area = 0;
    int32_t output_area = 0;
    int32_t reported_length = 0;
    bool valid = take_answer(&input_area, &output_area);
    if (valid) {
        // Read once; output buffers that would lie over the block are
        // refused as invalid data too.
        reported_length = static_cast<int32_t>(pb_read(PB_BUFFER_LENGTH));
        valid = !buffers_cover_block(output_area, reported_length);
    }
    if (!valid) {
        std::printf("error: invalid Q7x initialization data\n");
        return STEP_STOP;
    }
    demo.input_area_address = input_area * demo.bytes_per_word;
    demo.output_area_address = output_area * demo.bytes_per_word;
    demo.reported_length = reported_length;
    demo.buffer_length = demo.reported_length;

    // An SB error here has been reported by the fill; the menu follows all
    // the same.
    fill_output_buffers(FILL_ZEROS);
    return STEP_GO_ON;
}
