// A host clock for real-time tests: it moves only when read (by `per_read`,
// the host's own pace) and when slept on (at once to the time asked for),
// so a test runs a real second in microseconds and the same way each time.
#pragma once

#include "sim/clock.h"

class FakeHostClock : public sim::HostClock {
   public:
    explicit FakeHostClock(sim::Time per_read = 0) : per_read_(per_read) {}
    sim::Time now() override {
        t_ += per_read_;
        return t_;
    }
    void sleep_until(sim::Time t) override {
        ++sleeps;
        if (t > t_) t_ = t;
    }
    // Host time since `origin`, without moving the clock.
    sim::Time since(sim::Time origin) const { return t_ - origin; }
    sim::Time peek() const { return t_; }
    int sleeps = 0;

   private:
    sim::Time t_ = 5 * sim::kSecond;  // any origin: a machine counts from its start
    sim::Time per_read_;
};
