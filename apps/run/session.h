// Running the demo on a simulated PC, as q7demo and q7sim do.
//
// The keys come from a key script when there is one, else from the
// terminal when standard input is one (in raw mode, decoded into key
// words), else from the bytes of standard input, one typed character at a
// time as the keyboard ring empties. A spent script, or spent input, ends
// the run once no key has come for kSpentGrace of simulated time: status
// kSpentStatus and "PROGRAM: key script exhausted" on stderr. An ending
// signal ends it too: the DSP is held in reset (when the demo has a board
// open, as its exit path would do), output is flushed, the terminal is put
// back, and the process ends by that signal.
//
// The demo's error messages (the console's lines that begin with "error: ")
// are told to the attachments as they are printed; with fail_on_error one
// of them makes the status kDemoErrorStatus where it would be 0. Once the
// status is known, the attachments are told how the run ended (RunEnd).
//
// The run keeps no record of its events: its memory does not grow with
// its length. A trace that cannot be written to the end, and memory that
// runs out, end it with status kFailStatus and one line on stderr at the
// end ("PROGRAM: --trace: cannot write "FILE": REASON", "PROGRAM: out of
// memory"), the terminal put back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/host/exit_status.h"
#include "apps/host/fd.h"
#include "apps/run/attachment.h"
#include "sim/keyscript.h"
#include "sim/machine.h"

namespace apps {

constexpr sim::Time kSpentGrace = 60 * sim::kSecond;
// How often a run looks for a signal that arrived, in simulated time. In
// real time the idle waiter looks each time the program polls, and blocks
// on the terminal meanwhile; the pulse is only the backstop for a program
// that is busy, so it is rare and the idle machine sleeps.
constexpr sim::Time kVirtualPulse = 10 * sim::kMillisecond;
constexpr sim::Time kRealPulse = 250 * sim::kMillisecond;

struct Session {
    const char* program = "q7sim";
    sim::MachineConfig machine;
    bool have_script = false;
    std::string script;      // the key script's text, well formed; read as it is typed
    UniqueFd trace;          // trace lines go here, when set (written with write(2))
    std::string trace_path;  // the trace file's name and its option, for its messages
    std::string trace_source = "--trace";
    bool trace_io = false;
    int input_fd = 0;  // the terminal or the input, when there is no script
    // Tests: the machine once it is set up, and at the end of the run.
    std::function<void(sim::Machine&)> at_start, at_end;
    // Captures, pictures, sound, a scope: attached before the demo starts,
    // finished at its end, in this order.
    std::vector<std::shared_ptr<Attachment>> attachments;
    // The status is kDemoErrorStatus, not 0, when the demo printed an
    // error message (q7sim --fail-on-error).
    bool fail_on_error = false;
    // The console text goes out a line at a time, so that the attachments
    // learn of its error lines as they are printed, at their simulated
    // time (the summary), and not when a block is full.
    bool console_by_lines = false;
    // A run on a machine made elsewhere (the Python module's): that one, as
    // it stands, instead of one made from `machine`; its trace is kept in
    // memory as it was. The run's own events are gone from its clock at
    // the end, so the machine goes on afterwards.
    sim::Machine* on_machine = nullptr;
    // False: the host's signals are the caller's (no handlers installed,
    // none raised again at the end); `interrupted`, asked at each pulse,
    // ends the run with kInterruptedStatus and no message when it says so.
    bool host_signals = true;
    std::function<bool()> interrupted;
};

// The status of a run that `interrupted` ended.
constexpr int kInterruptedStatus = 130;

// Runs the demo to its end and returns the exit status. Ends the process
// itself on an ending signal.
int run_session(const Session& session);

}  // namespace apps
