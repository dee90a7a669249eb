// The SB base port and the SB port operations.
#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/boardlib/board_fixture.h"
#include "tests/support/board_setup.h"
#include "tests/support/case_name.h"

namespace {

using sim::IoAccess;

class BrdSb : public BoardLibTest {
   protected:
    // The single access in the log is a write of 0 to port.
    void expect_only_zero_written(uint16_t port) {
        ASSERT_EQ(io().size(), 1u);
        EXPECT_EQ(io()[0].kind, IoAccess::Out8);
        EXPECT_EQ(io()[0].port, port);
        EXPECT_EQ(io()[0].value, 0);
    }
};

TEST_F(BrdSb, NoBoardGivesNotOpenAndTouchesNoPort) {
    start();
    EXPECT_EQ(brd_get_sb_base(), BRD_ERR_NOT_OPEN);
    brd_set_error(0);
    EXPECT_EQ(brd_get_sb_base(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_last_error(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_set_sb_base(0x240), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_sb_zero_818(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_sb_zero_801(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_sb_zero_800(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_sb_read_bit0(), BRD_ERR_NOT_OPEN);
    EXPECT_TRUE(io().empty());
}

TEST_F(BrdSb, Type0100StartsAt240AndGetRecordsNothing) {
    open_board(0x01);
    brd_set_error(-3);
    EXPECT_EQ(brd_get_sb_base(), 0x240);
    EXPECT_EQ(brd_last_error(), -3);
    EXPECT_EQ(brd_sb_zero_818(), BRD_OK);
    expect_only_zero_written(0xA58);
    EXPECT_EQ(brd_last_error(), BRD_OK);
}

TEST_F(BrdSb, BaseOutsideTheTablesIsRefusedOnEveryType) {
    for (uint8_t id : std::initializer_list<uint8_t>{0x01, 0x24, 0x51}) {
        SCOPED_TRACE(id);
        open_board(id);
        const uint16_t before = brd_sb_base_raw();
        EXPECT_EQ(brd_set_sb_base(0x260), BRD_ERR_PARAM);
        EXPECT_EQ(brd_sb_base_raw(), before);
        EXPECT_TRUE(io().empty());
    }
}

// Types other than 0x5100: the base is a record, the ports are written at
// whichever base it holds.
class BrdSbOther : public BrdSb, public ::testing::WithParamInterface<q7test::BoardType> {};

TEST_P(BrdSbOther, EachBaseIsARecordAndMovesThePorts) {
    open_board(GetParam().id);
    for (uint16_t base : std::initializer_list<uint16_t>{0x280, 0x320, 0x340, 0x240}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(brd_set_sb_base(base), BRD_OK);
        EXPECT_TRUE(io().empty());
        EXPECT_EQ(brd_get_sb_base(), base);

        EXPECT_EQ(brd_sb_zero_818(), BRD_OK);
        expect_only_zero_written(base + 0x818);
        io().clear();
        EXPECT_EQ(brd_sb_zero_801(), BRD_OK);
        expect_only_zero_written(base + 0x801);
        EXPECT_EQ(brd_sb_base_raw(), base);  // stays on these types
        io().clear();
        EXPECT_EQ(brd_sb_zero_800(), BRD_OK);
        expect_only_zero_written(base + 0x800);
        io().clear();
    }
    EXPECT_EQ(brd_set_sb_base(0), BRD_ERR_PARAM);
    EXPECT_EQ(brd_sb_base_raw(), 0x240);
}

TEST_P(BrdSbOther, ReadBit0ReturnsTheBitWithoutRecordingIt) {
    config.board.sb_port800_value = 0x03;
    open_board(GetParam().id);
    EXPECT_EQ(brd_set_sb_base(0x260), BRD_ERR_PARAM);
    EXPECT_EQ(brd_sb_read_bit0(), 1);
    EXPECT_EQ(brd_last_error(), BRD_ERR_PARAM);
    ASSERT_EQ(io().size(), 1u);
    EXPECT_EQ(io()[0].kind, IoAccess::In8);
    EXPECT_EQ(io()[0].port, 0xA40);

    m().board().config().sb_port800_value = 0xFE;
    brd_set_error(-13);
    EXPECT_EQ(brd_sb_read_bit0(), 0);
    EXPECT_EQ(brd_last_error(), -13);
}

Q7_INSTANTIATE_TEST_SUITE_P(Types, BrdSbOther,
                            ::testing::Values(q7test::BoardType{0x01}, q7test::BoardType{0x24}),
                            q7test::PrintedName{});

class BrdSb5100 : public BrdSb {
   protected:
    void open_with_code(uint8_t code) {
        config.board.id = 0x51;
        config.board.sb_code = code;
        open_board();
    }
    void expect_ports_refused() {
        EXPECT_EQ(brd_sb_zero_818(), BRD_ERR_NOT_ALLOWED);
        EXPECT_EQ(brd_sb_zero_800(), BRD_ERR_NOT_ALLOWED);
        EXPECT_EQ(brd_sb_read_bit0(), BRD_ERR_NOT_ALLOWED);
        EXPECT_EQ(brd_last_error(), BRD_ERR_NOT_ALLOWED);
        EXPECT_TRUE(io().empty());
    }
};

TEST_F(BrdSb5100, NoSbBaseRefusesThePortsUntilOneIsSet) {
    open_with_code(0);
    EXPECT_EQ(brd_get_sb_base(), 0);
    expect_ports_refused();

    EXPECT_EQ(brd_set_sb_base(0x280), BRD_OK);
    EXPECT_EQ(m().board().reg(0xE2), 5);
    EXPECT_EQ(brd_sb_base_raw(), 0x280);
    io().clear();
    EXPECT_EQ(brd_sb_zero_800(), BRD_OK);
    EXPECT_EQ(brd_sb_read_bit0(), 0);
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_TRUE(io().empty());  // neither asks the board on this type
    EXPECT_EQ(brd_sb_zero_818(), BRD_OK);
    expect_only_zero_written(0xA98);
}

TEST_F(BrdSb5100, SetBaseWritesTheFirstMatchingCode) {
    open_with_code(4);
    const struct {
        uint16_t base;
        uint8_t code;
    } table[] = {{0x340, 7}, {0x320, 6}, {0x280, 5}, {0x240, 4}, {0, 0}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.base);
        EXPECT_EQ(brd_set_sb_base(t.base), BRD_OK);
        EXPECT_EQ(m().board().reg(0xE2), t.code);
        EXPECT_EQ(brd_sb_base_raw(), t.base);
    }
}

TEST_F(BrdSb5100, Zero801DropsTheSbBase) {
    open_with_code(6);
    EXPECT_EQ(brd_sb_zero_801(), BRD_OK);
    EXPECT_EQ(m().board().reg(0xE2), 0);
    EXPECT_EQ(brd_sb_base_raw(), 0);
    io().clear();
    expect_ports_refused();
    // Also without an SB base selected.
    EXPECT_EQ(brd_sb_zero_801(), BRD_OK);
}

TEST_F(BrdSb5100, CodeNotTakenKeepsTheSbBase) {
    open_with_code(6);
    m().board().config().data_no_echo = {0xE2};
    EXPECT_EQ(brd_set_sb_base(0x240), BRD_ERR_HARDWARE);
    EXPECT_EQ(brd_sb_base_raw(), 0x320);
    EXPECT_EQ(brd_sb_zero_801(), BRD_ERR_HARDWARE);
    EXPECT_EQ(brd_sb_base_raw(), 0x320);
    EXPECT_EQ(brd_last_error(), BRD_ERR_HARDWARE);
}

TEST_F(BrdSb5100, SbPortsAnswerAtTheSelectedBase) {
    config.board.sb_port800_value = 0x01;
    open_with_code(7);
    m().bus().out8(0x340 + 0x818, 0x55);
    ASSERT_EQ(m().board().sb_port_value(0x340 + 0x818), 0x55);
    ASSERT_EQ(brd_sb_zero_818(), BRD_OK);
    EXPECT_EQ(m().board().sb_port_value(0x340 + 0x818), 0);
    // Type 0x5100 never reads its SB port 0x800 through the library.
    EXPECT_EQ(brd_sb_read_bit0(), 0);
}

}  // namespace
