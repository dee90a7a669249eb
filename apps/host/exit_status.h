// The programs' exit statuses, besides the demo's own (0 on every path).
#pragma once

namespace apps {

// The run could not do its own part: an output could not be written to
// its end, standard output could not take what was printed, memory ran
// out, or an outside library that it called into could not be loaded
// (apps/lazy).
constexpr int kFailStatus = 1;
// A bad option, value or file: nothing is started.
constexpr int kBadOptionStatus = 2;
// The key script, or the piped input, is spent and no key came.
constexpr int kSpentStatus = 3;
// q7sim --fail-on-error: the demo printed an error message (a line that
// begins with "error: "), and the run would otherwise end with 0.
constexpr int kDemoErrorStatus = 4;
// q7demo-isa: the machine cannot run the demo on a board (nothing is
// touched), or the board was not said to be installed.
constexpr int kRefusedStatus = 2;
constexpr int kNotConfirmedStatus = 1;

}  // namespace apps
