/*
 * Builds the version text on the first call and hands out the same text afterwards.
 */
#include "apps/host/version.h"

#include <string>

#include "q7_version.h"

namespace apps {

const char* version_text() {
    // Static, so the returned pointer outlives the call.
    static const std::string text = [] {
        std::string t = "q7sim " Q7_VERSION;
        const std::string commit = Q7_COMMIT;
        if (!commit.empty()) t += " (commit " + commit + ")";
        return t;
    }();
    return text.c_str();
}

}  // namespace apps
