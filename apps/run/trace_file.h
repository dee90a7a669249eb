// The --trace file: one event a line, written with write(2) as it happens.
//
// Every line but a port access is written out at once, with the port
// access lines still pending before it; those (--trace-io, one for each
// bus access) wait in a fixed buffer until it fills or the next other
// event comes. So a run that dies at any point, even by SIGKILL, leaves
// every line up to its last event that is not a port access.
//
// A write that fails ends the writing: the error is kept for the run's
// end, which reports it (see session.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace apps {

void flush_trace_async_safe();
void trace_event_async_safe(int64_t t, const char* event);

class TraceFile {
   public:
    static constexpr size_t kBufferSize = 64 * 1024;

    // Writes to fd, which stays the caller's; `name` is the file's name
    // for the error message. The newest TraceFile is the one that
    // flush_trace_async_safe() writes out.
    TraceFile(int fd, std::string name);
    // Writes what is pending.
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // One line, without its newline; written out now unless `may_wait`.
    void line(std::string_view text, bool may_wait);
    // Writes what is pending.
    void flush();

    // 0, or the errno of the write that failed.
    int error() const { return error_; }
    const std::string& name() const { return name_; }

   private:
    friend void flush_trace_async_safe();
    friend void trace_event_async_safe(int64_t t, const char* event);

    int fd_;
    std::string name_;
    int error_ = 0;
    TraceFile* previous_;
    // Whole lines only: the crash handler may write [0, pending_) at any time.
    std::atomic<size_t> pending_{0};
    char buffer_[kBufferSize];
};

// Writes the pending lines of the trace being written, with write(2) only:
// for a crash handler (apps::set_crash_hook). Nothing when there is none.
void flush_trace_async_safe();
// Then one more line, an event without arguments at simulated time `t`
// (nanoseconds), as the trace formats it. Async-signal-safe.
void trace_event_async_safe(int64_t t, const char* event);

}  // namespace apps
