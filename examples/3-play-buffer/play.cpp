/*
 * Runs one playback session on the board from opening to closing. The outer function opens the
 * board and hands over to an inner routine that walks the firmware through reset, answer, buffer,
 * command and end. The inner routine returns at the first failure, so reset and closing are
 * written once, after it. Board memory is reached one word at a time through the mapped window,
 * while the DSP is started and stopped through a port register.
 */
#include "play.h"

#include <q7/brd.h>
#include <q7/console/timing.h>
#include <q7/platform.h>
#include <q7/regs.h>

namespace {

// The firmware's parameter block: ten board words at byte address 0x100.
constexpr uint32_t kBlock = 0x100;
// Byte offsets from kBlock, four per board word: kOutputArea is the ninth word, at 0x100 + 32 =
// 0x120.
constexpr uint32_t kIdent0 = 0, kCommand = 8, kError = 12, kOperation = 16, kBufferLength = 24,
                   kOutputArea = 32, kScanChannels = 36;
constexpr uint32_t kCmdStart = 2, kCmdTerminate = 4;
constexpr uint32_t kOpSineOutput = 0x101;
constexpr double kAnswerSeconds = 1.0, kEndSeconds = 1.0;

// A board word through the window, low half first.
bool write_word(uint32_t address, uint32_t value) {
    // Mapped afresh for each word, because a mapping for another address may have moved the window
    // to a different page.
    FarPtr p;
    if (brd_map_pointer(address, &p) != BRD_OK) return false;
    plat_pokew(p.seg, p.off, static_cast<uint16_t>(value));
    plat_pokew(p.seg, static_cast<uint16_t>(p.off + 2), static_cast<uint16_t>(value >> 16));
    return true;
}

bool read_word(uint32_t address, uint32_t* value) {
    FarPtr p;
    if (brd_map_pointer(address, &p) != BRD_OK) return false;
    const uint32_t low = plat_peekw(p.seg, p.off);
    *value = low | static_cast<uint32_t>(plat_peekw(p.seg, static_cast<uint16_t>(p.off + 2))) << 16;
    return true;
}

void set_dsp_running(uint16_t port, bool run) {
    // Read first so that stopping clears the run bit alone; starting also clears the rest of
    // BRD_CTL_FIELD before setting that bit.
    const uint16_t control = static_cast<uint16_t>(port + BRD_CONTROL_REG);
    const uint8_t v = plat_inb(control);
    plat_outb(control, static_cast<uint8_t>(run ? (v & ~BRD_CTL_FIELD) | BRD_CTL_DSP_RUN
                                                : v & ~BRD_CTL_DSP_RUN));
}

// Polls until the command word reads 0 (and, with ident, ident0 is not 0),
// for at most `seconds`.
bool wait_for_command_zero(double seconds, bool ident) {
    // False means either a timeout or a failed mapping; the start-up caller tells them apart by
    // brd_last_error.
    Timeout t;
    timeout_start(seconds, &t);
    while (timeout_remaining(&t) >= 0.0) {
        uint32_t command = 1, ident0 = 0;
        if (!read_word(kBlock + kCommand, &command)) return false;
        if (ident && !read_word(kBlock + kIdent0, &ident0)) return false;
        if (command == 0 && (!ident || ident0 != 0)) return true;
    }
    return false;
}

void wait_seconds(double seconds) {
    Timeout t;
    timeout_start(seconds, &t);
    while (timeout_remaining(&t) >= 0.0) {
    }
}

PlayResult play(uint16_t port, const int32_t* samples, int32_t length, double seconds) {
    PlayResult r;
    auto board_failed = [&r] {
        r.status = PLAY_BOARD_ERROR;
        r.board_error = brd_last_error();
        return r;
    };
    // The DSP in reset, the block's answer words made stale, the release.
    set_dsp_running(port, false);
    brd_zero_reg30();
    // With 1 and 0 planted here, the wait below can succeed only once both words have changed, so
    // leftovers of an earlier run don't count as an answer.
    if (!write_word(kBlock + kCommand, 1) || !write_word(kBlock + kIdent0, 0))
        return board_failed();
    set_dsp_running(port, true);
    if (!wait_for_command_zero(kAnswerSeconds, true)) {
        if (brd_last_error() != BRD_OK) return board_failed();
        r.status = PLAY_NO_FIRMWARE;
        return r;
    }

    // Channel 1's buffer is the first of the output area.
    uint32_t output_area = 0;
    if (!read_word(kBlock + kOutputArea, &output_area)) return board_failed();
    // The firmware gives a board word address; the window takes bytes, so word 0x1000 becomes byte
    // 0x4000.
    const uint32_t buffer = output_area * 4;
    for (int32_t i = 0; i < length; ++i) {
        const uint32_t address = buffer + 4 * static_cast<uint32_t>(i);
        if (!write_word(address, static_cast<uint32_t>(samples[i]))) return board_failed();
        // True for the last word of a page or of the buffer, so a partly filled last page is
        // tested too.
        const bool page_end = ((address + 4) & BRD_OFFSET_MASK) == 0 || i + 1 == length;
        if (page_end && brd_sb_error() != 0) {
            r.status = PLAY_SB_ERROR;
            return r;
        }
    }

    // Post the command: the firmware takes it at the write of register 0x10.
    if (!write_word(kBlock + kOperation, kOpSineOutput) ||
        !write_word(kBlock + kBufferLength, static_cast<uint32_t>(length)) ||
        !write_word(kBlock + kCommand, kCmdStart) || !write_word(kBlock + kScanChannels, 1))
        return board_failed();
    brd_zero_reg10();
    // Nothing is polled meanwhile, so an operation that fails early is noticed only after the full
    // time.
    wait_seconds(seconds);

    if (!write_word(kBlock + kCommand, kCmdTerminate)) return board_failed();
    if (!wait_for_command_zero(kEndSeconds, false)) {
        r.status = PLAY_NO_END;
        return r;
    }
    if (!read_word(kBlock + kError, &r.firmware_error)) return board_failed();
    if (r.firmware_error != 0) r.status = PLAY_FIRMWARE_ERROR;
    return r;
}

}  // namespace

PlayResult play_buffer(uint16_t port, const int32_t* samples, int32_t length, double seconds) {
    if (brd_open(port) != BRD_OK) {
        PlayResult r;
        r.status = PLAY_BOARD_ERROR;
        r.board_error = brd_last_error();
        return r;
    }
    const PlayResult r = play(port, samples, length, seconds);
    set_dsp_running(port, false);
    brd_close();
    return r;
}
