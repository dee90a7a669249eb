/*
 * Words a libsndfile failure for a message, without prefix or closing full stop.
 */
#include "apps/signals/sound_file.h"

#include <sndfile.h>

#include <cstring>

namespace apps {

std::string sound_file_reason(void* file, int saved_errno) {
    SNDFILE* f = static_cast<SNDFILE*>(file);
    // A zero errno would read as success, so libsndfile's text serves.
    if (sf_error(f) == SF_ERR_SYSTEM && saved_errno != 0) return std::strerror(saved_errno);
    std::string why = sf_strerror(f);
    // The prefix is 15 characters; rfind from 0 matches only at the start.
    if (why.rfind("System error : ", 0) == 0) why.erase(0, 15);
    while (!why.empty() && (why.back() == '.' || why.back() == '\n')) why.pop_back();
    return why;
}

}  // namespace apps
