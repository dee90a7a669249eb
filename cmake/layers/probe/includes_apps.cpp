// A system source that includes the programs: refused.
#include "apps/run/session.h"

int main() {
    return 0;
}
