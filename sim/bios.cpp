#include "sim/bios.h"

#include <cstdio>

#include "sim/machine.h"

namespace sim {

namespace {
// 1193180 / 65536 ticks per second of simulated time.
constexpr int64_t kPitHz = 1193180;
constexpr int64_t kPitPerTick = 65536;

int64_t ticks_at(Time t) {
    // ticks = t[ns] * 1193180 / (65536 * 1e9); split to avoid overflow.
    const int64_t secs = t / kSecond, rem = t % kSecond;
    return (secs * kPitHz + rem * kPitHz / kSecond) / kPitPerTick;
}
}  // namespace

Bios::Bios(Machine& machine) : machine_(machine) {
    write16(kDataArea + kHeadOffset, kRingStart);
    write16(kDataArea + kTailOffset, kRingStart);
}

uint16_t Bios::read16(uint32_t phys) const {
    const uint32_t o = phys - kDataArea;
    return static_cast<uint16_t>(data_[o] | (o + 1 < data_.size() ? data_[o + 1] << 8 : 0xFF00));
}

void Bios::write16(uint32_t phys, uint16_t value) {
    const uint32_t o = phys - kDataArea;
    data_[o] = static_cast<uint8_t>(value);
    if (o + 1 < data_.size()) data_[o + 1] = static_cast<uint8_t>(value >> 8);
}

int Bios::keys_waiting() const {
    int n = (tail() - head()) / 2;
    if (n < 0) n += (kRingEnd - kRingStart) / 2;
    return n;
}

bool Bios::store(uint16_t key_word) {
    const uint16_t t = tail();
    uint16_t next = static_cast<uint16_t>(t + 2);
    if (next >= kRingEnd) next = kRingStart;
    if (next == head()) return false;  // full: one slot stays free
    write16(kDataArea + t, key_word);
    write16(kDataArea + kTailOffset, next);
    char args[8];
    std::snprintf(args, sizeof args, "%04X", key_word);
    machine_.trace().add(machine_.now(), "key", args);
    machine_.note_activity();
    return true;
}

bool Bios::press(uint16_t key_word) {
    if (!machine_.interrupts_enabled()) {
        held_.push_back(key_word);
        return true;
    }
    return store(key_word);
}

void Bios::interrupts_changed(bool enabled) {
    while (enabled && !held_.empty()) {
        store(held_.front());
        held_.pop_front();
    }
}

uint16_t Bios::take() {
    const uint16_t h = head();
    const uint16_t word = read16(kDataArea + h);
    uint16_t next = static_cast<uint16_t>(h + 2);
    if (next >= kRingEnd) next = kRingStart;
    write16(kDataArea + kHeadOffset, next);
    machine_.note_activity();
    if (on_key_taken_) on_key_taken_();
    return word;
}

void Bios::wait_for_key() {
    // The BIOS turns interrupts on and loops until the keyboard delivers.
    if (!ring_empty()) return;
    const bool was_enabled = machine_.interrupts_enabled();
    machine_.set_interrupts(true);
    while (ring_empty()) machine_.idle();
    machine_.set_interrupts(was_enabled);
}

uint16_t Bios::read_key() {
    wait_for_key();
    return take();
}

uint8_t Bios::dos_read_char() {
    wait_for_key();
    return static_cast<uint8_t>(take());
}

uint32_t Bios::tick_count() const {
    return static_cast<uint32_t>((start_ticks_ + ticks_at(machine_.now())) % kTicksPerDay);
}

Time Bios::next_tick_time() const {
    const int64_t n = ticks_at(machine_.now()) + 1;
    // Smallest t with ticks_at(t) >= n.
    const int64_t pit = n * kPitPerTick;  // PIT counts
    Time t = (pit / kPitHz) * kSecond + ((pit % kPitHz) * kSecond + kPitHz - 1) / kPitHz;
    while (ticks_at(t) < n) ++t;
    return t;
}

}  // namespace sim
