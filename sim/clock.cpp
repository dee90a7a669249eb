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

Clock::EventId Clock::add(Time at, bool background, std::function<void()> fn) {
    const EventId id = next_id_++;
    // Latest first; among events at one time, the one scheduled first runs
    // first, so it stands nearer the back.
    size_t i = events_.size();
    while (i > 0 && events_[i - 1].at <= at) --i;
    events_.insert(events_.begin() + static_cast<std::ptrdiff_t>(i),
                   Event{at, id, background, std::move(fn)});
    if (at < next_event_) next_event_ = at;
    if (at < next_check_) next_check_ = at;
    sync_store_check();
    return id;
}

void Clock::cancel(EventId id) {
    for (size_t i = events_.size(); i-- > 0;) {
        if (events_[i].id != id) continue;
        events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
        update_next_check();
        return;
    }
}

Time Clock::next_foreground_event() const {
    for (size_t i = events_.size(); i-- > 0;)
        if (!events_[i].background) return events_[i].at;
    return INT64_MAX;
}

void Clock::run_due() {
    while (!events_.empty() && events_.back().at <= now_) {
        std::function<void()> fn = std::move(events_.back().fn);
        events_.pop_back();
        idle_count_ = 0;
        update_next_check();
        fn();  // may schedule more, or throw Halt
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

void Clock::observe_rest(uint32_t key, uint32_t value) {
    observe(key, value);
}

void Clock::idle() {
    idle_count_ = 0;
    ++idles_;
    const bool change_read = change_read_;
    change_read_ = false;
    if (virtual_) {
        // The next event or the next change, whatever the program reads:
        // every run lands on the same times. Background events that find
        // the program where it would be again soon after they ran are
        // passed without waking it (pass_background()).
        const int cycle = poll_cycle();
        const bool regular = !accesses_watched_ && woke_at_ != INT64_MIN &&
                             follows_changed_at_ < woke_at_ && cycle > 0 && kIdleReads % cycle == 0;
        // Before its first waking the program has no span of a poll (and
        // the difference from INT64_MIN would overflow).
        const Time poll_span = regular ? now_ - woke_at_ : 0;
        do {
            const Time until = next_due();
            if (until > now_) now_ = until;
        } while (regular && pass_background(poll_span));
    } else if (!idle_waiter_) {
        // Nothing but the clock can wake the machine: it sleeps to the next
        // thing due of any kind.
        const Time until = next_due();
        std::fflush(stdout);
        if (until != INT64_MAX && until > host_now()) host_.sleep_until(until + host_origin_);
    } else {
        // Only what the program can see wakes it: a change of what it has
        // read since it last idled, or an event other than a background
        // one; else a key alone (INT64_MAX: no time).
        Time until = change_read && next_change_ ? next_change_() : INT64_MAX;
        const Time event = next_foreground_event();
        if (event < until) until = event;
        // The waiter returns early when a key arrives. It counts from
        // now(), so a lead of the simulated clock over the host's (the
        // poll's own bus costs) is added to what it is told, and taken up
        // by the wait.
        std::fflush(stdout);
        const Time before = host_now();
        const Time lead = now_ > before ? now_ - before : 0;
        idle_waiter_(until == INT64_MAX ? INT64_MAX : until + lead);
    }
    if (!virtual_) {
        const Time after = host_now();
        if (after > now_) now_ = after;
    }
    run_due();
    woke_at_ = now_;
}

int Clock::poll_cycle() const {
    int i = last_;
    for (int n = 1; n <= kSeen; ++n) {
        i = follows_[i];
        if (i == last_) return n;
    }
    return 0;
}

// A program woken from idling polls again: it reads what it read before,
// kIdleReads times in a row, and idles. When nothing it reads has changed
// and its reads since it last woke came in one cycle (follows_ unchanged)
// that kIdleReads is a whole number of, it does so with the same accesses
// as the last time, which took at most poll_span from its waking to its
// idling, and idles at the same read of its cycle. If the next thing due
// lies further ahead than that, it then jumps to just where it would have
// jumped from here: woken or not, every event runs at the same time and the
// program goes on from the same place.
bool Clock::pass_background(Time poll_span) {
    const Time change = next_change_ ? next_change_() : INT64_MAX;
    if (change <= now_ || events_.empty() || events_.back().at > now_) return false;
    // note_activity() in an event clears the mark: something changed that
    // the program could see.
    constexpr int kUntouched = -1;
    while (!events_.empty() && events_.back().at <= now_) {
        if (!events_.back().background) {
            idle_count_ = 0;
            return false;  // run_due() runs it and what follows, in order
        }
        std::function<void()> fn = std::move(events_.back().fn);
        events_.pop_back();
        idle_count_ = kUntouched;
        update_next_check();
        fn();
        if (idle_count_ != kUntouched) return false;
    }
    idle_count_ = 0;
    update_next_check();
    const Time next = next_due();
    return next != INT64_MAX && next - now_ > 2 * poll_span;
}

}  // namespace sim
