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

}  // namespace
