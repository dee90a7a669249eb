// A simulated PC for the console utilities: module state reset, keys in,
// ticks and tones out.
#pragma once

#include <deque>
#include <vector>

// clang-format off
// First: GoogleTest brings the host's <sys/wait.h> and its WAIT_ANY macro.
#include "tests/support/machine_fixture.h"
#include "console/keyboard.h"
#include "console/timing.h"
// clang-format on

class ConsoleTest : public MachineTest {
   protected:
    void SetUp() override {
        start();
        keyboard_reset_for_tests();
        timing_reset_for_tests();
    }

    void press(uint16_t word) { m().bios().press(word); }
    void press_at(sim::Time t, uint16_t word) {
        m().clock().schedule(t, [this, word] { m().bios().press(word); });
    }
    // Key words that enter one at a time, each as soon as the program has
    // taken the one before, so that the ring never fills.
    void feed(std::vector<uint16_t> words) {
        script_.assign(words.begin(), words.end());
        m().bios().set_on_key_taken([this] { feed_next(); });
        feed_next();
    }
    bool script_done() const { return script_.empty(); }

    uint32_t ticks() { return m().bios().tick_count(); }
    // Lets simulated time run to the n-th tick increment from now.
    void run_ticks(int n) {
        for (int i = 0; i < n; ++i) m().clock().run_until(m().bios().next_tick_time());
    }
    // Time since the tick count took its present value.
    sim::Time since_tick() { return m().clock().now() - m().bios().tick_began(); }

    const std::vector<sim::Tone>& tones() { return m().speaker().tones(); }
    int count_tones(uint16_t divisor) {
        int n = 0;
        for (const auto& t : tones())
            if (t.divisor == divisor) ++n;
        return n;
    }
    // error_beep starts with 750 Hz, which no other signal uses.
    int error_beeps() { return count_tones(1590); }

   private:
    void feed_next() {
        if (script_.empty() || !m().bios().ring_empty()) return;
        const uint16_t w = script_.front();
        script_.pop_front();
        m().bios().press(w);
    }
    std::deque<uint16_t> script_;
};
