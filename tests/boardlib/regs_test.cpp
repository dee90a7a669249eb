// Indexed register access with read-back, the status reads and zeroing.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "tests/boardlib/board_fixture.h"
#include "tests/support/case_name.h"

namespace {

using sim::IoAccess;

class BrdRegs : public BoardLibTest {};

TEST_F(BrdRegs, NoBoardGivesNotOpenAndTouchesNoPort) {
    start();
    EXPECT_EQ(brd_select_reg(0x10), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_write_reg(0x20, 1), BRD_ERR_NOT_OPEN);
    // The reads cannot return the code itself, as their result is data; the reason is picked up
    // from brd_last_error. The operations that return a status or a single bit give the code
    // directly.
    EXPECT_EQ(brd_read_reg(0xF0), BRD_READ_FAILED);
    EXPECT_EQ(brd_last_error(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_status(), BRD_READ_FAILED);
    EXPECT_EQ(brd_sb_error(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_status_bit0(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_status_bit6(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_zero_reg10(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_zero_reg20(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_zero_reg30(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_error_flag(), 1);
    EXPECT_TRUE(io().empty());
}

// Unlike brd_read_reg and brd_write_reg, this does not put the old index back; restoring it is up
// to the caller. The one write and one read on the index port are the selection and its read-back.
TEST_F(BrdRegs, SelectLeavesTheRegisterSelected) {
    open_board();
    EXPECT_EQ(brd_select_reg(0xF0), BRD_OK);
    EXPECT_EQ(index_latch(), 0xF0);
    EXPECT_EQ(count_io(IoAccess::Out8, kIndexPort), 1);
    EXPECT_EQ(count_io(IoAccess::In8, kIndexPort), 1);
}

TEST_F(BrdRegs, SelectAboveFFWritesTheLowByteAndFails) {
    open_board();
    // The port takes one byte, so 0xF0 goes out and 0xF0 comes back, which is not 0x1F0. The
    // comparison uses the full value, and so an index that is too large fails as a read-back error
    // after the latch has already changed.
    EXPECT_EQ(brd_select_reg(0x1F0), BRD_ERR_HARDWARE);
    ASSERT_FALSE(io().empty());
    EXPECT_EQ(io()[0].kind, IoAccess::Out8);
    EXPECT_EQ(io()[0].port, kIndexPort);
    EXPECT_EQ(io()[0].value, 0xF0);
    // Reading goes through the same selection, so it fails in the same way rather than returning
    // register 0xF0.
    EXPECT_EQ(brd_read_reg(0x1F0), BRD_READ_FAILED);
    EXPECT_EQ(brd_last_error(), BRD_ERR_HARDWARE);
}

TEST_F(BrdRegs, WriteTakesTheLowByteAndRestoresTheIndex) {
    config.board.index_initial = 0x5C;
    open_board();
    // Only 0x34 reaches the register, and the read-back must be compared with that byte; against
    // 0x1234 it would never match.
    EXPECT_EQ(brd_write_reg(0x20, 0x1234), BRD_OK);
    EXPECT_EQ(m().board().reg(0x20), 0x34);
    EXPECT_EQ(index_latch(), 0x5C);
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_EQ(brd_error_flag(), 0);
}

TEST_F(BrdRegs, ReadReturnsTheByteAndRestoresTheIndex) {
    config.board.serial = 0x9D;
    config.board.index_initial = 0x5C;
    open_board();
    EXPECT_EQ(brd_read_reg(0xF0), 0x9D);
    // A zero byte is ordinary data, so callers must compare with BRD_READ_FAILED and not test for
    // zero.
    EXPECT_EQ(brd_read_reg(0x20), 0);  // a register holding 0
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_EQ(index_latch(), 0x5C);
}

// The status reads over a table of register bytes.
struct StatusCase {
    // Fed to the board as its status bits; the remaining fields follow from it. The status keeps
    // bits 7, 6 and 0 (mask 0xC1), so 0xFF gives 0xC1 and 0x3E gives 0. sb_error is bit 7, bit0
    // and bit6 are the bits they name, each reduced to 0 or 1.
    uint8_t raw;
    uint16_t status;
    int16_t sb_error, bit0, bit6;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << "Raw" << q7test::hex(c.raw, 2);
}

class BrdStatus : public BoardLibTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(BrdStatus, MasksAndBits) {
    const StatusCase& c = GetParam();
    config.board.status_extra_bits = c.raw;
    open_board();
    EXPECT_EQ(brd_status(), c.status);
    EXPECT_EQ(brd_sb_error(), c.sb_error);
    EXPECT_EQ(brd_status_bit0(), c.bit0);
    EXPECT_EQ(brd_status_bit6(), c.bit6);
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_EQ(brd_error_flag(), 0);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Bytes, BrdStatus,
    ::testing::Values(StatusCase{0xFF, 0xC1, 1, 1, 1}, StatusCase{0x3E, 0x00, 0, 0, 0},
                      StatusCase{0x80, 0x80, 1, 0, 0}, StatusCase{0x40, 0x40, 0, 0, 1},
                      StatusCase{0x01, 0x01, 0, 1, 0}, StatusCase{0x00, 0x00, 0, 0, 0}),
    q7test::PrintedName{});

TEST_F(BrdRegs, SbErrorKnobSetsStatusBit7) {
    open_board();
    EXPECT_EQ(brd_sb_error(), 0);
    // Changed while the board is open and seen by the next call: the status is read from the board
    // each time, not remembered from opening.
    m().board().config().sb_error = true;
    EXPECT_EQ(brd_sb_error(), 1);
    EXPECT_EQ(brd_status(), 0x80);
}

// A read-back failure at each selection of the save-select-restore
// pattern: what the operation returns, and what the index port holds after.
enum class Fault { FirstSelection, Restore, DataByte };

struct ReadBackCase {
    const char* name;
    std::function<int32_t()> op;
    // Used to aim the knob and to work out the latch value, so it must match the index inside op.
    uint8_t reg;  // the register the operation selects
    Fault fault;
    int32_t result;
};
void PrintTo(const ReadBackCase& c, std::ostream* os) {
    *os << c.name;
}

class BrdReadBack : public BoardLibTest, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(BrdReadBack, FailsWithHardwareError) {
    const ReadBackCase& c = GetParam();
    // Differs from every register in the table, so a knob set on one selection cannot trip the
    // other.
    constexpr uint8_t kSaved = 0x2C;
    config.board.index_initial = kSaved;
    // The knobs are set only after this, because opening selects some of the same indexes and
    // would itself fail.
    open_board();
    uint8_t latch_after = 0;
    switch (c.fault) {
        case Fault::FirstSelection:
            // Operations that check this selection must stop here, before the data port is used;
            // the end of the test checks that. For register 0x10 the latch is left at 0x90.
            m().board().config().index_no_echo = {c.reg};
            latch_after = c.reg ^ 0x80;  // the knob's wrong latch
            break;
        case Fault::Restore:
            // The data transfer has already happened by now, but a failed restore still turns the
            // whole operation into a failure. The latch ends at 0x2C ^ 0x80 = 0xAC.
            m().board().config().index_no_echo = {kSaved};
            latch_after = kSaved ^ 0x80;
            break;
        case Fault::DataByte:
            // When the written byte does not read back, the operation returns at once, without
            // putting the saved index back.
            m().board().config().data_no_echo = {c.reg};
            latch_after = c.reg;  // still the register just written
            break;
    }
    EXPECT_EQ(c.op(), c.result);
    EXPECT_EQ(brd_last_error(), BRD_ERR_HARDWARE);
    EXPECT_EQ(brd_error_flag(), 1);
    EXPECT_EQ(index_latch(), latch_after);
    if (c.fault == Fault::FirstSelection) {
        EXPECT_FALSE(touched(kDataPort));
    }
}

const int32_t kFailedRead = BRD_READ_FAILED;
const int32_t kHw = BRD_ERR_HARDWARE;

// The failure value depends on the operation: the two that return register contents give
// BRD_READ_FAILED, the others the error code. The zeroing operations appear only with a restore
// fault, because they read back neither the register index nor the data, and only brd_write_reg
// can have a data fault.
Q7_INSTANTIATE_TEST_SUITE_P(
    Operations, BrdReadBack,
    ::testing::Values(
        ReadBackCase{"WriteFirst", [] { return brd_write_reg(0xE2, 3); }, 0xE2,
                     Fault::FirstSelection, kHw},
        ReadBackCase{"WriteData", [] { return brd_write_reg(0xE0, 3); }, 0xE0, Fault::DataByte,
                     kHw},
        ReadBackCase{"WriteRestore", [] { return brd_write_reg(0xE2, 3); }, 0xE2, Fault::Restore,
                     kHw},
        ReadBackCase{"ReadFirst", [] { return brd_read_reg(0xF0); }, 0xF0, Fault::FirstSelection,
                     kFailedRead},
        ReadBackCase{"ReadRestore", [] { return brd_read_reg(0xF0); }, 0xF0, Fault::Restore,
                     kFailedRead},
        ReadBackCase{"StatusFirst", [] { return brd_status(); }, 0x10, Fault::FirstSelection,
                     kFailedRead},
        ReadBackCase{"StatusRestore", [] { return brd_status(); }, 0x10, Fault::Restore,
                     kFailedRead},
        ReadBackCase{"SbErrorFirst", [] { return brd_sb_error(); }, 0x10, Fault::FirstSelection,
                     kHw},
        ReadBackCase{"SbErrorRestore", [] { return brd_sb_error(); }, 0x10, Fault::Restore, kHw},
        ReadBackCase{"Bit0First", [] { return brd_status_bit0(); }, 0x10, Fault::FirstSelection,
                     kHw},
        ReadBackCase{"Bit0Restore", [] { return brd_status_bit0(); }, 0x10, Fault::Restore, kHw},
        ReadBackCase{"Bit6First", [] { return brd_status_bit6(); }, 0x10, Fault::FirstSelection,
                     kHw},
        ReadBackCase{"Bit6Restore", [] { return brd_status_bit6(); }, 0x10, Fault::Restore, kHw},
        ReadBackCase{"Zero10Restore", [] { return brd_zero_reg10(); }, 0x10, Fault::Restore, kHw},
        ReadBackCase{"Zero20Restore", [] { return brd_zero_reg20(); }, 0x20, Fault::Restore, kHw},
        ReadBackCase{"Zero30Restore", [] { return brd_zero_reg30(); }, 0x30, Fault::Restore, kHw}),
    q7test::PrintedName{});

// brd_sb_error has three outcomes: 0, 1 and a negative code. A plain non-zero test treats an
// unreadable status as an error; a caller that has to tell the two apart must compare with 1.
TEST_F(BrdRegs, StatusThatCannotBeReadCountsAsSbErrorForANonZeroTest) {
    open_board();
    m().board().config().index_no_echo = {0x10};
    EXPECT_NE(brd_sb_error(), 0);
}

// The zeroing operations: register index and 0 written without read-back,
// then the saved index selected again.
struct ZeroCase {
    const char* name;
    int16_t (*op)();
    uint8_t reg;
};
void PrintTo(const ZeroCase& c, std::ostream* os) {
    *os << c.name;
}

class BrdZero : public BoardLibTest, public ::testing::WithParamInterface<ZeroCase> {
   protected:
    // Puts a byte into a register from the bus side (register 0x10 reads
    // back as status, so brd_write_reg cannot), keeping the index port.
    void preset(uint8_t reg, uint8_t value) {
        // Taken from the latch directly, so it causes no port access of its own.
        const uint8_t saved = index_latch();
        m().bus().out8(kIndexPort, reg);
        m().bus().out8(kDataPort, value);
        m().bus().out8(kIndexPort, saved);
        // Keeps the setup writes out of the log, which the test indexes and counts from zero.
        io().clear();
    }
};

TEST_P(BrdZero, WritesZeroAndRestoresTheIndex) {
    const ZeroCase& c = GetParam();
    config.board.index_initial = 0x66;
    open_board();
    // A non-zero start value, so that the 0 found afterwards must have been written by the
    // operation.
    preset(c.reg, 0x5A);
    EXPECT_EQ(c.op(), BRD_OK);
    EXPECT_EQ(m().board().reg(c.reg), 0);
    EXPECT_EQ(index_latch(), 0x66);
    // in index, out index := reg, out data := 0, then the restore selection.
    ASSERT_EQ(io().size(), 5u);
    EXPECT_EQ(io()[0].kind, IoAccess::In8);
    EXPECT_EQ(io()[1].kind, IoAccess::Out8);
    EXPECT_EQ(io()[1].port, kIndexPort);
    EXPECT_EQ(io()[1].value, c.reg);
    EXPECT_EQ(io()[2].kind, IoAccess::Out8);
    EXPECT_EQ(io()[2].port, kDataPort);
    EXPECT_EQ(io()[2].value, 0);
    EXPECT_EQ(io()[3].kind, IoAccess::Out8);
    EXPECT_EQ(io()[3].value, 0x66);
    // The only read-back in the sequence belongs to the restored index. A sixth access, such as a
    // check of the zeroed register, would already have failed the size test.
    EXPECT_EQ(io()[4].kind, IoAccess::In8);
}

TEST_P(BrdZero, SucceedsWhenTheBoardIgnoresTheWrite) {
    const ZeroCase& c = GetParam();
    open_board();
    preset(c.reg, 0x5A);
    // Set after the preset, which would otherwise be dropped as well. BRD_OK from these operations
    // means that the index was restored, not that the register now holds 0.
    m().board().config().data_no_echo = {c.reg};  // the write is dropped
    EXPECT_EQ(c.op(), BRD_OK);
    EXPECT_EQ(m().board().reg(c.reg), 0x5A);
}

TEST_P(BrdZero, RegisterIndexIsNotReadBack) {
    const ZeroCase& c = GetParam();
    open_board();
    // brd_write_reg with this knob fails with a hardware error; here the selection is a bare
    // write, so the wrong latch goes unnoticed.
    m().board().config().index_no_echo = {c.reg};
    EXPECT_EQ(c.op(), BRD_OK);
}

// The functions are passed directly, as they take no argument; each must be paired with the
// register it clears, since preset and the knobs work on that index.
Q7_INSTANTIATE_TEST_SUITE_P(Registers, BrdZero,
                            ::testing::Values(ZeroCase{"Reg10", brd_zero_reg10, 0x10},
                                              ZeroCase{"Reg20", brd_zero_reg20, 0x20},
                                              ZeroCase{"Reg30", brd_zero_reg30, 0x30}),
                            q7test::PrintedName{});

}  // namespace
