// The scope: its picture drawn from DAC frames (time base, trigger, scale,
// names, the two dot styles), the reset bytes the signal handlers write,
// and q7sim --scope in a terminal of its own (tmux): the picture under the
// console while command 0 runs, and the terminal as it was after Esc.
#include "apps/live/scope.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/host/endings.h"
#include "tests/support/process.h"

namespace apps {
namespace {

// Frames at 10 kHz: channel k (1-based) a sine of hz[k-1] with amplitude
// `amplitude`, from frame `from` for `count` frames.
void add_sines(ScopePicture& p, const std::vector<double>& hz, uint64_t from, uint64_t count,
               double amplitude = 2000) {
    for (uint64_t i = from; i < from + count; ++i) {
        sim::DacFrame f{};
        f.index = i;
        f.time = static_cast<sim::Time>(i) * 100 * sim::kMicrosecond;
        for (size_t k = 0; k < hz.size(); ++k)
            f.code[k] = static_cast<int32_t>(
                std::lround(amplitude * std::sin(2 * M_PI * hz[k] * static_cast<double>(i) / 1e4)));
        f.playing = static_cast<uint8_t>((1u << hz.size()) - 1);
        p.add(f);
    }
}

bool has_braille(const std::string& s) {
    // U+2801..U+28FF in UTF-8: E2 A0..A3 xx (U+2800, the empty cell, is
    // never drawn).
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) == 0xE2 &&
            (static_cast<unsigned char>(s[i + 1]) & 0xFC) == 0xA0)
            return true;
    return false;
}

// The drawing without its top line (whose text names the time base).
std::string plot_of(const std::string& drawing) {
    const size_t second_row = drawing.find("\x1b[2;1H");
    return second_row == std::string::npos ? drawing : drawing.substr(second_row);
}

TEST(ScopePicture, ShowsThreePeriodsOfTheSlowestChannelTriggeredOnTheLowest) {
    ScopePicture p({});
    add_sines(p, {100, 300, 700}, 0, 5000);
    const std::string d = p.draw(1, 12, 100);
    EXPECT_NEAR(p.span_seconds(), 0.030, 0.0015);
    EXPECT_TRUE(p.triggered());
    EXPECT_EQ(p.trigger_channel(), 1);
    EXPECT_TRUE(has_braille(d));
    EXPECT_NE(d.find("30ms across"), std::string::npos) << d;
    EXPECT_NE(d.find("trigger DAC-1 rising"), std::string::npos);
    for (const char* name : {" DAC-1", " DAC-2", " DAC-3"})
        EXPECT_NE(d.find(name), std::string::npos);
    EXPECT_EQ(d.find("DAC-4"), std::string::npos);
    // The scale: the power of two that holds the codes.
    EXPECT_NE(d.find("+2048"), std::string::npos);
    EXPECT_NE(d.find("-2048"), std::string::npos);
    // Twelve rows, each placed and cleared to its end.
    for (int r = 1; r <= 12; ++r)
        EXPECT_NE(d.find("\x1b[" + std::to_string(r) + ";1H"), std::string::npos) << r;
}

// However far the signal has played on, the triggered picture is the same.
TEST(ScopePicture, ASteadySignalStandsStill) {
    ScopePicture p({});
    add_sines(p, {50, 150}, 0, 4000);
    const std::string first = plot_of(p.draw(1, 10, 90));
    for (const uint64_t more : {37u, 111u, 1234u}) {
        static uint64_t played = 4000;
        add_sines(p, {50, 150}, played, more);
        played += more;
        EXPECT_EQ(plot_of(p.draw(1, 10, 90)), first) << "after " << more << " more frames";
    }
}

TEST(ScopePicture, TheTimeAcrossCanBeSet) {
    ScopeConfig c;
    c.time_span = 0.010;
    ScopePicture p(c);
    add_sines(p, {20}, 0, 5000);
    const std::string d = p.draw(1, 10, 80);
    EXPECT_NEAR(p.span_seconds(), 0.010, 1e-9);
    EXPECT_NE(d.find("10ms across"), std::string::npos);
}

TEST(ScopePicture, AsciiDrawsNoByteBeyondAscii) {
    ScopeConfig c;
    c.ascii = true;
    ScopePicture p(c);
    add_sines(p, {100, 200}, 0, 3000, 30000);
    const std::string d = p.draw(5, 9, 70);
    for (char ch : d) ASSERT_LT(static_cast<unsigned char>(ch), 0x80);
    EXPECT_NE(d.find("+32768"), std::string::npos);
    EXPECT_NE(d.find_first_of("'-_|", d.find("\x1b[6;1H")), std::string::npos);
    EXPECT_NE(d.find("\x1b[5;1H"), std::string::npos);
    EXPECT_NE(d.find("\x1b[13;1H"), std::string::npos);
    EXPECT_EQ(d.find("\x1b[14;1H"), std::string::npos);
}

TEST(ScopePicture, NothingPlayingDrawsTheFrameAlone) {
    ScopePicture p({});
    const std::string d = p.draw(1, 8, 80);
    EXPECT_NE(d.find("no channel plays"), std::string::npos);
    EXPECT_FALSE(has_braille(d));
    add_sines(p, {100}, 0, 2000);
    p.clear();
    EXPECT_TRUE(p.empty());
    EXPECT_NE(p.draw(1, 8, 80).find("no channel plays"), std::string::npos);
}

// A window too narrow for the scale, the plot and the names: the rows are
// cleared, nothing is drawn.
TEST(ScopePicture, ATooNarrowWindowClearsTheRows) {
    ScopePicture p({});
    add_sines(p, {100}, 0, 2000);
    const std::string d = p.draw(3, 8, 20);
    EXPECT_FALSE(has_braille(d));
    EXPECT_NE(d.find("\x1b[10;1H"), std::string::npos);
}

// --- The reset at every ending ------------------------------------------------

struct CrashCase {
    const char* name;
    int signo;
};

class DisplayResetAtCrash : public ::testing::TestWithParam<CrashCase> {};

// The crash handler writes the display's reset bytes before the process
// dies of the signal.
TEST_P(DisplayResetAtCrash, WritesTheResetBytes) {
    const int signo = GetParam().signo;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_signal_flags();
            static const char bytes[] = "display reset\n";
            set_display_reset(2, bytes, sizeof bytes - 1);
            raise(signo);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(signo), "display reset");
}

INSTANTIATE_TEST_SUITE_P(Signals, DisplayResetAtCrash,
                         ::testing::Values(CrashCase{"SEGV", SIGSEGV}, CrashCase{"ABRT", SIGABRT},
                                           CrashCase{"FPE", SIGFPE}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DisplayReset, TheScopesBytesPutTheRegionCursorAndColoursBack) {
    const std::string reset = Scope::kReset;
    EXPECT_NE(reset.find("\x1b[r"), std::string::npos);
    EXPECT_NE(reset.find("\x1b[?25h"), std::string::npos);
    EXPECT_NE(reset.find("\x1b[0m"), std::string::npos);
    EXPECT_NE(reset.find("\x1b[999;1H"), std::string::npos);
}

TEST(DisplayReset, WindowChangesAndContinuesAreFlaggedOnce) {
    install_signal_flags();
    take_window_changed();
    take_continued();
    raise(SIGWINCH);
    EXPECT_TRUE(take_window_changed());
    EXPECT_FALSE(take_window_changed());
    raise(SIGCONT);
    EXPECT_TRUE(take_continued());
    EXPECT_FALSE(take_continued());
}

// --- In a terminal -------------------------------------------------------------

// A tmux server of the test's own, on its own socket.
class Tmux {
   public:
    static constexpr int kRows = 36, kCols = 100;

    Tmux() : socket_(testproc::temp_path("tmux.sock")) {}
    ~Tmux() { run("kill-server"); }

    static bool available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }
    bool start() {
        return run("-f /dev/null new-session -d -x " + std::to_string(kCols) + " -y " +
                   std::to_string(kRows) + " 'env PS1=\"$ \" sh'") == 0;
    }
    int run(const std::string& args) {
        return std::system(
            ("LC_ALL=C.UTF-8 tmux -u -S '" + socket_ + "' " + args + " >/dev/null 2>&1").c_str());
    }
    void keys(const std::string& literal) { run("send-keys -l '" + literal + "'"); }
    void key(const std::string& name) { run("send-keys " + name); }
    std::vector<std::string> screen() {
        std::vector<std::string> lines;
        FILE* p =
            popen(("LC_ALL=C.UTF-8 tmux -u -S '" + socket_ + "' capture-pane -p").c_str(), "r");
        if (!p) return lines;
        std::string text;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        pclose(p);
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits (a safety net of 30 s, not a measurement) until `ok` holds for
    // the screen.
    template <typename F>
    bool wait_for(F ok) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (ok(screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool wait_for_text(const std::string& text, int times = 1) {
        return wait_for([&](const std::vector<std::string>& lines) {
            int seen = 0;
            for (const auto& l : lines) seen += l.find(text) != std::string::npos;
            return seen >= times;
        });
    }

   private:
    std::string socket_;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ScopeInATerminal, DrawsUnderTheConsoleAndPutsTheTerminalBack) {
    if (!Tmux::available()) GTEST_SKIP() << "no tmux";
    Tmux t;
    ASSERT_TRUE(t.start());
    const std::string before = testproc::temp_path("stty_before"),
                      after = testproc::temp_path("stty_after");
    t.keys("stty -g >" + before + "; " + Q7SIM_PATH + " --scope --audio none; stty -g >" + after +
           "; echo done-$((1+1))");
    t.key("Enter");
    ASSERT_TRUE(t.wait_for_text("number of scan channels: 8"));
    t.key("Enter");
    ASSERT_TRUE(t.wait_for_text("enter command:"));
    t.keys("0");
    ASSERT_TRUE(t.wait_for_text("operation in progress"));
    // The scope's rows: the bottom third of the window.
    const int area = Tmux::kRows / 3;
    const int first_scope_row = Tmux::kRows - area;
    std::vector<std::string> shown;
    const bool drawn = t.wait_for([&](const std::vector<std::string>& lines) {
        shown = lines;
        if (static_cast<int>(lines.size()) < Tmux::kRows) return false;
        for (int r = first_scope_row + 1; r < Tmux::kRows - 1; ++r)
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
    t.keys(" ");
    ASSERT_TRUE(t.wait_for([](const std::vector<std::string>& lines) {
        int progress = -1, menu = -1;
        for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
            if (lines[static_cast<size_t>(r)].find("operation in progress") != std::string::npos)
                progress = r;
            if (lines[static_cast<size_t>(r)].find("enter command:") != std::string::npos) menu = r;
        }
        return menu > progress;
    }));
    t.key("Escape");
    ASSERT_TRUE(t.wait_for_text("done-2"));
    EXPECT_FALSE(read_file(before).empty());
    EXPECT_EQ(read_file(after), read_file(before));
    // A line typed at the shell prints at the bottom: the whole window
    // scrolls again.
    t.keys("echo typed-$((2+3))");
    t.key("Enter");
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
    EXPECT_EQ(typed_row, Tmux::kRows - 2) << end_screen;
}

}  // namespace
}  // namespace apps
