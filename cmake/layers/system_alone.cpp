// The system on its own: its headers through the platform door, every
// object of it linked, no backend. Built, never run.
#include "boardlib/brd.h"
#include "console/entry.h"
#include "demo/demo.h"
#include "platform/platform.h"

int main() {
    return 0;
}
