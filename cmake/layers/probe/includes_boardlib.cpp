// A console source that includes the board library beside it: refused.
#include "boardlib/brd.h"

int main() {
    return 0;
}
