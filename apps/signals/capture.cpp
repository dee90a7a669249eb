/*
 * Turns DAC samples that arrive at uneven times into an unbroken row of frames and writes them as
 * WAV, CSV or both. A sample is given a frame number, the gap before it is filled with the held
 * codes, and the frames gather in a block that goes to the sink when it is full, on a pulse or at
 * the end. The sink hands the block to the files that were asked for. Each file keeps its first
 * error and ignores later blocks, so one can fail while the other goes on. The grid must be
 * finished before the files are closed, since finishing still writes.
 */
#include "apps/signals/capture.h"

#include <sndfile.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "apps/host/messages.h"
#include "sim/machine.h"

namespace apps {

// --- The grid ------------------------------------------------------------------

DacGrid::DacGrid(Sink sink) : sink_(std::move(sink)) {
    block_.reserve(kBlockFrames * sim::kDacChannels);
}

void DacGrid::dsp_run(sim::Time t, bool run) {
    // Only the first release counts: a later reset and release leave the origin, and so the frame
    // numbers, as they were.
    if (run && !origin_) origin_ = t;
}

void DacGrid::dac_frame(const sim::DacFrame& f) {
    if (!origin_) origin_ = f.time;  // played before any release: cannot be, but hold on
    const sim::Time since = f.time - *origin_;
    // Rounds to the nearest frame: 149 us after the origin gives (149 + 50) / 100 = 1, and 150 us
    // gives 2. A time before the origin goes to frame 0.
    const uint64_t frame =
        since <= 0 ? 0 : static_cast<uint64_t>((since + kFramePeriod / 2) / kFramePeriod);
    // Not fresh means that this frame has already been put out. Its codes then only replace the
    // held ones and show from the next frame on.
    const bool fresh = frame >= next_;
    // The gap must be filled before held_ changes, or the new codes would appear in frames earlier
    // than their own.
    if (fresh) hold_until(frame);
    // Channels whose bit is clear in `playing` keep their held code, whatever the frame carries
    // for them.
    for (size_t k = 0; k < sim::kDacChannels; ++k)
        if (f.playing & (1u << k)) held_[k] = f.code[k];
    if (fresh) push(held_);
}

void DacGrid::finish(sim::Time now) {
    // Counts the frames that have begun by `now`: 250 us after the origin gives 2 + 1 = 3, frames
    // 0 to 2. If a sample was already rounded up to frame 3, nothing is added. Without an origin
    // there are no frames at all.
    if (origin_ && now >= *origin_)
        hold_until(static_cast<uint64_t>((now - *origin_) / kFramePeriod) + 1);
    flush();
}

void DacGrid::push(const std::array<int32_t, sim::kDacChannels>& codes) {
    block_.insert(block_.end(), codes.begin(), codes.end());
    // Counted before the flush, which takes next_ as the number of the first frame in the next
    // block.
    ++next_;
    if (block_.size() >= kBlockFrames * sim::kDacChannels) flush();
}

void DacGrid::hold_until(uint64_t frame) {
    while (next_ < frame) push(held_);
}

void DacGrid::flush() {
    if (block_.empty()) return;
    // The sink gets a pointer into block_, which is good only during the call, as the block is
    // cleared and filled again afterwards.
    sink_(block_at_, block_.data(), block_.size() / sim::kDacChannels);
    block_at_ = next_;
    block_.clear();
}

// --- The files -----------------------------------------------------------------

std::string sound_file_reason(void* file, int saved_errno) {
    SNDFILE* f = static_cast<SNDFILE*>(file);
    // The caller passes errno in because later calls may change it. A zero means that the system
    // gave no reason, so the library's own text is used.
    if (sf_error(f) == SF_ERR_SYSTEM && saved_errno != 0) return std::strerror(saved_errno);
    std::string why = sf_strerror(f);
    // Drops the library's 15-character prefix, and below it the closing full stop or newline, so
    // that the reason fits inside a one-line message.
    if (why.rfind("System error : ", 0) == 0) why.erase(0, 15);
    while (!why.empty() && (why.back() == '.' || why.back() == '\n')) why.pop_back();
    return why;
}

namespace {

// Seconds with nine decimals, from nanoseconds.
char* put_time(char* p, sim::Time t) {
    // Needs t >= 0, since both parts are converted to unsigned. Writes no terminating null; the
    // caller goes on from the pointer returned.
    const auto whole = static_cast<unsigned long long>(t / sim::kSecond);
    const auto rest = static_cast<unsigned long long>(t % sim::kSecond);
    p = std::to_chars(p, p + 24, whole).ptr;
    *p++ = '.';
    char digits[16];
    char* e = std::to_chars(digits, digits + 16, rest).ptr;
    const size_t n = static_cast<size_t>(e - digits);
    // The fraction needs its leading zeros: 1234567 ns has 7 digits, so two zeros go first and the
    // time reads 0.001234567.
    for (size_t i = n; i < 9; ++i) *p++ = '0';
    std::memcpy(p, digits, n);
    return p + n;
}

class WavFile {
   public:
    // Takes over fd.
    static std::unique_ptr<WavFile> open(UniqueFd fd, const NamedPath& file, DacWavFormat format,
                                         std::string& error) {
        SF_INFO info{};
        info.samplerate = kFrameRate;
        info.channels = sim::kDacChannels;
        info.format = SF_FORMAT_WAV | (format == DacWavFormat::Pcm16   ? SF_FORMAT_PCM_16
                                       : format == DacWavFormat::Pcm32 ? SF_FORMAT_PCM_32
                                                                       : SF_FORMAT_FLOAT);
        // Cleared so that a value left by some earlier call is not taken for the reason of this
        // failure.
        errno = 0;
        // libsndfile's from here on, whether it opens or not.
        SNDFILE* f = sf_open_fd(fd.release(), SFM_WRITE, &info, SF_TRUE);
        if (!f) {
            const int saved = errno;
            error = cannot_write(file.source, file.path, sound_file_reason(nullptr, saved));
            return nullptr;
        }
        // No PEAK chunk: it holds the time of day, and the same run is to
        // give the same file.
        sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
        // Float samples as they are (code / 32768), not scaled.
        sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
        auto w = std::unique_ptr<WavFile>(new WavFile);
        w->f_ = f;
        w->file_ = file;
        w->format_ = format;
        return w;
    }
    // Closes the file if the run ended without finish(); after a close() this does nothing.
    ~WavFile() { close(); }

    // `codes` holds the frames one after another, eight codes to each. After a failed write every
    // further block is dropped, so the first error is the one that stays.
    void write(std::optional<sim::Time> origin, const int32_t* codes, size_t frames) {
        if (!f_ || !error_.empty()) return;
        // The comment is set once, ahead of the first samples, so that it can go into the header.
        // The origin is known by then, because the grid puts out no frame before it has one.
        if (!commented_ && origin) {
            commented_ = true;
            char text[96] = "q7sim DAC capture: frame 0 at simulated time ";
            char* e = put_time(text + std::strlen(text), *origin);
            // Three bytes: the space, the s and the terminating null that put_time leaves out.
            std::memcpy(e, " s", 3);
            sf_set_string(f_, SF_STR_COMMENT, text);
        }
        const size_t n = frames * sim::kDacChannels;
        sf_count_t done = 0;
        errno = 0;
        if (format_ == DacWavFormat::Pcm16) {
            shorts_.resize(n);
            for (size_t i = 0; i < n; ++i) {
                int32_t c = codes[i];
                // Counts samples, not frames, and held codes as well: a channel that holds 40000
                // for 100 frames is written as 32767 and adds 100.
                if (c < -32768 || c > 32767) {
                    ++clipped_;
                    c = c < 0 ? -32768 : 32767;
                }
                shorts_[i] = static_cast<short>(c);
            }
            done = sf_writef_short(f_, shorts_.data(), static_cast<sf_count_t>(frames));
        } else if (format_ == DacWavFormat::Pcm32) {
            done = sf_writef_int(f_, codes, static_cast<sf_count_t>(frames));
        } else {
            floats_.resize(n);
            // Codes beyond 16 bits survive here: 40000 becomes about 1.22 instead of being cut at
            // full scale.
            for (size_t i = 0; i < n; ++i) floats_[i] = static_cast<float>(codes[i]) / 32768.0f;
            done = sf_writef_float(f_, floats_.data(), static_cast<sf_count_t>(frames));
        }
        // A short count is a failure as well. errno was cleared before the write, so what it holds
        // now comes from this block.
        if (done != static_cast<sf_count_t>(frames)) {
            fail(errno);
            return;
        }
        // The header tells what is in the file now: a run killed outright
        // leaves a file that reads up to here.
        sf_command(f_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }

    void close() {
        if (!f_) return;
        errno = 0;
        // The handle is gone after this call even when it fails, so the message is built from the
        // returned number and the saved errno, not from f_.
        const int e = sf_close(f_);
        const int saved = errno;
        f_ = nullptr;
        if (e != 0 && error_.empty())
            error_ = cannot_write(file_.source, file_.path,
                                  saved ? std::strerror(saved) : sf_error_number(e));
    }

    const std::string& error() const { return error_; }
    uint64_t clipped() const { return clipped_; }

   private:
    WavFile() = default;
    void fail(int saved) {
        error_ = cannot_write(file_.source, file_.path, sound_file_reason(f_, saved));
    }

    SNDFILE* f_ = nullptr;
    NamedPath file_;
    DacWavFormat format_ = DacWavFormat::Pcm16;
    bool commented_ = false;
    uint64_t clipped_ = 0;
    std::string error_;
    std::vector<short> shorts_;
    std::vector<float> floats_;
};

class CsvFile {
   public:
    static constexpr size_t kBuffer = 1 << 20;

    // Takes over fd.
    static std::unique_ptr<CsvFile> open(UniqueFd fd, const NamedPath& file, std::string& error) {
        // Uses get() and not release(), so that the descriptor still belongs to `fd` if no stream
        // can be made.
        std::FILE* f = ::fdopen(fd.get(), "wb");
        if (!f) {
            error = cannot_write(file.source, file.path, std::strerror(errno));
            return nullptr;
        }
        fd.release();  // the stream's now
        auto c = std::unique_ptr<CsvFile>(new CsvFile);
        c->f_ = f;
        c->file_ = file;
        // Sized and not just reserved, because lines are formatted straight into it through
        // pointers; used_ marks how much is filled. This must come before the header is put.
        c->text_.resize(kBuffer);
        c->put("time_s,dac1,dac2,dac3,dac4,dac5,dac6,dac7,dac8\n");
        return c;
    }
    ~CsvFile() { close(); }

    void write(std::optional<sim::Time> origin, uint64_t first, const int32_t* codes,
               size_t frames) {
        if (!f_ || !error_.empty()) return;
        const sim::Time t0 = origin.value_or(0);
        // A line is at most 20 + 8 x 12 characters.
        constexpr size_t kLine = 128;
        for (size_t i = 0; i < frames; ++i) {
            // Makes room for a whole line first, as the formatting below does not check for the
            // end of the buffer.
            if (used_ + kLine > text_.size()) drain();
            char* p = text_.data() + used_;
            // The time comes from the frame number and not from a running sum: with the origin at
            // 1 s, frame 4096 reads 1.409600000.
            p = put_time(p, t0 + static_cast<sim::Time>(first + i) * kFramePeriod);
            for (size_t k = 0; k < sim::kDacChannels; ++k) {
                *p++ = ',';
                p = std::to_chars(p, p + 12, codes[i * sim::kDacChannels + k]).ptr;
            }
            *p++ = '\n';
            used_ = static_cast<size_t>(p - text_.data());
        }
    }

    void close() {
        if (!f_) return;
        drain();
        // The stream is closed whatever happened before. A failure here is recorded only if no
        // earlier one was.
        if (std::fclose(f_) != 0 && error_.empty()) fail(errno);
        f_ = nullptr;
    }

    const std::string& error() const { return error_; }
    // What waits in the buffer written out.
    void drain() {
        if (used_ && error_.empty() &&
            (std::fwrite(text_.data(), 1, used_, f_) != used_ || std::fflush(f_) != 0))
            fail(errno);
        // Emptied after a failure too, so that write() always finds room for its next line.
        used_ = 0;
    }

   private:
    CsvFile() = default;
    // Does not check for room: meant for the short header, put into the empty buffer.
    void put(const char* s) {
        const size_t n = std::strlen(s);
        std::memcpy(text_.data() + used_, s, n);
        used_ += n;
    }
    void fail(int e) {
        if (error_.empty()) error_ = cannot_write(file_.source, file_.path, std::strerror(e));
    }

    std::FILE* f_ = nullptr;
    NamedPath file_;
    std::vector<char> text_;
    size_t used_ = 0;
    std::string error_;
};

}  // namespace

// --- The attachment ------------------------------------------------------------

struct DacCapture::Impl {
    std::unique_ptr<WavFile> wav;
    std::unique_ptr<CsvFile> csv;
    std::unique_ptr<DacGrid> grid;
    bool finished = false;
    // In simulated time, as pulse() compares it with the machine's clock.
    sim::Time last_flush = 0;
    std::string wav_source = "--dac-wav";
};

DacCapture::DacCapture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    Impl* p = impl_.get();
    // The sink keeps a plain pointer to the Impl, which stays at its address when the owning
    // pointer moves and which owns the grid itself. The origin is read at each call, since it is
    // not known yet when the sink is made.
    p->grid = std::make_unique<DacGrid>([p](uint64_t first, const int32_t* codes, size_t n) {
        const auto origin = p->grid->origin();
        if (p->wav) p->wav->write(origin, codes, n);
        if (p->csv) p->csv->write(origin, first, codes, n);
    });
}

// Defined here because the Impl must be a complete type where it is destroyed.
DacCapture::~DacCapture() = default;

Made make_capture(const CaptureOptions& options, Outputs& outputs) {
    Made made;
    // With no file asked for, the result has neither an attachment nor an error. When a file
    // cannot be opened it has the error and no attachment.
    if (!options.wav.given() && !options.csv.given()) return made;
    auto impl = std::make_unique<DacCapture::Impl>();
    if (options.wav.given()) {
        impl->wav =
            WavFile::open(outputs.take(options.wav), options.wav, options.wav_format, made.error);
        if (!impl->wav) return made;
        impl->wav_source = options.wav.source;
    }
    if (options.csv.given()) {
        impl->csv = CsvFile::open(outputs.take(options.csv), options.csv, made.error);
        if (!impl->csv) return made;
    }
    made.attachment = std::make_shared<DacCapture>(std::move(impl));
    return made;
}

void DacCapture::attach(sim::Machine& machine) {
    // The grid listens for both the samples and the release that sets the origin. It is passed as
    // a plain pointer, so the capture must live as long as the machine may call it.
    machine.taps().add_dac_listener(impl_->grid.get());
    machine.taps().add_line_listener(impl_->grid.get());
}

void DacCapture::pulse(sim::Machine& machine) {
    const sim::Time now = machine.clock().now();
    if (impl_->finished || now - impl_->last_flush < sim::kSecond) return;
    impl_->last_flush = now;
    // The grid goes first: its flush formats the waiting frames into the CSV buffer, which drain()
    // then writes out.
    impl_->grid->flush();
    if (impl_->csv) impl_->csv->drain();
}

void DacCapture::finish(sim::Machine& machine) {
    // A second call does nothing, and pulse() is silent from here on, so no block reaches a closed
    // file.
    if (impl_->finished) return;
    impl_->finished = true;
    impl_->grid->finish(machine.clock().now());
    if (impl_->wav) impl_->wav->close();
    if (impl_->csv) impl_->csv->close();
}

std::string DacCapture::error() const {
    std::string e;
    if (impl_->wav) e = impl_->wav->error();
    // When both files failed, the two reasons are joined by a semicolon, the WAV's first.
    if (impl_->csv && !impl_->csv->error().empty())
        e += (e.empty() ? "" : "; ") + impl_->csv->error();
    return e;
}

uint64_t DacCapture::clipped() const {
    return impl_->wav ? impl_->wav->clipped() : 0;
}

std::string DacCapture::notice() const {
    if (clipped() == 0) return {};
    return impl_->wav_source + ": " + std::to_string(clipped()) +
           " samples clipped to 16 bits, -32768 to 32767 (--dac-wav-format pcm32 or float "
           "keeps them)";
}

}  // namespace apps
