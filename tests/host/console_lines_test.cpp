// The demo's error lines picked out of what it prints, however the bytes
// are split and whatever progress text stood on the line before.
#include "apps/host/console_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace {

// Each case pairs printed bytes with the error lines that must come out of them. The test replays
// the bytes through a new ConsoleErrors for each of three piece sizes, gathers what the callback
// is given, and compares both the lines and the count with the case.
struct LinesCase {
    const char* name;
    std::string printed;
    std::vector<std::string> errors;
};
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleErrorLines : public ::testing::TestWithParam<LinesCase> {};

// Fed whole, and fed a byte at a time: the same lines.
TEST_P(ConsoleErrorLines, FindsTheErrorMessages) {
    const LinesCase& c = GetParam();
    // Seven bytes cut a message in two: after the 81 bytes of kBlank, "error: -5" arrives as "err"
    // and then "or: -5" with its newline, so a match must carry over from one feed to the next.
    for (size_t piece : {c.printed.size(), size_t{1}, size_t{7}}) {
        std::vector<std::string> got;
        apps::ConsoleErrors errors([&](std::string_view l) { got.emplace_back(l); });
        for (size_t i = 0; i < c.printed.size(); i += std::max<size_t>(piece, 1))
            errors.feed(std::string_view(c.printed).substr(i, piece));
        EXPECT_EQ(got, c.errors) << "in pieces of " << piece;
        EXPECT_EQ(errors.count(), c.errors.size());
    }
}

// Text after the second carriage return counts as standing at a line start, which is why an error
// behind it is found.
const std::string kBlank = "\r" + std::string(79, ' ') + "\r";

// In the Long case "error: " takes 7 bytes, so the expected line is kMaxLine bytes in all and the
// excess is dropped without a second report.
Q7_INSTANTIATE_TEST_SUITE_P(
    Console, ConsoleErrorLines,
    ::testing::Values(LinesCase{"FirmwareError", kBlank + "error: -5\n", {"error: -5"}},
                      LinesCase{"NoReply",
                                "number of scan channels: 8\nerror: no reply from QUORLAN-7x\n\n",
                                {"error: no reply from QUORLAN-7x"}},
                      LinesCase{"AfterAProgressText",
                                "filling SRAM ...\r" + kBlank + "error: SB error\n\n",
                                {"error: SB error"}},
                      LinesCase{"TwoOfThem", "error: a\nok\nerror: b\n", {"error: a", "error: b"}},
                      LinesCase{"NotAtTheLineStart", " error: no\nthe error: no\n", {}},
                      LinesCase{
                          "TheEscapeIsNoError", kBlank + "<execution aborted, Q7X reset>\n", {}},
                      LinesCase{"NotEnded", "error: not yet", {}},
                      LinesCase{"OverwrittenBeforeItEnded", "error: gone\rmenu\n", {}},
                      LinesCase{"Long",
                                "error: " + std::string(500, 'x') + "\n",
                                {"error: " + std::string(apps::ConsoleErrors::kMaxLine - 7, 'x')}}),
    q7test::PrintedName{});

}  // namespace
