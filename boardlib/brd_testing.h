// For test suites: puts the board access library back into its state at
// program start (no board open, last error -10, error flag 0), so that
// tests in one process do not see each other's board.
//
// The header is C (C11) as well as C++; the function has C linkage.
#ifndef Q7_BRD_TESTING_H
#define Q7_BRD_TESTING_H

#include "q7/export.h"

#ifdef __cplusplus
extern "C" {
#endif

Q7_EXPORT void brd_reset_state_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif  // Q7_BRD_TESTING_H
