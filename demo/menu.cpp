// The command menu.
#include "demo/menu.h"

#include <cstdint>
#include <cstdio>

#include "console/keyboard.h"
#include "console/timing.h"
#include "demo/fill.h"
#include "demo/param_block.h"
#include "demo/report.h"
#include "demo/runner.h"
#include "demo/state.h"

static const uint16_t KEY_COMMAND_SINE = '0';
static const uint16_t KEY_COMMAND_PASS = '1';

// The pass-through's buffers: 100 samples each.
static const int32_t PASS_THROUGH_LENGTH = 100;

static void print_menu() {
    std::printf("\n commands : \n");
    std::printf("      0 : Output F0..NxF0 sine waves via DAC-1..DAC-N\n");
    std::printf("      1 : Continuous pass-through (ADC-1=>DAC-1..ADC-N=>DAC-N)\n");
    std::printf("    Esc : exit\n\n");
    std::printf("enter command: ");
}

// Command "0": the sine tables, the operation, then zeros to silence the
// outputs; each step only after the one before went on.
static int16_t command_sine_output() {
    blank_line();
    std::printf("Output F0/NxF0 sine waves via DAC-Ch#1/Ch#N >>>>\n");
    demo.operation_code = OP_SINE_OUTPUT;
    demo.buffer_length = demo.reported_length;
    if (fill_output_buffers(FILL_SINES) != STEP_GO_ON) return STEP_STOP;
    if (run_operation(SCAN_FLAG_CLEAR) != STEP_GO_ON) return STEP_STOP;
    return fill_output_buffers(FILL_ZEROS);
}

// Command "1": zeros in eight buffers of 100 samples, then the operation.
static int16_t command_pass_through() {
    blank_line();
    std::printf("Continuous Pass-through Ch#1..Ch#N data (ADC->DAC) >>>>\n");
    demo.buffer_length = PASS_THROUGH_LENGTH;
    demo.operation_code = OP_PASS_THROUGH;
    if (fill_output_buffers(FILL_ZEROS) != STEP_GO_ON) return STEP_STOP;
    return run_operation(SCAN_FLAG_CLEAR);
}

void command_menu() {
    for (;;) {
        print_menu();
        int16_t result = STEP_GO_ON;
        for (;;) {
            const uint16_t key = read_key();
            if (key == KEY_ESC) {
                std::printf(" <aborted>\n");
                return;
            }
            if (key == KEY_COMMAND_SINE) {
                result = command_sine_output();
                break;
            }
            if (key == KEY_COMMAND_PASS) {
                result = command_pass_through();
                break;
            }
            // Refused: nothing printed, the next key read at once.
            error_beep();
        }
        if (result != STEP_GO_ON) return;
    }
}
