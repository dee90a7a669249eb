// The terminal decoder on any bytes: it never crashes, and what it makes of
// the bytes does not depend on how they arrived, all at once or read in
// pieces, as long as no pause falls between them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apps/terminal/key_decoder.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    static const char* const kTerms[] = {nullptr, "xterm", "dumb", "no-such-terminal"};
    const char* term = kTerms[in.ConsumeIntegralInRange<size_t>(0, 3)];
    const size_t pieces = in.ConsumeIntegralInRange<size_t>(1, 8);
    std::vector<size_t> cuts;
    for (size_t i = 1; i < pieces; ++i) cuts.push_back(in.ConsumeIntegral<uint8_t>());
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    const std::vector<uint16_t> whole = apps::decode_terminal_bytes(bytes, term);

    apps::KeyDecoder decoder(term);
    std::vector<uint16_t> pieced;
    size_t at = 0;
    for (size_t cut : cuts) {
        const size_t n = cut < bytes.size() - at ? cut : bytes.size() - at;
        decoder.push(std::string_view(bytes).substr(at, n), pieced);
        at += n;
    }
    decoder.push(std::string_view(bytes).substr(at), pieced);
    decoder.force(pieced);
    FUZZ_CHECK(!decoder.pending(), "bytes still wait after the pause");
    FUZZ_CHECK(pieced == whole, "%zu key words in pieces, %zu at once", pieced.size(),
               whole.size());
    return 0;
}
