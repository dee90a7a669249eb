// A system source that calls into the simulator without its header:
// refused at the link.
#include <cstdint>
#include <optional>

namespace sim::keys {
std::optional<uint16_t> char_key_word(char c);
}

int main() {
    return sim::keys::char_key_word('a').has_value() ? 0 : 1;
}
