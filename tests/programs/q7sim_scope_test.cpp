// q7sim --scope in a terminal of its own (tmux): the picture under the
// console while command 0 runs, and the terminal as it was after Esc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/tmux.h"

namespace {

constexpr int kRows = 36, kCols = 100;

bool has_braille(const std::string& s) {
    // U+2801..U+28FF in UTF-8: E2 A0..A3 xx (U+2800, the empty cell, is
    // never drawn).
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) == 0xE2 &&
            (static_cast<unsigned char>(s[i + 1]) & 0xFC) == 0xA0)
            return true;
    return false;
}

TEST(ScopeInATerminal, DrawsUnderTheConsoleAndPutsTheTerminalBack) {
    if (!testproc::TmuxPane::available()) GTEST_SKIP() << "no tmux";
    testproc::TmuxPane t(true);
    ASSERT_TRUE(t.start("env PS1=\"$ \" sh", kCols, kRows));
    const std::string before = testproc::temp_path("stty_before"),
                      after = testproc::temp_path("stty_after");
    t.text("stty -g >" + before + "; " + Q7SIM_PATH + " --scope --audio none; stty -g >" + after +
           "; echo done-$((1+1))");
    t.keys({"Enter"});
    ASSERT_TRUE(t.shows("number of scan channels: 8"));
    t.keys({"Enter"});
    ASSERT_TRUE(t.shows("enter command:"));
    t.text("0");
    ASSERT_TRUE(t.shows("operation in progress"));
    // The scope's rows: the bottom third of the window.
    const int area = kRows / 3;
    const int first_scope_row = kRows - area;
    std::vector<std::string> shown;
    const bool drawn = t.wait_for([&](const std::vector<std::string>& lines) {
        shown = lines;
        if (static_cast<int>(lines.size()) < kRows) return false;
        for (int r = first_scope_row + 1; r < kRows - 1; ++r)
            if (has_braille(lines[static_cast<size_t>(r)])) return true;
        return false;
    });
    std::string screen;
    for (const auto& l : shown) screen += l + "\n";
    ASSERT_TRUE(drawn) << screen;
    int progress_row = -1;
    for (int r = 0; r < static_cast<int>(shown.size()); ++r)
        if (shown[static_cast<size_t>(r)].find("operation in progress") != std::string::npos)
            progress_row = r;
    EXPECT_GE(progress_row, 0) << screen;
    EXPECT_LT(progress_row, first_scope_row) << screen;
    EXPECT_NE(shown[static_cast<size_t>(first_scope_row)].find("scope"), std::string::npos)
        << screen;
    for (int r = 0; r < first_scope_row; ++r)
        EXPECT_FALSE(has_braille(shown[static_cast<size_t>(r)])) << "row " << r << "\n" << screen;

    // The operation ends, Esc ends the demo: the settings as before.
    t.text(" ");
    ASSERT_TRUE(t.wait_for([](const std::vector<std::string>& lines) {
        int progress = -1, menu = -1;
        for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
            if (lines[static_cast<size_t>(r)].find("operation in progress") != std::string::npos)
                progress = r;
            if (lines[static_cast<size_t>(r)].find("enter command:") != std::string::npos) menu = r;
        }
        return menu > progress;
    }));
    t.keys({"Escape"});
    ASSERT_TRUE(t.shows("done-2"));
    EXPECT_FALSE(testproc::read_file(before).empty());
    EXPECT_EQ(testproc::read_file(after), testproc::read_file(before));
    // A line typed at the shell prints at the bottom: the whole window
    // scrolls again.
    t.text("echo typed-$((2+3))");
    t.keys({"Enter"});
    std::vector<std::string> last;
    ASSERT_TRUE(t.wait_for([&](const std::vector<std::string>& lines) {
        last = lines;
        for (const auto& l : lines)
            if (l == "typed-5") return true;
        return false;
    }));
    int typed_row = -1;
    for (int r = 0; r < static_cast<int>(last.size()); ++r)
        if (last[static_cast<size_t>(r)] == "typed-5") typed_row = r;
    std::string end_screen;
    for (const auto& l : last) end_screen += l + "\n";
    EXPECT_EQ(typed_row, kRows - 2) << end_screen;
}

}  // namespace
