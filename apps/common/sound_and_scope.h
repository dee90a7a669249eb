// What q7sim's Sound and Scope options attach to a session (and q7demo's
// host sound, which it always has in real time).
#pragma once

#include <string>

#include "apps/common/options.h"
#include "apps/common/session.h"

namespace apps {

// Adds the host's sound, the speaker WAV and the scope as the options
// ask. What makes the run impossible, as the one line to print after the
// program's name (a file that cannot be created, standard output not a
// terminal for the scope); empty when all is set.
std::string add_live_attachments(const LiveOptions& live, bool virtual_time, Session& session);

}  // namespace apps
