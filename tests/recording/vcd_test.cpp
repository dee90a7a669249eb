// The value change dump's writer driven directly: what it writes of the
// frames it is shown.
#include "apps/recording/vcd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/support/files.h"

namespace {

// A DAC code of any size is written as the value it is, as "%.10g" writes
// a whole number; a time of any size as its digits.
TEST(VcdValues, CodesAndTimesOfEverySizeAreWrittenWhole) {
    const std::string path = testproc::temp_path("codes.vcd");
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    sim::Machine m;
    apps::Vcd vcd(out, apps::NamedPath{path, "--vcd"});
    vcd.start(m);
    const std::vector<int32_t> codes = {1,     9,     10,      99,       100,       999,
                                        1000,  9999,  10000,   12345,    -1,        -9,
                                        -10,   -999,  -1000,   -9999,    -10000,    -32768,
                                        32767, 65535, 1 << 30, -1 << 30, INT32_MAX, INT32_MIN};
    const std::vector<sim::Time> times = {
        1 * sim::kMicrosecond,          9999 * sim::kMicrosecond,     10000 * sim::kMicrosecond,
        10001 * sim::kMicrosecond,      99990000 * sim::kMicrosecond, 100000000 * sim::kMicrosecond,
        12345678901 * sim::kMicrosecond};
    std::string want;
    uint64_t index = 0;
    int32_t last[2] = {0, 0};
    for (const sim::Time t : times) {
        want += "#" + std::to_string(t / sim::kMicrosecond) + "\n";
        for (const int32_t c : codes) {
            sim::DacFrame f{};
            f.time = t;
            f.index = index++;
            f.playing = 3;
            f.code[0] = c;
            f.code[1] = static_cast<int32_t>(0u - static_cast<uint32_t>(c));
            vcd.dac_frame(f);
            for (size_t k = 0; k < 2; ++k) {
                if (f.code[k] == last[k]) continue;
                last[k] = f.code[k];
                char line[64];
                std::snprintf(line, sizeof line, "r%.10g %c\n", static_cast<double>(f.code[k]),
                              static_cast<char>('(' + k));
                want += line;
            }
        }
    }
    vcd.finish(times.back());
    EXPECT_EQ(vcd.error(), "");
    const std::string text = testproc::read_file(path);
    const size_t body = text.find("$end\n", text.find("$dumpvars"));
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(text.substr(body + 5), want);
}

// The dump of frames of DAC channel 1 whose code changes at each of
// `times_us`, with no other change: a time line and a code line each.
std::string dump_of_frames(const std::vector<int64_t>& times_us, std::string& want) {
    const std::string path = testproc::temp_path("times.vcd");
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return {};
    sim::Machine m;
    apps::Vcd vcd(out, apps::NamedPath{path, "--vcd"});
    vcd.start(m);
    uint64_t index = 0;
    for (const int64_t us : times_us) {
        sim::DacFrame f{};
        f.time = us * sim::kMicrosecond + static_cast<sim::Time>(index % 1000);
        f.index = index++;
        f.playing = 1;
        f.code[0] = static_cast<int32_t>(index);
        vcd.dac_frame(f);
        want += "#" + std::to_string(us) + "\nr" + std::to_string(index) + " (\n";
    }
    vcd.finish(times_us.back() * sim::kMicrosecond);
    const std::string text = testproc::read_file(path);
    const size_t body = text.find("$end\n", text.find("$dumpvars"));
    return body == std::string::npos ? std::string() : text.substr(body + 5);
}

// Times that go on by small steps and by jumps of any size, across every
// boundary of their digits, are written as their digits.
TEST(VcdValues, TimesAreWrittenWholeAfterStepsOfAnySize) {
    std::vector<int64_t> times;
    int64_t t = 100;  // the dump starts at 0
    // Steps of a sample period across the first 10000 us and on.
    for (; t < 30500; t += 100) times.push_back(t);
    for (const int64_t step : {9999, 10000, 10001, 19999, 20000, 99999, 100000, 1})
        times.push_back(t += step);
    for (const int64_t near : {int64_t{99999990}, int64_t{999999990}, int64_t{12345679990}})
        for (t = near; t < near + 30; t += 3) times.push_back(t);
    times.push_back(t += 987654321);
    std::string want;
    EXPECT_EQ(dump_of_frames(times, want), want);
}

// A frame that changes nothing writes no time; a line change after it at
// an earlier time, and the next frame, stand at their own times.
TEST(VcdValues, AFrameThatChangesNothingWritesNoTime) {
    const std::string path = testproc::temp_path("unchanged.vcd");
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    sim::Machine m;
    apps::Vcd vcd(out, apps::NamedPath{path, "--vcd"});
    vcd.start(m);
    const auto frame = [&](int64_t us, int32_t code) {
        sim::DacFrame f{};
        f.time = us * sim::kMicrosecond;
        f.playing = 1;
        f.code[0] = code;
        vcd.dac_frame(f);
    };
    frame(20000, 5);
    frame(39999, 5);  // unchanged
    frame(40005, 5);  // unchanged
    vcd.dsp_run(30000 * sim::kMicrosecond, true);
    frame(40000, 5);  // unchanged
    frame(50001, 6);
    vcd.dsp_run(50001 * sim::kMicrosecond, false);
    frame(50002, 6);  // unchanged
    vcd.finish(60000 * sim::kMicrosecond);
    EXPECT_EQ(vcd.error(), "");
    const std::string text = testproc::read_file(path);
    const size_t body = text.find("$end\n", text.find("$dumpvars"));
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(text.substr(body + 5), "#20000\nr5 (\n#30000\n1!\n#50001\nr6 (\n0!\n#60000\n");
}

}  // namespace
