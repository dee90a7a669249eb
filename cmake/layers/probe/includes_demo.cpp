// A board library source that includes the demo above it: refused.
#include "demo/demo.h"

int main() {
    return 0;
}
