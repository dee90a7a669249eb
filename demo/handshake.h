// The firmware start handshake: DSP reset, the channel prompt, the
// parameter block's sentinels, the release, the wait for the firmware's
// answer, its test, and the zero fill of the output buffers.
#pragma once

#include <cstdint>

// Prompts for the number of scan channels (1 to 8, offering the current
// count) and stores it. Returns 0 when a count was entered, 1 after Esc
// (" <aborted>" printed; the count stays as it was).
int16_t prompt_channel_count();

// Runs the handshake. Returns 0 to go on with the command menu, or 1 once
// the reason has been printed (or after Esc at the prompt): the program
// then ends through the exit path.
int16_t firmware_handshake();
