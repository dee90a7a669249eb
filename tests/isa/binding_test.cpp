// The ISA binding's own routing, over the simulated board: far memory by
// physical address, the keyboard ring in its own BIOS data area, the tick
// count from the time of day, the interrupt flag, the host block, and when
// it waits.
#include <string>

#include "platform/isa.h"
#include "platform/platform.h"
#include "sim/key_words.h"
#include "tests/isa/isa_fixture.h"
#include "tests/support/case_name.h"

namespace {

using isatest::IsaTest;

class IsaMemory : public IsaTest {};

// The window select code written, the window at its segment: a word stored
// through the binding lands in board memory, and reads back.
class IsaWindowBySegment : public IsaTest, public ::testing::WithParamInterface<int> {};

TEST_P(IsaWindowBySegment, ReachesBoardMemoryAtTheSegmentOfItsCode) {
    static const uint16_t segments[] = {0, 0xB800, 0xC000, 0xC800, 0xD000, 0xD800, 0xE000, 0xE800};
    config.board.window_code = static_cast<uint8_t>(GetParam());
    start();
    const uint16_t seg = segments[GetParam()];
    plat_pokew(seg, 0x0100, 0xBEEF);
    plat_pokew(seg, 0x7FFC, 0x1234);
    EXPECT_EQ(m().board().mem_read8(0x100), 0xEF);
    EXPECT_EQ(m().board().mem_read8(0x101), 0xBE);
    EXPECT_EQ(plat_peekw(seg, 0x0100), 0xBEEF);
    EXPECT_EQ(plat_peekw(seg, 0x7FFC), 0x1234);
    // The same physical address by another segment:offset.
    EXPECT_EQ(plat_peekw(static_cast<uint16_t>(seg + 0x10), 0x0000), 0xBEEF);
    // The other segments show nothing: an open bus.
    for (uint16_t other : segments) {
        if (other && other != seg) {
            EXPECT_EQ(plat_peekw(other, 0x0100), 0xFFFF) << std::hex << other;
        }
    }
}

Q7_INSTANTIATE_TEST_SUITE_P(Codes, IsaWindowBySegment, ::testing::Range(1, 8),
                            [](const auto& p) { return "code" + std::to_string(p.param); });

TEST_F(IsaMemory, BiosDataAreaIsTheBindingsOwnAndNeverReachesTheBus) {
    start();
    const int before = hw().accesses;
    // The ring's head and tail at 0040:001A/001C, both at its start.
    EXPECT_EQ(plat_peekw(0x40, 0x1A), 0x1E);
    EXPECT_EQ(plat_peekw(0x40, 0x1C), 0x1E);
    EXPECT_EQ(plat_peekw(0x40, 0x80), 0x1E);
    EXPECT_EQ(plat_peekw(0x40, 0x82), 0x3E);
    // 0000:041A is the same word.
    EXPECT_EQ(plat_peekw(0, 0x41A), 0x1E);
    plat_pokew(0x40, 0x50, 0x4242);
    EXPECT_EQ(pc().bios().read16(0x450), 0x4242);
    EXPECT_EQ(hw().accesses, before);
}

// A board word in one call: the low half at the offset, the high half two
// above it within the segment (from 0xFFFE it wraps to offset 0).
TEST_F(IsaMemory, BoardWordGoesAsItsTwoHalves) {
    start();
    plat_pokedw(0xD000, 0x0200, 0xDEADBEEF);
    EXPECT_EQ(m().board().mem_read32(0x200), 0xDEADBEEFu);
    plat_pokedw(0xD000, 0x7FFE, 0x5555AAAA);  // the high half past the window: lost
    EXPECT_EQ(plat_peekw(0xD000, 0x7FFE), 0xAAAA);
    EXPECT_EQ(plat_peekw(0xD800, 0x0000), 0xFFFF);
    plat_pokedw(0x45, 0xFFFE, 0x43431111);  // 0045:0000 is 0000:0450
    EXPECT_EQ(pc().bios().read16(0x450), 0x4343);
}

TEST_F(IsaMemory, OutsideTheDataAreaAndTheUpperMemoryAreaIsAnOpenBus) {
    start();
    const int before = hw().accesses;
    plat_pokew(0x1000, 0, 0x1111);
    EXPECT_EQ(plat_peekw(0x1000, 0), 0xFFFF);
    EXPECT_EQ(plat_peekw(0x9000, 0xFFFF), 0xFFFF);  // straddles 0xA0000
    EXPECT_EQ(plat_peekw(0xF000, 0xFFFF), 0xFFFF);  // straddles 1 MB
    EXPECT_EQ(plat_peekw(0xFFFF, 0x0010), 0xFFFF);  // past 1 MB
    EXPECT_EQ(hw().accesses, before);
    // The upper memory area's first and last words reach the hardware.
    plat_peekw(0xA000, 0);
    plat_peekw(0xF000, 0xFFFE);
    EXPECT_EQ(hw().accesses, before + 2);
}

TEST_F(IsaMemory, PortsGoToTheHardwareAsTheyAre) {
    start();
    plat_outw(0x350, 0x0005);
    EXPECT_EQ(m().board().page_register(), 5);
    EXPECT_EQ(plat_inw(0x350), 0x0005);
    plat_outb(0x753, 0xF1);
    EXPECT_EQ(plat_inb(0x753), 0xF1);
    EXPECT_EQ(plat_inb(0x353), 0x01);  // the ID byte of the default board
    ASSERT_EQ(m().bus().io_log().size(), 5u);
    EXPECT_EQ(m().bus().io_log()[0].kind, sim::IoAccess::Out16);
}

// --- The keyboard ring -------------------------------------------------------------

class IsaKeyboard : public IsaTest {};

TEST_F(IsaKeyboard, KeysTypedEnterTheRingAndTheBiosReadTakesThemInOrder) {
    start();
    pc().press(sim::keys::kEsc);
    pc().press(0x1E61);
    EXPECT_EQ(plat_peekw(0x40, 0x1C), 0x22);
    EXPECT_EQ(plat_peekw(0x40, 0x1E), sim::keys::kEsc);
    EXPECT_EQ(plat_bios_read_key(), sim::keys::kEsc);
    EXPECT_EQ(plat_dos_read_char_no_echo(), 0x61);
    EXPECT_EQ(plat_peekw(0x40, 0x1A), plat_peekw(0x40, 0x1C));
}

TEST_F(IsaKeyboard, WhileInterruptsAreOffKeysWaitAndComeInWhenTheyAreOn) {
    start();
    plat_disable_interrupts();
    pc().press(sim::keys::kSpace);
    EXPECT_EQ(plat_peekw(0x40, 0x1A), plat_peekw(0x40, 0x1C));
    plat_enable_interrupts();
    EXPECT_NE(plat_peekw(0x40, 0x1A), plat_peekw(0x40, 0x1C));
    EXPECT_EQ(plat_bios_read_key(), sim::keys::kSpace);
}

TEST_F(IsaKeyboard, ReadKeyWaitsOnTheHostWithInterruptsOnUntilAKeyComes) {
    start();
    host().type(pc(), "<wait 2>x");
    plat_disable_interrupts();
    EXPECT_EQ(plat_bios_read_key(), 0x2D78);
    EXPECT_FALSE(pc().interrupts_enabled());
    EXPECT_GT(host().idles, 0);
    EXPECT_GE(m().clock().now(), 2 * sim::kSecond);
}

TEST_F(IsaKeyboard, AFullRingDropsTheKey) {
    start();
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(pc().press(static_cast<uint16_t>(0x0231 + i)));
    EXPECT_FALSE(pc().press(0x0240));
    EXPECT_EQ(pc().bios().keys_waiting(), 15);
    EXPECT_EQ(pc().bios().keys_dropped(), 1);
    // q7isa_press reaches the current Pc.
    EXPECT_EQ(q7isa_press(0x0241), 0);
    EXPECT_EQ(pc().bios().keys_dropped(), 2);
}

// --- Waiting -------------------------------------------------------------------------

class IsaWaiting : public IsaTest {};

TEST_F(IsaWaiting, PollingTheRingWithNothingElseWaitsOnTheHost) {
    start();
    const int64_t before = m().clock().now();
    for (int i = 0; i < isa::Pc::kIdleReads; ++i) plat_peekw(0x40, 0x1A);
    EXPECT_EQ(host().idles, 1);
    // Until the next tick.
    EXPECT_EQ(host().last_until, isa::time_of_tick(isa::ticks_at(before) + 1));
}

TEST_F(IsaWaiting, PollingTheBoardNeverWaits) {
    start();
    for (int i = 0; i < 10 * isa::Pc::kIdleReads; ++i) {
        plat_inb(0x353);
        plat_peekw(0x40, 0x1A);
        plat_bios_tick_count();
    }
    EXPECT_EQ(host().idles, 0);
    // The host is still asked for input and signals now and then.
    EXPECT_GT(host().pumps, 0);
}

TEST_F(IsaWaiting, PollingTheTickCountAloneWaitsForTheNextTick) {
    start();
    const uint32_t first = plat_bios_tick_count();
    uint32_t t = first;
    while (t == first) t = plat_bios_tick_count();
    EXPECT_EQ(t, first + 1);
    EXPECT_GT(host().idles, 0);
    EXPECT_LT(host().time_reads, 4 * isa::Pc::kIdleReads);
}

// --- The tick count --------------------------------------------------------------------

struct TickCase {
    const char* name;
    int64_t time_of_day;
    uint32_t ticks;
};

class IsaTicks : public ::testing::TestWithParam<TickCase> {};

TEST_P(IsaTicks, AreTheTimeOfDayAt1193180Over65536PerSecond) {
    EXPECT_EQ(isa::ticks_at(GetParam().time_of_day), GetParam().ticks);
}

constexpr int64_t kS = 1000000000;
Q7_INSTANTIATE_TEST_SUITE_P(
    Times, IsaTicks,
    ::testing::Values(TickCase{"midnight", 0, 0}, TickCase{"just_before_first", 54925493, 0},
                      TickCase{"first", 54925494, 1}, TickCase{"one_second", kS, 18},
                      TickCase{"one_hour", 3600 * kS, 65543},
                      TickCase{"noon", 12 * 3600 * kS, 786520},
                      TickCase{"last_instant", isa::kDayNs - 1, isa::kLastTick},
                      TickCase{"leap_second_clamped", isa::kDayNs + kS, isa::kLastTick}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(IsaTickTimes, EachTickBeginsWhereTheCountFirstReadsIt) {
    for (uint32_t t : {1u, 2u, 18u, 1000u, 786520u, isa::kLastTick}) {
        const int64_t at = isa::time_of_tick(t);
        EXPECT_EQ(isa::ticks_at(at), t) << t;
        EXPECT_EQ(isa::ticks_at(at - 1), t - 1) << t;
    }
    EXPECT_EQ(isa::time_of_tick(isa::kLastTick + 1), isa::kDayNs);
}

TEST_F(IsaWaiting, TheTickCountFollowsTheHostsTimeOfDayAndRestartsAtMidnight) {
    start();
    host().start_of_day = isa::kDayNs - 2 * kS;
    EXPECT_EQ(plat_bios_tick_count(), isa::ticks_at(isa::kDayNs - 2 * kS));
    m().clock().run_until(3 * kS);
    EXPECT_EQ(plat_bios_tick_count(), isa::ticks_at(kS));
}

// --- The host block and the cursor -----------------------------------------------------

TEST_F(IsaMemory, HostBlockComesFromTheHeapAndGoesBack) {
    start();
    void* p = plat_dos_alloc(200000);
    ASSERT_NE(p, nullptr);
    static_cast<char*>(p)[199999] = 1;
    EXPECT_EQ(pc().blocks_live(), 1);
    plat_dos_free(p);
    plat_dos_free(nullptr);
    EXPECT_EQ(pc().blocks_live(), 0);
}

TEST_F(IsaMemory, CursorServicesKeepTheirState) {
    start();
    plat_bios_set_cursor_pos(3, 7);
    plat_bios_set_cursor_shape(0x2000);
    uint8_t row, column;
    uint16_t shape;
    plat_bios_get_cursor(&row, &column, &shape);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 7);
    EXPECT_EQ(shape, 0x2000);
}

TEST_F(IsaMemory, HoldingTheDspInResetClearsControlBitZeroAlone) {
    start();
    plat_outb(0x352, 0x31);
    ASSERT_TRUE(m().board().dsp_running());
    isa::hold_dsp_in_reset(hw(), 0x350);
    EXPECT_EQ(m().board().control(), 0x30);
}

// At a crash the control register is written once, from what was last
// written to it: no read of the board in the handler.
TEST_F(IsaMemory, AtACrashTheResetIsOneWriteOfTheLastValueWritten) {
    start();
    plat_outb(0x352, 0x31);
    ASSERT_TRUE(m().board().dsp_running());
    const int before = hw().accesses;
    isa::hold_dsp_in_reset_at_crash(hw(), pc(), 0x350);
    EXPECT_EQ(hw().accesses - before, 1);
    EXPECT_EQ(m().board().control(), 0x30);
}

// A control register the program never wrote is read first, as the exit
// path does, its other bits kept.
TEST_F(IsaMemory, AtACrashBeforeAnyControlWriteTheRegisterIsReadFirst) {
    start();
    m().bus().out8(0x352, 0x21);  // as another program left it
    isa::hold_dsp_in_reset_at_crash(hw(), pc(), 0x350);
    EXPECT_EQ(m().board().control(), 0x20);
}

// --- In a program of one's own -------------------------------------------------------

// q7isa_open asks what the first door call would ask, and says what this
// machine answers: the refusal of the real steps, one line, cut to the room
// given. (The tests assume no port access here, as the program's do; where
// there is some, it only opens the kernel's access, touching no port.)
TEST(IsaOpen, SaysWhatTheRealStepsAnswer) {
    const std::string expected = isa::check_access(*isa::real_access());
    char refusal[512] = "unset";
    const int r = q7isa_open(refusal, sizeof refusal);
    if (expected.empty()) {
        EXPECT_EQ(r, 0);
        return;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(refusal, expected);
    EXPECT_EQ(std::string(refusal).find('\n'), std::string::npos);
    char cut[8];
    EXPECT_EQ(q7isa_open(cut, sizeof cut), -1);
    EXPECT_EQ(std::string(cut), expected.substr(0, 7));
    EXPECT_EQ(q7isa_open(nullptr, 0), -1);
}

}  // namespace
