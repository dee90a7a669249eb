// Key scripts from arbitrary bytes: a script is either well formed, with
// steps a script can say, or refused with one printable line and no steps.
// A well-formed script, written back out as <key> and <wait> tokens, parses
// to the same steps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "sim/keyscript.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string written_out(const std::vector<sim::ScriptStep>& steps) {
    std::string s;
    char token[64];
    for (const auto& step : steps) {
        if (step.kind == sim::ScriptStep::Key) {
            std::snprintf(token, sizeof token, "<key 0x%04X>", step.key);
        } else {
            std::snprintf(token, sizeof token, "<wait %lld.%09lld>",
                          static_cast<long long>(step.wait / sim::kSecond),
                          static_cast<long long>(step.wait % sim::kSecond));
        }
        s += token;
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const sim::KeyScript script = sim::parse_key_script(text);
    if (!script.ok()) {
        FUZZ_CHECK(fuzz::is_one_printable_line(script.error), "error: %s", script.error.c_str());
        FUZZ_CHECK(script.steps.empty(), "a refused script kept %zu steps", script.steps.size());
        return 0;
    }
    for (const auto& step : script.steps) {
        FUZZ_CHECK(step.kind == sim::ScriptStep::Key || step.kind == sim::ScriptStep::Wait,
                   "step kind %d", step.kind);
        if (step.kind == sim::ScriptStep::Wait)
            FUZZ_CHECK(step.wait >= 0 && step.wait <= sim::kMaxScriptWait, "wait %lld",
                       static_cast<long long>(step.wait));
        else
            FUZZ_CHECK(step.wait == 0, "a key with a wait");
    }
    const sim::KeyScript again = sim::parse_key_script(written_out(script.steps));
    FUZZ_CHECK(again.ok(), "written out: %s", again.error.c_str());
    FUZZ_CHECK(again.steps == script.steps, "written out, %zu steps became %zu",
               script.steps.size(), again.steps.size());
    return 0;
}
