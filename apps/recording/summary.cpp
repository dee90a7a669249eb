/*
 * Collects a run's operations, tones and error lines as events arrive, and turns them into JSON
 * once the run's outcome is known. SummaryRecorder does the collecting, with at most one operation
 * and one tone open at a time; Summary connects it to the machine and owns the output. The ending
 * has two steps, in this order: finish closes the operation still open at the machine's last time,
 * then ended formats and writes everything. The samples are reduced to measures when their
 * operation closes, so json works from finished records.
 */
#include "apps/recording/summary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>

#include "apps/host/messages.h"
#include "apps/host/version.h"
#include "apps/host/write_all.h"
#include "sim/firmware.h"
#include "sim/machine.h"

namespace apps {

namespace {

using Json = nlohmann::ordered_json;

double seconds(sim::Time t) {
    return sim::to_seconds(t);
}

const char* operation_name(uint32_t code) {
    if (code == sim::Firmware::kOpSineOutput) return "sine output";
    if (code == sim::Firmware::kOpPassThrough) return "pass-through";
    return "unknown";
}

const char* ended_by_name(SummaryRecorder::Operation::EndedBy by) {
    switch (by) {
        case SummaryRecorder::Operation::EndedBy::Firmware:
            return "firmware";
        case SummaryRecorder::Operation::EndedBy::Reset:
            return "reset";
        // RunEnd arrives here, the only value without a case of its own.
        default:
            return "run end";
    }
}

// A divisor of 0 counts as 65536, one more than 16 bits can hold. It gives the lowest tone, about
// 18.2 Hz, and the test also avoids a division by zero.
double tone_hz(uint16_t divisor) {
    return 1193180.0 / (divisor == 0 ? 65536.0 : divisor);
}

Json measures_json(int channel, const ChannelMeasures& m) {
    Json j;
    j["channel"] = channel;
    j["samples"] = m.samples;
    j["min"] = m.min;
    j["max"] = m.max;
    j["peak"] = m.peak;
    j["peak_to_peak"] = m.peak_to_peak;
    j["mean"] = m.mean;
    j["rms"] = m.rms;
    // What could not be measured is written as null, so that scripts find the same keys for every
    // channel.
    j["main_hz"] = m.main ? Json(m.main->hz) : Json(nullptr);
    j["main_dbfs"] = m.main ? Json(m.main->dbfs) : Json(nullptr);
    j["thd"] = m.thd ? Json(*m.thd) : Json(nullptr);
    j["thd_db"] = m.thd ? Json(to_db(*m.thd)) : Json(nullptr);
    // Made an array explicitly: a default Json is null, and a channel without spurs should show
    // [].
    Json spurs = Json::array();
    for (const Tone& s : m.spurs) {
        Json t;
        t["hz"] = s.hz;
        t["dbfs"] = s.dbfs;
        // Reads the main tone without a test, so spurs may be present only together with one.
        t["dbc"] = s.dbfs - m.main->dbfs;
        t["harmonic"] = s.harmonic ? Json(s.harmonic) : Json(nullptr);
        spurs.push_back(std::move(t));
    }
    j["spurs"] = std::move(spurs);
    j["analysed"] = {{"first_sample", m.first_analysed}, {"samples", m.analysed}};
    return j;
}

}  // namespace

void SummaryRecorder::dac_frame(const sim::DacFrame& f) {
    // False between operations and throughout one that is left out, so their samples are not
    // measured.
    if (!counting_) return;
    for (int k = 0; k < sim::kDacChannels; ++k) {
        if (!(f.playing & (1u << k))) continue;
        stats_[static_cast<size_t>(k)].add(f.code[static_cast<size_t>(k)]);
        // One bit per channel, which limits kDacChannels to 8 for this type.
        played_ = static_cast<uint8_t>(played_ | (1u << k));
    }
}

void SummaryRecorder::operation_start(sim::Time t, uint32_t operation, int32_t scan_channels) {
    // An operation still open when the next starts never reported its end. If the firmware stopped
    // at 1.0 s and the next operation starts at 1.4 s, it ends at 1.0 s; without a recorded stop
    // it ends at 1.4 s.
    if (open_) close_operation(stopped_.value_or(t), Operation::EndedBy::Reset, 0);
    open_ = true;
    stopped_.reset();
    // Decided before the operation is added, so exactly kMaxOperations are kept. One over the
    // limit is still open, but nothing of it is recorded.
    counting_ = operations_.size() < kMaxOperations;
    if (!counting_) {
        ++operations_left_out_;
        return;
    }
    Operation op;
    op.code = operation;
    op.scan_channels = scan_channels;
    op.start = t;
    operations_.push_back(std::move(op));
}

void SummaryRecorder::operation_end(sim::Time t, int32_t error) {
    if (open_) close_operation(t, Operation::EndedBy::Firmware, error);
}

void SummaryRecorder::fw_running(sim::Time t, bool running) {
    // A stop does not close the operation, since operation_end may still come and then decides the
    // end. Only the first stop counts, and running again does not erase it.
    if (!running && open_ && !stopped_) stopped_ = t;
}

void SummaryRecorder::close_operation(sim::Time end, Operation::EndedBy by, int32_t error) {
    open_ = false;
    stopped_.reset();
    if (counting_) {
        // The last element is the open operation only while counting_ is true; for one left out it
        // would be an earlier, finished record.
        Operation& op = operations_.back();
        op.end = end;
        op.ended_by = by;
        op.error = error;
        for (int k = 0; k < sim::kDacChannels; ++k) {
            if (!(played_ & (1u << k))) continue;
            op.dac.emplace_back(k + 1, stats_[static_cast<size_t>(k)].measures(
                                           static_cast<double>(sim::Firmware::kSampleRateHz)));
        }
    }
    // Everything gathered for this operation is cleared, or the next one would be measured
    // together with its samples.
    counting_ = false;
    played_ = 0;
    for (ChannelStats& s : stats_) s = ChannelStats();
}

void SummaryRecorder::tone_on(sim::Time t, uint16_t divisor) {
    // A new divisor without a tone_off between ends the old tone at the moment the new one starts.
    if (tone_open_) tone_off(t);
    // When the list is full tone_open_ stays false, so the tone_off that follows cannot change the
    // end of the last kept tone.
    if (tones_.size() >= kMaxTones) {
        ++tones_left_out_;
        return;
    }
    tones_.push_back({t, std::nullopt, divisor});
    tone_open_ = true;
}

void SummaryRecorder::tone_off(sim::Time t) {
    if (!tone_open_) return;
    tones_.back().end = t;
    tone_open_ = false;
}

void SummaryRecorder::console_error(sim::Time t, std::string_view text) {
    if (errors_.size() >= kMaxErrors) {
        ++errors_left_out_;
        return;
    }
    errors_.push_back({t, std::string(text)});
}

void SummaryRecorder::finish(sim::Time end) {
    // A recorded stop means the operation ended then, by a reset; otherwise it ran to the end. A
    // tone still sounding is left without an end, and a second call finds nothing open.
    if (open_)
        close_operation(stopped_.value_or(end),
                        stopped_ ? Operation::EndedBy::Reset : Operation::EndedBy::RunEnd, 0);
}

std::string SummaryRecorder::json(const RunEnd& end, std::string_view program,
                                  std::string_view version) const {
    // The keys keep the order in which they are assigned, so moving a line here moves the key in
    // the file.
    Json j;
    j["program"] = program;
    j["version"] = version;
    j["sample_rate_hz"] = sim::Firmware::kSampleRateHz;
    Json e;
    e["how"] = end.how;
    if (!end.signal.empty()) e["signal"] = end.signal;
    e["time_s"] = seconds(end.time);
    e["status"] = end.status;
    j["end"] = std::move(e);

    Json ops = Json::array();
    for (const Operation& op : operations_) {
        Json o;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(op.code));
        o["code"] = op.code;
        o["code_hex"] = hex;
        o["name"] = operation_name(op.code);
        o["scan_channels"] = op.scan_channels;
        o["start_s"] = seconds(op.start);
        o["end_s"] = seconds(op.end);
        o["ended_by"] = ended_by_name(op.ended_by);
        // An error of 0 is the firmware's own report of its end; null says that it gave none.
        o["error"] = op.ended_by == Operation::EndedBy::Firmware ? Json(op.error) : Json(nullptr);
        Json dac = Json::array();
        for (const auto& [channel, m] : op.dac) dac.push_back(measures_json(channel, m));
        o["dac"] = std::move(dac);
        ops.push_back(std::move(o));
    }
    j["operations"] = std::move(ops);
    // Present only when something was left out, as are the two counts below.
    if (operations_left_out_) j["operations_left_out"] = operations_left_out_;

    Json errors = Json::array();
    for (const ErrorLine& l : errors_)
        errors.push_back({{"time_s", seconds(l.time)}, {"text", l.text}});
    j["errors"] = std::move(errors);
    if (errors_left_out_) j["errors_left_out"] = errors_left_out_;

    Json tones = Json::array();
    for (const ToneRecord& t : tones_) {
        Json o;
        o["start_s"] = seconds(t.start);
        o["end_s"] = t.end ? Json(seconds(*t.end)) : Json(nullptr);
        o["hz"] = tone_hz(t.divisor);
        o["divisor"] = t.divisor;
        tones.push_back(std::move(o));
    }
    j["tones"] = std::move(tones);
    if (tones_left_out_) j["tones_left_out"] = tones_left_out_;
    // Text that is not UTF-8 (an error line is the demo's bytes) is shown
    // with the replacement character rather than refused.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void Summary::attach(sim::Machine& machine) {
    // The taps receive a pointer into this object, so it must stay in place and alive while the
    // machine delivers events.
    machine.taps().add_dac_listener(&recorder_);
    machine.taps().add_line_listener(&recorder_);
}

void Summary::finish(sim::Machine& machine) {
    recorder_.finish(machine.clock().now());
}

void Summary::console_error(sim::Time t, std::string_view line) {
    recorder_.console_error(t, line);
}

void Summary::ended(const RunEnd& end) {
    if (written_) return;
    // Set before the attempt, so a failed write is not tried again by a later call.
    written_ = true;
    // Building the text takes memory, and the run may have ended for lack of it. That failure
    // becomes this output's error and does not leave the function as an exception.
    try {
        const std::string text = recorder_.json(end, "q7sim", version_text());
        if (const int err = write_all(fd_.get(), text.data(), text.size()))
            error_ = cannot_write(file_.source, file_.path, std::strerror(err));
    } catch (const std::bad_alloc&) {
        error_ = file_.source + ": out of memory";
    }
    // Closed after a failure as well.
    fd_.reset();
}

Made make_summary(const NamedPath& file, Outputs& outputs) {
    Made made;
    // An empty Made, with neither attachment nor error, means that no summary was asked for.
    if (!file.given()) return made;
    UniqueFd fd = outputs.take(file);
    if (!fd) {
        // No system call failed here to leave a reason in errno, so the one for a bad descriptor
        // is named directly.
        made.error = cannot_write(file.source, file.path, std::strerror(EBADF));
        return made;
    }
    made.attachment = std::make_shared<Summary>(std::move(fd), file);
    return made;
}

}  // namespace apps
