// The simulated QUORLAN-7x board's own map: its ports, indexed registers and
// their bits, the window segments, the SB bases and ports, the type IDs and
// the pages of board memory each type has. This is what the device model
// decodes; it is kept apart from the library's register map on purpose, so
// that a mistake there shows up against the board instead of being shared.
#pragma once

#include <cstdint>

namespace sim::board_map {

// What a read gives where nothing drives the bus.
constexpr uint8_t kOpenBus = 0xFF;

// --- Ports, as offsets from the base port ----------------------------------
constexpr uint32_t kPagePortLow = 0x000;   // page register, low byte (a word: all of it)
constexpr uint32_t kPagePortHigh = 0x001;  // page register, high byte
constexpr uint32_t kControlPort = 0x002;
constexpr uint32_t kDataPort = 0x003;  // the indexed register the index latch selects
constexpr uint32_t kIndexPort = 0x403;

// Control register bits.
constexpr uint8_t kControlDspRun = 0x01;  // 1 lets the DSP run, 0 holds it in reset
constexpr uint8_t kControlField = 0x30;   // bits 4-5, set at power-on
constexpr uint8_t kControlPowerOn = kControlField;

// The index latch takes a byte of the index_no_echo knob with this bit flipped.
constexpr uint8_t kIndexNoEchoFlip = 0x80;

// --- Indexed registers ------------------------------------------------------
constexpr int kRegisterCount = 256;
constexpr uint8_t kRegStatus = 0x10;
constexpr uint8_t kRegPlain20 = 0x20;  // keeps the byte written
constexpr uint8_t kRegPlain30 = 0x30;  // keeps the byte written
constexpr uint8_t kRegWindowSelect = 0xE0;
constexpr uint8_t kRegSbSelect = 0xE2;
constexpr uint8_t kRegSerial = 0xF0;     // read only: the serial byte
constexpr uint8_t kRegId = 0xF1;         // read only: the ID byte
constexpr uint8_t kRegUnwritten = 0xFF;  // what the other registers read until written

// Status register bits.
constexpr uint8_t kStatusDspRunning = 0x01;    // bit 0: the DSP is released
constexpr uint8_t kStatusFirmwareBusy = 0x40;  // bit 6: the firmware runs an operation
constexpr uint8_t kStatusSbError = 0x80;       // bit 7: the SB error knob

// --- Memory window and board memory ----------------------------------------
constexpr uint32_t kPageBytes = 0x8000;  // one page, the window's size
constexpr uint32_t kWindowLastOffset = kPageBytes - 1;

// Window segment by window select code; code 0 (and any code from
// kWindowCodes on) leaves the window off.
constexpr uint8_t kWindowCodes = 8;
constexpr uint16_t kWindowSegments[kWindowCodes] = {0,      0xB800, 0xC000, 0xC800,
                                                    0xD000, 0xD800, 0xE000, 0xE800};

// --- Board types --------------------------------------------------------------
// ID bytes of register 0xF1 (the type word is the ID byte << 8).
constexpr uint8_t kIdType0100 = 0x01;
constexpr uint8_t kIdType2400 = 0x24;
constexpr uint8_t kIdType5100 = 0x51;

// Pages of board memory each type has (inclusive page numbers).
constexpr uint32_t kType0100LowLastPage = 0xFF;
constexpr uint32_t kType0100HighFirstPage = 0x600;
constexpr uint32_t kType0100HighLastPage = 0x7FF;
constexpr uint32_t kType2400And5100LastPage = 0x7F;
constexpr uint32_t kOtherIdLastPage = 0xFF;  // an ID byte of no type of the family

// --- SB interface ---------------------------------------------------------------
// SB base by SB select code on type 0x5100 (0: none); the other types decode
// every one of kSbBasesOther.
constexpr uint8_t kSbCodes = 8;
constexpr uint16_t kSbBases5100[kSbCodes] = {0, 0, 0, 0, 0x240, 0x280, 0x320, 0x340};
constexpr uint16_t kSbBasesOther[4] = {0x240, 0x280, 0x320, 0x340};

// SB ports, as offsets from an SB base.
constexpr uint16_t kSbPort800 = 0x800;  // reads the sb_port800_value knob
constexpr uint16_t kSbPort801 = 0x801;
constexpr uint16_t kSbPort818 = 0x818;
constexpr uint16_t kSbPorts[3] = {kSbPort800, kSbPort801, kSbPort818};

}  // namespace sim::board_map
