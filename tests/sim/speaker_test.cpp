// The simulated interval timer's counter 2 and the speaker gate: which port
// writes make a tone, and the tone events they leave.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/support/case_name.h"

namespace sim {
namespace {

class SpeakerTest : public ::testing::Test {
   protected:
    SpeakerTest() : use_(m_) {}

    // What a program does to start and stop a tone.
    void sound(uint16_t divisor) {
        m_.bus().out8(0x61, m_.bus().in8(0x61) | 3);
        m_.bus().out8(0x43, 0xB6);
        m_.bus().out8(0x42, static_cast<uint8_t>(divisor & 0xFF));
        m_.bus().out8(0x42, static_cast<uint8_t>(divisor >> 8));
    }
    void silence() { m_.bus().out8(0x61, static_cast<uint8_t>(m_.bus().in8(0x61) & ~3)); }
    void wait(Time t) { m_.clock().run_until(m_.clock().now() + t); }
    // The trace's tone events as "on DIVISOR" / "off".
    std::vector<std::string> events() {
        m_.speaker().tones();  // settles a burst still open
        std::vector<std::string> out;
        for (const auto& e : m_.trace().events()) {
            if (e.name == "tone-on") out.push_back("on " + e.args);
            if (e.name == "tone-off") out.push_back("off");
        }
        return out;
    }
    using V = std::vector<std::string>;

    Machine m_;
    Machine::Use use_;
};

TEST_F(SpeakerTest, OneBurstIsOneToneStampedAtItsLastWrite) {
    m_.clock().run_until(10 * kMillisecond);
    sound(1590);
    const Time on = m_.clock().now();  // the high byte's write
    wait(kMillisecond);
    silence();
    const Time off = m_.clock().now();
    EXPECT_EQ(events(), (V{"on 1590", "off"}));
    const auto& tones = m_.speaker().tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].divisor, 1590);
    EXPECT_EQ(tones[0].on_time, on);
    EXPECT_EQ(tones[0].off_time, off);
    EXPECT_NEAR(tones[0].hz(), 750.4, 0.1);
}

// Port 0x61 bit 0 gates counter 2, bit 1 passes its output to the speaker;
// it sounds only with both.
class SpeakerGate : public SpeakerTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpeakerGate, SoundsOnlyWithBothBitsSet) {
    m_.bus().out8(0x43, 0xB6);
    m_.bus().out8(0x42, 0x2F);
    m_.bus().out8(0x42, 0x05);
    m_.bus().out8(0x61, static_cast<uint8_t>(0xFC | GetParam()));
    EXPECT_EQ(m_.speaker().sounding(), GetParam() == 3);
    EXPECT_EQ(m_.bus().in8(0x61), 0xFC | GetParam());  // reads back what was written
}

Q7_INSTANTIATE_TEST_SUITE_P(Bits, SpeakerGate, ::testing::Values(0, 1, 2, 3),
                            q7test::named_by([](int bits) {
                                return "Gate" + std::to_string(bits & 1) + "_Speaker" +
                                       std::to_string(bits >> 1);
                            }));

TEST_F(SpeakerTest, OffThenOnAgainIsTwoTonesEvenAtTheSamePitch) {
    sound(1491);
    wait(kMillisecond);
    silence();
    sound(1491);  // straight after, as two beeps in a row do
    wait(kMillisecond);
    silence();
    EXPECT_EQ(events(), (V{"on 1491", "off", "on 1491", "off"}));
}

TEST_F(SpeakerTest, NewCountWhileSoundingEndsOneToneAndStartsTheNext) {
    sound(1590);
    wait(kMillisecond);
    sound(1455);
    wait(kMillisecond);
    sound(1455);  // the same count again changes nothing that sounds
    wait(kMillisecond);
    silence();
    EXPECT_EQ(events(), (V{"on 1590", "off", "on 1455", "off"}));
}

TEST_F(SpeakerTest, ControlWordStopsTheCounterUntilItsCountIsLoaded) {
    sound(1590);
    wait(kMillisecond);
    m_.bus().out8(0x43, 0xB6);
    m_.bus().out8(0x42, 0x2F);  // low byte only: still no count
    wait(kMillisecond);
    EXPECT_FALSE(m_.speaker().sounding());
    m_.bus().out8(0x42, 0x05);
    wait(kMillisecond);
    EXPECT_TRUE(m_.speaker().sounding());
    EXPECT_EQ(m_.speaker().divisor(), 0x052F);
    EXPECT_EQ(events(), (V{"on 1590", "off", "on 1327"}));
}

TEST_F(SpeakerTest, OldCountDoesNotSoundWhileANewOneIsBeingLoaded) {
    sound(1590);
    wait(kMillisecond);
    silence();
    wait(kMillisecond);
    sound(29829);  // the gate opens on the old count for a moment
    wait(kMillisecond);
    EXPECT_EQ(events(), (V{"on 1590", "off", "on 29829"}));
}

struct AccessCase {
    uint8_t control;
    std::vector<uint8_t> bytes;
    uint16_t divisor;
};
void PrintTo(const AccessCase& c, std::ostream* os) {
    *os << "Control" << q7test::hex(c.control, 2);
}

class SpeakerAccessModes : public SpeakerTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(SpeakerAccessModes, CountLoadsAsTheControlWordSays) {
    m_.bus().out8(0x61, 3);
    m_.bus().out8(0x43, GetParam().control);
    for (uint8_t b : GetParam().bytes) m_.bus().out8(0x42, b);
    EXPECT_TRUE(m_.speaker().sounding());
    EXPECT_EQ(m_.speaker().divisor(), GetParam().divisor);
}

Q7_INSTANTIATE_TEST_SUITE_P(Modes, SpeakerAccessModes,
                            ::testing::Values(AccessCase{0xB6, {0x34, 0x12}, 0x1234},
                                              AccessCase{0x96, {0x34}, 0x0034},
                                              AccessCase{0xA6, {0x12}, 0x1200},
                                              AccessCase{0xB4, {0x34, 0x12}, 0x1234}),  // mode 2
                            q7test::PrintedName{});

TEST_F(SpeakerTest, OneShotModeMakesNoTone) {
    m_.bus().out8(0x61, 3);
    m_.bus().out8(0x43, 0xB0);  // mode 0
    m_.bus().out8(0x42, 0x34);
    m_.bus().out8(0x42, 0x12);
    EXPECT_FALSE(m_.speaker().sounding());
    EXPECT_TRUE(events().empty());
}

// Counter 2 sounds in the periodic modes 2 and 3, and in 6 and 7, which are
// the same two; the one-shot and strobe modes make no tone.
class SpeakerCounterModes : public SpeakerTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpeakerCounterModes, OnlyPeriodicModesSound) {
    const int mode = GetParam();
    m_.bus().out8(0x61, 3);
    m_.bus().out8(0x43, static_cast<uint8_t>(0xB0 | mode << 1));
    m_.bus().out8(0x42, 0x34);
    m_.bus().out8(0x42, 0x12);
    const bool periodic = mode == 2 || mode == 3 || mode == 6 || mode == 7;
    EXPECT_EQ(m_.speaker().sounding(), periodic);
    EXPECT_EQ(m_.speaker().divisor(), 0x1234);
    EXPECT_EQ(events(), periodic ? V{"on 4660"} : V{});
}

Q7_INSTANTIATE_TEST_SUITE_P(Modes, SpeakerCounterModes, ::testing::Range(0, 8),
                            q7test::named_by([](int mode) {
                                return "Mode" + std::to_string(mode);
                            }));

struct IgnoredControlCase {
    const char* name;
    uint8_t control;
};
void PrintTo(const IgnoredControlCase& c, std::ostream* os) {
    *os << c.name;
}

class SpeakerIgnoredControlWords : public SpeakerTest,
                                   public ::testing::WithParamInterface<IgnoredControlCase> {};

// A latch command for counter 2 and any word for another counter (or the
// read-back command) leave counter 2 counting: the tone goes on, and the
// next two count bytes still load low, then high.
TEST_P(SpeakerIgnoredControlWords, LeaveTheToneAlone) {
    sound(1590);
    m_.bus().out8(0x43, GetParam().control);
    EXPECT_TRUE(m_.speaker().sounding());
    EXPECT_EQ(m_.speaker().divisor(), 1590);
    m_.bus().out8(0x42, 0x34);
    m_.bus().out8(0x42, 0x12);
    EXPECT_EQ(events(), (V{"on 1590", "off", "on 4660"}));
}

Q7_INSTANTIATE_TEST_SUITE_P(Words, SpeakerIgnoredControlWords,
                            ::testing::Values(IgnoredControlCase{"LatchCounter2", 0x80},
                                              IgnoredControlCase{"Counter0", 0x36},
                                              IgnoredControlCase{"Counter1", 0x76},
                                              IgnoredControlCase{"ReadBack", 0xE8}),
                            q7test::PrintedName{});

TEST_F(SpeakerTest, PortsReadBackTheGateAndTheCountsLowByte) {
    m_.bus().out8(0x61, 0xFC);
    m_.bus().out8(0x43, 0xB6);
    m_.bus().out8(0x42, 0x34);
    m_.bus().out8(0x42, 0x12);
    EXPECT_EQ(m_.bus().in8(0x61), 0xFC);
    EXPECT_EQ(m_.bus().in8(0x42), 0x34);
    EXPECT_EQ(m_.bus().in8(0x43), 0xFF);    // the control word does not read back
    EXPECT_FALSE(m_.speaker().sounding());  // bits 0 and 1 clear
}

TEST_F(SpeakerTest, CountZeroIsTheLowestTone) {
    sound(0);
    ASSERT_EQ(m_.speaker().tones().size(), 1u);
    EXPECT_NEAR(m_.speaker().tones()[0].hz(), 18.2, 0.01);
}

TEST_F(SpeakerTest, BurstSettlesWithoutAnotherAccessAfterTwentyMicroseconds) {
    sound(1269);
    EXPECT_TRUE(m_.speaker().pending());
    wait(25 * kMicrosecond);
    EXPECT_FALSE(m_.speaker().pending());
    EXPECT_EQ(m_.trace().named("tone-on").size(), 1u);
}

TEST_F(SpeakerTest, ToneLengthCountsTickIncrementsAcrossMidnight) {
    m_.bios().set_tick_count(0x1800AE);
    m_.clock().run_until(m_.clock().now() + kMillisecond);
    sound(29829);
    m_.clock().run_until(m_.bios().next_tick_time());
    m_.clock().run_until(m_.bios().next_tick_time());
    m_.clock().run_until(m_.bios().next_tick_time() + kMillisecond);
    silence();
    const auto& tones = m_.speaker().tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].on_tick, 0x1800AEu);
    EXPECT_EQ(tones[0].off_tick, 1u);
    EXPECT_EQ(tones[0].ticks(), 3u);
}

TEST_F(SpeakerTest, ClearKeepsTheToneThatStillSounds) {
    sound(1590);
    wait(kMillisecond);
    silence();
    sound(1491);
    wait(kMillisecond);
    m_.speaker().clear();
    ASSERT_EQ(m_.speaker().tones().size(), 1u);
    EXPECT_TRUE(m_.speaker().tones()[0].sounding());
    silence();
    ASSERT_EQ(m_.speaker().tones().size(), 1u);
    EXPECT_EQ(m_.speaker().tones()[0].divisor, 1491);
    EXPECT_FALSE(m_.speaker().tones()[0].sounding());
}

}  // namespace
}  // namespace sim
