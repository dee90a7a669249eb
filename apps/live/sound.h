// The speaker through the host's sound (SDL2's audio): the tones the
// machine reports, played as they come in host time (sound_wave.h).
//
// The device is opened on a thread of its own, so that the program's start
// does not wait for it; tones meanwhile are kept and the latest one sounds
// once it is open. Without a device, or when SDL cannot open one, the run
// stays silent and says nothing. The device's callback takes the tone
// changes from a short queue, each stamped with the host time at which the
// machine reported it, and plays each buffer as the host time since the
// previous one: a tone sounds about one buffer (12 ms) after its port
// write. Tones asked for while the device opened (up to 250 ms before it
// plays) are played from the first buffer on, in their own time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/live/sound_wave.h"
#include "apps/run/attachment.h"
#include "sim/taps.h"

namespace apps {

class HostSound : public Attachment, public sim::LineListener {
   public:
    // Samples per device buffer.
    static constexpr int kBufferSamples = 512;

    HostSound() = default;
    ~HostSound() override;
    HostSound(const HostSound&) = delete;
    HostSound& operator=(const HostSound&) = delete;

    void attach(sim::Machine& machine) override;
    void finish(sim::Machine& machine) override;

    void tone_on(sim::Time, uint16_t divisor) override;
    void tone_off(sim::Time) override;

    // Opens the device now on its own thread (attach does this).
    void start();
    // Waits for the opening to be over; whether a device plays.
    bool wait_open();
    // Closes the device (finish does this); idempotent.
    void stop();
    // For the benchmark: host time from the last tone_on until the
    // callback first filled a buffer with its sound; 0 before that.
    int64_t take_start_latency() { return start_latency_.exchange(0); }

   private:
    struct Change {
        int64_t host_time;
        bool on;
        uint16_t divisor;
    };
    static void callback(void* self, uint8_t* stream, int len);
    void fill(int16_t* out, int n);
    void push(Change c);
    void open_device();

    std::mutex mutex_;
    std::vector<Change> queue_;  // guarded by mutex_
    // The callback's own: the changes not played yet, and the host time the
    // next buffer starts at.
    static constexpr int64_t kBacklog = 250'000'000;  // ns
    std::vector<Change> pending_;
    bool filled_ = false;
    int64_t from_ = 0;
    SquareWave wave_;
    int64_t pending_start_ = 0;  // a tone_on not heard yet (callback's own)
    std::atomic<int64_t> start_latency_{0};
    std::thread opener_;
    std::atomic<uint32_t> device_{0};
    std::atomic<bool> open_done_{false};
    bool started_ = false;
};

}  // namespace apps
