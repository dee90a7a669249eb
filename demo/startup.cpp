// Start-up and the exit path: demo_main, the demo program's entry, with the
// banner, the opening and identification of the board, and the program's
// one way out.
#include <cstdint>
#include <cstdio>

#include "boardlib/brd.h"
#include "boardlib/regs.h"
#include "demo/control.h"
#include "demo/demo.h"
#include "demo/handshake.h"
#include "demo/menu.h"
#include "demo/state.h"
#include "platform/platform.h"

// The board's base port; there is no other.
static const uint16_t DEMO_BASE_PORT = 0x350;

// The exit status, the same on every path.
static const int DEMO_EXIT_STATUS = 0;

// Puts the library and the demo state back as at program start (no board
// open, last error -10, error flag clear), so that a second run in one
// process starts like the first.
static void reset_program_state() {
    brd_close();
    brd_set_error(BRD_ERR_NOT_OPEN);
    brd_clear_error_flag();
    demo_reset_state();
}

// Banner, open at the base port, identification line. Returns STEP_GO_ON,
// or STEP_STOP once the library's text for the failure has been printed.
static int16_t start_up() {
    std::printf("\nAnalog I/O Demo for QUORLAN-7x with Q/VELDIX-88. v.1.0\n");
    std::printf("Demonstration software for the QUORLAN-7x board family.\n\n");

    uint8_t ident[2];
    char model[100];
    int16_t status = brd_open(DEMO_BASE_PORT);
    if (status == BRD_OK) status = brd_read_id(ident);
    if (status == BRD_OK) status = brd_board_name(model);
    if (status != BRD_OK) {
        char error_text[100];
        brd_last_error_text(error_text);
        std::printf("error: %s\n", error_text);
        return STEP_STOP;
    }
    const uint16_t serial = ident[0];
    std::printf(" %s, s/n: #%x\n", model, static_cast<unsigned>(serial));
    return STEP_GO_ON;
}

// Every end of the program comes here: holds the DSP in reset when a board
// is open, keeping the control register's other bits. Returns the exit status.
static int exit_path() {
    if (brd_base_port() != 0) dsp_hold_in_reset();
    std::printf("\n");
    return DEMO_EXIT_STATUS;
}

int demo_main() {
    reset_program_state();
    if (start_up() != STEP_GO_ON) return exit_path();
    if (firmware_handshake() != STEP_GO_ON) return exit_path();
    command_menu();
    return exit_path();
}
