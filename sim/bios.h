// The simulated PC's BIOS data area and services: the keyboard ring, the
// time-of-day tick count and the video cursor.
//
// The keyboard ring is the real one: 16 key words at 0040:001E..003D, the
// head word at 0040:001A (next word to take) and the tail word at 0040:001C
// (next free slot), both offsets within segment 0x40. The words at
// 0040:0080 and 0040:0082 hold the ring's start and end offsets, as a real
// BIOS sets them. One slot always stays free, so the ring holds at most 15
// keys; a key pressed when it is full is dropped without a sound (traced as
// "key-dropped"). While interrupts are off no key is stored: the keyboard
// holds the key until they are on again. Whatever a program writes into the
// head and tail words, the ring stays inside the data area.
//
// The tick count runs at 1193180 / 65536 ticks per second of simulated time,
// from 0 to 0x1800AF, and restarts at 0 at midnight; programs read it
// through INT 1Ah.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "sim/clock.h"
#include "sim/taps.h"
#include "sim/time.h"
#include "sim/trace.h"

namespace sim {

// The processor's interrupt flag as the BIOS sees it: keys enter the ring
// only while it is set, and the BIOS sets it while it waits for a key.
class InterruptFlag {
   public:
    virtual ~InterruptFlag() = default;
    virtual bool interrupts_enabled() const = 0;
    virtual void set_interrupts(bool enabled) = 0;
};

class Bios {
   public:
    static constexpr uint32_t kDataArea = 0x400;  // 0040:0000
    static constexpr uint16_t kHeadOffset = 0x1A;
    static constexpr uint16_t kTailOffset = 0x1C;
    static constexpr uint16_t kRingStart = 0x1E;
    static constexpr uint16_t kRingEnd = 0x3E;  // one past the last slot
    static constexpr uint16_t kRingStartPtr = 0x80;
    static constexpr uint16_t kRingEndPtr = 0x82;
    static constexpr int kRingSlots = (kRingEnd - kRingStart) / 2;
    static constexpr int64_t kTicksPerDay = 0x1800B0;
    static constexpr uint32_t kDataBytes = 0x100;

    // Where it reports what a program around the machine may watch (none

    // by default).

    void set_taps(const Taps* taps) { taps_ = taps; }

    Bios(Clock& clock, Trace& trace);
    // The processor's flag (not owned); until it is set, interrupts count
    // as on and a wait for a key does not touch them.
    void set_interrupt_flag(InterruptFlag* flag) { flag_ = flag; }

    // Data area memory (physical 0x400..0x4FF).
    static bool claims(uint32_t phys) { return phys >= kDataArea && phys < kDataArea + 0x100; }
    // Both bytes of the word at phys lie in the data area.
    static bool claims_word(uint32_t phys) { return phys - kDataArea < kDataBytes - 1; }
    uint16_t read16(uint32_t phys) const {
        const uint32_t off = phys - kDataArea;
        if (__builtin_expect(off < kDataBytes - 1, 1))
            return static_cast<uint16_t>(data_[off] | data_[off + 1] << 8);
        return read16_edge(phys);
    }
    void write16(uint32_t phys, uint16_t value);

    // --- Keyboard side ------------------------------------------------------
    // Hands a key word to the keyboard: it enters the ring at once when
    // interrupts are on, else when they come on again. Returns false when
    // the key was dropped because the ring was full.
    bool press(uint16_t key_word);
    bool ring_empty() const { return head() == tail(); }
    int keys_waiting() const;
    int keys_held() const { return static_cast<int>(held_.size()); }
    int keys_dropped() const { return dropped_; }
    // Called after a key word has been taken out of the ring by a service.
    void set_on_key_taken(std::function<void()> f) { on_key_taken_ = std::move(f); }
    // Interrupt flag changes (from the processor's flag).
    void interrupts_changed(bool enabled) {
        if (__builtin_expect(enabled && !held_.empty(), 0)) release_held();
    }

    // --- Services -----------------------------------------------------------
    uint16_t read_key();      // INT 16h fn 10h: waits, returns the whole word
    uint8_t dos_read_char();  // INT 21h fn 07h: waits, removes one key
    uint32_t read_ticks();    // INT 1Ah fn 00h (CX:DX)
    uint64_t enhanced_reads() const { return enhanced_reads_; }
    uint64_t dos_reads() const { return dos_reads_; }
    // Called with every reading that INT 1Ah fn 00h hands to the program,
    // after it is taken and before the program sees it (tests use it to
    // make something happen between two of the program's steps).
    void set_on_tick_read(std::function<void(uint32_t)> f) { on_tick_read_ = std::move(f); }

    // --- Tick count -----------------------------------------------------------
    uint32_t tick_count() const;  // the count as it stands now
    // The count at power-on (any value is taken modulo one day).
    void set_start_ticks(uint32_t ticks);
    // From now on the count reads `ticks` until its next increment.
    void set_tick_count(uint32_t ticks);
    // Simulated time at which the count next increments, and at which its
    // current value began.
    Time next_tick_time() const;
    Time tick_began() const;

    // --- Video cursor, page 0 -------------------------------------------------
    void set_cursor_pos(uint8_t row, uint8_t column) {
        row_ = row;
        column_ = column;
    }
    void get_cursor(uint8_t* row, uint8_t* column, uint16_t* shape) const {
        *row = row_;
        *column = column_;
        *shape = shape_;
    }
    void set_cursor_shape(uint16_t shape) {
        shape_ = shape;
        ++shape_sets_;
    }
    uint8_t cursor_row() const { return row_; }
    uint8_t cursor_column() const { return column_; }
    uint16_t cursor_shape() const { return shape_; }
    int cursor_shape_sets() const { return shape_sets_; }

   private:
    uint16_t word_at(uint16_t off) const;
    void set_word_at(uint16_t off, uint16_t value);
    uint16_t head() const { return word_at(kHeadOffset); }
    uint16_t tail() const { return word_at(kTailOffset); }
    static uint16_t ring_next(uint16_t off);
    bool store(uint16_t key_word);
    [[gnu::noinline, gnu::cold]] void release_held();
    // A word that reaches past the data area's end (or lies beyond it).
    [[gnu::noinline, gnu::cold]] uint16_t read16_edge(uint32_t phys) const;
    uint16_t take();
    void wait_for_key();
    int64_t elapsed_ticks() const;

    bool interrupts_on() const { return !flag_ || flag_->interrupts_enabled(); }

    Clock& clock_;
    Trace& trace_;
    const Taps* taps_ = nullptr;
    InterruptFlag* flag_ = nullptr;
    std::array<uint8_t, kDataBytes> data_{};
    std::deque<uint16_t> held_;  // pressed while interrupts were off
    int dropped_ = 0;
    std::function<void()> on_key_taken_;
    std::function<void(uint32_t)> on_tick_read_;
    uint64_t enhanced_reads_ = 0;
    uint64_t dos_reads_ = 0;
    int64_t start_ticks_ = 0;  // 0..kTicksPerDay-1
    // The simulated times at which the count's current increment began and
    // the next falls, as last worked out (empty at first).
    struct TickSpan {
        Time began = 0, next = 0;
    };
    mutable TickSpan tick_span_;
    uint8_t row_ = 0, column_ = 0;
    uint16_t shape_ = 0x0607;
    int shape_sets_ = 0;
};

}  // namespace sim
