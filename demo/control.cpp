// The board's control register, read-modify-write.
#include "demo/control.h"

#include <cstdint>

#include "boardlib/brd.h"
#include "boardlib/regs.h"
#include "platform/platform.h"

// Asks for the base port on each call, so no port address is cached here.
static uint16_t control_port() {
    return static_cast<uint16_t>(brd_base_port() + BRD_CONTROL_REG);
}

// The handshake calls this before writing its sentinels, so running firmware cannot overwrite
// them.
void dsp_hold_in_reset() {
    const uint16_t port = control_port();
    plat_outb(port, static_cast<uint8_t>(plat_inb(port) & ~BRD_CTL_DSP_RUN));
}

// Comes after the sentinels and timeout_start, so the wait covers the firmware's whole start.
void dsp_release() {
    const uint16_t port = control_port();
    plat_outb(port, static_cast<uint8_t>(plat_inb(port) | BRD_CTL_DSP_RUN));
}

void control_clear_field() {
    const uint16_t port = control_port();
    plat_outb(port, static_cast<uint8_t>(plat_inb(port) & ~BRD_CTL_FIELD));
}
