// q7sim's command line from arbitrary bytes: the arguments are the
// NUL-separated pieces of the input. Parsing never throws; a bad command
// line gets one printable line; a good one gives values in their ranges.
// Arguments that name files (--keys-file, --config, --trace) are left out, so the
// fuzzer never opens a path of its own making.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "apps/options/options.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool names_a_file(std::string_view arg) {
    return arg.starts_with("--keys-file") || arg.starts_with("--config") || arg == "--trace" ||
           arg.starts_with("--trace=");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"q7sim"};
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const size_t nul = rest.find('\0');
        const std::string_view arg = rest.substr(0, nul);
        if (!names_a_file(arg)) args.emplace_back(arg);
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    apps::ParsedOptions parsed;
    try {
        parsed = apps::parse_sim_options(static_cast<int>(args.size()), argv.data());
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, "threw: %s", e.what());
    } catch (...) {
        FUZZ_CHECK(false, "threw something");
    }
    switch (parsed.outcome) {
        case apps::ParsedOptions::Error:
            FUZZ_CHECK(fuzz::is_one_printable_line(parsed.text), "error: %s", parsed.text.c_str());
            break;
        case apps::ParsedOptions::Help:
            FUZZ_CHECK(!parsed.text.empty(), "empty help");
            break;
        case apps::ParsedOptions::Print:  // --version, --print-config (empty without options)
            break;
        case apps::ParsedOptions::Run: {
            const apps::SimOptions& o = parsed.options;
            FUZZ_CHECK(o.machine.board.window_code <= 7, "window code %u",
                       o.machine.board.window_code);
            FUZZ_CHECK(o.machine.board.sb_code <= 7, "sb code %u", o.machine.board.sb_code);
            FUZZ_CHECK(!o.trace.given(), "a trace path without --trace");
            FUZZ_CHECK(o.have_script || o.script.empty(), "steps without a script");
            break;
        }
        default:
            FUZZ_CHECK(false, "outcome %d", static_cast<int>(parsed.outcome));
    }
    return 0;
}
