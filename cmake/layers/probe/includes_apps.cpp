// A system source that includes the programs: refused.
#include "apps/common/session.h"

int main() {
    return 0;
}
