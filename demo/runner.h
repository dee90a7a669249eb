// The operation runner: posts one command to the firmware and supervises
// it to its end.
#pragma once

#include <cstdint>

// Posts the operation code, the buffer length, CMD_START and the number of
// scan channels, zeroes register 0x10 and polls `command` until it reads
// 0, taking Space (CMD_TERMINATE, or CMD_SCAN when scan_flag is non-zero)
// and Esc (the DSP reset at once) meanwhile. Returns 0 when the firmware's
// `error` reads 0; 1 after Esc or once a non-zero `error` has been printed.
int16_t run_operation(int16_t scan_flag);
