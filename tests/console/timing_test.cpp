// Tones, delays, key waits and timeouts in BIOS ticks, midnight included.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/console/console_fixture.h"
#include "tests/support/case_name.h"

namespace {

using sim::IoAccess;
using sim::kMicrosecond;
using sim::kMillisecond;
using sim::kSecond;

constexpr uint16_t kEnterKeypad = 0xE00D;
constexpr uint16_t kReminderDivisor = 29829;  // 40 Hz

// Name generator for a suite over a combination: the PrintTo texts of its
// parts, one after the other.
struct CombinedName {
    template <class... Parts>
    std::string operator()(const ::testing::TestParamInfo<std::tuple<Parts...>>& info) const {
        std::string label;
        std::apply(
            [&](const auto&... part) {
                ((label += (label.empty() ? "" : " ") + q7test::printed(part)), ...);
            },
            info.param);
        return q7test::case_name(label);
    }
};

// --- delay_ms ------------------------------------------------------------------

struct DelayCase {
    uint16_t ms;
    int increments;
};
void PrintTo(const DelayCase& c, std::ostream* os) {
    *os << c.ms << " ms";
}

// Where in a tick a wait starts: this long before the tick's end.
struct TickPhase {
    const char* name;
    sim::Time before_end;
};
void PrintTo(const TickPhase& p, std::ostream* os) {
    *os << p.name;
}

// Each delay runs from early in a tick and from just before its end.
class Delay : public ConsoleTest,
              public ::testing::WithParamInterface<std::tuple<DelayCase, TickPhase>> {};

TEST_P(Delay, EndsAtTheNthTickIncrement) {
    const auto [c, phase] = GetParam();
    m().clock().run_until(m().bios().next_tick_time() - phase.before_end);
    const uint32_t t0 = ticks();
    delay_ms(c.ms);
    EXPECT_EQ(ticks() - t0, static_cast<uint32_t>(c.increments)) << c.ms << " ms";
    EXPECT_LT(since_tick(), 20 * kMicrosecond) << "ends at the increment, not later";
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Lengths, Delay,
    ::testing::Combine(::testing::Values(DelayCase{0, 1}, DelayCase{40, 1}, DelayCase{54, 1},
                                         DelayCase{80, 1}, DelayCase{109, 1}, DelayCase{110, 2},
                                         DelayCase{120, 2}, DelayCase{164, 2}, DelayCase{165, 3},
                                         DelayCase{1000, 18}, DelayCase{65535, 1193}),
                       ::testing::Values(TickPhase{"EarlyInTheTick", 50 * kMillisecond},
                                         TickPhase{"LateInTheTick", 100 * kMicrosecond})),
    CombinedName{});

TEST_F(ConsoleTest, DelayAcrossMidnightWaitsPastTheReadingZero) {
    m().bios().set_tick_count(0x1800AF);
    std::vector<uint32_t> seen;
    m().bios().set_on_tick_read([&](uint32_t r) {
        if (seen.empty() || seen.back() != r) seen.push_back(r);
    });
    delay_ms(110);  // T = 0x1800B1
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x1800AF, 0, 1}));
    EXPECT_EQ(ticks(), 1u);
    EXPECT_LT(since_tick(), 20 * kMicrosecond);
}

TEST_F(ConsoleTest, TickNowIsOneBiosReading) {
    m().bios().set_tick_count(0x1800AF);
    EXPECT_EQ(tick_now(), 0x1800AF);
    run_ticks(1);
    EXPECT_EQ(tick_now(), 0);
}

// --- Tones -------------------------------------------------------------------------

TEST_F(ConsoleTest, ToneOnAndOffWorkTheTimerAndKeepTheOtherBitsOfPort61) {
    m().bus().out8(0x61, 0x0C);
    io().clear();
    tone_on(750);
    tone_off();
    const std::vector<std::tuple<IoAccess::Kind, uint16_t, uint16_t>> expected = {
        {IoAccess::In8, 0x61, 0x0C},  {IoAccess::Out8, 0x61, 0x0F}, {IoAccess::Out8, 0x43, 0xB6},
        {IoAccess::Out8, 0x42, 0x36}, {IoAccess::Out8, 0x42, 0x06},  // 1590 = 0x0636
        {IoAccess::In8, 0x61, 0x0F},  {IoAccess::Out8, 0x61, 0x0C}};
    std::vector<std::tuple<IoAccess::Kind, uint16_t, uint16_t>> got;
    for (const auto& a : io()) got.emplace_back(a.kind, a.port, a.value);
    EXPECT_EQ(got, expected);
}

struct DivisorCase {
    uint16_t hz;
    uint16_t divisor;
};
void PrintTo(const DivisorCase& c, std::ostream* os) {
    *os << c.hz << " Hz";
}

class ToneDivisor : public ConsoleTest, public ::testing::WithParamInterface<DivisorCase> {};

TEST_P(ToneDivisor, IsTheTimerInputOverTheFrequency) {
    tone_on(GetParam().hz);
    EXPECT_TRUE(m().speaker().sounding());
    EXPECT_EQ(m().speaker().divisor(), GetParam().divisor) << GetParam().hz << " Hz";
    tone_off();
    EXPECT_FALSE(m().speaker().sounding());
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Frequencies, ToneDivisor,
    ::testing::Values(DivisorCase{40, 29829}, DivisorCase{750, 1590}, DivisorCase{800, 1491},
                      DivisorCase{820, 1455}, DivisorCase{940, 1269}, DivisorCase{19, 62798},
                      DivisorCase{65535, 18},
                      // Below 19 Hz the count would not fit: the lowest tone.
                      DivisorCase{18, 0}, DivisorCase{1, 0}, DivisorCase{0, 0}),
    q7test::PrintedName{});

struct SignalCase {
    const char* name;
    std::function<void()> play;
    std::vector<std::pair<uint16_t, uint32_t>> tones;  // divisor, length in ticks
};
void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class Signals : public ConsoleTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Signals, SoundTheirTonesInOrderForWholeTicks) {
    m().clock().run_until(10 * kMillisecond);
    GetParam().play();
    EXPECT_FALSE(m().speaker().sounding());
    std::vector<std::pair<uint16_t, uint32_t>> got;
    for (const auto& t : tones()) got.emplace_back(t.divisor, t.ticks());
    EXPECT_EQ(got, GetParam().tones);
    for (size_t i = 1; i < tones().size(); ++i)
        EXPECT_EQ(tones()[i].on_tick, tones()[i - 1].off_tick) << "one tone follows the other";
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Fixed, Signals,
    ::testing::Values(SignalCase{"beep", beep, {{1491, 1}}},
                      SignalCase{"error_beep", error_beep, {{1590, 1}, {1455, 1}, {1269, 1}}},
                      SignalCase{"click", click, {{kReminderDivisor, 1}}},
                      SignalCase{"two_beeps",
                                 [] {
                                     beep();
                                     beep();
                                 },
                                 {{1491, 1}, {1491, 1}}},
                      SignalCase{"play_tone_1s", [] { play_tone(1000, 1000); }, {{1193, 18}}},
                      SignalCase{"reminder",
                                 [] {
                                     sim::Machine::current()->bios().press(0x1C0D);
                                     wait_key_reminding();
                                 },
                                 {{kReminderDivisor, 2}}}),
    q7test::PrintedName{});

// --- wait_key_timed ------------------------------------------------------------------

enum class Arrival { None, BeforeDeadline, SamePollAsDeadline, OtherKey };
void PrintTo(Arrival a, std::ostream* os) {
    switch (a) {
        case Arrival::None:
            *os << "NoKey";
            break;
        case Arrival::BeforeDeadline:
            *os << "KeyBeforeTheDeadline";
            break;
        case Arrival::SamePollAsDeadline:
            *os << "KeyInTheDeadlinePoll";
            break;
        case Arrival::OtherKey:
            *os << "OtherKey";
            break;
    }
}

struct TimedCase {
    double seconds;
    uint32_t ticks;  // ticks the limit allows
};
void PrintTo(const TimedCase& c, std::ostream* os) {
    *os << "Limit " << c.seconds * 1000 << " ms";
}

// The wait's type argument.
struct WaitType {
    const char* name;
    uint16_t value;
};
void PrintTo(const WaitType& t, std::ostream* os) {
    *os << t.name;
}

class WaitKeyTimed
    : public ConsoleTest,
      public ::testing::WithParamInterface<std::tuple<TimedCase, WaitType, Arrival>> {};

// The key comes as the program takes one reading of the tick count: the
// first reading of the last tick before the deadline, or the first reading
// that reaches it (before that poll looks at the keyboard).
TEST_P(WaitKeyTimed, EndsByKeyOrByLimit) {
    const auto [limit, type, arrival] = GetParam();
    m().clock().run_until(5 * kMillisecond);
    const uint32_t start = ticks();
    const uint32_t deadline = start + limit.ticks;
    uint32_t trigger = arrival == Arrival::SamePollAsDeadline ? deadline : deadline - 1;
    const uint16_t word = arrival == Arrival::OtherKey ? 0x1E61 : kEnterKeypad;
    bool pressed = false;
    if (arrival != Arrival::None) {
        m().bios().set_on_tick_read([&](uint32_t r) {
            if (!pressed && r == trigger) {
                pressed = true;
                press(word);
            }
        });
    }

    const uint16_t result = wait_key_timed(limit.seconds, KEY_ENTER, type.value, 0);

    const bool key_wins =
        arrival != Arrival::None && !(arrival == Arrival::OtherKey && type.value == WAIT_MATCH);
    EXPECT_EQ(result, key_wins ? 1 : 0);
    EXPECT_EQ(pressed, arrival != Arrival::None);
    // WAIT_PEEK leaves the key; the others read it (WAIT_MATCH drops a wrong one).
    EXPECT_EQ(key_available(), arrival != Arrival::None && type.value == WAIT_PEEK ? 1 : 0);
    if (!key_wins) {
        EXPECT_EQ(ticks(), deadline);
        EXPECT_LT(since_tick(), 20 * kMicrosecond);
    }
    EXPECT_TRUE(tones().empty());
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Limits, WaitKeyTimed,
    ::testing::Combine(::testing::Values(TimedCase{0.0, 1}, TimedCase{0.05, 1}, TimedCase{1.0, 18}),
                       ::testing::Values(WaitType{"WAIT_ANY", WAIT_ANY},
                                         WaitType{"WAIT_MATCH", WAIT_MATCH},
                                         WaitType{"WAIT_PEEK", WAIT_PEEK},
                                         WaitType{"UnknownType7", 7}),
                       ::testing::Values(Arrival::None, Arrival::BeforeDeadline,
                                         Arrival::SamePollAsDeadline, Arrival::OtherKey)),
    CombinedName{});

TEST_F(ConsoleTest, WaitMatchDropsEveryOtherKey) {
    for (uint16_t w : std::initializer_list<uint16_t>{0x1E61, 0x011B, 0x3B00, 0x1C0D, 0x3062})
        press(w);
    EXPECT_EQ(wait_key_timed(1.0, KEY_ENTER, WAIT_MATCH, 0), 1);
    EXPECT_EQ(read_key(), 'b');  // the key after Enter is still there
    EXPECT_EQ(key_available(), 0);
}

TEST_F(ConsoleTest, WaitPeekLeavesTheKeyForTheNextRead) {
    press_at(300 * kMillisecond, 0x48E0);
    EXPECT_EQ(wait_key_timed(1.0, 0, WAIT_PEEK, 0), 1);
    EXPECT_EQ(read_key(), KEY_UP);
}

struct ReminderCase {
    uint16_t remind;
    std::vector<uint32_t> tone_ticks;  // on_tick of each reminder tone, from the start
};
void PrintTo(const ReminderCase& c, std::ostream* os) {
    *os << "Remind " << c.remind;
}

class WaitKeyTimedReminder : public ConsoleTest,
                             public ::testing::WithParamInterface<ReminderCase> {};

// 5.0 s is 91 ticks: reminder periods start at 0, 42 and 84 (each a tone of
// two ticks and 40 ticks after it), sounding only when remind is 1.
TEST_P(WaitKeyTimedReminder, SoundsAtTheStartOfEveryPeriod) {
    m().bios().set_tick_count(100);
    EXPECT_EQ(wait_key_timed(5.0, 0, WAIT_ANY, GetParam().remind), 0);
    EXPECT_EQ(ticks(), 191u);
    std::vector<uint32_t> got;
    for (const auto& t : tones()) {
        EXPECT_EQ(t.divisor, kReminderDivisor);
        EXPECT_EQ(t.ticks(), 2u);
        got.push_back(t.on_tick - 100);
    }
    EXPECT_EQ(got, GetParam().tone_ticks);
}

Q7_INSTANTIATE_TEST_SUITE_P(Flags, WaitKeyTimedReminder,
                            ::testing::Values(ReminderCase{1, {0, 42, 84}}, ReminderCase{0, {}},
                                              ReminderCase{2, {}}),
                            q7test::PrintedName{});

TEST_F(ConsoleTest, WaitKeyTimedSoundsTheReminderEvenWithAKeyWaiting) {
    press(0x3920);
    const uint32_t start = ticks();
    EXPECT_EQ(wait_key_timed(1.0, 0, WAIT_ANY, 1), 1);
    ASSERT_EQ(tones().size(), 1u);
    EXPECT_EQ(ticks() - start, 2u);
}

TEST_F(ConsoleTest, WaitKeyTimedLimitRunsAcrossMidnight) {
    m().bios().set_tick_count(0x1800AA);
    EXPECT_EQ(wait_key_timed(1.0, 0, WAIT_ANY, 0), 0);  // T = 0x1800BC
    EXPECT_EQ(ticks(), 0x0Cu);
    EXPECT_LT(since_tick(), 20 * kMicrosecond);
}

TEST_F(ConsoleTest, WaitKeyTimedNegativeLimitStillAllowsOneTick) {
    const uint32_t start = ticks();
    EXPECT_EQ(wait_key_timed(-5.0, 0, WAIT_ANY, 0), 0);
    EXPECT_EQ(ticks() - start, 1u);
}

// --- wait_key_reminding, get_key_reminding ----------------------------------------------

TEST_F(ConsoleTest, ReminderRepeatsUntilAKeyWaitsAndLeavesIt) {
    m().bios().set_tick_count(1000);
    press_at(5 * kSecond, 0x1E61);
    wait_key_reminding();
    EXPECT_LT(m().clock().now() - 5 * kSecond, kMillisecond);
    std::vector<uint32_t> on;
    for (const auto& t : tones()) on.push_back(t.on_tick - 1000);
    EXPECT_EQ(on, (std::vector<uint32_t>{0, 42, 84}));
    EXPECT_EQ(key_available(), 1);
}

TEST_F(ConsoleTest, ReminderPeriodRunsAcrossMidnight) {
    m().bios().set_tick_count(0x1800A6);  // the second period ends at 0x1800D0
    bool pressed = false;
    m().bios().set_on_tick_read([&](uint32_t r) {
        if (r == 0x30 && !pressed) {
            pressed = true;
            press(0x1E61);
        }
    });
    wait_key_reminding();
    ASSERT_EQ(tones().size(), 2u);
    EXPECT_EQ(tones()[0].on_tick, 0x1800A6u);
    EXPECT_EQ(tones()[1].on_tick, 0x20u);
}

TEST_F(ConsoleTest, GetKeyRemindingReturnsTheKeyCode) {
    press_at(kSecond, 0x48E0);
    EXPECT_EQ(get_key_reminding(), KEY_UP);
    EXPECT_EQ(key_available(), 0);
    EXPECT_EQ(tones().size(), 1u);
}

// A key that comes in the poll whose reading ends a reminder period ends
// the wait: no further reminder sounds. (The tone takes two ticks, so the
// period ends at the reading start + 42.)
struct PeriodEndCase {
    const char* name;
    std::function<void()> wait;
    int keys_left;  // in the buffer after the wait
};
void PrintTo(const PeriodEndCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyAtPeriodEnd : public ConsoleTest, public ::testing::WithParamInterface<PeriodEndCase> {};

TEST_P(KeyAtPeriodEnd, EndsTheWaitWithoutAnotherReminder) {
    m().bios().set_tick_count(100);
    bool pressed = false;
    m().bios().set_on_tick_read([&](uint32_t r) {
        if (r == 142 && !pressed) {
            pressed = true;
            press(0x1E61);
        }
    });
    GetParam().wait();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(ticks(), 142u);
    EXPECT_EQ(tones().size(), 1u);
    EXPECT_EQ(key_available(), GetParam().keys_left);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Waits, KeyAtPeriodEnd,
    ::testing::Values(PeriodEndCase{"wait_key_reminding", [] { wait_key_reminding(); }, 1},
                      PeriodEndCase{"wait_key_timed_any",
                                    [] { EXPECT_EQ(wait_key_timed(10.0, 0, WAIT_ANY, 1), 1); }, 0},
                      PeriodEndCase{"wait_key_timed_match",
                                    [] { EXPECT_EQ(wait_key_timed(10.0, 'a', WAIT_MATCH, 1), 1); },
                                    0},
                      PeriodEndCase{"wait_key_timed_peek",
                                    [] { EXPECT_EQ(wait_key_timed(10.0, 0, WAIT_PEEK, 1), 1); },
                                    1}),
    q7test::PrintedName{});

// --- deadline_set, deadline_remaining ------------------------------------------------------

TEST_F(ConsoleTest, DeadlineOfZeroIsNowAndPassesAtTheNextTick) {
    m().bios().set_tick_count(500);
    EXPECT_EQ(deadline_set(0.0), 500);
    EXPECT_EQ(deadline_remaining(), 0.0);
    m().clock().run_until(m().bios().next_tick_time() - kMillisecond);
    EXPECT_EQ(deadline_remaining(), 0.0);
    run_ticks(1);
    EXPECT_DOUBLE_EQ(deadline_remaining(), -1 / 18.21);
}

TEST_F(ConsoleTest, DeadlineCountsDownInTicks) {
    m().bios().set_tick_count(500);
    EXPECT_EQ(deadline_set(1.0), 518);  // 18.21 ticks, truncated
    EXPECT_DOUBLE_EQ(deadline_remaining(), 18 / 18.21);
    run_ticks(18);
    EXPECT_EQ(deadline_remaining(), 0.0);
    run_ticks(1);
    EXPECT_LT(deadline_remaining(), 0.0);
    EXPECT_EQ(deadline_set(-1.0), 501);  // no minimum
    EXPECT_DOUBLE_EQ(deadline_remaining(), -18 / 18.21);
}

struct MidnightReading {
    uint32_t reading;
    int32_t ticks_left;
};
void PrintTo(const MidnightReading& c, std::ostream* os) {
    *os << "Reading " << q7test::hex(c.reading);
}

class DeadlineAtMidnight : public ConsoleTest,
                           public ::testing::WithParamInterface<MidnightReading> {};

// Started at 0x1800A0 for 1.0 s, both limits end at 0x1800B2: the reading 2
// after midnight.
TEST_P(DeadlineAtMidnight, ModuleDeadlineAndTimeoutAgree) {
    m().bios().set_tick_count(0x1800A0);
    EXPECT_EQ(deadline_set(1.0), 0x1800B2);
    Timeout t;
    timeout_start(1.0, &t);
    EXPECT_EQ(t.start_tick, 0x1800A0);
    EXPECT_EQ(t.deadline_tick, 0x1800B2);
    while (ticks() != GetParam().reading) run_ticks(1);
    const double expected = GetParam().ticks_left / 18.21;
    EXPECT_DOUBLE_EQ(deadline_remaining(), expected);
    EXPECT_DOUBLE_EQ(timeout_remaining(&t), expected);
    EXPECT_EQ(t.start_tick, 0x1800A0);  // reading it changes nothing
}

Q7_INSTANTIATE_TEST_SUITE_P(Readings, DeadlineAtMidnight,
                            ::testing::Values(MidnightReading{0x1800A0, 18},
                                              MidnightReading{0x1800AF, 3}, MidnightReading{0, 2},
                                              MidnightReading{2, 0}, MidnightReading{3, -1},
                                              MidnightReading{0x10, -14}),
                            q7test::PrintedName{});

// A target of exactly TICKS_PER_DAY lies past midnight: its wrap flag is
// set, and the reading 0 after midnight reaches it.
struct MidnightTargetCase {
    const char* name;
    uint32_t start;
    std::function<void()> wait;
    uint32_t ends_at;  // the reading at which the wait is over
    size_t tones;
};
void PrintTo(const MidnightTargetCase& c, std::ostream* os) {
    *os << c.name;
}

class TargetAtMidnight : public ConsoleTest,
                         public ::testing::WithParamInterface<MidnightTargetCase> {};

TEST_P(TargetAtMidnight, IsReachedByTheReadingAfterMidnight) {
    m().bios().set_tick_count(GetParam().start);
    GetParam().wait();
    EXPECT_EQ(ticks(), GetParam().ends_at);
    EXPECT_LT(since_tick(), 20 * kMicrosecond);
    EXPECT_EQ(tones().size(), GetParam().tones);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Waits, TargetAtMidnight,
    ::testing::Values(
        MidnightTargetCase{"delay_ms", 0x1800AF, [] { delay_ms(0); }, 0, 0},
        MidnightTargetCase{"wait_key_timed", 0x1800AF,
                           [] { EXPECT_EQ(wait_key_timed(0.0, 0, WAIT_ANY, 0), 0); }, 0, 0},
        // 0.08 s is 1.4568 ticks: one. The deadline is 0.0 s away at the
        // reading 0 and passes at the reading 1.
        MidnightTargetCase{"deadline_remaining", 0x1800AF,
                           [] {
                               EXPECT_EQ(deadline_set(0.08), 0x1800B0);
                               while (deadline_remaining() >= 0.0) {
                               }
                           },
                           1, 0},
        // The first period ends at 0x180088 + 40: the second reminder sounds
        // at the reading 0; a key at the reading 3 ends the wait.
        MidnightTargetCase{"wait_key_reminding", 0x180086,
                           [] {
                               sim::Machine::current()->bios().set_on_tick_read([](uint32_t r) {
                                   if (r == 3 && !sim::Machine::current()->bios().keys_waiting())
                                       sim::Machine::current()->bios().press(0x1E61);
                               });
                               wait_key_reminding();
                               EXPECT_EQ(sim::Machine::current()->speaker().tones().back().on_tick,
                                         0u);
                           },
                           3, 2}),
    q7test::PrintedName{});

// A target short of midnight whose readings come after midnight: a
// reminder tone carries the wait past it, or the deadline is read after it.
// A reading below the start reading is taken after midnight.
struct TimedMidnightCase {
    const char* name;
    uint32_t start;
    double seconds;
    uint16_t remind;
    uint32_t ends_at;  // the reading at which the limit has passed
    size_t tones;
};

void PrintTo(const TimedMidnightCase& c, std::ostream* os) {
    *os << c.name;
}

class WaitKeyTimedAtMidnight : public ConsoleTest,
                               public ::testing::WithParamInterface<TimedMidnightCase> {};

TEST_P(WaitKeyTimedAtMidnight, EndsWhenTheLimitHasPassed) {
    const TimedMidnightCase& c = GetParam();
    m().bios().set_tick_count(c.start);
    EXPECT_EQ(wait_key_timed(c.seconds, 0, WAIT_ANY, c.remind), 0);
    EXPECT_EQ(ticks(), c.ends_at);
    EXPECT_LT(since_tick(), 20 * kMicrosecond);
    EXPECT_EQ(tones().size(), c.tones);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Starts, WaitKeyTimedAtMidnight,
    ::testing::Values(
        // T = 0x1800AF; the tone's two ticks end at the reading 0.
        TimedMidnightCase{"ToneCarriesAOneTickLimitPastMidnight", 0x1800AE, 0.05, 1, 0, 1},
        // T = 0x1800AF; the first period ends at 0x1800AE and the second
        // tone at the reading 0.
        TimedMidnightCase{"SecondToneCarriesTheLimitPastMidnight", 0x180084, 2.37, 1, 0, 2},
        // T = 0x1800AE, reached by the tone's end at 0x1800AF.
        TimedMidnightCase{"ToneEndsShortOfMidnight", 0x1800AD, 0.05, 1, 0x1800AF, 1},
        TimedMidnightCase{"SilentShortOfMidnight", 0x1800AE, 0.05, 0, 0x1800AF, 0},
        // T = 0x1800B0 (wrap flag set): reached by the reading 0 and 1.
        TimedMidnightCase{"TwoTicksToMidnight", 0x1800AE, 0.11, 1, 0, 1},
        TimedMidnightCase{"TargetAtMidnightAfterTheTone", 0x1800AF, 0.05, 1, 1, 1},
        // T = 0x1800B6; the second period begins at 0x1800AC.
        TimedMidnightCase{"SecondPeriodAcrossMidnight", 0x180080, 3.0, 1, 6, 2}),
    q7test::PrintedName{});

struct DeadlineMidnightCase {
    const char* name;
    uint32_t start;
    double seconds;
    uint32_t reading;
    int32_t ticks_left;
};

void PrintTo(const DeadlineMidnightCase& c, std::ostream* os) {
    *os << c.name;
}

class DeadlineShortOfMidnight : public ConsoleTest,
                                public ::testing::WithParamInterface<DeadlineMidnightCase> {};

TEST_P(DeadlineShortOfMidnight, ReadsAsPassedAfterMidnight) {
    const DeadlineMidnightCase& c = GetParam();
    m().bios().set_tick_count(c.start);
    deadline_set(c.seconds);
    m().bios().set_tick_count(c.reading);
    EXPECT_DOUBLE_EQ(deadline_remaining(), c.ticks_left / 18.21);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Readings, DeadlineShortOfMidnight,
    ::testing::Values(DeadlineMidnightCase{"NowBeforeMidnight", 0x1800AE, 0.0, 0x1800AF, -1},
                      DeadlineMidnightCase{"NowAtMidnight", 0x1800AE, 0.0, 0, -2},
                      DeadlineMidnightCase{"NowAfterMidnight", 0x1800AE, 0.0, 5, -7},
                      // 0.06 s is 1.09 ticks: T = 0x1800AF.
                      DeadlineMidnightCase{"LastTickOfTheDay", 0x1800AE, 0.06, 0x1800AF, 0},
                      DeadlineMidnightCase{"LastTickThenMidnight", 0x1800AE, 0.06, 0, -1},
                      // An hour before midnight, read an hour after it.
                      DeadlineMidnightCase{"TwoHoursLater", 0x1800B0 - 65543, 0.0, 65543,
                                           -2 * 65543}),
    q7test::PrintedName{});

struct WrapLimitCase {
    uint32_t reading;
    int32_t ticks_left;
};
void PrintTo(const WrapLimitCase& c, std::ostream* os) {
    *os << "Reading " << q7test::hex(c.reading);
}

class ReadingNearWrapLimit : public ConsoleTest,
                             public ::testing::WithParamInterface<WrapLimitCase> {};

// With the deadline past midnight (0x1800B2), a reading below WRAP_LIMIT
// counts as taken after midnight; from WRAP_LIMIT on, as taken before it.
TEST_P(ReadingNearWrapLimit, DecidesWhichSideOfMidnightItIs) {
    m().bios().set_tick_count(0x1800A0);
    EXPECT_EQ(deadline_set(1.0), 0x1800B2);
    m().bios().set_tick_count(GetParam().reading);
    EXPECT_DOUBLE_EQ(deadline_remaining(), GetParam().ticks_left / 18.21);
}

Q7_INSTANTIATE_TEST_SUITE_P(Readings, ReadingNearWrapLimit,
                            ::testing::Values(WrapLimitCase{0x0FFFFF,
                                                            0x1800B2 - 0x0FFFFF - 0x1800B0},
                                              WrapLimitCase{0x100000, 0x1800B2 - 0x100000},
                                              WrapLimitCase{0x17FFFF, 0x1800B2 - 0x17FFFF}),
                            q7test::PrintedName{});

TEST_F(ConsoleTest, TimeoutOfOneSecondExpiresFromThe19thTick) {
    m().bios().set_tick_count(1234);
    Timeout t;
    timeout_start(1.0, &t);
    EXPECT_EQ(t.start_tick, 1234);
    EXPECT_EQ(t.deadline_tick, 1252);
    EXPECT_DOUBLE_EQ(timeout_remaining(&t), 18 / 18.21);
    run_ticks(18);
    EXPECT_EQ(timeout_remaining(&t), 0.0);  // at the deadline: not expired
    run_ticks(1);
    EXPECT_LT(timeout_remaining(&t), 0.0);
}

TEST_F(ConsoleTest, TimeoutsAreTheCallersAndIndependent) {
    Timeout a, b;
    timeout_start(1.0, &a);
    run_ticks(5);
    timeout_start(0.5, &b);  // 9.105 ticks: 9
    deadline_set(100.0);
    EXPECT_DOUBLE_EQ(timeout_remaining(&a), 13 / 18.21);
    EXPECT_DOUBLE_EQ(timeout_remaining(&b), 9 / 18.21);
}

// Limits far beyond the wrap rule's range (and NaN) are the caller's fault,
// but they must not overflow (the sanitizer build checks it).
TEST_F(ConsoleTest, AbsurdLimitsArePinnedNotOverflowed) {
    m().bios().set_tick_count(0x180000);
    Timeout t;
    timeout_start(1e300, &t);
    EXPECT_GT(t.deadline_tick, t.start_tick);
    EXPECT_GT(timeout_remaining(&t), 1e8);
    timeout_start(-1e300, &t);
    EXPECT_LT(t.deadline_tick, 0);
    EXPECT_LT(timeout_remaining(&t), -1e8);
    timeout_start(std::nan(""), &t);
    EXPECT_EQ(t.deadline_tick, t.start_tick);
    EXPECT_GT(deadline_set(1e300), 0);
    EXPECT_GT(deadline_remaining(), 1e8);
    EXPECT_LT(deadline_set(-1e300), 0);
    EXPECT_LT(deadline_remaining(), -1e8);
}

}  // namespace
