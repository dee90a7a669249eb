// The platform door bound to the real QUORLAN-7x board in this PC's ISA
// slot (x86 Linux): what a program linked with the Linux ISA binding may ask
// of it besides the door itself.
//
// The binding opens the hardware at the program's first call through the
// door: it asks the kernel for the I/O ports (iopl(3)) and maps the upper
// memory area 0xA0000..0xFFFFF from /dev/mem, touching neither. Where the
// kernel refuses, the program ends there, with one line on standard error,
// "PROGRAM: REFUSAL" (REFUSAL as q7isa_open gives it), and exit status 2.
// q7isa_open asks beforehand, so that a program can refuse in its own way.
//
// What DOS and the BIOS would be is kept in the process: a BIOS data area
// with its keyboard ring, which only q7isa_press fills (the binding reads
// no terminal); the tick count from the local time since midnight; the
// cursor services as state; the large host block from the heap. While the
// program polls the ring or the tick count with nothing to see, the binding
// sleeps until the next tick.
//
// The header is C (C11) as well as C++; the functions have C linkage.
#ifndef Q7_ISA_H
#define Q7_ISA_H

#include <stddef.h>
#include <stdint.h>

#include "q7/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Asks the kernel for access now, as the first door call would. Returns 0
// once access is granted (at once after the first time), or -1 with the
// refusal, one line without the program's name or a newline, in refusal
// (at most size bytes with the terminating zero; refusal may be null).
Q7_EXPORT int q7isa_open(char* refusal, size_t size);

// Puts a key word (scan code high, ASCII low) into the BIOS keyboard ring,
// as the keyboard interrupt would; held back while interrupts are off.
// Returns 1, or 0 when the ring was full and the key was dropped. Opens the
// hardware first, as any door call.
Q7_EXPORT int q7isa_press(uint16_t key_word);

#ifdef __cplusplus
}
#endif

#endif  // Q7_ISA_H
