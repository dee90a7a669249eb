/*
 * Both put the built program's path in front of the caller's arguments, so that it becomes
 * argv[0], then hand the whole command line to run().
 */
#include "tests/support/programs.h"

namespace testproc {

Result q7sim(std::vector<std::string> args, const std::string& input) {
    Options o;
    o.input = input;
    return q7sim(std::move(args), o);
}

Result q7sim(std::vector<std::string> args, const Options& options) {
    args.insert(args.begin(), Q7SIM_PATH);
    return run(args, options);
}

Result q7demo(std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), Q7DEMO_PATH);
    return run(args, input);
}

}  // namespace testproc
