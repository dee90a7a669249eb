// The value change dump's writer driven directly: what it writes of the
// frames it is shown.
#include "apps/recording/vcd.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>

#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "apps/host/endings.h"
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

// Frames of all eight DAC channels a sample period apart, every code
// changing at each, until their text is `bytes` long: given to `vcd`,
// their text added to `want`. Returns the time of the last.
sim::Time play_changing_frames(apps::Vcd& vcd, size_t bytes, std::string& want) {
    // A frame's text made in place (many megabytes of it: no temporaries).
    char text[16 * (sim::kDacChannels + 1)];
    int i = 0;
    while (want.size() < bytes) {
        ++i;
        sim::DacFrame f{};
        f.time = i * 100 * sim::kMicrosecond;
        f.index = static_cast<uint64_t>(i);
        f.playing = 0xFF;
        char* at = text;
        *at++ = '#';
        at = std::to_chars(at, std::end(text), i * 100).ptr;
        *at++ = '\n';
        for (size_t k = 0; k < sim::kDacChannels; ++k) {
            f.code[k] = static_cast<int32_t>((i * static_cast<int>(k + 1)) % 60001) - 30000;
            *at++ = 'r';
            at = std::to_chars(at, std::end(text), f.code[k]).ptr;
            *at++ = ' ';
            *at++ = static_cast<char>('(' + k);
            *at++ = '\n';
        }
        want.append(text, static_cast<size_t>(at - text));
        vcd.dac_frame(f);
    }
    return i * 100 * sim::kMicrosecond;
}

// What follows $dumpvars' $end; empty when the file has not got that far.
std::string body_of(const std::string& text) {
    const size_t dump = text.find("$dumpvars");
    const size_t end = dump == std::string::npos ? dump : text.find("$end\n", dump);
    return end == std::string::npos ? std::string() : text.substr(end + 5);
}

constexpr size_t kManyBytes = 12 << 20;

// A dump of many buffers' worth (written while the next is filled) comes
// out whole and in order.
TEST(VcdFile, ManyBuffersAreWrittenWholeInOrder) {
    const std::string path = testproc::temp_path("many.vcd");
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    sim::Machine m;
    apps::Vcd vcd(out, apps::NamedPath{path, "--vcd"});
    vcd.start(m);
    std::string want;
    vcd.finish(play_changing_frames(vcd, kManyBytes, want));
    EXPECT_EQ(vcd.error(), "");
    const std::string body = body_of(testproc::read_file(path));
    ASSERT_EQ(body.size(), want.size());
    EXPECT_TRUE(body == want);
}

constexpr rlim_t kFileLimit = 2 << 20;

// The child's part: the dump written where the file may grow to
// kFileLimit only, and what it says of it on the standard error.
[[noreturn]] void dump_into_a_limited_file(const std::string& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = kFileLimit;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) std::_Exit(3);
    sim::Machine m;
    apps::Vcd vcd(out, apps::NamedPath{path, "--vcd"});
    vcd.start(m);
    std::string want;
    vcd.finish(play_changing_frames(vcd, kManyBytes, want));
    std::fprintf(stderr, "%s\n", vcd.error().c_str());
    std::_Exit(0);
}

// Just past four buffers of a megabyte and a frame: the crash comes right
// after the fourth went to the file.
constexpr size_t kCrashBytes = 4 * ((1 << 20) + 256) + 256;

// The child's part: the dump, then a crash (the run's handlers on).
[[noreturn]] void dump_then_crash(const std::string& path) {
    apps::install_signal_flags();
    // On one processor the writer thread is seldom done with the last
    // buffer by the crash: the crash has to wait for it.
    cpu_set_t one;
    CPU_ZERO(&one);
    const int cpu = sched_getcpu();
    if (cpu >= 0) {
        CPU_SET(static_cast<size_t>(cpu), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) std::_Exit(3);
    sim::Machine m;
    apps::Vcd vcd(out, apps::NamedPath{path, "--vcd"});
    vcd.start(m);
    std::string want;
    play_changing_frames(vcd, kCrashBytes, want);
    raise(SIGSEGV);
    std::_Exit(0);
}

// The whole dump's text after $dumpvars, as written to nowhere.
std::string whole_dump(size_t bytes) {
    sim::Machine m;
    std::FILE* out = std::fopen("/dev/null", "w");
    if (!out) return {};
    apps::Vcd vcd(out, apps::NamedPath{"/dev/null", "--vcd"});
    vcd.start(m);
    std::string want;
    vcd.finish(play_changing_frames(vcd, bytes, want));
    return want;
}

// A write that fails (the file may grow no further) is said at the end,
// the file holding what went in before it.
TEST(VcdFile, AFailedWriteIsReportedAtTheEnd) {
    // Forked as it is (the file's name has the parent's process id in it).
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string path = testproc::temp_path("limited.vcd");
    EXPECT_EXIT(dump_into_a_limited_file(path), ::testing::ExitedWithCode(0),
                "^--vcd: cannot write \"" + path + "\": File too large\n$");
    const std::string text = testproc::read_file(path);
    EXPECT_EQ(text.size(), kFileLimit);
    const std::string body = body_of(text), want = whole_dump(kManyBytes);
    ASSERT_FALSE(body.empty());
    EXPECT_TRUE(want.compare(0, body.size(), body) == 0) << "a prefix of the dump";
}

// A crash leaves the file as written up to the buffer being filled: all
// that was handed to the file before is in it.
TEST(VcdFile, ACrashLeavesAllButTheBufferBeingFilled) {
    // Forked as it is (the file's name has the parent's process id in it).
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string path = testproc::temp_path("crash.vcd");
    const std::string want = whole_dump(kCrashBytes);
    // A few times: a writer that is done by the crash proves nothing.
    for (int crash = 0; crash < 3; ++crash) {
        EXPECT_EXIT(dump_then_crash(path), ::testing::KilledBySignal(SIGSEGV), "");
        const std::string body = body_of(testproc::read_file(path));
        ASSERT_FALSE(body.empty());
        EXPECT_TRUE(want.compare(0, body.size(), body) == 0) << "a prefix of the dump";
        // The buffer being filled holds at most a megabyte and a frame.
        EXPECT_LE(want.size() - body.size(), size_t{(1 << 20) + 256}) << crash;
    }
}

}  // namespace
