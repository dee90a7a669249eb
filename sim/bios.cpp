// The BIOS data area and services: the keyboard ring, the tick count and
// the cursor.
#include "sim/bios.h"

#include <cstdio>

namespace sim {

namespace {
// 1193180 / 65536 ticks per second of simulated time.
constexpr int64_t kPitHz = 1193180;
constexpr int64_t kPitPerTick = 65536;

// Whole ticks in t nanoseconds: t * 1193180 / (65536 * 1e9), split so that
// nothing overflows.
int64_t ticks_at(Time t) {
    // The inner division drops only a fraction of a timer count, so the whole-tick result stays
    // exact. One second gives 1193180 / 65536, or 18 ticks.
    const int64_t secs = t / kSecond, rem = t % kSecond;
    return (secs * kPitHz + rem * kPitHz / kSecond) / kPitPerTick;
}

// The first instant at which ticks_at() reaches n.
Time time_of_tick(int64_t n) {
    const int64_t pit = n * kPitPerTick;  // timer input counts
    // Adding kPitHz - 1 rounds the sub-second part up; tick 1 lands near 54.925 ms. The two loops
    // then settle t on the exact boundary as ticks_at() sees it.
    Time t = (pit / kPitHz) * kSecond + ((pit % kPitHz) * kSecond + kPitHz - 1) / kPitHz;
    while (t > 0 && ticks_at(t - 1) >= n) --t;
    while (ticks_at(t) < n) ++t;
    return t;
}

int64_t day_mod(int64_t v) {
    v %= Bios::kTicksPerDay;
    // The remainder of a negative value is negative in C++, so -5 becomes kTicksPerDay - 5.
    return v < 0 ? v + Bios::kTicksPerDay : v;
}
}  // namespace

Bios::Bios(Clock& clock, Trace& trace) : clock_(clock), trace_(trace) {
    // Equal head and tail mean an empty ring.
    set_word_at(kHeadOffset, kRingStart);
    set_word_at(kTailOffset, kRingStart);
    set_word_at(kRingStartPtr, kRingStart);
    set_word_at(kRingEndPtr, kRingEnd);
}

// --- Data area memory ----------------------------------------------------------

uint16_t Bios::word_at(uint16_t off) const {
    // Bytes past the data area read as 0xFF, so a word at the last byte has only its low half from
    // memory.
    if (off >= data_.size()) return 0xFFFF;
    const uint16_t hi = off + 1u < data_.size() ? data_[off + 1u] : 0xFF;
    return static_cast<uint16_t>(data_[off] | hi << 8);
}

void Bios::set_word_at(uint16_t off, uint16_t value) {
    if (off >= data_.size()) return;
    data_[off] = static_cast<uint8_t>(value);
    if (off + 1u < data_.size()) data_[off + 1u] = static_cast<uint8_t>(value >> 8);
}

uint16_t Bios::read16_edge(uint32_t phys) const {
    return word_at(static_cast<uint16_t>(phys - kDataArea));
}

void Bios::write16(uint32_t phys, uint16_t value) {
    set_word_at(static_cast<uint16_t>(phys - kDataArea), value);
}

// --- Keyboard ring ----------------------------------------------------------------

uint16_t Bios::ring_next(uint16_t off) {
    const uint16_t next = static_cast<uint16_t>(off + 2);
    // A pointer outside the ring also returns to the start.
    return next >= kRingEnd || next < kRingStart ? kRingStart : next;
}

int Bios::keys_waiting() const {
    int n = (tail() - head()) / 2;
    // The difference goes negative once the tail has wrapped: head in the last slot and tail one
    // past the start still give 2.
    if (n < 0) n += kRingSlots;
    return n;
}

bool Bios::store(uint16_t key_word) {
    const uint16_t t = tail();
    const uint16_t next = ring_next(t);
    char args[8];
    std::snprintf(args, sizeof args, "%04X", key_word);
    if (next == head()) {  // full: one slot stays free
        ++dropped_;
        trace_.add(clock_.now(), "key-dropped", args);
        return false;
    }
    // The word goes in before the tail moves, so the tail never passes an unwritten slot.
    set_word_at(t, key_word);
    set_word_at(kTailOffset, next);
    trace_.add(clock_.now(), "key", args);
    if (taps_)
        for (auto* l : taps_->line_listeners()) l->key(clock_.now(), key_word);
    clock_.note_activity();
    return true;
}

// True means stored or held; a held key can still be dropped later if release_held() finds the
// ring full.
bool Bios::press(uint16_t key_word) {
    if (!interrupts_on()) {
        held_.push_back(key_word);
        return true;
    }
    return store(key_word);
}

void Bios::release_held() {
    while (!held_.empty()) {
        const uint16_t word = held_.front();
        held_.pop_front();
        store(word);
    }
}

// Doesn't check for an empty ring, so callers run wait_for_key() first. The head moves before the
// callback, which therefore finds the slot already free.
uint16_t Bios::take() {
    const uint16_t h = head();
    const uint16_t word = word_at(h);
    set_word_at(kHeadOffset, ring_next(h));
    clock_.note_activity();
    if (on_key_taken_) on_key_taken_();
    return word;
}

void Bios::wait_for_key() {
    // The BIOS turns interrupts on and loops until the keyboard delivers.
    if (!ring_empty()) return;
    if (!flag_) {
        while (ring_empty()) clock_.idle();
        return;
    }
    const bool was_enabled = flag_->interrupts_enabled();
    // While interrupts are off press() only holds keys, so waiting that way could go on forever.
    // The caller's setting is restored afterwards.
    flag_->set_interrupts(true);
    while (ring_empty()) clock_.idle();
    flag_->set_interrupts(was_enabled);
}

uint16_t Bios::read_key() {
    ++enhanced_reads_;
    wait_for_key();
    return take();
}

uint8_t Bios::dos_read_char() {
    ++dos_reads_;
    wait_for_key();
    // Keeps the low byte: 0x1E61 returns 0x61.
    return static_cast<uint8_t>(take());
}

// --- Tick count --------------------------------------------------------------------

int64_t Bios::elapsed_ticks() const {
    return ticks_at(clock_.now());
}

uint32_t Bios::tick_count() const {
    return static_cast<uint32_t>((start_ticks_ + elapsed_ticks()) % kTicksPerDay);
}

uint32_t Bios::read_ticks() {
    const uint32_t t = tick_count();
    // The callback runs here only, not in tick_count().
    if (on_tick_read_) on_tick_read_(t);
    return t;
}

void Bios::set_start_ticks(uint32_t ticks) {
    start_ticks_ = day_mod(ticks);
}

void Bios::set_tick_count(uint32_t ticks) {
    // Stores an offset: setting 10 after 100 elapsed ticks keeps kTicksPerDay - 90, and
    // tick_count() then wraps back to 10.
    start_ticks_ = day_mod(static_cast<int64_t>(ticks) - elapsed_ticks());
}

Time Bios::next_tick_time() const {
    // A polling program asks at each idle: the tick's span is kept.
    const Time now = clock_.now();
    // The span depends on elapsed time alone, so changing start_ticks_ leaves it valid.
    if (now < tick_span_.began || now >= tick_span_.next) {
        const int64_t n = elapsed_ticks();
        tick_span_ = {time_of_tick(n), time_of_tick(n + 1)};
    }
    return tick_span_.next;
}

Time Bios::tick_began() const {
    return time_of_tick(elapsed_ticks());
}

}  // namespace sim
