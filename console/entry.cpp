// The numeric entry fields: the field text edited at its end, the
// conversion of its text to a value, the rendering of the starting text,
// and the editors for a long and a double.
#include "console/entry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/keyboard.h"
#include "console/timing.h"

namespace {

// Room for the longest starting text: "-" and 45 digits of the fixed form.
constexpr int FIELD_BUFFER = 64;

// Once a field's value passes this it lies far outside the 32-bit range,
// and further digits are not added (so nothing can overflow).
constexpr int64_t LONG_TEXT_CEILING = 10000000000000LL;

// The text of the field being edited: only its end changes.
struct Field {
    char text[FIELD_BUFFER];
    int len;
};

// Shows the starting text, already in f->text, at the cursor.
void field_show(Field* f) {
    f->len = static_cast<int>(std::strlen(f->text));
    std::printf("%s", f->text);
}

// A typed character: appended and echoed, or refused once the field holds
// `limit` characters.
void field_type(Field* f, char c, int limit) {
    if (f->len >= limit) {
        error_beep();
        return;
    }
    f->text[f->len++] = c;
    f->text[f->len] = '\0';
    std::printf("%c", c);
}

// What a field left through an exit key returns: current, within the bounds.
template <typename T>
T clamp_current(T current, T min, T max) {
    if (current < min) return min;
    if (current > max) return max;
    return current;
}

// Backspace: erases the last character, or is refused in an empty field.
void field_backspace(Field* f) {
    if (f->len == 0) {
        error_beep();
        return;
    }
    std::printf("\b \b");
    f->text[--f->len] = '\0';
}

// Whatever was printed is on the screen before the next key is read.
uint16_t next_key() {
    std::fflush(stdout);
    return read_key();
}

// Blanks and tabs, an optional sign, decimal digits up to the first other
// character; no digit gives 0. The value is exact as far as it matters:
// beyond the 32-bit range it only has to stay beyond it.
int64_t long_text_value(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    int negative = 0;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < LONG_TEXT_CEILING) v = v * 10 + (*s - '0');
    return negative ? -v : v;
}

// The decimal text-to-double conversion, with D or d as the exponent letter
// as well as E or e.
double double_text_value(const char* s) {
    char text[FIELD_BUFFER];
    std::strncpy(text, s, FIELD_BUFFER - 1);
    text[FIELD_BUFFER - 1] = '\0';
    for (char* p = text; *p; ++p)
        if (*p == 'D' || *p == 'd') *p = 'e';
    return std::strtod(text, nullptr);
}

// "%.45g" as the console's runtime renders it: at most 16 significant
// digits, zeros after them, trailing zeros of a fraction dropped, and a
// signed exponent of at least three digits below 1e-4 and from 1e45 on.
void render_double(double v, char* out, size_t size) {
    if (v != v || v - v != v - v) {  // NaN or infinity
        std::snprintf(out, size, "%g", v);
        return;
    }
    char sci[40];
    std::snprintf(sci, sizeof sci, "%.15e", v);  // [-]d.ddddddddddddddde[+-]xx
    const char* p = sci;
    const int negative = *p == '-';
    if (negative) ++p;
    char digits[17];
    int n = 0;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits[n++] = *p;
    digits[n] = '\0';
    const int exp10 = std::atoi(p + 1);
    while (n > 1 && digits[n - 1] == '0') digits[--n] = '\0';

    int len = 0;
    if (negative) out[len++] = '-';
    if (exp10 < -4 || exp10 >= DOUBLE_FIELD_CHARS) {
        out[len++] = digits[0];
        if (n > 1) {
            out[len++] = '.';
            for (int i = 1; i < n; ++i) out[len++] = digits[i];
        }
        std::snprintf(out + len, size - static_cast<size_t>(len), "e%c%03d", exp10 < 0 ? '-' : '+',
                      exp10 < 0 ? -exp10 : exp10);
        return;
    }
    if (exp10 < 0) {
        out[len++] = '0';
        out[len++] = '.';
        for (int i = 0; i < -exp10 - 1; ++i) out[len++] = '0';
        for (int i = 0; i < n; ++i) out[len++] = digits[i];
    } else {
        for (int i = 0; i <= exp10; ++i) out[len++] = i < n ? digits[i] : '0';
        if (n > exp10 + 1) {
            out[len++] = '.';
            for (int i = exp10 + 1; i < n; ++i) out[len++] = digits[i];
        }
    }
    out[len] = '\0';
}

// The exit flag that a key code stands for in enter_long, or 0.
uint16_t exit_flag_of(uint16_t code) {
    switch (code) {
        case KEY_ESC:
            return EXIT_ON_ESC;
        case KEY_UP:
            return EXIT_ON_UP;
        case KEY_DOWN:
            return EXIT_ON_DOWN;
        case KEY_LEFT:
            return EXIT_ON_LEFT;
        case KEY_RIGHT:
            return EXIT_ON_RIGHT;
        default:
            return 0;
    }
}

int is_double_char(uint16_t code) {
    return code < 0x100 && code != 0 && std::strchr("+-.0123456789DEde", code) != nullptr;
}

}  // namespace

int32_t enter_long(int32_t min, int32_t max, int32_t current, uint16_t newline, uint16_t exit_flags,
                   uint16_t* status) {
    Field f;
    std::snprintf(f.text, sizeof f.text, "%li", static_cast<long>(current));
    field_show(&f);
    *status = 0;
    for (;;) {
        const uint16_t code = next_key();
        if (code == KEY_BACKSPACE) {
            field_backspace(&f);
        } else if (code == KEY_ENTER) {
            if (f.len == 0) {
                error_beep();
                continue;
            }
            const int64_t value = long_text_value(f.text);
            if (value < min || value > max) {
                error_beep();
                continue;
            }
            if (newline == 1) std::printf("\n");
            return static_cast<int32_t>(value);
        } else if (const uint16_t flag = exit_flag_of(code)) {
            if (!(exit_flags & flag)) {
                error_beep();
                continue;
            }
            *status = flag;
            return clamp_current(current, min, max);
        } else if (code == '-' || (code >= '0' && code <= '9')) {
            field_type(&f, static_cast<char>(code), LONG_FIELD_CHARS);
        } else {
            error_beep();
        }
    }
}

double enter_double(double min, double max, double current, uint16_t newline, uint16_t* status) {
    Field f;
    render_double(current, f.text, sizeof f.text);
    field_show(&f);
    *status = 0;
    for (;;) {
        const uint16_t code = next_key();
        if (code == KEY_BACKSPACE) {
            field_backspace(&f);
        } else if (code == KEY_ENTER) {
            if (f.len == 0) {
                error_beep();
                continue;
            }
            double value = double_text_value(f.text);
            if (value == 0.0) value = 0.0;  // -0 gives +0.0
            if (!(min <= value && value <= max)) {
                error_beep();
                continue;
            }
            if (newline == 1) std::printf("\n");
            return value;
        } else if (code == KEY_ESC) {
            *status = 1;
            return clamp_current(current, min, max);
        } else if (is_double_char(code)) {
            field_type(&f, static_cast<char>(code), DOUBLE_FIELD_CHARS);
        } else {
            error_beep();
        }
    }
}
