// The typist who plays a key script into the keyboard ring: one key at a
// time, into an empty ring, with the script's waits in simulated time.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/keyscript.h"
#include "tests/support/machine_fixture.h"

namespace sim {
namespace {

// Each test starts a machine, builds a KeyTypist on its clock and BIOS, then plays the program's
// part: settle() runs the clock without reading, while bios_read_key() takes a key and runs the
// clock on until there is one.
class TypistTest : public MachineTest {
   protected:
    void type(const char* script) {
        start();
        // The text read as it is typed, as a session types it.
        script_ = script;
        // An empty string means the script is good. A fatal failure here leaves type() before the
        // typist is made.
        ASSERT_EQ(check_key_script(script_), "");
        typist_ = std::make_unique<KeyTypist>(m().clock(), m().bios(), KeyTypist::script(script_));
        // Set before start(), because a script with nothing in it is spent at once.
        typist_->set_on_spent([this] {
            ++spent_calls_;
            spent_at_ = m().clock().now();
        });
        typist_->start();
    }
    // Lets the clock run a little, as a program between two reads would.
    void settle(Time t = kMillisecond) { m().clock().run_until(m().clock().now() + t); }
    // Times at which keys entered the ring.
    std::vector<Time> key_times() {
        std::vector<Time> out;
        for (const auto& e : m().trace().named("key")) out.push_back(e.time);
        return out;
    }

    std::string script_;  // what the typist reads
    std::unique_ptr<KeyTypist> typist_;
    // A count, not a flag, so that a second call would show.
    int spent_calls_ = 0;
    Time spent_at_ = -1;
};

TEST_F(TypistTest, OneKeyAtATimeIntoAnEmptyRing) {
    type("0<esc>a");
    settle();
    EXPECT_EQ(m().bios().keys_waiting(), 1);
    settle(kSecond);  // nobody reads: nothing more comes
    EXPECT_EQ(m().bios().keys_waiting(), 1);
    // Scan code in the high byte, ASCII in the low: "0" is 0B and 30. The reads need no settle()
    // between them, as the take of one key lets the next one in.
    EXPECT_EQ(m().services().bios_read_key(), 0x0B30);
    EXPECT_EQ(m().services().bios_read_key(), 0x011B);
    EXPECT_EQ(m().services().bios_read_key(), 0x1E61);
    settle();
    EXPECT_TRUE(m().bios().ring_empty());
    ASSERT_EQ(m().trace().named("key").size(), 3u);
    EXPECT_EQ(m().trace().named("key")[1].args, "011B");
}

TEST_F(TypistTest, WaitCountsFromTheTakeOfTheKeyBefore) {
    type("1<wait 2>2<wait 0.5><wait 0.25>3");
    // Longer than the wait of 2 s on purpose: had it counted from the press of "1", "2" would come
    // right after the read and miss the lower bound below.
    settle(5 * kSecond);  // the first key sits in the ring meanwhile
    m().services().bios_read_key();
    const Time taken1 = m().clock().now();
    EXPECT_EQ(m().services().bios_read_key(), 0x0332);
    const Time taken2 = m().clock().now();
    EXPECT_EQ(m().services().bios_read_key(), 0x0433);
    const auto t = key_times();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_GE(t[1], taken1 + 2 * kSecond);
    EXPECT_LT(t[1], taken1 + 2 * kSecond + 10 * kMillisecond);
    // Waits in a row add up: 0.5 s and 0.25 s make 750 ms after the take of "2".
    EXPECT_GE(t[2], taken2 + 750 * kMillisecond);
    EXPECT_LT(t[2], taken2 + 760 * kMillisecond);
}

TEST_F(TypistTest, LeadingWaitCountsFromTheStart) {
    type("<wait 3>x");
    settle(2 * kSecond);
    EXPECT_TRUE(m().bios().ring_empty());
    // One second of the wait is left here; the read itself runs the clock through it.
    EXPECT_EQ(m().services().bios_read_key(), 0x2D78);
    ASSERT_EQ(key_times().size(), 1u);
    EXPECT_GE(key_times()[0], 3 * kSecond);
}

TEST_F(TypistTest, SomebodyElsesKeyIsTakenFirst) {
    start();
    // Pressed past the typist, so the ring is already occupied when it starts. "z" must stay out
    // until this key is taken.
    m().bios().press(0x1C0D);
    typist_ = std::make_unique<KeyTypist>(m().clock(), m().bios(),
                                          KeyTypist::steps(parse_key_script("z").steps));
    typist_->start();
    settle();
    EXPECT_EQ(m().bios().keys_waiting(), 1);
    EXPECT_EQ(m().services().bios_read_key(), 0x1C0D);
    EXPECT_EQ(m().services().bios_read_key(), 0x2C7A);
}

TEST_F(TypistTest, SpentOnceTheLastKeyIsTakenAndTheWaitsAfterItPassed) {
    type("q<wait 4>");
    // The wait of 4 s has not begun after these ten, since it runs from the take of "q".
    settle(10 * kSecond);
    EXPECT_EQ(spent_calls_, 0) << "the last key is still in the ring";
    m().services().bios_read_key();
    const Time taken = m().clock().now();
    settle(3 * kSecond);
    EXPECT_EQ(spent_calls_, 0);
    settle(2 * kSecond);
    EXPECT_EQ(spent_calls_, 1);
    EXPECT_GE(spent_at_, taken + 4 * kSecond);
    EXPECT_TRUE(typist_->spent());
    settle(10 * kSecond);
    EXPECT_EQ(spent_calls_, 1);
}

TEST_F(TypistTest, EmptyScriptIsSpentAtOnce) {
    type("");
    settle();
    EXPECT_EQ(spent_calls_, 1);
    EXPECT_TRUE(m().bios().ring_empty());
}

TEST_F(TypistTest, SourceWithNothingYetIsPokedLater) {
    start();
    std::vector<uint16_t> pending;
    bool done = false;
    // The source answers with a step, with NotYet while it has none, or with Spent when no more
    // will come.
    typist_ = std::make_unique<KeyTypist>(m().clock(), m().bios(), [&]() -> KeyTypist::Next {
        if (!pending.empty()) {
            const uint16_t w = pending.front();
            pending.erase(pending.begin());
            return {KeyTypist::Next::Step, ScriptStep::press(w)};
        }
        return {done ? KeyTypist::Next::Spent : KeyTypist::Next::NotYet};
    });
    typist_->set_on_spent([&] { ++spent_calls_; });
    typist_->start();
    settle();
    EXPECT_TRUE(m().bios().ring_empty());
    pending = {0x1E61, 0x3062};
    // Filling pending is not enough, the typist has to be told to ask again. One poke serves both
    // keys, since the take of the first brings the second.
    typist_->poke();
    EXPECT_EQ(m().services().bios_read_key(), 0x1E61);
    EXPECT_EQ(m().services().bios_read_key(), 0x3062);
    settle();
    // Running dry gave NotYet, which must not count as the end.
    EXPECT_EQ(spent_calls_, 0);
    done = true;
    typist_->poke();
    settle();
    EXPECT_EQ(spent_calls_, 1);
}

}  // namespace
}  // namespace sim
