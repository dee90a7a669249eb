// The simulated BIOS: keyboard ring, interrupts, tick count and cursor,
// driven through the machine as a program would reach them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <vector>

#include "sim/machine.h"
#include "tests/support/case_name.h"

namespace sim {
namespace {

// Puts keys into a simulated machine with press(), takes them out through its BIOS and DOS
// services, and compares the results with the ring's head and tail words read over the bus. The
// tick tests move the machine's simulated clock and look at the count just before and at a tick
// edge. The fixture gives each test its own machine, starting with an empty ring. The
// parameterised tests build on the same fixture and add a ring position or a time.
constexpr uint16_t kSeg = 0x40;

class BiosTest : public ::testing::Test {
   protected:
    BiosTest() : use_(m_) {}
    uint16_t head() { return m_.bus().peek16(kSeg, Bios::kHeadOffset); }
    uint16_t tail() { return m_.bus().peek16(kSeg, Bios::kTailOffset); }
    // Moves head and tail to `off` by passing keys through the ring.
    void move_ring_to(uint16_t off) {
        // Each round stores one key and reads it back, so head and tail both go up by 2 and the
        // ring ends empty. From 0x1E to 0x3A takes 14 rounds. `off` must be an even offset from
        // 0x1E to 0x3C, or the loop never ends.
        while (tail() != off) {
            m_.bios().press(0x1111);
            m_.services().bios_read_key();
        }
    }

    Machine m_;
    // Declared after m_ because it is built from it: members are constructed in this order and
    // destroyed in reverse.
    Machine::Use use_;
};

TEST_F(BiosTest, RingSitsInTheDataAreaAsOnARealPc) {
    EXPECT_EQ(head(), 0x1E);
    EXPECT_EQ(tail(), 0x1E);
    EXPECT_EQ(m_.bus().peek16(kSeg, 0x80), 0x1E);  // ring start and end offsets
    EXPECT_EQ(m_.bus().peek16(kSeg, 0x82), 0x3E);

    EXPECT_TRUE(m_.bios().press(0x1E61));
    EXPECT_EQ(m_.bus().peek16(kSeg, 0x1E), 0x1E61);
    EXPECT_EQ(head(), 0x1E);
    EXPECT_EQ(tail(), 0x20);
    EXPECT_EQ(m_.bios().keys_waiting(), 1);
}

TEST_F(BiosTest, EnhancedReadTakesTheHeadWordWhole) {
    // The zero word is a key like the others here, so it must not be taken for an empty ring.
    for (uint16_t w : std::initializer_list<uint16_t>{0x48E0, 0xE00D, 0x0000, 0x3B00})
        m_.bios().press(w);
    for (uint16_t w : std::initializer_list<uint16_t>{0x48E0, 0xE00D, 0x0000, 0x3B00})
        EXPECT_EQ(m_.services().bios_read_key(), w);
    // Four keys of two bytes each: 0x1E + 8 = 0x26.
    EXPECT_EQ(head(), 0x26);
    EXPECT_TRUE(m_.bios().ring_empty());
    EXPECT_EQ(m_.bios().enhanced_reads(), 4u);
}

TEST_F(BiosTest, RingWrapsAtItsEnd) {
    // Leaves two slots before the end at 0x3E, so the third key has to go to 0x1E.
    move_ring_to(0x3A);
    for (uint16_t w : std::initializer_list<uint16_t>{0x1E61, 0x3062, 0x2E63}) m_.bios().press(w);
    EXPECT_EQ(m_.bus().peek16(kSeg, 0x3A), 0x1E61);
    EXPECT_EQ(m_.bus().peek16(kSeg, 0x3C), 0x3062);
    EXPECT_EQ(m_.bus().peek16(kSeg, 0x1E), 0x2E63);
    EXPECT_EQ(tail(), 0x20);
    // The tail (0x20) is now below the head (0x3A), so the count has to allow for the 32-byte
    // wrap: (0x20 - 0x3A + 0x20) / 2 = 3.
    EXPECT_EQ(m_.bios().keys_waiting(), 3);
    for (uint16_t w : std::initializer_list<uint16_t>{0x1E61, 0x3062, 0x2E63})
        EXPECT_EQ(m_.services().bios_read_key(), w);
    EXPECT_EQ(head(), 0x20);
}

// Wherever the ring stands, it takes 15 keys and drops the 16th.
class BiosFullRing : public BiosTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(BiosFullRing, HoldsFifteenKeysAndDropsTheNext) {
    move_ring_to(GetParam());
    // From 0x3C the keys fill that slot and then 0x1E to 0x38, which leaves the tail at 0x3A, one
    // slot behind the head.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(m_.bios().press(static_cast<uint16_t>(0x1E00 + i)));
    // Storing this one would make the tail equal the head, which means an empty ring, so one of
    // the 16 slots stays unused.
    EXPECT_FALSE(m_.bios().press(0x2F76));
    EXPECT_EQ(m_.bios().keys_dropped(), 1);
    ASSERT_EQ(m_.trace().named("key-dropped").size(), 1u);
    EXPECT_EQ(m_.trace().named("key-dropped")[0].args, "2F76");
    // Reading all fifteen back shows that the refused key overwrote none of them.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(m_.services().bios_read_key(), 0x1E00 + i);
    EXPECT_TRUE(m_.bios().ring_empty());
}

// The first slot, one in the middle and the last: only from 0x1E do the fifteen keys fit without
// wrapping.
Q7_INSTANTIATE_TEST_SUITE_P(RingPositions, BiosFullRing,
                            ::testing::Values<uint16_t>(0x1E, 0x2C, 0x3C),
                            q7test::named_by([](uint16_t tail) {
                                return "Tail" + q7test::hex(tail, 2);
                            }));

TEST_F(BiosTest, NoKeyIsStoredWhileInterruptsAreOff) {
    m_.services().set_interrupts(false);
    m_.bios().press(0x1E61);
    // The second key comes from a clock event, so holding is checked for keys that arrive while
    // time runs as well as for direct presses.
    m_.clock().schedule_in(kMillisecond, [&] { m_.bios().press(0x3062); });
    m_.clock().run_until(m_.clock().now() + 2 * kMillisecond);
    EXPECT_TRUE(m_.bios().ring_empty());
    EXPECT_EQ(m_.bios().keys_held(), 2);
    m_.services().set_interrupts(true);
    // Turning interrupts on is enough to pass the held keys to the ring, before any read, and they
    // keep their order.
    EXPECT_EQ(m_.bios().keys_held(), 0);
    EXPECT_EQ(m_.services().bios_read_key(), 0x1E61);
    EXPECT_EQ(m_.services().bios_read_key(), 0x3062);
}

TEST_F(BiosTest, HeldKeysBeyondTheRingAreDroppedWhenInterruptsComeOn) {
    m_.services().set_interrupts(false);
    for (int i = 0; i < 17; ++i) m_.bios().press(static_cast<uint16_t>(0x1E00 + i));
    m_.services().set_interrupts(true);
    EXPECT_EQ(m_.bios().keys_waiting(), 15);
    EXPECT_EQ(m_.bios().keys_dropped(), 2);
}

TEST_F(BiosTest, DosConsoleInputRemovesOneKey) {
    m_.bios().press(0x0000);  // the Ctrl-Break mark
    m_.bios().press(0x1E61);
    // Only the low byte comes back, so 0x1E61 reads as 0x61. The zero word gives 0 and uses up
    // just its own slot; the next call returns the next key.
    EXPECT_EQ(m_.services().dos_read_char_no_echo(), 0);
    EXPECT_EQ(m_.bios().dos_reads(), 1u);
    EXPECT_EQ(m_.bios().keys_waiting(), 1);
    EXPECT_EQ(m_.services().dos_read_char_no_echo(), 0x61);
    EXPECT_TRUE(m_.bios().ring_empty());
}

TEST_F(BiosTest, EnhancedReadWaitsForTheKeyWithInterruptsOn) {
    // A press with interrupts off is only held, so the read has to turn them on while it waits or
    // this key would never reach the ring.
    m_.services().set_interrupts(false);
    m_.clock().schedule(2 * kSecond, [&] { m_.bios().press(0x011B); });
    EXPECT_EQ(m_.services().bios_read_key(), 0x011B);
    EXPECT_GE(m_.clock().now(), 2 * kSecond);
    EXPECT_FALSE(m_.services().interrupts_enabled());  // the caller's flag comes back
}

TEST_F(BiosTest, TheKeyTakenHookSeesEveryService) {
    int taken = 0;
    m_.bios().set_on_key_taken([&] { ++taken; });
    m_.bios().press(0x1E61);
    m_.bios().press(0x0000);
    m_.services().bios_read_key();
    m_.services().dos_read_char_no_echo();
    EXPECT_EQ(taken, 2);
}

// Whatever a program writes into the head and tail words, keys stay inside
// the data area (the sanitizer build checks the memory side).
TEST_F(BiosTest, WildTailIsPulledBackIntoTheRing) {
    m_.bus().poke16(kSeg, Bios::kTailOffset, 0xFFF0);
    m_.bus().poke16(kSeg, Bios::kHeadOffset, 0x0101);
    EXPECT_TRUE(m_.bios().press(0x1E61));
    // Both offsets started outside the ring; one press brings the tail to the ring's start, and
    // one read does the same for the head.
    EXPECT_EQ(tail(), 0x1E);
    m_.services().bios_read_key();
    EXPECT_EQ(head(), 0x1E);
    // The word is little-endian, so its high byte is offset 0x100. The mask leaves out the byte at
    // 0xFF and checks only the one past it.
    EXPECT_EQ(m_.bus().peek16(kSeg, 0xFF) & 0xFF00, 0xFF00);  // the area's last byte and beyond
}

// --- Tick count ------------------------------------------------------------------

struct TickAt {
    Time time;
    uint32_t ticks;
};
// Must stay in TickAt's namespace, where googletest finds it by argument-dependent lookup.
void PrintTo(const TickAt& t, std::ostream* os) {
    *os << "At" << t.time / kMicrosecond << "us";
}

class BiosTickRate : public BiosTest, public ::testing::WithParamInterface<TickAt> {};

// (The count is read straight from the device: a service call itself takes
// simulated time.)
TEST_P(BiosTickRate, CountsAt1193180Over65536PerSecond) {
    m_.clock().run_until(GetParam().time);
    EXPECT_EQ(m_.bios().tick_count(), GetParam().ticks);
}

// One tick lasts 65536 / 1193180 s, about 54.9255 ms, so the two cases 1 us apart lie on either
// side of the first edge. A day has 0x1800B0 = 1573040 whole ticks, so the count is back at 0
// after 86400 s.
Q7_INSTANTIATE_TEST_SUITE_P(
    Times, BiosTickRate,
    ::testing::Values(TickAt{0, 0}, TickAt{54925 * kMicrosecond, 0},  // first tick at 54.925 ms
                      TickAt{54926 * kMicrosecond, 1}, TickAt{kSecond, 18},
                      TickAt{3600 * kSecond, 65543},  // 3600 * 18.2065
                      TickAt{86400 * kSecond, 0}),    // 1573040.16 ticks: a day, and on
    q7test::PrintedName{});

TEST_F(BiosTest, CountRestartsAtMidnight) {
    // The last count of a day; the next tick gives 0, not 0x1800B0.
    m_.bios().set_start_ticks(0x1800AF);
    EXPECT_EQ(m_.bios().tick_count(), 0x1800AFu);
    m_.clock().run_until(m_.bios().next_tick_time() - 1);
    EXPECT_EQ(m_.bios().tick_count(), 0x1800AFu);
    m_.clock().run_until(m_.bios().next_tick_time());
    EXPECT_EQ(m_.bios().tick_count(), 0u);
    m_.clock().run_until(m_.bios().next_tick_time());
    EXPECT_EQ(m_.bios().tick_count(), 1u);
}

TEST_F(BiosTest, StartValueComesFromTheConfigAndIsTakenModuloADay) {
    MachineConfig c;
    c.start_ticks = 0x1800B0 + 7;
    Machine other(c);
    EXPECT_EQ(other.bios().tick_count(), 7u);
}

TEST_F(BiosTest, SetTickCountKeepsThePhaseOfTheTicks) {
    // Between the edges at about 54.9 and 109.9 ms. Setting the count must not start a fresh tick
    // here, or the next edge would come later than `next`.
    m_.clock().run_until(100 * kMillisecond);  // mid-tick
    const Time next = m_.bios().next_tick_time();
    m_.bios().set_tick_count(0x1800AF);
    EXPECT_EQ(m_.bios().tick_count(), 0x1800AFu);
    EXPECT_EQ(m_.bios().next_tick_time(), next);
    m_.clock().run_until(next);
    EXPECT_EQ(m_.bios().tick_count(), 0u);
}

TEST_F(BiosTest, TickEdgesAreExact) {
    m_.clock().run_until(777 * kMillisecond);
    const uint32_t now = m_.bios().tick_count();
    // A tick includes its first instant and excludes its last: at `next` the count has already
    // gone up and tick_began() equals `next`.
    const Time began = m_.bios().tick_began(), next = m_.bios().next_tick_time();
    EXPECT_LE(began, m_.clock().now());
    EXPECT_GT(next, m_.clock().now());
    m_.clock().run_until(next - 1);
    EXPECT_EQ(m_.bios().tick_count(), now);
    m_.clock().run_until(next);
    EXPECT_EQ(m_.bios().tick_count(), now + 1);
    EXPECT_EQ(m_.bios().tick_began(), next);
}

TEST_F(BiosTest, TickReadHookSeesWhatTheProgramReads) {
    std::vector<uint32_t> seen;
    m_.bios().set_on_tick_read([&](uint32_t t) { seen.push_back(t); });
    m_.bios().set_tick_count(5);
    const uint32_t a = m_.services().bios_tick_count();
    m_.clock().run_until(m_.bios().next_tick_time());
    const uint32_t b = m_.services().bios_tick_count();
    // Setting the count to 5 is not reported; only the two service reads are.
    EXPECT_EQ(seen, (std::vector<uint32_t>{a, b}));
    EXPECT_EQ(b, 6u);
}

TEST_F(BiosTest, PollingTheTickCountTakesNoRealSecond) {
    const uint32_t t0 = m_.services().bios_tick_count();
    // Ends only because each service call moves the simulated clock on. 182 ticks are about 9.996
    // s, and the tolerance below is a little over one tick.
    while (m_.services().bios_tick_count() < t0 + 182) {
    }
    EXPECT_NEAR(to_seconds(m_.clock().now()), 10.0, 0.06);
}

// --- Cursor ------------------------------------------------------------------------

TEST_F(BiosTest, CursorPositionAndShapeAreKept) {
    // Starting values that differ from the expected ones, so a call that wrote nothing would fail.
    uint8_t row = 0xFF, column = 0xFF;
    uint16_t shape = 0;
    m_.services().bios_get_cursor(&row, &column, &shape);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(shape, 0x0607);
    m_.services().bios_set_cursor_pos(24, 79);
    m_.services().bios_set_cursor_shape(0x201F);
    m_.services().bios_get_cursor(&row, &column, &shape);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 79);
    EXPECT_EQ(shape, 0x201F);
    // Setting the position does not count as setting the shape.
    EXPECT_EQ(m_.bios().cursor_shape_sets(), 1);
}

}  // namespace
}  // namespace sim
