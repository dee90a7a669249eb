// The simulator on its own: every object of it linked, nothing of the
// programs. Built, never run.
#include "sim/keyscript.h"
#include "sim/machine.h"

int main() {
    return 0;
}
