// The simulated QUORLAN-7x board's device model: reset, and the read and
// write handlers of its port block, register file, SB ports and window.
#include "sim/board.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace sim {

using namespace board_map;

namespace {
// The page is taken as 32 bits because callers divide a full byte address by the page size; a
// narrower type could fold a far address back into the area. The limits are inclusive, and type
// 0x01 has a gap: page 0xFF passes, 0x100 fails, 0x600 passes again.
bool page_in_area(uint8_t id, uint32_t page) {
    if (id == kIdType2400 || id == kIdType5100) return page <= kType2400And5100LastPage;
    if (id == kIdType0100)
        return page <= kType0100LowLastPage ||
               (page >= kType0100HighFirstPage && page <= kType0100HighLastPage);
    return page <= kOtherIdLastPage;
}
}  // namespace

// --- Reset -------------------------------------------------------------------

Board::Board(Clock& clock, Trace& trace, const BoardConfig& config)
    : clock_(clock), trace_(trace), config_(config) {
    power_on();
}

// Fields are set directly instead of through the write handlers, so construction traces nothing
// and calls no listener.
void Board::power_on() {
    regs_.page = 0;
    regs_.control = config_.control_initial;
    regs_.index = config_.index_initial;
    // The fill must come first, since the lines below overwrite single entries. The serial and ID
    // entries stay at kRegUnwritten, because read_register() answers those two from the config.
    regs_.file.fill(kRegUnwritten);
    regs_.file[kRegStatus] = 0;
    regs_.file[kRegPlain20] = 0;
    regs_.file[kRegPlain30] = 0;
    regs_.file[kRegWindowSelect] = config_.window_code;
    regs_.file[kRegSbSelect] = config_.sb_code;
    // -1 means nothing is pending. Every value 0..255 is a possible complement, so the field is an
    // int.
    regs_.pending_complement = -1;
    regs_.firmware_busy = false;
    regs_.sb_ports.clear();
}

// --- Decoding ----------------------------------------------------------------

bool Board::claims_port(uint16_t port) const {
    // Only this method tests present for the ports; in8() and out8() decode the port either way.
    if (!config_.present) return false;
    uint32_t offset;
    uint16_t sb_offset;
    return base_offset(port, &offset) || sb_port(port, &sb_offset);
}

// Ports at the base port win over SB ports. A read may change state: reading the data port uses up
// a pending complement.
uint8_t Board::in8(uint16_t port) {
    uint32_t offset;
    if (base_offset(port, &offset)) return read_base(offset);
    uint16_t sb_offset;
    if (sb_port(port, &sb_offset)) return read_sb(sb_offset);
    return kOpenBus;
}

// write_sb() gets the full port and not the offset, because the same offset exists at several SB
// bases and each port keeps its own byte.
void Board::out8(uint16_t port, uint8_t value) {
    uint32_t offset;
    uint16_t sb_offset;
    if (base_offset(port, &offset))
        write_base(offset, value);
    else if (sb_port(port, &sb_offset))
        write_sb(port, value);
}

// A word at the page register moves all 16 bits at once; at any other port
// it is two byte accesses, low first.
uint16_t Board::in16(uint16_t port) {
    uint32_t offset;
    if (base_offset(port, &offset) && offset == kPagePortLow) return regs_.page;
    return static_cast<uint16_t>(in8(port) | (in8(static_cast<uint16_t>(port + 1)) << 8));
}

void Board::out16(uint16_t port, uint16_t value) {
    uint32_t offset;
    // Two byte writes would show a page in between: going from 0x0012 to 0x0634, low byte first,
    // would pass through 0x0034 and report it to the observer and the taps.
    if (base_offset(port, &offset) && offset == kPagePortLow) {
        write_page(value);
        return;
    }
    out8(port, static_cast<uint8_t>(value));
    // The cast wraps the port, so the high byte of a word at port 0xFFFF goes to port 0.
    out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

// --- The ports at the base port ---------------------------------------------

bool Board::base_offset(uint16_t port, uint32_t* offset) const {
    // Below the base the difference wraps far past every offset.
    const uint32_t o = static_cast<uint32_t>(port) - config_.base_port;
    // With base 0x350, port 0x34F gives 0xFFFFFFFF and is refused here. On false, *offset is left
    // unset.
    if (o > kDataPort && o != kIndexPort) return false;
    *offset = o;
    return true;
}

// The default case answers for any accepted offset without a case of its own, so a port added to
// base_offset() needs a case both here and in write_base().
uint8_t Board::read_base(uint32_t offset) {
    switch (offset) {
        case kPagePortLow:
            return static_cast<uint8_t>(regs_.page);
        case kPagePortHigh:
            return static_cast<uint8_t>(regs_.page >> 8);
        case kControlPort:
            return regs_.control;
        case kDataPort:
            return read_register();
        default:  // kIndexPort
            return regs_.index;
    }
}

void Board::write_base(uint32_t offset, uint8_t value) {
    switch (offset) {
        case kPagePortLow:
            // Each half keeps the other: with page 0x0612, writing 0x34 here selects 0x0634. The
            // new page shows at once, without waiting for the other half.
            write_page(static_cast<uint16_t>((regs_.page >> 8) << 8 | value));
            break;
        case kPagePortHigh:
            write_page(static_cast<uint16_t>(value << 8 | static_cast<uint8_t>(regs_.page)));
            break;
        case kControlPort:
            write_control(value);
            break;
        case kDataPort:
            write_register(value);
            break;
        default:  // kIndexPort
            write_index(value);
            break;
    }
}

// The register must change before refresh_page_mem(), which works from regs_.page. Writing the
// same page again is still reported.
void Board::write_page(uint16_t page) {
    regs_.page = page;
    refresh_page_mem();
    clock_.note_activity();
    if (taps_)
        for (auto* l : taps_->line_listeners()) l->page(clock_.now(), page);
}

// The listener gets the old value too, so it can tell a change of the run bit from a repeated
// write. It is called last, when dsp_running() already gives the new state.
void Board::write_control(uint8_t value) {
    const uint8_t old = regs_.control;
    regs_.control = value;
    clock_.note_activity();
    trace_.add(clock_.now(), (value & kControlDspRun) ? "dsp-release" : "dsp-reset");
    if (taps_)
        for (auto* l : taps_->line_listeners()) l->dsp_run(clock_.now(), value & kControlDspRun);
    if (listener_) listener_->on_control_write(old, value);
}

void Board::write_index(uint8_t value) {
    // Selecting a register discards a complement that was not yet read.
    regs_.pending_complement = -1;
    regs_.index =
        config_.index_no_echo.count(value) ? static_cast<uint8_t>(value ^ kIndexNoEchoFlip) : value;
}

// Going through write_control() means the trace, taps and listener all hear of it, even if the DSP
// was already held. The other control bits keep their values.
void Board::hold_in_reset() {
    write_control(static_cast<uint8_t>(regs_.control & ~kControlDspRun));
}

// --- The indexed register file ----------------------------------------------

uint8_t Board::status() const {
    uint8_t s = config_.status_extra_bits;
    if (config_.sb_error) s |= kStatusSbError;
    if (regs_.firmware_busy) s |= kStatusFirmwareBusy;
    if (dsp_running()) s |= kStatusDspRunning;
    return s;
}

uint8_t Board::read_register() {
    // A pending complement comes before any register, whatever the index, and is given once; the
    // next read returns the selected register again.
    if (regs_.pending_complement >= 0) {
        const uint8_t v = static_cast<uint8_t>(regs_.pending_complement);
        regs_.pending_complement = -1;
        return v;
    }
    switch (regs_.index) {
        case kRegStatus:
            return status();
        case kRegSerial:
            return config_.serial;
        case kRegId:
            return config_.id;
        default:
            return regs_.file[regs_.index];
    }
}

void Board::write_register(uint8_t value) {
    regs_.pending_complement = -1;
    const uint8_t index = regs_.index;
    if (config_.data_no_echo.count(index)) {
        // The cast matters: ~0x04 as an int is -5, which read_register() would take as nothing
        // pending. As a byte it is 0xFB.
        regs_.pending_complement = static_cast<uint8_t>(~value);
        return;
    }
    if (index == kRegSerial || index == kRegId) return;
    regs_.file[index] = value;
    // Told after the byte is stored, so that window_segment() already gives the new segment if the
    // observer asks.
    if (index == kRegWindowSelect) tell_window_moved();
    if (index == kRegStatus || index == kRegPlain20 || index == kRegPlain30) clock_.note_activity();
    // Writes dropped above, by data_no_echo or to the serial and ID registers, do not get this
    // far.
    if (listener_) listener_->on_register_write(index, value);
}

// --- The SB ports ------------------------------------------------------------

uint16_t Board::sb_base() const {
    const uint8_t code = regs_.file[kRegSbSelect];
    // The register keeps any byte, so the code is checked before it indexes the table. A result of
    // 0 means no base.
    if (config_.id == kIdType5100) return code < kSbCodes ? kSbBases5100[code] : 0;
    return 0;  // other types decode every base, see sb_port()
}

// Base 0 has to be refused, or a select code without a base would decode ports 0x800, 0x801 and
// 0x818. With base 0x240 the ports are 0xA40, 0xA41 and 0xA58.
bool Board::sb_port(uint16_t port, uint16_t* offset) const {
    auto match = [&](uint16_t base) {
        if (base == 0) return false;
        for (uint16_t o : kSbPorts)
            if (port == base + o) {
                *offset = o;
                return true;
            }
        return false;
    };
    if (config_.id == kIdType5100) return match(sb_base());
    return std::any_of(std::begin(kSbBasesOther), std::end(kSbBasesOther), match);
}

// Bytes written to an SB port are not read back here; sb_port_value() gives them.
uint8_t Board::read_sb(uint16_t offset) const {
    return offset == kSbPort800 ? config_.sb_port800_value : kOpenBus;
}

void Board::write_sb(uint16_t port, uint8_t value) {
    regs_.sb_ports[port] = value;
    clock_.note_activity();
}

uint8_t Board::sb_port_value(uint16_t port) const {
    auto it = regs_.sb_ports.find(port);
    return it == regs_.sb_ports.end() ? 0 : it->second;
}

// --- The window ------------------------------------------------------------------

uint16_t Board::window_segment() const {
    if (!config_.present) return 0;
    const uint8_t code = regs_.file[kRegWindowSelect];
    // The bound keeps codes such as 0xFF out of the table; 0 means no window.
    return code < kWindowCodes ? kWindowSegments[code] : 0;
}

void Board::watch(uint32_t first_byte, uint32_t end_byte) {
    watch_first_ = first_byte;
    watch_end_ = end_byte;
    refresh_page_mem();
}

void Board::watch_memory(bool on) {
    // The observer is told only on a real change, since page_stores_direct() depends on this flag.
    if (memory_watched_ == on) return;
    memory_watched_ = on;
    tell_window_moved();
}

// Recomputes everything derived from the shown page. It must run whenever the page register, the
// watched range or the allocation of the shown page changes, or window writes would use a stale
// pointer or miss the listener.
void Board::refresh_page_mem() {
    page_mem_ = page_ptr(regs_.page, false);
    // The watched bytes of the shown page, if any (none on a page outside
    // the area, which stores nothing).
    const uint64_t page_first = page_base();
    const uint64_t first = std::max<uint64_t>(watch_first_, page_first);
    const uint64_t end = std::min<uint64_t>(watch_end_, page_first + kPageBytes);
    const bool watched = first < end && page_in_area(config_.id, regs_.page);
    // Watching 0x9000..0x9FFF with page 1 shown (bytes 0x8000..0xFFFF) gives first 0x1000 and size
    // 0x1000. Size 0 makes every later range test fail.
    page_watch_first_ = watched ? static_cast<uint32_t>(first - page_first) : 0;
    page_watch_size_ = watched ? static_cast<uint32_t>(end - first) : 0;
    tell_window_moved();
}

uint16_t Board::window_read16(uint16_t offset) {
    // Without page memory the slow path decides between 0 for an unwritten page and 0xFF outside
    // the area.
    if (page_mem_ && offset < kWindowLastOffset)
        return static_cast<uint16_t>(page_mem_[offset] | (page_mem_[offset + 1] << 8));
    // A word at the window's last byte: its high byte lies past the window,
    // where nothing answers.
    const uint32_t base = page_base();
    const uint8_t lo = mem_read8(base + offset);
    const uint8_t hi = offset < kWindowLastOffset ? mem_read8(base + offset + 1) : kOpenBus;
    return static_cast<uint16_t>(lo | (hi << 8));
}

// Takes what the inline window_write16() leaves: an unallocated page, an odd or last offset, or
// watched memory. The first write to a page allocates it through mem_write8(), after which the
// inline path can serve it.
void Board::window_write16_slow(uint16_t offset, uint16_t value) {
    // The high byte of a word at the window's last byte falls past the
    // window and is lost.
    const uint32_t base = page_base();
    // This call comes before either byte changes. mem_write8() calls again for each byte, so the
    // listener can hear several times of one word.
    if (memory_watched_ && listener_) listener_->on_memory_write();
    for (uint32_t i = 0; i < 2 && offset + i < kPageBytes; ++i)
        mem_write8(base + offset + i, static_cast<uint8_t>(value >> (8 * i)));
    // The listener hears of a watched write once the whole word is stored.
    if (offset - page_watch_first_ < page_watch_size_ && listener_)
        listener_->on_block_write(base + offset);
}

// --- Board memory ----------------------------------------------------------------

bool Board::in_area(uint32_t byte_address) const {
    return page_in_area(config_.id, byte_address / kPageBytes);
}

// Returns null outside the area, and for an unallocated page unless allocate is set. Each page is
// its own heap block, so pointers to it survive growth of the map.
uint8_t* Board::page_ptr(uint16_t page, bool allocate) {
    if (!page_in_area(config_.id, page)) return nullptr;
    auto it = pages_.find(page);
    if (it != pages_.end()) return it->second->data();
    if (!allocate) return nullptr;
    auto mem = std::make_unique<Page>();
    uint8_t* p = mem->data();
    pages_.emplace(page, std::move(mem));
    // Must follow the emplace: refresh_page_mem() calls back into this function, which then finds
    // the page and returns at once.
    if (page == regs_.page) refresh_page_mem();
    return p;
}

uint8_t Board::mem_read8(uint32_t a) const {
    const uint32_t page = a / kPageBytes;
    if (!page_in_area(config_.id, page)) return kOpenBus;
    auto it = pages_.find(page);
    return it == pages_.end() ? 0 : it->second->data()[a % kPageBytes];
}

void Board::mem_write8(uint32_t a, uint8_t v) {
    if (memory_watched_ && listener_) listener_->on_memory_write();
    const uint32_t page = a / kPageBytes;
    // Without this test the cast below would turn page 0x10000 into page 0 and overwrite its
    // bytes.
    if (page > UINT16_MAX) return;  // past every page the page register reaches
    uint8_t* p = page_ptr(static_cast<uint16_t>(page), true);
    if (p) p[a % kPageBytes] = v;
}

uint32_t Board::mem_read32(uint32_t a) const {
    // A word inside one page (the firmware's every read): one page lookup.
    const uint32_t offset = a % kPageBytes;
    // The last offset served here is kPageBytes - 4; a word starting later spans two pages and is
    // read bytewise below, each byte finding its own page.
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

void Board::mem_read_words(uint32_t first_word, size_t n, uint32_t* out) const {
    // Page by page: one lookup for each.
    constexpr uint32_t kWordsPerPage = kPageBytes / 4;
    uint32_t word = first_word;
    while (n > 0) {
        const uint32_t page = word / kWordsPerPage;
        const uint32_t in_page = word % kWordsPerPage;
        // Stops at the page's end: with 0x2000 words per page, 5 words from word 0x1FFE are read
        // as 2 from page 0 and 3 from page 1.
        const size_t run = std::min<size_t>(n, kWordsPerPage - in_page);
        if (!page_in_area(config_.id, page)) {
            std::fill(out, out + run, 0xFFFFFFFFu);  // nothing answers
        } else if (auto it = pages_.find(page); it == pages_.end()) {
            std::fill(out, out + run, 0u);
        } else {
            const uint8_t* p = it->second->data() + in_page * 4;
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out, p, run * 4);  // board words are little-endian
            } else {
                for (size_t i = 0; i < run; ++i, p += 4)
                    out[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
            }
        }
        out += run;
        n -= run;
        word += static_cast<uint32_t>(run);
    }
}

// Four separate byte writes, so a word may span pages. on_block_write() is not called, as that is
// kept for writes through the window.
void Board::mem_write32(uint32_t a, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) mem_write8(a + i, static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace sim
