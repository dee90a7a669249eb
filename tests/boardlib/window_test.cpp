// Address checks, the window segment, translation and mapping.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "tests/boardlib/board_fixture.h"
#include "tests/support/case_name.h"

namespace {

using sim::IoAccess;

std::string case_name(uint8_t id, uint32_t byte_address) {
    return q7test::id_name(id) + "_" + q7test::hex(byte_address);
}

// Byte addresses at every limit of each type's area.
struct AddressCase {
    uint8_t id;
    uint32_t byte_address;
    int16_t result;
};
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << case_name(c.id, c.byte_address);
}

class BrdCheckAddress : public BoardLibTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(BrdCheckAddress, AtTheLimits) {
    const AddressCase& c = GetParam();
    open_board(c.id);
    brd_clear_error_flag();
    EXPECT_EQ(brd_check_address(c.byte_address), c.result);
    EXPECT_EQ(brd_last_error(), c.result);
    EXPECT_EQ(brd_error_flag(), c.result < 0 ? 1 : 0);
    EXPECT_EQ(brd_check_word_address(c.byte_address >> 2), c.result);
    EXPECT_TRUE(io().empty());
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Types, BrdCheckAddress,
    ::testing::Values(AddressCase{0x24, 0, 0}, AddressCase{0x24, 0x3FFFFB, 0},
                      AddressCase{0x24, 0x3FFFFC, -13}, AddressCase{0x24, 0x3FFFFF, -13},
                      AddressCase{0x24, 0x400000, -13}, AddressCase{0x24, 0x3000000, -13},
                      AddressCase{0x24, 0xFFFFFFFF, -13}, AddressCase{0x51, 0, 0},
                      AddressCase{0x51, 0x3FFFFB, 0}, AddressCase{0x51, 0x3FFFFC, -13},
                      AddressCase{0x51, 0xFFFFFFFF, -13}, AddressCase{0x01, 0, 0},
                      AddressCase{0x01, 0x7FFFFB, 0}, AddressCase{0x01, 0x7FFFFC, -13},
                      AddressCase{0x01, 0x800000, -13}, AddressCase{0x01, 0x2FFFFFC, -13},
                      AddressCase{0x01, 0x2FFFFFF, -13}, AddressCase{0x01, 0x3000000, 0},
                      AddressCase{0x01, 0x3FFFFFB, 0}, AddressCase{0x01, 0x3FFFFFC, -13},
                      AddressCase{0x01, 0x4000000, -13}, AddressCase{0x01, 0xFFFFFFFF, -13}),
    q7test::PrintedName{});

TEST_F(BoardLibTest, CheckWithNoBoard) {
    start();
    EXPECT_EQ(brd_check_address(0), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_last_error(), BRD_ERR_NOT_OPEN);
    // The word check knows no type and records nothing.
    brd_set_error(0);
    EXPECT_EQ(brd_check_word_address(0), BRD_ERR_PARAM);
    EXPECT_EQ(brd_last_error(), 0);
}

// Translation: page, window offset, segment.
struct MapCase {
    uint8_t id;
    uint32_t byte_address;
    uint16_t page;
    uint16_t offset;
};
void PrintTo(const MapCase& c, std::ostream* os) {
    *os << case_name(c.id, c.byte_address);
}

class BrdTranslate : public BoardLibTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(BrdTranslate, PageAndOffsetWithoutPortAccess) {
    const MapCase& c = GetParam();
    open_board(c.id);  // window code 4: 0xD000
    uint16_t page = 0xEEEE;
    FarPtr p{1, 2};
    EXPECT_EQ(brd_translate(c.byte_address, &page, &p), BRD_OK);
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(p.seg, 0xD000);
    EXPECT_EQ(p.off, c.offset);
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_TRUE(io().empty());
}

TEST_P(BrdTranslate, MapWritesOnlyThePageRegister) {
    const MapCase& c = GetParam();
    config.board.index_initial = 0x3B;
    open_board(c.id);
    FarPtr p{1, 2};
    EXPECT_EQ(brd_map_pointer(c.byte_address, &p), BRD_OK);
    EXPECT_EQ(p.seg, 0xD000);
    EXPECT_EQ(p.off, c.offset);
    ASSERT_EQ(io().size(), 1u);
    EXPECT_EQ(io()[0].kind, IoAccess::Out16);
    EXPECT_EQ(io()[0].port, kBase);
    EXPECT_EQ(io()[0].value, c.page);
    EXPECT_EQ(m().board().page_register(), c.page);
    EXPECT_EQ(brd_window_segment(), 0xD000);
    EXPECT_EQ(index_latch(), 0x3B);

    // The pointer addresses board byte b.
    plat_pokew(p.seg, p.off, 0xCAFE);
    EXPECT_EQ(m().board().mem_read8(c.byte_address), 0xFE);
    EXPECT_EQ(m().board().mem_read8(c.byte_address + 1), 0xCA);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Addresses, BrdTranslate,
    ::testing::Values(MapCase{0x01, 0x100, 0, 0x100}, MapCase{0x01, 0x8000, 1, 0},
                      MapCase{0x24, 0x27FFC, 4, 0x7FFC}, MapCase{0x24, 0x3FFFF8, 0x7F, 0x7FF8},
                      MapCase{0x01, 0x3000000, 0x600, 0}, MapCase{0x01, 0x3FFFFF8, 0x7FF, 0x7FF8}),
    q7test::PrintedName{});

class BrdWindow : public BoardLibTest {};

TEST_F(BrdWindow, TranslateWithBothPlacesNull) {
    open_board();
    EXPECT_EQ(brd_translate(0x100, nullptr, nullptr), BRD_OK);
    EXPECT_TRUE(io().empty());
}

TEST_F(BrdWindow, OutsideTheAreaGivesNullAndLeavesThePageRegister) {
    open_board(0x24);
    ASSERT_EQ(brd_map_pointer(0x8000, nullptr), BRD_OK);
    io().clear();
    uint16_t page = 0xEEEE;
    FarPtr p{1, 2};
    EXPECT_EQ(brd_translate(0x3FFFFC, &page, &p), BRD_ERR_ADDRESS);
    EXPECT_EQ(page, 0);
    EXPECT_TRUE(far_is_null(p));
    p = {1, 2};
    EXPECT_EQ(brd_map_pointer(0xFFFFFFFF, &p), BRD_ERR_ADDRESS);
    EXPECT_TRUE(far_is_null(p));
    EXPECT_EQ(brd_last_error(), BRD_ERR_ADDRESS);
    EXPECT_EQ(brd_error_flag(), 1);
    EXPECT_TRUE(io().empty());
    EXPECT_EQ(m().board().page_register(), 1);
}

TEST_F(BrdWindow, WindowOffGivesSmpOffWithNullAndPageZero) {
    config.board.window_code = 0;
    open_board();
    EXPECT_EQ(brd_window_segment(), 0);
    ASSERT_EQ(m().board().page_register(), 0);
    uint16_t page = 0xEEEE;
    FarPtr p{1, 2};
    EXPECT_EQ(brd_translate(0x18000, &page, &p), BRD_ERR_WINDOW_OFF);
    EXPECT_EQ(page, 0);
    EXPECT_TRUE(far_is_null(p));
    p = {1, 2};
    EXPECT_EQ(brd_map_pointer(0x18000, &p), BRD_ERR_WINDOW_OFF);
    EXPECT_TRUE(far_is_null(p));
    EXPECT_EQ(brd_last_error(), BRD_ERR_WINDOW_OFF);
    EXPECT_TRUE(io().empty());
    EXPECT_EQ(m().board().page_register(), 0);
}

TEST_F(BrdWindow, NoBoardLeavesThePlaces) {
    start();
    uint16_t page = 0xEEEE;
    FarPtr p{1, 2};
    EXPECT_EQ(brd_translate(0x100, &page, &p), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(page, 0xEEEE);
    EXPECT_EQ(p.seg, 1);
    EXPECT_EQ(brd_map_pointer(0x100, &p), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(p.seg, 1);
    EXPECT_EQ(p.off, 2);
    EXPECT_EQ(brd_set_window(0xB800), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_window_off(), BRD_ERR_NOT_OPEN);
    EXPECT_TRUE(io().empty());
}

TEST_F(BrdWindow, SetWindowWritesTheCodeOfEachSegment) {
    const uint16_t segments[8] = {0, 0xB800, 0xC000, 0xC800, 0xD000, 0xD800, 0xE000, 0xE800};
    config.board.index_initial = 0x3B;
    open_board();
    for (uint8_t code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(brd_set_window(segments[code]), BRD_OK);
        EXPECT_EQ(m().board().reg(0xE0), code);
        EXPECT_EQ(brd_window_segment(), segments[code]);
        EXPECT_EQ(m().board().window_segment(), segments[code]);
        EXPECT_EQ(index_latch(), 0x3B);
    }
}

TEST_F(BrdWindow, SetWindowMovesWhereTheBoardIsSeen) {
    open_board();
    ASSERT_EQ(brd_set_window(0xB800), BRD_OK);
    FarPtr p;
    ASSERT_EQ(brd_map_pointer(0x20, &p), BRD_OK);
    EXPECT_EQ(p.seg, 0xB800);
    plat_pokew(p.seg, p.off, 0x1234);
    EXPECT_EQ(m().board().mem_read32(0x20), 0x1234u);
    EXPECT_EQ(plat_peekw(0xD000, 0x20), 0xFFFF);  // nothing there any more
}

TEST_F(BrdWindow, SegmentNotInTheTableTouchesNoPort) {
    open_board();
    for (uint16_t seg : std::initializer_list<uint16_t>{0xB000, 0xB801, 0xF000, 0xA000}) {
        EXPECT_EQ(brd_set_window(seg), BRD_ERR_PARAM) << seg;
        EXPECT_EQ(brd_window_segment(), 0xD000);
    }
    EXPECT_TRUE(io().empty());
}

TEST_F(BrdWindow, SetWindowZeroAndWindowOffSwitchItOff) {
    open_board();
    EXPECT_EQ(brd_set_window(0), BRD_OK);
    EXPECT_EQ(m().board().reg(0xE0), 0);
    EXPECT_EQ(brd_window_segment(), 0);
    EXPECT_EQ(brd_translate(0, nullptr, nullptr), BRD_ERR_WINDOW_OFF);

    ASSERT_EQ(brd_set_window(0xE800), BRD_OK);
    EXPECT_EQ(brd_window_off(), BRD_OK);
    EXPECT_EQ(m().board().reg(0xE0), 0);
    EXPECT_EQ(brd_window_segment(), 0);
    EXPECT_EQ(brd_last_error(), BRD_OK);
}

TEST_F(BrdWindow, CodeNotTakenKeepsTheSegment) {
    open_board();
    m().board().config().data_no_echo = {0xE0};
    EXPECT_EQ(brd_set_window(0xC000), BRD_ERR_HARDWARE);
    EXPECT_EQ(brd_window_segment(), 0xD000);
    EXPECT_EQ(brd_window_off(), BRD_ERR_HARDWARE);
    EXPECT_EQ(brd_window_segment(), 0xD000);
    EXPECT_EQ(brd_last_error(), BRD_ERR_HARDWARE);

    m().board().config().data_no_echo.clear();
    m().board().config().index_no_echo = {0xE0};
    EXPECT_EQ(brd_set_window(0xC000), BRD_ERR_HARDWARE);
    EXPECT_EQ(brd_window_segment(), 0xD000);
}

}  // namespace
