// --summary FILE: an account of the run for scripts, as JSON.
//
//   {
//     "program": "q7sim", "version": "1.0.0", "sample_rate_hz": 10000,
//     "end": {"how": "exit", "time_s": 2.14218, "status": 0},
//     "operations": [
//       {"code": 257, "code_hex": "0x101", "name": "sine output", "scan_channels": 8,
//        "start_s": 0.082299, "end_s": 2.043175, "ended_by": "firmware", "error": 0,
//        "dac": [{"channel": 1, "samples": 19609, "min": -2000, "max": 2000,
//                 "peak": 2000, "peak_to_peak": 4000, "mean": 0.0, "rms": 1414.1,
//                 "main_hz": 5.0, "main_dbfs": -24.3, "thd": 0.0002, "thd_db": -74.0,
//                 "spurs": [{"hz": 15.0, "dbfs": -98.1, "dbc": -73.8, "harmonic": 3}],
//                 "analysed": {"first_sample": 0, "samples": 19609}}, ...]}],
//     "errors": [{"time_s": 1.04, "text": "error: no reply from QUORLAN-7x"}],
//     "tones": [{"start_s": 0.042177, "end_s": 0.054929, "hz": 750.42, "divisor": 1590}]
//   }
//
// The file is written once the run's status is known (RunEnd), at every
// ending but a crash: "how" is "exit" (the demo's exit path: Esc, or after
// an error message), "key script spent", "signal" (with "signal": its
// name), "out of memory" or "time limit"; "status" the run's exit status
// (128 + N for signal N).
//
// Times are seconds of simulated time (the trace's clock). Each operation
// is one the firmware took (fw-start): its code and scan channels, its
// start, its end and how it ended ("firmware": it ended it, with its
// error; "reset": the DSP was held in reset first, error null; "run end":
// still running when the run ended), and one entry per DAC channel that
// played in it, measured over all its samples (the extremes, peak, mean,
// RMS) and, for the main frequency, THD and spurs (apps/signals/measure.h), over its
// last ChannelMeasure::kStretch samples at most ("analysed"). "main_hz" and
// the THD are null for a channel whose samples do not change; the THD
// also when it cannot be measured (Spectrum::thd).
//
// The record keeps at most kMaxOperations operations, kMaxTones tones and
// kMaxErrors error lines; what is left out is counted ("operations_left_out"
// ...), so that a run of any length has a summary of bounded size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/host/fd.h"
#include "apps/run/attachment.h"
#include "apps/run/outputs.h"
#include "apps/signals/measure.h"
#include "sim/taps.h"
#include "sim/time.h"

namespace apps {

class SummaryRecorder : public sim::DacListener, public sim::LineListener {
   public:
    static constexpr size_t kMaxOperations = 10000;
    static constexpr size_t kMaxTones = 100000;
    static constexpr size_t kMaxErrors = 1000;

    struct Operation {
        uint32_t code = 0;
        int32_t scan_channels = 0;
        sim::Time start = 0, end = 0;
        enum class EndedBy { Firmware, Reset, RunEnd } ended_by = EndedBy::RunEnd;
        int32_t error = 0;                                 // with Firmware
        std::vector<std::pair<int, ChannelMeasures>> dac;  // channel 1..8, its measures
    };
    struct ToneRecord {
        sim::Time start = 0;
        std::optional<sim::Time> end;  // none: still sounding at the run's end
        uint16_t divisor = 0;
    };
    struct ErrorLine {
        sim::Time time = 0;
        std::string text;
    };

    void dac_frame(const sim::DacFrame& f) override;
    void operation_start(sim::Time t, uint32_t operation, int32_t scan_channels) override;
    void operation_end(sim::Time t, int32_t error) override;
    void fw_running(sim::Time t, bool running) override;
    void tone_on(sim::Time t, uint16_t divisor) override;
    void tone_off(sim::Time t) override;
    // An error line the demo printed, at `t`.
    void console_error(sim::Time t, std::string_view text);
    // The run is over at `end`: what is still open is closed.
    void finish(sim::Time end);

    const std::vector<Operation>& operations() const { return operations_; }
    const std::vector<ToneRecord>& tones() const { return tones_; }
    const std::vector<ErrorLine>& errors() const { return errors_; }

    // The summary as JSON text (indented, ending in a new line).
    std::string json(const RunEnd& end, std::string_view program, std::string_view version) const;

   private:
    void close_operation(sim::Time end, Operation::EndedBy by, int32_t error);

    std::vector<Operation> operations_;
    size_t operations_left_out_ = 0;
    bool open_ = false;                 // an operation runs: the last of operations_ (or left out)
    bool counting_ = false;             // and it is kept
    std::optional<sim::Time> stopped_;  // the firmware stopped running the open one
    std::array<ChannelStats, sim::kDacChannels> stats_;
    uint8_t played_ = 0;
    std::vector<ToneRecord> tones_;
    size_t tones_left_out_ = 0;
    bool tone_open_ = false;
    std::vector<ErrorLine> errors_;
    size_t errors_left_out_ = 0;
};

// --summary FILE: the recorder on the machine's taps and the console's
// error lines, the JSON written to FILE when the run has ended.
class Summary : public Attachment {
   public:
    Summary(UniqueFd fd, NamedPath file) : fd_(std::move(fd)), file_(std::move(file)) {}
    void attach(sim::Machine& machine) override;
    void finish(sim::Machine& machine) override;
    void console_error(sim::Time t, std::string_view line) override;
    void ended(const RunEnd& end) override;
    std::string error() const override { return error_; }
    const SummaryRecorder& recorder() const { return recorder_; }

   private:
    UniqueFd fd_;
    NamedPath file_;
    SummaryRecorder recorder_;
    bool written_ = false;
    std::string error_;
};

// The summary the options ask for, writing to the output opened for it
// (Outputs::open); none when not asked for.
Made make_summary(const NamedPath& file, Outputs& outputs);

}  // namespace apps
