// Block transfers between board memory and host memory, the data move
// through the host block, and the busy delay.
#include "demo/transfer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/demo/demo_fixture.h"
#include "tests/support/case_name.h"

namespace {

// Checks block copies between simulated board memory and host memory, and the move from one board
// area to another, using words whose value depends on their address, so that a shifted or skipped
// word shows. A test opens the board, lays down pattern and guard words, runs the transfer, then
// compares memory, console text, page-register writes or the number of SB tests. The block calls
// take word addresses, with 8,192 words to a page, while the move reads its two areas as byte
// addresses from the demo state. Settings in config are made before open_board, faults on the live
// board after it.
uint32_t pattern(int64_t w) {
    return static_cast<uint32_t>(w * 0x9E3779B1u) ^ 0xC0DE0000u;
}

class Transfer : public DemoTest {
   protected:
    void fill_board(int64_t first, int64_t count) {
        for (int64_t w = first; w < first + count; ++w) set_word(w, pattern(w));
    }
};

struct CopyCase {
    const char* name;
    int32_t word_address;
    int32_t count;
    // Page numbers in the order they are written to the page register, one for each chunk. The
    // tests also take the list's length as the expected number of SB tests.
    std::vector<uint16_t> pages;
};
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

class Copies : public Transfer, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(Copies, ReadChunksByPage) {
    const CopyCase& c = GetParam();
    open_board();
    // A negative count becomes 0 here, so the buffer size cannot wrap when cast to size_t. The
    // call under test still gets the raw count.
    const int32_t n = c.count > 0 ? c.count : 0;
    // One word more than the run is filled, so reading too far would overwrite the 0xEEEEEEEE
    // guard at host[n].
    fill_board(c.word_address, n + 1);
    std::vector<uint32_t> host(static_cast<size_t>(n) + 1, 0xEEEEEEEE);
    capture_console();
    EXPECT_EQ(read_board_block(c.word_address, c.count, host.data()), 0);
    EXPECT_EQ(console(), "");
    EXPECT_EQ(page_writes(), c.pages);
    EXPECT_EQ(sb_tests(), static_cast<int>(c.pages.size()));
    for (int32_t i = 0; i < c.count; ++i)
        ASSERT_EQ(host[static_cast<size_t>(i)], pattern(c.word_address + i)) << i;
    EXPECT_EQ(host[static_cast<size_t>(n)], 0xEEEEEEEEu);
    // Not put back: the page of the last chunk stays.
    EXPECT_EQ(m().board().page_register(), c.pages.back());
}

TEST_P(Copies, WriteChunksByPage) {
    const CopyCase& c = GetParam();
    open_board();
    const int32_t n = c.count > 0 ? c.count : 0;
    // Guard just past the run on the board; a write of one word too many would replace it.
    set_word(c.word_address + n, 0x77777777);
    std::vector<uint32_t> host(static_cast<size_t>(n) + 1, 0x55555555);
    for (int32_t i = 0; i < n; ++i) host[static_cast<size_t>(i)] = pattern(i);
    capture_console();
    EXPECT_EQ(write_board_block(c.word_address, c.count, host.data()), 0);
    EXPECT_EQ(console(), "");
    EXPECT_EQ(page_writes(), c.pages);
    EXPECT_EQ(sb_tests(), static_cast<int>(c.pages.size()));
    for (int32_t i = 0; i < c.count; ++i) ASSERT_EQ(word(c.word_address + i), pattern(i)) << i;
    EXPECT_EQ(word(c.word_address + n), 0x77777777u);
}

// Word 0x4000 is 2 * 8192, the start of page 2, so 10,000 words split into 8,192 there and 1,808
// on page 3. A count of zero or less still selects the page and runs one SB test, though no word
// is copied.
Q7_INSTANTIATE_TEST_SUITE_P(
    Runs, Copies,
    ::testing::Values(CopyCase{"TenThousandFromAPageStart", 0x4000, 10000, {2, 3}},
                      CopyCase{"HundredBeforeAPageEnd", 3 * 8192 - 100, 300, {2, 3}},
                      CopyCase{"WithinOnePage", 0x4010, 50, {2}},
                      CopyCase{"CountZero", 0x4000, 0, {2}},
                      CopyCase{"CountNegative", 0x4000, -5, {2}}),
    q7test::PrintedName{});

TEST_F(Transfer, FirstChunkEndsAtThePageEnd) {
    open_board();
    fill_board(3 * 8192 - 100, 300);
    std::vector<uint32_t> host(300);
    ASSERT_EQ(read_board_block(3 * 8192 - 100, 300, host.data()), 0);
    // 100 words at the end of page 2, then 200 from the start of page 3.
    EXPECT_EQ(host[99], pattern(3 * 8192 - 1));
    EXPECT_EQ(host[100], pattern(3 * 8192));
}

TEST_F(Transfer, BoardWordsMoveLowHalfFirst) {
    open_board();
    const uint32_t one = 0x11223344;
    io().clear();
    ASSERT_EQ(write_board_block(0x4000, 1, &one), 0);
    // Word 0x4000 starts at byte 0x4000 * 4 = 0x10000. Its lowest byte, 0x44, must be there and
    // its highest, 0x11, three bytes on.
    EXPECT_EQ(m().board().mem_read8(0x10000), 0x44);
    EXPECT_EQ(m().board().mem_read8(0x10003), 0x11);
    uint32_t back = 0;
    ASSERT_EQ(read_board_block(0x4000, 1, &back), 0);
    EXPECT_EQ(back, one);
}

TEST_F(Transfer, SbErrorAfterTheFirstChunk) {
    struct Case {
        bool write;
        const char* text;
    };
    for (const Case& c :
         {Case{false, "error: SB error r\n\n"}, Case{true, "error: SB error w\n\n"}}) {
        SCOPED_TRACE(c.text);
        open_board();
        // Set on the live board once it is open, so open_board itself runs without the fault.
        m().board().config().sb_error = true;
        std::vector<uint32_t> host(10000, 0x31313131);
        capture_console();
        const int16_t rc = c.write ? write_board_block(0x4000, 10000, host.data())
                                   : read_board_block(0x4000, 10000, host.data());
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(console(), blank() + c.text);
        // The SB test follows the chunk's copy, so page 2 is already transferred when the error
        // shows, and page 3 is not selected.
        EXPECT_EQ(page_writes(), std::vector<uint16_t>{2});
        if (c.write) {
            EXPECT_EQ(word(0x4000 + 8191), 0x31313131u);  // the failing chunk was written
            EXPECT_EQ(word(0x4000 + 8192), 0u);
        } else {
            EXPECT_EQ(host[8191], 0u);  // read: board memory reads 0
            EXPECT_EQ(host[8192], 0x31313131u);
        }
    }
}

// Board word 0x40000040 has the byte address 0x100000100, which does not
// fit in 32 bits; cut to 32 bits it would be the parameter block.
TEST_F(Transfer, WordAddressBeyond32BitBytesIsRefused) {
    open_board();
    // Word 0x40 is byte 0x100, exactly where the address would land if cut to 32 bits.
    set_word(0x40, 0x5A5A5A5A);
    const uint32_t one = 0x01020304;
    capture_console();
    EXPECT_EQ(write_board_block(0x40000040, 1, &one), 1);
    EXPECT_EQ(console(), blank() + "error: Q7X-API error>> invalid SB address area\n\n");
    EXPECT_EQ(word(0x40), 0x5A5A5A5Au);
    EXPECT_TRUE(page_writes().empty());
}

TEST_F(Transfer, RunPastTheEndOfMemoryStopsThere) {
    config.board.id = 0x24;
    open_board();
    // Only 100 of the 200 words fit below word 0x100000. If the rest wrapped round to words 0 to
    // 99, they would hit this one, word 64.
    set_word(0x40, 0x5A5A5A5A);
    std::vector<uint32_t> host(200, 0x61616161);
    capture_console();
    EXPECT_EQ(write_board_block(0x100000 - 100, 200, host.data()), 1);
    EXPECT_EQ(console(), blank() + "error: Q7X-API error>> invalid SB address area\n\n");
    // The first 100 words go out through page 0x7F, the last one; the second chunk is refused
    // before another page is selected.
    EXPECT_EQ(page_writes(), std::vector<uint16_t>{0x7F});
    EXPECT_EQ(word(0x100000 - 1), 0x61616161u);
    EXPECT_EQ(word(0x40), 0x5A5A5A5Au);
}

TEST_F(Transfer, WindowOffMovesNothing) {
    config.board.window_code = 0;
    open_board();
    std::vector<uint32_t> host(10, 0x42424242);
    capture_console();
    EXPECT_EQ(read_board_block(0x4000, 10, host.data()), 1);
    EXPECT_EQ(console(), blank() + "error: Q7X-API error>> SMP I/F is OFF\n\n");
    EXPECT_EQ(host, std::vector<uint32_t>(10, 0x42424242));
    EXPECT_EQ(sb_tests(), 0);
}

// --- The data move ------------------------------------------------------------------------

class Move : public Transfer {
   protected:
    // Both are word addresses, 0x30000 words apart, so 40,000 words from each do not overlap.
    static constexpr int64_t kIn = 0x10000;   // page 8
    static constexpr int64_t kOut = 0x40000;  // page 32
    void prepare() {
        config.board.id = 0x01;
        open_board();
        // The demo state holds byte addresses, hence the factor of 4.
        demo.input_area_address = kIn * 4;
        demo.output_area_address = kOut * 4;
    }
};

TEST_F(Move, FortyThousandWordsInTwoPasses) {
    prepare();
    fill_board(kIn, 40001);
    set_word(kOut + 40000, 0x77777777);
    capture_console();
    EXPECT_EQ(move_board_data(40000), 0);
    EXPECT_EQ(console(), blank() + "moving SRAM data ...\r" + blank());
    // 32,768 words read (pages 8-11) and written (32-35), then 7,232.
    EXPECT_EQ(page_writes(), (std::vector<uint16_t>{8, 9, 10, 11, 32, 33, 34, 35, 12, 36}));
    for (int64_t i = 0; i < 40000; ++i) ASSERT_EQ(word(kOut + i), pattern(kIn + i)) << i;
    EXPECT_EQ(word(kOut + 40000), 0x77777777u);
    EXPECT_EQ(m().services().dos_blocks_live(), 0);
}

TEST_F(Move, OutOfMemoryReadsAndWritesNothing) {
    prepare();
    m().services().set_dos_alloc_fails(true);
    capture_console();
    EXPECT_EQ(move_board_data(40000), 1);
    // There is no second blank() here, unlike in the other outcomes: the error text directly
    // follows the progress message.
    EXPECT_EQ(console(), blank() + "moving SRAM data ...\r" + "error: out of memory\n\n");
    EXPECT_TRUE(io().empty());
}

TEST_F(Move, SbErrorOnTheFirstReadChunkWritesNothing) {
    prepare();
    // Gives the input a nonzero first word, pattern(0x10000) = 0xB96F0000, so a stray write would
    // show in the output area, which is expected to stay 0.
    fill_board(kIn, 100);
    m().board().config().sb_error = true;
    capture_console();
    EXPECT_EQ(move_board_data(40000), 1);
    EXPECT_EQ(console(), blank() + "moving SRAM data ...\r" + blank() + "error: SB error r\n\n");
    // The error ends the pass at its first chunk: pages 9 to 11 of the same pass are not read
    // either.
    EXPECT_EQ(page_writes(), std::vector<uint16_t>{8});
    EXPECT_EQ(word(kOut), 0u);
    EXPECT_EQ(m().services().dos_blocks_live(), 0);
}

TEST_F(Move, CountZeroStillRunsEachCopyOnce) {
    prepare();
    capture_console();
    EXPECT_EQ(move_board_data(0), 0);
    EXPECT_EQ(console(), blank() + "moving SRAM data ...\r" + blank());
    EXPECT_EQ(page_writes(), (std::vector<uint16_t>{8, 32}));
    EXPECT_EQ(sb_tests(), 2);
    EXPECT_EQ(m().services().dos_blocks_live(), 0);
}

TEST_F(Move, MapFailureOnTheWriteSideReleasesTheBlock) {
    config.board.id = 0x24;
    open_board();
    demo.input_area_address = 0x4000 * 4;
    // Ten words fit before the end of memory. The read side succeeds for all 100, so the failure
    // comes while the host block is in use and must still be released.
    demo.output_area_address = (0x100000 - 10) * 4;
    capture_console();
    EXPECT_EQ(move_board_data(100), 1);
    EXPECT_EQ(console(), blank() + "moving SRAM data ...\r" + blank() +
                             "error: Q7X-API error>> invalid SB address area\n\n");
    EXPECT_EQ(m().services().dos_blocks_live(), 0);
}

// Overlapping areas: every word of the output area ends up as the input
// area held it before the move, whichever side of the input it lies on and
// however the overlap falls across the passes.
struct OverlapCase {
    const char* name;
    // Positive when the output lies above the input, where a front-to-back move would overwrite
    // words not yet read; negative for the opposite danger.
    int64_t output_offset;  // output area word address minus the input area's
    int32_t count;
};
void PrintTo(const OverlapCase& c, std::ostream* os) {
    *os << c.name;
}

class MoveOverlapping : public Move, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(MoveOverlapping, LosesNoInputWord) {
    const OverlapCase& c = GetParam();
    config.board.id = 0x01;
    open_board();
    demo.input_area_address = static_cast<int32_t>(kIn * 4);
    demo.output_area_address = static_cast<int32_t>((kIn + c.output_offset) * 4);
    fill_board(kIn, c.count);
    capture_console();
    EXPECT_EQ(move_board_data(c.count), 0);
    EXPECT_EQ(console(), blank() + "moving SRAM data ...\r" + blank());
    // Compares with the pattern of the original input address, since the input area itself may
    // have been overwritten by now.
    for (int64_t i = 0; i < c.count; ++i)
        ASSERT_EQ(word(kIn + c.output_offset + i), pattern(kIn + i)) << "word " << i;
    EXPECT_EQ(m().services().dos_blocks_live(), 0);
}

// With offset 100, a first pass from the front would write up to input word 32,867 and spoil the
// 100 words from 32,768 on, which the second pass has yet to read. With offset 1, one word is at
// risk at each pass boundary. The 1,000-word case fits in a single pass, which reads all its input
// before writing.
Q7_INSTANTIATE_TEST_SUITE_P(
    Offsets, MoveOverlapping,
    ::testing::Values(OverlapCase{"OutputJustAbove", 100, 40000},
                      OverlapCase{"OutputAboveByAPassAndABit", 32768 + 5, 70000},
                      OverlapCase{"OutputAboveThreePasses", 1, 3 * 32768 + 17},
                      OverlapCase{"OutputJustBelow", -100, 40000},
                      OverlapCase{"OutputBelowByAPassAndABit", -(32768 + 5), 70000},
                      OverlapCase{"SameArea", 0, 40000},
                      OverlapCase{"OutputAboveWithinOnePass", 10, 1000}),
    q7test::PrintedName{});

TEST(BusyDelay, CountsToOneMillion) {
    // A leftover value that must not carry into the count: the result is one million, not
    // 1,000,007.
    busy_delay_counter = 7;
    busy_delay();
    EXPECT_EQ(busy_delay_counter, 1000000u);
}

}  // namespace
