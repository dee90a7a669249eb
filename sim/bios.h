// The simulated PC's BIOS data area and services: the keyboard ring, the
// time-of-day tick count and the video cursor.
//
// The keyboard ring is the real one: 16 key words at 0040:001E..003D, the
// head word at 0040:001A (next word to take) and the tail word at 0040:001C
// (next free slot), both offsets within segment 0x40. One slot always stays
// free, so the ring holds at most 15 keys; a key pressed when it is full is
// dropped, as the BIOS drops it. While interrupts are off no key is stored:
// the keyboard holds the key until they are on again.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "sim/time.h"

namespace sim {

class Machine;

class Bios {
   public:
    static constexpr uint32_t kDataArea = 0x400;  // 0040:0000
    static constexpr uint16_t kHeadOffset = 0x1A;
    static constexpr uint16_t kTailOffset = 0x1C;
    static constexpr uint16_t kRingStart = 0x1E;
    static constexpr uint16_t kRingEnd = 0x3E;  // one past the last slot
    static constexpr int64_t kTicksPerDay = 0x1800B0;

    explicit Bios(Machine& machine);

    // Data area memory (physical 0x400..0x4FF).
    static bool claims(uint32_t phys) { return phys >= kDataArea && phys < kDataArea + 0x100; }
    uint16_t read16(uint32_t phys) const;
    void write16(uint32_t phys, uint16_t value);

    // The keyboard side. press() hands a key word to the keyboard: it
    // enters the ring at once when interrupts are on, else when they come
    // on again. Returns false when the ring was full and the key dropped.
    bool press(uint16_t key_word);
    bool ring_empty() const { return head() == tail(); }
    int keys_waiting() const;
    // Called after a key word has been taken out of the ring (any way).
    void set_on_key_taken(std::function<void()> f) { on_key_taken_ = std::move(f); }
    // Interrupt flag changes (from the machine).
    void interrupts_changed(bool enabled);

    // Services.
    uint16_t read_key();             // INT 16h fn 10h (waits)
    uint8_t dos_read_char();         // INT 21h fn 07h (waits)
    uint32_t tick_count() const;     // INT 1Ah fn 00h
    void set_start_ticks(uint32_t ticks) { start_ticks_ = ticks; }
    // Simulated time at which the tick count next increments.
    Time next_tick_time() const;

    void set_cursor_pos(uint8_t row, uint8_t column) {
        row_ = row;
        column_ = column;
    }
    void get_cursor(uint8_t* row, uint8_t* column, uint16_t* shape) const {
        *row = row_;
        *column = column_;
        *shape = shape_;
    }
    void set_cursor_shape(uint16_t shape) { shape_ = shape; }
    uint16_t cursor_shape() const { return shape_; }

   private:
    uint16_t head() const { return read16(kDataArea + kHeadOffset); }
    uint16_t tail() const { return read16(kDataArea + kTailOffset); }
    bool store(uint16_t key_word);
    uint16_t take();
    void wait_for_key();

    Machine& machine_;
    std::array<uint8_t, 0x100> data_{};
    std::deque<uint16_t> held_;  // pressed while interrupts were off
    std::function<void()> on_key_taken_;
    uint32_t start_ticks_ = 0;
    uint8_t row_ = 0, column_ = 0;
    uint16_t shape_ = 0x0607;
};

}  // namespace sim
