// What the sound-file readers and writers share (libsndfile's side).
#pragma once

#include <string>

namespace apps {

// Why libsndfile failed, for a message: the system's reason when it was
// the system's (errno as it was right after the failing call), else
// libsndfile's own. `file` may be null (sf_open failed).
std::string sound_file_reason(void* file, int saved_errno);

}  // namespace apps
