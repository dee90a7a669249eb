// A simulator source that calls into the programs without their header:
// refused at the link.
#include <cstdint>

namespace apps {
int64_t host_clock();
}

int main() {
    return apps::host_clock() > 0 ? 0 : 1;
}
