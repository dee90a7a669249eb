// The simulated PC's clock: the present, the events scheduled on it and the
// running of those that are due, the recognition of a polling program, and,
// in real time, the pacing against the host's clock.
//
// Virtual time. The clock moves only by what the bus's accesses cost and,
// when the program is polling with nothing changing, jumps straight to the
// next thing due (a scheduled event or the next change it is told of: the
// BIOS's next tick).
//
// Real time. The clock follows the host's monotonic clock. Bus work runs
// on the same costs, so a stretch of it takes as long as on an ISA bus: at
// least every kRealTimeSync of simulated time the clock is pulled up to the
// host's when the host is ahead, and when it is ahead of the host by more
// than kRealTimeSync it sleeps until the host has caught up; however busy
// the program polls, the simulated clock never leads the host's by
// kRealTimeLead. A polling program is parked in the idle waiter (the
// terminal) until a key or the next thing due that it can see: the next
// event that is not a background one, and the next change it is told of
// only when the program has read what changes there (the BIOS's tick
// count) since it last idled. Background events (a backstop that looks for
// signals, a batch of samples nobody sees at once) run when the clock
// passes them, at the latest when the machine next wakes, in time order.
//
// Polling is recognised as an emulator recognises a halt: a run of reads
// that return what they returned before, at addresses read before, with no
// change in between (the devices call note_activity() for what a program
// could see change; index port selections and interrupt flag changes do
// not count).
//
// The bus carries and drives the clock. Each access calls advance(); when that says a
// check is due (an event is due, the host clock is to be looked at, or a
// device holds every step open), the bus calls keep_real_time() and
// run_due() around what it must do itself at a check.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sim/time.h"

namespace sim {

// The host's monotonic clock, which a clock in real time follows and waits
// on: nanoseconds from an arbitrary origin. Tests put in a clock of their
// own.
class HostClock {
   public:
    virtual ~HostClock() = default;
    virtual Time now() = 0;
    // Returns once now() has reached t (at once when it has).
    virtual void sleep_until(Time t) = 0;
};

// CLOCK_MONOTONIC, and clock_nanosleep on it.
HostClock& system_host_clock();

class Clock {
   public:
    using EventId = uint64_t;

    // `host` is followed in real time; it outlives the clock.
    Clock(bool virtual_time, HostClock& host);
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // --- The present and the events ---------------------------------------
    Time now() const { return now_; }
    bool virtual_time() const { return virtual_; }
    EventId schedule(Time at, std::function<void()> fn) { return add(at, false, std::move(fn)); }
    EventId schedule_in(Time delay, std::function<void()> fn) {
        return schedule(now_ + delay, std::move(fn));
    }
    // An event that changes nothing a polling program reads: in virtual
    // time it is as any other; in real time it does not wake an idle
    // machine.
    EventId schedule_background(Time at, std::function<void()> fn) {
        return add(at, true, std::move(fn));
    }
    void cancel(EventId id);
    // Virtual time: run the clock and the events up to t (tests).
    void run_until(Time t);

    // --- Polling ------------------------------------------------------------
    // The program is waiting: let time pass to the next thing due.
    void idle();
    // A change the program could see (resets polling detection).
    void note_activity() {
        idle_count_ = 0;
        store_check_ = next_check_;
    }
    // A read of `value` at `key` (an address or port): the same value at a
    // key read before, often enough in a row, is polling, and idles.
    void observe(uint32_t key, uint32_t value) {
        // A poll reads its keys in the same order each pass: the entry that
        // followed the last one matched is tried first. Keys in the table
        // are distinct but for the zeros it starts with, which the search
        // finds first.
        int i = follows_[last_];
        if (seen_[i].key != key || key == 0) {
            i = find_seen(key);
            if (i < 0) {
                seen_[seen_next_] = {key, value};
                follows_[last_] = static_cast<uint8_t>(seen_next_);
                follows_changed_at_ = now_;
                last_ = seen_next_;
                seen_next_ = (seen_next_ + 1) % kSeen;
                note_activity();
                return;
            }
            follows_[last_] = static_cast<uint8_t>(i);
            follows_changed_at_ = now_;
        }
        last_ = i;
        Seen& e = seen_[i];
        if (e.value == value) {
            if (++idle_count_ >= kIdleReads) idle();
        } else {
            e.value = value;
            idle_count_ = 0;
        }
        sync_store_check();
    }
    // observe()'s common case, for a hot path: `value` again at the key
    // that follows the last one matched, in a run of such reads already
    // begun (so that stores already take the slow way) and short of
    // idling. It then counts the read, as observe() would, and returns
    // true; else it changes nothing and returns false, and observe_rest()
    // is to be called.
    bool observe_repeat(uint32_t key, uint32_t value) {
        const int i = follows_[last_];
        const Seen& e = seen_[i];
        if (e.key != key || key == 0 || e.value != value ||
            static_cast<unsigned>(idle_count_ - 1) >= static_cast<unsigned>(kIdleReads - 2))
            return false;
        last_ = i;
        ++idle_count_;
        return true;
    }
    // observe(), out of line and cold: the rest of observe_repeat().
    [[gnu::noinline, gnu::cold]] void observe_rest(uint32_t key, uint32_t value);
    // The next change, other than an event, that a polling program may be
    // waiting for (the BIOS's next tick); none until set.
    void set_next_change(std::function<Time()> next_change) {
        next_change_ = std::move(next_change);
    }
    // The program read what next_change tells the next change of.
    void note_change_read() { change_read_ = true; }
    // Virtual time: every access is looked at (a log or a trace of the
    // ports), so that a polling program is woken for every event as it
    // always was, background ones too.
    void set_accesses_watched(bool watched) { accesses_watched_ = watched; }
    // How often the program was seen polling (and the clock jumped, or in
    // real time the machine slept).
    uint64_t idles() const { return idles_; }
    // Real time: how a polling program waits; called with the simulated
    // time of the next thing due. Without one the clock sleeps.
    void set_idle_waiter(std::function<void(Time until)> waiter) {
        idle_waiter_ = std::move(waiter);
    }

    // --- For the bus --------------------------------------------------------
    // Moves the present on by what an access costs; true when a check is
    // due (the hot path's one comparison).
    bool advance(Time cost) {
        now_ += cost;
        return check_due();
    }
    bool check_due() const { return now_ >= next_check_; }
    // A store's advance() and note_activity() at once where neither has
    // anything to do but move the present on (no check due, no run of
    // repeated reads to end): does so and returns true; else changes
    // nothing and returns false.
    bool advance_store(Time cost) {
        const Time t = now_ + cost;
        if (t >= store_check_) return false;
        now_ = t;
        return true;
    }
    // The time from which a store goes the slow way (advance_store()).
    Time store_check() const { return store_check_; }
    // Real time: pull the present up to the host's clock, or wait for the
    // host when the present leads it. Nothing in virtual time.
    void keep_real_time() {
        if (!virtual_) follow_host();
    }
    // Runs the events that are due.
    void run_due();
    // Real time: brings the present up to the host's clock and runs
    // nothing (an idle waiter does so before it hands the machine a key,
    // which so comes at its time; what fell due meanwhile, nothing the
    // program can see, runs when the waiter returns).
    void follow_host_now() {
        if (virtual_) return;
        const Time host = host_now();
        if (host > now_) now_ = host;
    }
    // While held, every step is a check (the speaker holds it while a burst
    // of its writes is open, so that the next other access ends the burst).
    void hold_checks(bool held) {
        checks_held_ = held;
        if (held) next_check_ = INT64_MIN;
        sync_store_check();
    }

   private:
    static constexpr int kIdleReads = 48;
    static constexpr Time kRealTimeLead = kMillisecond;
    static constexpr Time kRealTimeSync = kRealTimeLead / 2;
    static constexpr int kSeen = 16;

    struct Event {
        Time at;
        EventId id;
        bool background;
        std::function<void()> fn;
    };
    EventId add(Time at, bool background, std::function<void()> fn);
    // next_check_ is the next event's time, the distant past while checks
    // are held, and in real time at most kRealTimeSync ahead.
    void update_next_check() {
        next_event_ = events_.empty() ? INT64_MAX : events_.back().at;
        next_check_ = checks_held_ ? INT64_MIN : next_event_;
        if (!virtual_ && next_check_ > now_ + kRealTimeSync) next_check_ = now_ + kRealTimeSync;
        sync_store_check();
    }
    // store_check_ is next_check_, or the distant past while a run of
    // repeated reads is counted (idle_count_ above 0): a store then ends
    // the run on its slow way.
    void sync_store_check() { store_check_ = idle_count_ == 0 ? next_check_ : INT64_MIN; }
    // The time of the next event that is not a background one.
    Time next_foreground_event() const;
    // The length of the cycle in which the poll reads its keys, from the
    // entry matched last (0 when the entries followed do not come back
    // to it).
    int poll_cycle() const;
    // The next event or the next change, whichever is first (INT64_MAX:
    // neither).
    Time next_due() const {
        const Time change = next_change_ ? next_change_() : INT64_MAX;
        return next_event_ < change ? next_event_ : change;
    }
    // Virtual time, idling: runs the background events due now, in order,
    // and returns true when the program, woken for them, could only poll
    // as before and idle again to the same next thing due (see idle());
    // else returns false, at the first event due that is not a background
    // one (which it leaves to run_due()) or once they have run.
    bool pass_background(Time poll_span);
    Time host_now() const { return host_.now() - host_origin_; }
    void follow_host();

    bool virtual_;
    HostClock& host_;
    Time host_origin_;
    Time now_ = 0;
    Time next_event_ = INT64_MAX;
    Time next_check_ = INT64_MAX;
    Time store_check_ = INT64_MAX;
    bool checks_held_ = false;
    bool accesses_watched_ = false;
    // When the program last woke from idling, and when a read last came
    // in another order than the one before (follows_ changed).
    Time woke_at_ = INT64_MIN;
    Time follows_changed_at_ = 0;
    // Pending events, latest first: the next one is at the back. There are
    // a handful at a time.
    std::vector<Event> events_;
    EventId next_id_ = 1;
    struct Seen {
        uint32_t key;
        uint32_t value;
    };
    int find_seen(uint32_t key) const {
        for (int i = 0; i < kSeen; ++i)
            if (seen_[i].key == key) return i;
        return -1;
    }
    Seen seen_[kSeen] = {};
    int seen_next_ = 0;
    // The entry matched last, and for each entry the one matched after it.
    int last_ = 0;
    uint8_t follows_[kSeen] = {};
    int idle_count_ = 0;
    std::function<Time()> next_change_;
    bool change_read_ = false;
    uint64_t idles_ = 0;
    std::function<void(Time)> idle_waiter_;
};

}  // namespace sim
