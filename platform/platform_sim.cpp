// platform.h bound to the simulated PC: every call goes to the machine made
// current by sim::Machine::Use.
#include "platform/platform.h"
#include "sim/machine.h"

namespace {
inline sim::Machine& m() {
    return *sim::Machine::current();
}
}  // namespace

uint8_t plat_inb(uint16_t port) {
    return m().in8(port);
}
void plat_outb(uint16_t port, uint8_t value) {
    m().out8(port, value);
}
uint16_t plat_inw(uint16_t port) {
    return m().in16(port);
}
void plat_outw(uint16_t port, uint16_t value) {
    m().out16(port, value);
}
uint16_t plat_peekw(uint16_t seg, uint16_t off) {
    return m().peek16(seg, off);
}
void plat_pokew(uint16_t seg, uint16_t off, uint16_t value) {
    m().poke16(seg, off, value);
}
void plat_disable_interrupts() {
    m().set_interrupts(false);
}
void plat_enable_interrupts() {
    m().set_interrupts(true);
}
uint16_t plat_bios_read_key() {
    return m().bios_read_key();
}
uint32_t plat_bios_tick_count() {
    return m().bios_tick_count();
}
void plat_bios_set_cursor_pos(uint8_t row, uint8_t column) {
    m().bios_set_cursor_pos(row, column);
}
void plat_bios_get_cursor(uint8_t* row, uint8_t* column, uint16_t* shape) {
    m().bios_get_cursor(row, column, shape);
}
void plat_bios_set_cursor_shape(uint16_t shape) {
    m().bios_set_cursor_shape(shape);
}
uint8_t plat_dos_read_char_no_echo() {
    return m().dos_read_char_no_echo();
}
void* plat_dos_alloc(uint32_t bytes) {
    return m().dos_alloc(bytes);
}
void plat_dos_free(void* block) {
    m().dos_free(block);
}
