// The simulated PC's bus, clock and devices, driven directly.
#include "sim/machine.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(MachineClock, PollingJumpsToTheNextTick) {
    Machine m;
    const uint32_t t0 = m.bios_tick_count();
    // A program that polls the tick count sees it advance without burning
    // a real second.
    uint32_t t = t0;
    int reads = 0;
    while (t < t0 + 18) {
        t = m.bios_tick_count();
        ++reads;
    }
    EXPECT_LT(reads, 18 * 100);
    EXPECT_NEAR(to_seconds(m.now()), 18 / 18.2065, 0.06);
}

TEST(MachineClock, EventsRunWhenTheClockPassesThem) {
    Machine m;
    bool fired = false;
    m.schedule(5 * kMillisecond, [&] { fired = true; });
    m.run_until(4 * kMillisecond);
    EXPECT_FALSE(fired);
    m.run_until(6 * kMillisecond);
    EXPECT_TRUE(fired);
}

TEST(MachineClock, TimeLimitHalts) {
    MachineConfig c;
    c.time_limit = kSecond;
    Machine m(c);
    EXPECT_THROW(
        {
            for (;;) m.bios_tick_count();
        },
        Halt);
}

TEST(BoardWindow, WindowShowsThePageOfThePageRegister) {
    Machine m;  // type 0x0100 at 0x350, window code 4: segment 0xD000
    m.out16(0x350, 3);
    m.poke16(0xD000, 0x10, 0xBEEF);
    EXPECT_EQ(m.board().mem_read32(3 * 0x8000 + 0x10) & 0xFFFF, 0xBEEFu);
    EXPECT_EQ(m.peek16(0xD000, 0x10), 0xBEEF);
    m.out16(0x350, 4);
    EXPECT_EQ(m.peek16(0xD000, 0x10), 0);
    EXPECT_EQ(m.peek16(0xC800, 0x10), 0xFFFF);  // nothing there
}

TEST(BoardPorts, IndexedRegistersAndNoEcho) {
    MachineConfig c;
    c.board.serial = 0x0A;
    c.board.index_no_echo = {0xE0};
    Machine m(c);
    m.out8(0x350 + 0x403, 0xF0);
    EXPECT_EQ(m.in8(0x350 + 0x403), 0xF0);
    EXPECT_EQ(m.in8(0x353), 0x0A);
    m.out8(0x350 + 0x403, 0xE0);
    EXPECT_NE(m.in8(0x350 + 0x403), 0xE0);
}

TEST(Speaker, ToneBurstIsOneEvent) {
    Machine m;
    m.out8(0x61, m.in8(0x61) | 3);
    m.out8(0x43, 0xB6);
    m.out8(0x42, 1590 & 0xFF);
    m.out8(0x42, 1590 >> 8);
    m.run_until(m.now() + kMillisecond);
    m.out8(0x61, m.in8(0x61) & ~3);
    m.run_until(m.now() + kMillisecond);
    ASSERT_EQ(m.speaker().tones().size(), 1u);
    EXPECT_EQ(m.speaker().tones()[0].divisor, 1590);
    ASSERT_EQ(m.trace().named("tone-on").size(), 1u);
    EXPECT_EQ(m.trace().named("tone-on")[0].args, "1590");
    EXPECT_EQ(m.trace().named("tone-off").size(), 1u);
}

// With the window off, low memory (the BIOS data area among it) must stay
// what it is: nothing of the board answers there.
TEST(BoardWindow, WindowOffLeavesLowMemoryAlone) {
    MachineConfig c;
    c.board.window_code = 0;
    Machine m(c);
    m.poke16(0x0040, 0x1C, 0x0022);
    EXPECT_EQ(m.peek16(0x0040, 0x1C), 0x0022);
    m.poke16(0x0000, 0x10, 0x1234);
    EXPECT_EQ(m.peek16(0x0000, 0x10), 0xFFFF);
    EXPECT_EQ(m.board().pages_allocated(), 0u);
}

// The hot store path must see page changes, first writes to a page and the
// parameter block's page alike.
TEST(BoardWindow, StoresFollowThePageRegister) {
    Machine m;
    for (uint16_t page : {2, 0, 5, 2}) {
        m.out16(0x350, page);
        m.poke16(0xD000, 0x104, static_cast<uint16_t>(0x1000 + page));
        m.poke16(0xD000, 0x7FFE, static_cast<uint16_t>(0x2000 + page));
    }
    for (uint32_t page : {0u, 2u, 5u}) {
        EXPECT_EQ(m.board().mem_read32(page * 0x8000 + 0x104) & 0xFFFF, 0x1000 + page);
        EXPECT_EQ(m.board().mem_read32(page * 0x8000 + 0x7FFC) >> 16, 0x2000 + page);
    }
}

// The firmware must never see half a word: it is told of a block write only
// after both bytes are stored, also on a page's first write.
TEST(BoardWindow, BlockWriteHeardAfterTheWholeWord) {
    struct Recorder : BoardListener {
        Board* board = nullptr;
        std::vector<uint32_t> seen;
        void on_control_write(uint8_t, uint8_t) override {}
        void on_register_write(uint8_t, uint8_t) override {}
        void on_block_write(uint32_t a) override { seen.push_back(board->mem_read32(a & ~3u)); }
    };
    Machine m;
    Recorder r;
    r.board = &m.board();
    m.board().set_listener(&r);
    m.out16(0x350, 0);
    m.poke16(0xD000, 0x108, 0xBEEF);  // page 0 not yet allocated
    m.poke16(0xD000, 0x10A, 0xDEAD);
    m.board().set_listener(&m.firmware());
    EXPECT_EQ(r.seen, (std::vector<uint32_t>{0x0000BEEF, 0xDEADBEEF}));
}

}  // namespace
}  // namespace sim
