// The run's summary from the events it is told, read back as JSON: each
// operation and how it ended, each playing channel's measures, the error
// lines and the tones, and what is left out of a long run.
#include "apps/recording/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

#include "sim/firmware.h"

namespace {

using apps::RunEnd;
using apps::SummaryRecorder;
using Json = nlohmann::json;

// One sample period: 10,000 samples a second, the rate play() divides by and the first test
// expects as sample_rate_hz, so the three must change together.
constexpr sim::Time kTick = 100 * sim::kMicrosecond;

// What a channel played, summed here on its own.
struct Played {
    // The extremes start reversed so that the first sample replaces both. The sum needs 64 bits:
    // amplitude 3000 over 20000 samples already adds up to about 9e10.
    int64_t min = INT64_MAX, max = INT64_MIN, squares = 0;
    uint64_t n = 0;
    // With no samples this is 0/0, so it is to be read only for a channel that played.
    double rms() const { return std::sqrt(static_cast<double>(squares) / static_cast<double>(n)); }
};

// `seconds` of an operation from `start` on: channel k plays k x 100 Hz at
// amplitude 1000 x k, for the channels of `playing`.
std::array<Played, 8> play(SummaryRecorder& r, sim::Time start, double seconds, uint8_t playing) {
    std::array<Played, 8> played;
    // The fraction is cut off: 0.5 s gives 5000 frames, the last of them one tick before start +
    // seconds.
    const auto n = static_cast<uint64_t>(seconds * 10000);
    for (uint64_t i = 0; i < n; ++i) {
        sim::DacFrame f{};
        f.time = start + static_cast<sim::Time>(i) * kTick;
        // Counted from 0 again in each call, which is why the analysed stretch is expected to
        // begin at sample 0.
        f.index = i;
        f.playing = playing;
        // Channels count from 1, their bits and array places from 0: channel 3 is bit 0x04 and
        // code[2], 300 Hz at amplitude 3000. Channel 8 reaches 800 Hz and 8000, still below half
        // the sample rate and within 16 bits.
        for (int k = 1; k <= 8; ++k)
            if (playing & (1u << (k - 1)))
                f.code[static_cast<size_t>(k - 1)] = static_cast<int32_t>(std::lround(
                    1000 * k *
                    std::sin(2 * std::numbers::pi * 100 * k * static_cast<double>(i) / 10000)));
        for (size_t c = 0; c < 8; ++c) {
            if (!(playing & (1u << c))) continue;
            Played& p = played[c];
            p.min = std::min<int64_t>(p.min, f.code[c]);
            p.max = std::max<int64_t>(p.max, f.code[c]);
            // Widened before multiplying, so that the product is not formed in 32 bits.
            p.squares += int64_t{f.code[c]} * f.code[c];
            ++p.n;
        }
        r.dac_frame(f);
    }
    return played;
}

// The text is parsed back rather than compared, so a summary that is not valid JSON throws here
// and fails the calling test.
Json parsed(const SummaryRecorder& r, const RunEnd& end = {}) {
    return Json::parse(r.json(end, "q7sim", "1.0.0"));
}

TEST(Summary, AnOperationTheFirmwareEndedWithEachChannelMeasured) {
    SummaryRecorder r;
    const sim::Time start = sim::kSecond / 10;
    r.operation_start(start, sim::Firmware::kOpSineOutput, 3);
    const auto played = play(r, start, 2.0, 0x07);
    const sim::Time end = start + 2 * sim::kSecond;
    // The firmware stops running before its end is reported, both at the same time. The operation
    // must still come out as ended by the firmware with -5, not as a reset.
    r.fw_running(end, false);
    r.operation_end(end, -5);
    // A second after the operation ended: its end_s has to stay at 0.1 + 2 = 2.1 and not move to
    // 3.
    r.finish(3 * sim::kSecond);
    RunEnd e;
    e.time = 3 * sim::kSecond;
    const Json j = parsed(r, e);
    EXPECT_EQ(j["program"], "q7sim");
    EXPECT_EQ(j["sample_rate_hz"], 10000);
    EXPECT_EQ(j["end"]["how"], "exit");
    EXPECT_EQ(j["end"]["status"], 0);
    EXPECT_DOUBLE_EQ(j["end"]["time_s"].get<double>(), 3.0);
    ASSERT_EQ(j["operations"].size(), 1u);
    const Json& op = j["operations"][0];
    EXPECT_EQ(op["code"], 0x101);
    EXPECT_EQ(op["code_hex"], "0x101");
    EXPECT_EQ(op["name"], "sine output");
    EXPECT_EQ(op["scan_channels"], 3);
    EXPECT_DOUBLE_EQ(op["start_s"].get<double>(), 0.1);
    EXPECT_DOUBLE_EQ(op["end_s"].get<double>(), 2.1);
    EXPECT_EQ(op["ended_by"], "firmware");
    EXPECT_EQ(op["error"], -5);
    ASSERT_EQ(op["dac"].size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        const Json& d = op["dac"][static_cast<size_t>(k - 1)];
        EXPECT_EQ(d["channel"], k);
        EXPECT_EQ(d["samples"], 20000);
        const Played& p = played[static_cast<size_t>(k - 1)];
        EXPECT_EQ(d["min"], p.min);
        EXPECT_EQ(d["max"], p.max);
        // The larger distance from zero on either side, so a deeper negative swing counts.
        EXPECT_EQ(d["peak"], std::max(-p.min, p.max));
        EXPECT_EQ(d["peak_to_peak"], p.max - p.min);
        // Can be this strict because the squares are summed as integers, without rounding on the
        // way.
        EXPECT_DOUBLE_EQ(d["rms"].get<double>(), p.rms());
        EXPECT_NEAR(d["main_hz"].get<double>(), 100 * k, 1e-6);
        // Full scale is 32768: channel 1's amplitude of 1000 is about -30.3 dB.
        EXPECT_NEAR(d["main_dbfs"].get<double>(), 20 * std::log10(1000.0 * k / 32768), 0.01);
        EXPECT_LT(d["thd"].get<double>(), 3e-4);  // the rounding's
        EXPECT_NEAR(d["thd_db"].get<double>(), 20 * std::log10(d["thd"].get<double>()), 1e-9);
        EXPECT_EQ(d["analysed"]["first_sample"], 0);
        EXPECT_EQ(d["analysed"]["samples"], 20000);
        EXPECT_TRUE(d["spurs"].is_array());
    }
}

TEST(Summary, AResetEndsAnOperationWithoutAnError) {
    SummaryRecorder r;
    r.operation_start(sim::kSecond, sim::Firmware::kOpPassThrough, 1);
    play(r, sim::kSecond, 0.5, 0x01);
    r.fw_running(sim::kSecond * 3 / 2, false);  // held in reset: no fw-end
    r.operation_start(2 * sim::kSecond, sim::Firmware::kOpSineOutput, 1);
    play(r, 2 * sim::kSecond, 0.5, 0x01);
    r.finish(4 * sim::kSecond);  // still running
    const Json j = parsed(r);
    ASSERT_EQ(j["operations"].size(), 2u);
    EXPECT_EQ(j["operations"][0]["name"], "pass-through");
    EXPECT_EQ(j["operations"][0]["ended_by"], "reset");
    EXPECT_TRUE(j["operations"][0]["error"].is_null());
    EXPECT_DOUBLE_EQ(j["operations"][0]["end_s"].get<double>(), 1.5);
    EXPECT_EQ(j["operations"][0]["dac"][0]["samples"], 5000);
    EXPECT_EQ(j["operations"][1]["ended_by"], "run end");
    // The end comes from finish(), not from the last sample, which was played just before 2.5 s.
    EXPECT_DOUBLE_EQ(j["operations"][1]["end_s"].get<double>(), 4.0);
    EXPECT_EQ(j["operations"][1]["dac"][0]["samples"], 5000);
}

TEST(Summary, AChannelThatHoldsALevelHasNoFrequency) {
    SummaryRecorder r;
    r.operation_start(0, sim::Firmware::kOpPassThrough, 1);
    for (uint64_t i = 0; i < 1000; ++i) {
        sim::DacFrame f{};
        f.time = static_cast<sim::Time>(i) * kTick;
        f.index = i;
        f.playing = 1;
        // Below zero throughout, so the peak of 1888 can only come from the minimum's magnitude.
        f.code[0] = -1888;
        r.dac_frame(f);
    }
    r.operation_end(sim::kSecond, 0);
    // Taken as a copy: parsed() returns a temporary, and a reference into it would dangle after
    // this line.
    const Json d = parsed(r)["operations"][0]["dac"][0];
    EXPECT_EQ(d["peak"], 1888);
    EXPECT_EQ(d["peak_to_peak"], 0);
    EXPECT_TRUE(d["main_hz"].is_null());
    EXPECT_TRUE(d["thd"].is_null());
    EXPECT_TRUE(d["spurs"].empty());
}

TEST(Summary, TonesAndErrorLines) {
    SummaryRecorder r;
    r.tone_on(sim::kSecond, 1590);
    r.tone_on(2 * sim::kSecond, 1455);  // the next tone ends the one before
    r.tone_off(3 * sim::kSecond);
    r.tone_off(4 * sim::kSecond);  // nothing sounding: nothing
    // A divisor of 0 counts as 65536, as in the PC's timer: about 18.2 Hz, with no division by
    // zero.
    r.tone_on(5 * sim::kSecond, 0);
    r.console_error(sim::kSecond / 2, "error: no reply from QUORLAN-7x");
    r.finish(6 * sim::kSecond);
    RunEnd e;
    e.how = "signal";
    e.signal = "SIGTERM";
    e.status = 143;
    const Json j = parsed(r, e);
    EXPECT_EQ(j["end"]["how"], "signal");
    EXPECT_EQ(j["end"]["signal"], "SIGTERM");
    EXPECT_EQ(j["end"]["status"], 143);
    ASSERT_EQ(j["tones"].size(), 3u);
    EXPECT_DOUBLE_EQ(j["tones"][0]["end_s"].get<double>(), 2.0);
    EXPECT_EQ(j["tones"][0]["divisor"], 1590);
    EXPECT_NEAR(j["tones"][0]["hz"].get<double>(), 750.4, 0.05);
    // The second tone_off, at 4 s, must not move this end.
    EXPECT_DOUBLE_EQ(j["tones"][1]["end_s"].get<double>(), 3.0);
    EXPECT_TRUE(j["tones"][2]["end_s"].is_null());  // still sounding
    EXPECT_NEAR(j["tones"][2]["hz"].get<double>(), 1193180.0 / 65536, 1e-9);
    ASSERT_EQ(j["errors"].size(), 1u);
    EXPECT_EQ(j["errors"][0]["text"], "error: no reply from QUORLAN-7x");
    EXPECT_DOUBLE_EQ(j["errors"][0]["time_s"].get<double>(), 0.5);
    EXPECT_TRUE(j["operations"].empty());
    // The count appears only when something was left out.
    EXPECT_FALSE(j.contains("errors_left_out"));
}

TEST(Summary, ALongRunKeepsABoundedRecordAndCountsTheRest) {
    SummaryRecorder r;
    // The same text at the same time on purpose: repeats are each kept or counted, not merged.
    for (size_t i = 0; i < SummaryRecorder::kMaxErrors + 3; ++i) r.console_error(0, "error: x");
    for (size_t i = 0; i < SummaryRecorder::kMaxOperations + 2; ++i) {
        r.operation_start(static_cast<sim::Time>(i) * sim::kSecond, 0x101, 1);
        r.operation_end(static_cast<sim::Time>(i) * sim::kSecond + 1, 0);
    }
    const Json j = parsed(r);
    EXPECT_EQ(j["errors"].size(), SummaryRecorder::kMaxErrors);
    EXPECT_EQ(j["errors_left_out"], 3);
    EXPECT_EQ(j["operations"].size(), SummaryRecorder::kMaxOperations);
    EXPECT_EQ(j["operations_left_out"], 2);
}

TEST(Summary, TextThatIsNotUtf8IsShownNotRefused) {
    SummaryRecorder r;
    r.console_error(0, "error: \xff\xfe");
    const Json j = parsed(r);
    // Neither byte can occur in UTF-8, and each becomes its own replacement character, U+FFFD. The
    // JSON library's dump throws on such bytes by default, which would lose the whole summary.
    EXPECT_EQ(j["errors"][0]["text"], "error: \xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
