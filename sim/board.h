// The simulated QUORLAN-7x board, a device model: its state, its power-on
// reset, and a read and a write handler for each region it decodes (the
// ports at the base port, the indexed register file behind the index and
// data ports, the SB ports, and the memory window onto board memory). The
// numbers it decodes are named in sim/board_map.h.
//
// What the board does with the bits the host side leaves open:
//   - Power-on: index latch 0x00, control register kControlPowerOn 0x30 (DSP
//     held in reset, kControlField bits 4-5 set), page register 0.
//   - Control register (kControlPort, base+2): holds what was written. Bit 0
//     (kControlDspRun) runs the DSP; every write is traced as "dsp-release"
//     or "dsp-reset" by that bit.
//   - Status (kRegStatus 0x10), read: bit 7 (kStatusSbError) the SB error
//     knob, bit 6 (kStatusFirmwareBusy) set while the firmware runs an
//     operation, bit 0 (kStatusDspRunning) set while the DSP is released,
//     OR'ed with status_extra_bits. Writing it clears nothing; the listener
//     is told of the write (the firmware takes a posted command on it).
//   - Registers kRegPlain20 0x20 and kRegPlain30 0x30 keep the byte written
//     and do nothing else.
//   - Registers kRegWindowSelect 0xE0 and kRegSbSelect 0xE2 hold the window
//     and SB select codes (0..7 is what the host writes; any byte is kept).
//     Register kRegSerial 0xF0 is the serial byte, kRegId 0xF1 the ID byte;
//     writes to them are dropped. Other indices read kRegUnwritten 0xFF
//     until written and then keep the byte.
//   - Window: at the segment of kWindowSegments that register 0xE0's code
//     chooses (none for code 0 or kWindowCodes 8 and above), showing the
//     page of the page register. A word at its last offset,
//     kWindowLastOffset 0x7FFF, has its high byte past the window: it reads
//     kOpenBus 0xFF and a write of it is lost.
//   - Board memory: every page of the type's address area (whole pages:
//     0..0xFF and 0x600..0x7FF for kIdType0100 0x01, 0..0x7F for
//     kIdType2400 0x24 and kIdType5100 0x51, 0..0xFF for any other ID) reads
//     0 until written; pages are allocated on first write. Outside the area
//     reads give all ones and writes are dropped.
//   - Watched range: the listener may watch a range of board memory
//     (watch()); the board knows nothing of what lies there. A window write
//     of a word whose byte address lies in the range is told to the listener
//     once both bytes are stored; a page outside the area holds no watched
//     byte. page_stores_direct() tells the bus whether it may store into
//     the shown page itself: only when the page is allocated and holds no
//     watched byte, and while the listener does not watch the whole memory
//     (watch_memory(), which tells it of each write before it is made).
//   - SB ports (kSbPorts: offsets 0x800, 0x801, 0x818 from an SB base): on
//     type 0x5100 at the base of kSbBases5100 that the SB select code
//     chooses (none for codes 0..3 and 8 on); on other types at each of
//     kSbBasesOther 0x240, 0x280, 0x320, 0x340. Writes are kept per port;
//     kSbPort800 reads sb_port800_value, the others 0xFF.
// Settings: window_code, sb_code, control_initial and index_initial are
// power-on values. The others are read at each access, so a change takes
// effect at once (present and base_port for the ports only: the window
// moves when register 0xE0 is written).
// Fault knobs (settable at any time through config()):
//   - index_no_echo: writing one of these bytes to the index port latches it
//     with bit 7 (kIndexNoEchoFlip) flipped, so it reads back wrong and
//     selects the register of the flipped byte;
//   - data_no_echo: a data-port write while one of these registers is
//     selected (meant for 0xE0 and 0xE2; any index works) is dropped, and
//     the next data-port read returns the complement of the byte written;
//   - sb_error: status bit 7 set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

#include "sim/board_map.h"
#include "sim/clock.h"
#include "sim/taps.h"
#include "sim/trace.h"

namespace sim {

struct BoardConfig {
    bool present = true;
    uint16_t base_port = 0x350;
    uint8_t id = board_map::kIdType0100;
    uint8_t serial = 0x2A;
    uint8_t window_code = 4;  // 0xD000
    uint8_t sb_code = 4;      // 0x240 on type 0x5100
    uint8_t control_initial = board_map::kControlPowerOn;
    uint8_t index_initial = 0x00;
    bool sb_error = false;
    uint8_t status_extra_bits = 0;
    uint8_t sb_port800_value = 0;
    std::set<uint8_t> index_no_echo;
    std::set<uint8_t> data_no_echo;
};

// What the board tells the DSP's firmware.
class BoardListener {
   public:
    virtual ~BoardListener() = default;
    virtual void on_control_write(uint8_t old_value, uint8_t new_value) = 0;
    virtual void on_register_write(uint8_t index, uint8_t value) = 0;
    // A host write, through the window, of a word whose byte address lies in
    // the watched range (Board::watch()), once the whole word is stored.
    virtual void on_block_write(uint32_t byte_address) = 0;
    // While the board watches its whole memory (Board::watch_memory()):
    // a write, by the host or the DSP, is about to change board memory.
    virtual void on_memory_write() {}
};

// What the board tells the bus: the window moved or shows another page,
// or what page_stores_direct() says changed.
class WindowObserver {
   public:
    virtual ~WindowObserver() = default;
    virtual void window_moved() = 0;
};

class Board {
   public:
    static constexpr uint32_t kPageBytes = board_map::kPageBytes;

    // Where it reports what a program around the machine may watch (none

    // by default).

    void set_taps(const Taps* taps) { taps_ = taps; }

    Board(Clock& clock, Trace& trace, const BoardConfig& config);

    BoardConfig& config() { return config_; }
    const BoardConfig& config() const { return config_; }
    void set_listener(BoardListener* l) { listener_ = l; }
    // Not owned; none until set.
    void set_window_observer(WindowObserver* o) { window_observer_ = o; }
    // The range of board memory, byte addresses first_byte..end_byte - 1,
    // whose window writes the listener hears of (none until called; an
    // empty range watches nothing). It stays when the listener changes.
    void watch(uint32_t first_byte, uint32_t end_byte);
    // While on, the listener hears of every write to board memory before it
    // is made (BoardListener::on_memory_write) and the bus stores nothing
    // itself (page_stores_direct() is false). Off until turned on.
    void watch_memory(bool on);

    // Port decoding.
    bool claims_port(uint16_t port) const;
    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);
    uint16_t in16(uint16_t port);
    void out16(uint16_t port, uint16_t value);

    // Window: the segment the select code chooses (0 when off or absent).
    uint16_t window_segment() const;
    // Host access at an offset within the window (offset < 0x8000).
    uint16_t window_read16(uint16_t offset);
    void window_write16(uint16_t offset, uint16_t value) {
        if (page_mem_ && (offset & 1) == 0 && offset < board_map::kWindowLastOffset &&
            !memory_watched_) {
            page_mem_[offset] = static_cast<uint8_t>(value);
            page_mem_[offset + 1] = static_cast<uint8_t>(value >> 8);
            if (offset - page_watch_first_ < page_watch_size_ && listener_)
                listener_->on_block_write(page_base() + offset);
            return;
        }
        window_write16_slow(offset, value);
    }
    // Whether the bus may store words into page_memory() itself, without
    // window_write16: the shown page is allocated and holds no watched byte.
    bool page_stores_direct() const {
        return page_mem_ && page_watch_size_ == 0 && !memory_watched_;
    }

    // Board memory as the DSP sees it (also for tests). Byte addresses.
    bool in_area(uint32_t byte_address) const;
    uint8_t mem_read8(uint32_t byte_address) const;
    void mem_write8(uint32_t byte_address, uint8_t value);
    uint32_t mem_read32(uint32_t byte_address) const;
    // The board words at word addresses first_word.. (n of them, none past
    // the 32-bit byte address range), as mem_read32 reads each.
    void mem_read_words(uint32_t first_word, size_t n, uint32_t* out) const;
    void mem_write32(uint32_t byte_address, uint32_t value);
    size_t pages_allocated() const { return pages_.size(); }

    // Registers and latches as they stand.
    uint16_t page_register() const { return regs_.page; }
    // The memory of the page the window shows; null until first written.
    uint8_t* page_memory() const { return page_mem_; }
    // The same as its 16-bit words, each in the host's byte order holding
    // the word whose low byte is the board's lower byte.
    uint16_t* page_words() const { return reinterpret_cast<uint16_t*>(page_mem_); }
    uint8_t control() const { return regs_.control; }
    uint8_t index_latch() const { return regs_.index; }
    uint8_t reg(uint8_t index) const { return regs_.file[index]; }
    uint8_t sb_port_value(uint16_t port) const;  // last byte written to it, 0 if none
    bool dsp_running() const { return (regs_.control & board_map::kControlDspRun) != 0; }

    // The firmware's status bit 6 (operation running).
    void set_firmware_busy(bool busy) { regs_.firmware_busy = busy; }

    // Hold the DSP in reset as the demo's exit path would (signals, halts).
    void hold_in_reset();
    // The same from a crash handler: the control register's run bit
    // cleared, one store, nothing traced or told (the caller traces it).
    void hold_in_reset_at_crash() {
        regs_.control = static_cast<uint8_t>(regs_.control & ~board_map::kControlDspRun);
    }

   private:
    // A page of board memory: bytes, kept as 16-bit words so that the bus
    // may store a word into the shown page as one (page_words()).
    struct Page {
        std::array<uint16_t, kPageBytes / 2> words{};
        uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
        const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(words.data()); }
    };

    // The registers and latches the host sees through the ports.
    struct Registers {
        uint16_t page = 0;
        uint8_t control = 0;
        uint8_t index = 0;
        std::array<uint8_t, board_map::kRegisterCount> file{};  // the indexed registers
        int pending_complement = -1;  // data_no_echo: the next data read, if >= 0
        bool firmware_busy = false;
        std::unordered_map<uint16_t, uint8_t> sb_ports;  // last byte written, by port
    };

    // Reset: the power-on values, from the config.
    void power_on();

    // The ports at the base port.
    bool base_offset(uint16_t port, uint32_t* offset) const;
    uint8_t read_base(uint32_t offset);
    void write_base(uint32_t offset, uint8_t value);
    void write_page(uint16_t page);
    void write_control(uint8_t value);
    void write_index(uint8_t value);

    // The indexed register file, through the data port.
    uint8_t read_register();
    void write_register(uint8_t value);
    uint8_t status() const;

    // The SB ports.
    uint16_t sb_base() const;
    bool sb_port(uint16_t port, uint16_t* offset) const;
    uint8_t read_sb(uint16_t offset) const;
    void write_sb(uint16_t port, uint8_t value);

    // The window and board memory.
    uint32_t page_base() const { return static_cast<uint32_t>(regs_.page) * kPageBytes; }
    uint8_t* page_ptr(uint16_t page, bool allocate);
    void window_write16_slow(uint16_t offset, uint16_t value);
    void refresh_page_mem();

    void tell_window_moved() {
        if (window_observer_) window_observer_->window_moved();
    }

    Clock& clock_;
    Trace& trace_;
    const Taps* taps_ = nullptr;
    BoardConfig config_;
    BoardListener* listener_ = nullptr;
    WindowObserver* window_observer_ = nullptr;
    Registers regs_;
    std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;
    uint8_t* page_mem_ = nullptr;  // the shown page's memory, when allocated
    // The watched range, byte addresses [watch_first_, watch_end_).
    uint32_t watch_first_ = 0, watch_end_ = 0;
    // The part of it in the shown page, as window offsets: page_watch_size_
    // offsets from page_watch_first_ (0 when the page holds none).
    uint32_t page_watch_first_ = 0, page_watch_size_ = 0;
    bool memory_watched_ = false;
};

}  // namespace sim
