// Runs a program as a subprocess: its standard input given, its standard
// output and error captured, its end reported.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/files.h"

namespace testproc {

struct Result {
    bool exited = false;  // ended through exit (else by a signal)
    int status = -1;      // exit status, when exited
    int signal = 0;       // the signal, when not
    bool timed_out = false;
    std::string out, err;
};

// How the child starts.
struct Options {
    std::string input;        // written to its standard input, which is then closed
    int limit_seconds = 120;  // then it is killed (a safety net, not a measurement)
    // Standard descriptors (0, 1, 2) the child starts with closed; what it
    // would have written there is not captured.
    std::vector<int> closed;
    // Standard output goes to this file (opened for writing) instead of
    // being captured, when not empty.
    std::string stdout_path;
    // The child's address-space limit (RLIMIT_AS) in bytes, when not 0.
    unsigned long long address_space = 0;
    // The child's working directory, when not empty.
    std::string cwd;
    // Added to the child's environment (NAME=VALUE each, in place of the
    // variable of that name if there is one).
    std::vector<std::string> environment;
};

// argv[0] is the program's path. `input` is written to its standard input,
// which is then closed. A run that lasts longer than `limit_seconds` of
// host time is killed (a safety net, not a measurement).
Result run(const std::vector<std::string>& argv, const std::string& input = {},
           int limit_seconds = 120);
Result run(const std::vector<std::string>& argv, const Options& options);

// Starts argv[0] with its standard streams on /dev/null and returns its
// pid (the caller waits for it or ends it); -1 when it cannot. The child
// is killed when the test process ends.
pid_t start_quiet(const std::vector<std::string>& argv);

// In a child after fork: execs argv[0] as a shell would start it; status
// 127 when it cannot.
[[noreturn]] void exec_as_from_a_shell(const std::vector<std::string>& argv);

}  // namespace testproc
