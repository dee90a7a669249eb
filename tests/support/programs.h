// The programs as the tests run them: q7sim and q7demo from this build.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace testproc {

// q7sim with these arguments; standard input `input`, then closed.
Result q7sim(std::vector<std::string> args, const std::string& input = {});
Result q7sim(std::vector<std::string> args, const Options& options);
// q7demo, likewise.
Result q7demo(std::vector<std::string> args, const std::string& input = {});

}  // namespace testproc
