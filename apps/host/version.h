// The programs' version, for --version.
#pragma once

namespace apps {

// "q7sim VERSION (commit COMMIT)", or "q7sim VERSION" when the build was not
// made from a git checkout. No newline.
const char* version_text();

}  // namespace apps
