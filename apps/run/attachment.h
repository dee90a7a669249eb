// What plugs into a run's machine from outside the simulator: a capture
// file, a picture, host sound, a scope. Each registers with the machine's
// taps (sim/taps.h) before the demo starts and is finished at every ending
// the terminal is put back on: the end of the program, a spent script, an
// ending signal, memory running out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sim/time.h"

namespace sim {
class Machine;
}

namespace apps {

// How a run ended, for what reports on it (the summary).
struct RunEnd {
    // "exit" (the demo's own exit path: Esc, or after an error message),
    // "key script spent", "signal", "out of memory", "time limit",
    // "interrupted" (the Python module's run, by its caller).
    std::string how = "exit";
    std::string signal;  // with "signal": its name, "SIGTERM"
    sim::Time time = 0;  // simulated
    // The status the run ends with; 128 + N for signal N, as a shell
    // shows it.
    int status = 0;
};

class Attachment {
   public:
    virtual ~Attachment() = default;
    // Before the demo starts: register with machine.taps(), schedule what
    // it needs on the clock.
    virtual void attach(sim::Machine& machine) = 0;
    // Now and then while the run goes (the session's pulse, every few
    // milliseconds of simulated time, never from a signal handler): bring
    // what it writes up to date, so that a run killed outright leaves
    // files that tools read up to then.
    virtual void pulse(sim::Machine& machine) { (void)machine; }
    // The run is over (called once, from the session's finish path, not
    // from a signal handler): complete what it writes.
    virtual void finish(sim::Machine& machine) = 0;
    // After finish: what went wrong, as the one line to print after the
    // program's name and a colon (no newline); empty when all went well. A
    // failure makes the run's status kFailStatus when it would be 0.
    virtual std::string error() const { return {}; }
    // After finish: a remark to print the same way that is no failure
    // (e.g. how many samples were clipped); empty for none.
    virtual std::string notice() const { return {}; }
    // An error message the demo printed: a line of its console text that
    // begins with "error: ", without its new line, at simulated time `t`
    // (host/console_lines.h).
    virtual void console_error(sim::Time t, std::string_view line) {
        (void)t;
        (void)line;
    }
    // After finish and the others' errors, once the run's status is known
    // (at every ending finish sees, but a crash): write what reports on the
    // run. error() is asked again after it.
    virtual void ended(const RunEnd& end) { (void)end; }
};

// What each maker of an attachment gives, from the options: the attachment
// (none when the options ask for none), or the one line that says why the
// run cannot be made (without the program's name), never both.
struct Made {
    std::shared_ptr<Attachment> attachment;
    std::string error;
};

}  // namespace apps
