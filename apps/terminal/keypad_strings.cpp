#include "apps/terminal/keypad_strings.h"

// The terminfo library's header defines many short names as macros: it
// stays in this file alone.
#include <curses.h>
#include <term.h>

namespace apps {

KeypadStrings keypad_strings(const char* term) {
    KeypadStrings k;
    if (!term || !*term) return k;
    int err = 0;
    if (setupterm(term, -1, &err) != OK) return k;
    const char* enter = tigetstr("smkx");
    const char* leave = tigetstr("rmkx");
    if (enter && enter != reinterpret_cast<char*>(-1) && leave &&
        leave != reinterpret_cast<char*>(-1)) {
        k.enter = enter;
        k.leave = leave;
    }
    del_curterm(cur_term);
    return k;
}

}  // namespace apps
