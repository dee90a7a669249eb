// Console lines that several of the demo's steps print.
#include "demo/report.h"

#include <cstdio>

#include "boardlib/brd.h"

void blank_line() {
    std::printf("\r%79s\r", " ");
}

void report_library_error(int16_t code) {
    char text[100];
    brd_error_text(code, text);
    std::printf("error: %s\n", text);
}

void report_map_failure(int16_t code) {
    blank_line();
    report_library_error(code);
    std::printf("\n");
}
