// Speaker tones, delays, key waits and timeouts, all counted in BIOS timer
// ticks since midnight (0..0x1800AF, back to 0 at midnight).
//
// Every wait is a busy poll of the tick count (and, in the key waits, of
// the keyboard buffer). A target tick computed as a reading plus a number of
// ticks follows the wrap rule: when the target lies past midnight
// (>= TICKS_PER_DAY), readings below WRAP_LIMIT count as taken after
// midnight and have TICKS_PER_DAY added; when the target lies short of
// midnight, a reading below the one it was computed from is taken after
// midnight (a reminder tone can carry a wait past it, a deadline can be
// read after it) and has TICKS_PER_DAY added. The rule holds for limits shorter
// than TICKS_PER_DAY - WRAP_LIMIT ticks (about 8 hours); a Timeout holds
// while less than a day has passed since its start.
#pragma once

#include <cstdint>

#include "q7/export.h"

constexpr double MS_PER_TICK = 54.9;
constexpr double TICKS_PER_SECOND = 18.21;
constexpr int32_t TICKS_PER_DAY = 0x1800B0;
constexpr int32_t WRAP_LIMIT = 0x100000;
constexpr uint32_t PIT_INPUT_HZ = 1193180;
constexpr int32_t REMINDER_TICKS = 40;

// Wait types of wait_key_timed. Any value other than WAIT_MATCH and
// WAIT_PEEK waits like WAIT_ANY.
// (A POSIX host's <sys/wait.h> has a macro of this name; include it, if at
// all, before this header.)
#ifdef WAIT_ANY
#undef WAIT_ANY
#endif
constexpr uint16_t WAIT_ANY = 0;    // any key ends the wait and is read
constexpr uint16_t WAIT_MATCH = 1;  // only the given key code ends it; others are dropped
constexpr uint16_t WAIT_PEEK = 2;   // any key ends it and stays in the buffer

// A caller-owned time limit: the reading when it was started and that
// reading plus the limit in ticks.
struct Timeout {
    int32_t start_tick;
    int32_t deadline_tick;
};

// The speaker sounds from tone_on until tone_off. Frequencies below 19 Hz,
// 0 included, give the lowest tone the timer can make (count 65536, about
// 18.2 Hz).
Q7_EXPORT void tone_on(uint16_t hz);
Q7_EXPORT void tone_off();

// One reading of the BIOS tick count.
Q7_EXPORT int32_t tick_now();
// Waits for the n-th tick increment from now, n = ms / MS_PER_TICK
// truncated, at least 1: 0..109 ms wait for one increment, 1000 ms for 18.
Q7_EXPORT void delay_ms(uint16_t ms);
// tone_on, delay_ms, tone_off.
Q7_EXPORT void play_tone(uint16_t hz, uint16_t ms);

Q7_EXPORT void beep();        // 800 Hz for 80 ms
Q7_EXPORT void error_beep();  // 750 Hz for 80 ms, 820 Hz for 40 ms, 940 Hz for 40 ms
Q7_EXPORT void click();       // 40 Hz for 40 ms

// Sounds the reminder tone (40 Hz, 120 ms) at once and then every
// REMINDER_TICKS ticks plus the tone's length, until a key waits; the key
// stays in the buffer.
Q7_EXPORT void wait_key_reminding();
// wait_key_reminding, then read_key.
Q7_EXPORT uint16_t get_key_reminding();
// Waits at most `seconds` (at least one tick) for a key, as `type` says.
// With remind = 1 the reminder tone sounds at the start of every reminder
// period. Returns 1 when a key ended the wait, 0 when the limit passed; a
// key seen in the same poll as the end of the limit wins.
Q7_EXPORT uint16_t wait_key_timed(double seconds, uint16_t key, uint16_t type, uint16_t remind);

// The module-wide deadline: now plus `seconds`. Returns its tick count.
Q7_EXPORT int32_t deadline_set(double seconds);
// Seconds left to the module-wide deadline; negative once it has passed.
Q7_EXPORT double deadline_remaining();

// Starts t: now, and now plus `seconds`.
Q7_EXPORT void timeout_start(double seconds, Timeout* t);
// Seconds left on t; 0.0 at its deadline tick, negative once past it.
Q7_EXPORT double timeout_remaining(const Timeout* t);

// Puts the module-wide deadline back to its start-up value (tests).
Q7_EXPORT void timing_reset_for_tests();
