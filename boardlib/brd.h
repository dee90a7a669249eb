// QUORLAN-7x board access library.
//
// Drives one board: opening and identifying it at a base port, indexed
// register access with read-back of every index and select code written,
// the status register, the paged memory window and the SB ports. It keeps
// the board's state in four words (board type, window segment, base port,
// SB base port; all 0 while no board is open) and records the result of
// each operation as the last error, setting a sticky error flag on every
// negative code. It prints nothing.
//
// The header is C (C11) as well as C++; the functions have C linkage.
#ifndef Q7_BRD_H
#define Q7_BRD_H

#include <stdint.h>

#include "q7/platform.h"

// A constant of a given integer type, in either language.
#ifndef Q7_CONST
#ifdef __cplusplus
#define Q7_CONST(type, value) (static_cast<type>(value))
#else
#define Q7_CONST(type, value) ((type)(value))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

// --- Library error codes -------------------------------------------------------
#define BRD_OK Q7_CONST(int16_t, 0)
#define BRD_ERR_PARAM Q7_CONST(int16_t, -1)         // "invalid function parameter"
#define BRD_ERR_WINDOW_OFF Q7_CONST(int16_t, -3)    // "SMP I/F is OFF"
#define BRD_ERR_HARDWARE Q7_CONST(int16_t, -5)      // "hardware error"
#define BRD_ERR_NOT_OPEN Q7_CONST(int16_t, -10)     // "API is not open"
#define BRD_ERR_NOT_FOUND Q7_CONST(int16_t, -11)    // "QUORLAN-7x not found"
#define BRD_ERR_NOT_ALLOWED Q7_CONST(int16_t, -12)  // "function is not allowed"
#define BRD_ERR_ADDRESS Q7_CONST(int16_t, -13)      // "invalid SB address area"

// What the byte reads (brd_read_reg, brd_status) return on any failure; the
// code is then in the last error.
#define BRD_READ_FAILED Q7_CONST(uint16_t, 0xFF00)

// Room that brd_error_text needs, terminating zero included.
#define BRD_ERROR_TEXT_MAX 43

// --- Error record -----------------------------------------------------------------
// Every operation that records ends through brd_set_error; an outer operation
// records its final result after any inner one, so that is what stays.

// Stores code as the last error and sets the error flag when it is negative.
// Returns code unchanged.
Q7_EXPORT int16_t brd_set_error(int16_t code);
// The last error recorded; -10 before any operation.
// Records nothing.
Q7_EXPORT int16_t brd_last_error(void);
// 1 once any negative code has been recorded, until brd_clear_error_flag.
// Records nothing.
Q7_EXPORT int16_t brd_error_flag(void);
// Sets the error flag back to 0; the last error stays.
// Returns nothing, records nothing.
Q7_EXPORT void brd_clear_error_flag(void);
// Writes "Q7X-API error>> " and the text of code into text (nothing if null).
// Returns 0, or -1 for an unlisted code; records nothing.
Q7_EXPORT int16_t brd_error_text(int16_t code, char* text);
// brd_error_text of the last error.
// Returns what that returns; records nothing.
Q7_EXPORT int16_t brd_last_error_text(char* text);

// --- Board state -------------------------------------------------------------------
// The four state words as they stand, 0 when unset.
// They test nothing and record nothing.
Q7_EXPORT uint16_t brd_base_port(void);
Q7_EXPORT uint16_t brd_window_segment(void);
Q7_EXPORT uint16_t brd_board_type(void);
Q7_EXPORT uint16_t brd_sb_base_raw(void);
// Copies the open board's model name into name (up to 12 bytes).
// Returns 0, or -10 with name unwritten; recorded.
Q7_EXPORT int16_t brd_board_name(char* name);
// Clears the four state words; touches no port.
// Returns 0, recorded.
Q7_EXPORT int16_t brd_close(void);

// --- Open and identification ----------------------------------------------------------
// Finds a board of a known type at port and fills the state from it; on any
// failure the state is all 0. Returns 0, -1, -5 or -11, recorded.
Q7_EXPORT int16_t brd_open(uint16_t port);
// Stores the serial byte (register 0xF0) in id[0] and the ID byte (0xF1) in
// id[1]; id untouched on failure. Returns 0, -5 or -10, recorded.
Q7_EXPORT int16_t brd_read_id(uint8_t id[2]);
// The i-th allowed base port of the open board's type.
// Returns 0 when none is open or i is out of range; records nothing.
Q7_EXPORT uint16_t brd_port_choice(int16_t i);
// Window segment of window select code i (0..7).
// Returns 0 out of range; records nothing.
Q7_EXPORT uint16_t brd_window_choice(int16_t i);
// SB base of SB select code i (0..7) on type 0x5100.
// Returns 0 out of range; records nothing.
Q7_EXPORT uint16_t brd_sb_choice_m(int16_t i);
// The i-th SB base (0..3) of the other types.
// Returns 0 out of range; records nothing.
Q7_EXPORT uint16_t brd_sb_choice(int16_t i);

// --- Indexed registers, status and zeroing ------------------------------------------
// All but brd_select_reg leave the index port as they found it on success.

// Writes the low byte of index to the index port and reads it back.
// Returns 0, -5 (no echo, or index above 0xFF) or -10, recorded.
Q7_EXPORT int16_t brd_select_reg(uint16_t index);
// Writes the low byte of value to register index and reads it back.
// Returns 0, -5 or -10, recorded.
Q7_EXPORT int16_t brd_write_reg(uint16_t index, uint16_t value);
// Reads register index.
// Returns its byte, or 0xFF00 on any failure; the code is recorded.
Q7_EXPORT uint16_t brd_read_reg(uint16_t index);
// Reads the status register 0x10.
// Returns it masked with 0xC1, or 0xFF00 on any failure; the code is recorded.
Q7_EXPORT uint16_t brd_status(void);
// Status bit 7 (SB error), bit 0, bit 6.
// Return 1 or 0, or the negative code; the code is recorded.
Q7_EXPORT int16_t brd_sb_error(void);
Q7_EXPORT int16_t brd_status_bit0(void);
Q7_EXPORT int16_t brd_status_bit6(void);
// Write 0 to register 0x10, 0x20, 0x30 (without read-back of the data).
// Return 0, -5 or -10, recorded.
Q7_EXPORT int16_t brd_zero_reg10(void);
Q7_EXPORT int16_t brd_zero_reg20(void);
Q7_EXPORT int16_t brd_zero_reg30(void);

// --- Memory window -------------------------------------------------------------------
// Checks a board word address against the open board type's address area.
// Returns 0, -13 outside it, -1 for no known type; records nothing.
Q7_EXPORT int16_t brd_check_word_address(uint32_t word_address);
// brd_check_word_address of byte_address >> 2, once a board is open.
// Returns 0, -1, -10 or -13, recorded.
Q7_EXPORT int16_t brd_check_address(uint32_t byte_address);
// Moves the window to segment (0 switches it off) through register 0xE0.
// Returns 0, -1 (no such segment, no port touched), -5 or -10, recorded.
Q7_EXPORT int16_t brd_set_window(uint16_t segment);
// Switches the window off through register 0xE0.
// Returns 0, -5 or -10, recorded.
Q7_EXPORT int16_t brd_window_off(void);
// Page and window pointer of byte_address, either place may be null; no port
// access. Returns 0, -3, -10 or -13 (places 0/null on -3, -13), recorded.
Q7_EXPORT int16_t brd_translate(uint32_t byte_address, uint16_t* page, FarPtr* pointer);
// brd_translate, then the page written to the page register: one port access.
// Returns 0, -3, -10 or -13, recorded; the page register stays on failure.
Q7_EXPORT int16_t brd_map_pointer(uint32_t byte_address, FarPtr* pointer);

// --- SB interface ----------------------------------------------------------------------
// The SB base port, 0 when none is selected.
// Returns it, or -10; only -10 is recorded.
Q7_EXPORT int16_t brd_get_sb_base(void);
// Selects SB base (through register 0xE2 on type 0x5100, a record otherwise).
// Returns 0, -1, -5 or -10, recorded.
Q7_EXPORT int16_t brd_set_sb_base(uint16_t base);
// Writes 0 to SB port 0x818.
// Returns 0, -10 or -12, recorded.
Q7_EXPORT int16_t brd_sb_zero_818(void);
// Type 0x5100: select code 0 to register 0xE2, SB base 0; else 0 to port 0x801.
// Returns 0, -5, -10 or -12, recorded.
Q7_EXPORT int16_t brd_sb_zero_801(void);
// Writes 0 to SB port 0x800 (no port access on type 0x5100).
// Returns 0, -10 or -12, recorded.
Q7_EXPORT int16_t brd_sb_zero_800(void);
// Bit 0 of SB port 0x800 (always 0 on type 0x5100, no port access).
// Returns 0, 1, -10 or -12; the bit read from the port is not recorded.
Q7_EXPORT int16_t brd_sb_read_bit0(void);

#ifdef __cplusplus
}
#endif

#endif  // Q7_BRD_H
