// The simulated PC's bus: it routes port accesses and far-memory accesses
// (physical addresses) to the devices behind them, charges each its cost on
// the clock, keeps the port log (structured, for tests, and "in8"/"out8"/...
// events in the trace) and stores words into the board's window directly
// where the board allows it.
//
// Routing. Ports: the speaker's (the timer's counter 2 and port 0x61), then
// the board's; a port nobody decodes reads all ones and drops writes.
// Memory: the board's window, then the BIOS data area; elsewhere an open
// ISA bus reads all ones and writes are lost.
//
// Checks. Each access moves the clock on by its cost; when the clock says
// a check is due, the bus keeps real time, ends an open burst of speaker
// writes (every access but a speaker port write ends one, see speaker.h)
// and runs the events that are due. Reads are shown to the clock's polling
// detection; memory writes count as activity.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/bios.h"
#include "sim/board.h"
#include "sim/clock.h"
#include "sim/speaker.h"
#include "sim/time.h"
#include "sim/trace.h"

namespace sim {

struct IoAccess {
    enum Kind : uint8_t { In8, Out8, In16, Out16 };
    Kind kind;
    uint16_t port;
    uint16_t value;
};

class Bus : public WindowObserver {
   public:
    // The bus carries the clock it drives: the hot path reads the present
    // with no pointer in between. `host` is followed in real time.
    Bus(bool virtual_time, HostClock& host) : clock_(virtual_time, host) {}
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    Clock& clock() { return clock_; }
    // The devices behind it (made on its clock), before the first access.
    void attach(Trace& trace, Board& board, Bios& bios, Speaker& speaker);

    // --- Ports ----------------------------------------------------------------
    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);
    uint16_t in16(uint16_t port);
    void out16(uint16_t port, uint16_t value);

    // --- Far memory -----------------------------------------------------------
    uint16_t peek16(uint16_t seg, uint16_t off) {
        const bool due = clock_.advance(kMemoryAccessCost);
        const uint32_t phys = (static_cast<uint32_t>(seg) << 4) + off;
        // The hot path, a poll (the keyboard ring, a word of the board's):
        // no check due, a word inside the window's allocated page or else
        // in the BIOS data area, that reads as it read last time round
        // and leaves the run short of idling. Anything else goes to
        // peek16_slow() with nothing changed but the clock (these reads
        // have no effect), so the common call saves no registers.
        if (__builtin_expect(!due, 1)) {
            uint16_t v;
            const uint32_t at = phys - read_base_;
            if (at < Board::kPageBytes - 1)
                v = static_cast<uint16_t>(read_bytes_[at] | read_bytes_[at + 1] << 8);
            else if (Bios::claims_word(phys) && phys - window_base_ >= Board::kPageBytes)
                v = bios_->read16(phys);
            else
                return peek16_slow(phys);
            if (__builtin_expect(clock_.observe_repeat(phys, v), 1)) return v;
        }
        return peek16_slow(phys);
    }
    void poke16(uint16_t seg, uint16_t off, uint16_t value) {
        const uint32_t phys = (static_cast<uint32_t>(seg) << 4) + off;
        if (__builtin_expect(!poke16_direct(phys, value), 0)) poke16_rest(phys, value);
    }
    // poke16's hot path alone: an aligned word inside the window's page,
    // with no check due after the store's cost, no run of repeated reads
    // for the store to end and no watched addresses on that page. The
    // base is even: an odd address turns into a word index past every
    // page. Returns false, having changed nothing, where the store takes
    // the slow way: poke16_rest() then makes it.
    bool poke16_direct(uint32_t phys, uint16_t value) {
        const uint32_t at = std::rotr(phys - fast_base_, 1);
        if (__builtin_expect(at >= Board::kPageBytes / 2, 0)) return false;
        if (__builtin_expect(!clock_.advance_store(kMemoryAccessCost), 0)) return false;
        // One 16-bit store: it cannot change the bus's or the clock's
        // state, which so stays in registers across a run of stores.
        if constexpr (std::endian::native == std::endian::little)
            fast_words_[at] = value;
        else
            fast_words_[at] = static_cast<uint16_t>(value << 8 | value >> 8);
        return true;
    }
    // poke16_direct() for a 32-bit word at phys, the low half first: both
    // halves' hot paths at once, with one check on the clock for the two
    // (the second store's time is the later). Returns false, having
    // changed nothing, where either half would take the slow way (the
    // word is not wholly inside the page, or a check falls due at or
    // before the second half's time): two 16-bit stores then make it as
    // they would have, the first taking the hot path where it can.
    bool poke32_direct(uint32_t phys, uint32_t value) {
        const uint32_t at = std::rotr(phys - fast_base_, 1);
        if (__builtin_expect(at >= Board::kPageBytes / 2 - 1, 0)) return false;
        if (__builtin_expect(!clock_.advance_store(2 * kMemoryAccessCost), 0)) return false;
        uint16_t halves[2] = {static_cast<uint16_t>(value), static_cast<uint16_t>(value >> 16)};
        if constexpr (std::endian::native != std::endian::little)
            for (uint16_t& h : halves) h = static_cast<uint16_t>(h << 8 | h >> 8);
        std::memcpy(&fast_words_[at], halves, sizeof halves);
        return true;
    }
    // The store that poke16_direct() refused: its cost, the check that is
    // then due, the store.
    [[gnu::noinline]] void poke16_rest(uint32_t phys, uint16_t value) {
        clock_.advance(kMemoryAccessCost);
        poke16_slow(phys, value);
    }
    // Hands the compiler the bus and what poke16_direct() reads of it, as
    // they are now, in registers: an empty asm that takes them and emits
    // nothing. A caller that has the bus again and calls this after
    // poke16_rest() has them read there, on the slow way only; the hot way
    // has them in registers already. Both ways then arrive with them
    // known, and in the caller's run of stores they stay in registers
    // from one store to the next instead of being read afresh at each.
    void keep_hot_state() const {
        asm(""
            :
            : "r"(this), "r"(clock_.now()), "r"(clock_.store_check()), "r"(fast_base_),
              "r"(fast_words_));
    }

    // Time the processor spends off the bus (a BIOS call, an interrupt flag
    // change): the clock moves on and a check that is due is made, as at an
    // access.
    void step(Time cost) { step(cost, false); }
    // step() in halves, for a caller whose hot path makes no call:
    // advance() moves the clock on and says whether a check is due, and
    // then finish_step() makes it.
    bool advance(Time cost) { return clock_.advance(cost); }
    void finish_step() { check(false); }

    // --- The port log -------------------------------------------------------------
    // Port log for tests (structured), and port events in the trace.
    void set_log_io(bool on) {
        log_io_ = on;
        clock_.set_accesses_watched(log_io_ || trace_io_);
    }
    void set_trace_io(bool on) {
        trace_io_ = on;
        clock_.set_accesses_watched(log_io_ || trace_io_);
    }
    std::vector<IoAccess>& io_log() { return io_log_; }

    // WindowObserver: the window's placement or its page changed.
    void window_moved() override;

   private:
    void step(Time cost, bool speaker_write) {
        if (clock_.advance(cost)) check(speaker_write);
    }
    // Out of line, so that poke16 stays small enough to inline into its
    // caller's loop and saves no registers there.
    [[gnu::noinline, gnu::cold]] void check(bool speaker_write);
    uint16_t read_phys16(uint32_t phys);
    [[gnu::noinline]] void poke16_slow(uint32_t phys, uint16_t value);
    [[gnu::noinline, gnu::cold]] uint16_t peek16_slow(uint32_t phys);
    void log(IoAccess::Kind kind, uint16_t port, uint16_t value);

    Clock clock_;
    Trace* trace_ = nullptr;
    Board* board_ = nullptr;
    Bios* bios_ = nullptr;
    Speaker* speaker_ = nullptr;
    // "No window": far enough from every physical address (below 1 MB +
    // 64 KB) that phys - base never falls inside a page.
    static constexpr uint32_t kNoWindow = 0x80000000u;
    uint32_t window_base_ = kNoWindow;  // physical base of the window, or none
    // The window's base while poke16's hot path may store straight into
    // fast_words_ (the board says the shown page stores direct: allocated,
    // and holding no byte its listener watches); else none.
    uint32_t fast_base_ = kNoWindow;
    uint16_t* fast_words_ = nullptr;
    // The window's base while peek16's hot path may read straight from
    // read_bytes_ (the shown page is allocated); else none.
    uint32_t read_base_ = kNoWindow;
    const uint8_t* read_bytes_ = nullptr;
    bool log_io_ = false;
    bool trace_io_ = false;
    std::vector<IoAccess> io_log_;
};

}  // namespace sim
