// play_buffer against the simulated board: once behaving, and once for
// each fault it must report.
#include "play.h"

#include <gtest/gtest.h>
#include <q7/brd.h>
#include <q7/brd_testing.h>
#include <q7/console/timing.h>
#include <q7/sim.h>

#include <string>
#include <vector>

namespace {

// Rises by 100 from -5000, so 100 samples end at 4900; no value repeats, and a skipped or doubled
// sample shows.
std::vector<int32_t> ramp(int32_t length) {
    std::vector<int32_t> v(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) v[static_cast<size_t>(i)] = i * 100 - 5000;
    return v;
}

class PlayBuffer : public ::testing::Test {
   protected:
    // Each case starts the libraries afresh, as a new program would.
    void SetUp() override {
        brd_reset_state_for_tests();
        timing_reset_for_tests();
    }

    PlayResult play(q7sim::Machine& m, const std::vector<int32_t>& samples, double seconds) {
        PlayResult r;
        const q7sim::Ending e = m.run([&] {
            r = play_buffer(0x350, samples.data(), static_cast<int32_t>(samples.size()), seconds);
        });
        // If the run ended any other way, r would still hold its default PLAY_OK, so this check is
        // what exposes it. It is an EXPECT because gtest's ASSERT macros need a function returning
        // void.
        EXPECT_TRUE(e.returned()) << e.message;
        return r;
    }
};

TEST_F(PlayBuffer, PlaysTheBufferOnChannelOneUntilItEnds) {
    q7sim::Machine m;
    const std::vector<int32_t> samples = ramp(100);
    const PlayResult r = play(m, samples, 0.5);
    EXPECT_EQ(r.status, PLAY_OK);

    // Must stop the test on failure, since the lines below dereference the result.
    ASSERT_TRUE(m.last_command());
    EXPECT_EQ(m.last_command()->operation, 0x101u);
    EXPECT_EQ(m.last_command()->buffer_length, 100);
    EXPECT_EQ(m.last_command()->scan_channels, 1);
    EXPECT_EQ(m.commands_taken(), 1);

    // Half a second at 10 kHz, round and round the buffer.
    const std::vector<int32_t> played = m.dac(1);
    // 0.5 s x 10,000 samples = 5000 at least; more may play before the terminate takes effect. The
    // bound also keeps the loop from passing on an empty recording. Sample 100 must equal
    // samples[0] again.
    ASSERT_GE(played.size(), 5000u);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], samples[i % samples.size()]) << "sample " << i;
    EXPECT_TRUE(m.dac(2).empty());

    const auto ends = m.trace("fw-end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].args, "0");
    EXPECT_FALSE(m.operation_running());
    EXPECT_FALSE(m.dsp_running());
}

// A fault of the board or its firmware, and what the routine reports.
struct FaultCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*set)(q7sim::Settings&);
    PlayStatus status;
    int16_t board_error;
    uint32_t firmware_error;
    bool posted;  // the operation was posted
};

class PlayBufferFault : public PlayBuffer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PlayBufferFault, IsReportedAndTheDspEndsInReset) {
    const FaultCase& c = GetParam();
    q7sim::Settings s;
    // Faults are set before the machine is built from the settings.
    c.set(s);
    q7sim::Machine m(s);
    const PlayResult r = play(m, ramp(100), 0.1);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.board_error, c.board_error);
    EXPECT_EQ(r.firmware_error, c.firmware_error);
    // Tells faults that stop the routine before the command is posted from those that come after:
    // no start is traced for the former, exactly one for the latter.
    EXPECT_EQ(m.trace("fw-start").size(), c.posted ? 1u : 0u);
    EXPECT_FALSE(m.dsp_running());
}

// Only failed library calls fill board_error, so the SB error and both firmware timeouts expect 0
// there. The operation error 7 must come back unchanged in firmware_error. The closing lambda
// makes each row's name the test's suffix, so names must be unique and fit gtest's rules for test
// names.
INSTANTIATE_TEST_SUITE_P(
    Faults, PlayBufferFault,
    ::testing::Values(
        FaultCase{"SbError", [](q7sim::Settings& s) { s.board.sb_error = true; }, PLAY_SB_ERROR, 0,
                  0, false},
        FaultCase{"FirmwareNeverAnswers", [](q7sim::Settings& s) { s.firmware.silent = true; },
                  PLAY_NO_FIRMWARE, 0, 0, false},
        FaultCase{"FirmwareNeverEnds", [](q7sim::Settings& s) { s.firmware.hang = true; },
                  PLAY_NO_END, 0, 0, true},
        FaultCase{"OperationError", [](q7sim::Settings& s) { s.firmware.op_error = 7; },
                  PLAY_FIRMWARE_ERROR, 0, 7, true},
        FaultCase{"NoBoard", [](q7sim::Settings& s) { s.board.present = false; }, PLAY_BOARD_ERROR,
                  BRD_ERR_NOT_FOUND, 0, false},
        FaultCase{"WindowOff", [](q7sim::Settings& s) { s.board.window_code = 0; },
                  PLAY_BOARD_ERROR, BRD_ERR_WINDOW_OFF, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
