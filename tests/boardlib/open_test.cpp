// Opening the board at a base port, identification and the table lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "tests/boardlib/board_fixture.h"
#include "tests/support/board_setup.h"
#include "tests/support/case_name.h"

namespace {

using q7test::board;
using sim::IoAccess;

class BrdOpen : public BoardLibTest {
   protected:
    // For use after a failed open only: the getters also read zero at program start, but there the
    // flag is down, and here it must be up.
    void expect_closed() {
        EXPECT_EQ(brd_board_type(), 0);
        EXPECT_EQ(brd_base_port(), 0);
        EXPECT_EQ(brd_window_segment(), 0);
        EXPECT_EQ(brd_sb_base_raw(), 0);
        EXPECT_EQ(brd_error_flag(), 1);
    }
    // The last access to the index port is a write of `value`.
    void expect_index_written_back(uint16_t index_port, uint8_t value) {
        // Walks the whole log and keeps the latest match. Had the write been followed by a
        // read-back, that read would be the last access and the kind check would fail, so this
        // also pins down that the index goes back without one.
        const IoAccess* last = nullptr;
        for (const auto& a : io())
            if (a.port == index_port) last = &a;
        // Stops the helper before the null pointer is used, when the index port was not accessed
        // at all.
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->kind, IoAccess::Out8);
        EXPECT_EQ(last->value, value);
    }
};

// Each port here is outside 0x200 to 0x370 or not a multiple of 8: 0x1F8 and 0x378 lie one step
// beyond the limits, while 0x354, 0x201 and 0x36C are misaligned. The test must come before any
// access, since 0xFFF8 + 0x403 would wrap in 16 bits to 0x3FB, a port that has nothing to do with
// the board.
TEST_F(BrdOpen, RefusedPortsTouchNoPort) {
    start();
    for (uint16_t port :
         std::initializer_list<uint16_t>{0x354, 0x1F8, 0x378, 0x1F0, 0x000, 0x201, 0x36C, 0xFFF8}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(brd_open(port), BRD_ERR_PARAM);
        EXPECT_TRUE(io().empty());
        expect_closed();
    }
}

TEST_F(BrdOpen, RangeLimitsPassTheRangeTest) {
    // 0x200 is on no type's list, but the board is asked.
    config.board.base_port = 0x200;
    config.board.index_initial = 0x5A;
    start();
    // The result is the same as for a port outside the range, so only the log tells the two apart:
    // here the index port, 0x200 + 0x403 = 0x603, has been used.
    EXPECT_EQ(brd_open(0x200), BRD_ERR_PARAM);
    EXPECT_TRUE(touched(0x200 + 0x403));
    expect_index_written_back(0x603, 0x5A);
    expect_closed();

    config.board.base_port = 0x370;
    start();
    // The upper limit is inclusive, and this port is on the default board's list, so opening goes
    // all the way through.
    EXPECT_EQ(brd_open(0x370), BRD_OK);
    EXPECT_EQ(brd_base_port(), 0x370);
}

// Every base port that passes the range test, on each type: opens exactly
// when the port is on that type's list.
struct TypePorts {
    // The identification byte. brd_board_type gives it in the high byte, so 0x24 becomes 0x2400.
    uint8_t id;
    std::vector<uint16_t> allowed;
};
void PrintTo(const TypePorts& t, std::ostream* os) {
    *os << q7test::id_name(t.id);
}

class BrdOpenPorts : public BrdOpen, public ::testing::WithParamInterface<TypePorts> {};

TEST_P(BrdOpenPorts, OpensExactlyAtTheTypesPorts) {
    const TypePorts& t = GetParam();
    // Steps through the multiples of 8 in the range, 47 ports from 0x200 to 0x370, with both
    // limits included.
    for (uint16_t port = 0x200; port <= 0x370; port += 8) {
        SCOPED_TRACE(port);
        // The error flag survives a successful open, so without this reset an allowed port that
        // follows a refused one would fail the check for flag 0.
        brd_reset_state_for_tests();
        config.board.id = t.id;
        config.board.base_port = port;
        config.board.index_initial = 0x77;
        start();
        const bool allowed = std::find(t.allowed.begin(), t.allowed.end(), port) != t.allowed.end();
        const int16_t rc = brd_open(port);
        // The recorded code must match the returned one for successes and refusals alike.
        EXPECT_EQ(brd_last_error(), rc);
        if (allowed) {
            EXPECT_EQ(rc, BRD_OK);
            EXPECT_EQ(brd_board_type(), t.id << 8);
            EXPECT_EQ(brd_base_port(), port);
            EXPECT_EQ(brd_error_flag(), 0);
        } else {
            EXPECT_EQ(rc, BRD_ERR_PARAM);
            expect_closed();
        }
        // Whichever way the open went, the index the board held before is back in its latch. Other
        // code sharing the index port relies on that.
        EXPECT_EQ(index_latch(), 0x77);
    }
}

// The lists are searched, so their order does not matter here. For type 0x24 it is nevertheless
// the order of brd_port_choice, where 0x218 and 0x228 come last, at 14 and 15.
Q7_INSTANTIATE_TEST_SUITE_P(
    Types, BrdOpenPorts,
    ::testing::Values(TypePorts{0x01, {0x300, 0x310, 0x320, 0x330, 0x340, 0x350, 0x360, 0x370}},
                      TypePorts{0x24,
                                {0x210, 0x220, 0x230, 0x260, 0x280, 0x2A0, 0x300, 0x310, 0x320,
                                 0x330, 0x340, 0x350, 0x360, 0x370, 0x218, 0x228}},
                      TypePorts{0x51, {0x300, 0x310, 0x340, 0x350}}),
    q7test::PrintedName{});

// Calls brd_open directly and not open_board, because open_board clears the log that is examined
// below.
TEST_F(BrdOpen, SuccessFillsTheStateAndWritesOnlyTheIndexPort) {
    config.board.id = 0x24;
    config.board.window_code = 1;
    config.board.index_initial = 0x42;
    // On type 0x51 this code would mean base 0x320; the expected 0x240 shows that it had no
    // influence.
    config.board.sb_code = 6;  // not asked on this type
    start();
    EXPECT_EQ(brd_open(0x350), BRD_OK);
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_EQ(brd_error_flag(), 0);
    EXPECT_EQ(brd_board_type(), 0x2400);
    EXPECT_EQ(brd_base_port(), 0x350);
    EXPECT_EQ(brd_window_segment(), 0xB800);
    EXPECT_EQ(brd_sb_base_raw(), 0x240);
    EXPECT_EQ(index_latch(), 0x42);
    for (const auto& a : io()) {
        // The data port may be read but not written, so opening changes no register contents.
        if (a.kind == IoAccess::Out8 || a.kind == IoAccess::Out16) {
            EXPECT_EQ(a.port, kIndexPort);
        }
        EXPECT_TRUE(a.port == kIndexPort || a.port == kDataPort) << a.port;
        // 0xE2 is the index under which type 0x51 holds its SB code. On this type it must not even
        // be selected.
        if (a.port == kIndexPort && a.kind == IoAccess::Out8) {
            EXPECT_NE(a.value, 0xE2);
        }
    }
    EXPECT_EQ(m().board().control(), 0x30);
}

// Code 0 is a valid answer: the board opens and the segment is 0, meaning the window is off. Codes
// from 8 up make the open fail, as the failure cases below show.
TEST_F(BrdOpen, WindowCodeGivesTheSegment) {
    const uint16_t segments[8] = {0, 0xB800, 0xC000, 0xC800, 0xD000, 0xD800, 0xE000, 0xE800};
    for (uint8_t code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        config.board.window_code = code;
        open_board();
        EXPECT_EQ(brd_window_segment(), segments[code]);
    }
}

// Codes 0 to 3 still open the board, with base 0 for "no SB base"; it is the SB operations that
// refuse later. Code 8 is the first that makes the open itself fail.
TEST_F(BrdOpen, SbSelectCodeGivesTheSbBaseOnType5100) {
    const uint16_t bases[8] = {0, 0, 0, 0, 0x240, 0x280, 0x320, 0x340};
    for (uint8_t code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        config.board.id = 0x51;
        config.board.sb_code = code;
        open_board();
        EXPECT_EQ(brd_sb_base_raw(), bases[code]);
    }
}

TEST_F(BrdOpen, OtherTypesOpenWithSbBase240WhateverTheBoardHolds) {
    // Type 0x51 would turn this into 0x340, so a board code leaking through would be seen.
    config.board.sb_code = 7;
    open_board(0x01);
    EXPECT_EQ(brd_sb_base_raw(), 0x240);
}

// Failures after the port has been accepted: the result, and the saved
// index written back to the index port.
struct OpenFailure {
    const char* name;
    sim::BoardConfig board;
    // Both the value returned by brd_open and the code it records.
    int16_t result;
};
void PrintTo(const OpenFailure& c, std::ostream* os) {
    *os << c.name;
}

class BrdOpenFailure : public BrdOpen, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(BrdOpenFailure, ClosesAndWritesTheSavedIndexBack) {
    const OpenFailure& f = GetParam();
    config.board = f.board;
    // Set after the row's board has been copied in, so that every row has the same saved index.
    // The "SavedIndexNoEcho" row depends on it being 0x21.
    config.board.index_initial = 0x21;
    start();
    // A board open before is closed by the failed call.
    brd_reset_state_for_tests();
    const uint16_t port = f.board.base_port;
    EXPECT_EQ(brd_open(port), f.result);
    EXPECT_EQ(brd_last_error(), f.result);
    expect_closed();
    // For port 0x350 this is 0x753. The sum is computed as int, hence the cast back to the width
    // of a port.
    const uint16_t index_port = static_cast<uint16_t>(port + 0x403);
    // A missing board reads 0xFF from the open bus, and that is what goes back.
    expect_index_written_back(index_port, f.board.present ? 0x21 : 0xFF);
    // Of the ports at the base, a failing open may use only the data port at +3.
    EXPECT_FALSE(touched(static_cast<uint16_t>(port + 2)));
    EXPECT_FALSE(touched(port));
}

// The codes show how far the open got: -11 while identifying the board, -1 when the board is known
// but the port is not on its list, -5 for a selection that does not echo or a code outside its
// table. The row for index 0xE2 needs type 0x51, because an open that never selects that index
// cannot fail on it.
Q7_INSTANTIATE_TEST_SUITE_P(
    Cases, BrdOpenFailure,
    ::testing::Values(OpenFailure{"NoBoard", board().absent(), BRD_ERR_NOT_FOUND},
                      OpenFailure{"IdIndexNoEcho", board().index_no_echo({0xF1}), -11},
                      OpenFailure{"UnknownId02", board().id(0x02), -11},
                      OpenFailure{"UnknownId00", board().id(0x00), -11},
                      OpenFailure{"UnknownIdFF", board().id(0xFF), -11},
                      OpenFailure{"PortNotOfType", board().id(0x51).at(0x370), -1},
                      OpenFailure{"Port218On0100", board().at(0x218), -1},
                      OpenFailure{"WindowIndexNoEcho", board().index_no_echo({0xE0}), -5},
                      OpenFailure{"WindowCode8", board().id(0x24).window_code(8), -5},
                      OpenFailure{"WindowCodeFF", board().id(0x24).window_code(0xFF), -5},
                      OpenFailure{"SbIndexNoEcho", board().id(0x51).index_no_echo({0xE2}), -5},
                      OpenFailure{"SbCode8", board().id(0x51).sb_code(8), -5},
                      OpenFailure{"SavedIndexNoEcho", board().index_no_echo({0x21}), -5}),
    q7test::PrintedName{});

// Failing to restore the index is a failure of the open like any other, so it takes the same way
// out: the first write is the restoring selection, which does not echo, and the second is the
// write-back done on failure.
TEST_F(BrdOpen, SavedIndexThatDoesNotEchoIsWrittenOnceMore) {
    config.board.index_initial = 0x33;
    config.board.index_no_echo = {0x33};
    start();
    EXPECT_EQ(brd_open(0x350), BRD_ERR_HARDWARE);
    int writes = 0;
    for (const auto& a : io())
        if (a.port == kIndexPort && a.kind == IoAccess::Out8 && a.value == 0x33) ++writes;
    EXPECT_EQ(writes, 2);
}

TEST_F(BrdOpen, FailureClosesABoardOpenBefore) {
    open_board(0x24);
    // Refused by the range test without asking the board, yet the board that was open is gone. A
    // caller cannot try a second port and keep the first one open.
    EXPECT_EQ(brd_open(0x354), BRD_ERR_PARAM);
    expect_closed();
    open_board(0x24);
    // Takes the board out of the running machine, so the next open gets past the range test and
    // fails at identification.
    m().board().config().present = false;
    EXPECT_EQ(brd_open(0x350), BRD_ERR_NOT_FOUND);
    expect_closed();
}

class BrdReadId : public BoardLibTest {};

// The byte order is fixed: id[0] is the register at 0xF0, id[1] the one at 0xF1. The index has to
// be back at its earlier value afterwards.
TEST_F(BrdReadId, SerialFirstThenId) {
    config.board.serial = 0x0A;
    config.board.index_initial = 0x64;
    open_board(0x24);
    uint8_t id[2] = {0, 0};
    // Leaves an earlier failure in the record, so BRD_OK below must have been written by the call.
    brd_set_error(-3);
    EXPECT_EQ(brd_read_id(id), BRD_OK);
    EXPECT_EQ(id[0], 0x0A);
    EXPECT_EQ(id[1], 0x24);
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_EQ(index_latch(), 0x64);
}

TEST_F(BrdReadId, NoBoardLeavesTheBuffer) {
    start();
    // Two different non-zero bytes, so a cleared, partly filled or swapped buffer would show.
    uint8_t id[2] = {0x11, 0x22};
    EXPECT_EQ(brd_read_id(id), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(id[0], 0x11);
    EXPECT_EQ(id[1], 0x22);
    EXPECT_TRUE(io().empty());
}

TEST_F(BrdReadId, SelectionFailuresLeaveTheBufferAndTheIndexPort) {
    // The knob flips bit 7 of the index that does not echo; the index port
    // keeps that (failed selections are not undone).
    const struct {
        uint8_t no_echo;
        uint8_t latch_after;
    } table[] = {{0xF0, 0x70}, {0xF1, 0x71}, {0x64, 0xE4}};
    // The rows fail at the three selections in turn: 0xF0 for the first byte, 0xF1 for the second,
    // 0x64 when restoring. In the last two the serial has already been read, and in the last both
    // bytes have, but the buffer is still untouched: it is filled only once everything has
    // succeeded. The latch values are the index with bit 7 flipped, for example 0x64 ^ 0x80 =
    // 0xE4.
    for (const auto& t : table) {
        SCOPED_TRACE(t.no_echo);
        config.board.index_initial = 0x64;
        open_board();
        // Must come after opening, which selects 0xF1 and restores 0x64 itself and would fail
        // first.
        m().board().config().index_no_echo = {t.no_echo};
        uint8_t id[2] = {0x11, 0x22};
        EXPECT_EQ(brd_read_id(id), BRD_ERR_HARDWARE);
        EXPECT_EQ(brd_last_error(), BRD_ERR_HARDWARE);
        EXPECT_EQ(brd_error_flag(), 1);
        EXPECT_EQ(id[0], 0x11);
        EXPECT_EQ(id[1], 0x22);
        EXPECT_EQ(index_latch(), t.latch_after);
        // Lowers the sticky flag, so that each row has to raise it again.
        brd_reset_state_for_tests();
    }
}

class BrdChoices : public BoardLibTest {};

TEST_F(BrdChoices, PortChoiceFollowsTheOpenType) {
    start();
    // With no board open there is no type to choose a list, so every index gives 0.
    for (int16_t i : std::initializer_list<int16_t>{-1, 0, 7, 15, 16})
        EXPECT_EQ(brd_port_choice(i), 0) << i;

    // This type has the longest list, 16 entries, so 15 is its last valid index and 16 the first
    // beyond it. Negative indexes also give 0 instead of reaching in front of the table.
    open_board(0x24);
    EXPECT_EQ(brd_port_choice(0), 0x210);
    EXPECT_EQ(brd_port_choice(14), 0x218);
    EXPECT_EQ(brd_port_choice(15), 0x228);
    EXPECT_EQ(brd_port_choice(16), 0);
    EXPECT_EQ(brd_port_choice(-1), 0);
    EXPECT_EQ(brd_port_choice(INT16_MIN), 0);

    open_board(0x51);
    EXPECT_EQ(brd_port_choice(3), 0x350);
    EXPECT_EQ(brd_port_choice(4), 0);
    // Index 15 was valid for the type opened before; the limit has to follow the current type's
    // list of four.
    EXPECT_EQ(brd_port_choice(15), 0);

    open_board(0x01);
    EXPECT_EQ(brd_port_choice(0), 0x300);
    EXPECT_EQ(brd_port_choice(7), 0x370);
    EXPECT_EQ(brd_port_choice(8), 0);
}

// Unlike the port list, these tables do not depend on a board: no machine is started here.
// brd_sb_choice_m is indexed by the board's code and has four zeros in front, so its entry 4
// equals entry 0 of brd_sb_choice, 0x240.
TEST_F(BrdChoices, ConstantTables) {
    const uint16_t windows[8] = {0, 0xB800, 0xC000, 0xC800, 0xD000, 0xD800, 0xE000, 0xE800};
    const uint16_t sb_m[8] = {0, 0, 0, 0, 0x240, 0x280, 0x320, 0x340};
    const uint16_t sb[4] = {0x240, 0x280, 0x320, 0x340};
    for (int16_t i = 0; i < 8; ++i) {
        EXPECT_EQ(brd_window_choice(i), windows[i]);
        EXPECT_EQ(brd_sb_choice_m(i), sb_m[i]);
    }
    for (int16_t i = 0; i < 4; ++i) EXPECT_EQ(brd_sb_choice(i), sb[i]);
    // The result 0 does not tell a bad index from a real entry, since entry 0 of both tables is 0
    // as well.
    for (int16_t i : std::initializer_list<int16_t>{-1, 8, 100, INT16_MIN}) {
        EXPECT_EQ(brd_window_choice(i), 0) << i;
        EXPECT_EQ(brd_sb_choice_m(i), 0) << i;
    }
    // This table has only four entries, so 4 is already outside, though it is valid for the other
    // two.
    for (int16_t i : std::initializer_list<int16_t>{-1, 4, 8}) EXPECT_EQ(brd_sb_choice(i), 0) << i;
    // Lookups record nothing.
    EXPECT_EQ(brd_last_error(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_error_flag(), 0);
}

}  // namespace
