// A system source that includes the simulator: refused.
#include "sim/machine.h"

int main() {
    return 0;
}
