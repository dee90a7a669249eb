// The simulated firmware, driven at the bus: the control register, the
// parameter block through the window at 0xD000 (page 0), and register 0x10
// through the index and data ports.
#include "sim/firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/board_setup.h"
#include "tests/support/case_name.h"
#include "tests/support/machine_fixture.h"

namespace {

using sim::Firmware;
using sim::kMillisecond;
using sim::kSecond;

// The ports follow from this base: control at 0x352, data at 0x353 and index at 0x753. The base
// itself takes the 16-bit page number that chooses what the window shows.
constexpr uint16_t kBase = 0x350;
constexpr uint16_t kControl = kBase + 2;
constexpr uint16_t kData = kBase + 3;
constexpr uint16_t kIndex = kBase + 0x403;
constexpr uint16_t kWindow = 0xD000;
// None of the default answers equals this value, so a field that still reads it has not been
// written by the firmware since the test put it there.
constexpr uint32_t kSentinel = 0xFFFFFFFF;

// Byte offsets of 32-bit fields in the parameter block, which begins at byte 0x100 of board
// memory. The last one, at 36, ends at byte 0x128, which is word 0x4A, the lowest word the start
// test accepts for an area.
constexpr uint32_t kIdent0 = 0, kIdent1 = 4, kCommand = 8, kError = 12, kOperation = 16,
                   kBufferLength = 24, kInputArea = 28, kOutputArea = 32, kScanChannels = 36;

// The helpers reach the firmware through bus accesses, as a host would, and fw() serves to look at
// the results or to turn knobs. A test sets config, calls start(), then usually start_firmware(),
// post(), wait() and terminate() in that order. The polling loops have no wait in them: they end
// because bus accesses themselves move the simulated clock on.
class FirmwareTest : public MachineTest {
   protected:
    sim::Firmware& fw() { return m().firmware(); }

    // A field of the block, as the demo moves it: two halves, low first.
    void write_field(uint32_t offset, uint32_t value) {
        // The page is selected anew for each access, since write_word and read_word leave the
        // window on whatever page they last used.
        m().bus().out16(kBase, 0);
        m().bus().poke16(kWindow, static_cast<uint16_t>(0x100 + offset),
                         static_cast<uint16_t>(value));
        m().bus().poke16(kWindow, static_cast<uint16_t>(0x100 + offset + 2),
                         static_cast<uint16_t>(value >> 16));
    }
    uint32_t read_field(uint32_t offset) {
        m().bus().out16(kBase, 0);
        const uint32_t lo = m().bus().peek16(kWindow, static_cast<uint16_t>(0x100 + offset));
        const uint32_t hi = m().bus().peek16(kWindow, static_cast<uint16_t>(0x100 + offset + 2));
        // Both halves are held in 32-bit unsigned variables, so a high half of 0x8000 or more
        // shifts up without touching a sign bit.
        return lo | hi << 16;
    }
    // A board word anywhere, through the window.
    void write_word(uint32_t word, uint32_t value) {
        // Turns a word number into a page of 0x8000 bytes and an offset inside it. Word 0x4001 is
        // byte 0x10004, which gives page 2 and offset 4. The byte address is a multiple of 4, so
        // the high half at offset + 2 is on the same page as the low half.
        const uint32_t b = word * 4;
        m().bus().out16(kBase, static_cast<uint16_t>(b >> 15));
        m().bus().poke16(kWindow, static_cast<uint16_t>(b & 0x7FFF), static_cast<uint16_t>(value));
        m().bus().poke16(kWindow, static_cast<uint16_t>((b & 0x7FFF) + 2),
                         static_cast<uint16_t>(value >> 16));
    }
    uint32_t read_word(uint32_t word) {
        const uint32_t b = word * 4;
        m().bus().out16(kBase, static_cast<uint16_t>(b >> 15));
        const uint32_t lo = m().bus().peek16(kWindow, static_cast<uint16_t>(b & 0x7FFF));
        const uint32_t hi = m().bus().peek16(kWindow, static_cast<uint16_t>((b & 0x7FFF) + 2));
        return lo | hi << 16;
    }

    // Only bit 0 is changed; the other control bits are read back and written as they were.
    // Setting the bit releases the firmware and clearing it holds the firmware in reset.
    void release() { m().bus().out8(kControl, m().bus().in8(kControl) | 1); }
    void reset() { m().bus().out8(kControl, static_cast<uint8_t>(m().bus().in8(kControl) & ~1)); }
    // The index port chooses the register and the data port carries the value, so the index must
    // be written first.
    void write_reg(uint8_t index, uint8_t value) {
        m().bus().out8(kIndex, index);
        m().bus().out8(kData, value);
    }
    // Reads register 0x10, the same register that takes a posted command when written. The tests
    // look at bit 0x40, which is set while an operation runs and clear otherwise.
    uint8_t status() {
        m().bus().out8(kIndex, 0x10);
        return m().bus().in8(kData);
    }
    // Runs the events due within the next t of simulated time. The bus accesses before and after
    // add a little time of their own, so tests allow for a margin where they measure with polling.
    void wait(sim::Time t) { m().clock().run_until(m().clock().now() + t); }

    // The demo's start: sentinels with the DSP in reset, then the release.
    void prepare_and_release() {
        // The reset comes first so that a firmware already running cannot answer into fields that
        // are being filled. The command sentinel matters above all: without it a 0 left from an
        // earlier start would end the polling loop before the new answer.
        reset();
        for (uint32_t off : {kIdent0, kIdent1, kCommand, kError, kInputArea, kOutputArea})
            write_field(off, kSentinel);
        release();
    }
    // Release and wait, polling command as the demo does, until it reads 0.
    void start_firmware() {
        // On return the sentinels have been replaced by the answers, unless the early_command knob
        // is set, in which case ident0 may still be on its way.
        prepare_and_release();
        while (read_field(kCommand) != 0) {
        }
    }
    // Fills the fields and then writes 0 to register 0x10, which is what makes the firmware take
    // them. The channel count may follow the command word because nothing is taken before that
    // register write. Signed values are stored with their bits unchanged, so -1 goes in as
    // 0xFFFFFFFF.
    void post(uint32_t operation, int32_t length, int32_t channels) {
        write_field(kOperation, operation);
        write_field(kBufferLength, static_cast<uint32_t>(length));
        write_field(kCommand, Firmware::kCmdStart);
        write_field(kScanChannels, static_cast<uint32_t>(channels));
        write_reg(0x10, 0);
    }
    // Posts CMD_TERMINATE and polls command until it reads 0.
    void terminate() {
        write_field(kCommand, Firmware::kCmdTerminate);
        while (read_field(kCommand) != 0) {
        }
    }
    // Gives the argument strings of the trace events with this name, in the order of the trace, so
    // one comparison checks their number, order and text.
    std::vector<std::string> trace_args(const char* name) {
        std::vector<std::string> out;
        for (const auto& e : m().trace().named(name)) out.push_back(e.args);
        return out;
    }
};

// --- The start -------------------------------------------------------------

class FirmwareStart : public FirmwareTest,
                      public ::testing::WithParamInterface<q7test::BoardType> {};

TEST_P(FirmwareStart, AnswersWithEveryFieldInPlaceWhenCommandTurnsZero) {
    // The board type has to be in config before start() makes the machine.
    config.board.id = GetParam().id;
    start();
    prepare_and_release();
    // Halfway through the delay the command field must still hold the sentinel, which shows that
    // the answer comes from a timed start and not from the release itself.
    wait(Firmware::kStartDelay / 2);
    EXPECT_EQ(read_field(kCommand), kSentinel);
    EXPECT_FALSE(fw().started());

    while (read_field(kCommand) != 0) {
    }
    EXPECT_TRUE(fw().started());
    EXPECT_FALSE(fw().running_operation());
    EXPECT_EQ(read_field(kIdent0), 0x101u);
    EXPECT_EQ(read_field(kIdent1), 0x100u);
    EXPECT_EQ(read_field(kError), 0u);
    EXPECT_EQ(read_field(kBufferLength), 10000u);

    // Both areas inside the type's area, clear of the block and of each
    // other with 8 buffers of 10000 words and a scan block of 8 x 1024.
    const uint32_t in = read_field(kInputArea), out = read_field(kOutputArea);
    // The highest word the areas may use, counted inclusively, hence the end - 1 in the
    // comparisons below. Board id 0x01 has twice the range of the other two types.
    const uint32_t top = GetParam().id == 0x01 ? 0x1FFFFE : 0xFFFFE;
    // Exclusive ends: the scan block takes 8 x 1024 = 8192 words and the output buffers 8 x 10000
    // = 80000 words.
    const uint32_t in_end = in + 8 * Firmware::kScanSamples, out_end = out + 8 * 10000;
    EXPECT_GE(in, 0x4Au);
    EXPECT_GE(out, 0x4Au);
    EXPECT_LE(in_end - 1, top);
    EXPECT_LE(out_end - 1, top);
    EXPECT_TRUE(in_end <= out || out_end <= in);
    // The board has memory there: a word written reads back.
    write_word(out_end - 1, 0x12345678);
    EXPECT_EQ(read_word(out_end - 1), 0x12345678u);
}

Q7_INSTANTIATE_TEST_SUITE_P(BoardTypes, FirmwareStart,
                            ::testing::Values(q7test::BoardType{0x01}, q7test::BoardType{0x24},
                                              q7test::BoardType{0x51}),
                            q7test::PrintedName{});

TEST_F(FirmwareTest, AnswersAfterAShortDelayAndWritesNothingElse) {
    start();
    // These two fields are not among the sentinels and not among the answers, so the values put
    // here must survive the start.
    write_field(kOperation, 0x55);
    write_field(kScanChannels, 0x66);
    prepare_and_release();
    const sim::Time released = m().clock().now();
    while (read_field(kCommand) != 0) {
    }
    // The lower bound shows that the answer is not early. The upper one leaves a millisecond for
    // the polling loop to notice it.
    EXPECT_GE(m().clock().now() - released, Firmware::kStartDelay);
    EXPECT_LT(m().clock().now() - released, Firmware::kStartDelay + kMillisecond);
    EXPECT_EQ(read_field(kOperation), 0x55u);
    EXPECT_EQ(read_field(kScanChannels), 0x66u);
    // A start alone leaves no fw-start event; that event belongs to taking a posted operation.
    EXPECT_TRUE(m().trace().named("fw-start").empty());
}

TEST_F(FirmwareTest, HeldInResetItNeverAnswers) {
    start();
    reset();
    write_field(kCommand, kSentinel);
    wait(2 * kSecond);
    EXPECT_EQ(read_field(kCommand), kSentinel);
    EXPECT_FALSE(fw().started());
}

TEST_F(FirmwareTest, ReleasedAtPowerOnItAnswers) {
    // The control register comes up with bit 0 already set, so no write ever releases the
    // firmware: the start must come from the initial state.
    config.board.control_initial = 0x01;
    start();
    wait(10 * kMillisecond);
    EXPECT_TRUE(fw().started());
    EXPECT_EQ(read_field(kIdent0), 0x101u);
}

TEST_F(FirmwareTest, AWriteThatKeepsBit0SetDoesNotRestartIt) {
    start();
    start_firmware();
    // Acts as a marker. A restart would put 0x101 back within the 10 ms waited below, so the
    // sentinel surviving shows that only a change of bit 0 from 0 to 1 starts the firmware.
    write_field(kIdent0, kSentinel);
    m().bus().out8(kControl, 0x31);  // bit 0 still 1
    wait(10 * kMillisecond);
    EXPECT_EQ(read_field(kIdent0), kSentinel);
    EXPECT_TRUE(fw().started());
}

TEST_F(FirmwareTest, ResetDuringTheStartDelayCancelsTheAnswer) {
    start();
    prepare_and_release();
    wait(Firmware::kStartDelay / 2);
    // The start is still pending here. If the reset did not cancel it, the long wait would let the
    // answer through while the firmware is held.
    reset();
    wait(2 * kSecond);
    EXPECT_EQ(read_field(kCommand), kSentinel);
    EXPECT_EQ(read_field(kIdent0), kSentinel);
    EXPECT_FALSE(fw().started());

    // A later release starts it afresh.
    release();
    wait(10 * kMillisecond);
    EXPECT_EQ(read_field(kCommand), 0u);
    EXPECT_EQ(read_field(kIdent0), 0x101u);
}

TEST_F(FirmwareTest, EveryReleaseAnswersAgain) {
    start();
    start_firmware();
    for (int i = 0; i < 3; ++i) {
        // Fresh sentinels each time, so the 0 in command and the values checked below come from
        // this round and not from the one before.
        prepare_and_release();
        while (read_field(kCommand) != 0) {
        }
        EXPECT_EQ(read_field(kIdent0), 0x101u);
        EXPECT_EQ(read_field(kOutputArea), Firmware::kDefaultOutputArea);
    }
}

// --- Start-up knobs ----------------------------------------------------------

struct AnswerKnob {
    const char* name;
    // Points at the knob to set, so one test body can serve every answer field. An empty optional
    // leaves the default, which is why the other fields keep theirs.
    std::optional<uint32_t> sim::FirmwareConfig::*field;
    uint32_t offset;
    uint32_t value;
};
// GoogleTest finds this through the type's own namespace and prints the case by its name instead
// of as raw bytes.
void PrintTo(const AnswerKnob& c, std::ostream* os) {
    *os << c.name;
}

class FirmwareAnswerKnob : public FirmwareTest, public ::testing::WithParamInterface<AnswerKnob> {};

TEST_P(FirmwareAnswerKnob, AnswersWithTheChosenValueAndDefaultsElsewhere) {
    const AnswerKnob& k = GetParam();
    start();
    // Set after the machine is made: read when the firmware starts.
    fw().config().*k.field = k.value;
    start_firmware();
    // The full set of default answers. The loop compares each field with its default, except the
    // one at the knob's offset, which must hold the knob's value. This catches a knob that reaches
    // the wrong field as well as one that has no effect.
    const std::pair<uint32_t, uint32_t> defaults[] = {{kIdent0, 0x101},
                                                      {kIdent1, 0x100},
                                                      {kError, 0},
                                                      {kBufferLength, 10000},
                                                      {kInputArea, Firmware::kDefaultInputArea},
                                                      {kOutputArea, Firmware::kDefaultOutputArea}};
    for (auto [offset, value] : defaults)
        EXPECT_EQ(read_field(offset), offset == k.offset ? k.value : value) << offset;
    EXPECT_EQ(read_field(kCommand), 0u);
}

// The values are answered as given, with no range check: 0xFFFFFFF6 is -10 as a buffer length, and
// 0x200000 lies above the highest word accepted for the areas in the start test.
Q7_INSTANTIATE_TEST_SUITE_P(
    Knobs, FirmwareAnswerKnob,
    ::testing::Values(
        AnswerKnob{"ident0", &sim::FirmwareConfig::ident0, kIdent0, 0x00010101},
        AnswerKnob{"ident1", &sim::FirmwareConfig::ident1, kIdent1, 0x101},
        AnswerKnob{"error", &sim::FirmwareConfig::error, kError, kSentinel},
        AnswerKnob{"buffer_length", &sim::FirmwareConfig::buffer_length, kBufferLength, 0},
        AnswerKnob{"buffer_length_negative", &sim::FirmwareConfig::buffer_length, kBufferLength,
                   0xFFFFFFF6},
        AnswerKnob{"input_area", &sim::FirmwareConfig::input_area, kInputArea, 0},
        AnswerKnob{"output_area", &sim::FirmwareConfig::output_area, kOutputArea, 0x200000}),
    q7test::PrintedName{});

TEST_F(FirmwareTest, SilentNeverAnswers) {
    start();
    fw().config().silent = true;
    prepare_and_release();
    wait(5 * kSecond);
    EXPECT_EQ(read_field(kCommand), kSentinel);
    EXPECT_EQ(read_field(kIdent0), kSentinel);
    EXPECT_FALSE(fw().started());

    // The knob is read at each start.
    fw().config().silent = false;
    prepare_and_release();
    wait(10 * kMillisecond);
    EXPECT_EQ(read_field(kCommand), 0u);
}

TEST_F(FirmwareTest, EarlyCommandLeavesIdent0OnTheSentinelForAWhile) {
    // Makes the firmware write 0 to command first and ident0 only after kEarlyIdentGap, so a host
    // that trusts command alone reads a stale ident0.
    config.firmware.early_command = true;
    start();
    prepare_and_release();
    while (read_field(kCommand) != 0) {
    }
    // Caught in between: everything is in place but ident0.
    EXPECT_EQ(read_field(kIdent0), kSentinel);
    EXPECT_EQ(read_field(kIdent1), 0x100u);
    EXPECT_EQ(read_field(kOutputArea), Firmware::kDefaultOutputArea);
    // Counted from the moment the 0 was seen, which is at or after the moment it was written, so
    // the gap has surely passed.
    wait(Firmware::kEarlyIdentGap);
    EXPECT_EQ(read_field(kIdent0), 0x101u);
}

TEST_F(FirmwareTest, ResetBetweenCommandAndIdent0DropsTheLateWrite) {
    config.firmware.early_command = true;
    start();
    prepare_and_release();
    while (read_field(kCommand) != 0) {
    }
    // The write of ident0 is still pending. A reset has to drop it, or a firmware held in reset
    // would change the block.
    reset();
    wait(kSecond);
    EXPECT_EQ(read_field(kIdent0), kSentinel);
}

// --- Posting a command -------------------------------------------------------

TEST_F(FirmwareTest, TakesThePostedCommandOnlyAtRegister10) {
    start();
    start_firmware();
    write_field(kOperation, Firmware::kOpSineOutput);
    write_field(kBufferLength, 10000);
    write_field(kCommand, Firmware::kCmdStart);
    write_field(kScanChannels, 8);
    // A fully filled block with no register write must have no effect, however long it stands.
    wait(100 * kMillisecond);
    EXPECT_FALSE(fw().running_operation());
    EXPECT_TRUE(m().trace().named("fw-start").empty());
    EXPECT_EQ(read_field(kCommand), Firmware::kCmdStart);  // a posted command is not answered

    write_reg(0x20, 0);  // another register does not count
    wait(10 * kMillisecond);
    EXPECT_FALSE(fw().running_operation());

    write_reg(0x10, 0);
    // Checked with no wait in between: the operation is running by the time the register write
    // returns, and the status bit and the trace event are there too.
    EXPECT_TRUE(fw().running_operation());
    EXPECT_EQ(status() & 0x40, 0x40);
    // The trace gives the operation in hexadecimal and the length and channel count in decimal.
    EXPECT_EQ(trace_args("fw-start"), std::vector<std::string>{"0x101 10000 8"});
    EXPECT_EQ(read_field(kCommand), Firmware::kCmdStart);
}

TEST_F(FirmwareTest, ReadsTheFieldsAsTheyStandAtRegister10) {
    start();
    start_firmware();
    // The first filling differs from the second in operation, length and channel count, so taking
    // any of them at the command write instead of the register write would show up in
    // last_command().
    write_field(kOperation, Firmware::kOpSineOutput);
    write_field(kBufferLength, 500);
    write_field(kCommand, Firmware::kCmdStart);
    write_field(kScanChannels, 8);
    // Changed before the register write: these count.
    write_field(kOperation, Firmware::kOpPassThrough);
    write_field(kBufferLength, 100);
    write_field(kScanChannels, 3);
    write_reg(0x10, 0);
    // Changed after: these do not.
    write_field(kScanChannels, 8);
    write_field(kBufferLength, 7);
    wait(100 * kMillisecond);

    ASSERT_TRUE(fw().last_command());
    EXPECT_EQ(fw().last_command()->operation, Firmware::kOpPassThrough);
    EXPECT_EQ(fw().last_command()->buffer_length, 100);
    EXPECT_EQ(fw().last_command()->scan_channels, 3);
    EXPECT_EQ(trace_args("fw-start"), std::vector<std::string>{"0x103 100 3"});
    // Channel 3 playing and channel 4 silent shows that the count of 3 is what the operation uses,
    // not just what it reports; the 8 written later has no effect.
    EXPECT_GT(fw().dac_sample_count(3), 0u);
    EXPECT_EQ(fw().dac_sample_count(4), 0u);
}

TEST_F(FirmwareTest, Register10WithoutAPostedStartIsIgnored) {
    start();
    start_firmware();
    struct Case {
        uint32_t command;
        uint8_t reg_value;
    };
    // Three ways to miss: no command, the wrong command, and the right command with a value other
    // than 0 written to the register.
    for (Case c : {Case{0, 0}, Case{Firmware::kCmdTerminate, 0}, Case{Firmware::kCmdStart, 1}}) {
        write_field(kOperation, Firmware::kOpSineOutput);
        write_field(kCommand, c.command);
        write_field(kScanChannels, 8);
        write_reg(0x10, c.reg_value);
        EXPECT_FALSE(fw().running_operation()) << c.command << " " << int(c.reg_value);
        // Takes the command back, so that a leftover start or terminate cannot affect the next
        // case.
        write_field(kCommand, 0);
        wait(10 * kMillisecond);
    }
    EXPECT_EQ(fw().operations_taken(), 0);
}

TEST_F(FirmwareTest, Register10BeforeTheAnswerIsIgnored) {
    start();
    prepare_and_release();
    // This lands during the start delay. The register write is not remembered: when the firmware
    // has started, it does not go back to the operation posted before.
    post(Firmware::kOpSineOutput, 100, 8);
    wait(10 * kMillisecond);
    EXPECT_FALSE(fw().running_operation());
    EXPECT_EQ(fw().operations_taken(), 0);
}

TEST_F(FirmwareTest, Register10WhileRunningIsIgnored) {
    start();
    start_firmware();
    post(Firmware::kOpSineOutput, 100, 8);
    // The second post overwrites the block, but the firmware works from the copy it took, so
    // last_command() still gives the sine output.
    post(Firmware::kOpPassThrough, 100, 2);
    EXPECT_EQ(fw().operations_taken(), 1);
    EXPECT_EQ(fw().last_command()->operation, Firmware::kOpSineOutput);
}

TEST_F(FirmwareTest, TraceSpellsNegativeAndLargeFieldsInSignedDecimal) {
    start();
    start_firmware();
    // An unknown operation ends on the spot with -2, so the next post finds the firmware idle
    // without a terminate in between. The trace shows the posted values before any limiting: 9
    // channels stay 9 even though at most 8 play.
    post(0xABCDEF01, -1, -7);
    post(Firmware::kOpPassThrough, 0x7FFFFFFF, 9);
    terminate();
    EXPECT_EQ(trace_args("fw-start"),
              (std::vector<std::string>{"0xABCDEF01 -1 -7", "0x103 2147483647 9"}));
    EXPECT_EQ(trace_args("fw-end"), (std::vector<std::string>{"-2", "0"}));
}

// --- Ending an operation ----------------------------------------------------

struct Operation {
    const char* name;
    uint32_t code;
    const char* start_args;
};
void PrintTo(const Operation& c, std::ostream* os) {
    *os << c.name;
}

class FirmwareTerminate : public FirmwareTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(FirmwareTerminate, EndsWithErrorThenCommandZero) {
    start();
    start_firmware();
    // The expected error is 0, which is also what the start left there. The sentinel makes sure
    // that the 0 read at the end was written by the end of the operation.
    write_field(kError, kSentinel);
    post(GetParam().code, 100, 4);
    wait(50 * kMillisecond);
    EXPECT_TRUE(fw().running_operation());
    EXPECT_EQ(trace_args("fw-start"), std::vector<std::string>{GetParam().start_args});

    write_field(kCommand, Firmware::kCmdTerminate);
    const sim::Time asked = m().clock().now();
    while (read_field(kCommand) != 0) {
    }
    // A terminate is acted on kCommandDelay after it is written, not at once. The upper bound
    // leaves a millisecond for the polling.
    EXPECT_GE(m().clock().now() - asked, Firmware::kCommandDelay);
    EXPECT_LT(m().clock().now() - asked, Firmware::kCommandDelay + kMillisecond);
    EXPECT_EQ(read_field(kError), 0u);
    EXPECT_FALSE(fw().running_operation());
    // Ending an operation does not stop the firmware: it stays started and can take the next
    // command, unlike after a reset.
    EXPECT_TRUE(fw().started());
    EXPECT_EQ(status() & 0x40, 0);
    EXPECT_EQ(trace_args("fw-end"), std::vector<std::string>{"0"});

    // Playing has stopped.
    const uint64_t n = fw().dac_sample_count(1);
    wait(kSecond);
    EXPECT_EQ(fw().dac_sample_count(1), n);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Operations, FirmwareTerminate,
    ::testing::Values(Operation{"sine_output", Firmware::kOpSineOutput, "0x101 100 4"},
                      Operation{"pass_through", Firmware::kOpPassThrough, "0x103 100 4"}),
    q7test::PrintedName{});

TEST_F(FirmwareTest, OperationsRunUntilTerminated) {
    start();
    start_firmware();
    post(Firmware::kOpSineOutput, 100, 8);
    wait(10 * kSecond);
    EXPECT_TRUE(fw().running_operation());
    EXPECT_EQ(read_field(kCommand), Firmware::kCmdStart);
    // 10 s at 10 kHz are 100000 samples. The count covers the whole operation, while the history
    // holds only the last kKeptSamples of them.
    EXPECT_EQ(fw().dac_sample_count(1), 10u * Firmware::kSampleRateHz);
    EXPECT_EQ(fw().dac_samples(1).size(), Firmware::kKeptSamples);
}

TEST_F(FirmwareTest, OpErrorIsWrittenAtEachEnd) {
    start();
    start_firmware();
    for (int32_t e : {-5, 7, -1}) {
        // The value is set anew before each round and passes through as its bit pattern, so -5 is
        // read back from the block as 0xFFFFFFFB.
        fw().config().op_error = static_cast<uint32_t>(e);
        post(Firmware::kOpPassThrough, 100, 8);
        terminate();
        EXPECT_EQ(read_field(kError), static_cast<uint32_t>(e));
    }
    EXPECT_EQ(trace_args("fw-end"), (std::vector<std::string>{"-5", "7", "-1"}));
}

TEST_F(FirmwareTest, UnknownOperationEndsAtOnceWithAnError) {
    start();
    start_firmware();
    fw().config().op_error = 5;  // not an operation's end: its own error
    // Includes the neighbours 0x100 and 0x102 of the known 0x101 and 0x103, so a range check in
    // place of exact matches would fail here.
    for (uint32_t op : {0u, 0x102u, 0x100u, 0xFFFFFFFFu}) {
        post(op, 100, 8);
        EXPECT_FALSE(fw().running_operation());
        // Command is 0 right after the register write, with no command delay, because the end
        // happens while that write is handled.
        EXPECT_EQ(read_field(kCommand), 0u);
        EXPECT_EQ(static_cast<int32_t>(read_field(kError)), Firmware::kBadOperationError);
        EXPECT_EQ(status() & 0x40, 0);
    }
    EXPECT_EQ(
        trace_args("fw-start"),
        (std::vector<std::string>{"0x0 100 8", "0x102 100 8", "0x100 100 8", "0xFFFFFFFF 100 8"}));
    // The round brackets choose the constructor that takes a count and a value, giving four
    // strings "-2", one for each unknown operation.
    EXPECT_EQ(trace_args("fw-end"), (std::vector<std::string>(4, "-2")));
    // And it is idle again: the next posted command is taken.
    post(Firmware::kOpSineOutput, 100, 8);
    EXPECT_TRUE(fw().running_operation());
}

TEST_F(FirmwareTest, HangIgnoresTerminateUntilReset) {
    config.firmware.hang = true;
    start();
    start_firmware();
    post(Firmware::kOpSineOutput, 100, 8);
    write_field(kCommand, Firmware::kCmdTerminate);
    // Far longer than the command delay. The terminate word stays in the field, which is how a
    // host sees that the firmware hangs.
    wait(2 * kSecond);
    EXPECT_EQ(read_field(kCommand), Firmware::kCmdTerminate);
    EXPECT_TRUE(fw().running_operation());
    EXPECT_TRUE(m().trace().named("fw-end").empty());

    // A scan still works.
    write_field(kCommand, Firmware::kCmdScan);
    wait(10 * kMillisecond);
    EXPECT_EQ(fw().scans_taken(), 1);

    // The way out of a hang: reset stops the operation and clears the status bit whatever the knob
    // says.
    reset();
    EXPECT_FALSE(fw().running_operation());
    EXPECT_EQ(status() & 0x40, 0);
}

TEST_F(FirmwareTest, ResetMidOperationStopsAtOnceAndLeavesTheBlock) {
    start();
    start_firmware();
    post(Firmware::kOpPassThrough, 100, 8);
    wait(123 * kMillisecond);
    write_field(kCommand, Firmware::kCmdTerminate);  // not yet acted on
    reset();
    const uint64_t n = fw().dac_sample_count(1);
    // Played up to the reset, not only to the last batch.
    EXPECT_EQ(n, static_cast<uint64_t>((m().clock().now() - fw().last_command()->taken_at) *
                                       Firmware::kSampleRateHz / kSecond));
    EXPECT_FALSE(fw().running_operation());
    EXPECT_FALSE(fw().started());
    EXPECT_EQ(status() & 0x40, 0);
    wait(kSecond);
    EXPECT_EQ(fw().dac_sample_count(1), n);
    // A reset leaves the pending terminate unanswered and writes no fw-end event, so the host
    // finds the word it wrote.
    EXPECT_EQ(read_field(kCommand), Firmware::kCmdTerminate);
    EXPECT_TRUE(m().trace().named("fw-end").empty());

    // Released again, it starts afresh and answers.
    prepare_and_release();
    while (read_field(kCommand) != 0) {
    }
    EXPECT_EQ(read_field(kIdent0), 0x101u);
    post(Firmware::kOpSineOutput, 100, 8);
    EXPECT_TRUE(fw().running_operation());
}

// --- Command words while idle ---------------------------------------------------

TEST_F(FirmwareTest, ACommandWordWhileIdleIsAnsweredWithZero) {
    start();
    start_firmware();
    post(Firmware::kOpSineOutput, 100, 8);
    terminate();
    // The start command is left out because it waits for register 0x10 instead of being answered.
    // The others, even the meaningless 9 and the sentinel, are cleared after the usual delay
    // without being carried out.
    for (uint32_t command : {Firmware::kCmdTerminate, Firmware::kCmdScan, 9u, kSentinel}) {
        write_field(kCommand, command);
        const sim::Time written = m().clock().now();
        while (read_field(kCommand) != 0) {
        }
        EXPECT_GE(m().clock().now() - written, Firmware::kCommandDelay) << command;
        EXPECT_LT(m().clock().now() - written, Firmware::kCommandDelay + kMillisecond) << command;
    }
    // One operation, no scan and one end: the totals are those of the operation that ran before
    // the loop.
    EXPECT_EQ(fw().operations_taken(), 1);
    EXPECT_EQ(fw().scans_taken(), 0);
    EXPECT_EQ(trace_args("fw-end").size(), 1u);
}

TEST_F(FirmwareTest, SpaceJustAfterTheEndDoesNotLeaveTheHostWaiting) {
    start();
    start_firmware();
    post(Firmware::kOpSineOutput, 100, 8);
    write_field(kCommand, Firmware::kCmdTerminate);
    wait(Firmware::kCommandDelay);
    // The first terminate has been answered by now, so the next one is written to an idle firmware
    // and would stay in the field if idle words were ignored.
    ASSERT_EQ(read_field(kCommand), 0u);
    // A second Space lands after the end.
    write_field(kCommand, Firmware::kCmdTerminate);
    wait(10 * kMillisecond);
    EXPECT_EQ(read_field(kCommand), 0u);
    // The second terminate is cleared but does not end the operation a second time.
    EXPECT_EQ(trace_args("fw-end").size(), 1u);
}

// --- What it plays -------------------------------------------------------------

TEST_F(FirmwareTest, SineOutputPlaysBufferKOnChannelKForKUpToN) {
    start();
    start_firmware();
    const uint32_t out = read_field(kOutputArea);
    const int32_t L = 100;
    // Gives each channel its own range and each position its own value: channel 1 holds 9950 to
    // 10049 and channel 2 holds 19950 to 20049. A sample from a wrong buffer or position cannot
    // match by accident.
    auto value = [](int c, int i) { return static_cast<int32_t>(c * 10000 + i - 50); };
    // The eight buffers lie back to back, each exactly as long as the posted length. All eight are
    // filled, though only five are asked for, so silence on channels 6 to 8 is not due to empty
    // buffers.
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < L; ++i)
            write_word(out + static_cast<uint32_t>(c * L + i),
                       static_cast<uint32_t>(value(c + 1, i)));
    post(Firmware::kOpSineOutput, L, 5);
    wait(kSecond);
    terminate();

    for (int k = 1; k <= 5; ++k) {
        const uint64_t count = fw().dac_sample_count(k);
        EXPECT_GE(count, 10000u) << k;
        const auto played = fw().dac_samples(k);
        ASSERT_EQ(played.size(), Firmware::kKeptSamples);
        for (size_t j = 0; j < played.size(); ++j) {
            // The history ends at the latest sample, so entry j is sample count - size + j of the
            // operation. The buffer repeats every L samples: sample 10007 of channel 3 is word 7
            // of its buffer, 30000 + 7 - 50 = 29957.
            const uint64_t s = count - played.size() + j;
            ASSERT_EQ(played[j], value(k, static_cast<int>(s % L))) << k << " " << s;
        }
    }
    for (int k = 6; k <= 8; ++k) {
        EXPECT_EQ(fw().dac_sample_count(k), 0u) << k;
        EXPECT_TRUE(fw().dac_samples(k).empty()) << k;
    }
}

TEST_F(FirmwareTest, SineOutputPlaysTheBufferAsItStandsWhenPlayed) {
    start();
    start_firmware();
    const uint32_t out = read_field(kOutputArea);
    for (uint32_t i = 0; i < 10; ++i) write_word(out + i, 1);
    post(Firmware::kOpSineOutput, 10, 1);
    wait(100 * kMillisecond);
    for (uint32_t i = 0; i < 10; ++i) write_word(out + i, 2);
    // The number of samples already played from the old contents, taken after the writes. It is
    // the boundary for the two loops below.
    const uint64_t changed_at = fw().dac_sample_count(1);
    wait(100 * kMillisecond);
    const auto played = fw().dac_samples(1);
    // Two waits of 100 ms at 10 kHz make 2000 samples. The history still reaches back to the
    // first, so the index into it is the sample number itself.
    ASSERT_EQ(played.size(), 2000u);
    // Samples played before the change stay as they were; every later one
    // is read after it.
    for (uint64_t s = 0; s < changed_at; ++s) ASSERT_EQ(played[s], 1) << s;
    for (uint64_t s = changed_at; s < 2000; ++s) ASSERT_EQ(played[s], 2) << s;
}

TEST_F(FirmwareTest, PassThroughPlaysTheGeneratorOnChannelsUpToN) {
    start();
    start_firmware();
    post(Firmware::kOpPassThrough, 100, 3);
    wait(kSecond + 3 * kMillisecond);
    terminate();
    for (int k = 1; k <= 3; ++k) {
        const uint64_t count = fw().dac_sample_count(k);
        // The playing channels share one clock and must stay level.
        EXPECT_EQ(count, fw().dac_sample_count(1));
        const auto played = fw().dac_samples(k);
        // Sample numbers are worked out from the end of the history, so the check holds whether or
        // not the oldest samples have been dropped.
        for (size_t j = 0; j < played.size(); ++j)
            ASSERT_EQ(played[j], Firmware::adc_sample(k, count - played.size() + j)) << k;
    }
    for (int k = 4; k <= 8; ++k) EXPECT_EQ(fw().dac_sample_count(k), 0u);
}

TEST_F(FirmwareTest, PassThroughStartsTheSampleClockAtZero) {
    start();
    start_firmware();
    post(Firmware::kOpPassThrough, 100, 8);
    wait(20 * kMillisecond);
    for (int k = 1; k <= 8; ++k) {
        const auto played = fw().dac_samples(k);
        // 20 ms give 200 samples, few enough to be kept whole, so entry s can be compared with
        // generator sample s directly, from 0 on.
        ASSERT_EQ(played.size(), 200u);
        for (size_t s = 0; s < played.size(); ++s)
            ASSERT_EQ(played[s], Firmware::adc_sample(k, s)) << k << " " << s;
    }
}

// The sample clock counts whole samples at 10 kHz, also far into an
// operation that runs for days: past about 10.7 days a count formed as
// elapsed x rate in 64 bits would overflow.
TEST(FirmwareSampleClock, CountsWholeSamplesForAnyElapsedTime) {
    struct Case {
        sim::Time elapsed;
        uint64_t samples;
    };
    // Time is in nanoseconds, so one sample is 100000 of them and 99999 still gives none. A second
    // and 250000 ns give 10000 + 2.5, cut to 10002. With 922338 s the product with the rate is
    // about 9.22338e18, just over the largest signed 64-bit value, yet the count must come out as
    // 9223380000.
    for (const Case& c : {Case{0, 0}, Case{99999, 0}, Case{100000, 1}, Case{kSecond, 10000},
                          Case{kSecond + 250000, 10002}, Case{922338 * kSecond, 9223380000},
                          Case{30 * 86400 * kSecond, 25920000000}, Case{INT64_MAX, 92233720368547}})
        EXPECT_EQ(Firmware::samples_due(c.elapsed), c.samples) << c.elapsed;
}

TEST(FirmwareAdc, EachChannelIsASineOfKTimesTheBase) {
    // Known points: channel 1 peaks a quarter of its 100-sample period in.
    EXPECT_EQ(Firmware::adc_sample(1, 0), 0);
    EXPECT_EQ(Firmware::adc_sample(1, 25), 1000);
    EXPECT_EQ(Firmware::adc_sample(1, 50), 0);
    EXPECT_EQ(Firmware::adc_sample(1, 75), -1000);
    EXPECT_EQ(Firmware::adc_sample(2, 25), 0);
    EXPECT_EQ(Firmware::adc_sample(4, 25), 0);
    EXPECT_EQ(Firmware::adc_sample(2, 12), 998);  // 1000 sin(0.48 pi) = 998.03
    EXPECT_EQ(Firmware::adc_sample(3, 1), 187);   // 1000 sin(0.06 pi) = 187.38
    EXPECT_EQ(Firmware::adc_sample(8, 3), 998);   // 1000 sin(0.48 pi)
    EXPECT_EQ(Firmware::adc_sample(5, 7), 809);   // 1000 sin(0.7 pi) = 809.02
    for (int k = 1; k <= 8; ++k) {
        int zero_crossings = 0, peak = 0;
        for (uint64_t s = 0; s < 100; ++s) {
            const int32_t v = Firmware::adc_sample(k, s);
            const int32_t next = Firmware::adc_sample(k, s + 1);
            // Zero counts as not negative, so a sample exactly on the axis does not count twice.
            // For channel 1 only samples 51 to 99 are negative: one crossing is seen from 50 to 51
            // and one from 99 to 100.
            if ((v < 0) != (next < 0)) ++zero_crossings;
            peak = std::max(peak, std::abs(v));
            // Periodic, also far along the clock.
            ASSERT_EQ(Firmware::adc_sample(k, s + 100 * 1234567), v);
        }
        EXPECT_NEAR(zero_crossings, 2 * k, 1) << k;  // k cycles per 100 samples
        EXPECT_LE(peak, 1000);
        // The samples may step over the crest. Channel 4 has 25 samples to a cycle, the nearest to
        // the top being at 86.4 degrees, which gives 998 and not 1000.
        EXPECT_GE(peak, 951);
    }
}

// --- Buffer lengths at the edges ----------------------------------------------

struct LengthCase {
    const char* name;
    uint8_t board_id;
    int32_t length;
    // Expected first sample on channels 1 and 8, with every word of board
    // memory that the firmware can read set to 0x0ABC0000 | channel.
    int32_t channel1, channel8;
};
void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class FirmwareBufferLength : public FirmwareTest,
                             public ::testing::WithParamInterface<LengthCase> {};

TEST_P(FirmwareBufferLength, PlaysWhatReadsBackAndNeverCrashes) {
    const LengthCase& c = GetParam();
    config.board.id = c.board_id;
    start();
    start_firmware();
    const uint32_t out = read_field(kOutputArea);
    // Marks the first word of each buffer, but only where the board has memory. With a length of
    // zero or less there is no buffer to mark, and the cast of the length below needs it to be
    // positive.
    if (c.length > 0) {
        for (int k = 1; k <= 8; ++k) {
            // Worked out in 64 bits. With INT32_MAX, buffer 2 starts at word 0x80003FFF, byte
            // 0x20000FFFC; cut to 32 bits that would be 0xFFFC, an address inside memory, and the
            // mark would land in the wrong place. The limit in the next line is therefore tested
            // before the value is narrowed for in_area().
            const uint64_t w = out + uint64_t(k - 1) * uint32_t(c.length);
            if (w * 4 < 0x4000000 && m().board().in_area(uint32_t(w * 4)))
                write_word(static_cast<uint32_t>(w), 0x0ABC0000u | static_cast<uint32_t>(k));
        }
    }
    post(Firmware::kOpSineOutput, c.length, 8);
    wait(100 * kMillisecond);
    terminate();
    // The samples are counted even when there is nothing to read: a length of zero plays zeros and
    // a buffer outside memory plays -1, but the clock runs on in both cases.
    ASSERT_GE(fw().dac_sample_count(1), 1000u);
    for (int k = 2; k <= 8; ++k) ASSERT_EQ(fw().dac_sample_count(k), fw().dac_sample_count(1));
    // About 100 ms are played, so the history still begins with the operation's first sample,
    // which is the first word of the buffer.
    EXPECT_EQ(fw().dac_samples(1)[0], c.channel1);
    EXPECT_EQ(fw().dac_samples(8)[0], c.channel8);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Lengths, FirmwareBufferLength,
    ::testing::Values(
        // No buffer: silence.
        LengthCase{"zero", 0x01, 0, 0, 0}, LengthCase{"negative", 0x01, -5, 0, 0},
        LengthCase{"most_negative", 0x01, INT32_MIN, 0, 0},
        // Fits: buffer k starts with its mark.
        LengthCase{"fits", 0x24, 100, 0x0ABC0001, 0x0ABC0008},
        // Buffer 8 starts beyond the 0x2400 area (word 0x4000 + 7 * 0x30000).
        LengthCase{"past_the_area", 0x24, 0x30000, 0x0ABC0001, -1},
        // Same length on 0x0100, whose area reaches that far.
        LengthCase{"inside_larger_area", 0x01, 0x30000, 0x0ABC0001, 0x0ABC0008},
        // Near 2^31: buffers 2..8 lie past the 32-bit byte address range.
        LengthCase{"huge", 0x01, INT32_MAX, 0x0ABC0001, -1}),
    q7test::PrintedName{});

TEST_F(FirmwareTest, ABufferCrossingTheEndOfMemoryPlaysOnesPastIt) {
    config.board.id = 0x24;  // memory up to word 0xFFFFF
    start();
    // Works out to word 0xFFFB4. Buffer 8 begins 70 words on, at 0xFFFFA, so its words 0 to 5 end
    // at 0xFFFFF and words 6 to 9 lie outside. The knob is set after start() but before the
    // release, when it is read.
    fw().config().output_area = 0x100000 - 7 * 10 - 6;  // buffer 8: 6 words inside, 4 past
    start_firmware();
    const uint32_t out = read_field(kOutputArea);
    for (uint32_t i = 0; i < 6; ++i) write_word(out + 70 + i, 40 + i);
    post(Firmware::kOpSineOutput, 10, 8);
    // Ten samples take 1 ms, and they show in the history once a batch has played them, so one
    // more batch period is added.
    wait(1 * kMillisecond + Firmware::kBatchPeriod);
    const auto played = fw().dac_samples(8);
    ASSERT_GE(played.size(), 10u);
    EXPECT_EQ(std::vector<int32_t>(played.begin(), played.begin() + 10),
              (std::vector<int32_t>{40, 41, 42, 43, 44, 45, -1, -1, -1, -1}));
}

// --- Scan ---------------------------------------------------------------------------

TEST_F(FirmwareTest, ScanStoresEightChannelsOfGeneratorSamplesAndGoesOn) {
    start();
    start_firmware();
    const uint32_t in = read_field(kInputArea);
    // A guard word: a scan that stores one sample too many would overwrite it.
    write_word(in + 8 * Firmware::kScanSamples, 0x5A5A5A5A);  // just past the block
    // Checks a scan that began at sample s0. Channel k has its own run of 1024 words, and word n
    // of it is sample s0 + n. Every 97th word is enough to find a shifted or swapped channel; the
    // very last word is not on that grid and is checked separately. A failed ASSERT leaves only
    // this lambda, not the test.
    auto expect_block = [&](uint64_t s0) {
        for (int k = 1; k <= 8; ++k)
            for (uint32_t n = 0; n < Firmware::kScanSamples; n += 97)
                ASSERT_EQ(static_cast<int32_t>(read_word(
                              in + static_cast<uint32_t>(k - 1) * Firmware::kScanSamples + n)),
                          Firmware::adc_sample(k, s0 + n))
                    << k << " " << n;
        EXPECT_EQ(static_cast<int32_t>(read_word(in + 8 * Firmware::kScanSamples - 1)),
                  Firmware::adc_sample(8, s0 + Firmware::kScanSamples - 1));
        EXPECT_EQ(read_word(in + 8 * Firmware::kScanSamples), 0x5A5A5A5Au);
    };

    post(Firmware::kOpPassThrough, 100, 2);
    wait(37 * kMillisecond);
    write_field(kCommand, Firmware::kCmdScan);
    wait(Firmware::kCommandDelay);
    ASSERT_EQ(fw().scans_taken(), 1);
    // A scan starts at the sample due when the command is acted on, not when it is written: 38 ms
    // at 10 kHz is sample 380.
    EXPECT_EQ(fw().last_scan_start(), 380u);  // 37 ms + the command delay at 10 kHz
    expect_block(380);

    // The operation goes on, with command as the host left it.
    wait(50 * kMillisecond);
    EXPECT_TRUE(fw().running_operation());
    EXPECT_EQ(read_field(kCommand), Firmware::kCmdScan);
    // A second scan, of later samples, then the end.
    write_field(kCommand, Firmware::kCmdScan);
    wait(Firmware::kCommandDelay);
    EXPECT_EQ(fw().scans_taken(), 2);
    const uint64_t s1 = fw().last_scan_start();
    // 380 samples, 500 more for the 50 ms and 10 for the command delay. Bus accesses take time
    // too, so this is a lower bound.
    EXPECT_GE(s1, 890u);
    // The scan and the channels being played count on the same sample clock.
    EXPECT_EQ(fw().dac_sample_count(1), s1);
    expect_block(s1);
    terminate();
    EXPECT_EQ(trace_args("fw-end"), std::vector<std::string>{"0"});
}

TEST_F(FirmwareTest, ScanIntoAnAreaOutsideMemoryIsDropped) {
    config.board.id = 0x24;
    // As a byte address this is 0xFFFFFFFC, so the next word of the block would wrap round to byte
    // 0. The scan still counts as taken and the operation goes on, but nothing is stored outside
    // memory.
    config.firmware.input_area = 0x3FFFFFFF;  // the last 32-bit word, beyond the area
    start();
    start_firmware();
    post(Firmware::kOpSineOutput, 100, 8);
    write_field(kCommand, Firmware::kCmdScan);
    wait(10 * kMillisecond);
    EXPECT_EQ(fw().scans_taken(), 1);
    EXPECT_TRUE(fw().running_operation());
}

// --- Channel counts --------------------------------------------------------------

TEST_F(FirmwareTest, ChannelCountsOutsideOneToEightAreLimited) {
    start();
    start_firmware();
    struct Case {
        int32_t posted;
        int playing;
    };
    for (Case c :
         {Case{8, 8}, Case{0, 0}, Case{9, 8}, Case{1, 1}, Case{INT32_MAX, 8}, Case{-3, 0}}) {
        // The first case plays all 8 channels and the next plays none, so the counts must begin
        // again at 0 with each operation; otherwise the case of 0 channels would still show the
        // samples of the one before.
        post(Firmware::kOpPassThrough, 100, c.posted);
        wait(10 * kMillisecond);
        terminate();
        for (int k = 1; k <= 8; ++k)
            EXPECT_EQ(fw().dac_sample_count(k) > 0, k <= c.playing) << c.posted << " " << k;
    }
}

// --- Seen and unseen --------------------------------------------------------
//
// With nothing watching, the firmware works out only the histories' last
// samples, when they are read: they must hold what playing every sample at
// its batch gives, which is what a listener is shown frame by frame.

struct FrameRecorder : sim::DacListener {
    std::vector<sim::DacFrame> frames;
    void dac_frame(const sim::DacFrame& f) override { frames.push_back(f); }
};

// How the buffers change while an operation plays.
enum class BufferChange { ThroughTheWindow, InBoardMemory };
void PrintTo(BufferChange c, std::ostream* os) {
    *os << (c == BufferChange::ThroughTheWindow ? "ThroughTheWindow" : "InBoardMemory");
}

class FirmwareSeenOrUnseen : public FirmwareTest,
                             public ::testing::WithParamInterface<BufferChange> {
   protected:
    // A length that does not divide 100, so each 100 samples (10 ms) begin 2 words further into
    // the buffer and a position that is wrong by a whole stretch shows.
    static constexpr int32_t kLength = 7;
    static constexpr int kPlaying = 3;
    // Buffer word i of channel c (0-based) in the generation-th filling.
    static uint32_t code(int generation, int c, int i) {
        return static_cast<uint32_t>(generation * 1000 + c * 100 + i);
    }
    // The first filling always goes through the window; later ones take the route under test. The
    // default output area is used directly because no knob changes it here.
    void fill(int generation, bool as_set_up) {
        const uint32_t out = Firmware::kDefaultOutputArea;
        for (int c = 0; c < kPlaying; ++c)
            for (int i = 0; i < kLength; ++i) {
                const uint32_t word = out + static_cast<uint32_t>(c * kLength + i);
                if (as_set_up || GetParam() == BufferChange::ThroughTheWindow)
                    write_word(word, code(generation, c, i));
                else
                    m().board().mem_write32(word * 4, code(generation, c, i));
            }
    }
    // A sine output whose buffers change three times, the first after a
    // long unseen stretch, none at a batch's time; `listener` comes at
    // `listener_at` after the start (0: from the start; none: never).
    void run(FrameRecorder* listener, sim::Time listener_at = 0) {
        start();
        start_firmware();
        fill(0, true);
        if (listener && listener_at == 0) m().taps().add_dac_listener(listener);
        post(Firmware::kOpSineOutput, kLength, kPlaying);
        const sim::Time began = m().clock().now();
        // Each is counted from the end of the filling before, so the changes come at about 3001.3,
        // 3104.0 and 3255.1 ms and the end is asked for at about 3332.4 ms.
        const sim::Time changes[] = {3 * kSecond + 1300 * sim::kMicrosecond,
                                     102700 * sim::kMicrosecond, 151100 * sim::kMicrosecond};
        for (int generation = 1; generation <= 3; ++generation) {
            const sim::Time next = m().clock().now() + changes[generation - 1];
            // True for the one stretch in which listener_at falls. The clock stops there to add
            // the listener and then goes on to the same `next`, so adding it does not move the
            // time of the buffer change.
            if (listener && listener_at > 0 && m().clock().now() - began < listener_at &&
                next - began >= listener_at) {
                m().clock().run_until(began + listener_at);
                m().taps().add_dac_listener(listener);
            }
            m().clock().run_until(next);
            fill(generation, false);
        }
        wait(77300 * sim::kMicrosecond);
        terminate();
    }
    struct Played {
        std::vector<std::vector<int32_t>> kept;
        std::vector<uint64_t> counts;
    };
    Played played() {
        // Copies the histories and counts out of the firmware, the silent channels included, so
        // that they outlive the machine they came from.
        Played p;
        for (int k = 1; k <= 8; ++k) {
            p.kept.push_back(fw().dac_samples(k));
            p.counts.push_back(fw().dac_sample_count(k));
        }
        return p;
    }
};

TEST_P(FirmwareSeenOrUnseen, HistoriesAreWhatAListenerIsShown) {
    run(nullptr);
    const Played unseen = played();
    FrameRecorder listener;
    run(&listener);
    const Played seen = played();
    EXPECT_EQ(unseen.counts, seen.counts);
    // The unseen run must give the same samples as the one that was watched, which holds only if
    // each batch is worked out from the buffers as they stood at its time.
    ASSERT_EQ(unseen.kept, seen.kept);
    // Every generation of the buffers is in what was kept.
    std::vector<int> generations;
    for (int32_t v : unseen.kept[0]) generations.push_back(v / 1000);
    // Drops only repeats that follow each other, so the result 0, 1, 2, 3 also shows that the
    // history never returns to an older filling.
    generations.erase(std::unique(generations.begin(), generations.end()), generations.end());
    EXPECT_EQ(generations, (std::vector<int>{0, 1, 2, 3}));
    // The listener saw every frame, and the last ones are the histories.
    ASSERT_EQ(listener.frames.size(), seen.counts[0]);
    for (int k = 1; k <= kPlaying; ++k) {
        const auto& kept = unseen.kept[static_cast<size_t>(k - 1)];
        ASSERT_EQ(kept.size(), Firmware::kKeptSamples);
        // The history holds only the end of the operation, so its first entry belongs to the frame
        // that many places before the last.
        const size_t first = listener.frames.size() - kept.size();
        for (size_t j = 0; j < kept.size(); ++j)
            ASSERT_EQ(listener.frames[first + j].code[static_cast<size_t>(k - 1)], kept[j])
                << k << " " << j;
    }
    for (int k = kPlaying + 1; k <= 8; ++k)
        EXPECT_EQ(unseen.counts[static_cast<size_t>(k - 1)], 0u);
}

// A listener that comes while the operation plays is shown the frames from
// the batch after it came on; what is played stays the same.
TEST_P(FirmwareSeenOrUnseen, AListenerThatComesLateSeesFromTheNextBatch) {
    run(nullptr);
    const Played unseen = played();
    FrameRecorder listener;
    // The listener comes at 1002.2 ms, in the long stretch before the first change of the buffers.
    run(&listener, kSecond + 2200 * sim::kMicrosecond);
    EXPECT_EQ(played().kept, unseen.kept);
    ASSERT_FALSE(listener.frames.empty());
    // The batch before it came played the counts below 1000 ms x 10 kHz.
    EXPECT_EQ(listener.frames.front().index, 10000u);
    // Frame indexes count from 0, so the last frame's index is one less than the number of samples
    // played.
    EXPECT_EQ(listener.frames.back().index + 1, unseen.counts[0]);
}

Q7_INSTANTIATE_TEST_SUITE_P(Changes, FirmwareSeenOrUnseen,
                            ::testing::Values(BufferChange::ThroughTheWindow,
                                              BufferChange::InBoardMemory),
                            q7test::PrintedName{});

// Channel k reads k x 1000 + the count.
struct CountingSource : sim::AdcSource {
    std::vector<uint64_t> asked;
    int32_t adc_sample(int channel, uint64_t index, sim::Time) override {
        // Both channels share one source in the test. Recording channel 1 alone gives one entry
        // for each sample instead of two.
        if (channel == 1) asked.push_back(index);
        // A value from this source tells its channel and sample: channel 2 at sample 123 gives
        // 2123, out of reach of the generator's peak of 1000.
        return channel * 1000 + static_cast<int32_t>(index % 1000);
    }
};

// A source set while the pass-through plays unseen drives the counts from
// the batch after it was set on; those before it played the generator.
TEST_F(FirmwareTest, PassThroughTakesASourceSetWhileItPlaysAtTheNextBatch) {
    start();
    start_firmware();
    post(Firmware::kOpPassThrough, 100, 2);
    // Set at 12.3 ms, so about 23 samples after the batch at 10 ms are already due but not yet
    // played; these must come from the source too.
    wait(12300 * sim::kMicrosecond);
    CountingSource source;
    m().taps().set_adc_source(1, &source);
    m().taps().set_adc_source(2, &source);
    wait(40 * kMillisecond);
    terminate();
    ASSERT_FALSE(source.asked.empty());
    EXPECT_EQ(source.asked.front(), 100u);  // the batch at 10 ms played the counts below 100
    // Each sample number is asked for once and in order, with no gap and no repeat, although no
    // listener is watching.
    for (size_t j = 1; j < source.asked.size(); ++j)
        ASSERT_EQ(source.asked[j], source.asked[j - 1] + 1);
    for (int k = 1; k <= 2; ++k) {
        const auto played = fw().dac_samples(k);
        // About 53 ms of playing fits in the history whole, so entry s is sample s in the loop
        // below.
        ASSERT_EQ(played.size(), fw().dac_sample_count(k));
        for (size_t s = 0; s < played.size(); ++s) {
            // On channel 2, sample 99 is still the generator's and sample 100 is the source's
            // 2100.
            const int32_t want =
                s < 100 ? Firmware::adc_sample(k, s) : k * 1000 + static_cast<int32_t>(s % 1000);
            ASSERT_EQ(played[s], want) << k << " " << s;
        }
    }
    // The source is a local object while the machine belongs to the fixture and lives on after
    // this body, so the pointers are taken back before the source goes away.
    m().taps().set_adc_source(1, nullptr);
    m().taps().set_adc_source(2, nullptr);
}

}  // namespace
