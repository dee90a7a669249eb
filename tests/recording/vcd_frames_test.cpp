// The value change dump's writer given frames that say they repeat, whose
// lines it keeps a period long.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "apps/recording/vcd.h"
#include "sim/machine.h"
#include "tests/support/files.h"

namespace {

// What follows $dumpvars' $end; empty when the file has not got that far.
std::string body_of(const std::string& text) {
    const size_t dump = text.find("$dumpvars");
    const size_t end = dump == std::string::npos ? dump : text.find("$end\n", dump);
    return end == std::string::npos ? std::string() : text.substr(end + 5);
}

// Frames that say they repeat: each one's lines are its own whether the
// frame a period before played the same codes and changed the same
// channels or not (a buffer written over, a wrong period, other channels
// playing, lines too long to keep, a new period, a jump in the counts).
TEST(VcdValues, FramesThatRepeatWriteTheirOwnLines) {
    struct Case {
        const char* name;
        int frames;
        // The frame of count i: its codes, channels and period.
        std::function<void(uint64_t i, sim::DacFrame& f)> make;
    };
    const auto wave = [](uint64_t i, int k) {
        return static_cast<int32_t>((i * 37 + static_cast<uint64_t>(k) * 11) % 23) - 11;
    };
    const std::vector<Case> cases = {
        {"repeating", 200,
         [&](uint64_t i, sim::DacFrame& f) {
             f.playing = 0x0F;
             f.period = 7;
             for (int k = 0; k < 4; ++k) f.code[static_cast<size_t>(k)] = wave(i % 7, k);
         }},
        {"written over", 200,
         [&](uint64_t i, sim::DacFrame& f) {
             f.playing = 0x07;
             f.period = 7;
             for (int k = 0; k < 3; ++k) f.code[static_cast<size_t>(k)] = wave(i % 7, k);
             if (i >= 60) f.code[1] += i < 120 ? 1 : 2;
         }},
        {"a wrong period", 200,
         [&](uint64_t i, sim::DacFrame& f) {
             // The same codes a period on, after other ones.
             f.playing = 0x01;
             f.period = 4;
             f.code[0] = static_cast<int32_t>(i % 3 == 0 ? 1 : i % 6);
         }},
        {"the same codes, other changes", 20,
         [&](uint64_t i, sim::DacFrame& f) {
             // Both channels change at the first frame, one of them after.
             f.playing = 0x03;
             f.period = 2;
             f.code[0] = i % 2 ? 2 : 1;
             f.code[1] = 1;
         }},
        {"other channels", 200,
         [&](uint64_t i, sim::DacFrame& f) {
             f.period = 5;
             f.playing = (i / 5) % 2 ? 0xFF : 0x03;
             for (int k = 0; k < 8; ++k)
                 if (f.playing & (1u << k)) f.code[static_cast<size_t>(k)] = wave(i % 5, k);
         }},
        {"long lines", 100,
         [&](uint64_t i, sim::DacFrame& f) {
             f.playing = 0xFF;
             f.period = 2;
             for (int k = 0; k < 8; ++k)
                 f.code[static_cast<size_t>(k)] = i % 2 ? INT32_MIN + k : -1000000000 - k;
         }},
        {"codes at 16 bits' ends and beyond", 100,
         [&](uint64_t i, sim::DacFrame& f) {
             // Each frame's entry is the last frame's.
             static const int32_t kEnds[] = {32766, 32767, 40000, -32767, -32768, -40000,
                                             70000, 32767, 70000, -32768, -40000};
             f.playing = 0x01;
             f.period = 1;
             f.code[0] = kEnds[i % 11];
         }},
        {"new periods and jumps", 300,
         [&](uint64_t i, sim::DacFrame& f) {
             f.playing = 0x03;
             f.period = i < 100 ? 5 : i < 200 ? 3 : 1 << 20;
             if (i >= 150) f.index = i + 1000;
             for (int k = 0; k < 2; ++k)
                 f.code[static_cast<size_t>(k)] = wave(f.index % (f.period > 5 ? 9 : f.period), k);
         }},
    };
    for (const Case& c : cases) {
        const std::string path = testproc::temp_path("repeating.vcd");
        std::FILE* out = std::fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        sim::Machine m;
        apps::Vcd vcd(out, apps::NamedPath{path, "--vcd"});
        vcd.start(m);
        std::vector<sim::DacFrame> frames;
        for (int i = 0; i < c.frames; ++i) {
            sim::DacFrame f{};
            f.index = static_cast<uint64_t>(i);
            f.time = (i + 1) * 100 * sim::kMicrosecond;
            c.make(f.index, f);
            frames.push_back(f);
        }
        std::string want;
        std::array<int32_t, sim::kDacChannels> last{};
        for (const sim::DacFrame& f : frames) {
            std::string lines;
            for (size_t k = 0; k < sim::kDacChannels; ++k) {
                if (!(f.playing & (1u << k)) || f.code[k] == last[k]) continue;
                last[k] = f.code[k];
                lines += "r" + std::to_string(f.code[k]) + " " + static_cast<char>('(' + k) + "\n";
            }
            if (!lines.empty()) want += "#" + std::to_string(f.time / sim::kMicrosecond) + "\n";
            want += lines;
        }
        // In runs of a few frames and alone.
        for (size_t i = 0; i < frames.size();) {
            const size_t n = std::min(frames.size() - i, i % 3 == 0 ? size_t{1} : size_t{13});
            vcd.dac_frames(frames.data() + i, n);
            i += n;
        }
        const sim::Time end = frames.back().time + 100 * sim::kMicrosecond;
        want += "#" + std::to_string(end / sim::kMicrosecond) + "\n";
        vcd.finish(end);
        EXPECT_EQ(vcd.error(), "") << c.name;
        EXPECT_EQ(body_of(testproc::read_file(path)), want) << c.name;
    }
}

}  // namespace
