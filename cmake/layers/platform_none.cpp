// A platform that binds nothing: every call stops the program. It lets the
// system link with no backend at all, to show that it needs none.
#include <cstdlib>

#include "platform/platform.h"

uint8_t plat_inb(uint16_t) {
    std::abort();
}
void plat_outb(uint16_t, uint8_t) {
    std::abort();
}
uint16_t plat_inw(uint16_t) {
    std::abort();
}
void plat_outw(uint16_t, uint16_t) {
    std::abort();
}
uint16_t plat_peekw(uint16_t, uint16_t) {
    std::abort();
}
void plat_pokew(uint16_t, uint16_t, uint16_t) {
    std::abort();
}
void plat_pokedw(uint16_t, uint16_t, uint32_t) {
    std::abort();
}
void plat_disable_interrupts() {
    std::abort();
}
void plat_enable_interrupts() {
    std::abort();
}
uint16_t plat_bios_read_key() {
    std::abort();
}
uint32_t plat_bios_tick_count() {
    std::abort();
}
void plat_bios_set_cursor_pos(uint8_t, uint8_t) {
    std::abort();
}
void plat_bios_get_cursor(uint8_t*, uint8_t*, uint16_t*) {
    std::abort();
}
void plat_bios_set_cursor_shape(uint16_t) {
    std::abort();
}
uint8_t plat_dos_read_char_no_echo() {
    std::abort();
}
void* plat_dos_alloc(uint32_t) {
    std::abort();
}
void plat_dos_free(void*) {
    std::abort();
}
