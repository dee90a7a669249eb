// The parameter block: the mailbox in board memory through which the demo
// and the firmware on the board's DSP talk.
//
// Ten board words at board byte address 0x100 (page 0). Every field is one
// 32-bit board word (demo/board_word.h: the low half first, then the high
// half), read and written through the parameter block pointer. Every
// access needs page 0 in the page register.
#pragma once

#include <cstddef>
#include <cstdint>

// Board byte address of the block.
constexpr uint32_t PB_BYTE_ADDRESS = 0x100;

// What the demo writes into the fields it wants the firmware to fill in.
constexpr uint32_t PB_SENTINEL = 0xFFFFFFFF;

// Values of `command`. 0 is written by the firmware: it has started, or the
// last operation has ended.
constexpr uint32_t CMD_IDLE = 0;
constexpr uint32_t CMD_START = 2;      // start the operation in `operation`
constexpr uint32_t CMD_SCAN = 3;       // take an ADC scan (Space with the scan flag set)
constexpr uint32_t CMD_TERMINATE = 4;  // terminate the running operation

// Values of `operation`.
constexpr uint32_t OP_SINE_OUTPUT = 0x101;   // play the output area's sine tables
constexpr uint32_t OP_PASS_THROUGH = 0x103;  // ADC channel k to DAC channel k

// What the firmware writes into `ident0` and `ident1` once it has started.
constexpr uint32_t PB_IDENT0_VALUE = 0x101;
constexpr uint32_t PB_IDENT1_VALUE = 0x100;

// Bounds of `input_area` and `output_area` (board word addresses), compared
// as signed 32-bit numbers: greater than PB_AREA_LOW_LIMIT, less than
// PB_AREA_HIGH_LIMIT.
constexpr int32_t PB_AREA_LOW_LIMIT = 0;
constexpr int32_t PB_AREA_HIGH_LIMIT = 0x200000;

// The layout, one board word per field. It only names the offsets: the
// block is never accessed as this struct.
struct ParamBlockLayout {
    uint32_t ident0;         // 0x101 once the firmware has started
    uint32_t ident1;         // 0x100 once the firmware has started
    uint32_t command;        // CMD_* above
    uint32_t error;          // 0 after the start; an operation's result
    uint32_t operation;      // OP_* above, written before each command
    uint32_t unused;         // neither read nor written by the demo
    uint32_t buffer_length;  // samples per channel buffer
    uint32_t input_area;     // board word address of the input area
    uint32_t output_area;    // board word address of the output area
    uint32_t scan_channels;  // 1..8, written before each command
};
static_assert(sizeof(ParamBlockLayout) == 40, "ten board words");

// Byte offsets of the fields from the start of the block.
constexpr uint16_t PB_IDENT0 = offsetof(ParamBlockLayout, ident0);
constexpr uint16_t PB_IDENT1 = offsetof(ParamBlockLayout, ident1);
constexpr uint16_t PB_COMMAND = offsetof(ParamBlockLayout, command);
constexpr uint16_t PB_ERROR = offsetof(ParamBlockLayout, error);
constexpr uint16_t PB_OPERATION = offsetof(ParamBlockLayout, operation);
constexpr uint16_t PB_BUFFER_LENGTH = offsetof(ParamBlockLayout, buffer_length);
constexpr uint16_t PB_INPUT_AREA = offsetof(ParamBlockLayout, input_area);
constexpr uint16_t PB_OUTPUT_AREA = offsetof(ParamBlockLayout, output_area);
constexpr uint16_t PB_SCAN_CHANNELS = offsetof(ParamBlockLayout, scan_channels);
static_assert(PB_COMMAND == 8 && PB_ERROR == 12 && PB_BUFFER_LENGTH == 24 && PB_OUTPUT_AREA == 32 &&
                  PB_SCAN_CHANNELS == 36,
              "field offsets of the block");

// Reads the field at `offset` through the parameter block pointer of the
// demo state, as one board word.
uint32_t pb_read(uint16_t offset);
// Writes value into the field at `offset` through the parameter block
// pointer, as one board word.
void pb_write(uint16_t offset, uint32_t value);
