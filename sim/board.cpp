#include "sim/board.h"

#include "sim/machine.h"

namespace sim {

namespace {
constexpr uint16_t kSbBases5100[8] = {0, 0, 0, 0, 0x240, 0x280, 0x320, 0x340};
constexpr uint16_t kSbBasesOther[4] = {0x240, 0x280, 0x320, 0x340};
constexpr uint16_t kSbOffsets[3] = {0x800, 0x801, 0x818};

bool page_in_area(uint8_t id, uint32_t page) {
    if (id == 0x24 || id == 0x51) return page <= 0x7F;
    if (id == 0x01) return page <= 0xFF || (page >= 0x600 && page <= 0x7FF);
    return page <= 0xFF;
}
}  // namespace

Board::Board(Machine& machine, const BoardConfig& config)
    : machine_(machine),
      config_(config),
      control_(config.control_initial),
      index_(config.index_initial) {
    regs_.fill(0xFF);
    regs_[0x10] = 0;
    regs_[0x20] = 0;
    regs_[0x30] = 0;
    regs_[0xE0] = config.window_code;
    regs_[0xE2] = config.sb_code;
}

uint16_t Board::sb_base() const {
    if (config_.id == 0x51) return regs_[0xE2] < 8 ? kSbBases5100[regs_[0xE2]] : 0;
    return 0;  // other types decode every base, see sb_port()
}

bool Board::sb_port(uint16_t port, uint16_t* offset) const {
    auto match = [&](uint16_t base) {
        if (base == 0) return false;
        for (uint16_t o : kSbOffsets)
            if (port == base + o) {
                *offset = static_cast<uint16_t>(port - base);
                return true;
            }
        return false;
    };
    if (config_.id == 0x51) return match(sb_base());
    for (uint16_t b : kSbBasesOther)
        if (match(b)) return true;
    return false;
}

bool Board::claims_port(uint16_t port) const {
    if (!config_.present) return false;
    const uint16_t b = config_.base_port;
    if (port == b || port == b + 1 || port == b + 2 || port == b + 3 || port == b + 0x403)
        return true;
    uint16_t off;
    return sb_port(port, &off);
}

uint8_t Board::read_data() {
    if (pending_complement_ >= 0) {
        uint8_t v = static_cast<uint8_t>(pending_complement_);
        pending_complement_ = -1;
        return v;
    }
    switch (index_) {
        case 0x10: {
            uint8_t s = config_.status_extra_bits;
            if (config_.sb_error) s |= 0x80;
            if (fw_busy_) s |= 0x40;
            if (dsp_running()) s |= 0x01;
            return s;
        }
        case 0xF0:
            return config_.serial;
        case 0xF1:
            return config_.id;
        default:
            return regs_[index_];
    }
}

void Board::write_data(uint8_t value) {
    pending_complement_ = -1;
    const uint8_t index = index_;
    if (config_.data_no_echo.count(index)) {
        pending_complement_ = static_cast<uint8_t>(~value);
        return;
    }
    if (index == 0xF0 || index == 0xF1) return;
    regs_[index] = value;
    if (index == 0xE0) machine_.refresh_window();
    if (index == 0x10 || index == 0x20 || index == 0x30) machine_.note_activity();
    if (listener_) listener_->on_register_write(index, value);
}

void Board::write_control(uint8_t value) {
    const uint8_t old = control_;
    control_ = value;
    machine_.note_activity();
    machine_.trace().add(machine_.now(), (value & 1) ? "dsp-release" : "dsp-reset");
    if (listener_) listener_->on_control_write(old, value);
}

void Board::hold_in_reset() {
    write_control(static_cast<uint8_t>(control_ & ~1u));
}

uint8_t Board::in8(uint16_t port) {
    const uint16_t b = config_.base_port;
    if (port == b) return static_cast<uint8_t>(page_);
    if (port == b + 1) return static_cast<uint8_t>(page_ >> 8);
    if (port == b + 2) return control_;
    if (port == b + 3) return read_data();
    if (port == b + 0x403) return index_;
    uint16_t off;
    if (sb_port(port, &off)) return off == 0x800 ? config_.sb_port800_value : 0xFF;
    return 0xFF;
}

void Board::out8(uint16_t port, uint8_t value) {
    const uint16_t b = config_.base_port;
    if (port == b) {
        page_ = static_cast<uint16_t>((page_ & 0xFF00) | value);
        refresh_page_mem();
        machine_.note_activity();
    } else if (port == b + 1) {
        page_ = static_cast<uint16_t>((page_ & 0x00FF) | (value << 8));
        refresh_page_mem();
        machine_.note_activity();
    } else if (port == b + 2) {
        write_control(value);
    } else if (port == b + 3) {
        write_data(value);
    } else if (port == b + 0x403) {
        pending_complement_ = -1;
        index_ = config_.index_no_echo.count(value) ? static_cast<uint8_t>(value ^ 0x80) : value;
    } else {
        uint16_t off;
        if (sb_port(port, &off)) {
            sb_ports_[port] = value;
            machine_.note_activity();
        }
    }
}

uint16_t Board::in16(uint16_t port) {
    if (port == config_.base_port) return page_;
    return static_cast<uint16_t>(in8(port) | (in8(static_cast<uint16_t>(port + 1)) << 8));
}

void Board::out16(uint16_t port, uint16_t value) {
    if (port == config_.base_port) {
        page_ = value;
        refresh_page_mem();
        machine_.note_activity();
        return;
    }
    out8(port, static_cast<uint8_t>(value));
    out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t Board::sb_port_value(uint16_t port) const {
    auto it = sb_ports_.find(port);
    return it == sb_ports_.end() ? 0 : it->second;
}

uint16_t Board::window_segment() const {
    if (!config_.present) return 0;
    const uint8_t code = regs_[0xE0];
    return code < 8 ? kWindowSegments[code] : 0;
}

bool Board::in_area(uint32_t byte_address) const {
    return page_in_area(config_.id, byte_address / kPageBytes);
}

void Board::refresh_page_mem() {
    page_mem_ = page_ptr(page_, false);
    machine_.refresh_window();
}

uint8_t* Board::page_ptr(uint16_t page, bool allocate) {
    if (!page_in_area(config_.id, page)) return nullptr;
    auto it = pages_.find(page);
    if (it != pages_.end()) return it->second->data();
    if (!allocate) return nullptr;
    auto mem = std::make_unique<Page>();
    mem->fill(0);
    uint8_t* p = mem->data();
    pages_.emplace(page, std::move(mem));
    if (page == page_) refresh_page_mem();
    return p;
}

uint16_t Board::window_read16(uint16_t offset) {
    if (page_mem_ && offset < kPageBytes - 1)
        return static_cast<uint16_t>(page_mem_[offset] | (page_mem_[offset + 1] << 8));
    // A word at the window's last byte: its high byte lies past the window,
    // where nothing answers.
    const uint32_t base = static_cast<uint32_t>(page_) * kPageBytes;
    const uint8_t lo = mem_read8(base + offset);
    const uint8_t hi = offset + 1u < kPageBytes ? mem_read8(base + offset + 1) : 0xFF;
    return static_cast<uint16_t>(lo | (hi << 8));
}

void Board::window_write16_slow(uint16_t offset, uint16_t value) {
    // The high byte of a word at the window's last byte falls past the
    // window and is lost.
    const uint32_t base = static_cast<uint32_t>(page_) * kPageBytes;
    for (uint32_t i = 0; i < 2 && offset + i < kPageBytes; ++i)
        mem_write8(base + offset + i, static_cast<uint8_t>(value >> (8 * i)));
    // The firmware hears of a block write once the whole word is stored.
    if (page_ == 0 && offset >= 0x100 && offset < 0x128 && listener_)
        listener_->on_block_write(offset);
}

uint8_t Board::mem_read8(uint32_t a) const {
    const uint32_t page = a / kPageBytes;
    if (!page_in_area(config_.id, page)) return 0xFF;
    auto it = pages_.find(page);
    return it == pages_.end() ? 0 : (*it->second)[a % kPageBytes];
}

void Board::mem_write8(uint32_t a, uint8_t v) {
    const uint32_t page = a / kPageBytes;
    if (page > 0xFFFF) return;
    uint8_t* p = page_ptr(static_cast<uint16_t>(page), true);
    if (p) p[a % kPageBytes] = v;
}

uint32_t Board::mem_read32(uint32_t a) const {
    // A word inside one page (the firmware's every read): one page lookup.
    const uint32_t offset = a % kPageBytes;
    if (offset <= kPageBytes - 4 && page_in_area(config_.id, a / kPageBytes)) {
        auto it = pages_.find(a / kPageBytes);
        if (it == pages_.end()) return 0;
        const uint8_t* p = it->second->data() + offset;
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    return static_cast<uint32_t>(mem_read8(a)) | static_cast<uint32_t>(mem_read8(a + 1)) << 8 |
           static_cast<uint32_t>(mem_read8(a + 2)) << 16 |
           static_cast<uint32_t>(mem_read8(a + 3)) << 24;
}

void Board::mem_write32(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) mem_write8(a + i, static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace sim
