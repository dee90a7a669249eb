// The simulated PC's test API: what a program's own tests see of the
// machine. Each knob is checked through the board library and the console
// utilities, as a user's code would meet it, and what the machine reports
// (time, the DAC codes, the trace) against what that code did.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "boardlib/brd.h"
#include "boardlib/brd_testing.h"
#include "boardlib/regs.h"
#include "console/keyboard.h"
#include "console/timing.h"
#include "platform/platform.h"
#include "simapi/sim.h"
#include "tests/support/case_name.h"

namespace {

// The parameter block and its fields, as the user's code knows them.
constexpr uint32_t kBlock = 0x100;
// Byte offsets from kBlock; the block's words are 4 bytes apart.
constexpr uint32_t kIdent0 = 0, kCommand = 8, kError = 12, kOperation = 16, kBufferLength = 24,
                   kOutputArea = 32, kScanChannels = 36;
constexpr uint32_t kCmdStart = 2, kCmdTerminate = 4;
constexpr uint32_t kOpSineOutput = 0x101, kOpPassThrough = 0x103;

// A board word through the window, low half first.
void write_word(uint32_t byte_address, uint32_t value) {
    FarPtr p;
    // A fatal failure leaves this helper but not the test that called it.
    ASSERT_EQ(brd_map_pointer(byte_address, &p), BRD_OK);
    plat_pokew(p.seg, p.off, static_cast<uint16_t>(value));
    plat_pokew(p.seg, static_cast<uint16_t>(p.off + 2), static_cast<uint16_t>(value >> 16));
}
uint32_t read_word(uint32_t byte_address) {
    FarPtr p;
    // All ones for an address that cannot be mapped. In start_firmware() this is no answer, since
    // the command word must read 0.
    if (brd_map_pointer(byte_address, &p) != BRD_OK) return 0xFFFFFFFF;
    const uint32_t low = plat_peekw(p.seg, p.off);
    return low | static_cast<uint32_t>(plat_peekw(p.seg, static_cast<uint16_t>(p.off + 2))) << 16;
}

// Reads the control register first so that bits outside the change keep their values. A release
// clears the whole BRD_CTL_FIELD before it sets the run bit, a reset clears the run bit alone.
void set_dsp_running(bool run) {
    const uint16_t control = static_cast<uint16_t>(brd_base_port() + BRD_CONTROL_REG);
    const uint8_t v = plat_inb(control);
    plat_outb(control, static_cast<uint8_t>(run ? (v & ~BRD_CTL_FIELD) | BRD_CTL_DSP_RUN
                                                : v & ~BRD_CTL_DSP_RUN));
}

// Opens the board at 0x350, releases the DSP and waits up to a second for
// the firmware's command = 0 and ident0. True when it answered.
bool start_firmware() {
    if (brd_open(0x350) != BRD_OK) return false;
    // Both words get the opposite of what the loop below waits for, before the DSP is released.
    // Values left from an earlier start can then not pass for an answer.
    write_word(kBlock + kCommand, 1);
    write_word(kBlock + kIdent0, 0);
    set_dsp_running(true);
    Timeout t;
    timeout_start(1.0, &t);
    // The timeout runs on simulated time, which the calls in the loop move on, so a silent
    // firmware ends the loop after one simulated second.
    while (timeout_remaining(&t) >= 0.0)
        if (read_word(kBlock + kCommand) == 0 && read_word(kBlock + kIdent0) != 0) return true;
    return false;
}

// Operation and length are in place before the start command. The channel count follows it, and
// the tests expect that count to be the one the firmware takes, so keep the order.
void post(uint32_t operation, uint32_t length, uint32_t channels) {
    write_word(kBlock + kOperation, operation);
    write_word(kBlock + kBufferLength, length);
    write_word(kBlock + kCommand, kCmdStart);
    write_word(kBlock + kScanChannels, channels);
    brd_zero_reg10();
}

// The board library and the timing code keep state outside the machine. gtest builds the fixture
// anew for each test, so no test meets a board opened by the one before.
class SimApi : public ::testing::Test {
   protected:
    SimApi() {
        brd_reset_state_for_tests();
        timing_reset_for_tests();
    }
};

// --- The board's settings, as brd_open and brd_read_id meet them ---------------------

struct BoardCase {
    const char* name;
    q7sim::Board board;
    int16_t open;       // brd_open(0x350)
    uint16_t type;      // brd_board_type() after it
    const char* model;  // brd_board_name, when open
    uint16_t window;    // brd_window_segment()
    uint16_t sb_base;   // brd_sb_base_raw()
};
// gtest prints the case by its name instead of dumping its bytes.
void PrintTo(const BoardCase& c, std::ostream* os) {
    *os << c.name;
}

class SimApiBoard : public SimApi, public ::testing::WithParamInterface<BoardCase> {};

TEST_P(SimApiBoard, IsWhatTheBoardLibraryFinds) {
    const BoardCase& c = GetParam();
    q7sim::Settings s;
    s.board = c.board;
    q7sim::Machine m(s);
    // Makes m the machine the library calls reach while this object lives. Declared after m, it is
    // destroyed before it.
    q7sim::Machine::Use use(m);
    ASSERT_EQ(brd_open(0x350), c.open);
    EXPECT_EQ(brd_board_type(), c.type);
    EXPECT_EQ(brd_window_segment(), c.window);
    EXPECT_EQ(brd_sb_base_raw(), c.sb_base);
    // The three getters above are checked for failed opens too: they must then report 0. Name and
    // id are asked of an open board alone.
    if (c.open != BRD_OK) return;
    char name[16] = "";
    ASSERT_EQ(brd_board_name(name), BRD_OK);
    EXPECT_STREQ(name, c.model);
    uint8_t id[2] = {0, 0};
    ASSERT_EQ(brd_read_id(id), BRD_OK);
    // The serial number comes first, the id byte second.
    EXPECT_EQ(id[0], c.board.serial);
    EXPECT_EQ(id[1], c.board.id);
}

// Lets a case change a default board inside a single expression. The lambdas passed here capture
// nothing, so they convert to the plain function pointer.
q7sim::Board board_with(void (*f)(q7sim::Board&)) {
    q7sim::Board b;
    f(b);
    return b;
}

// The type is the id byte moved up by eight bits: id 0x24 gives 0x2400. A window code of 0 still
// opens, with segment 0. An index that does not echo fails in two ways: 0xF1 ends as not found,
// 0xE0 as a hardware error. The last argument turns the case names into test names, so they must
// be unique and free of blanks.
Q7_INSTANTIATE_TEST_SUITE_P(
    Settings, SimApiBoard,
    ::testing::Values(BoardCase{"Default", {}, BRD_OK, 0x0100, "QUORLAN-71", 0xD000, 0x240},
                      BoardCase{"Type2400Serial7", board_with([](q7sim::Board& b) {
                                    b.id = 0x24;
                                    b.serial = 7;
                                }),
                                BRD_OK, 0x2400, "QUORLAN-71Z", 0xD000, 0x240},
                      BoardCase{"Type5100SbCode6Window1", board_with([](q7sim::Board& b) {
                                    b.id = 0x51;
                                    b.sb_code = 6;
                                    b.window_code = 1;
                                }),
                                BRD_OK, 0x5100, "QUORLAN-71M", 0xB800, 0x320},
                      BoardCase{"WindowOff", board_with([](q7sim::Board& b) { b.window_code = 0; }),
                                BRD_OK, 0x0100, "QUORLAN-71", 0, 0x240},
                      BoardCase{"NoBoard", board_with([](q7sim::Board& b) { b.present = false; }),
                                BRD_ERR_NOT_FOUND, 0, "", 0, 0},
                      BoardCase{"AtAnotherPort",
                                board_with([](q7sim::Board& b) { b.port = 0x300; }),
                                BRD_ERR_NOT_FOUND, 0, "", 0, 0},
                      BoardCase{"UnknownId", board_with([](q7sim::Board& b) { b.id = 0x02; }),
                                BRD_ERR_NOT_FOUND, 0, "", 0, 0},
                      BoardCase{"IdIndexDoesNotEcho",
                                board_with([](q7sim::Board& b) { b.index_no_echo = {0xF1}; }),
                                BRD_ERR_NOT_FOUND, 0, "", 0, 0},
                      BoardCase{"WindowIndexDoesNotEcho",
                                board_with([](q7sim::Board& b) { b.index_no_echo = {0xE0}; }),
                                BRD_ERR_HARDWARE, 0, "", 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SimApi, SbErrorIsStatusBit7AndCanBeSetAtAnyTime) {
    q7sim::Settings s;
    s.board.sb_error = true;
    q7sim::Machine m(s);
    q7sim::Machine::Use use(m);
    ASSERT_EQ(brd_open(0x350), BRD_OK);
    EXPECT_EQ(brd_sb_error(), 1);
    // Changed under an open board: the next call sees it without another brd_open.
    m.set_sb_error(false);
    EXPECT_EQ(brd_sb_error(), 0);
    // brd_sb_error has three kinds of result: 0, 1 or an error code. With index 0x10 not echoing
    // it cannot read the bit and returns the error; the empty set below brings the reading back.
    m.set_index_no_echo({0x10});
    EXPECT_EQ(brd_sb_error(), BRD_ERR_HARDWARE);
    m.set_index_no_echo({});
    EXPECT_EQ(brd_sb_error(), 0);
}

// --- The firmware ----------------------------------------------------------------------

TEST_F(SimApi, FirmwareAnswersAfterTheReleaseAndSilentNever) {
    {
        // The inner block ends this machine and its Use before the silent one is made.
        q7sim::Machine m;
        q7sim::Machine::Use use(m);
        EXPECT_FALSE(m.dsp_running());
        ASSERT_TRUE(start_firmware());
        EXPECT_TRUE(m.dsp_running());
        EXPECT_TRUE(m.firmware_started());
        EXPECT_EQ(read_word(kBlock + kBufferLength), 10000u);
        // The same byte address read straight from the machine, without the window.
        EXPECT_EQ(m.word(kBlock + kBufferLength), 10000u);
        ASSERT_EQ(m.trace("dsp-release").size(), 1u);
    }
    q7sim::Settings s;
    // The DSP is still released in this case, but the block never gets its answer.
    s.firmware.silent = true;
    q7sim::Machine m(s);
    q7sim::Machine::Use use(m);
    const double before = m.now();
    EXPECT_FALSE(start_firmware());
    EXPECT_FALSE(m.firmware_started());
    // The second of waiting passed in simulated time.
    EXPECT_GE(m.now() - before, 1.0);
}

TEST_F(SimApi, FirmwareAnswersAsSet) {
    q7sim::Settings s;
    // start_firmware() does not write these two fields, so what is read back below came from the
    // firmware.
    s.firmware.buffer_length = 640;
    s.firmware.error = 5;
    q7sim::Machine m(s);
    q7sim::Machine::Use use(m);
    ASSERT_TRUE(start_firmware());
    EXPECT_EQ(read_word(kBlock + kBufferLength), 640u);
    EXPECT_EQ(read_word(kBlock + kError), 5u);
}

// An operation posted, then a terminate; what the firmware took, what the
// DAC played and how it ended.
TEST_F(SimApi, SineOutputPlaysTheBufferAndTerminateEndsItWithOpError) {
    q7sim::Settings s;
    s.firmware.op_error = 9;
    q7sim::Machine m(s);
    q7sim::Machine::Use use(m);
    ASSERT_TRUE(start_firmware());
    // The field holds a word address; times 4 makes it the byte address write_word() takes.
    const uint32_t output = read_word(kBlock + kOutputArea) * 4;
    constexpr uint32_t kLength = 100;
    for (uint32_t i = 0; i < kLength; ++i) write_word(output + 4 * i, i * 10);
    post(kOpSineOutput, kLength, 1);
    // 500 frames at 10 kHz; the 400 asked for below leave room for the start.
    ASSERT_TRUE(m.advance(0.05));
    EXPECT_TRUE(m.operation_running());
    ASSERT_TRUE(m.last_command());
    EXPECT_EQ(m.last_command()->operation, kOpSineOutput);
    EXPECT_EQ(m.last_command()->buffer_length, 100);
    EXPECT_EQ(m.last_command()->scan_channels, 1);
    EXPECT_EQ(m.commands_taken(), 1);

    const std::vector<int32_t> played = m.dac(1);
    ASSERT_GE(played.size(), 400u);
    EXPECT_EQ(m.dac_count(1), played.size());
    // The buffer is played round and round: sample 250 is entry 50 again, which is 500. With 400
    // samples it has started over at least three times.
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], static_cast<int32_t>(i % kLength) * 10) << i;
    EXPECT_TRUE(m.dac(2).empty());

    // The firmware acknowledges by setting the command back to 0 and leaves op_error in the error
    // field.
    write_word(kBlock + kCommand, kCmdTerminate);
    ASSERT_TRUE(m.advance(0.01));
    EXPECT_FALSE(m.operation_running());
    EXPECT_EQ(read_word(kBlock + kCommand), 0u);
    EXPECT_EQ(read_word(kBlock + kError), 9u);
    const auto ends = m.trace("fw-end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].args, "9");
    const auto starts = m.trace("fw-start");
    ASSERT_EQ(starts.size(), 1u);
    // Operation in hex, then length and channel count in decimal.
    EXPECT_EQ(starts[0].args, "0x101 100 1");
    EXPECT_LT(starts[0].time, ends[0].time);
}

TEST_F(SimApi, AHangingFirmwareIgnoresTerminate) {
    q7sim::Machine m;
    q7sim::Machine::Use use(m);
    // Set before the release, so the firmware hangs from its first operation on.
    m.set_firmware_hang(true);
    ASSERT_TRUE(start_firmware());
    post(kOpSineOutput, 100, 8);
    write_word(kBlock + kCommand, kCmdTerminate);
    ASSERT_TRUE(m.advance(1.0));
    EXPECT_TRUE(m.operation_running());
    // Not set back to 0: the terminate was never taken. Resetting the DSP is what stops the
    // operation below.
    EXPECT_EQ(read_word(kBlock + kCommand), kCmdTerminate);
    set_dsp_running(false);
    EXPECT_FALSE(m.operation_running());
}

// --- ADC sources ------------------------------------------------------------------------

// Pass-through: DAC channel k plays ADC channel k sample for sample.
std::vector<int32_t> passed_through(q7sim::Machine& m, int channels) {
    // Current for this function alone; a caller that goes on with the board needs its own Use. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
    q7sim::Machine::Use use(m);
    EXPECT_TRUE(start_firmware());
    post(kOpPassThrough, 0, static_cast<uint32_t>(channels));
    // About 200 samples at 10 kHz, of which the callers ask for 150.
    EXPECT_TRUE(m.advance(0.02));
    // Returns the highest channel in the scan, so a caller picks the channel it wants through the
    // count.
    return m.dac(channels);
}

TEST_F(SimApi, AFunctionFeedsAChannelClippedAndCanBeTakenBack) {
    q7sim::Settings s;
    s.adc = {{2, "dc:1234"}};
    q7sim::Machine m(s);
    // Takes the place of the "dc:1234" source. The ramp leaves the 16-bit range at both ends:
    // samples 0 to 17 clip to -32768, sample 18 is -32000, sample 82 is 32000 and from 83 on it
    // clips to 32767.
    m.set_adc(2, [](uint64_t i) { return static_cast<int32_t>(i) * 1000 - 50000; });
    const std::vector<int32_t> got = passed_through(m, 2);
    ASSERT_GE(got.size(), 150u);
    for (size_t i = 0; i < got.size(); ++i) {
        const int32_t want = static_cast<int32_t>(i) * 1000 - 50000;
        ASSERT_EQ(got[i], want < -32768 ? -32768 : want > 32767 ? 32767 : want) << i;
    }
    EXPECT_GT(m.adc_clipped(), 0u);
    // Given back: the Settings' source again.
    m.set_adc(2, nullptr);
    q7sim::Machine::Use use(m);
    // The first pass-through is still running and has to end before another is posted.
    write_word(kBlock + kCommand, kCmdTerminate);
    ASSERT_TRUE(m.advance(0.01));
    post(kOpPassThrough, 0, 2);
    ASSERT_TRUE(m.advance(0.01));
    const std::vector<int32_t> again = m.dac(2);
    ASSERT_FALSE(again.empty());
    // No sample of the ramp may be left, so dac() has to start afresh with the new operation.
    for (int32_t v : again) ASSERT_EQ(v, 1234);
}

// A sound file written with libsndfile, read back by the machine as q7sim
// reads it: 16-bit PCM codes as they are, from each operation's start.
TEST_F(SimApi, AWavFeedsTheChannelsFromTheOperationsStart) {
    // The process id keeps test programs that run side by side off each other's file.
    const std::string path =
        ::testing::TempDir() + "simapi_adc_" + std::to_string(::getpid()) + ".wav";
    SF_INFO info{};
    // At the machine's own rate, file sample i is ADC sample i.
    info.samplerate = q7sim::kSampleRateHz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(1000);
    // A ramp from -3000 to 3993, all values different, so a shift by one sample would show. The
    // subtraction wraps in size_t and the cast to short brings the negative value back.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(i * 7 - 3000);
    ASSERT_EQ(sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(f);

    q7sim::Settings s;
    // Channel 0 in the Settings means all channels, which is why channel 3 hears the file below.
    s.adc = {{0, "wav:" + path}};
    q7sim::Machine m(s);
    // Gone before the first sample is taken: the constructor must have read the file or hold it
    // open.
    std::remove(path.c_str());
    const std::vector<int32_t> got = passed_through(m, 3);
    ASSERT_GE(got.size(), 150u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], samples[i]) << i;
}

TEST_F(SimApi, BadSourcesAreRefusedWithQ7simsWords) {
    struct Case {
        q7sim::Adc adc;
        std::string message;
    };
    for (const Case& c :
         {Case{{9, "sine:100"}, "--adc: bad channel \"9\" in \"9=sine:100\" (want 1 to 8 or all)"},
          Case{{1, "wav:/nonexistent/x.wav"}, "--adc: cannot read \"/nonexistent/x.wav\""}}) {
        q7sim::Settings s;
        s.adc = {c.adc};
        try {
            q7sim::Machine m(s);
            // Reached when the constructor did not throw.
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            // rfind from position 0 tests for a prefix, so the message may go on after these
            // words.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    q7sim::Machine m;
    // Here 0 does not mean all channels, unlike in the Settings.
    EXPECT_THROW(m.set_adc(0, [](uint64_t) { return 0; }), std::invalid_argument);
}

// --- Time and keys ---------------------------------------------------------------------------

TEST_F(SimApi, AdvanceMovesTheClockAndTheTicks) {
    q7sim::Settings s;
    s.start_ticks = 0x1800A0;
    q7sim::Machine m(s);
    EXPECT_EQ(m.ticks(), 0x1800A0u);
    // 1193180 / 65536 ticks a second, and back to 0 at midnight, 16 ticks
    // after 0x1800A0.
    ASSERT_TRUE(m.advance(0.5));
    EXPECT_NEAR(m.now(), 0.5, 1e-6);
    // 0.5 s x 18.2 = 9.1, so 9 whole ticks.
    EXPECT_EQ(m.ticks(), 0x1800A0u + 9u);
    ASSERT_TRUE(m.advance(1.0));
    // 1.5 s x 18.2 = 27.3, so 27 ticks since the start; 16 of them lead up to midnight and 11
    // remain.
    EXPECT_EQ(m.ticks(), 27u - 16u);
    q7sim::Machine::Use use(m);
    EXPECT_EQ(tick_now(), 11);
}

TEST_F(SimApi, TheTimeLimitEndsCodeThatWaitsForever) {
    q7sim::Settings s;
    s.time_limit = 5;
    q7sim::Machine m(s);
    bool after = false;
    // No Use is needed, run() makes the machine current for the code it calls. At the limit it
    // breaks off that code inside read_key(), so the line after it does not run.
    const q7sim::Ending e = m.run([&] {
        read_key();  // nobody types
        after = true;
    });
    EXPECT_FALSE(e.returned());
    EXPECT_EQ(e.kind, q7sim::Ending::TimeLimit);
    EXPECT_EQ(e.message, "simulated time limit reached");
    EXPECT_FALSE(after);
    EXPECT_NEAR(m.now(), 5.0, 0.001);
    EXPECT_TRUE(m.advance(1.0));  // the limit came once
}

TEST_F(SimApi, KeysAreTypedAsTheCodeTakesThem) {
    q7sim::Settings s;
    s.keys = "a<wait 2>";
    q7sim::Machine m(s);
    std::vector<uint16_t> keys;
    double waited = 0;
    const q7sim::Ending e = m.run([&] {
        keys.push_back(read_key());
        // Added behind what is left of the script: the wait of 2 s, counted from the take of "a",
        // still comes before Esc.
        m.type("<esc><up>");
        const double t = m.now();
        keys.push_back(read_key());
        waited = m.now() - t;
        keys.push_back(read_key());
    });
    ASSERT_TRUE(e.returned()) << e.message;
    EXPECT_EQ(keys, (std::vector<uint16_t>{'a', KEY_ESC, KEY_UP}));
    EXPECT_GE(waited, 2.0);
    EXPECT_TRUE(m.keys_spent());
    EXPECT_THROW(m.type("<nosuchkey>"), std::invalid_argument);
    // A raw BIOS key word put in without the script, scan code 1E and ASCII 61; read_key() gives
    // back just 'a'.
    EXPECT_TRUE(m.press(0x1E61));
    EXPECT_EQ(m.run([&] { keys.push_back(read_key()); }).kind, q7sim::Ending::Returned);
    EXPECT_EQ(keys.back(), 'a');
}

TEST_F(SimApi, TheTraceShowsPortsWhenAskedAndClears) {
    q7sim::Settings s;
    s.trace_io = true;
    q7sim::Machine m(s);
    m.run([] { brd_open(0x350); });
    const auto writes = m.trace("out8");
    ASSERT_FALSE(writes.empty());
    // Port and value in hex. The first thing brd_open writes is index 0xF1, at 0x403 above the
    // base 0x350; it is the index whose missing echo makes the board not found in the cases above.
    EXPECT_EQ(writes[0].args, "753 F1");
    m.clear_trace();
    EXPECT_TRUE(m.trace().empty());
}

// Without a machine made current, the library's own default machine.
TEST_F(SimApi, WithoutAMachineTheDefaultBoardIsThere) {
    ASSERT_EQ(brd_open(0x350), BRD_OK);
    char name[16] = "";
    ASSERT_EQ(brd_board_name(name), BRD_OK);
    EXPECT_STREQ(name, "QUORLAN-71");
    uint8_t id[2] = {0, 0};
    ASSERT_EQ(brd_read_id(id), BRD_OK);
    // The default board's serial number.
    EXPECT_EQ(id[0], 0x2A);
}

}  // namespace
