#include "apps/recording/vcd.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "apps/host/endings.h"
#include "apps/host/messages.h"
#include "apps/host/write_all.h"
#include "sim/machine.h"

namespace apps {

namespace {

constexpr size_t kBufferBytes = 1 << 20;
// Room enough for the longest piece written at once (a time and a
// frame's eight codes, or a frame text's copy).
constexpr size_t kPieceBytes = 256;
constexpr double kPitClockHz = 1193180.0;

// The decimal digits of v at p (room for 12 bytes); returns their end.
// Codes below 10000 in size, which nearly all are, without a division.
// "00" to "99", the first digit lowest.
struct TwoDigits {
    uint16_t pair[100];
    constexpr TwoDigits() : pair() {
        for (int i = 0; i < 100; ++i)
            pair[i] = static_cast<uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
    }
};
constexpr TwoDigits kTwoDigits;

[[gnu::always_inline]] inline uint32_t four_digits(uint32_t u) {
    // The four digits of u (below 10000) in the bytes of a word, the first
    // lowest.
    return kTwoDigits.pair[u / 100] | static_cast<uint32_t>(kTwoDigits.pair[u % 100]) << 16;
}

[[gnu::always_inline]] inline void store_word(char* p, uint32_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &word, 4);
    } else {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(word >> (8 * i));
    }
}

[[gnu::always_inline]] inline char* put_digits(char* p, int32_t v) {
    if (v < 0) {
        if (v <= -10000) return std::to_chars(p, p + 12, v).ptr;
        *p++ = '-';
        v = -v;
    } else if (v >= 10000) {
        return std::to_chars(p, p + 12, v).ptr;
    }
    const auto u = static_cast<uint32_t>(v);
    const int n = u >= 1000 ? 4 : u >= 100 ? 3 : u >= 10 ? 2 : 1;
    // The four digits in the bytes of a word, the first lowest; shifted
    // down so that the first of the n stands first, and stored whole.
    const uint32_t four =
        (u / 1000) | (u / 100 % 10) << 8 | (u / 10 % 10) << 16 | (u % 10) << 24 | 0x30303030u;
    const uint32_t word = four >> (8 * (4 - n));
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &word, 4);
    } else {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(word >> (8 * i));
    }
    return p + n;
}

constexpr int32_t kTextedCode = 9999;

// The bytes of a frame text copied at once, into it and out of it: its
// text and the two bytes after it (the entry's start, whatever the
// length).
constexpr size_t kFrameTextCopy = 80;

}  // namespace

// "r<digits> " of every code below 10000 in size, which nearly all are,
// in the first seven bytes of an entry and its length in the eighth: a
// code's text is one store of eight bytes.
struct VcdCodeText {
    char text[7];
    uint8_t length;
};
static_assert(sizeof(VcdCodeText) == 8);

// The DAC lines of a frame: those of the channels in `changed` (none: an
// empty entry) when the channels play `code`, in 16 bits (a frame with a
// code beyond -32767 to 32766 has none: a code's 16 bits stop at the
// ends). Written at a frame's end as one copy of kFrameTextCopy bytes, of
// which the first `length` stay; the text first, where the entry starts.
// A period's entries are read one after the other, each frame's: small
// ones cost less of the cache.
struct VcdFrameText {
    static constexpr size_t kText = 78;
    char text[kText];
    uint8_t changed;
    uint8_t length;
    int16_t code[sim::kDacChannels];
};
static_assert(sizeof(VcdFrameText) == 96 && offsetof(VcdFrameText, text) == 0);

namespace {

struct CodeTexts {
    VcdCodeText of[2 * kTextedCode + 1];
    CodeTexts() : of() {
        for (int32_t v = -kTextedCode; v <= kTextedCode; ++v) {
            VcdCodeText& e = of[v + kTextedCode];
            char* p = e.text;
            *p++ = 'r';
            p = std::to_chars(p, e.text + sizeof e.text, v).ptr;
            *p++ = ' ';
            e.length = static_cast<uint8_t>(p - e.text);
        }
    }
};

const VcdCodeText* code_texts() {
    static const CodeTexts texts;
    return texts.of + kTextedCode;  // indexed by the code
}

// A real variable's line for a code: r, the digits (as %.10g writes a
// whole number), the id. Writes up to 16 bytes at p, whatever it returns.
[[gnu::always_inline]] inline char* put_code(const VcdCodeText* texts, char* p, int var,
                                             int32_t code) {
    if (static_cast<uint32_t>(code) + uint32_t{kTextedCode} <= uint32_t{2 * kTextedCode}) {
        const VcdCodeText& e = texts[code];
        std::memcpy(p, &e, sizeof e);
        p += e.length;
    } else {
        *p++ = 'r';
        p = std::to_chars(p, p + 12, code).ptr;
        *p++ = ' ';
    }
    p[0] = static_cast<char>('!' + var);
    p[1] = '\n';
    return p + 2;
}

std::string id_of(int var) {
    return std::string(1, static_cast<char>('!' + var));
}

}  // namespace

Vcd::Vcd(std::FILE* out, NamedPath file)
    : out_(out),
      fd_(::fileno(out)),
      file_(std::move(file)),
      buffer_(kBufferBytes + kPieceBytes),
      texts_(code_texts()) {
    for (auto& r : reads_) r.resize(kReadRing);
}

// The writer thread: one buffer written while the next is filled. A crash
// waits for what it was given (the crash flush), so that a crash leaves as
// much of the file as when the writes are the run's own; the signals the
// run handles stay the run's (all blocked here but those a write or a
// fault raises in this thread).
class Vcd::Writer {
   public:
    Writer(int fd, size_t bytes) : fd_(fd), buffer_(bytes) {}
    ~Writer() { stop(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // False when no thread could be had.
    bool start() {
        if (!add_crash_flush(wait_for_writers)) return false;
        sigset_t all, old;
        sigfillset(&all);
        for (int s : {SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
            sigdelset(&all, s);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (!thread_.joinable()) remove_crash_flush(wait_for_writers);
        return thread_.joinable();
    }
    // Takes `full` (its first n bytes to write) and gives back an empty
    // buffer of the same size, once the one before is written.
    void hand(std::vector<char>& full, size_t n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        buffer_.swap(full);
        size_ = n;
        busy_ = true;
        g_writing.fetch_add(1);
        lock.unlock();
        changed_.notify_all();
    }
    // Writes what it was given, ends the thread; the first write's error
    // (0 for none).
    int stop() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            thread_.join();
            remove_crash_flush(wait_for_writers);
        }
        return errno_;
    }

   private:
    // What every writer was given and has not written yet.
    static inline std::atomic<int> g_writing{0};
    // The writer thread's id: a fault in the writer itself has nobody to
    // wait for.
    static inline std::atomic<pid_t> g_writer_tid{0};
    static void wait_for_writers() {
        // Async-signal-safe: the writer goes on while the crashed thread
        // sleeps here.
        if (gettid() == g_writer_tid.load()) return;
        while (g_writing.load() > 0) {
            const timespec tick{0, 100000};
            nanosleep(&tick, nullptr);
        }
    }

    void run() {
        g_writer_tid.store(gettid());
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return busy_ || stopping_; });
            if (!busy_) return;
            lock.unlock();
            if (!errno_) errno_ = write_all(fd_, buffer_.data(), size_);
            // Counted as written before the lock: a crash may hold it.
            g_writing.fetch_sub(1);
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    const int fd_;
    std::vector<char> buffer_;  // the writer's while busy_
    size_t size_ = 0;
    bool busy_ = false, stopping_ = false;
    int errno_ = 0;  // the thread's until it ends
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

Vcd::~Vcd() {
    stop_writer();
    if (out_) std::fclose(out_);
}

void Vcd::stop_writer() {
    if (!writer_) return;
    const int e = writer_->stop();
    if (!errno_) errno_ = e;
    writer_.reset();
}

void Vcd::put(const std::string& s) {
    for (size_t done = 0; done < s.size();) {
        room();
        const size_t n = std::min(s.size() - done, kPieceBytes);
        std::memcpy(buffer_.data() + used_, s.data() + done, n);
        used_ += n;
        done += n;
    }
}

void Vcd::room() {
    if (used_ >= kBufferBytes) drain();
}

void Vcd::drain() {
    if (used_ == 0) return;
    if (!writer_tried_) {
        // A buffer's worth: a run that writes more than this is worth a
        // thread, when the file is one that takes writes at once.
        writer_tried_ = true;
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
            writer_ = std::make_unique<Writer>(fd_, buffer_.size());
            if (!writer_->start()) writer_.reset();
        }
    }
    if (writer_) {
        writer_->hand(buffer_, used_);
    } else if (!errno_) {
        errno_ = write_all(fd_, buffer_.data(), used_);
    }
    used_ = 0;
}

namespace {

// The time's digits but the last four, when the last four are `low`
// (below 0 or above 9999) of `t`'s and `us` is the new time. By value: the
// caller's copy stays its own.
[[gnu::noinline]] VcdTimeText moved_high(VcdTimeText t, int64_t low, int64_t us) {
    t.us = us;
    if (low >= 10000 && low < 20000) {
        t.low = low - 10000;
        ++t.high;
    } else {
        t.high = us / 10000;
        t.low = us % 10000;
    }
    char digits[sizeof t.text] = {};
    t.length =
        static_cast<uint8_t>(std::to_chars(digits, digits + sizeof digits, t.high).ptr - digits);
    std::memcpy(t.text, digits, sizeof digits);
    return t;
}

// "#US\n" at p (a time is never negative), `t` the time last written;
// returns its end. #, then the digits: those above the last four as last
// written (they change once every hundred sample periods), and the last
// four. From the time last written on by adding, as times nearly always go
// on by less than 10000 us: no division.
[[gnu::always_inline]] inline char* time_at(VcdTimeText& t, char* p, int64_t us) {
    *p++ = '#';
    const int64_t low = t.low + (us - t.us);
    if (low >= 0 && low < 10000) [[likely]] {
        t.us = us;
        t.low = low;
    } else {
        t = moved_high(t, low, us);
    }
    if (t.high == 0) {
        p = put_digits(p, static_cast<int32_t>(t.low));
    } else {
        std::memcpy(p, t.text, sizeof t.text);
        p += t.length;
        store_word(p, four_digits(static_cast<uint32_t>(t.low)));
        p += 4;
    }
    *p++ = '\n';
    return p;
}

}  // namespace

void Vcd::put_time(int64_t us) {
    room();
    used_ = static_cast<size_t>(time_at(time_, buffer_.data() + used_, us) - buffer_.data());
}

void Vcd::write_value(int var, double value) {
    room();
    char* const begin = buffer_.data() + used_;
    char* p = begin;
    switch (var) {
        case kDspRun:
        case kFwRunning:
        case kSpeakerOn:
            *p++ = value != 0 ? '1' : '0';
            break;
        case kKeyPress:
            *p++ = '1';
            break;
        case kPage:
        case kKeyWord: {
            // b, the bits from the highest set one down (0 alone for none).
            auto bits = static_cast<uint32_t>(value);
            *p++ = 'b';
            int top = 31;
            while (top > 0 && !(bits >> top & 1)) --top;
            for (int i = top; i >= 0; --i) *p++ = static_cast<char>('0' + (bits >> i & 1));
            *p++ = ' ';
            break;
        }
        default: {
            // r, then the value as %.10g writes it: a whole number of up to
            // ten digits as its digits (every code is one).
            *p++ = 'r';
            if (value == std::trunc(value) && std::fabs(value) < 1e10 &&
                !(value == 0 && std::signbit(value))) {
                p = std::to_chars(p, p + 24, static_cast<int64_t>(value)).ptr;
            } else {
                p += std::snprintf(p, 48, "%.10g", value);
            }
            *p++ = ' ';
        }
    }
    *p++ = static_cast<char>('!' + var);
    *p++ = '\n';
    used_ += static_cast<size_t>(p - begin);
}

void Vcd::start(sim::Machine& machine) {
    if (started_) return;
    started_ = true;
    std::string h;
    h += "$comment q7sim: the board, the firmware, the speaker and the keyboard $end\n";
    h += "$timescale 1 us $end\n";
    h += "$scope module q7sim $end\n";
    const auto var = [&](const char* type, int width, int v, const std::string& name) {
        h += std::string("$var ") + type + " " + std::to_string(width) + " " + id_of(v) + " " +
             name + " $end\n";
    };
    var("wire", 1, kDspRun, "dsp_run");
    var("wire", 1, kFwRunning, "fw_running");
    var("wire", 16, kPage, "page");
    var("wire", 1, kSpeakerOn, "speaker_on");
    var("real", 64, kSpeakerHz, "speaker_hz");
    var("event", 1, kKeyPress, "key_press");
    var("wire", 16, kKeyWord, "key_word");
    h += "$scope module dac $end\n";
    for (int k = 1; k <= sim::kDacChannels; ++k)
        var("real", 64, kDac1 + k - 1, "dac" + std::to_string(k));
    h += "$upscope $end\n$scope module adc $end\n";
    for (int k = 1; k <= sim::kAdcChannels; ++k)
        var("real", 64, kAdc1 + k - 1, "adc" + std::to_string(k));
    h += "$upscope $end\n$upscope $end\n$enddefinitions $end\n";
    put(h);

    const sim::Time now = machine.clock().now();
    last_us_ = now / sim::kMicrosecond;
    value_.fill(0);
    code_.fill(0);
    value_[kDspRun] = machine.board().dsp_running() ? 1 : 0;
    value_[kFwRunning] = machine.firmware().running_operation() ? 1 : 0;
    value_[kPage] = machine.board().page_register();
    put_time(last_us_);
    put("$dumpvars\n");
    for (int v = 0; v < kVars; ++v)
        if (v != kKeyPress) write_value(v, value_[static_cast<size_t>(v)]);
    put("$end\n");
}

void Vcd::change(sim::Time t, int var, double value) {
    if (var != kKeyPress && value_[static_cast<size_t>(var)] == value) return;
    value_[static_cast<size_t>(var)] = value;
    // Never back in time: a change reported late stands at the time the
    // file has reached.
    const int64_t us = std::max<int64_t>(t / sim::kMicrosecond, last_us_);
    if (us != last_us_) {
        put_time(us);
        last_us_ = us;
    }
    write_value(var, value);
}

void Vcd::flush_waiting(sim::Time up_to, bool all) {
    while (!waiting_.empty() && (all || waiting_.front().time <= up_to)) {
        const Change c = waiting_.front();
        waiting_.pop_front();
        change(c.time, c.var, c.value);
    }
}

void Vcd::line(sim::Time t, int var, double value) {
    if (!started_ || finished_) return;
    if (running_ && waiting_.size() < kMaxWaiting) {
        waiting_.push_back({t, var, value});
        return;
    }
    flush_waiting(0, true);
    change(t, var, value);
}

void Vcd::dac_frame(const sim::DacFrame& f) {
    dac_frames(&f, 1);
}

void Vcd::dac_frames(const sim::DacFrame* frames, size_t n) {
    if (!started_ || finished_) return;
    // Frame by frame while lines wait for them, or when the operation reads
    // the ADC; all the rest at once.
    const bool reads = read_operation_ == operation_;
    size_t i = 0;
    for (; i < n && (reads || !waiting_.empty()); ++i) {
        const sim::DacFrame& f = frames[i];
        if (!waiting_.empty()) flush_waiting(f.time, false);
        write_frames(&f, 1);
        if (reads) adc_changes(f);
    }
    if (i < n) write_frames(frames + i, n - i);
}

namespace {

// Bit k set for each channel k whose code differs between a and b.
[[gnu::always_inline]] inline unsigned changed_channels(const int32_t* a, const int32_t* b) {
#if defined(__SSE2__)
    static_assert(sim::kDacChannels == 8);
    const auto load = [](const int32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i low = _mm_cmpeq_epi32(load(a), load(b));
    const __m128i high = _mm_cmpeq_epi32(load(a + 4), load(b + 4));
    const auto same = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128())));
    return ~same & 0xFFu;
#else
    unsigned changed = 0;
    for (size_t k = 0; k < sim::kDacChannels; ++k)
        changed |= static_cast<unsigned>(a[k] != b[k]) << k;
    return changed;
#endif
}

// The codes in 16 bits, those beyond them at the ends.
[[gnu::always_inline]] inline void short_codes(const int32_t* code, int16_t* out) {
#if defined(__SSE2__)
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(low, high));
#else
    for (size_t k = 0; k < sim::kDacChannels; ++k)
        out[k] = static_cast<int16_t>(std::clamp<int32_t>(code[k], INT16_MIN, INT16_MAX));
#endif
}

// The entry's codes are the frame's (`code` in 16 bits).
[[gnu::always_inline]] inline bool same_codes(const VcdFrameText& e, const int16_t* code) {
    uint64_t x[2], y[2];
    std::memcpy(x, e.code, sizeof x);
    std::memcpy(y, code, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

// The codes fit an entry.
[[gnu::always_inline]] inline bool kept_codes(const std::array<int32_t, sim::kDacChannels>& code) {
    for (const int32_t c : code)
        if (c < INT16_MIN + 1 || c > INT16_MAX - 1) return false;
    return true;
}

}  // namespace

void Vcd::new_text_period(uint32_t period) {
    // The entries start empty; none for a period too long to keep.
    text_period_ = period;
    frame_texts_.reset();
    if (period != 0 && period <= kMaxTextPeriod)
        frame_texts_ = std::make_unique<VcdFrameText[]>(period);
    next_text_index_ = 0;
    next_text_slot_ = 0;
}

void Vcd::write_frames(const sim::DacFrame* frames, size_t n) {
    // What the lines depend on in locals, which the writes through the
    // buffer cannot touch: the DAC channels' last codes, the time last
    // written, the buffer's end.
    const VcdCodeText* const texts = texts_;
    std::array<int32_t, sim::kDacChannels> last;
    std::copy_n(code_.begin(), last.size(), last.begin());
    VcdTimeText t = time_;
    // The time's digits above the last four as scalars, and the time they
    // stand for (the last four 0): a time from there on by less than
    // 10000 us is those digits and the four of the difference.
    int64_t high_us = 0;
    uint64_t high_text[2] = {};
    size_t high_length = 0;
    const auto load_time = [&] {
        high_us = t.us - t.low;
        std::memcpy(high_text, t.text, sizeof high_text);
        high_length = t.high == 0 ? 0 : t.length;
    };
    load_time();
    int64_t last_us = last_us_;
    char* base = buffer_.data();
    char* p = base + used_;
    char* limit = base + kBufferBytes;
    // Each code is compared with the frame before when it plays the same
    // channels, else with `last`, which the frame before then joins.
    const auto keep = [&last](const sim::DacFrame& f) {
        for (size_t k = 0; k < sim::kDacChannels; ++k)
            if (f.playing & (1u << k)) last[k] = f.code[k];
    };
    const int32_t* before = last.data();
    VcdFrameText* table = frame_texts_.get();
    uint32_t period = text_period_;
    uint64_t next_index = next_text_index_;
    uint32_t next_slot = next_text_slot_;
    for (size_t i = 0; i < n; ++i) {
        const sim::DacFrame& f = frames[i];
        if (i > 0) {
            if (frames[i - 1].playing == f.playing) {
                before = frames[i - 1].code.data();
            } else {
                keep(frames[i - 1]);
                before = last.data();
            }
        }
        if (p >= limit) [[unlikely]] {
            used_ = static_cast<size_t>(p - base);
            drain();
            base = buffer_.data();
            p = base + used_;
            limit = base + kBufferBytes;
        }
        // The frame's DAC changes in one piece: the time if one changed,
        // then the changed codes' lines, copied from the frame a period
        // before when its codes and changed channels were the same.
        const unsigned playing = f.playing;
        const unsigned changed = changed_channels(before, f.code.data()) & playing;
        if (changed == 0) continue;
        const int64_t us = std::max<int64_t>(f.time / sim::kMicrosecond, last_us);
        char* q = p;
        if (us != last_us) {
            const int64_t low = us - high_us;
            if (high_length != 0 && low >= 0 && low < 10000) [[likely]] {
                q[0] = '#';
                std::memcpy(q + 1, high_text, sizeof high_text);
                q += 1 + high_length;
                store_word(q, four_digits(static_cast<uint32_t>(low)));
                q[4] = '\n';
                q += 5;
            } else {
                // The struct as the scalars stand, the time written the
                // general way, the scalars from it.
                t.us = high_us;
                t.low = 0;
                q = time_at(t, p, us);
                load_time();
            }
        }
        last_us = us;
        // The frame's entry: mostly the one after the last frame's, as the
        // frames mostly come one count after the other.
        if (f.period != period) [[unlikely]] {
            new_text_period(f.period);
            table = frame_texts_.get();
            period = text_period_;
            next_index = f.index;
            next_slot = table ? static_cast<uint32_t>(f.index % period) : 0;
        }
        VcdFrameText* e = nullptr;
        if (table) [[likely]] {
            const uint32_t slot =
                f.index == next_index ? next_slot : static_cast<uint32_t>(f.index % period);
            e = table + slot;
            next_index = f.index + 1;
            next_slot = slot + 1 == period ? 0 : slot + 1;
        }
        int16_t code16[sim::kDacChannels];
        short_codes(f.code.data(), code16);
        if (e && e->changed == changed && same_codes(*e, code16)) [[likely]] {
            std::memcpy(q, static_cast<const void*>(e), kFrameTextCopy);
            p = q + e->length;
            continue;
        }
        char* r = q;
        for (size_t k = 0; k < sim::kDacChannels; ++k)
            if (changed & (1u << k)) r = put_code(texts, r, kDac1 + static_cast<int>(k), f.code[k]);
        const auto length = static_cast<size_t>(r - q);
        if (e && length <= VcdFrameText::kText && kept_codes(f.code)) {
            std::memcpy(static_cast<void*>(e), q, kFrameTextCopy);
            e->length = static_cast<uint8_t>(length);
            e->changed = static_cast<uint8_t>(changed);
            std::memcpy(e->code, code16, sizeof e->code);
        }
        p = r;
    }
    if (n > 0) keep(frames[n - 1]);
    used_ = static_cast<size_t>(p - base);
    t.us = high_us;
    t.low = 0;
    time_ = t;
    last_us_ = last_us;
    next_text_index_ = next_index;
    next_text_slot_ = next_slot;
    std::copy(last.begin(), last.end(), code_.begin());
}

void Vcd::adc_changes(const sim::DacFrame& f) {
    for (int k = 0; k < sim::kAdcChannels; ++k) {
        const Read& r = reads_[static_cast<size_t>(k)][f.index % kReadRing];
        if (r.operation == operation_ && r.index == f.index) change_code(f.time, kAdc1 + k, r.code);
    }
}

void Vcd::change_code(sim::Time t, int var, int32_t code) {
    int32_t& last = code_[static_cast<size_t>(var - kDac1)];
    if (last == code) return;
    last = code;
    const int64_t us = std::max<int64_t>(t / sim::kMicrosecond, last_us_);
    if (us != last_us_) {
        put_time(us);
        last_us_ = us;
    }
    room();
    used_ =
        static_cast<size_t>(put_code(texts_, buffer_.data() + used_, var, code) - buffer_.data());
}

void Vcd::adc_read(int channel, uint64_t index, sim::Time, int32_t code, bool) {
    if (channel < 1 || channel > sim::kAdcChannels) return;
    reads_[static_cast<size_t>(channel - 1)][index % kReadRing] = {index, operation_, code};
    read_operation_ = operation_;
}

void Vcd::dsp_run(sim::Time t, bool run) {
    line(t, kDspRun, run ? 1 : 0);
}

void Vcd::operation_start(sim::Time, uint32_t, int32_t) {
    ++operation_;
    running_ = true;
}

void Vcd::operation_end(sim::Time, int32_t) {
    running_ = false;
    flush_waiting(0, true);
}

void Vcd::fw_running(sim::Time t, bool on) {
    line(t, kFwRunning, on ? 1 : 0);
    if (!on) {
        // A reset stops the operation without an end: its frames are in.
        running_ = false;
        flush_waiting(0, true);
    }
}

void Vcd::page(sim::Time t, uint16_t page) {
    line(t, kPage, page);
}

void Vcd::tone_on(sim::Time t, uint16_t divisor) {
    line(t, kSpeakerOn, 1);
    line(t, kSpeakerHz, kPitClockHz / (divisor ? divisor : 65536));
}

void Vcd::tone_off(sim::Time t) {
    line(t, kSpeakerOn, 0);
    line(t, kSpeakerHz, 0);
}

void Vcd::key(sim::Time t, uint16_t word) {
    line(t, kKeyPress, 1);
    line(t, kKeyWord, word);
}

void Vcd::finish(sim::Time end) {
    if (finished_ || !started_) return;
    flush_waiting(0, true);
    finished_ = true;
    // The run's end, so that a viewer shows its whole length.
    const int64_t us = std::max<int64_t>(end / sim::kMicrosecond, last_us_);
    if (us != last_us_) put_time(us);
    drain();
    stop_writer();
    if (std::fflush(out_) != 0 && !errno_) errno_ = errno ? errno : EIO;
    if (std::fclose(out_) != 0 && !errno_) errno_ = errno ? errno : EIO;
    out_ = nullptr;
    if (errno_) error_ = cannot_write(file_.source, file_.path, std::strerror(errno_));
}

}  // namespace apps
