// platform.h bound to the PC of platform_isa.h: ports and the upper memory
// area to its hardware, the BIOS data area, the BIOS and DOS services and
// the interrupt flag to the PC side kept here.
#include "platform/platform_isa.h"

#include <cstdlib>

#include "platform/platform.h"

namespace isa {

namespace {
constexpr int64_t kPitHz = 1193180;
constexpr int64_t kPitPerTick = 65536;
constexpr int64_t kNsPerSecond = 1000000000;
}  // namespace

// Whole seconds and the remainder are scaled apart, because a day's nanoseconds times kPitHz
// (about 1.03e20) would overflow 64 bits. One second gives 1193180 / 65536 = 18 ticks.
uint32_t ticks_at(int64_t time_of_day) {
    if (time_of_day < 0) time_of_day = 0;
    const int64_t secs = time_of_day / kNsPerSecond, rem = time_of_day % kNsPerSecond;
    const int64_t ticks = (secs * kPitHz + rem * kPitHz / kNsPerSecond) / kPitPerTick;
    // The clamp matters within a day too: the division reaches kLastTick + 1 about 2 ms before
    // midnight.
    return ticks > kLastTick ? kLastTick : static_cast<uint32_t>(ticks);
}

// Inverse of ticks_at. It must agree with that function's rounding, or Pc::idle would wake just
// before the tick it waits for.
int64_t time_of_tick(uint32_t tick) {
    if (tick > kLastTick) return kDayNs;
    const int64_t pit = static_cast<int64_t>(tick) * kPitPerTick;
    // The division rounds up to a first guess, then the loops step by single nanoseconds until
    // ticks_at agrees. Tick 1 starts at 54925494 ns.
    int64_t t =
        (pit / kPitHz) * kNsPerSecond + ((pit % kPitHz) * kNsPerSecond + kPitHz - 1) / kPitHz;
    while (t > 0 && ticks_at(t - 1) >= tick) --t;
    while (ticks_at(t) < tick) ++t;
    return t;
}

Pc::Pc(Hardware& hardware, Host& host)
    : hardware_(hardware),
      host_(host),
      clock_(true, sim::system_host_clock()),
      bios_(clock_, trace_) {
    trace_.set_keep(false);
    bios_.set_interrupt_flag(this);
    // -1 marks a port without an outb so far; 0 would pass for a written byte in
    // hold_dsp_in_reset_at_crash.
    for (auto& v : last_written_) v = -1;
}

Pc::~Pc() {
    if (current_ == this) current_ = nullptr;
}

bool Pc::press(uint16_t key_word) {
    idle_reads_ = 0;
    return bios_.press(key_word);
}

void Pc::pump() {
    // Restarted before the call, so the count is already right if the host throws.
    pump_countdown_ = kPumpEvery;
    host_.pump(*this);
}

void Pc::unchanged_read() {
    if (--pump_countdown_ <= 0) pump();
    if (++idle_reads_ >= kIdleReads) idle();
}

void Pc::idle() {
    idle_reads_ = 0;
    pump_countdown_ = kPumpEvery;
    const uint32_t now = ticks_at(host_.time_of_day());
    // After the last tick of the day, now + 1 makes time_of_tick return midnight.
    host_.idle(*this, time_of_tick(now + 1));
}

// --- Far memory -------------------------------------------------------------------

uint16_t Pc::peekw(uint16_t seg, uint16_t off) {
    const uint32_t phys = (static_cast<uint32_t>(seg) << 4) + off;
    if (sim::Bios::claims(phys)) {
        // What the program reads here changes only by a key or its own
        // writes: a read of it is never news in itself.
        unchanged_read();
        // Read after unchanged_read, so a key taken in by its pump or wait can show in this very
        // read.
        return bios_.read16(phys);
    }
    accessed();
    // Both bytes must lie in the area: a word at 0xFFFFF would reach past it and reads as open
    // bus.
    if (phys >= kUmaFirst && phys + 1 < kUmaEnd) return hardware_.peek16(phys);
    return 0xFFFF;
}

void Pc::pokew(uint16_t seg, uint16_t off, uint16_t value) {
    const uint32_t phys = (static_cast<uint32_t>(seg) << 4) + off;
    accessed();
    if (sim::Bios::claims(phys)) {
        bios_.write16(phys, value);
        return;
    }
    if (phys >= kUmaFirst && phys + 1 < kUmaEnd) hardware_.poke16(phys, value);
}

// --- The interrupt flag and the BIOS and DOS services --------------------------------

void Pc::set_interrupts(bool enabled) {
    interrupts_ = enabled;
    bios_.interrupts_changed(enabled);
}

void Pc::wait_for_key() {
    // As the BIOS does: interrupts on while it waits, as they were after.
    if (!bios_.ring_empty()) return;
    // The caller may have interrupts off, which would hold typed keys out of the ring and make the
    // wait endless.
    const bool was = interrupts_;
    set_interrupts(true);
    // Takes keys already typed before the first idle, which could otherwise sleep until the next
    // tick.
    pump();
    while (bios_.ring_empty()) idle();
    set_interrupts(was);
}

uint16_t Pc::read_key() {
    wait_for_key();
    idle_reads_ = 0;
    return bios_.read_key();
}

uint8_t Pc::dos_read_char() {
    wait_for_key();
    idle_reads_ = 0;
    return bios_.dos_read_char();
}

// Returns the count taken on entry, even if unchanged_read then waits into the next tick; the
// following call reports that one. last_tick_ starts at UINT32_MAX, so the first call counts as
// news.
uint32_t Pc::tick_count() {
    const uint32_t t = ticks_at(host_.time_of_day());
    if (t == last_tick_) {
        unchanged_read();
    } else {
        last_tick_ = t;
        idle_reads_ = 0;
        if (--pump_countdown_ <= 0) pump();
    }
    return t;
}

void* Pc::alloc(uint32_t bytes) {
    void* p = std::malloc(bytes);
    // A failed allocation returns null and is not counted, matching free, which ignores null.
    if (p) ++blocks_live_;
    return p;
}

void Pc::free(void* block) {
    if (!block) return;
    std::free(block);
    --blocks_live_;
}

// Goes straight to the hardware and not through Pc::inb and outb, whose accounting may pump the
// host.
void hold_dsp_in_reset(Hardware& hardware, uint16_t base_port) {
    const uint16_t port = static_cast<uint16_t>(base_port + 2);
    hardware.outb(port, static_cast<uint8_t>(hardware.inb(port) & ~1u));
}

void hold_dsp_in_reset_at_crash(Hardware& hardware, const Pc& pc, uint16_t base_port) {
    const uint16_t port = static_cast<uint16_t>(base_port + 2);
    const int last = pc.last_written(port);
    const uint8_t value = last >= 0 ? static_cast<uint8_t>(last) : hardware.inb(port);
    hardware.outb(port, static_cast<uint8_t>(value & ~1u));
}

}  // namespace isa

// --- platform.h --------------------------------------------------------------------

namespace {
// With no current Pc, default_pc opens the real hardware, or ends the process with a message when
// access is refused.
inline isa::Pc& pc() {
    isa::Pc* p = isa::Pc::current();
    if (__builtin_expect(p != nullptr, 1)) return *p;
    return isa::default_pc();
}
}  // namespace

uint8_t plat_inb(uint16_t port) {
    return pc().inb(port);
}
void plat_outb(uint16_t port, uint8_t value) {
    pc().outb(port, value);
}
uint16_t plat_inw(uint16_t port) {
    return pc().inw(port);
}
void plat_outw(uint16_t port, uint16_t value) {
    pc().outw(port, value);
}
uint16_t plat_peekw(uint16_t seg, uint16_t off) {
    return pc().peekw(seg, off);
}
void plat_pokew(uint16_t seg, uint16_t off, uint16_t value) {
    pc().pokew(seg, off, value);
}
// Low word first, then the high word, whose offset wraps within the segment: at 0xFFFE it goes to
// offset 0.
void plat_pokedw(uint16_t seg, uint16_t off, uint32_t value) {
    pc().pokew(seg, off, static_cast<uint16_t>(value));
    pc().pokew(seg, static_cast<uint16_t>(off + 2), static_cast<uint16_t>(value >> 16));
}
void plat_disable_interrupts() {
    pc().set_interrupts(false);
}
void plat_enable_interrupts() {
    pc().set_interrupts(true);
}
uint16_t plat_bios_read_key() {
    return pc().read_key();
}
uint32_t plat_bios_tick_count() {
    return pc().tick_count();
}
void plat_bios_set_cursor_pos(uint8_t row, uint8_t column) {
    pc().bios().set_cursor_pos(row, column);
}
void plat_bios_get_cursor(uint8_t* row, uint8_t* column, uint16_t* shape) {
    pc().bios().get_cursor(row, column, shape);
}
void plat_bios_set_cursor_shape(uint16_t shape) {
    pc().bios().set_cursor_shape(shape);
}
uint8_t plat_dos_read_char_no_echo() {
    return pc().dos_read_char();
}
void* plat_dos_alloc(uint32_t bytes) {
    return pc().alloc(bytes);
}
void plat_dos_free(void* block) {
    pc().free(block);
}
