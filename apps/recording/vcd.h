// --vcd FILE: a Value Change Dump of the run for logic-analyser viewers
// (GTKWave and the like), timescale 1 us, simulated time (the trace's
// clock). Variables, in scope q7sim:
//   dsp_run      wire 1   control register bit 0: the DSP runs
//   fw_running   wire 1   status bit 6: the firmware runs an operation
//   page         wire 16  the page register
//   speaker_on   wire 1   the speaker sounds
//   speaker_hz   real     its tone's frequency (1193180 / divisor), 0 when silent
//   key_press    event    a key word entered the keyboard ring
//   key_word     wire 16  the last key word that did
//   dac.dac1..8  real     the code each DAC channel plays
//   adc.adc1..8  real     the code the firmware read from each ADC channel
// Only changes are written, at the microsecond they happen; within one
// microsecond the last value stands. At the start ($dumpvars) every
// variable holds what the machine shows when the run begins; the DACs and
// ADCs 0.
//
// A DAC channel changes at the sample clock ticks of an operation that
// plays it and holds its last code otherwise, as a real DAC does. An ADC
// channel changes at the ticks whose count the firmware read from it (the
// pass-through's channels as it plays them; all eight for the 1024 counts
// of a scan block) and holds between, whether a source drives it or the
// built-in generator does.
//
// The DAC frames of an operation reach the taps up to one batch after the
// line changes around them; line changes during an operation wait here
// until the frames catch up, so the file stays in time order.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "apps/recording/recording.h"
#include "apps/run/outputs.h"

namespace apps {

struct VcdCodeText;
struct VcdFrameText;

// A time of the dump, its digits but the last four and their text, the
// last four: the next time's text mostly by adding. A plain value, which
// the frames' loop keeps in registers.
struct VcdTimeText {
    int64_t us = 0;
    int64_t high = 0;
    int64_t low = 0;
    uint64_t text[2] = {};  // the digits of high, in the order written
    uint8_t length = 0;     // their count
};

class Vcd : public RecordingSink {
   public:
    // Writes to `out`'s descriptor (nothing else may write through `out`),
    // which it closes at finish; `file` for the error. A regular file's
    // buffers past the first are written by a thread of its own.
    Vcd(std::FILE* out, NamedPath file);
    ~Vcd() override;
    Vcd(const Vcd&) = delete;
    Vcd& operator=(const Vcd&) = delete;

    void start(sim::Machine& machine) override;
    void dac_frame(const sim::DacFrame& f) override;
    void dac_frames(const sim::DacFrame* frames, size_t n) override;
    void adc_read(int channel, uint64_t index, sim::Time time, int32_t code, bool driven) override;
    void dsp_run(sim::Time t, bool run) override;
    void operation_start(sim::Time t, uint32_t operation, int32_t channels) override;
    void operation_end(sim::Time t, int32_t error) override;
    void fw_running(sim::Time t, bool on) override;
    void page(sim::Time t, uint16_t page) override;
    void tone_on(sim::Time t, uint16_t divisor) override;
    void tone_off(sim::Time t) override;
    void key(sim::Time t, uint16_t word) override;
    void finish(sim::Time end) override;
    std::string error() const override { return error_; }

   private:
    enum Var {
        kDspRun,
        kFwRunning,
        kPage,
        kSpeakerOn,
        kSpeakerHz,
        kKeyPress,
        kKeyWord,
        kDac1,
        kAdc1 = kDac1 + sim::kDacChannels,
        kVars = kAdc1 + sim::kAdcChannels
    };
    struct Change {
        sim::Time time;
        int var;
        double value;  // a wire's bits as a whole number; an event ignores it
    };
    // An ADC read kept until its tick's frame: the scan block reads 1024
    // counts ahead.
    struct Read {
        uint64_t index = 0;
        uint64_t operation = 0;  // 0: none
        int32_t code = 0;
    };
    static constexpr size_t kReadRing = 4096;
    static constexpr size_t kMaxWaiting = 65536;

    void line(sim::Time t, int var, double value);
    void flush_waiting(sim::Time up_to, bool all);
    void change(sim::Time t, int var, double value);
    // A DAC or ADC channel's code: the same as change(), faster.
    void change_code(sim::Time t, int var, int32_t code);
    void write_value(int var, double value);
    void put_time(int64_t us);
    // The frames' DAC lines (nothing waits for them, or nothing waits
    // before the first and there is one).
    void write_frames(const sim::DacFrame* frames, size_t n);
    // The frame texts of a period (none for 0 or one too long), all empty.
    void new_text_period(uint32_t period);
    // The ADC lines of a frame's tick.
    void adc_changes(const sim::DacFrame& f);
    void put(const std::string& s);
    // Drains the buffer when it holds kBufferBytes or more (it has room
    // for one more piece beyond them).
    void room();
    // The buffer to the file: handed to the writer thread, or written here
    // when there is none.
    void drain();
    // The writer thread's end: what it was given is written.
    void stop_writer();

    std::FILE* out_;
    int fd_;  // out_'s
    // A regular file's writer thread, once a buffer is full; null before
    // and for anything else (a pipe, a device).
    class Writer;
    std::unique_ptr<Writer> writer_;
    bool writer_tried_ = false;
    NamedPath file_;
    std::vector<char> buffer_;
    size_t used_ = 0;
    int errno_ = 0;
    std::string error_;
    bool started_ = false, finished_ = false;
    int64_t last_us_ = -1;
    std::array<double, kVars> value_{};
    // The DAC and ADC channels' values, codes all (value_ holds the others).
    std::array<int32_t, kVars - kDac1> code_{};
    // The text of each code below 10000 in size, indexed by the code.
    const VcdCodeText* texts_;
    // The DAC lines of the frames of the last period, when the frames say
    // they repeat (their period, at most kMaxTextPeriod): the entry of a
    // frame's place in it holds what the frame a period before wrote, one
    // copy when this frame's codes and changed channels are the same.
    static constexpr uint32_t kMaxTextPeriod = 1 << 16;
    std::unique_ptr<VcdFrameText[]> frame_texts_;
    uint32_t text_period_ = 0;      // the frames' period; the count kept, if any
    uint64_t next_text_index_ = 0;  // the frame after the last looked up,
    uint32_t next_text_slot_ = 0;   // and its entry
    // The last time written (tentatively: it stays unwritten when nothing
    // follows it).
    VcdTimeText time_;

    bool running_ = false;
    std::deque<Change> waiting_;
    uint64_t operation_ = 0;  // counts the operations, for the read ring
    std::array<std::vector<Read>, sim::kAdcChannels> reads_;
    uint64_t read_operation_ = 0;  // the operation of the last ADC read
};

}  // namespace apps
