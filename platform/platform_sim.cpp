// platform.h bound to the simulated PC: every call goes to the machine made
// current by sim::Machine::Use, port and far-memory accesses to its bus and
// the rest to its BIOS and DOS services. While none is current, calls go to
// a machine of the binding's own, made at the first of them with the default
// configuration (the default board at 0x350, virtual time, no time limit):
// a program linked with the simulated PC in place of the ISA binding runs
// on it as it is.
#include "platform/platform.h"
#include "sim/machine.h"

namespace {
// The binding's own machine, made at the first call while none is current.
[[gnu::noinline, gnu::cold]] sim::Machine& default_machine() {
    static sim::Machine machine;
    return machine;
}
inline sim::Machine& machine() {
    sim::Machine* m = sim::Machine::current();
    if (__builtin_expect(m != nullptr, 1)) return *m;
    return default_machine();
}
inline sim::Bus& bus() {
    return machine().bus();
}
inline sim::Services& services() {
    return machine().services();
}
// The window store that plat_pokew's hot path refused, out of line: on the
// current machine, or on the binding's own.
[[gnu::noinline, gnu::cold]] void pokew_rest(uint16_t seg, uint16_t off, uint16_t value) {
    sim::Machine* m = sim::Machine::current();
    if (m == nullptr) m = &default_machine();
    m->bus().poke16_rest((static_cast<uint32_t>(seg) << 4) + off, value);
}
// The 32-bit store that plat_pokedw's hot path refused, as two 16-bit
// stores: the low half, then the high half (each taking plat_pokew's hot
// path where it can).
[[gnu::noinline, gnu::cold]] void pokedw_rest(uint16_t seg, uint16_t off, uint32_t value) {
    plat_pokew(seg, off, static_cast<uint16_t>(value));
    plat_pokew(seg, static_cast<uint16_t>(off + 2), static_cast<uint16_t>(value >> 16));
}
// The same for the keyboard ring's poll (a read, the interrupt flag): the
// common call then saves no registers.
[[gnu::noinline, gnu::cold]] uint16_t peekw_on_default(uint16_t seg, uint16_t off) {
    return default_machine().bus().peek16(seg, off);
}
[[gnu::noinline, gnu::cold]] void set_interrupts_on_default(bool enabled) {
    default_machine().services().set_interrupts(enabled);
}
}  // namespace

uint8_t plat_inb(uint16_t port) {
    return bus().in8(port);
}
void plat_outb(uint16_t port, uint8_t value) {
    bus().out8(port, value);
}
uint16_t plat_inw(uint16_t port) {
    return bus().in16(port);
}
void plat_outw(uint16_t port, uint16_t value) {
    bus().out16(port, value);
}
uint16_t plat_peekw(uint16_t seg, uint16_t off) {
    sim::Machine* m = sim::Machine::current();
    if (__builtin_expect(m == nullptr, 0)) return peekw_on_default(seg, off);
    return m->bus().peek16(seg, off);
}
void plat_pokew(uint16_t seg, uint16_t off, uint16_t value) {
    const uint32_t phys = (static_cast<uint32_t>(seg) << 4) + off;
    if (__builtin_expect(sim::Machine::current_bus().poke16_direct(phys, value), 1)) return;
    pokew_rest(seg, off, value);
    // The bus and what the hot path reads of it, read again after the slow
    // way, so that a run of window stores keeps them in registers.
    sim::Machine::current_bus().keep_hot_state();
}
void plat_pokedw(uint16_t seg, uint16_t off, uint32_t value) {
    const uint32_t phys = (static_cast<uint32_t>(seg) << 4) + off;
    // The high half's offset wraps within the segment only from 0xFFFE.
    if (__builtin_expect(off != 0xFFFE, 1) &&
        __builtin_expect(sim::Machine::current_bus().poke32_direct(phys, value), 1))
        return;
    pokedw_rest(seg, off, value);
    sim::Machine::current_bus().keep_hot_state();
}
void plat_disable_interrupts() {
    sim::Machine* m = sim::Machine::current();
    if (__builtin_expect(m == nullptr, 0)) return set_interrupts_on_default(false);
    m->services().set_interrupts(false);
}
void plat_enable_interrupts() {
    sim::Machine* m = sim::Machine::current();
    if (__builtin_expect(m == nullptr, 0)) return set_interrupts_on_default(true);
    m->services().set_interrupts(true);
}
uint16_t plat_bios_read_key() {
    return services().bios_read_key();
}
uint32_t plat_bios_tick_count() {
    return services().bios_tick_count();
}
void plat_bios_set_cursor_pos(uint8_t row, uint8_t column) {
    services().bios_set_cursor_pos(row, column);
}
void plat_bios_get_cursor(uint8_t* row, uint8_t* column, uint16_t* shape) {
    services().bios_get_cursor(row, column, shape);
}
void plat_bios_set_cursor_shape(uint16_t shape) {
    services().bios_set_cursor_shape(shape);
}
uint8_t plat_dos_read_char_no_echo() {
    return services().dos_read_char_no_echo();
}
void* plat_dos_alloc(uint32_t bytes) {
    return services().dos_alloc(bytes);
}
void plat_dos_free(void* block) {
    services().dos_free(block);
}
