// The library's error record, its texts, the getters, the model name and
// closing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/boardlib/board_fixture.h"

namespace {

const std::string kPrefix = "Q7X-API error>> ";

class BrdErrorRecord : public BoardLibTest {};

TEST_F(BrdErrorRecord, ProgramStartIsNotOpenWithTheFlagClear) {
    EXPECT_EQ(brd_last_error(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_error_flag(), 0);
    char text[100];
    EXPECT_EQ(brd_last_error_text(text), 0);
    EXPECT_EQ(std::string(text), kPrefix + "API is not open");
    EXPECT_EQ(brd_base_port(), 0);
    EXPECT_EQ(brd_window_segment(), 0);
    EXPECT_EQ(brd_board_type(), 0);
    EXPECT_EQ(brd_sb_base_raw(), 0);
}

TEST_F(BrdErrorRecord, FlagIsStickyUntilCleared) {
    EXPECT_EQ(brd_set_error(BRD_ERR_HARDWARE), BRD_ERR_HARDWARE);
    EXPECT_EQ(brd_error_flag(), 1);
    EXPECT_EQ(brd_close(), BRD_OK);
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_EQ(brd_error_flag(), 1);
    brd_clear_error_flag();
    EXPECT_EQ(brd_error_flag(), 0);
    EXPECT_EQ(brd_last_error(), BRD_OK);
}

TEST_F(BrdErrorRecord, PositiveCodeIsRecordedWithoutTheFlag) {
    EXPECT_EQ(brd_set_error(5), 5);
    EXPECT_EQ(brd_last_error(), 5);
    EXPECT_EQ(brd_error_flag(), 0);
    char text[100];
    EXPECT_EQ(brd_last_error_text(text), BRD_ERR_PARAM);
    EXPECT_EQ(std::string(text), kPrefix + "invalid error code");
}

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
    brd_set_error(-3);
    brd_clear_error_flag();
    for (const auto& c : table) {
        SCOPED_TRACE(c.code);
        char text[100];
        EXPECT_EQ(brd_error_text(c.code, text), 0);
        EXPECT_EQ(std::string(text), kPrefix + c.text);
        EXPECT_LT(std::strlen(text), static_cast<size_t>(BRD_ERROR_TEXT_MAX));
    }
    // Texts are looked up, never recorded.
    EXPECT_EQ(brd_last_error(), -3);
    EXPECT_EQ(brd_error_flag(), 0);
}

TEST_F(BrdErrorRecord, LongestTextFitsTheDocumentedRoom) {
    EXPECT_EQ(error_text(BRD_ERR_PARAM).size() + 1, static_cast<size_t>(BRD_ERROR_TEXT_MAX));
}

TEST_F(BrdErrorRecord, UnlistedCodesGiveInvalidErrorCode) {
    const int16_t unlisted[] = {5, 1, -2, -4, -6, -7, -8, -9, -14, INT16_MIN, INT16_MAX};
    for (int16_t code : unlisted) {
        SCOPED_TRACE(code);
        char text[100];
        EXPECT_EQ(brd_error_text(code, text), BRD_ERR_PARAM);
        EXPECT_EQ(std::string(text), kPrefix + "invalid error code");
    }
    EXPECT_EQ(brd_last_error(), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(brd_error_flag(), 0);
}

TEST_F(BrdErrorRecord, NullBufferGivesZeroWhateverTheCode) {
    for (int16_t code : {0, -1, -10, 5, -14}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(brd_error_text(code, nullptr), 0);
    }
    brd_set_error(-14);
    EXPECT_EQ(brd_last_error_text(nullptr), 0);
}

class BrdBoardName : public BoardLibTest {};

TEST_F(BrdBoardName, NoBoardLeavesTheBufferAndSetsTheFlag) {
    char name[100];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(brd_board_name(name), BRD_ERR_NOT_OPEN);
    EXPECT_EQ(name[0], 'x');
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
        open_board(t.id);
        brd_set_error(-5);
        char name[100];
        EXPECT_EQ(brd_board_name(name), BRD_OK);
        EXPECT_EQ(std::string(name), t.name);
        EXPECT_EQ(brd_last_error(), BRD_OK);
        EXPECT_TRUE(io().empty());
    }
}

class BrdClose : public BoardLibTest {};

TEST_F(BrdClose, WithNoBoardRecordsZero) {
    EXPECT_EQ(brd_close(), BRD_OK);
    EXPECT_EQ(brd_last_error(), BRD_OK);
    EXPECT_EQ(brd_error_flag(), 0);
}

TEST_F(BrdClose, ClearsTheStateAndTouchesNoPort) {
    config.board.id = 0x51;
    open_board();
    ASSERT_NE(brd_sb_base_raw(), 0);
    EXPECT_EQ(brd_close(), BRD_OK);
    EXPECT_EQ(brd_base_port(), 0);
    EXPECT_EQ(brd_window_segment(), 0);
    EXPECT_EQ(brd_board_type(), 0);
    EXPECT_EQ(brd_sb_base_raw(), 0);
    EXPECT_TRUE(io().empty());
    uint8_t id[2] = {0x11, 0x22};
    EXPECT_EQ(brd_read_id(id), BRD_ERR_NOT_OPEN);
}

}  // namespace
