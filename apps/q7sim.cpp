// q7sim: the demo on a simulated PC whose board, firmware, keyboard and
// clock the options choose. See --help and the README.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/common/options.h"
#include "apps/common/session.h"

int main(int argc, char** argv) {
    const apps::ParsedOptions parsed = apps::parse_sim_options(argc, argv);
    // Help goes to standard output with status 0, while a bad option goes to standard error with
    // status 2, so a caller can tell them apart.
    if (parsed.outcome == apps::ParsedOptions::Help) {
        std::fputs(parsed.text.c_str(), stdout);
        return 0;
    }
    if (parsed.outcome == apps::ParsedOptions::Error) {
        std::fprintf(stderr, "q7sim: %s\n", parsed.text.c_str());
        return 2;
    }
    const apps::SimOptions& o = parsed.options;
    apps::Session session;
    session.program = "q7sim";
    session.machine = o.machine;
    session.have_script = o.have_script;
    session.script = o.script;
    session.trace_io = o.trace_io;
    // Opened before the session starts, so a path that cannot be written ends the program before
    // the demo runs; without a path this step does nothing.
    if (!o.trace_path.empty()) {
        session.trace = std::fopen(o.trace_path.c_str(), "w");
        if (!session.trace) {
            std::fprintf(stderr, "q7sim: --trace: cannot write \"%s\": %s\n", o.trace_path.c_str(),
                         std::strerror(errno));
            return 2;
        }
    }
    const int status = apps::run_session(session);
    // Closed only after run_session returns, since the session holds this same pointer.
    if (session.trace) std::fclose(session.trace);
    return status;
}
