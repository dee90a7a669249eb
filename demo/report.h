// Console lines that several of the demo's steps print.
#pragma once

#include <cstdint>

// Prints "\r%79s\r" with " ": blanks the 79 leftmost columns of the
// current line and leaves the cursor at its start.
void blank_line();
// Prints "error: " with the library's text for `code` and a newline.
void report_library_error(int16_t code);
// A window mapping failed with the library error code `code`: blanks the
// line and prints "error: " with the library's text for the code, then an
// empty line.
void report_map_failure(int16_t code);
