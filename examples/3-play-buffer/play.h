// A host routine of one's own on the board library: it plays one buffer on
// DAC channel 1 through the firmware's parameter block and waits for the
// operation's end.
#pragma once

#include <cstdint>

enum PlayStatus {
    PLAY_OK = 0,
    PLAY_BOARD_ERROR,     // a board library call failed; its code is in board_error
    PLAY_NO_FIRMWARE,     // the firmware did not answer within a second of the release
    PLAY_SB_ERROR,        // the board showed an SB error while the buffer was written
    PLAY_NO_END,          // the operation did not end within a second of the terminate
    PLAY_FIRMWARE_ERROR,  // it ended with a non-zero error word, in firmware_error
};

struct PlayResult {
    PlayStatus status = PLAY_OK;
    int16_t board_error = 0;
    uint32_t firmware_error = 0;
};

// Opens the board at `port`, starts its firmware, writes `length` samples
// (board words, 1..8192) into DAC channel 1's buffer in the output area the
// firmware names, posts a sine output operation on one channel, lets it
// play for `seconds`, asks the firmware to end it and waits for the end.
// Whatever happens, the DSP is held in reset at the end and the board is
// closed.
PlayResult play_buffer(uint16_t port, const int32_t* samples, int32_t length, double seconds);
