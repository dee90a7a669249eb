// The operation runner.
#include "demo/runner.h"

#include <cstdio>

#include "boardlib/brd.h"
#include "console/keyboard.h"
#include "demo/control.h"
#include "demo/param_block.h"
#include "demo/report.h"
#include "demo/state.h"

int16_t run_operation(int16_t scan_flag) {
    // Page 0 back in the page register, which the fills move. The mapping
    // cannot fail once the handshake's has succeeded; should it fail all
    // the same, there is no block to post to.
    const int16_t rc = brd_map_pointer(PB_BYTE_ADDRESS, &demo.param_block);
    if (rc != BRD_OK) {
        report_library_error(rc);
        return STEP_STOP;
    }
    pb_write(PB_OPERATION, demo.operation_code);
    pb_write(PB_BUFFER_LENGTH, static_cast<uint32_t>(demo.buffer_length));
    pb_write(PB_COMMAND, CMD_START);
    pb_write(PB_SCAN_CHANNELS, static_cast<uint32_t>(demo.scan_channels));
    brd_zero_reg10();
    std::printf(" Q7x operation in progress. Press <SPACE> to terminate or <ESC> to abort...\r");

    // One key at most per pass; `command` is tested after every pass.
    do {
        if (key_available()) {
            const uint16_t key = read_key();
            if (key == KEY_ESC) {
                blank_line();
                std::printf("<execution aborted, Q7X reset>\n");
                dsp_hold_in_reset();
                brd_zero_reg30();
                return STEP_STOP;
            }
            if (key == KEY_SPACE && scan_flag == SCAN_FLAG_CLEAR) {
                blank_line();
                pb_write(PB_COMMAND, CMD_TERMINATE);
                std::printf("\r Operation is aborted...\r");
            } else if (key == KEY_SPACE) {
                blank_line();
                std::printf("\rADC scanning...\r");
                pb_write(PB_COMMAND, CMD_SCAN);
            }
        }
    } while (pb_read(PB_COMMAND) != CMD_IDLE);

    blank_line();
    const int32_t error = static_cast<int32_t>(pb_read(PB_ERROR));
    if (error == 0) return STEP_GO_ON;
    std::printf("error: %ld\n", static_cast<long>(error));
    return STEP_STOP;
}
