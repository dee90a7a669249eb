// The simulated PC's bus, clock and devices, driven directly.
#include "sim/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/board_setup.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host_clock.h"

namespace sim {
namespace {

TEST(MachineClock, PollingJumpsToTheNextTick) {
    Machine m;
    const uint32_t t0 = m.services().bios_tick_count();
    // A program that polls the tick count sees it advance without burning
    // a real second.
    uint32_t t = t0;
    int reads = 0;
    while (t < t0 + 18) {
        t = m.services().bios_tick_count();
        ++reads;
    }
    EXPECT_LT(reads, 18 * 100);
    EXPECT_NEAR(to_seconds(m.clock().now()), 18 / 18.2065, 0.06);
}

TEST(MachineClock, EventsRunWhenTheClockPassesThem) {
    Machine m;
    bool fired = false;
    m.clock().schedule(5 * kMillisecond, [&] { fired = true; });
    m.clock().run_until(4 * kMillisecond);
    EXPECT_FALSE(fired);
    m.clock().run_until(6 * kMillisecond);
    EXPECT_TRUE(fired);
}

TEST(MachineClock, TimeLimitHalts) {
    MachineConfig c;
    c.time_limit = kSecond;
    Machine m(c);
    EXPECT_THROW(
        {
            for (;;) m.services().bios_tick_count();
        },
        Halt);
}

TEST(BoardWindow, WindowShowsThePageOfThePageRegister) {
    Machine m;  // type 0x0100 at 0x350, window code 4: segment 0xD000
    m.bus().out16(0x350, 3);
    m.bus().poke16(0xD000, 0x10, 0xBEEF);
    EXPECT_EQ(m.board().mem_read32(3 * 0x8000 + 0x10) & 0xFFFF, 0xBEEFu);
    EXPECT_EQ(m.bus().peek16(0xD000, 0x10), 0xBEEF);
    m.bus().out16(0x350, 4);
    EXPECT_EQ(m.bus().peek16(0xD000, 0x10), 0);
    EXPECT_EQ(m.bus().peek16(0xC800, 0x10), 0xFFFF);  // nothing there
}

TEST(BoardPorts, IndexedRegistersAndNoEcho) {
    MachineConfig c;
    c.board.serial = 0x0A;
    c.board.index_no_echo = {0xE0};
    Machine m(c);
    m.bus().out8(0x350 + 0x403, 0xF0);
    EXPECT_EQ(m.bus().in8(0x350 + 0x403), 0xF0);
    EXPECT_EQ(m.bus().in8(0x353), 0x0A);
    m.bus().out8(0x350 + 0x403, 0xE0);
    EXPECT_NE(m.bus().in8(0x350 + 0x403), 0xE0);
}

TEST(Speaker, ToneBurstIsOneEvent) {
    Machine m;
    m.bus().out8(0x61, m.bus().in8(0x61) | 3);
    m.bus().out8(0x43, 0xB6);
    m.bus().out8(0x42, 1590 & 0xFF);
    m.bus().out8(0x42, 1590 >> 8);
    m.clock().run_until(m.clock().now() + kMillisecond);
    m.bus().out8(0x61, static_cast<uint8_t>(m.bus().in8(0x61) & ~3));
    m.clock().run_until(m.clock().now() + kMillisecond);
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
    m.bus().poke16(0x0040, 0x1C, 0x0022);
    EXPECT_EQ(m.bus().peek16(0x0040, 0x1C), 0x0022);
    m.bus().poke16(0x0000, 0x10, 0x1234);
    EXPECT_EQ(m.bus().peek16(0x0000, 0x10), 0xFFFF);
    EXPECT_EQ(m.board().pages_allocated(), 0u);
}

// The hot store path must see page changes, first writes to a page and the
// parameter block's page alike.
TEST(BoardWindow, StoresFollowThePageRegister) {
    Machine m;
    for (uint16_t page : std::initializer_list<uint16_t>{2, 0, 5, 2}) {
        m.bus().out16(0x350, page);
        m.bus().poke16(0xD000, 0x104, static_cast<uint16_t>(0x1000 + page));
        m.bus().poke16(0xD000, 0x7FFE, static_cast<uint16_t>(0x2000 + page));
    }
    for (uint32_t page : {0u, 2u, 5u}) {
        EXPECT_EQ(m.board().mem_read32(page * 0x8000 + 0x104) & 0xFFFF, 0x1000 + page);
        EXPECT_EQ(m.board().mem_read32(page * 0x8000 + 0x7FFC) >> 16, 0x2000 + page);
    }
}

// The firmware must never see half a word: it is told of a block write only
// after both bytes are stored, also on a page's first write.
TEST(BoardWindow, BlockWriteHeardAfterTheWholeWord) {
    struct Recorder : q7test::QuietListener {
        Board* board = nullptr;
        std::vector<uint32_t> seen;
        void on_block_write(uint32_t a) override { seen.push_back(board->mem_read32(a & ~3u)); }
    };
    Machine m;
    Recorder r;
    r.board = &m.board();
    m.board().set_listener(&r);
    m.bus().out16(0x350, 0);
    m.bus().poke16(0xD000, 0x108, 0xBEEF);  // page 0 not yet allocated
    m.bus().poke16(0xD000, 0x10A, 0xDEAD);
    m.board().set_listener(&m.firmware());
    EXPECT_EQ(r.seen, (std::vector<uint32_t>{0x0000BEEF, 0xDEADBEEF}));
}

// --- A 32-bit word through the platform door -----------------------------------

// plat_pokedw stores the low half, then the high half, exactly as two
// plat_pokew calls do: the same bytes wherever the word lies (inside the
// shown page, across the window's end, at an odd or wrapping offset, in a
// page never stored to, in a watched page, outside the window), the same
// clock times, the same events run at the same times seeing the same
// memory, a run of repeated reads ended alike.
struct WordStoreCase {
    const char* name;
    uint16_t page;  // shown in the window while storing; page 1 never stored to
    uint16_t seg, off;
    Time event_in = 0;          // an event this long after the store begins (0: none)
    bool reads_before = false;  // a run of repeated reads just before the store
    bool watched = false;       // the listener watches the whole memory
    int32_t lands_at = -1;      // window offset that must hold the whole word (-1: none)
};
void PrintTo(const WordStoreCase& c, std::ostream* os) {
    *os << c.name;
}
class WordStore : public ::testing::TestWithParam<WordStoreCase> {};

struct WordStoreRecord {
    Time took = 0;
    std::vector<Time> events;                 // when each ran, from the store's start
    std::vector<std::vector<uint16_t>> seen;  // the shown page as each event found it
    std::vector<Time> memory_writes;          // heard by the listener, from the start
    std::vector<uint16_t> page;               // the shown page afterwards
    uint16_t low = 0, high = 0;               // read back through the bus
    uint64_t idles = 0;
    Time polled = 0;
    bool operator==(const WordStoreRecord&) const = default;
};

constexpr uint32_t kStoredWord = 0xA5C3E781;

WordStoreRecord store_word(const WordStoreCase& c, bool as_one) {
    struct Recorder : q7test::QuietListener {
        Clock* clock = nullptr;
        Time start = 0;
        std::vector<Time> writes;
        void on_memory_write() override { writes.push_back(clock->now() - start); }
    };
    Machine m;  // window at segment 0xD000
    Machine::Use use(m);
    for (uint16_t page : std::initializer_list<uint16_t>{0, 2, 3}) {
        m.bus().out16(0x350, page);
        m.bus().poke16(0xD000, 0x40, 0x1111);
    }
    m.bus().out16(0x350, c.page);
    Recorder r;
    r.clock = &m.clock();
    if (c.watched) {
        m.board().set_listener(&r);
        m.board().watch_memory(true);
    }
    const auto shown_page = [&m] {
        const uint16_t* words = m.board().page_words();
        return words ? std::vector<uint16_t>(words, words + Board::kPageBytes / 2)
                     : std::vector<uint16_t>{};
    };
    if (c.reads_before)
        for (int i = 0; i < 3; ++i) m.bus().peek16(0x40, 0x1C);
    WordStoreRecord rec;
    const Time start = m.clock().now();
    r.start = start;
    if (c.event_in != 0)
        m.clock().schedule(start + c.event_in, [&] {
            rec.events.push_back(m.clock().now() - start);
            rec.seen.push_back(shown_page());
        });
    if (as_one) {
        plat_pokedw(c.seg, c.off, kStoredWord);
    } else {
        plat_pokew(c.seg, c.off, static_cast<uint16_t>(kStoredWord));
        plat_pokew(c.seg, static_cast<uint16_t>(c.off + 2),
                   static_cast<uint16_t>(kStoredWord >> 16));
    }
    rec.took = m.clock().now() - start;
    rec.memory_writes = r.writes;
    rec.page = shown_page();
    m.board().watch_memory(false);
    m.board().set_listener(&m.firmware());
    rec.low = plat_peekw(c.seg, c.off);
    rec.high = plat_peekw(c.seg, static_cast<uint16_t>(c.off + 2));
    // A run of repeated reads that the store did not end would idle early.
    const uint64_t idles = m.clock().idles();
    for (int i = 0; i < 47; ++i) plat_peekw(0x40, 0x1C);
    rec.idles = m.clock().idles() - idles;
    rec.polled = m.clock().now() - start;
    return rec;
}

TEST_P(WordStore, LandsAsTwoHalfStores) {
    const WordStoreCase& c = GetParam();
    const WordStoreRecord halves = store_word(c, false);
    const WordStoreRecord whole = store_word(c, true);
    EXPECT_EQ(whole.took, halves.took);
    EXPECT_EQ(whole.events, halves.events);
    EXPECT_TRUE(whole.seen == halves.seen);
    EXPECT_EQ(whole.memory_writes, halves.memory_writes);
    EXPECT_TRUE(whole.page == halves.page);
    EXPECT_EQ(whole.low, halves.low);
    EXPECT_EQ(whole.high, halves.high);
    EXPECT_EQ(whole.idles, halves.idles);
    EXPECT_EQ(whole.polled, halves.polled);
    EXPECT_EQ(whole.took, 2 * kMemoryAccessCost);
    if (c.event_in != 0 && c.event_in <= 2 * kMemoryAccessCost) {
        // At the first access made at or after its time.
        const Time access = (c.event_in + kMemoryAccessCost - 1) / kMemoryAccessCost;
        EXPECT_EQ(whole.events, std::vector<Time>{access * kMemoryAccessCost});
    }
    if (c.lands_at >= 0) {
        const auto at = static_cast<size_t>(c.lands_at / 2);
        ASSERT_GT(whole.page.size(), at + 1);
        EXPECT_EQ(whole.page[at], static_cast<uint16_t>(kStoredWord));
        EXPECT_EQ(whole.page[at + 1], static_cast<uint16_t>(kStoredWord >> 16));
    }
}

constexpr Time kStore = kMemoryAccessCost;

Q7_INSTANTIATE_TEST_SUITE_P(
    Places, WordStore,
    ::testing::Values(
        WordStoreCase{"InsideThePage", 2, 0xD000, 0x100, 0, false, false, 0x100},
        WordStoreCase{"LastWordOfThePage", 2, 0xD000, 0x7FFC, 0, false, false, 0x7FFC},
        WordStoreCase{"HalfWordAligned", 2, 0xD000, 0x102, 0, false, false, 0x102},
        WordStoreCase{"StraddlesTheWindowEnd", 2, 0xD000, 0x7FFE},
        WordStoreCase{"StraddlesTheWindowStart", 2, 0xCFFF, 0xE},
        WordStoreCase{"OddOffset", 2, 0xD000, 0x101},
        WordStoreCase{"HighHalfWrapsInTheSegment", 2, 0xC001, 0xFFFE},
        WordStoreCase{"PageNeverStoredTo", 1, 0xD000, 0x100, 0, false, false, 0x100},
        WordStoreCase{"WholeMemoryWatched", 2, 0xD000, 0x100, 0, false, true, 0x100},
        WordStoreCase{"CheckDueAtTheLowHalf", 2, 0xD000, 0x100, kStore, false, false, 0x100},
        WordStoreCase{"CheckDueAtTheHighHalf", 2, 0xD000, 0x100, 2 * kStore, false, false, 0x100},
        WordStoreCase{"CheckDueBetweenTheHalves", 2, 0xD000, 0x100, kStore + 1, false, false,
                      0x100},
        WordStoreCase{"CheckDueJustAfter", 2, 0xD000, 0x100, 2 * kStore + 1, false, false, 0x100},
        WordStoreCase{"CheckDueAtTheWindowEnd", 2, 0xD000, 0x7FFE, 2 * kStore},
        WordStoreCase{"AfterARunOfRepeatedReads", 2, 0xD000, 0x100, 0, true, false, 0x100},
        WordStoreCase{"BiosDataArea", 2, 0x40, 0x1C}, WordStoreCase{"OpenBus", 2, 0xC800, 0x10}),
    q7test::PrintedName{});

// --- Real time against a host clock --------------------------------------------------------

struct HostPace {
    const char* name;
    Time per_read;  // host time that passes with each reading of the host clock
};
void PrintTo(const HostPace& p, std::ostream* os) {
    *os << p.name;
}

class RealTime : public ::testing::TestWithParam<HostPace> {
   protected:
    RealTime() : clock(GetParam().per_read) {
        config.virtual_time = false;
        config.host_clock = &clock;
    }
    // Host time since the machine was made.
    Time host() const { return clock.since(origin); }
    // One pass of a poll that idle detection does not see: an index
    // selected and the register read, then the tick count.
    uint32_t busy_pass(Machine& m, int pass) {
        m.bus().out8(0x350 + 0x403, (pass & 1) ? 0x10 : 0xF0);
        m.bus().in8(0x353);
        return m.services().bios_tick_count();
    }

    FakeHostClock clock;
    MachineConfig config;
    Time origin = clock.peek();
};

// However fast the host runs the poll, the simulated clock never leads the
// host's by a millisecond or more; a host slower than the bus pulls it up.
TEST_P(RealTime, BusyPollNeverLeadsTheHostByAMillisecond) {
    Machine m(config);
    Time worst_lead = INT64_MIN;
    for (int pass = 0; m.clock().now() < 2 * kSecond; ++pass) {
        busy_pass(m, pass);
        const Time lead = m.clock().now() - host();
        if (lead > worst_lead) worst_lead = lead;
        ASSERT_LT(lead, kMillisecond) << "pass " << pass << " at " << m.clock().now();
    }
    EXPECT_GT(host(), 2 * kSecond - kMillisecond);
    if (GetParam().per_read == 0) {
        // The host stands still but for the waits: the machine waited.
        EXPECT_GT(clock.sleeps, 0);
        EXPECT_GT(worst_lead, 0);
    }
}

// A second of tick counts read in a busy poll takes a second of the host's.
TEST_P(RealTime, BusyPollOfNineteenTicksTakesTheirHostTime) {
    Machine m(config);
    const uint32_t t0 = m.services().bios_tick_count();
    const Time began = host();
    const Time sim_began = m.clock().now();
    int pass = 0;
    while (busy_pass(m, pass) < t0 + 19) ++pass;
    const Time sim_took = m.clock().now() - sim_began;
    const Time host_took = host() - began;
    EXPECT_GT(sim_took, 18 * kSecond / 18.2065);
    EXPECT_LE(sim_took, 19 * kSecond / 18.2065 + kMillisecond);
    EXPECT_GT(host_took, sim_took - kMillisecond);
    EXPECT_LT(host_took, sim_took + kMillisecond + GetParam().per_read * 16);
}

// A quiet poll (the tick count alone) is seen as idle and waits on the host
// clock to each tick.
TEST_P(RealTime, QuietPollWaitsOnTheHostClock) {
    Machine m(config);
    const uint32_t t0 = m.services().bios_tick_count();
    while (m.services().bios_tick_count() < t0 + 19) {
    }
    EXPECT_GT(clock.sleeps, 0);
    EXPECT_LT(m.clock().now() - host(), kMillisecond);
    EXPECT_GT(host(), 18 * kSecond / 18.2065);
}

// Events run when the host clock passes them, also from run_until.
TEST_P(RealTime, RunUntilSleepsToTheEvents) {
    Machine m(config);
    bool fired = false;
    m.clock().schedule(5 * kMillisecond, [&] { fired = true; });
    m.clock().run_until(4 * kMillisecond);
    EXPECT_FALSE(fired);
    EXPECT_GE(host(), 4 * kMillisecond);
    m.clock().run_until(6 * kMillisecond);
    EXPECT_TRUE(fired);
    EXPECT_GE(host(), 6 * kMillisecond);
}

Q7_INSTANTIATE_TEST_SUITE_P(Paces, RealTime,
                            ::testing::Values(HostPace{"HostStandsStill", 0},
                                              HostPace{"HostFasterThanTheBus", 100 * kNanosecond},
                                              HostPace{"HostSlowerThanTheBus", 20 * kMicrosecond}),
                            [](const ::testing::TestParamInfo<HostPace>& pace) {
                                return std::string(pace.param.name);
                            });

// --- Polling far memory -------------------------------------------------------

// A poll of far memory reads the same and is seen polling after the same
// reads wherever its words lie: the BIOS data area and the window's
// allocated page (which reads take a short way) and the places beside them
// that they do not (the data area's last byte, the window's last byte, a
// page never stored to, an open bus).
struct FarWord {
    uint16_t seg, off, value;
};
struct FarPoll {
    const char* name;
    uint16_t page;               // the window shows it while the poll runs
    std::vector<FarWord> words;  // read in turn, each pass
};
std::ostream& operator<<(std::ostream& os, const FarPoll& p) {
    return os << p.name;
}
class PollOfFarMemory : public ::testing::TestWithParam<FarPoll> {};

TEST_P(PollOfFarMemory, ReadsTheSameAndIdlesAfterFortyEightRepeats) {
    Machine m;  // window at segment 0xD000; page 1 never stored to
    m.bus().out16(0x350, 3);
    m.bus().poke16(0xD000, 0x10, 0xBEEF);
    m.bus().poke16(0xD000, 0x7FFE, 0x3412);
    m.bus().poke16(0x40, 0xFE, 0x5678);
    if (std::string(GetParam().name).find("Unstored") != std::string::npos) m.bus().out16(0x350, 1);
    const auto& words = GetParam().words;
    const uint64_t idles = m.clock().idles();
    int reads = 0;
    while (m.clock().idles() == idles && reads < 1000) {
        const FarWord& w = words[static_cast<size_t>(reads) % words.size()];
        const Time before = m.clock().now();
        ASSERT_EQ(m.bus().peek16(w.seg, w.off), w.value) << "read " << reads;
        ++reads;
        if (m.clock().idles() == idles) {
            ASSERT_EQ(m.clock().now(), before + kMemoryAccessCost);
        }
    }
    // Each word's first read is new; then 48 repeats make a poll.
    EXPECT_EQ(reads, static_cast<int>(words.size()) + 48);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Places, PollOfFarMemory,
    ::testing::Values(
        FarPoll{"KeyboardRing", 3, {{0x40, 0x1A, 0x1E}, {0x40, 0x1C, 0x1E}}},
        FarPoll{"DataAreaLastByte", 3, {{0x40, 0xFF, 0xFF56}}},
        FarPoll{"WindowWordAndRing", 3, {{0xD000, 0x10, 0xBEEF}, {0x40, 0x1A, 0x1E}}},
        FarPoll{"WindowLastByte", 3, {{0xD000, 0x7FFF, 0xFF34}, {0xD000, 0x7FFE, 0x3412}}},
        FarPoll{"UnstoredPage", 1, {{0xD000, 0x10, 0}, {0x40, 0x1C, 0x1E}}},
        FarPoll{"OpenBus", 3, {{0xC800, 0x10, 0xFFFF}}}),
    [](const ::testing::TestParamInfo<FarPoll>& p) { return std::string(p.param.name); });

// --- What wakes an idle machine -------------------------------------------

// In virtual time a background event runs at its time as any other: a poll
// lands on the same times whichever kind is due.
TEST(MachineClock, BackgroundEventsEndAJumpAsAnyOtherInVirtualTime) {
    std::vector<Time> landed[2];
    for (const bool background : {false, true}) {
        Machine m;
        auto& at = landed[background];
        for (const Time t : {3 * kMillisecond, 7 * kMillisecond + 250, 40 * kMillisecond}) {
            auto record = [&at, &m] { at.push_back(m.clock().now()); };
            if (background)
                m.clock().schedule_background(t, record);
            else
                m.clock().schedule(t, record);
        }
        // The keyboard ring's head and tail, as read_key_raw polls them.
        while (m.clock().now() < 60 * kMillisecond) {
            m.bus().peek16(0x40, 0x1A);
            m.bus().peek16(0x40, 0x1C);
        }
        at.push_back(m.clock().now());
    }
    EXPECT_EQ(landed[0], landed[1]);
    EXPECT_EQ(landed[1].front(), 3 * kMillisecond);
    EXPECT_GT(landed[1].size(), 3u);
}

// A polling program is not woken for background events when it would only
// poll as before and idle again: every event runs at the same time, and the
// program sees every change at the same time and at the same read of its
// poll, as when it is woken for each (as it is while a port log watches
// every access). Each case polls a cycle of words for 300 ms with a batch
// every 5 ms and a backstop every 10 ms in the background.
struct PassCase {
    const char* name;
    int words;                  // the poll's cycle: the ring's head and tail, then window words
    std::vector<Time> keys;     // keys pressed by foreground events
    std::vector<Time> bg_keys;  // keys pressed by background events
    std::vector<Time> near;     // foreground events (a window store) just after a batch
    bool passes;                // fewer reads than when woken for each
};
std::ostream& operator<<(std::ostream& os, const PassCase& c) {
    return os << c.name;
}
class BackgroundPass : public ::testing::TestWithParam<PassCase> {};

struct PollRecord {
    std::vector<std::string> seen;  // what changed, when, at which word of the cycle
    std::vector<Time> ran;          // when each event ran
    int reads = 0;
};

// A background event every `period` until `until`, each noted in r.ran.
struct Every {
    Machine& m;
    PollRecord& r;
    Time period, until;
    void schedule(Time at) {
        m.clock().schedule_background(at, [this] {
            r.ran.push_back(m.clock().now());
            if (m.clock().now() + period < until) schedule(m.clock().now() + period);
        });
    }
};

PollRecord poll_with_background(const PassCase& c, bool watched) {
    Machine m;
    m.bus().set_log_io(watched);
    m.bus().out16(0x350, 3);  // the window shows page 3
    PollRecord r;
    constexpr Time kRun = 300 * kMillisecond;
    Every batch{m, r, 5 * kMillisecond, kRun},
        backstop{m, r, 10 * kMillisecond + 3 * kMicrosecond, kRun};
    batch.schedule(batch.period);
    backstop.schedule(backstop.period);
    for (const Time t : c.keys)
        m.clock().schedule(t, [&m, &r] {
            r.ran.push_back(m.clock().now());
            m.bios().press(0x1C0D);
        });
    for (const Time t : c.bg_keys)
        m.clock().schedule_background(t, [&m, &r] {
            r.ran.push_back(m.clock().now());
            m.bios().press(0x3920);
        });
    for (const Time t : c.near)
        m.clock().schedule(t, [&m, &r] {
            r.ran.push_back(m.clock().now());
            m.board().window_write16(0x10, static_cast<uint16_t>(m.clock().now() / kMicrosecond));
        });
    std::vector<std::pair<uint16_t, uint16_t>> words = {{0x40, 0x1A}, {0x40, 0x1C}};
    for (int w = 2; w < c.words; ++w)
        words.emplace_back(0xD000, static_cast<uint16_t>(0x10 + 2 * (w - 2)));
    std::vector<int> last(words.size(), -1);
    while (m.clock().now() < kRun) {
        const size_t i = static_cast<size_t>(r.reads++) % words.size();
        const uint16_t v = m.bus().peek16(words[i].first, words[i].second);
        if (v != last[i])
            r.seen.push_back(std::to_string(m.clock().now()) + " word " + std::to_string(i) +
                             " = " + std::to_string(v));
        last[i] = v;
    }
    return r;
}

TEST_P(BackgroundPass, EveryEventAndChangeLandsAsWhenWokenForEach) {
    const PassCase& c = GetParam();
    const PollRecord woken = poll_with_background(c, true);
    const PollRecord passed = poll_with_background(c, false);
    EXPECT_EQ(passed.ran, woken.ran);
    EXPECT_EQ(passed.seen, woken.seen);
    if (c.passes)
        EXPECT_LT(passed.reads, woken.reads / 4);
    else
        EXPECT_EQ(passed.reads, woken.reads);
    // Each key the program was to see, it saw.
    EXPECT_GE(woken.seen.size(), c.keys.size() + c.bg_keys.size());
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Polls, BackgroundPass,
    ::testing::Values(
        PassCase{"RingAlone", 2, {}, {}, {}, true}, PassCase{"CycleOfThree", 3, {}, {}, {}, true},
        PassCase{"CycleOfFour", 4, {}, {}, {}, true},
        // 48 reads are not whole cycles of five: woken each time, as before.
        PassCase{"CycleOfFive", 5, {}, {}, {}, false},
        PassCase{"KeysOnTheirOwn", 3, {17 * kMillisecond + 333, 151 * kMillisecond}, {}, {}, true},
        // A key pressed by a background event wakes the program at once.
        PassCase{
            "KeyFromTheBackground", 4, {}, {42 * kMillisecond + 7, 100 * kMillisecond}, {}, true},
        // A foreground event a few reads after a batch: the program, woken
        // for the batch, would still be reading when it came.
        PassCase{
            "EventJustAfterABatch",
            4,
            {},
            {},
            {25 * kMillisecond + 2 * kMicrosecond + 130, 60 * kMillisecond + 9 * kMicrosecond + 70,
             200 * kMillisecond + 40 * kMicrosecond},
            true}),
    [](const ::testing::TestParamInfo<PassCase>& p) { return std::string(p.param.name); });

// In real time the idle waiter is told the next thing the program can see:
// the next event that is not a background one, and the BIOS's next tick
// only when the program read the tick count since it last idled; with
// neither, no time at all (a key alone wakes it).
struct WakeCase {
    const char* name;
    bool tick_before;  // the tick count read once before the poll
    bool tick_polled;  // and in each pass of it
    Time event;        // a foreground event this far on, or 0
    Time background;   // a background event this far on, or 0
    enum Wake { Key, Tick, Event };
    std::vector<Wake> told;  // what the waiter is told at each idle
};
void PrintTo(const WakeCase& c, std::ostream* os) {
    *os << c.name;
}

class IdleWaiterIsTold : public ::testing::TestWithParam<WakeCase> {};

TEST_P(IdleWaiterIsTold, TheNextThingTheProgramCanSee) {
    const WakeCase& c = GetParam();
    FakeHostClock host;
    MachineConfig config;
    config.virtual_time = false;
    config.host_clock = &host;
    Machine m(config);
    const Time start = 100 * kMillisecond;
    m.clock().run_until(start);
    if (c.event) m.clock().schedule(start + c.event, [] {});
    if (c.background) m.clock().schedule_background(start + c.background, [] {});
    std::vector<WakeCase::Wake> told;
    m.clock().set_idle_waiter([&](Time until) {
        const Time tick = m.bios().next_tick_time();
        if (until == INT64_MAX) {
            told.push_back(WakeCase::Key);
            m.bios().press(0x1C0D);  // the poll ends
            return;
        }
        // Told a time at most the poll's lead (under a millisecond) late.
        const Time event = start + c.event;
        if (until >= tick && until < tick + kMillisecond)
            told.push_back(WakeCase::Tick);
        else if (c.event && until >= event && until < event + kMillisecond)
            told.push_back(WakeCase::Event);
        else
            ADD_FAILURE() << "told " << until << " at " << m.clock().now();
        host.sleep_until(host.peek() + (until - m.clock().now()));
    });
    if (c.tick_before) m.services().bios_tick_count();
    while (m.bios().ring_empty() && told.size() < 8) {
        m.bus().peek16(0x40, 0x1A);
        m.bus().peek16(0x40, 0x1C);
        if (c.tick_polled) m.services().bios_tick_count();
    }
    const size_t n = std::min(told.size(), c.told.size());
    EXPECT_EQ(std::vector<WakeCase::Wake>(told.begin(), told.begin() + static_cast<long>(n)),
              c.told);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Cases, IdleWaiterIsTold,
    ::testing::Values(
        WakeCase{"NothingButAKey", false, false, 0, 0, {WakeCase::Key}},
        WakeCase{
            "ABackgroundEventWakesNothing", false, false, 0, 20 * kMillisecond, {WakeCase::Key}},
        WakeCase{"AnEvent", false, false, 30 * kMillisecond, 0, {WakeCase::Event, WakeCase::Key}},
        WakeCase{"AnEventBehindABackgroundOne",
                 false,
                 false,
                 30 * kMillisecond,
                 20 * kMillisecond,
                 {WakeCase::Event, WakeCase::Key}},
        WakeCase{"TheTickWhileItIsPolled",
                 false,
                 true,
                 0,
                 0,
                 {WakeCase::Tick, WakeCase::Tick, WakeCase::Tick}},
        WakeCase{
            "TheTickReadBeforeThePollOnce", true, false, 0, 0, {WakeCase::Tick, WakeCase::Key}},
        WakeCase{"TheTickBeforeAFarEvent",
                 false,
                 true,
                 900 * kMillisecond,
                 0,
                 {WakeCase::Tick, WakeCase::Tick}}),
    [](const ::testing::TestParamInfo<WakeCase>& c) { return std::string(c.param.name); });

// Background events that fell due while the machine slept run after the
// waiter returns, in time order; the key it hands over comes at the host's
// present, before them.
TEST(MachineClock, WhatFellDueInAWaitRunsAfterTheKey) {
    FakeHostClock host;
    MachineConfig config;
    config.virtual_time = false;
    config.host_clock = &host;
    Machine m(config);
    std::vector<std::string> order;
    m.clock().schedule_background(300 * kMillisecond, [&] { order.push_back("first"); });
    m.clock().schedule_background(600 * kMillisecond, [&] { order.push_back("second"); });
    m.clock().set_idle_waiter([&](Time until) {
        EXPECT_EQ(until, INT64_MAX);
        host.sleep_until(host.peek() + kSecond);  // a second, then a key
        m.clock().follow_host_now();
        order.push_back("key");
        m.bios().press(0x1C0D);
    });
    const Time began = m.clock().now();
    while (m.bios().ring_empty()) m.bus().peek16(0x40, 0x1A);
    EXPECT_EQ(order, (std::vector<std::string>{"key", "first", "second"}));
    const auto keys = m.trace().named("key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_GE(keys[0].time, began + kSecond);
    EXPECT_EQ(m.clock().idles(), 1u);
}

// Virtual time never reads the host clock.
TEST(MachineClock, VirtualTimeNeverAsksTheHost) {
    struct Untouchable : HostClock {
        int reads = 0;
        Time now() override { return ++reads; }
        void sleep_until(Time) override { ADD_FAILURE() << "slept in virtual time"; }
    } clock;
    MachineConfig c;
    c.host_clock = &clock;
    Machine m(c);
    const int at_start = clock.reads;
    const uint32_t t0 = m.services().bios_tick_count();
    for (int pass = 0; m.services().bios_tick_count() < t0 + 19; ++pass)
        m.bus().out8(0x353, pass & 1);
    EXPECT_EQ(clock.reads, at_start);
}

}  // namespace
}  // namespace sim
