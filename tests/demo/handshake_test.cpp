// The firmware start handshake, run as part of the whole program: the
// channel prompt, the sentinels, the release, the wait for the answer and
// its test, and every way it ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "demo/demo.h"
#include "demo/param_block.h"
#include "tests/demo/demo_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_host_clock.h"

namespace {

using Event = BoardRecorder::Event;

class Handshake : public DemoTest {
   protected:
    // Runs the whole program with the keys of `script`; returns what it
    // printed after the identification line.
    std::string run(const std::string& script) {
        const std::string all = run_program(script);
        const std::string head = kBanner + kIdLine;
        EXPECT_EQ(all.substr(0, head.size()), head);
        return all.size() < head.size() ? all : all.substr(head.size());
    }
    bool ever_released() {
        for (uint8_t v : control_writes())
            if (v & 1) return true;
        return false;
    }
    // Calls fn with timeout_start's tick reading: the first one once the
    // sentinels are in place, before the release.
    void at_timeout_start(std::function<void(uint32_t)> fn) {
        m().bios().set_on_tick_read([this, fn, done = false](uint32_t t) mutable {
            if (done || m().board().dsp_running() || m().board().mem_read32(0x108) != PB_SENTINEL)
                return;
            done = true;
            fn(t);
        });
    }
    // The firmware's answer, every field as required, command = 0 last.
    void write_answer() {
        const std::pair<uint32_t, uint32_t> fields[] = {{0, 0x101},   {4, 0x100},   {12, 0},
                                                        {24, 10000},  {28, 0x2000}, {32, 0x4000},
                                                        {8, CMD_IDLE}};
        for (auto [offset, value] : fields) m().board().mem_write32(0x100 + offset, value);
    }
};

TEST_F(Handshake, EscAtThePromptWritesNothingAndNeverReleases) {
    start_machine();
    BoardRecorder& rec = record();
    EXPECT_EQ(run("<esc>"), kPrompt + "8 <aborted>\n" + "\n");
    EXPECT_TRUE(rec.of_kind(Event::Block).empty());
    EXPECT_FALSE(ever_released());
    EXPECT_TRUE(m().trace().named("dsp-release").empty());
    EXPECT_FALSE(m().firmware().started());
    EXPECT_EQ(demo.prompt_status, 1);
}

TEST_F(Handshake, EscAfterTypingKeepsTheCountOffered) {
    start_machine();
    EXPECT_EQ(run("<bs>3<esc>"), kPrompt + "8\b \b3 <aborted>\n" + "\n");
    EXPECT_EQ(demo.scan_channels, 8);
}

TEST_F(Handshake, ResetAndFieldClearedBeforeThePromptThenReleased) {
    config.board.control_initial = 0xB5;
    start_machine();
    run("<enter><esc>");
    // Reset, bits 4-5 cleared, released; the exit path's reset last.
    EXPECT_EQ(control_writes(), (std::vector<uint8_t>{0xB4, 0x84, 0x85, 0x84}));
}

TEST_F(Handshake, SentinelsInPlaceBeforeTheRelease) {
    start_machine();
    BoardRecorder& rec = record();
    run("<enter><esc>");
    std::vector<Event> before_release;
    for (const Event& e : rec.events) {
        if (e.kind == Event::Control && (e.value & 1)) break;
        if (e.kind == Event::Block) before_release.push_back(e);
    }
    std::vector<Event> want;
    for (uint32_t offset : {0u, 4u, 8u, 12u, 28u, 32u}) {
        want.push_back({Event::Block, 0x100 + offset, 0xFFFF});
        want.push_back({Event::Block, 0x100 + offset + 2, 0xFFFF});
    }
    EXPECT_EQ(before_release, want);
    // operation, buffer_length and scan_channels are not written at all.
    EXPECT_EQ(rec.of_kind(Event::Block), want);
}

TEST_F(Handshake, AnswerTakenThenZeroFillThenMenu) {
    start_machine();
    EXPECT_EQ(run("<enter><esc>"), kPrompt + "8\n" + kFilling + kMenu + " <aborted>\n" + "\n");
    EXPECT_EQ(demo.input_area_address, 0x2000 * 4);
    EXPECT_EQ(demo.output_area_address, 0x4000 * 4);
    EXPECT_EQ(demo.reported_length, 10000);
    EXPECT_EQ(demo.buffer_length, 10000);
    EXPECT_EQ(demo.scan_channels, 8);
    EXPECT_EQ(demo.prompt_status, 0);
}

// About one second of simulated time after the release: the 1.0-second
// timeout ends 18 ticks after its start and reads as expired from the
// 19th on.
TEST_F(Handshake, NoAnswerWithinOneSecond) {
    config.firmware.silent = true;
    start_machine();
    EXPECT_EQ(run("<enter>"), kPrompt + "8\n" + "error: no reply from QUORLAN-7x\n\n" + "\n");
    const auto releases = m().trace().named("dsp-release");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(m().bios().tick_count()) - demo.startup_timeout.start_tick, 19);
    const double waited = sim::to_seconds(m().clock().now() - releases[0].time);
    EXPECT_GT(waited, 18 / 18.2065);
    EXPECT_LT(waited, 20 / 18.2065);
    EXPECT_FALSE(m().board().dsp_running());
    EXPECT_EQ(control_writes().back() & 1, 0);
}

// In real time the no-reply message comes a host second after the release,
// though the wait is a busy poll that selects an index each pass (so the
// machine never sees it idle) and the host runs it at any pace.
struct HostPaceCase {
    const char* name;
    sim::Time per_read;
};
void PrintTo(const HostPaceCase& c, std::ostream* os) {
    *os << c.name;
}

class RealTimeNoAnswer : public Handshake, public ::testing::WithParamInterface<HostPaceCase> {};

TEST_P(RealTimeNoAnswer, ComesAHostSecondAfterTheRelease) {
    FakeHostClock clock(GetParam().per_read);
    config.virtual_time = false;
    config.host_clock = &clock;
    config.firmware.silent = true;
    start_machine();
    const sim::Time origin = clock.peek();
    std::vector<std::pair<std::string, sim::Time>> host_at;
    sim::Time worst_lead = INT64_MIN;
    m().trace().set_sink([&](const sim::TraceEvent& e) {
        const sim::Time host = clock.since(origin);
        host_at.emplace_back(e.name, host);
        if (e.time - host > worst_lead) worst_lead = e.time - host;
    });
    EXPECT_EQ(run("<enter>"), kPrompt + "8\n" + "error: no reply from QUORLAN-7x\n\n" + "\n");
    m().trace().set_sink(nullptr);
    const auto releases = m().trace().named("dsp-release");
    const auto resets = m().trace().named("dsp-reset");
    ASSERT_EQ(releases.size(), 1u);
    ASSERT_FALSE(resets.empty());
    const double waited = sim::to_seconds(resets.back().time - releases[0].time);
    EXPECT_GT(waited, 18 / 18.2065);
    EXPECT_LT(waited, 20 / 18.2065);
    sim::Time host_release = -1, host_reset = -1;
    for (const auto& [name, host] : host_at) {
        if (name == "dsp-release") host_release = host;
        if (name == "dsp-reset") host_reset = host;
    }
    ASSERT_GE(host_release, 0);
    const double host_waited = sim::to_seconds(host_reset - host_release);
    EXPECT_GT(host_waited, 0.98);
    EXPECT_LT(host_waited, 1.06);
    EXPECT_LT(worst_lead, sim::kMillisecond);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Paces, RealTimeNoAnswer,
    ::testing::Values(HostPaceCase{"HostStandsStill", 0},
                      HostPaceCase{"HostFasterThanTheBus", 100 * sim::kNanosecond},
                      HostPaceCase{"HostSlowerThanTheBus", 20 * sim::kMicrosecond}),
    q7test::PrintedName{});

// Each pass tests the answer before the time: an answer in place when a
// pass begins is taken though the deadline has passed by then.
TEST_F(Handshake, AnswerInPlaceIsTakenAfterTheDeadline) {
    config.firmware.silent = true;
    start_machine();
    // By the first pass the answer is in place and the tick count lies far
    // past the deadline.
    at_timeout_start([this](uint32_t t) {
        write_answer();
        m().bios().set_tick_count(t + 100);
    });
    EXPECT_EQ(run("<enter><esc>"), kPrompt + "8\n" + kFilling + kMenu + " <aborted>\n\n");
    EXPECT_EQ(demo.output_area_address, 0x4000 * 4);
}

// command counts as 0 only when both halves read 0.
TEST_F(Handshake, CommandWithOnlyItsLowHalfZeroIsNoAnswer) {
    config.firmware.silent = true;
    start_machine();
    at_timeout_start([this](uint32_t) {
        write_answer();
        m().board().mem_write32(0x108, 0x00010000);
    });
    EXPECT_EQ(run("<enter>"), kPrompt + "8\n" + "error: no reply from QUORLAN-7x\n\n" + "\n");
}

// ... and the time before the SB error bit: with the deadline past and the
// bit set by the first pass, the first pass reports the missing reply.
TEST_F(Handshake, DeadlineTestedBeforeTheSbErrorBit) {
    config.firmware.silent = true;
    start_machine();
    at_timeout_start([this](uint32_t t) {
        m().bios().set_tick_count(t + 100);
        m().board().config().sb_error = true;
    });
    EXPECT_EQ(run("<enter>"), kPrompt + "8\n" + "error: no reply from QUORLAN-7x\n\n" + "\n");
}

TEST_F(Handshake, SbErrorWhileWaitingLeavesTheKeyInTheBuffer) {
    config.board.sb_error = true;
    start_machine();
    EXPECT_EQ(run("<enter><wait 0.5>x"), kPrompt + "8\n" + "error: SB error  main\n\n" + "\n");
    EXPECT_GE(m().clock().now(), sim::from_seconds(0.5));
    ASSERT_EQ(m().bios().keys_waiting(), 1);
    EXPECT_EQ(m().bios().read_key(), 0x2D78);  // x
    EXPECT_FALSE(m().board().dsp_running());
}

TEST_F(Handshake, WindowOffEndsBeforeAnyBlockAccess) {
    config.board.window_code = 0;
    start_machine();
    BoardRecorder& rec = record();
    EXPECT_EQ(run(""), "error: Q7X-API error>> SMP I/F is OFF\n" + std::string("\n"));
    EXPECT_TRUE(rec.of_kind(Event::Block).empty());
    EXPECT_EQ(control_writes().size(), 1u);  // the exit path's
}

TEST_F(Handshake, ReportedLengthZeroIsTakenAndPosted) {
    config.firmware.buffer_length = 0;
    start_machine();
    EXPECT_EQ(run("<enter>0<wait 0.1><space><wait 0.1><esc>"),
              kPrompt + "8\n" + kFilling + kMenu + blank() + kHeader0 + kFilling + kProgress +
                  kTerminating + blank() + kFilling + kMenu + " <aborted>\n" + "\n");
    EXPECT_EQ(demo.reported_length, 0);
    EXPECT_EQ(trace_args("fw-start"), std::vector<std::string>{"0x101 0 8"});
    EXPECT_EQ(m().board().pages_allocated(), 1u);  // the parameter block's page only
}

// --- The channel prompt's bounds -----------------------------------------------------------

struct CountCase {
    const char* name;
    const char* typed;  // after Backspace on the offered 8
    int32_t taken;      // 0: refused
};
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class ChannelCount : public Handshake, public ::testing::WithParamInterface<CountCase> {};

// 1 to 8 is taken with Enter; anything else is refused with the error beep,
// and Esc then leaves the count offered.
TEST_P(ChannelCount, OneToEightTaken) {
    const CountCase& c = GetParam();
    start_machine();
    run(std::string("<bs>") + c.typed + "<enter><esc>");
    if (c.taken != 0) {
        EXPECT_EQ(error_beeps(), 0);
        EXPECT_EQ(demo.scan_channels, c.taken);
        EXPECT_EQ(demo.prompt_status, 0);
        EXPECT_TRUE(ever_released());
    } else {
        EXPECT_EQ(error_beeps(), 1);
        EXPECT_EQ(demo.scan_channels, 8);
        EXPECT_EQ(demo.prompt_status, 1);
        EXPECT_FALSE(ever_released());
    }
}

Q7_INSTANTIATE_TEST_SUITE_P(Counts, ChannelCount,
                            ::testing::Values(CountCase{"Zero", "0", 0}, CountCase{"Nine", "9", 0},
                                              CountCase{"MinusOne", "-1", 0},
                                              CountCase{"One", "1", 1}, CountCase{"Eight", "8", 8},
                                              CountCase{"Five", "5", 5}),
                            q7test::PrintedName{});

// --- Answers that fail the test ------------------------------------------------------------

struct AnswerCase {
    const char* name;
    std::function<void(sim::FirmwareConfig&)> set;
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class BadAnswer : public Handshake, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BadAnswer, InvalidInitializationData) {
    GetParam().set(config.firmware);
    start_machine();
    EXPECT_EQ(run("<enter><esc>"),
              kPrompt + "8\n" + "error: invalid Q7x initialization data\n" + "\n");
    EXPECT_FALSE(m().board().dsp_running());
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Fields, BadAnswer,
    ::testing::Values(AnswerCase{"Ident0HighHalf", [](auto& f) { f.ident0 = 0x00010101; }},
                      AnswerCase{"Ident0Low", [](auto& f) { f.ident0 = 0x100; }},
                      AnswerCase{"Ident1", [](auto& f) { f.ident1 = 0x101; }},
                      AnswerCase{"ErrorLeftAtTheSentinel", [](auto& f) { f.error = 0xFFFFFFFF; }},
                      AnswerCase{"ErrorOne", [](auto& f) { f.error = 1; }},
                      AnswerCase{"InputAreaZero", [](auto& f) { f.input_area = 0; }},
                      AnswerCase{"InputArea0x200000", [](auto& f) { f.input_area = 0x200000; }},
                      AnswerCase{"InputAreaMinusOne", [](auto& f) { f.input_area = 0xFFFFFFFF; }},
                      AnswerCase{"InputAreaMostNegative",
                                 [](auto& f) { f.input_area = 0x80000000; }},
                      AnswerCase{"OutputAreaZero", [](auto& f) { f.output_area = 0; }},
                      AnswerCase{"OutputArea0x200000", [](auto& f) { f.output_area = 0x200000; }},
                      AnswerCase{"OutputAreaNegative", [](auto& f) { f.output_area = 0xFFFFFFF0; }},
                      // command = 0 before ident0: the sentinel is read in ident0.
                      AnswerCase{"EarlyCommandRace", [](auto& f) { f.early_command = true; }},
                      // The eight buffers of buffer_length words from
                      // output_area on would cover part of the block
                      // (board bytes 0x100..0x127, words 0x40..0x49).
                      AnswerCase{"BuffersOverTheBlock", [](auto& f) { f.output_area = 1; }},
                      AnswerCase{"BuffersStartInTheBlock",
                                 [](auto& f) {
                                     f.output_area = 0x49;
                                     f.buffer_length = 1;
                                 }},
                      AnswerCase{"LastBufferReachesTheBlock",
                                 [](auto& f) {
                                     f.output_area = 0x40 - 7 * 8;
                                     f.buffer_length = 8;
                                 }},
                      // 64-bit: 8 x 0x7FFFFFFF words would wrap in 32 bits.
                      AnswerCase{"HugeBuffersFromBelowTheBlock",
                                 [](auto& f) {
                                     f.output_area = 1;
                                     f.buffer_length = 0x7FFFFFFF;
                                 }}),
    q7test::PrintedName{});

// --- Output areas beside the block: taken -------------------------------------------------

struct BesideCase {
    const char* name;
    uint32_t output_area;
    uint32_t buffer_length;
};
void PrintTo(const BesideCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputBesideTheBlock : public Handshake, public ::testing::WithParamInterface<BesideCase> {};

TEST_P(OutputBesideTheBlock, IsTaken) {
    const BesideCase& c = GetParam();
    config.firmware.output_area = c.output_area;
    config.firmware.buffer_length = c.buffer_length;
    start_machine();
    const std::string out = run("<enter><esc>");
    EXPECT_EQ(out.find("error: invalid Q7x initialization data"), std::string::npos) << out;
    EXPECT_NE(out.find(kMenu), std::string::npos) << out;
    EXPECT_EQ(demo.output_area_address, static_cast<int32_t>(c.output_area * 4));
    EXPECT_EQ(demo.reported_length, static_cast<int32_t>(c.buffer_length));
}

Q7_INSTANTIATE_TEST_SUITE_P(Areas, OutputBesideTheBlock,
                            ::testing::Values(BesideCase{"JustAboveTheBlock", 0x4A, 10000},
                                              // Eight buffers of 7 words: words 0x08..0x3F.
                                              BesideCase{"EndsJustBelowTheBlock", 0x08, 7},
                                              BesideCase{"OneWordBuffersBelow", 0x38, 1},
                                              // No buffers at all cover nothing.
                                              BesideCase{"LengthZeroAtTheBlock", 0x40, 0},
                                              BesideCase{"NegativeLengthAtTheBlock", 0x40,
                                                         0xFFFFFFFF}),
                            q7test::PrintedName{});

// --- Answers at the bounds that pass ---------------------------------------------------------

struct BoundCase {
    const char* name;
    std::optional<uint32_t> input_area, output_area;
    std::string after_prompt;
};
void PrintTo(const BoundCase& c, std::ostream* os) {
    *os << c.name;
}

class BoundAnswer : public Handshake, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundAnswer, TakenAndTheMenuFollows) {
    const BoundCase& c = GetParam();
    config.firmware.input_area = c.input_area;
    config.firmware.output_area = c.output_area;
    start_machine();
    EXPECT_EQ(run("<enter><esc>"), kPrompt + "8\n" + c.after_prompt + kMenu + " <aborted>\n\n");
    if (c.input_area) {
        EXPECT_EQ(demo.input_area_address, static_cast<int32_t>(*c.input_area * 4));
    }
    if (c.output_area) {
        EXPECT_EQ(demo.output_area_address, static_cast<int32_t>(*c.output_area * 4));
    }
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Areas, BoundAnswer,
    ::testing::Values(BoundCase{"InputAreaOne", 1, std::nullopt, kFilling},
                      BoundCase{"InputAreaTop", 0x1FFFFF, std::nullopt, kFilling},
                      // Word 0x1FFFFF lies outside board memory: the zero
                      // fill reports it, and the menu follows all the same.
                      BoundCase{"OutputAreaTop", std::nullopt, 0x1FFFFF,
                                blank() + "filling SRAM ...\r" + blank() +
                                    "error: Q7X-API error>> invalid SB address area\n\n"}),
    q7test::PrintedName{});

}  // namespace
