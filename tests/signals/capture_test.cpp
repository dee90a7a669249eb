// The DAC capture: the grid the frames are placed on, and the files it
// writes, read back with libsndfile.
#include "apps/signals/capture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/sound_file.h"

namespace {

using sim::kMicrosecond;
using testproc::read_file;
using testproc::read_sound;
using testproc::Sound;

// --- The grid, with frames made up -------------------------------------------------

struct Captured {
    sim::Machine machine{sim::MachineConfig{}};
    std::shared_ptr<apps::DacCapture> capture;
    std::string wav, csv;

    explicit Captured(apps::DacWavFormat format = apps::DacWavFormat::Pcm16) {
        apps::CaptureOptions o;
        // Each output pairs its path with the option that asked for it.
        o.wav = {wav = testproc::temp_path("grid.wav"), "--dac-wav"};
        o.csv = {csv = testproc::temp_path("grid.csv"), "--dac-csv"};
        o.wav_format = format;
        apps::Outputs outputs;
        // The files are opened before the capture is made from them. `outputs` is gone when the
        // constructor returns, so the capture can't rely on it afterwards.
        EXPECT_EQ(outputs.open({o.wav, o.csv}, {}), "");
        apps::Made made = apps::make_capture(o, outputs);
        EXPECT_EQ(made.error, "");
        capture = std::dynamic_pointer_cast<apps::DacCapture>(made.attachment);
        // The helpers below reach the capture only through the machine's taps, so it must be
        // attached before any of them is called.
        capture->attach(machine);
    }
    // The time of the release becomes frame 0 of the grid; without one the capture writes no
    // frames.
    void release(sim::Time t) {
        for (auto* l : machine.taps().line_listeners()) l->dsp_run(t, true);
    }
    // Codes are indexed from 0, and bit k - 1 of `playing` says whether channel k plays in this
    // frame.
    void frame(sim::Time t, std::array<int32_t, 8> codes, uint8_t playing) {
        sim::DacFrame f{};
        f.time = t;
        f.code = codes;
        f.playing = playing;
        machine.taps().dac_frame(f);
    }
    // Runs the clock on to `t` and finishes.
    void finish_at(sim::Time t) {
        // Frames carry their own times and don't move the clock, so it has to be run on here: the
        // time at the finish decides how many frames the files hold.
        machine.clock().run_until(t);
        capture->finish(machine);
    }
};

TEST(DacGrid, FramesGoToTheNearestTickAndChannelsHoldTheirLastCode) {
    Captured m;
    // An origin other than 0 shows that ticks are counted from the release and not from the start
    // of simulated time.
    const sim::Time origin = 1234 * kMicrosecond;
    m.release(origin);
    // An operation whose clock is 40 us off the grid: frames 3, 4, 5.
    const sim::Time start = origin + 340 * kMicrosecond;
    // 340 us is nearest to tick 3 at 300 us; the next two, at 440 and 540 us, go to ticks 4 and 5.
    m.frame(start, {1, 2, 0, 0, 0, 0, 0, 0}, 0x03);
    m.frame(start + 100 * kMicrosecond, {3, 4, 0, 0, 0, 0, 0, 0}, 0x03);
    m.frame(start + 200 * kMicrosecond, {5, 6, 0, 0, 0, 0, 0, 0}, 0x03);
    // Another, 60 us past the grid (to the next tick), on channel 2 only:
    // frames 9 and 10; channel 1 holds 5.
    m.frame(origin + 860 * kMicrosecond, {0, 7, 0, 0, 0, 0, 0, 0}, 0x02);
    // 960 us rounds up to tick 10, which the frame at 1000 us below then finds taken.
    m.frame(origin + 960 * kMicrosecond, {0, 8, 0, 0, 0, 0, 0, 0}, 0x02);
    // On the same tick as the frame before: the file keeps the first, the
    // DAC holds the second.
    m.frame(origin + 1000 * kMicrosecond, {0, 9, 0, 0, 0, 0, 0, 0}, 0x02);
    m.finish_at(origin + 1450 * kMicrosecond);  // frames 0..14

    const Sound s = read_sound(m.wav);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.info.channels, 8);
    EXPECT_EQ(s.info.samplerate, 10000);
    EXPECT_EQ(s.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(s.frames(), 15u);
    // Channel 1 is 0 until its first frame at tick 3. The 0 codes in the later frames are ignored,
    // because its playing bit is clear, and it holds 5.
    const std::vector<int32_t> ch1 = {0, 0, 0, 1, 3, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    // Channel 2 holds 6 over ticks 6 to 8. Tick 10 keeps 8, the first code placed there, and the 9
    // that came second shows from tick 11 on.
    const std::vector<int32_t> ch2 = {0, 0, 0, 2, 4, 6, 6, 6, 6, 7, 8, 9, 9, 9, 9};
    for (size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(s.at(i, 1), ch1[i]) << i;
        EXPECT_EQ(s.at(i, 2), ch2[i]) << i;
        for (int k = 3; k <= 8; ++k) EXPECT_EQ(s.at(i, k), 0);
    }
    EXPECT_EQ(s.comment, "q7sim DAC capture: frame 0 at simulated time 0.001234000 s");

    // The CSV: the same frames, with their simulated times.
    std::istringstream csv(read_file(m.csv));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "time_s,dac1,dac2,dac3,dac4,dac5,dac6,dac7,dac8");
    std::getline(csv, line);
    EXPECT_EQ(line, "0.001234000,0,0,0,0,0,0,0,0");
    // Three more lines lead to frame 3. Its time is the tick's, 1234 + 300 = 1534 us, not the 1574
    // us at which the frame was played.
    for (int i = 1; i < 4; ++i) std::getline(csv, line);
    EXPECT_EQ(line, "0.001534000,1,2,0,0,0,0,0,0");
    int rest = 0;
    while (std::getline(csv, line)) ++rest;
    // 15 frames less the 4 already read.
    EXPECT_EQ(rest, 11);
    EXPECT_EQ(m.capture->error(), "");
    EXPECT_EQ(m.capture->notice(), "");
}

struct FormatCase {
    const char* name;
    apps::DacWavFormat format;
    int subformat;
    std::vector<int32_t> stored;  // what the file holds for the codes below
    uint64_t clipped;
};
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class DacWavFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DacWavFormats, HoldTheCodes) {
    const auto& c = GetParam();
    Captured m(c.format);
    m.release(0);
    m.frame(0, {-1, 32767, -32768, 40000, -40000, 1 << 20, 16384, 0}, 0xFF);
    // Finishing at the moment of the release still gives one frame, the one on tick 0.
    m.finish_at(0);
    const Sound s = read_sound(m.wav);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.info.format & SF_FORMAT_SUBMASK, c.subformat);
    ASSERT_EQ(s.frames(), 1u);
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(s.at(0, k), c.stored[static_cast<size_t>(k - 1)]) << k;
    if (c.format == apps::DacWavFormat::Float) {
        // Channel 7 holds 16384, and 16384 / 32768 is exactly 0.5, so full scale in the float file
        // is 32768 codes.
        EXPECT_EQ(s.floats[6], 0.5f);
    }
    EXPECT_EQ(m.capture->clipped(), c.clipped);
    // The three are 40000, -40000 and 1 << 20; 32767 and -32768 are the limits themselves and
    // don't count.
    EXPECT_EQ(m.capture->notice(), c.clipped
                                       ? "--dac-wav: 3 samples clipped to 16 bits, -32768 to 32767 "
                                         "(--dac-wav-format pcm32 or float keeps them)"
                                       : "");
    // The CSV holds the codes as they are.
    EXPECT_NE(read_file(m.csv).find("\n0.000000000,-1,32767,-32768,40000,-40000,1048576,16384,0\n"),
              std::string::npos);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Formats, DacWavFormats,
    ::testing::Values(FormatCase{"Pcm16",
                                 apps::DacWavFormat::Pcm16,
                                 SF_FORMAT_PCM_16,
                                 {-1, 32767, -32768, 32767, -32768, 32767, 16384, 0},
                                 3},
                      FormatCase{"Pcm32",
                                 apps::DacWavFormat::Pcm32,
                                 SF_FORMAT_PCM_32,
                                 {-1, 32767, -32768, 40000, -40000, 1 << 20, 16384, 0},
                                 0},
                      FormatCase{"Float",
                                 apps::DacWavFormat::Float,
                                 SF_FORMAT_FLOAT,
                                 {-1, 32767, -32768, 40000, -40000, 1 << 20, 16384, 0},
                                 0}),
    q7test::PrintedName{});

TEST(DacGrid, NoReleaseGivesAnEmptyValidFile) {
    Captured m;
    // 5 ms would span 50 ticks, but with no release there is no origin to count them from. The CSV
    // still gets its header line.
    m.finish_at(5 * sim::kMillisecond);
    const Sound s = read_sound(m.wav);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.frames(), 0u);
    EXPECT_EQ(read_file(m.csv), "time_s,dac1,dac2,dac3,dac4,dac5,dac6,dac7,dac8\n");
}

}  // namespace
