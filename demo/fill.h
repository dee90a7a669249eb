// Output buffer synthesis: the eight DAC channel buffers of the output area.
#pragma once

#include <cstdint>

// Values of fill_output_buffers' mode: FILL_SINES selects the sine tables,
// FILL_ZEROS (as every other value) zeros.
constexpr int16_t FILL_ZEROS = 0;
constexpr int16_t FILL_SINES = 1;

// Sample n of channel c (0..7) of a sine table of length L:
// 2000.0 x sin(n x m_c / L), truncated toward zero.
int32_t sine_sample(int channel, int32_t n, int32_t length);

// Writes the eight channel buffers of the buffer length's samples each,
// back to back from the output area on: sine tables in mode FILL_SINES,
// zeros in every other mode, page by page, with the SB error test after each page.
// Returns 0 with the page register as it was found, or 1 once an error
// line has been printed ("error: SB error", or the library's text when a
// page does not map), the page register then left on the last page
// selected.
int16_t fill_output_buffers(int16_t mode);
