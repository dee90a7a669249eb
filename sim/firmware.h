// The firmware on the board's DSP, simulated.
//
// It runs only while control register bit 0 is 1 and talks to the host
// through the parameter block at board byte address 0x100 (board word
// address 0x40, ten words), which it asks the board to watch: the host's
// window writes there are all it hears of the block. Everything it does is
// scheduled on the machine's clock; there are no threads.
//
// Start. When bit 0 goes from 0 to 1 (or is 1 at power-on) the firmware
// starts afresh: kStartDelay later it writes ident0 = 0x101, ident1 = 0x100,
// error = 0, buffer_length = 10000, input_area = kDefaultInputArea and
// output_area = kDefaultOutputArea, whole words, and command = 0 last. From
// then on it is idle. Clearing bit 0 stops it at once, wherever it is: every
// pending event is cancelled, status bit 6 is cleared and the block is left
// as it stands; the next release starts it again from the beginning.
//
// Areas (board word addresses, the same on every board type):
//   input_area  0x2000: page 1, exactly one page (8192 words), which is the
//                       scan block below;
//   output_area 0x4000: page 2 on. The eight buffers of L words each fit
//                       for L up to 129023 on types 0x2400/0x5100 (words
//                       up to 0xFFFFE) and 260095 on type 0x0100; the
//                       default L of 10000 takes words 0x4000..0x1787F.
// Neither touches the parameter block (words 0x40..0x49) or the other.
//
// Commands. The host posts a command by writing operation, buffer_length,
// command = CMD_START (2) and scan_channels, then 0 to indexed register
// 0x10. The firmware takes it at that register write, and only when it is
// idle and command reads CMD_START at that moment; it then reads operation,
// buffer_length and scan_channels, traces "fw-start" and runs:
//   OP_SINE_OUTPUT (0x101): DAC channel k, k = 1..N, plays buffer k of the
//     output area, sample i%L of it at sample clock count i, around and
//     around. Every sample is read from board memory when it is played, so
//     the buffers play as they stand then. A word beyond board memory (or
//     beyond the 32-bit byte address range) reads as all ones (-1), as on
//     the host's side; a buffer that lies partly outside plays what reads
//     back. A buffer_length of 0 or less has no buffer to play: the DAC
//     channels play 0.
//   OP_PASS_THROUGH (0x103): DAC channel k, k = 1..N, plays ADC channel k,
//     sample for sample; buffer_length is not used.
//   Any other operation code ends at once (at the register write) with
//     error = kBadOperationError, then command = 0.
// N is scan_channels limited to 0..8: channels above N play nothing, and a
// count of 0 or less plays on no channel. Status bit 6 is set while an
// operation runs. Operations never end by themselves.
//
// The sample clock runs at kSampleRateHz from the moment the command is
// taken (count 0 then); samples are played in batches every kBatchPeriod,
// and up to the present at every command, end and reset.
//
// While an operation runs, a write to the command word is looked at
// kCommandDelay later:
//   CMD_TERMINATE (4): ends the operation: error = the op_error knob (0 by
//     default), then command = 0, and "fw-end".
//   CMD_SCAN (3): stores a scan block into the input area and goes on
//     running; command is left as the host wrote it.
//   anything else: ignored.
// While idle, a command word other than 0 and CMD_START is answered
// kCommandDelay later by writing command = 0 again (a Space that arrives
// just as an operation ended would otherwise leave the host polling).
//
// ADC generator: channel k (1..8) at sample count s reads
//   round(kAdcAmplitude * sin(2 pi * k * (s % 100) / 100)),
// a sine of k x 100 Hz at the 10 kHz sample clock, amplitude 1000, rounded
// to nearest; every channel repeats after 100 samples. adc_sample()
// computes it: channel 1 reads 0, 1000, 0, -1000 at s = 0, 25, 50, 75.
//
// Scan block: 8 x kScanSamples words, channel-major like the output area:
// word input_area + (k-1) * 1024 + n holds ADC channel k at sample count
// s0 + n, s0 being the sample clock's count when the scan is taken.
//
// Trace: "fw-start OPERATION BUFFER_LENGTH SCAN_CHANNELS" when a posted
// command is taken (operation as 0x%X, the others signed decimal), and
// "fw-end ERROR" when an operation ends (signed decimal).
//
// Knobs (FirmwareConfig), each read when it matters, so a test can change
// config() after the machine is made: silent (at the start), the answer
// values (at the start), early_command (at the start: command = 0 is
// written with the other fields, ident0 kEarlyIdentGap later), op_error (at
// the end), hang (at a CMD_TERMINATE, which is then ignored; a scan still
// works and a reset still stops it).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/board.h"
#include "sim/clock.h"
#include "sim/taps.h"
#include "sim/time.h"
#include "sim/trace.h"

namespace sim {

struct FirmwareConfig {
    bool silent = false;  // never answers after a release
    // The values it answers with at start-up (unset: its own defaults:
    // 0x101, 0x100, 0, 10000, 0x2000 and 0x4000, which fit every type).
    std::optional<uint32_t> ident0, ident1, error, buffer_length, input_area, output_area;
    bool early_command = false;        // command = 0 before ident0, time between
    std::optional<uint32_t> op_error;  // error at each operation's end (default 0)
    bool hang = false;                 // never ends an operation
};

class Firmware : public BoardListener {
   public:
    // Parameter block: byte address and field offsets.
    static constexpr uint32_t kBlockAddress = 0x100;
    static constexpr uint32_t kBlockBytes = 10 * 4;  // ten words
    static constexpr uint32_t kIdent0 = 0, kIdent1 = 4, kCommand = 8, kError = 12, kOperation = 16,
                              kBufferLength = 24, kInputArea = 28, kOutputArea = 32,
                              kScanChannels = 36;
    static constexpr uint32_t kCmdStart = 2, kCmdScan = 3, kCmdTerminate = 4;
    static constexpr uint32_t kOpSineOutput = 0x101, kOpPassThrough = 0x103;

    // What it answers with by default.
    static constexpr uint32_t kIdent0Value = 0x101, kIdent1Value = 0x100;
    static constexpr int32_t kDefaultBufferLength = 10000;
    static constexpr uint32_t kDefaultInputArea = 0x2000;
    static constexpr uint32_t kDefaultOutputArea = 0x4000;
    static constexpr int32_t kBadOperationError = -2;

    // Timing.
    static constexpr Time kStartDelay = 2 * kMillisecond;
    static constexpr Time kEarlyIdentGap = 2 * kMillisecond;
    static constexpr Time kCommandDelay = 1 * kMillisecond;
    static constexpr int64_t kSampleRateHz = 10000;
    // The sample clock's count `elapsed` after a command was taken: the
    // whole samples due by then, exact for any elapsed time of a run.
    static uint64_t samples_due(Time elapsed);
    static constexpr Time kBatchPeriod = 5 * kMillisecond;

    // ADC generator and scan block.
    static constexpr int kChannels = 8;
    static constexpr double kAdcAmplitude = 1000.0;
    static constexpr int64_t kAdcBaseHz = 100;
    static constexpr uint64_t kAdcPeriod = kSampleRateHz / kAdcBaseHz;  // 100 samples
    static constexpr uint32_t kScanSamples = 1024;
    static int32_t adc_sample(int channel, uint64_t index);

    // Tells the board that it watches the parameter block.
    // Where it reports what a program around the machine may watch (none
    // by default).
    void set_taps(const Taps* taps) { taps_ = taps; }
    Firmware(Clock& clock, Trace& trace, Board& board, const FirmwareConfig& config);
    ~Firmware() override;

    FirmwareConfig& config() { return config_; }

    // BoardListener
    void on_control_write(uint8_t old_value, uint8_t new_value) override;
    void on_register_write(uint8_t index, uint8_t value) override;
    void on_block_write(uint32_t byte_address) override;
    void on_memory_write() override;

    // Observations for tests.
    bool started() const;  // has answered since the last release
    bool running_operation() const;
    // Samples played on DAC channel k (1..8) since the current or last
    // operation was taken, oldest first; the most recent kKeptSamples of
    // them are kept.
    static constexpr size_t kKeptSamples = 4096;
    std::vector<int32_t> dac_samples(int channel) const;
    uint64_t dac_sample_count(int channel) const;
    // The last posted command taken since power-on, as read at the take.
    struct TakenCommand {
        uint32_t operation;
        int32_t buffer_length;
        int32_t scan_channels;
        Time taken_at;
    };
    std::optional<TakenCommand> last_command() const;
    int operations_taken() const;
    // Scans stored since power-on, and the sample count s0 of the last one.
    int scans_taken() const;
    uint64_t last_scan_start() const;

   private:
    struct State;
    void release();
    void stop();
    void answer();
    void write_ident0();
    void take_command();
    void check_command();
    void end_operation(int32_t error);
    void store_scan();
    void play_until(Time t);
    // Something sees each sample as it is played (a DAC listener, or a
    // source on an ADC channel the pass-through reads).
    bool observed() const;
    // Plays frame by frame, in order, up to sample count `due`.
    void play_frames(uint64_t due);
    // Works out the DAC histories' samples played since they were last
    // brought up to date.
    void keep_history() const;
    // Samples first.. (n of them) of channel's output buffer, as they read
    // now.
    void buffer_samples(int channel, uint64_t first, size_t n, int32_t* out) const;
    // When sample clock count `index` of the running operation plays.
    Time sample_time(uint64_t index) const;
    // ADC channel `channel` at count `index`: the tapped source, else the
    // built-in generator.
    int32_t adc_read(int channel, uint64_t index) const;
    // Status bit 6, and its change reported.
    void set_busy(bool busy);
    void schedule_batch();
    void write_field(uint32_t offset, uint32_t value);
    uint32_t read_field(uint32_t offset) const;

    Clock& clock_;
    Trace& trace_;
    const Taps* taps_ = nullptr;
    bool busy_ = false;
    Board& board_;
    FirmwareConfig config_;
    std::unique_ptr<State> state_;
};

}  // namespace sim
