// A simulator source that calls into the programs without their header:
// refused at the link.
#include <cstdint>

namespace apps {
uint16_t byte_key_word(uint8_t byte);
}

int main() {
    return apps::byte_key_word('a') != 0 ? 0 : 1;
}
