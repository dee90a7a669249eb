// The simulated board driven from the bus: its settings, fault knobs,
// window and memory, and the range of board memory its listener watches.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/support/board_setup.h"
#include "tests/support/case_name.h"

namespace sim {
namespace {

using q7test::board;
using q7test::machine_with;

constexpr uint16_t kBase = 0x350;
constexpr uint16_t kIndex = kBase + 0x403;
constexpr uint16_t kData = kBase + 3;

uint8_t read_reg(Machine& m, uint8_t index) {
    m.bus().out8(kIndex, index);
    return m.bus().in8(kData);
}

void write_reg(Machine& m, uint8_t index, uint8_t value) {
    m.bus().out8(kIndex, index);
    m.bus().out8(kData, value);
}

TEST(BoardSettings, AbsentBoardAnswersNothing) {
    Machine m(machine_with(board().absent()));
    for (uint16_t port : {kBase, uint16_t(kBase + 2), kData, kIndex, uint16_t(0xA40)})
        EXPECT_EQ(m.bus().in8(port), 0xFF) << port;
    m.bus().out8(kIndex, 0xF1);
    EXPECT_EQ(m.bus().in8(kIndex), 0xFF);
    EXPECT_EQ(m.board().window_segment(), 0);
    EXPECT_EQ(m.bus().peek16(0xD000, 0), 0xFFFF);
}

TEST(BoardSettings, DecodesOnlyAtItsBasePort) {
    Machine m(machine_with(board().at(0x218).id(0x24).serial(0x5E)));
    m.bus().out8(0x350 + 0x403, 0xF1);
    EXPECT_EQ(m.bus().in8(0x350 + 0x403), 0xFF);
    m.bus().out8(0x218 + 0x403, 0xF1);
    EXPECT_EQ(m.bus().in8(0x218 + 0x403), 0xF1);
    EXPECT_EQ(m.bus().in8(0x218 + 3), 0x24);
    m.bus().out8(0x218 + 0x403, 0xF0);
    EXPECT_EQ(m.bus().in8(0x218 + 3), 0x5E);
}

TEST(BoardSettings, SerialAndIdIgnoreWritesAndFollowTheSettings) {
    Machine m(machine_with(board().id(0x02)));  // no type of the family: still answers
    write_reg(m, 0xF1, 0x24);
    EXPECT_EQ(read_reg(m, 0xF1), 0x02);
    write_reg(m, 0xF0, 0x99);
    EXPECT_EQ(read_reg(m, 0xF0), 0x2A);
    m.board().config().serial = 0x07;
    EXPECT_EQ(read_reg(m, 0xF0), 0x07);
}

TEST(BoardSettings, PowerOnSelectCodesReadBack) {
    Machine m(machine_with(board().id(0x51).window_code(6).sb_code(2).index_initial(0x44)));
    EXPECT_EQ(m.bus().in8(kIndex), 0x44);
    EXPECT_EQ(read_reg(m, 0xE0), 6);
    EXPECT_EQ(read_reg(m, 0xE2), 2);
    EXPECT_EQ(m.board().window_segment(), 0xE000);
}

TEST(BoardRegisters, PageRegisterReadsBackWholeAndByHalves) {
    Machine m;
    m.bus().out16(kBase, 0x7A5);
    EXPECT_EQ(m.bus().in16(kBase), 0x7A5);
    EXPECT_EQ(m.bus().in8(kBase), 0xA5);
    EXPECT_EQ(m.bus().in8(kBase + 1), 0x07);
    m.bus().out8(kBase + 1, 0x06);
    EXPECT_EQ(m.board().page_register(), 0x6A5);
}

TEST(BoardRegisters, ControlRegisterHoldsTheByteAndTracesBit0) {
    Machine m;
    EXPECT_EQ(m.bus().in8(kBase + 2), 0x30);
    m.bus().out8(kBase + 2, 0xF1);
    EXPECT_EQ(m.bus().in8(kBase + 2), 0xF1);
    EXPECT_TRUE(m.board().dsp_running());
    EXPECT_EQ(read_reg(m, 0x10) & 0x01, 0x01);
    m.bus().out8(kBase + 2, 0xF0);
    EXPECT_FALSE(m.board().dsp_running());
    EXPECT_EQ(read_reg(m, 0x10) & 0x01, 0);
    EXPECT_EQ(m.trace().named("dsp-release").size(), 1u);
    EXPECT_EQ(m.trace().named("dsp-reset").size(), 1u);
}

TEST(BoardRegisters, OtherIndicesReadFFUntilWritten) {
    Machine m;
    EXPECT_EQ(read_reg(m, 0x42), 0xFF);
    write_reg(m, 0x42, 0x17);
    EXPECT_EQ(read_reg(m, 0x42), 0x17);
    write_reg(m, 0x30, 0x5A);
    EXPECT_EQ(read_reg(m, 0x30), 0x5A);
}

TEST(BoardKnobs, IndexNoEchoLatchesTheFlippedIndex) {
    Machine m;
    m.board().config().index_no_echo = {0xF0};
    m.bus().out8(kIndex, 0xF0);
    EXPECT_EQ(m.bus().in8(kIndex), 0x70);
    EXPECT_EQ(m.board().index_latch(), 0x70);
    EXPECT_EQ(m.bus().in8(kData), 0xFF);  // register 0x70, not the serial byte
    m.bus().out8(kIndex, 0xF1);           // other indices still echo
    EXPECT_EQ(m.bus().in8(kIndex), 0xF1);
    m.board().config().index_no_echo.clear();
    m.bus().out8(kIndex, 0xF0);
    EXPECT_EQ(m.bus().in8(kIndex), 0xF0);
    EXPECT_EQ(m.bus().in8(kData), 0x2A);
}

TEST(BoardKnobs, DataNoEchoDropsTheWriteAndReadsTheComplementOnce) {
    Machine m(machine_with(board().id(0x51).sb_code(4).data_no_echo({0xE2})));
    m.bus().out8(kIndex, 0xE2);
    m.bus().out8(kData, 0x05);
    EXPECT_EQ(m.bus().in8(kData), 0xFA);
    EXPECT_EQ(m.bus().in8(kData), 0x04);  // the register kept its code
    EXPECT_EQ(m.board().reg(0xE2), 0x04);
    // An index write in between ends the wrong read.
    m.bus().out8(kData, 0x06);
    m.bus().out8(kIndex, 0xE2);
    EXPECT_EQ(m.bus().in8(kData), 0x04);
    // Other registers take their writes.
    write_reg(m, 0xE0, 0x02);
    EXPECT_EQ(m.bus().in8(kData), 0x02);
}

TEST(BoardKnobs, DataNoEchoOnTheWindowSelectLeavesTheWindow) {
    Machine m;
    m.board().config().data_no_echo = {0xE0};
    write_reg(m, 0xE0, 1);
    EXPECT_EQ(m.board().window_segment(), 0xD000);
    m.bus().out16(kBase, 0);
    m.bus().poke16(0xD000, 4, 0x1111);
    EXPECT_EQ(m.board().mem_read32(4), 0x1111u);
    EXPECT_EQ(m.bus().peek16(0xB800, 4), 0xFFFF);
}

TEST(BoardKnobs, SbErrorAndExtraBitsShowInTheStatus) {
    Machine m;
    EXPECT_EQ(read_reg(m, 0x10), 0x00);
    m.board().config().sb_error = true;
    EXPECT_EQ(read_reg(m, 0x10), 0x80);
    m.board().config().status_extra_bits = 0x3E;
    EXPECT_EQ(read_reg(m, 0x10), 0xBE);
    m.board().config().sb_error = false;
    EXPECT_EQ(read_reg(m, 0x10), 0x3E);
}

TEST(BoardWindow, FollowsTheWindowSelectCode) {
    const uint16_t segments[8] = {0, 0xB800, 0xC000, 0xC800, 0xD000, 0xD800, 0xE000, 0xE800};
    Machine m;
    m.board().mem_write32(0x40, 0x0000BEEF);
    for (uint8_t code = 0; code < 8; ++code) {
        write_reg(m, 0xE0, code);
        EXPECT_EQ(m.board().window_segment(), segments[code]);
        for (uint16_t seg : segments) {
            if (seg == 0) continue;
            EXPECT_EQ(m.bus().peek16(seg, 0x40), seg == segments[code] ? 0xBEEF : 0xFFFF)
                << int(code) << " " << seg;
        }
    }
    write_reg(m, 0xE0, 8);
    EXPECT_EQ(m.board().window_segment(), 0);
    EXPECT_EQ(m.bus().peek16(0xB800, 0x40), 0xFFFF);
}

TEST(BoardWindow, WordAtTheLastOffsetLosesItsHighByte) {
    Machine m;  // window at 0xD000
    m.bus().out16(kBase, 2);
    m.bus().poke16(0xD000, 0, 0x2222);
    m.bus().poke16(0xD000, 0x7FFF, 0xABCD);
    EXPECT_EQ(m.board().mem_read8(2 * 0x8000 + 0x7FFF), 0xCD);
    EXPECT_EQ(m.bus().peek16(0xD000, 0), 0x2222);  // not wrapped into the page
    EXPECT_EQ(m.board().mem_read8(3 * 0x8000), 0);
    EXPECT_EQ(m.bus().peek16(0xD000, 0x7FFF), 0xFFCD);
    EXPECT_EQ(m.bus().peek16(0xD000, 0x7FFE), 0xCD00);
}

struct AreaCase {
    uint8_t id;
    uint16_t page;
    bool inside;
};
void PrintTo(const AreaCase& c, std::ostream* os) {
    *os << q7test::id_name(c.id) << "_Page" << q7test::hex(c.page, 3);
}

class BoardArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(BoardArea, PagesOfTheTypeHoldDataOthersReadAllOnes) {
    const AreaCase& a = GetParam();
    Machine m(machine_with(board().id(a.id)));
    m.bus().out16(kBase, a.page);
    EXPECT_EQ(m.bus().peek16(0xD000, 0x10), a.inside ? 0 : 0xFFFF);
    EXPECT_EQ(m.board().pages_allocated(), 0u);  // reads allocate nothing
    m.bus().poke16(0xD000, 0x10, 0x4321);
    EXPECT_EQ(m.bus().peek16(0xD000, 0x10), a.inside ? 0x4321 : 0xFFFF);
    EXPECT_EQ(m.board().pages_allocated(), a.inside ? 1u : 0u);
    EXPECT_EQ(m.board().in_area(uint32_t(a.page) * 0x8000), a.inside);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Types, BoardArea,
    ::testing::Values(AreaCase{0x01, 0, true}, AreaCase{0x01, 0xFF, true},
                      AreaCase{0x01, 0x100, false}, AreaCase{0x01, 0x5FF, false},
                      AreaCase{0x01, 0x600, true}, AreaCase{0x01, 0x7FF, true},
                      AreaCase{0x01, 0x800, false}, AreaCase{0x24, 0x7F, true},
                      AreaCase{0x24, 0x80, false}, AreaCase{0x51, 0x7F, true},
                      AreaCase{0x51, 0x80, false}, AreaCase{0x51, 0x600, false}),
    q7test::PrintedName{});

TEST(BoardSb, Type5100DecodesTheSelectedBaseOnly) {
    Machine m(machine_with(board().id(0x51).sb_code(5).sb_port800_value(0x01)));  // SB at 0x280
    EXPECT_EQ(m.bus().in8(0x280 + 0x800), 0x01);
    EXPECT_EQ(m.bus().in8(0x240 + 0x800), 0xFF);
    m.bus().out8(0x280 + 0x818, 0x33);
    EXPECT_EQ(m.board().sb_port_value(0x280 + 0x818), 0x33);
    write_reg(m, 0xE2, 3);  // no SB base
    EXPECT_EQ(m.bus().in8(0x280 + 0x800), 0xFF);
    m.bus().out8(0x280 + 0x818, 0x44);
    EXPECT_EQ(m.board().sb_port_value(0x280 + 0x818), 0x33);
}

TEST(BoardSb, OtherTypesDecodeEveryBaseAndKeepWritesPerPort) {
    Machine m;  // type 0x0100
    for (uint16_t base : std::initializer_list<uint16_t>{0x240, 0x280, 0x320, 0x340}) {
        EXPECT_EQ(m.bus().in8(base + 0x800), 0x00) << base;
        EXPECT_EQ(m.bus().in8(base + 0x801), 0xFF) << base;
        m.bus().out8(base + 0x801, static_cast<uint8_t>(base >> 4));
    }
    EXPECT_EQ(m.board().sb_port_value(0x240 + 0x801), 0x24);
    EXPECT_EQ(m.board().sb_port_value(0x340 + 0x801), 0x34);
    EXPECT_EQ(m.bus().in8(0x260 + 0x800), 0xFF);
}

// --- Watched range -----------------------------------------------------------

// Records the byte addresses of the watched writes it hears of.
struct WatchRecorder : q7test::QuietListener {
    std::vector<uint32_t> heard;
    void on_block_write(uint32_t a) override { heard.push_back(a); }
};

struct WatchCase {
    const char* name;
    uint32_t first, end;  // the watched range
    uint16_t page;        // shown in the window
    uint16_t offset;      // of the word written
    bool heard;           // the write is told to the listener
    bool direct;          // the shown page, once allocated, stores direct
};

void PrintTo(const WatchCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardWatch : public ::testing::TestWithParam<WatchCase> {};

// Each write is made twice: the first allocates the page, the second finds
// it allocated (and goes by the bus's direct path if the board allows it).
TEST_P(BoardWatch, WriteIsHeardOnlyInsideTheRange) {
    const WatchCase& c = GetParam();
    Machine m;
    WatchRecorder r;
    m.board().set_listener(&r);
    m.board().watch(c.first, c.end);
    m.bus().out16(kBase, c.page);
    EXPECT_FALSE(m.board().page_stores_direct());  // not allocated yet
    m.bus().poke16(0xD000, c.offset, 0x1234);
    EXPECT_EQ(m.board().page_stores_direct(), c.direct);
    m.bus().poke16(0xD000, c.offset, 0x5678);
    const uint32_t address = uint32_t(c.page) * 0x8000 + c.offset;
    const std::vector<uint32_t> expected =
        c.heard ? std::vector<uint32_t>{address, address} : std::vector<uint32_t>{};
    EXPECT_EQ(r.heard, expected);
    EXPECT_EQ(m.board().mem_read8(address), m.board().in_area(address) ? 0x78 : 0xFF);
    m.board().set_listener(&m.firmware());
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Ranges, BoardWatch,
    ::testing::Values(
        WatchCase{"FirstWord", 0x100, 0x128, 0, 0x100, true, false},
        WatchCase{"LastWord", 0x100, 0x128, 0, 0x126, true, false},
        WatchCase{"WordJustBefore", 0x100, 0x128, 0, 0xFE, false, false},
        WatchCase{"WordJustPast", 0x100, 0x128, 0, 0x128, false, false},
        WatchCase{"OddAddressInside", 0x100, 0x128, 0, 0x10B, true, false},
        WatchCase{"SameOffsetOtherPage", 0x100, 0x128, 1, 0x100, false, true},
        WatchCase{"RangeOnPage3", 3 * 0x8000 + 0x40, 3 * 0x8000 + 0x50, 3, 0x4C, true, false},
        WatchCase{"RangeOnPage3WordPast", 3 * 0x8000 + 0x40, 3 * 0x8000 + 0x50, 3, 0x50, false,
                  false},
        WatchCase{"AcrossPagesLowPart", 0x7FF0, 0x8010, 0, 0x7FFE, true, false},
        WatchCase{"AcrossPagesHighPart", 0x7FF0, 0x8010, 1, 0x000E, true, false},
        WatchCase{"AcrossPagesPastIt", 0x7FF0, 0x8010, 1, 0x0010, false, false},
        WatchCase{"EmptyRange", 0x100, 0x100, 0, 0x100, false, true},
        // Outside the area nothing is stored, so nothing is heard.
        WatchCase{"PageOutsideTheArea", 0x7FFF8000, 0x80000000, 0xFFFF, 0, false, false}),
    q7test::PrintedName{});

// Without a watched range every allocated page stores direct, page 0 too.
TEST(BoardWatchNone, EveryAllocatedPageStoresDirect) {
    Machine m;
    Board board(m.clock(), m.trace(), BoardConfig{});  // nobody has called watch() on it
    for (uint16_t page : std::initializer_list<uint16_t>{0x000, 0x001, 0x0FF, 0x600, 0x7FF}) {
        board.out16(kBase, page);
        EXPECT_FALSE(board.page_stores_direct()) << page;
        board.mem_write8(uint32_t(page) * 0x8000 + 0x7000, 1);
        EXPECT_TRUE(board.page_stores_direct()) << page;
    }
    board.out16(kBase, 0x100);  // outside the area: never allocated
    board.mem_write8(0x100u * 0x8000, 1);
    EXPECT_FALSE(board.page_stores_direct());
}

// A new range takes effect on the page already shown, and stays when the
// listener changes.
TEST(BoardWatchChange, NewRangeAppliesAtOnceAndOutlivesTheListener) {
    Machine m;
    WatchRecorder first, second;
    m.board().set_listener(&first);
    m.board().watch(0, 0);
    m.bus().out16(kBase, 2);
    m.bus().poke16(0xD000, 0x20, 1);
    EXPECT_TRUE(m.board().page_stores_direct());
    m.board().watch(2 * 0x8000 + 0x20, 2 * 0x8000 + 0x24);
    EXPECT_FALSE(m.board().page_stores_direct());
    m.bus().poke16(0xD000, 0x22, 2);  // the bus must not store it past the board
    m.board().set_listener(&second);
    m.bus().poke16(0xD000, 0x20, 3);
    m.bus().poke16(0xD000, 0x24, 4);
    m.board().watch(0, 0);
    EXPECT_TRUE(m.board().page_stores_direct());
    m.bus().poke16(0xD000, 0x20, 5);
    m.board().set_listener(&m.firmware());
    EXPECT_EQ(first.heard, (std::vector<uint32_t>{0x10022}));
    EXPECT_EQ(second.heard, (std::vector<uint32_t>{0x10020}));
}

// The firmware watches its parameter block, byte addresses 0x100..0x127, and
// nothing else: page 0 never stores direct, the other pages do.
TEST(BoardWatchFirmware, OnlyThePageOfTheParameterBlockIsWatched) {
    Machine m;
    for (uint16_t page : std::initializer_list<uint16_t>{0, 1, 2, 0xFF}) {
        m.bus().out16(kBase, page);
        m.bus().poke16(0xD000, 0x4000, 1);
        EXPECT_EQ(m.board().page_stores_direct(), page != 0) << page;
    }
}

// --- The whole memory watched -------------------------------------------------

// Hears of each write to board memory before it is made: the word it will
// change, as it still reads.
struct MemoryRecorder : q7test::QuietListener {
    Board* board = nullptr;
    uint32_t at = 0;
    std::vector<uint32_t> before;
    void on_memory_write() override { before.push_back(board->mem_read32(at)); }
};

// Through the window (on a page that stores direct, on the watched page
// and at the window's last word) and from the DSP's side, while the whole
// memory is watched: heard before each write, and not once it is off.
TEST(BoardWatchMemory, EveryWriteIsHeardBeforeItIsMade) {
    Machine m;
    MemoryRecorder r;
    r.board = &m.board();
    m.board().set_listener(&r);
    struct Write {
        const char* how;
        uint16_t page, offset;  // a window write, or a board write when page is 0xFFFF
        uint32_t address;
    };
    for (const Write& w :
         {Write{"direct page", 2, 0x40, 2 * 0x8000 + 0x40}, Write{"watched page", 0, 0x100, 0x100},
          Write{"last word", 3, 0x7FFC, 3 * 0x8000 + 0x7FFC},
          Write{"board side", 0xFFFF, 0, 5 * 0x8000 + 8}}) {
        SCOPED_TRACE(w.how);
        r.at = w.address;
        auto write = [&](uint32_t value) {
            if (w.page == 0xFFFF) {
                m.board().mem_write32(w.address, value);
            } else {
                m.bus().out16(kBase, w.page);
                m.bus().poke16(0xD000, w.offset, static_cast<uint16_t>(value));
            }
        };
        write(0x1111);  // allocates the page
        m.board().watch_memory(true);
        EXPECT_FALSE(m.board().page_stores_direct());
        r.before.clear();
        write(0x2222);
        ASSERT_FALSE(r.before.empty());
        EXPECT_EQ(r.before.front(), 0x1111u);
        EXPECT_EQ(m.board().mem_read32(w.address), 0x2222u);
        m.board().watch_memory(false);
        r.before.clear();
        write(0x3333);
        EXPECT_TRUE(r.before.empty());
    }
    m.board().set_listener(&m.firmware());
}

// A run of words read at once is what mem_read32 reads of each: allocated
// pages, pages never written, pages outside the area, across pages.
TEST(BoardMemory, ARunOfWordsReadsAsEachWordAlone) {
    Machine m(machine_with(board().id(0x01)));
    for (uint32_t a = 0; a < 3 * 0x8000; a += 4 * 37) m.board().mem_write32(a, a * 2654435761u);
    m.board().mem_write32(0x600u * 0x8000 + 4, 0x12345678);
    struct Run {
        uint32_t first_word;
        size_t n;
    };
    for (const Run& r :
         {Run{0, 1}, Run{5, 3000}, Run{0x2000 - 3, 10}, Run{3 * 0x2000 - 5, 20},
          Run{0x100 * 0x2000 - 2, 6}, Run{0x600 * 0x2000 - 2, 6}, Run{0x3FFFFFFF - 2, 3}}) {
        std::vector<uint32_t> got(r.n);
        m.board().mem_read_words(r.first_word, r.n, got.data());
        for (size_t i = 0; i < r.n; ++i)
            ASSERT_EQ(got[i], m.board().mem_read32((r.first_word + static_cast<uint32_t>(i)) * 4))
                << r.first_word << " + " << i;
    }
}

}  // namespace
}  // namespace sim
