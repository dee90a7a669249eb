// The clock: events, idling and the pacing against the host's clock.
#include "sim/clock.h"

#include <errno.h>
#include <time.h>

#include <cstdio>

namespace sim {

namespace {
class SystemHostClock : public HostClock {
   public:
    Time now() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<Time>(ts.tv_sec) * kSecond + ts.tv_nsec;
    }
    void sleep_until(Time t) override {
        const timespec ts{static_cast<time_t>(t / kSecond), static_cast<long>(t % kSecond)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
};
}  // namespace

HostClock& system_host_clock() {
    static SystemHostClock clock;
    return clock;
}

Clock::Clock(bool virtual_time, HostClock& host)
    : virtual_(virtual_time), host_(host), host_origin_(host.now()) {
    // In real time the first look at the host clock is due kRealTimeSync
    // from now, event or none.
    update_next_check();
}

// --- Events ------------------------------------------------------------------

Clock::EventId Clock::schedule(Time at, std::function<void()> fn) {
    const EventId id = next_id_++;
    events_.emplace(std::make_pair(at, id), std::move(fn));
    event_times_.emplace(id, at);
    if (at < next_event_) next_event_ = at;
    if (at < next_check_) next_check_ = at;
    return id;
}

void Clock::cancel(EventId id) {
    auto it = event_times_.find(id);
    if (it == event_times_.end()) return;
    events_.erase({it->second, id});
    event_times_.erase(it);
    update_next_check();
}

void Clock::run_due() {
    while (!events_.empty() && events_.begin()->first.first <= now_) {
        auto node = events_.extract(events_.begin());
        event_times_.erase(node.key().second);
        update_next_check();
        idle_count_ = 0;
        node.mapped()();  // may schedule more, or throw Halt
    }
    update_next_check();
}

void Clock::run_until(Time t) {
    while (now_ < t) {
        if (virtual_) {
            now_ = next_event_ < t ? next_event_ : t;
        } else {
            // Sleep to the next event or to t, whichever comes first.
            const Time until = next_event_ < t ? next_event_ : t;
            if (until > host_now()) host_.sleep_until(until + host_origin_);
            const Time host = host_now();
            if (host > now_) now_ = host;
        }
        run_due();
    }
}

// --- Real time and idling ------------------------------------------------------

void Clock::follow_host() {
    Time host = host_now();
    if (now_ - host > kRealTimeSync) {
        // A busy poll (one that idle detection does not see, such as a
        // loop that selects an index each pass) runs faster than the ISA
        // bus it stands for: let the host catch up. What was printed is
        // shown meanwhile.
        std::fflush(stdout);
        host_.sleep_until(now_ + host_origin_);
        host = host_now();
    }
    if (host > now_) now_ = host;
}

void Clock::idle() {
    idle_count_ = 0;
    Time until = next_change_ ? next_change_() : INT64_MAX;
    if (next_event_ < until) until = next_event_;
    if (virtual_) {
        if (until > now_) now_ = until;
    } else {
        // Wait until the host's clock reaches `until`; the waiter returns
        // early when a key arrives. The waiter counts from now(), so a
        // lead of the simulated clock over the host's (the poll's own bus
        // costs) is added to what it is told, and taken up by the wait.
        std::fflush(stdout);
        const Time before = host_now();
        const Time lead = now_ > before ? now_ - before : 0;
        if (idle_waiter_) {
            idle_waiter_(until + lead);
        } else if (until > before) {
            host_.sleep_until(until + host_origin_);
        }
        const Time after = host_now();
        if (after > now_) now_ = after;
    }
    run_due();
}

}  // namespace sim
