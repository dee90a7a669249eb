// A terminal of the test's own: a private tmux server on a socket of its
// own, one window of a given size. The test types with send-keys and reads
// the screen with capture-pane. The waits look again each time something
// changes in the pane's directory, where the pane's output is copied as it
// comes (and the tests keep their files): no polling.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace testproc {

class TmuxPane {
   public:
    // The longest a wait for the screen lasts: a safety net on a loaded
    // machine, not a measurement.
    static constexpr double kDeadlineSeconds = 60;

    // utf8: the server in a UTF-8 locale (braille shown as it is).
    explicit TmuxPane(bool utf8 = false);
    // Ends the server and what runs in it.
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Whether tmux is installed.
    static bool available();
    // A directory of the pane's own, for the files a test keeps there.
    const std::string& dir() const { return dir_; }

    // Runs `command` (given to sh) in a new window of cols x rows; the pane
    // stays after it ends. False (and `error`) when tmux will not start.
    bool start(const std::string& command, int cols, int rows, std::string* error = nullptr);
    // tmux with these arguments, on the pane's server.
    Result tmux(std::vector<std::string> args);
    // send-keys: key names ("Enter", "C-c") and characters.
    bool keys(std::vector<std::string> names);
    // send-keys -l: the text as it is.
    bool text(const std::string& literal);
    // send-keys -H: bytes as the terminal would send them.
    bool bytes(const std::vector<std::string>& hex);
    // The screen, and its lines (tmux gives no blanks at their ends).
    std::string screen();
    std::vector<std::string> lines();
    // display-message -p of a format ("#{keypad_flag}"), its first line.
    std::string display(const std::string& format);
    // Waits until `ok` holds for the screen's lines; false at the deadline.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& ok);
    // Waits until `ok` holds (it looks at files in dir(), and at the screen
    // if `screen`); false after `seconds`.
    bool wait_until(const std::function<bool()>& ok, bool screen = false,
                    double seconds = kDeadlineSeconds);
    // Waits until the screen shows `text` at least `times` times.
    bool shows(const std::string& text, int times = 1);

   private:
    // Blocks until something changes in dir() (the screen, if `screen`),
    // or a moment has passed; false when only something else changed.
    bool wait_for_change(bool screen);

    std::string tmux_, dir_;
    bool utf8_;
    int watch_ = -1;  // inotify on dir()
    bool started_ = false;
};

}  // namespace testproc
