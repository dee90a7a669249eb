// The taps: what a whole run of the demo reports to the programs around the
// machine, and an ADC source that replaces the built-in generator.
#include "sim/taps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/demo/demo_fixture.h"

namespace {

struct Recorder : sim::DacListener, sim::LineListener {
    std::vector<sim::DacFrame> frames;
    std::vector<std::string> lines;
    void dac_frame(const sim::DacFrame& f) override { frames.push_back(f); }
    void dsp_run(sim::Time, bool run) override { lines.push_back(run ? "run" : "reset"); }
    void operation_start(sim::Time, uint32_t op, int32_t n) override {
        lines.push_back("start " + std::to_string(op) + " " + std::to_string(n));
    }
    void operation_end(sim::Time, int32_t error) override {
        lines.push_back("end " + std::to_string(error));
    }
    void fw_running(sim::Time, bool on) override { lines.push_back(on ? "busy" : "idle"); }
    void tone_on(sim::Time, uint16_t divisor) override {
        lines.push_back("tone " + std::to_string(divisor));
    }
    void tone_off(sim::Time) override { lines.push_back("silent"); }
    void key(sim::Time, uint16_t word) override { lines.push_back("key " + std::to_string(word)); }
    void page(sim::Time, uint16_t) override { ++pages; }
    int pages = 0;
};

// Channel k reads k x 1000 + the count, so each frame says where it came from.
struct CountingSource : sim::AdcSource {
    int32_t adc_sample(int channel, uint64_t index, sim::Time) override {
        return channel * 1000 + static_cast<int32_t>(index % 1000);
    }
};

class Taps : public DemoTest {};

TEST_F(Taps, CommandZeroReportsEveryFrameOfTheChannelsThatPlay) {
    start_machine();
    Recorder r;
    m().taps().add_dac_listener(&r);
    m().taps().add_line_listener(&r);
    run_program("<enter>0<wait 1><space><wait 1><esc>");
    ASSERT_FALSE(r.frames.empty());
    // 10 kHz: consecutive frames 100 us apart, counts from 0, all eight play.
    for (size_t i = 0; i < r.frames.size(); ++i) {
        ASSERT_EQ(r.frames[i].index, i);
        ASSERT_EQ(r.frames[i].playing, 0xFF);
        if (i) {
            ASSERT_EQ(r.frames[i].time - r.frames[i - 1].time, 100 * sim::kMicrosecond);
        }
    }
    // About a second of output, and the frames are the firmware's samples.
    EXPECT_GT(r.frames.size(), 9000u);
    const auto kept = m().firmware().dac_samples(3);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(r.frames.back().code[2], kept.back());
    // The lines: release, the operation, its end, the final reset.
    auto has = [&](const std::string& s) {
        return std::find(r.lines.begin(), r.lines.end(), s) != r.lines.end();
    };
    EXPECT_TRUE(has("run"));
    EXPECT_TRUE(has("start 257 8"));
    EXPECT_TRUE(has("busy"));
    EXPECT_TRUE(has("end 0"));
    EXPECT_TRUE(has("idle"));
    EXPECT_EQ(r.lines.back(), "reset");
    EXPECT_TRUE(has("key " + std::to_string(0x011B)));
    EXPECT_GT(r.pages, 0);
}

TEST_F(Taps, ASourceFeedsThePassThroughAndTheRefusedKeyBeeps) {
    start_machine();
    Recorder r;
    CountingSource source;
    m().taps().add_dac_listener(&r);
    m().taps().add_line_listener(&r);
    for (int k = 1; k <= 8; ++k) m().taps().set_adc_source(k, &source);
    run_program("<bs>3<enter>1<wait 0.5><space><wait 1>x<wait 1><esc>");
    ASSERT_GT(r.frames.size(), 1000u);
    for (const auto& f : r.frames) {
        ASSERT_EQ(f.playing, 0x07);  // three scan channels
        for (int k = 1; k <= 3; ++k)
            ASSERT_EQ(f.code[static_cast<size_t>(k - 1)],
                      k * 1000 + static_cast<int32_t>(f.index % 1000));
        ASSERT_EQ(f.code[3], 0);
    }
    // The refused "x" at the menu: the error beep's three tones.
    std::vector<std::string> tones;
    for (const auto& l : r.lines)
        if (l.rfind("tone ", 0) == 0) tones.push_back(l);
    const std::vector<std::string> beep = {"tone 1590", "tone 1455", "tone 1269"};
    ASSERT_GE(tones.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(tones.end() - 3, tones.end()), beep);
}

}  // namespace
