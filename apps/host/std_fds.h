// The standard descriptors, made safe to rely on.
#pragma once

namespace apps {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later takes a standard descriptor's number (a
// trace file on descriptor 1 would get the console text). The first thing
// in main, before any file is opened. Ends the process with status 2 when
// /dev/null cannot be opened.
void open_standard_fds();

}  // namespace apps
