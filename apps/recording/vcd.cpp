#include "apps/recording/vcd.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "apps/host/messages.h"
#include "sim/machine.h"

namespace apps {

namespace {

constexpr size_t kFlushAt = 64 * 1024;
constexpr double kPitClockHz = 1193180.0;

std::string id_of(int var) {
    return std::string(1, static_cast<char>('!' + var));
}

}  // namespace

Vcd::Vcd(std::FILE* out, NamedPath file) : out_(out), file_(std::move(file)) {
    for (auto& r : reads_) r.resize(kReadRing);
}

Vcd::~Vcd() {
    if (out_) std::fclose(out_);
}

void Vcd::put(const std::string& s) {
    buffer_ += s;
    if (buffer_.size() >= kFlushAt) drain();
}

void Vcd::drain() {
    if (!errno_ && !buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size())
        errno_ = errno ? errno : EIO;
    buffer_.clear();
}

void Vcd::write_value(int var, double value) {
    const std::string id = id_of(var);
    switch (var) {
        case kDspRun:
        case kFwRunning:
        case kSpeakerOn:
            put((value != 0 ? "1" : "0") + id + "\n");
            break;
        case kKeyPress:
            put("1" + id + "\n");
            break;
        case kPage:
        case kKeyWord: {
            auto bits = static_cast<uint32_t>(value);
            std::string b;
            do {
                b.insert(b.begin(), static_cast<char>('0' + (bits & 1)));
                bits >>= 1;
            } while (bits);
            put("b" + b + " " + id + "\n");
            break;
        }
        default: {
            char text[48];
            std::snprintf(text, sizeof text, "r%.10g ", value);
            put(text + id + "\n");
        }
    }
}

void Vcd::start(sim::Machine& machine) {
    if (started_) return;
    started_ = true;
    std::string h;
    h += "$comment q7sim: the board, the firmware, the speaker and the keyboard $end\n";
    h += "$timescale 1 us $end\n";
    h += "$scope module q7sim $end\n";
    const auto var = [&](const char* type, int width, int v, const std::string& name) {
        h += std::string("$var ") + type + " " + std::to_string(width) + " " + id_of(v) + " " +
             name + " $end\n";
    };
    var("wire", 1, kDspRun, "dsp_run");
    var("wire", 1, kFwRunning, "fw_running");
    var("wire", 16, kPage, "page");
    var("wire", 1, kSpeakerOn, "speaker_on");
    var("real", 64, kSpeakerHz, "speaker_hz");
    var("event", 1, kKeyPress, "key_press");
    var("wire", 16, kKeyWord, "key_word");
    h += "$scope module dac $end\n";
    for (int k = 1; k <= sim::kDacChannels; ++k)
        var("real", 64, kDac1 + k - 1, "dac" + std::to_string(k));
    h += "$upscope $end\n$scope module adc $end\n";
    for (int k = 1; k <= sim::kAdcChannels; ++k)
        var("real", 64, kAdc1 + k - 1, "adc" + std::to_string(k));
    h += "$upscope $end\n$upscope $end\n$enddefinitions $end\n";
    put(h);

    const sim::Time now = machine.clock().now();
    last_us_ = now / sim::kMicrosecond;
    value_.fill(0);
    value_[kDspRun] = machine.board().dsp_running() ? 1 : 0;
    value_[kFwRunning] = machine.firmware().running_operation() ? 1 : 0;
    value_[kPage] = machine.board().page_register();
    put("#" + std::to_string(last_us_) + "\n$dumpvars\n");
    for (int v = 0; v < kVars; ++v)
        if (v != kKeyPress) write_value(v, value_[static_cast<size_t>(v)]);
    put("$end\n");
}

void Vcd::change(sim::Time t, int var, double value) {
    if (var != kKeyPress && value_[static_cast<size_t>(var)] == value) return;
    value_[static_cast<size_t>(var)] = value;
    // Never back in time: a change reported late stands at the time the
    // file has reached.
    const int64_t us = std::max<int64_t>(t / sim::kMicrosecond, last_us_);
    if (us != last_us_) {
        put("#" + std::to_string(us) + "\n");
        last_us_ = us;
    }
    write_value(var, value);
}

void Vcd::flush_waiting(sim::Time up_to, bool all) {
    while (!waiting_.empty() && (all || waiting_.front().time <= up_to)) {
        const Change c = waiting_.front();
        waiting_.pop_front();
        change(c.time, c.var, c.value);
    }
}

void Vcd::line(sim::Time t, int var, double value) {
    if (!started_ || finished_) return;
    if (running_ && waiting_.size() < kMaxWaiting) {
        waiting_.push_back({t, var, value});
        return;
    }
    flush_waiting(0, true);
    change(t, var, value);
}

void Vcd::dac_frame(const sim::DacFrame& f) {
    if (!started_ || finished_) return;
    flush_waiting(f.time, false);
    for (int k = 0; k < sim::kDacChannels; ++k)
        if (f.playing & (1u << k)) change(f.time, kDac1 + k, f.code[static_cast<size_t>(k)]);
    for (int k = 0; k < sim::kAdcChannels; ++k) {
        const Read& r = reads_[static_cast<size_t>(k)][f.index % kReadRing];
        if (r.operation == operation_ && r.index == f.index) change(f.time, kAdc1 + k, r.code);
    }
}

void Vcd::adc_read(int channel, uint64_t index, sim::Time, int32_t code, bool) {
    if (channel < 1 || channel > sim::kAdcChannels) return;
    reads_[static_cast<size_t>(channel - 1)][index % kReadRing] = {index, operation_, code};
}

void Vcd::dsp_run(sim::Time t, bool run) {
    line(t, kDspRun, run ? 1 : 0);
}

void Vcd::operation_start(sim::Time, uint32_t, int32_t) {
    ++operation_;
    running_ = true;
}

void Vcd::operation_end(sim::Time, int32_t) {
    running_ = false;
    flush_waiting(0, true);
}

void Vcd::fw_running(sim::Time t, bool on) {
    line(t, kFwRunning, on ? 1 : 0);
    if (!on) {
        // A reset stops the operation without an end: its frames are in.
        running_ = false;
        flush_waiting(0, true);
    }
}

void Vcd::page(sim::Time t, uint16_t page) {
    line(t, kPage, page);
}

void Vcd::tone_on(sim::Time t, uint16_t divisor) {
    line(t, kSpeakerOn, 1);
    line(t, kSpeakerHz, kPitClockHz / (divisor ? divisor : 65536));
}

void Vcd::tone_off(sim::Time t) {
    line(t, kSpeakerOn, 0);
    line(t, kSpeakerHz, 0);
}

void Vcd::key(sim::Time t, uint16_t word) {
    line(t, kKeyPress, 1);
    line(t, kKeyWord, word);
}

void Vcd::finish(sim::Time end) {
    if (finished_ || !started_) return;
    flush_waiting(0, true);
    finished_ = true;
    // The run's end, so that a viewer shows its whole length.
    const int64_t us = std::max<int64_t>(end / sim::kMicrosecond, last_us_);
    if (us != last_us_) put("#" + std::to_string(us) + "\n");
    drain();
    if (std::fflush(out_) != 0 && !errno_) errno_ = errno ? errno : EIO;
    if (std::fclose(out_) != 0 && !errno_) errno_ = errno ? errno : EIO;
    out_ = nullptr;
    if (errno_) error_ = cannot_write(file_.source, file_.path, std::strerror(errno_));
}

}  // namespace apps
