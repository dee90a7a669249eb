/*
 * Runs the demo on a simulated machine held in use throughout.
 */
#include "demo/demo.h"
#include "sim/machine.h"

int main() {
    sim::Machine machine;
    sim::Machine::Use use(machine);
    return demo_main();
}
