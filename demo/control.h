// The board's control register (base port + 2), worked by the demo itself:
// each helper reads it, changes its bits and writes it back, the other bits
// as they were read.
#pragma once

// Clears bit 0: the DSP is held in reset.
void dsp_hold_in_reset();
// Sets bit 0: the DSP runs.
void dsp_release();
// Clears the two-bit field of bits 4 and 5.
void control_clear_field();
