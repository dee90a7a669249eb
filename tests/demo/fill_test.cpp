// Output buffer synthesis: sample values, layout, chunking, SB error, the
// page register, and chunks that do not map.
#include "demo/fill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "demo/param_block.h"
#include "tests/demo/demo_fixture.h"
#include "tests/support/case_name.h"

namespace {

constexpr int64_t kAreaWord = 0x4000;  // page 2
const int kPeriods[8] = {10, 15, 20, 30, 40, 60, 80, 120};

class Fill : public DemoTest {
   protected:
    void prepare(int32_t length, int64_t area_word = kAreaWord) {
        open_board();
        demo.buffer_length = length;
        demo.output_area_address = static_cast<int32_t>(area_word * 4);
        area_word_ = area_word;
    }
    int16_t fill(int16_t mode) {
        capture_console();
        const int16_t rc = fill_output_buffers(mode);
        console();
        return rc;
    }
    // Sample n of DAC channel k (1..8) in board memory.
    int32_t at(int k, int64_t n) {
        return sample(area_word_ + (k - 1) * static_cast<int64_t>(demo.buffer_length) + n);
    }
    int64_t area_word_ = kAreaWord;
};

struct SampleCase {
    int32_t length;
    int channel;  // DAC channel, 1..8
    int32_t n;
    int32_t value;
};
void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << "L" << c.length << " Ch" << c.channel << " N" << c.n;
}

class FillSamples : public Fill, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(FillSamples, SineTableValueTruncatedTowardZero) {
    const SampleCase& c = GetParam();
    prepare(c.length);
    ASSERT_EQ(fill(1), 0);
    EXPECT_EQ(at(c.channel, c.n), c.value);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Table, FillSamples,
    ::testing::Values(SampleCase{10000, 1, 0, 0}, SampleCase{10000, 1, 1, 6},
                      SampleCase{10000, 1, 250, 1414}, SampleCase{10000, 1, 500, 2000},
                      SampleCase{10000, 1, 1500, -2000}, SampleCase{10000, 1, 9999, -6},
                      SampleCase{10000, 2, 1000, -2000}, SampleCase{10000, 2, 9999, 9},
                      SampleCase{10000, 8, 9999, -75}, SampleCase{10000, 5, 0, 0},
                      SampleCase{10000, 8, 0, 0}, SampleCase{100, 1, 2, 1175},
                      SampleCase{100, 2, 7, -312}, SampleCase{100, 2, 0, 0}),
    q7test::PrintedName{});

// Every sample of every buffer, laid back to back, with the index running
// on across page boundaries and starting again at each channel.
TEST_F(Fill, SineBuffersLieBackToBackAcrossPages) {
    prepare(10000);
    set_word(kAreaWord - 1, 0x12345678);
    set_word(kAreaWord + 80000, 0x9ABCDEF0);
    ASSERT_EQ(fill(1), 0);
    int mismatches = 0;
    for (int k = 1; k <= 8; ++k) {
        const double m = kPeriods[k - 1] * M_PI;
        for (int32_t n = 0; n < 10000; ++n) {
            const int32_t want = static_cast<int32_t>(2000.0 * std::sin(n * m / 10000.0));
            if (at(k, n) != want && ++mismatches < 10)
                ADD_FAILURE() << "channel " << k << " sample " << n << ": " << at(k, n)
                              << " != " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(word(kAreaWord - 1), 0x12345678u);
    EXPECT_EQ(word(kAreaWord + 80000), 0x9ABCDEF0u);
}

// L = 10,000 from a page boundary: channel 1 as 8,192 + 1,808 words,
// channel 2 as 6,384 + 3,616, and so on, one page selection and one SB
// test per chunk, then the kept page back.
TEST_F(Fill, ChunksOfTheWorkedExample) {
    prepare(10000);
    plat_outw(kPagePort, 0x21);
    io().clear();
    ASSERT_EQ(fill(1), 0);
    const std::vector<uint16_t> want = {2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 9, 10, 10, 11, 0x21};
    EXPECT_EQ(page_writes(), want);
    EXPECT_EQ(sb_tests(), 17);
    // Each SB test comes after its chunk's page selection and before the
    // next one.
    int selected = 0, tested = 0;
    for (const auto& a : io()) {
        if (a.kind == sim::IoAccess::Out16) {
            EXPECT_EQ(selected, tested);
            ++selected;
        } else if (a.kind == sim::IoAccess::In8 && a.port == kDataPort) {
            ++tested;
            EXPECT_EQ(selected, tested);
        }
    }
    EXPECT_EQ(m().board().page_register(), 0x21);
}

TEST_F(Fill, EightBuffersWhateverTheScanCount) {
    for (int32_t channels : {1, 3}) {
        SCOPED_TRACE(channels);
        prepare(100);
        demo.scan_channels = channels;
        ASSERT_EQ(fill(1), 0);
        for (int k = 1; k <= 8; ++k) {
            const int32_t want =
                static_cast<int32_t>(2000.0 * std::sin(7 * kPeriods[k - 1] * M_PI / 100));
            ASSERT_NE(want, 0);
            EXPECT_EQ(at(k, 7), want) << k;
        }
    }
}

TEST_F(Fill, ConsoleShowsTheProgressTextThenBlanksIt) {
    prepare(100);
    capture_console();
    ASSERT_EQ(fill_output_buffers(0), 0);
    EXPECT_EQ(console(), blank() + "filling SRAM ...\r" + blank());
}

TEST_F(Fill, EveryModeButOneWritesZeros) {
    for (int16_t mode : std::initializer_list<int16_t>{0, 2, -1, 0x101}) {
        SCOPED_TRACE(mode);
        prepare(100);
        for (int64_t w = kAreaWord - 1; w <= kAreaWord + 800; ++w) set_word(w, 0xA5A5A5A5);
        ASSERT_EQ(fill(mode), 0);
        for (int64_t w = kAreaWord; w < kAreaWord + 800; ++w) ASSERT_EQ(word(w), 0u) << w;
        // The pass-through layout: 800 words, nothing before or after.
        EXPECT_EQ(word(kAreaWord - 1), 0xA5A5A5A5u);
        EXPECT_EQ(word(kAreaWord + 800), 0xA5A5A5A5u);
    }
}

TEST_F(Fill, SbErrorStopsAfterTheFirstChunk) {
    prepare(10000);
    plat_outw(kPagePort, 0x21);
    m().board().config().sb_error = true;
    io().clear();
    capture_console();
    EXPECT_EQ(fill_output_buffers(1), 1);
    EXPECT_EQ(console(), blank() + "filling SRAM ...\r" + blank() + "error: SB error\n\n");
    EXPECT_EQ(page_writes(), std::vector<uint16_t>{2});
    EXPECT_EQ(sb_tests(), 1);
    // The first chunk written, nothing after it; the page not put back.
    EXPECT_EQ(at(1, 8191), static_cast<int32_t>(2000.0 * std::sin(8191 * 10 * M_PI / 10000)));
    EXPECT_NE(static_cast<int32_t>(2000.0 * std::sin(8192 * 10 * M_PI / 10000)), 0);
    EXPECT_EQ(at(1, 8192), 0);
    EXPECT_EQ(at(2, 1), 0);
    EXPECT_EQ(m().board().page_register(), 2);
}

TEST_F(Fill, LengthZeroStoresNothingButSelectsAndTestsPerChannel) {
    prepare(0);
    plat_outw(kPagePort, 7);
    io().clear();
    EXPECT_EQ(fill(1), 0);
    EXPECT_EQ(page_writes(), (std::vector<uint16_t>{2, 2, 2, 2, 2, 2, 2, 2, 7}));
    EXPECT_EQ(sb_tests(), 8);
    EXPECT_EQ(m().board().pages_allocated(), 0u);
    EXPECT_EQ(m().board().page_register(), 7);
}

// --- Chunks that do not map ---------------------------------------------------------------

TEST_F(Fill, WindowOffStopsBeforeAnyWord) {
    config.board.window_code = 0;
    prepare(100);
    plat_outw(kPagePort, 7);
    io().clear();
    capture_console();
    EXPECT_EQ(fill_output_buffers(1), 1);
    EXPECT_EQ(console(), blank() + "filling SRAM ...\r" + blank() +
                             "error: Q7X-API error>> SMP I/F is OFF\n\n");
    EXPECT_TRUE(page_writes().empty());
    EXPECT_EQ(sb_tests(), 0);
    EXPECT_EQ(m().board().pages_allocated(), 0u);
    EXPECT_TRUE(far_is_null(demo.window_cursor));
}

TEST_F(Fill, NoBoardOpenStopsBeforeAnyWord) {
    start();
    demo.buffer_length = 100;
    demo.output_area_address = kAreaWord * 4;
    capture_console();
    EXPECT_EQ(fill_output_buffers(1), 1);
    EXPECT_EQ(console(), blank() + "filling SRAM ...\r" + blank() +
                             "error: Q7X-API error>> API is not open\n\n");
    EXPECT_EQ(m().board().pages_allocated(), 0u);
}

// The last board word on type 0x2400 is 0xFFFFF. An output area 4,096
// words below it fills those words and stops at the next page, which lies
// outside the board's memory; nothing wraps to low board addresses.
TEST_F(Fill, OutputAreaNearTheTopOfMemoryStopsAtTheEnd) {
    config.board.id = 0x24;
    prepare(10000, 0xFF000);
    set_word(0x40 + 2, 0x5A5A5A5A);  // the parameter block's command
    io().clear();
    capture_console();
    EXPECT_EQ(fill_output_buffers(1), 1);
    EXPECT_EQ(console(), blank() + "filling SRAM ...\r" + blank() +
                             "error: Q7X-API error>> invalid SB address area\n\n");
    EXPECT_EQ(page_writes(), std::vector<uint16_t>{0x7F});
    EXPECT_EQ(sb_tests(), 1);
    EXPECT_EQ(at(1, 4095), static_cast<int32_t>(2000.0 * std::sin(4095 * 10 * M_PI / 10000)));
    EXPECT_EQ(word(0x40 + 2), 0x5A5A5A5Au);
    EXPECT_EQ(m().board().pages_allocated(), 2u);  // page 0 (set above) and 0x7F
    EXPECT_EQ(m().board().page_register(), 0x7F);
}

// A buffer length near 2^31: channel 1's buffer alone reaches past the end
// of board memory. Its words are written page by page up to the end, and
// the first page outside stops the fill; no chunk lands below the output
// area, where the parameter block lies.
TEST_F(Fill, BufferLengthNear2To31StopsAtTheEndOfMemory) {
    config.board.id = 0x24;
    prepare(0x7FFFFFF0);
    set_word(0x40, 0x5A5A5A5A);
    set_word(0x40 + 8, 0x5A5A5A5A);
    io().clear();
    capture_console();
    EXPECT_EQ(fill_output_buffers(0), 1);
    EXPECT_EQ(console(), blank() + "filling SRAM ...\r" + blank() +
                             "error: Q7X-API error>> invalid SB address area\n\n");
    const std::vector<uint16_t> pages = page_writes();
    ASSERT_EQ(pages.size(), 0x7Eu);
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i], 2 + i);
    EXPECT_EQ(word(0x40), 0x5A5A5A5Au);
    EXPECT_EQ(word(0x40 + 8), 0x5A5A5A5Au);
    EXPECT_EQ(m().board().pages_allocated(), 1u + 0x7E);
}

// A negative length far below 0 puts channel 2's first word below board
// word 0: refused without a mapping, where 32-bit arithmetic would have
// wrapped it into board memory.
TEST_F(Fill, ChannelStartBelowWordZeroIsRefused) {
    prepare(-0x7FFFFFF0);
    io().clear();
    capture_console();
    EXPECT_EQ(fill_output_buffers(1), 1);
    EXPECT_EQ(console(), blank() + "filling SRAM ...\r" + blank() +
                             "error: Q7X-API error>> invalid SB address area\n\n");
    EXPECT_EQ(page_writes(), std::vector<uint16_t>{2});
    EXPECT_EQ(m().board().pages_allocated(), 0u);
}

}  // namespace
