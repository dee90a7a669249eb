// Tick counting and what is built on it: the wrap rule, speaker tones,
// delays, the key waits with their reminder, deadlines and timeouts.
#include "console/timing.h"

#include "console/keyboard.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t PORT_SPEAKER = 0x61;
constexpr uint16_t PORT_PIT_COMMAND = 0x43;
constexpr uint16_t PORT_PIT_COUNTER2 = 0x42;
constexpr uint8_t SPEAKER_BITS = 0x03;         // bit 0 gates counter 2, bit 1 speaker data
constexpr uint8_t PIT_COUNTER2_SQUARE = 0xB6;  // counter 2, low then high byte, mode 3, binary

constexpr double MIN_WAIT_TICKS = 1.0;
constexpr uint16_t REMINDER_HZ = 40;
constexpr uint16_t REMINDER_MS = 120;

// A limit in ticks is kept within this many ticks either way, so that a
// reading plus the limit always fits in 32 bits.
constexpr double MAX_LIMIT_TICKS = 2147483647.0 - TICKS_PER_DAY;

// The module-wide deadline, its wrap flag and the reading it was set from.
int32_t deadline_tick = 0;
int16_t deadline_wraps = 0;
int32_t deadline_start = 0;

// A number of ticks truncated toward zero. Out-of-range limits (and NaN)
// are pinned instead of overflowing.
int32_t whole_ticks(double x) {
    if (!(x == x)) return 0;
    if (x > MAX_LIMIT_TICKS) return static_cast<int32_t>(MAX_LIMIT_TICKS);
    if (x < -MAX_LIMIT_TICKS) return static_cast<int32_t>(-MAX_LIMIT_TICKS);
    return static_cast<int32_t>(x);
}

int32_t seconds_to_ticks(double seconds) {
    return whole_ticks(seconds * TICKS_PER_SECOND);
}

// Wrap rule: a target past midnight wraps, and while it does a reading
// below WRAP_LIMIT counts as taken after midnight.
int16_t wraps(int32_t target) {
    return target >= TICKS_PER_DAY ? 1 : 0;
}

int32_t wrapped_reading(int32_t reading, int16_t target_wraps) {
    if (target_wraps && reading < WRAP_LIMIT) return reading + TICKS_PER_DAY;
    return reading;
}

// A reading taken since `start`, the reading that a target was computed
// from, as the wrap rule takes it. A target short of midnight has no wrap
// flag, yet a reading below its start reading is one taken after midnight
// all the same: a wait that a reminder tone carried past midnight, a
// deadline read after midnight.
int32_t reading_since(int32_t reading, int32_t start, int16_t target_wraps) {
    if (!target_wraps && reading < start) return reading + TICKS_PER_DAY;
    return wrapped_reading(reading, target_wraps);
}

// (target - reading) in seconds, the difference taken in whole ticks.
double ticks_to_seconds(int32_t target, int32_t reading) {
    const int64_t diff = static_cast<int64_t>(target) - reading;
    return static_cast<double>(diff) / TICKS_PER_SECOND;
}

}  // namespace

void tone_on(uint16_t hz) {
    plat_outb(PORT_SPEAKER, static_cast<uint8_t>(plat_inb(PORT_SPEAKER) | SPEAKER_BITS));
    plat_outb(PORT_PIT_COMMAND, PIT_COUNTER2_SQUARE);
    uint32_t divisor = hz ? PIT_INPUT_HZ / hz : 0;
    if (divisor > 0xFFFF) divisor = 0;  // below 19 Hz: the timer's longest count
    plat_outb(PORT_PIT_COUNTER2, static_cast<uint8_t>(divisor & 0xFF));
    plat_outb(PORT_PIT_COUNTER2, static_cast<uint8_t>((divisor >> 8) & 0xFF));
}

void tone_off() {
    plat_outb(PORT_SPEAKER, static_cast<uint8_t>(plat_inb(PORT_SPEAKER) & ~SPEAKER_BITS));
}

int32_t tick_now() {
    return static_cast<int32_t>(plat_bios_tick_count());
}

void delay_ms(uint16_t ms) {
    int32_t n = static_cast<int32_t>(ms / MS_PER_TICK);
    if (n == 0) n = 1;
    const int32_t target = tick_now() + n;
    const int16_t target_wraps = wraps(target);
    while (wrapped_reading(tick_now(), target_wraps) < target) {
    }
}

void play_tone(uint16_t hz, uint16_t ms) {
    tone_on(hz);
    delay_ms(ms);
    tone_off();
}

void beep() {
    play_tone(800, 80);
}

void error_beep() {
    play_tone(750, 80);
    play_tone(820, 40);
    play_tone(940, 40);
}

void click() {
    play_tone(40, 40);
}

void wait_key_reminding() {
    for (;;) {
        play_tone(REMINDER_HZ, REMINDER_MS);
        const int32_t period_end = tick_now() + REMINDER_TICKS;
        const int16_t period_wraps = wraps(period_end);
        int16_t key_noted = 0;
        int32_t reading;
        do {
            reading = wrapped_reading(tick_now(), period_wraps);
            if (key_available()) key_noted = 1;
        } while (reading < period_end && !key_noted);
        if (key_noted) return;
    }
}

uint16_t get_key_reminding() {
    wait_key_reminding();
    return read_key();
}

uint16_t wait_key_timed(double seconds, uint16_t key, uint16_t type, uint16_t remind) {
    const int32_t start = tick_now();
    double x = seconds * TICKS_PER_SECOND;
    if (x < MIN_WAIT_TICKS) x = MIN_WAIT_TICKS;
    const int32_t limit = whole_ticks(x);
    const int32_t target = start + limit;
    const int16_t target_wraps = wraps(target);
    int16_t done = 0;
    for (;;) {
        if (remind == 1) play_tone(REMINDER_HZ, REMINDER_MS);
        const int32_t period_end = tick_now() + REMINDER_TICKS;
        const int16_t period_wraps = wraps(period_end);
        int32_t in_period, in_limit;
        do {
            const int32_t r = tick_now();
            in_period = wrapped_reading(r, period_wraps);
            in_limit = reading_since(r, start, target_wraps);
            if (key_available()) {
                if (type == WAIT_PEEK) {
                    done = 1;
                } else {
                    const uint16_t code = read_key();
                    if (type != WAIT_MATCH || code == key) done = 1;
                }
            }
        } while (in_period < period_end && in_limit < target && !done);
        if (done) return 1;
        if (in_limit >= target) return 0;
    }
}

int32_t deadline_set(double seconds) {
    deadline_start = tick_now();
    deadline_tick = deadline_start + seconds_to_ticks(seconds);
    deadline_wraps = wraps(deadline_tick);
    return deadline_tick;
}

double deadline_remaining() {
    return ticks_to_seconds(deadline_tick,
                            reading_since(tick_now(), deadline_start, deadline_wraps));
}

void timeout_start(double seconds, Timeout* t) {
    t->start_tick = tick_now();
    t->deadline_tick = t->start_tick + seconds_to_ticks(seconds);
}

double timeout_remaining(const Timeout* t) {
    int32_t r = tick_now();
    if (r < t->start_tick) r += TICKS_PER_DAY;
    return ticks_to_seconds(t->deadline_tick, r);
}

void timing_reset_for_tests() {
    deadline_tick = 0;
    deadline_wraps = 0;
    deadline_start = 0;
}
