// The operation runner: posts one command to the firmware and supervises
// it to its end.
#pragma once

#include <cstdint>

// Values of run_operation's scan flag: with SCAN_FLAG_CLEAR Space
// terminates the operation; with SCAN_FLAG_SET (as with every other
// non-zero value) Space posts an ADC scan.
constexpr int16_t SCAN_FLAG_CLEAR = 0;
constexpr int16_t SCAN_FLAG_SET = 1;

// Posts the operation code, the buffer length, CMD_START and the number of
// scan channels, zeroes register 0x10 and polls `command` until it reads
// 0, taking Space (CMD_TERMINATE, or CMD_SCAN when scan_flag is set)
// and Esc (the DSP reset at once) meanwhile. Returns 0 when the firmware's
// `error` reads 0; 1 after Esc or once a non-zero `error` has been printed.
int16_t run_operation(int16_t scan_flag);
