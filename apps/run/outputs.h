// The files a run writes (the trace, captures, the picture, the dump, the
// speaker WAV), checked together and opened together before the run
// starts, so that a run refused for any of them creates, empties and
// changes none of them.
//
// First every path is checked, before anything is opened: its folder
// exists and takes files, it is not a folder, and it is no other output's
// file nor an input of the run (links followed, so that a second name of
// a file counts as that file; a character device such as /dev/null may
// take several outputs). Then every output is opened without being
// emptied, those that did not exist created. Only once all are open are
// they emptied. When one cannot be opened, the others are closed and the
// files this run created are removed again.
//
// The files are written in place, not under a temporary name renamed at
// the end: the trace is to hold every event up to the moment a run is
// killed, the captures to read up to their last update after a SIGKILL,
// an output may be a device or a pipe (/dev/null, /dev/stdout), and a
// rename would put a new file in the place of a link or of a file with
// its own owner and permissions.
#pragma once

#include <string>
#include <vector>

#include "apps/host/fd.h"

namespace apps {

// A file an option names, and how messages name that option.
struct NamedPath {
    std::string path;    // empty: the option was not given
    std::string source;  // "--vcd", or "FILE:LINE: vcd" when the config file gave it
    bool given() const { return !path.empty(); }
};

class Outputs {
   public:
    Outputs() = default;
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    // Checks the outputs (those given) against each other and against the
    // inputs, then opens and empties them all. The one line that says what
    // is wrong, without the program's name (nothing is opened or changed
    // then), or "".
    std::string open(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs);

    // The descriptor of an output opened for the option `source`, once;
    // none when there is none.
    UniqueFd take(const NamedPath& output);

    // The run is refused after all (an output's writer could not start):
    // the files this run created are removed again.
    void remove_created();

   private:
    struct Opened {
        std::string source;
        UniqueFd fd;
    };
    std::vector<Opened> opened_;
    std::vector<std::string> created_;
};

}  // namespace apps
