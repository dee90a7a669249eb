// For tests only: puts the board access library back into its state at
// program start (no board open, last error -10, error flag 0), so that
// tests in one process do not see each other's board.
#pragma once

void brd_reset_state_for_tests();
