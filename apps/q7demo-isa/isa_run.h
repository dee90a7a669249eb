// Running the demo on the real board through the ISA binding, as
// q7demo-isa does.
//
// Before anything is touched: the checks (platform, I/O port access,
// /dev/mem and the upper memory area mapped), none of which reaches the
// ISA bus; a refusal is one line on stderr and status kRefusedStatus. Then,
// unless the board is said to be installed, the question, once, naming
// every port the demo may use: anything but "y" or "yes", or the end of
// input, ends with status kNotConfirmedStatus, still touching nothing. Then
// the demo, its keys from the terminal (raw mode, decoded as q7demo
// decodes them) or, when the input is no terminal, its bytes one typed
// character each.
//
// Every ending once the board is open holds its DSP in reset: an ending
// signal (noticed at the binding's next pump or wait; the run then ends by
// that signal, the terminal put back), a crash (the crash hook writes the
// control register itself), spent input (kSpentStatus and "PROGRAM: key
// script exhausted", as q7demo), a terminal gone away.
#pragma once

#include <functional>
#include <memory>

#include "apps/host/exit_status.h"
#include "platform/platform_isa.h"

namespace apps {

// The question asked unless --board-is-installed, without the program's
// name: it names the ports the demo writes or reads.
extern const char* const kIsaQuestion;

struct IsaRun {
    const char* program = "q7demo-isa";
    bool board_is_installed = false;
    int input_fd = 0;               // the answer, then the keys
    int question_fd = 2;            // where the question is asked
    isa::Access* access = nullptr;  // the steps before the hardware; real when null
    // Tests: the host in place of the terminal's (made once the hardware
    // is open), and what the run ends with, before the ending's own work.
    std::function<std::unique_ptr<isa::Host>()> make_host;
    std::function<void(isa::Pc&)> at_start, at_end;
};

// For hosts, from inside the binding's pumps and waits: ends the run with
// `status` and, when not null, "PROGRAM: MESSAGE" on stderr; the DSP is
// held in reset first.
[[noreturn]] void end_isa_run(int status, const char* message);
// Ends the run when an ending signal has come (it then ends the process
// by that signal).
void check_isa_ending();

// Runs the demo to its end and returns its status; ends the process on an
// ending signal.
int run_isa(const IsaRun& run);

}  // namespace apps
