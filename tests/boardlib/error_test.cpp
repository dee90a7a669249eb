// The library's error record, its texts, the getters, the model name and
// closing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>

#include "tests/boardlib/board_fixture.h"
#include "tests/support/board_setup.h"
#include "tests/support/case_name.h"

namespace {

using q7test::board;

// Each text the library writes starts with these 16 characters, so expected strings are built as
// prefix plus message, and the prefix counts towards the length limit checked below.
const std::string kPrefix = "Q7X-API error>> ";

class BrdErrorRecord : public BoardLibTest {};

// The last error and the error flag are separate pieces of state: before any call the recorded
// code is already a failure, yet the flag is down. Code that wants to know whether a call has
// failed must therefore look at the flag, not at the code alone.
TEST_F(BrdErrorRecord, ProgramStartIsNotOpenWithTheFlagClear) {
    EXPECT_EQ(brd_last_error(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_error_flag(), 0);
    char text[100];
    // The 0 says that the recorded code has a text. The code itself, BRD_ERR_NOT_OPEN, shows only
    // in the text.
    EXPECT_EQ(brd_last_error_text(text), 0);
    EXPECT_EQ(std::string(text), kPrefix + "API is not open");
    EXPECT_EQ(brd_base_port(), 0);
    EXPECT_EQ(brd_window_segment(), 0);
    EXPECT_EQ(brd_board_type(), 0);
    EXPECT_EQ(brd_sb_base_raw(), 0);
}

// A success replaces the recorded code but leaves the flag up, and clearing the flag leaves the
// recorded code alone. A caller can thus run several operations and test the flag once at the end.
TEST_F(BrdErrorRecord, FlagIsStickyUntilCleared) {
    EXPECT_EQ(brd_set_error(BRD_ERR_HARDWARE), BRD_ERR_HARDWARE);
    EXPECT_EQ(brd_error_flag(), 1);
    // Closing works with no board open, which makes it a handy success: it records 0 over the
    // hardware error.
    EXPECT_EQ(brd_close(), BRD_OK);
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_EQ(brd_error_flag(), 1);
    brd_clear_error_flag();
    EXPECT_EQ(brd_error_flag(), 0);
    EXPECT_EQ(brd_last_error(), BRD_OK);
}

// Only a negative code raises the flag. A positive one is stored and returned unchanged, and it
// has no text of its own, so looking it up returns BRD_ERR_PARAM while still filling the buffer
// with the fallback message.
TEST_F(BrdErrorRecord, PositiveCodeIsRecordedWithoutTheFlag) {
    EXPECT_EQ(brd_set_error(5), 5);
    EXPECT_EQ(brd_last_error(), 5);
    EXPECT_EQ(brd_error_flag(), 0);
    char text[100];
    EXPECT_EQ(brd_last_error_text(text), BRD_ERR_PARAM);
    EXPECT_EQ(std::string(text), kPrefix + "invalid error code");
}

// One expected lookup; the message is held without the prefix.
struct CodeText {
    int16_t code;
    const char* text;
};

TEST_F(BrdErrorRecord, EveryListedCodeHasItsText) {
    const CodeText table[] = {
        {0, "OK"},
        {-1, "invalid function parameter"},
        {-3, "SMP I/F is OFF"},
        {-5, "hardware error"},
        {-10, "API is not open"},
        {-11, "QUORLAN-7x not found"},
        {-12, "function is not allowed"},
        {-13, "invalid SB address area"},
    };
    // Puts a known code in the record and lowers the flag. A lookup that recorded its own result
    // would replace -3, and the checks after the loop would show it.
    brd_set_error(-3);
    brd_clear_error_flag();
    for (const auto& c : table) {
        SCOPED_TRACE(c.code);
        char text[100];
        EXPECT_EQ(brd_error_text(c.code, text), 0);
        EXPECT_EQ(std::string(text), kPrefix + c.text);
        // Strictly less, because BRD_ERROR_TEXT_MAX also counts the terminating zero.
        EXPECT_LT(std::strlen(text), static_cast<size_t>(BRD_ERROR_TEXT_MAX));
    }
    // Texts are looked up, never recorded.
    EXPECT_EQ(brd_last_error(), -3);
    EXPECT_EQ(brd_error_flag(), 0);
}

TEST_F(BrdErrorRecord, LongestTextFitsTheDocumentedRoom) {
    // The message for -1, "invalid function parameter", is the longest at 26 characters: 16 for
    // the prefix, 26 for the message and 1 for the terminator make 43. A longer message needs a
    // larger BRD_ERROR_TEXT_MAX, and callers' buffers with it.
    EXPECT_EQ(error_text(BRD_ERR_PARAM).size() + 1, static_cast<size_t>(BRD_ERROR_TEXT_MAX));
}

TEST_F(BrdErrorRecord, UnlistedCodesGiveInvalidErrorCode) {
    // Covers the gaps between listed codes, the first value past the last one (-14), positive
    // values and both ends of the type. INT16_MIN matters because its negation does not fit in
    // int16_t, which would upset a lookup that negates the code to get a table index.
    const int16_t unlisted[] = {5, 1, -2, -4, -6, -7, -8, -9, -14, INT16_MIN, INT16_MAX};
    for (int16_t code : unlisted) {
        SCOPED_TRACE(code);
        char text[100];
        EXPECT_EQ(brd_error_text(code, text), BRD_ERR_PARAM);
        EXPECT_EQ(std::string(text), kPrefix + "invalid error code");
    }
    // Even a lookup that returns BRD_ERR_PARAM records nothing, so the program-start state is
    // still there.
    EXPECT_EQ(brd_last_error(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_error_flag(), 0);
}

// The null test comes before the code is judged: 5 and -14 give BRD_ERR_PARAM with a buffer but 0
// without one.
TEST_F(BrdErrorRecord, NullBufferGivesZeroWhateverTheCode) {
    for (int16_t code : std::initializer_list<int16_t>{0, -1, -10, 5, -14}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(brd_error_text(code, nullptr), 0);
    }
    // The same holds when the unlisted code comes from the record instead of an argument.
    brd_set_error(-14);
    EXPECT_EQ(brd_last_error_text(nullptr), 0);
}

class BrdBoardName : public BoardLibTest {};

TEST_F(BrdBoardName, NoBoardLeavesTheBufferAndSetsTheFlag) {
    char name[100];
    // With the whole buffer filled, even a lone terminator written to name[0] would be noticed.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(brd_board_name(name), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(name[0], 'x');
    // This code is also the program-start value, so it cannot show that the call recorded
    // anything. The flag on the next line does.
    EXPECT_EQ(brd_last_error(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_error_flag(), 1);
}

TEST_F(BrdBoardName, NameOfEachType) {
    const struct {
        uint8_t id;
        const char* name;
    } table[] = {{0x01, "QUORLAN-71"}, {0x24, "QUORLAN-71Z"}, {0x51, "QUORLAN-71M"}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        // There is no reset between rows: each open replaces the state of the board opened in the
        // row before, so a name left over from the earlier type would fail here.
        open_board(t.id);
        // A failure is recorded first, so the BRD_OK expected below must come from brd_board_name
        // itself.
        brd_set_error(-5);
        char name[100];
        EXPECT_EQ(brd_board_name(name), BRD_OK);
        EXPECT_EQ(std::string(name), t.name);
        EXPECT_EQ(brd_last_error(), BRD_OK);
        // The name is derived from the type kept since opening. The log was cleared by open_board,
        // so a single port access by the call would show.
        EXPECT_TRUE(io().empty());
    }
}

class BrdClose : public BoardLibTest {};

// Closing twice, or without ever opening, is a success: 0 replaces the program-start code and the
// flag stays down.
TEST_F(BrdClose, WithNoBoardRecordsZero) {
    EXPECT_EQ(brd_close(), BRD_OK);
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_EQ(brd_error_flag(), 0);
}

TEST_F(BrdClose, ClearsTheStateAndTouchesNoPort) {
    config.board.id = 0x51;
    open_board();
    // Without a non-zero base here, the check for 0 after closing would prove nothing.
    ASSERT_NE(brd_sb_base_raw(), 0);
    EXPECT_EQ(brd_close(), BRD_OK);
    EXPECT_EQ(brd_base_port(), 0);
    EXPECT_EQ(brd_window_segment(), 0);
    EXPECT_EQ(brd_board_type(), 0);
    EXPECT_EQ(brd_sb_base_raw(), 0);
    // Closing only forgets what the library knew; the index port is not written either.
    EXPECT_TRUE(io().empty());
    uint8_t id[2] = {0x11, 0x22};
    // The zeroed getters are not the whole story: later operations must also refuse to work.
    EXPECT_EQ(brd_read_id(id), BRD_ERR_NOT_OPEN);
}

// Each recording operation records its own result, whatever was recorded
// before it: a success over an earlier failure (the flag stays set), a
// failure over an earlier success (the flag comes on).
struct RecordCase {
    // PrintTo prints this alone, so it has to tell the cases apart.
    const char* name;
    bool open;  // a board is opened first
    // Put into the fixture before the machine starts, also when no board is opened.
    sim::BoardConfig board;
    // The return type is wide enough for error codes as well as for register reads, which have a
    // failure value of their own.
    std::function<int32_t()> op;
    // What the call returns, which need not be what it records. A read with no board open returns
    // BRD_READ_FAILED and records -10; a read that gives 0x2A records 0.
    int32_t result;
    int16_t recorded;
};
// GoogleTest finds this overload through the parameter's namespace. Without it a failing case
// would be shown as a dump of the struct's bytes.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class BrdRecordsItsResult : public BoardLibTest,
                            public ::testing::WithParamInterface<RecordCase> {};

TEST_P(BrdRecordsItsResult, OverWhatWasRecordedBefore) {
    const RecordCase& c = GetParam();
    config.board = c.board;
    if (c.open)
        open_board();
    else
        start();
    // The record is primed with the opposite outcome. For "Read" it holds -3 with the flag up, and
    // the call must bring it to 0. For "CheckOutside" it holds 0 with the flag down, and the call
    // must bring it to -13 and raise the flag.
    if (c.recorded == BRD_OK) {
        brd_set_error(BRD_ERR_WINDOW_OFF);
    } else {
        brd_set_error(BRD_OK);
        // Recording BRD_OK does not lower the flag, so it has to be cleared separately.
        brd_clear_error_flag();
    }
    EXPECT_EQ(c.op(), c.result);
    EXPECT_EQ(brd_last_error(), c.recorded);
    // Holds for both kinds of case, for different reasons: a success keeps the flag raised above,
    // a failure raises it anew.
    EXPECT_EQ(brd_error_flag(), 1);
    // Only the cases with no board open promise an untouched log; many of the others have to use
    // the ports to do their work.
    if (c.recorded == BRD_ERR_NOT_OPEN) {
        EXPECT_TRUE(io().empty());
    }
}

// The pointer starts with non-zero parts but is not looked at afterwards; these cases are about
// the result and the record only.
int32_t map_somewhere(uint32_t byte_address) {
    FarPtr p{1, 2};
    return brd_map_pointer(byte_address, &p);
}
// This and id_of_board supply a local buffer, so that operations with an output argument fit the
// argument-free op of a RecordCase.
int32_t name_of_board() {
    char name[100];
    return brd_board_name(name);
}
int32_t id_of_board() {
    uint8_t id[2];
    return brd_read_id(id);
}

// Returned by the register and status reads when they fail. It is not an error code; the reason is
// in brd_last_error.
const int32_t kReadFailed = BRD_READ_FAILED;

// Rows are grouped by cause. Some depend on the board's setup: window code 0 leaves the window
// off, so translating or mapping gives -3, and type 0x51 with SB code 0 has no SB base, so the SB
// operations listed with it give -12. "Open" has no board opened first because its op does the
// opening, at the port where the default board sits.
Q7_INSTANTIATE_TEST_SUITE_P(
    Operations, BrdRecordsItsResult,
    ::testing::Values(
        // No board open: -10, and no port touched.
        RecordCase{"SelectNotOpen", false, board(), [] { return brd_select_reg(0x10); }, -10, -10},
        RecordCase{"WriteNotOpen", false, board(), [] { return brd_write_reg(0x20, 1); }, -10, -10},
        RecordCase{"ReadNotOpen", false, board(), [] { return brd_read_reg(0xF0); }, kReadFailed,
                   -10},
        RecordCase{"StatusNotOpen", false, board(), [] { return brd_status(); }, kReadFailed, -10},
        RecordCase{"SbErrorNotOpen", false, board(), [] { return brd_sb_error(); }, -10, -10},
        RecordCase{"Bit0NotOpen", false, board(), [] { return brd_status_bit0(); }, -10, -10},
        RecordCase{"Bit6NotOpen", false, board(), [] { return brd_status_bit6(); }, -10, -10},
        RecordCase{"Zero10NotOpen", false, board(), [] { return brd_zero_reg10(); }, -10, -10},
        RecordCase{"Zero20NotOpen", false, board(), [] { return brd_zero_reg20(); }, -10, -10},
        RecordCase{"Zero30NotOpen", false, board(), [] { return brd_zero_reg30(); }, -10, -10},
        RecordCase{"ReadIdNotOpen", false, board(), id_of_board, -10, -10},
        RecordCase{"BoardNameNotOpen", false, board(), name_of_board, -10, -10},
        RecordCase{"CheckNotOpen", false, board(), [] { return brd_check_address(0); }, -10, -10},
        RecordCase{"SetWindowNotOpen", false, board(), [] { return brd_set_window(0xD000); }, -10,
                   -10},
        RecordCase{"WindowOffNotOpen", false, board(), [] { return brd_window_off(); }, -10, -10},
        RecordCase{"TranslateNotOpen", false, board(),
                   [] { return brd_translate(0, nullptr, nullptr); }, -10, -10},
        RecordCase{"MapNotOpen", false, board(), [] { return map_somewhere(0); }, -10, -10},
        RecordCase{"GetSbBaseNotOpen", false, board(), [] { return brd_get_sb_base(); }, -10, -10},
        RecordCase{"SetSbBaseNotOpen", false, board(), [] { return brd_set_sb_base(0x240); }, -10,
                   -10},
        RecordCase{"Sb818NotOpen", false, board(), [] { return brd_sb_zero_818(); }, -10, -10},
        RecordCase{"Sb801NotOpen", false, board(), [] { return brd_sb_zero_801(); }, -10, -10},
        RecordCase{"Sb800NotOpen", false, board(), [] { return brd_sb_zero_800(); }, -10, -10},
        RecordCase{"SbBit0NotOpen", false, board(), [] { return brd_sb_read_bit0(); }, -10, -10},
        // Failures of the operation's own.
        RecordCase{"SelectAboveFF", true, board(), [] { return brd_select_reg(0x110); }, -5, -5},
        RecordCase{"CheckOutside", true, board().id(0x24),
                   [] { return brd_check_address(0x400000); }, -13, -13},
        RecordCase{"TranslateOutside", true, board().id(0x24),
                   [] { return brd_translate(0x400000, nullptr, nullptr); }, -13, -13},
        RecordCase{"TranslateWindowOff", true, board().window_code(0),
                   [] { return brd_translate(0x100, nullptr, nullptr); }, -3, -3},
        RecordCase{"MapOutside", true, board().id(0x24), [] { return map_somewhere(0x400000); },
                   -13, -13},
        RecordCase{"MapWindowOff", true, board().window_code(0),
                   [] { return map_somewhere(0x100); }, -3, -3},
        RecordCase{"SetWindowNoSuchSegment", true, board(), [] { return brd_set_window(0xB000); },
                   -1, -1},
        RecordCase{"SetSbBaseRefused", true, board(), [] { return brd_set_sb_base(0x260); }, -1,
                   -1},
        RecordCase{"SetSbBaseRefused5100", true, board().id(0x51),
                   [] { return brd_set_sb_base(0x260); }, -1, -1},
        RecordCase{"Sb818NoBase", true, board().id(0x51).sb_code(0),
                   [] { return brd_sb_zero_818(); }, -12, -12},
        RecordCase{"Sb800NoBase", true, board().id(0x51).sb_code(0),
                   [] { return brd_sb_zero_800(); }, -12, -12},
        RecordCase{"SbBit0NoBase", true, board().id(0x51).sb_code(0),
                   [] { return brd_sb_read_bit0(); }, -12, -12},
        // Successes: 0 recorded over the earlier failure, the flag kept.
        RecordCase{"Select", true, board(), [] { return brd_select_reg(0xF0); }, 0, 0},
        RecordCase{"Write", true, board(), [] { return brd_write_reg(0x20, 1); }, 0, 0},
        RecordCase{"Read", true, board(), [] { return brd_read_reg(0xF0); }, 0x2A, 0},
        RecordCase{"Status", true, board(), [] { return brd_status(); }, 0, 0},
        RecordCase{"SbError", true, board(), [] { return brd_sb_error(); }, 0, 0},
        RecordCase{"Zero10", true, board(), [] { return brd_zero_reg10(); }, 0, 0},
        RecordCase{"ReadId", true, board(), id_of_board, 0, 0},
        RecordCase{"BoardName", true, board(), name_of_board, 0, 0},
        RecordCase{"Check", true, board(), [] { return brd_check_address(0x3000000); }, 0, 0},
        RecordCase{"SetWindow", true, board(), [] { return brd_set_window(0xC000); }, 0, 0},
        RecordCase{"WindowOff", true, board(), [] { return brd_window_off(); }, 0, 0},
        RecordCase{"Translate", true, board(),
                   [] { return brd_translate(0x100, nullptr, nullptr); }, 0, 0},
        RecordCase{"Map", true, board(), [] { return map_somewhere(0x100); }, 0, 0},
        RecordCase{"SetSbBase", true, board(), [] { return brd_set_sb_base(0x280); }, 0, 0},
        RecordCase{"SetSbBase5100", true, board().id(0x51), [] { return brd_set_sb_base(0x280); },
                   0, 0},
        RecordCase{"Sb818", true, board(), [] { return brd_sb_zero_818(); }, 0, 0},
        RecordCase{"Sb801", true, board(), [] { return brd_sb_zero_801(); }, 0, 0},
        RecordCase{"Sb801On5100", true, board().id(0x51), [] { return brd_sb_zero_801(); }, 0, 0},
        RecordCase{"Sb800", true, board(), [] { return brd_sb_zero_800(); }, 0, 0},
        RecordCase{"Sb800On5100", true, board().id(0x51), [] { return brd_sb_zero_800(); }, 0, 0},
        RecordCase{"SbBit0On5100", true, board().id(0x51), [] { return brd_sb_read_bit0(); }, 0, 0},
        RecordCase{"Close", true, board(), [] { return brd_close(); }, 0, 0},
        RecordCase{"Open", false, board(), [] { return brd_open(0x350); }, 0, 0}),
    q7test::PrintedName{});

}  // namespace
