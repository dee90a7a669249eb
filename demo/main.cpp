/*
 * Prints a single newline and returns 0 as exit status.
 */
#include <cstdio>

#include "demo/demo.h"

int demo_main() {
    std::printf("\n");
    return 0;
}
