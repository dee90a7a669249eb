/*
 * Gathers trace lines in a buffer and writes them out with write_all(), while g_current lets the
 * two free functions reach the newest object from a crash handler. Construction and destruction
 * work as a stack: an object remembers its predecessor and puts it back, so objects must go in
 * reverse order of creation. The first failed write sets error_, which stops further output.
 */
#include "apps/run/trace_file.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "apps/host/write_all.h"

namespace apps {

namespace {
std::atomic<TraceFile*> g_current{nullptr};
}  // namespace

TraceFile::TraceFile(int fd, std::string name)
    : fd_(fd), name_(std::move(name)), previous_(g_current.load()) {
    g_current.store(this);
}

TraceFile::~TraceFile() {
    flush();
    g_current.store(previous_);
}

void TraceFile::flush() {
    const size_t n = pending_.load();
    if (n == 0 || error_) return;
    error_ = write_all(fd_, buffer_, n);
    pending_.store(0);
}

void TraceFile::line(std::string_view text, bool may_wait) {
    if (error_) return;
    const size_t size = text.size() + 1;
    if (pending_.load() + size > kBufferSize) flush();
    if (size > kBufferSize) {  // a line longer than the buffer goes alone
        std::string whole(text);
        whole += '\n';
        error_ = write_all(fd_, whole.data(), whole.size());
        return;
    }
    const size_t at = pending_.load();
    std::memcpy(buffer_ + at, text.data(), text.size());
    buffer_[at + text.size()] = '\n';
    // Stored only once the text and its newline are in place, so a handler that interrupts the
    // copy sees just the whole lines before it.
    pending_.store(at + size);
    if (!may_wait) flush();
}

void flush_trace_async_safe() {
    TraceFile* t = g_current.load();
    if (!t || t->error_) return;
    const size_t n = t->pending_.load();
    if (n > 0 && write_all(t->fd_, t->buffer_, n) == 0) t->pending_.store(0);
}

void trace_event_async_safe(int64_t t, const char* event) {
    // Leaves pending lines alone, so flush_trace_async_safe() has to run first to keep the order.
    TraceFile* tf = g_current.load();
    if (!tf || tf->error_ || t < 0) return;
    // "SECONDS.MICROSECONDS EVENT\n", digits by hand (no stdio here).
    char line[128];
    char digits[24];
    size_t n = 0, len = 0;
    // For t = 1234567890 this gives whole = 1 and micros = 234567, printed as "1.234567".
    int64_t whole = t / 1000000000, micros = (t % 1000000000) / 1000;
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (n > 0) line[len++] = digits[--n];
    line[len++] = '.';
    for (int64_t div = 100000; div > 0; div /= 10)
        line[len++] = static_cast<char>('0' + (micros / div) % 10);
    line[len++] = ' ';
    for (const char* p = event; *p && len < sizeof line - 1; ++p) line[len++] = *p;
    line[len++] = '\n';
    tf->error_ = write_all(tf->fd_, line, len);
}

}  // namespace apps
