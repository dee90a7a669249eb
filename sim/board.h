// The simulated QUORLAN-7x board: its ports, indexed registers, memory
// window and board memory.
//
// What the board does with the bits the host side leaves open:
//   - Power-on: index latch 0x00, control register 0x30 (DSP held in reset,
//     bits 4-5 set), page register 0.
//   - Control register (base+2): holds what was written. Bit 0 runs the DSP;
//     every write is traced as "dsp-release" or "dsp-reset" by that bit.
//   - Status (register 0x10), read: bit 7 the SB error knob, bit 6 set while
//     the firmware runs an operation, bit 0 set while the DSP is released,
//     OR'ed with status_extra_bits. Writing it clears nothing; the firmware
//     is told of the write (it takes a posted command on it).
//   - Registers 0x20 and 0x30 keep the byte written and do nothing else.
//   - Registers 0xE0/0xE2 hold the window and SB select codes (0..7 is what
//     the host writes; any byte is kept). Register 0xF0 is the serial byte,
//     0xF1 the ID byte; writes to them are dropped. Other indices read 0xFF
//     until written and then keep the byte.
//   - Window: at the segment that register 0xE0's code chooses (none for
//     code 0 or 8 and above), showing the page of the page register. A word
//     at its last offset, 0x7FFF, has its high byte past the window: it
//     reads 0xFF and a write of it is lost.
//   - Board memory: every page of the type's address area (whole pages:
//     0..0xFF and 0x600..0x7FF for ID 0x01, 0..0x7F for 0x24 and 0x51,
//     0..0xFF for any other ID) reads 0 until written; pages are allocated
//     on first write. Outside the area reads give all ones and writes are
//     dropped.
//   - SB ports: on type 0x5100 at the base that the SB select code chooses
//     (none for codes 0..3); on other types at each of 0x240, 0x280, 0x320,
//     0x340. Writes are kept per port; 0x800 reads sb_port800_value, the
//     others 0xFF.
// Settings: window_code, sb_code, control_initial and index_initial are
// power-on values. The others are read at each access, so a change takes
// effect at once (present and base_port for the ports only: the window
// moves when register 0xE0 is written).
// Fault knobs (settable at any time through config()):
//   - index_no_echo: writing one of these bytes to the index port latches it
//     with bit 7 flipped, so it reads back wrong and selects the register of
//     the flipped byte;
//   - data_no_echo: a data-port write while one of these registers is
//     selected (meant for 0xE0 and 0xE2; any index works) is dropped, and
//     the next data-port read returns the complement of the byte written;
//   - sb_error: status bit 7 set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

namespace sim {

class Machine;

struct BoardConfig {
    bool present = true;
    uint16_t base_port = 0x350;
    uint8_t id = 0x01;
    uint8_t serial = 0x2A;
    uint8_t window_code = 4;  // 0xD000
    uint8_t sb_code = 4;      // 0x240 on type 0x5100
    uint8_t control_initial = 0x30;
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
    // A host write into the parameter block's area (byte addresses
    // 0x100..0x127).
    virtual void on_block_write(uint32_t byte_address) = 0;
};

class Board {
   public:
    static constexpr uint32_t kPageBytes = 0x8000;
    static constexpr uint16_t kWindowSegments[8] = {0,      0xB800, 0xC000, 0xC800,
                                                    0xD000, 0xD800, 0xE000, 0xE800};

    Board(Machine& machine, const BoardConfig& config);

    BoardConfig& config() { return config_; }
    const BoardConfig& config() const { return config_; }
    void set_listener(BoardListener* l) { listener_ = l; }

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
        if (page_mem_ && (offset & 1) == 0 && offset < kPageBytes - 1) {
            page_mem_[offset] = static_cast<uint8_t>(value);
            page_mem_[offset + 1] = static_cast<uint8_t>(value >> 8);
            if (page_ == 0 && offset >= 0x100 && offset < 0x128 && listener_)
                listener_->on_block_write(offset);
            return;
        }
        window_write16_slow(offset, value);
    }

    // Board memory as the DSP sees it (also for tests). Byte addresses.
    bool in_area(uint32_t byte_address) const;
    uint8_t mem_read8(uint32_t byte_address) const;
    void mem_write8(uint32_t byte_address, uint8_t value);
    uint32_t mem_read32(uint32_t byte_address) const;
    void mem_write32(uint32_t byte_address, uint32_t value);
    size_t pages_allocated() const { return pages_.size(); }

    // Registers and latches as they stand.
    uint16_t page_register() const { return page_; }
    // The memory of the page the window shows; null until first written.
    uint8_t* page_memory() const { return page_mem_; }
    uint8_t control() const { return control_; }
    uint8_t index_latch() const { return index_; }
    uint8_t reg(uint8_t index) const { return regs_[index]; }
    uint8_t sb_port_value(uint16_t port) const;  // last byte written to it, 0 if none
    bool dsp_running() const { return (control_ & 1) != 0; }

    // The firmware's status bit 6 (operation running).
    void set_firmware_busy(bool busy) { fw_busy_ = busy; }

    // Hold the DSP in reset as the demo's exit path would (signals, halts).
    void hold_in_reset();

   private:
    using Page = std::array<uint8_t, kPageBytes>;
    uint8_t* page_ptr(uint16_t page, bool allocate);
    void window_write16_slow(uint16_t offset, uint16_t value);
    void write_control(uint8_t value);
    uint16_t sb_base() const;
    bool sb_port(uint16_t port, uint16_t* offset) const;
    uint8_t read_data();
    void write_data(uint8_t value);
    void refresh_page_mem();

    Machine& machine_;
    BoardConfig config_;
    BoardListener* listener_ = nullptr;
    uint16_t page_ = 0;
    uint8_t control_;
    uint8_t index_;
    std::array<uint8_t, 256> regs_{};
    int pending_complement_ = -1;  // data_no_echo: next data read
    bool fw_busy_ = false;
    std::unordered_map<uint16_t, uint8_t> sb_ports_;
    std::unordered_map<uint32_t, std::unique_ptr<Page>> pages_;
    uint8_t* page_mem_ = nullptr;  // page_'s memory, when allocated
};

}  // namespace sim
