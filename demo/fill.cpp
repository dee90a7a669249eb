// Output buffer synthesis: eight buffers of demo.buffer_length board words,
// channel c's buffer at board word output area / 4 + c x L, written through
// the window one page-sized chunk at a time.
#include "demo/fill.h"

#include <cmath>
#include <cstdio>

#include "boardlib/brd.h"
#include "boardlib/regs.h"
#include "demo/board_word.h"
#include "demo/page_walk.h"
#include "demo/report.h"
#include "demo/state.h"
#include "platform/platform.h"

static const int FILL_CHANNELS = 8;
static const double SINE_AMPLITUDE = 2000.0;
// The double nearest pi.
static const double PI = 3.14159265358979323846;
// Channel c's table holds SINE_MULTIPLIERS[c] / (2 pi) periods per buffer.
static const double SINE_MULTIPLIERS[FILL_CHANNELS] = {10 * PI, 15 * PI, 20 * PI, 30 * PI,
                                                       40 * PI, 60 * PI, 80 * PI, 120 * PI};

static inline int32_t sine_value(double multiplier, int64_t n, double length) {
    return static_cast<int32_t>(SINE_AMPLITUDE *
                                std::sin(static_cast<double>(n) * multiplier / length));
}

int32_t sine_sample(int channel, int32_t n, int32_t length) {
    return sine_value(SINE_MULTIPLIERS[channel], n, static_cast<double>(length));
}

// Stores `chunk` samples of channel c, sample indices first.. onward, at the
// window cursor and leaves the cursor behind the last one.
static void store_chunk(int16_t mode, int c, int64_t first, int64_t chunk) {
    const uint16_t seg = demo.window_cursor.seg;
    uint16_t off = demo.window_cursor.off;
    if (mode == FILL_SINES) {
        const double multiplier = SINE_MULTIPLIERS[c];
        const double length = static_cast<double>(demo.buffer_length);
        for (int64_t n = first; n < first + chunk; ++n) {
            const uint32_t sample = static_cast<uint32_t>(sine_value(multiplier, n, length));
            board_word_write(seg, off, sample);
            off = static_cast<uint16_t>(off + 4);
        }
    } else {
        for (int64_t j = 0; j < chunk; ++j) {
            board_word_write(seg, off, 0);
            off = static_cast<uint16_t>(off + 4);
        }
    }
    demo.window_cursor.off = off;
}

int16_t fill_output_buffers(int16_t mode) {
    const uint16_t page_port = static_cast<uint16_t>(brd_base_port() + BRD_PAGE_REG);
    const uint16_t kept_page = plat_inw(page_port);
    blank_line();
    std::printf("filling SRAM ...\r");

    const int64_t length = demo.buffer_length;
    const int64_t area_word = demo.output_area_address / DEMO_BYTES_PER_WORD;
    for (int c = 0; c < FILL_CHANNELS; ++c) {
        int64_t w = area_word + c * length;
        int64_t remaining = length;
        int64_t done = 0;
        do {
            int64_t chunk;
            const int16_t rc = map_chunk(w, remaining, &chunk);
            if (rc != BRD_OK) {
                report_map_failure(rc);
                return STEP_STOP;
            }
            store_chunk(mode, c, done, chunk);
            if (brd_sb_error() != 0) {
                blank_line();
                std::printf("error: SB error\n\n");
                return STEP_STOP;
            }
            remaining -= chunk;
            done += chunk;
            w += chunk;
        } while (remaining > 0);
    }

    plat_outw(page_port, kept_page);
    blank_line();
    return STEP_GO_ON;
}
