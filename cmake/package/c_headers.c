/* The package's C headers, compiled as C11 with every warning: a C program
 * includes them as this file does. */
#include <q7/brd.h>
#include <q7/brd_testing.h>
#include <q7/export.h>
#include <q7/platform.h>
#include <q7/regs.h>
#ifdef Q7_HAVE_ISA
#include <q7/isa.h>
#endif

int q7_c_headers_compile(void);
int q7_c_headers_compile(void) {
    FarPtr p = {0, 0};
    return far_is_null(p) && BRD_PORTS_71[0] == 0x300 && BRD_OK == 0 ? BRD_ERROR_TEXT_MAX : 0;
}
