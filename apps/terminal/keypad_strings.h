// The terminfo strings that enter and leave a terminal type's keypad
// transmit mode ("smkx", "rmkx"), the mode whose key sequences the terminfo
// key strings describe.
#pragma once

#include <string>

namespace apps {

struct KeypadStrings {
    std::string enter;
    std::string leave;
};

// Both empty for a null, empty or unknown terminal type, or one without the
// mode; both are set or neither.
KeypadStrings keypad_strings(const char* term);

}  // namespace apps
