/*
 * Turns --adc texts into per-channel code generators and plugs them into the simulated machine.
 * parse_adc_assignment() makes an AdcSpec from one text; make_adc_sources() picks the winning spec
 * for each channel, loads the sound files and builds a ChannelSource wrapped in a Clipped, which
 * is what the machine calls for a reading. The objects live in AdcSources::Impl together with the
 * clip counter and the DacFeed, which they refer to by reference, so the Impl has to outlive the
 * machine's use of them. attach() must run before the sources or the feed see anything.
 */
#include "apps/signals/adc_source.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>

#include "apps/host/messages.h"
#include "apps/signals/sound_file.h"
#include "sim/machine.h"
#include "sim/taps.h"

namespace apps {

namespace {

// The messages in parse_adc_assignment() spell out this limit and the next as digits, so a change
// here needs one there too.
constexpr double kMaxHz = 1000000.0;
constexpr double kMaxAmplitude = 1000000.0;
// Frame i of a loaded file answers ADC count i with no further conversion, so this has to equal
// the machine's sample clock rate.
constexpr int kSampleRate = 10000;

// Takes plain decimals only and yields a finite value of 0 or more. The fixed format stops at an
// exponent, so "1e3" leaves text over and is refused by the end check; from_chars also accepts
// "inf" and "nan", which the isfinite test turns away.
std::optional<double> parse_decimal(std::string_view s) {
    if (s.empty() || s[0] == '-' || s[0] == '+') return std::nullopt;
    double v = 0;
    const auto [end, ec] =
        std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The whole text must be one number within min to max. A minus sign is allowed, since from_chars
// reads it; a number too big for int64_t comes back as an error in ec.
std::optional<int64_t> parse_integer(std::string_view s, int64_t min, int64_t max) {
    if (s.empty() || s[0] == '+') return std::nullopt;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) return std::nullopt;
    return v;
}

// Keeps empty parts and returns at least one, so parts[0] exists even for empty input. "50:" gives
// "50" and "", and the empty part then fails as a number instead of passing unnoticed.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        const size_t at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Takes 64 bits because a source may return codes far outside the ADC's range; narrowing before
// the comparison could wrap them into it. Adds one to the caller's counter for each code it
// changes.
int32_t clip(int64_t code, uint64_t& clipped) {
    if (code < kAdcMin) {
        ++clipped;
        return kAdcMin;
    }
    if (code > kAdcMax) {
        ++clipped;
        return kAdcMax;
    }
    return static_cast<int32_t>(code);
}

// --- Sources -----------------------------------------------------------------

class ChannelSource {
   public:
    virtual ~ChannelSource() = default;
    // The code before clipping.
    virtual int64_t code(int channel, uint64_t index, sim::Time time) = 0;
};

// The phase in cycles, 0 <= p < 1, of HZ at simulated time t: whole
// seconds and the rest apart, so that long runs keep their precision.
double phase_at(double hz, sim::Time t) {
    // With hz = 2.5 and t = 1.5 s, whole = 2 and rest = 0.5, so a = 5 and b = 1.25, and the phase
    // is 0.25.
    const double whole = static_cast<double>(t / sim::kSecond);
    const double rest = static_cast<double>(t % sim::kSecond) / sim::kSecond;
    const double a = hz * whole, b = hz * rest;
    double p = (a - std::floor(a)) + (b - std::floor(b));
    // Two fractions below 1 add up to less than 2, so one subtraction is enough.
    if (p >= 1.0) p -= 1.0;
    return p;
}

// Computes the code from time alone, ignoring channel and index: channels given the same spec read
// the same wave, in phase, and a new operation does not restart it.
class Periodic : public ChannelSource {
   public:
    explicit Periodic(const AdcSpec& spec) : spec_(spec) {}
    int64_t code(int, uint64_t, sim::Time time) override {
        const double p = phase_at(spec_.hz, time), a = spec_.amplitude;
        double v = 0;
        switch (spec_.kind) {
            case AdcSpec::Sine:
                v = a * std::sin(2.0 * std::numbers::pi * p);
                break;
            case AdcSpec::Square:
                v = p < 0.5 ? a : -a;
                break;
            case AdcSpec::Triangle:
                // Three straight pieces that meet at p = 0.25 and p = 0.75. With a = 1000, p =
                // 0.125 gives 500, p = 0.5 gives 0 and p = 0.875 gives -500.
                v = a * (p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4);
                break;
            default:  // saw
                v = a * (2 * p - 1);
                break;
        }
        return std::llround(v);
    }

   private:
    AdcSpec spec_;
};

class Dc : public ChannelSource {
   public:
    explicit Dc(int32_t code) : code_(code) {}
    int64_t code(int, uint64_t, sim::Time) override { return code_; }

   private:
    int32_t code_;
};

// Keeps no running state: a code is a hash of seed, time and channel, so neither the order of the
// reads nor the number of noise channels changes what a channel gets.
class Noise : public ChannelSource {
   public:
    // The cast drops any fraction of the amplitude: 2.7 gives codes from -2 to 2.
    Noise(double amplitude, uint64_t seed)
        : amplitude_(static_cast<int64_t>(amplitude)), key_(splitmix64(seed)) {}
    int64_t code(int channel, uint64_t, sim::Time time) override {
        // Multiplying the time by 16 leaves room for the channel number, so channel 1 at one time
        // cannot share an input with channel 2 at another.
        const uint64_t h = splitmix64(
            key_ ^ splitmix64(static_cast<uint64_t>(time) * 16 + static_cast<uint64_t>(channel)));
        const uint64_t span = static_cast<uint64_t>(2 * amplitude_ + 1);
        // The high half of a 128-bit product scales the hash to 0 up to span - 1. With amplitude
        // 1000, span is 2001 and h = 2^63 picks 1000, which is code 0. Amplitude 0 makes span 1,
        // so the code is always 0.
        const auto pick = static_cast<uint64_t>((static_cast<unsigned __int128>(h) * span) >> 64);
        return static_cast<int64_t>(pick) - amplitude_;
    }

   private:
    int64_t amplitude_;
    uint64_t key_;
};

class SoundFile : public ChannelSource {
   public:
    SoundFile(std::shared_ptr<const std::vector<int16_t>> samples, bool loop)
        : samples_(std::move(samples)), loop_(loop) {}
    int64_t code(int, uint64_t index, sim::Time) override {
        const auto& s = *samples_;
        // An empty vector stands for a silent channel, and the test also keeps the modulo below
        // from dividing by zero.
        if (s.empty()) return 0;
        if (index < s.size()) return s[index];
        // Looping over 3 samples, index 7 reads sample 1.
        return loop_ ? s[index % s.size()] : 0;
    }

   private:
    std::shared_ptr<const std::vector<int16_t>> samples_;
    bool loop_;
};

// What the DAC channels played, for dac:K.
class DacFeed : public sim::DacListener, public sim::LineListener {
   public:
    // Channels that are not playing in this frame keep their old code, which is how a DAC channel
    // holds its last value.
    void dac_frame(const sim::DacFrame& f) override {
        for (int k = 0; k < sim::kDacChannels; ++k)
            if (f.playing & (1u << k))
                held_[static_cast<size_t>(k)] = f.code[static_cast<size_t>(k)];
        // From here on played_ is the first count not yet played. Remembered codes for that count
        // itself must survive the erase, because code() is still going to be asked for them.
        played_ = f.index + 1;
        // Counts before the one the pass-through asks next are done with.
        ahead_.erase(ahead_.begin(), ahead_.lower_bound({played_, 0}));
    }
    void operation_start(sim::Time, uint32_t, int32_t) override {
        // Counts start again with each operation, so codes remembered under the old numbers would
        // be wrong for the new ones. held_ stays, and the first count reads what was last played
        // before.
        played_ = 0;
        ahead_.clear();
    }
    // DAC channel k (1..8) one count before `index`.
    int64_t code(int k, uint64_t index) {
        const auto key = std::make_pair(index, k);
        // A count once read ahead must return the same code again, even if the DAC has played
        // something else since.
        if (const auto it = ahead_.find(key); it != ahead_.end()) return it->second;
        const int32_t v = held_[static_cast<size_t>(k - 1)];
        // Only counts beyond the next one need remembering. With played_ = 5, index 5 follows
        // frame 4 and held_ is exactly its code; index 6 depends on frame 5, not played yet, so
        // the held code is given and stored for the second reading.
        if (index > played_) ahead_.emplace(key, v);
        return v;
    }

   private:
    std::array<int32_t, sim::kDacChannels> held_{};
    uint64_t played_ = 0;
    std::map<std::pair<uint64_t, int>, int32_t> ahead_;
};

// Uses the DAC channel from the spec, not the ADC channel asking, so several ADC channels may read
// the same or different DAC channels through one shared feed.
class FedBack : public ChannelSource {
   public:
    FedBack(DacFeed& feed, int dac) : feed_(feed), dac_(dac) {}
    int64_t code(int, uint64_t index, sim::Time) override { return feed_.code(dac_, index); }

   private:
    DacFeed& feed_;
    int dac_;
};

// A channel's source with its codes clipped to the ADC's range.
class Clipped : public sim::AdcSource {
   public:
    Clipped(std::unique_ptr<ChannelSource> source, uint64_t& clipped)
        : source_(std::move(source)), clipped_(clipped) {}
    int32_t adc_sample(int channel, uint64_t index, sim::Time time) override {
        return clip(source_->code(channel, index, time), clipped_);
    }

   private:
    std::unique_ptr<ChannelSource> source_;
    // Refers to Impl::clipped, so one total covers all the channels.
    uint64_t& clipped_;
};

// --- Sound files ---------------------------------------------------------------

struct SndFile {
    // Closed by the destructor, which covers each early return of the functions that open a file.
    SNDFILE* f = nullptr;
    ~SndFile() {
        if (f) sf_close(f);
    }
};

// The file's channels `wanted` (1-based), at the sample clock's rate, as
// codes; `clipped` counts the samples beyond the ADC's range.
std::string read_sound_file(const std::string& path, const std::vector<int>& wanted,
                            std::vector<std::vector<int16_t>>& out, uint64_t& clipped) {
    // libsndfile wants the format field zero when opening a file for reading, unless it is raw
    // data.
    SF_INFO info{};
    SndFile file;
    // Cleared so that a value left by an earlier call cannot be reported as the reason for this
    // failure.
    errno = 0;
    file.f = sf_open(path.c_str(), SFM_READ, &info);
    if (!file.f) return "cannot read " + quoted(path) + ": " + sound_file_reason(nullptr, errno);
    const size_t n = wanted.size();
    out.assign(n, {});
    if (info.frames > 0)
        for (auto& v : out)
            v.reserve(static_cast<size_t>(info.frames * kSampleRate / info.samplerate) + 16);
    const bool resample = info.samplerate != kSampleRate;
    SRC_STATE* src = nullptr;
    if (resample) {
        int err = 0;
        // The converter handles only the n wanted channels, interleaved, so unused channels of the
        // file cost no resampling. The count must be at least 1; the caller skips the call when
        // nothing is wanted.
        src = src_new(SRC_SINC_MEDIUM_QUALITY, static_cast<int>(n), &err);
        if (!src) return "cannot resample " + quoted(path) + ": " + src_strerror(err);
    }
    // Frees the converter on the error returns as well as at the end; s is null when no resampling
    // is needed.
    struct SrcFree {
        SRC_STATE* s;
        ~SrcFree() {
            if (s) src_delete(s);
        }
    } src_free{src};

    constexpr size_t kBlock = 4096;
    const size_t channels = static_cast<size_t>(info.channels);
    std::vector<float> raw(kBlock * channels), picked(kBlock * n);
    std::vector<float> converted;
    const double ratio = static_cast<double>(kSampleRate) / info.samplerate;
    // Room for one block's output and a margin. From 44100 Hz that is 4096 * 10000 / 44100 + 64,
    // or 992 frames. A larger output would still be collected, as the inner loop below repeats.
    if (resample) converted.resize(static_cast<size_t>(kBlock * ratio + 64) * n);
    // Splits interleaved frames into one vector per wanted channel. Full scale 1.0 becomes 32768,
    // is clipped to 32767 and counted; clipping comes before the cast so that int16_t can hold the
    // result.
    auto store = [&](const float* frames, size_t count) {
        for (size_t i = 0; i < count; ++i)
            for (size_t c = 0; c < n; ++c)
                out[c].push_back(static_cast<int16_t>(
                    clip(std::llround(static_cast<double>(frames[i * n + c]) * 32768.0), clipped)));
    };
    for (bool end = false; !end;) {
        errno = 0;
        const sf_count_t got = sf_readf_float(file.f, raw.data(), static_cast<sf_count_t>(kBlock));
        if (got < 0 || sf_error(file.f) != SF_ERR_NO_ERROR)
            return "cannot read " + quoted(path) + ": " + sound_file_reason(file.f, errno);
        // Only an empty read marks the end, not a short one. The pass still goes on with zero
        // frames, because the converter has to be told about the end before it gives up its last
        // output.
        end = got == 0;
        const size_t frames = static_cast<size_t>(got);
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < n; ++c)
                picked[i * n + c] = raw[i * channels + static_cast<size_t>(wanted[c] - 1)];
        if (!resample) {
            store(picked.data(), frames);
            continue;
        }
        SRC_DATA d{};
        d.data_in = picked.data();
        d.input_frames = static_cast<long>(frames);
        d.src_ratio = ratio;
        d.end_of_input = end ? 1 : 0;
        // Runs at least once, even with no input. It repeats until the block is used up and, after
        // the end of the file, until the converter yields no more frames.
        do {
            d.data_out = converted.data();
            d.output_frames = static_cast<long>(converted.size() / n);
            if (const int err = src_process(src, &d))
                return "cannot resample " + quoted(path) + ": " + src_strerror(err);
            store(converted.data(), static_cast<size_t>(d.output_frames_gen));
            // input_frames_used counts frames while data_in points to single floats, hence the
            // factor n.
            d.data_in += d.input_frames_used * static_cast<long>(n);
            d.input_frames -= d.input_frames_used;
        } while (d.input_frames > 0 || (end && d.output_frames_gen > 0));
    }
    return {};
}

// Opens the file just for its channel count, so that channel choices can be checked before any
// samples are read. On failure it returns 0 and sets error, which is what the caller tests.
int file_channels(const std::string& path, std::string& error) {
    SF_INFO info{};
    SndFile file;
    errno = 0;
    file.f = sf_open(path.c_str(), SFM_READ, &info);
    if (!file.f) {
        const int saved = errno;
        error = "cannot read " + quoted(path) + ": " + sound_file_reason(nullptr, saved);
        return 0;
    }
    return info.channels;
}

}  // namespace

// Each step can be undone, so different inputs give different outputs; unsigned overflow wraps,
// which the mixing relies on.
uint64_t splitmix64(uint64_t x) {
    uint64_t z = x + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Cuts the text at the first '=' and then the spec at its first ':', and hands the rest to the
// branch for that kind. The views point into the caller's text, so what must last is copied into
// strings. The result's source keeps its default for the caller to change.
std::variant<AdcAssignment, std::string> parse_adc_assignment(std::string_view text) {
    const std::string whole = quoted(text);
    // Taking the first '=' leaves any later one in a file name alone.
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) return "bad value " + whole + " (want CH=SPEC)";
    AdcAssignment a;
    a.text = std::string(text);
    const std::string_view ch = text.substr(0, eq), spec = text.substr(eq + 1);
    if (ch == "all") {
        a.channel = 0;
    } else if (const auto k = parse_integer(ch, 1, 8); k && all_digits(ch)) {
        a.channel = static_cast<int>(*k);
    } else {
        return "bad channel " + quoted(ch) + " in " + whole + " (want 1 to 8 or all)";
    }
    const size_t colon = spec.find(':');
    const std::string_view kind = spec.substr(0, colon);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view{} : spec.substr(colon + 1);
    // Tells "dc" from "dc:": the first is reported as a missing code, the second as a bad, empty
    // one.
    const bool has_rest = colon != std::string_view::npos;
    AdcSpec& s = a.spec;
    auto missing = [&](const char* what, const char* form) {
        return std::string("missing ") + what + " in " + whole + " (want " + form + ")";
    };
    auto too_many = [&](const char* form) {
        return "too many parts in " + whole + " (want " + form + ")";
    };
    // Returns 0 on failure, which is also a valid amplitude, so callers have to look at error.
    auto amplitude = [&](std::string_view t, std::string& error) {
        const auto v = parse_decimal(t);
        if (!v || *v > kMaxAmplitude) {
            error = "bad amplitude " + quoted(t) + " in " + whole +
                    " (want a number from 0 to 1000000)";
            return 0.0;
        }
        return *v;
    };
    if (kind == "sine" || kind == "square" || kind == "triangle" || kind == "saw") {
        s.kind = kind == "sine"       ? AdcSpec::Sine
                 : kind == "square"   ? AdcSpec::Square
                 : kind == "triangle" ? AdcSpec::Triangle
                                      : AdcSpec::Saw;
        const std::string form = std::string(kind) + ":HZ[:AMP]";
        if (!has_rest) return missing("frequency", form.c_str());
        const auto parts = split(rest, ':');
        if (parts.size() > 2) return too_many(form.c_str());
        const auto hz = parse_decimal(parts[0]);
        if (!hz || *hz <= 0 || *hz > kMaxHz)
            return "bad frequency " + quoted(parts[0]) + " in " + whole +
                   " (want a number of Hz above 0, at most 1000000)";
        s.hz = *hz;
        if (parts.size() == 2) {
            std::string error;
            s.amplitude = amplitude(parts[1], error);
            if (!error.empty()) return error;
        }
    } else if (kind == "dc") {
        if (!has_rest) return missing("code", "dc:CODE");
        // Takes the full 32-bit range although the ADC's is smaller: dc:40000 is accepted, reads
        // as 32767 and has its readings counted as clipped.
        const auto v = parse_integer(rest, INT32_MIN, INT32_MAX);
        if (!v)
            return "bad code " + quoted(rest) + " in " + whole +
                   " (want a whole number, -2147483648 to 2147483647)";
        s.kind = AdcSpec::Dc;
        s.code = static_cast<int32_t>(*v);
    } else if (kind == "noise") {
        if (!has_rest) return missing("amplitude", "noise:AMP");
        std::string error;
        s.kind = AdcSpec::Noise;
        s.amplitude = amplitude(rest, error);
        if (!error.empty()) return error;
    } else if (kind == "wav") {
        s.kind = AdcSpec::Wav;
        std::string_view file = rest;
        const size_t last = rest.rfind(':');
        // The last part is a channel only if it is all digits and something stands before it.
        // "take.wav:2" is channel 2 of take.wav, "a:b.wav" is one file name, and ":2" is a file
        // called ":2". A file whose name ends in ":3" needs a channel after it, as in "x:3:1".
        if (last != std::string_view::npos && last > 0 && all_digits(rest.substr(last + 1))) {
            const auto c = parse_integer(rest.substr(last + 1), 1, 1024);
            if (!c)
                return "bad file channel " + quoted(rest.substr(last + 1)) + " in " + whole +
                       " (want 1 or more)";
            s.file_channel = static_cast<int>(*c);
            file = rest.substr(0, last);
        }
        // Covers both "wav" and "wav:", so this branch has no need of has_rest.
        if (file.empty()) return missing("file name", "wav:FILE[:CHANNEL]");
        s.file = std::string(file);
    } else if (kind == "dac") {
        if (!has_rest) return missing("DAC channel", "dac:K");
        const auto k = parse_integer(rest, 1, 8);
        if (!k || !all_digits(rest))
            return "bad DAC channel " + quoted(rest) + " in " + whole + " (want 1 to 8)";
        s.kind = AdcSpec::Dac;
        s.dac = static_cast<int>(*k);
    } else {
        return "bad source " + quoted(kind) + " in " + whole +
               " (want sine, square, triangle, saw, dc, noise, wav or dac)";
    }
    return a;
}

// --- The attachment ------------------------------------------------------------

struct AdcSources::Impl {
    // Indexed by channel number minus 1; null where the options name no source.
    std::array<std::unique_ptr<Clipped>, sim::kAdcChannels> sources;
    // Made only when some channel's winning spec is dac:K.
    std::unique_ptr<DacFeed> feed;
    // Counts file samples clipped while loading as well as readings clipped during the run. Loaded
    // samples are already in range, so playing or looping them adds nothing.
    uint64_t clipped = 0;
};

AdcSources::AdcSources(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AdcSources::~AdcSources() = default;

// Passes raw pointers and keeps ownership, so this object must stay alive while the machine can
// still call them. A channel without a source is left as the machine has it.
void AdcSources::attach(sim::Machine& machine) {
    sim::Taps& taps = machine.taps();
    for (int k = 1; k <= sim::kAdcChannels; ++k)
        if (auto& s = impl_->sources[static_cast<size_t>(k - 1)]) taps.set_adc_source(k, s.get());
    if (impl_->feed) {
        taps.add_dac_listener(impl_->feed.get());
        taps.add_line_listener(impl_->feed.get());
    }
}

void AdcSources::finish(sim::Machine&) {}

uint64_t AdcSources::clipped() const {
    return impl_->clipped;
}

std::string AdcSources::notice() const {
    if (impl_->clipped == 0) return {};
    return "--adc: " + std::to_string(impl_->clipped) +
           " samples clipped to the ADC's range, -32768 to 32767";
}

// Works in passes: choose a spec per channel, open the named files, settle which file channel
// feeds which ADC channel, load the samples, then build the sources. Any failure returns a null
// attachment and a message starting with the option that caused it.
Made make_adc_sources(const AdcOptions& options) {
    Made made;
    if (options.assignments.empty()) return made;
    auto impl = std::make_unique<AdcSources::Impl>();
    // The last assignment for a channel wins; only those are built.
    std::array<const AdcSpec*, sim::kAdcChannels> chosen{};
    std::array<const AdcAssignment*, sim::kAdcChannels> chosen_by{};
    for (const auto& a : options.assignments)
        for (int k = 1; k <= sim::kAdcChannels; ++k)
            if (a.channel == 0 || a.channel == k) {
                // Later assignments overwrite earlier ones: "all=sine:50" then "3=dc:0" leaves
                // channel 3 constant and the others on the sine. The pointers lead into options,
                // which outlives this call's use of them.
                chosen[static_cast<size_t>(k - 1)] = &a.spec;
                chosen_by[static_cast<size_t>(k - 1)] = &a;
            }
    // Sound files: each named file read once, with the channels it feeds.
    std::map<std::string, std::vector<std::pair<int, int>>> wants;  // file: (ADC ch, file ch)
    std::map<std::string, int> channels_of;
    std::map<std::string, std::string> source_of;  // file: the option that named it first
    std::string error;
    for (const auto& a : options.assignments) {
        // Looks at all assignments, not just the chosen ones, so a file that cannot be opened is
        // an error even if a later option replaces its use.
        if (a.spec.kind != AdcSpec::Wav || channels_of.count(a.spec.file)) continue;
        const int n = file_channels(a.spec.file, error);
        if (!error.empty()) return {nullptr, a.source + ": " + error};
        channels_of[a.spec.file] = n;
        source_of[a.spec.file] = a.source;
    }
    for (int k = 1; k <= sim::kAdcChannels; ++k) {
        const AdcSpec* s = chosen[static_cast<size_t>(k - 1)];
        if (!s || s->kind != AdcSpec::Wav) continue;
        const int n = channels_of[s->file];
        int c = s->file_channel;
        if (c == 0) {
            // A mono file feeds whichever ADC channel asks; otherwise ADC channel k takes file
            // channel k.
            c = n == 1 ? 1 : k;
            // "all" on a file with fewer channels: those above read 0.
            bool named = false;
            for (const auto& a : options.assignments)
                if (&a.spec == s) named = a.channel != 0;
            // Here -1 means silence. With a two-channel file, "all" gives ADC channel 3 zeros,
            // while naming channel 3 itself is an error.
            if (c > n && !named) c = -1;
            if (c > n)
                return {nullptr, chosen_by[static_cast<size_t>(k - 1)]->source + ": " +
                                     quoted(s->file) + " has " + std::to_string(n) +
                                     " channels, none for ADC channel " + std::to_string(k) +
                                     " (give wav:FILE:CHANNEL)"};
        } else if (c > n) {
            return {nullptr, chosen_by[static_cast<size_t>(k - 1)]->source + ": " +
                                 quoted(s->file) + " has " + std::to_string(n) +
                                 " channels, no channel " + std::to_string(c)};
        }
        wants[s->file].push_back({k, c});
    }
    std::array<std::shared_ptr<const std::vector<int16_t>>, sim::kAdcChannels> file_data;
    for (const auto& [file, list] : wants) {
        std::vector<int> wanted;
        // Lists each file channel once, however many ADC channels use it, and leaves out the
        // silent ones.
        for (const auto& [k, c] : list)
            if (c > 0 && std::find(wanted.begin(), wanted.end(), c) == wanted.end())
                wanted.push_back(c);
        std::vector<std::vector<int16_t>> data;
        // Nothing is wanted when only silent channels remain, for example when "all" names a
        // stereo file and later options replace channels 1 and 2.
        if (!wanted.empty()) {
            error = read_sound_file(file, wanted, data, impl->clipped);
            if (!error.empty()) return {nullptr, source_of[file] + ": " + error};
        }
        std::vector<std::shared_ptr<const std::vector<int16_t>>> shared;
        for (auto& d : data)
            shared.push_back(std::make_shared<const std::vector<int16_t>>(std::move(d)));
        for (const auto& [k, c] : list) {
            // data, and so shared, has the order of wanted, so a position in one fits the other. A
            // silent channel is not found and gets an empty vector rather than a null pointer,
            // since SoundFile dereferences it unchecked.
            const auto at = std::find(wanted.begin(), wanted.end(), c);
            file_data[static_cast<size_t>(k - 1)] =
                at == wanted.end() ? std::make_shared<const std::vector<int16_t>>()
                                   : shared[static_cast<size_t>(at - wanted.begin())];
        }
    }
    for (int k = 1; k <= sim::kAdcChannels; ++k) {
        const AdcSpec* s = chosen[static_cast<size_t>(k - 1)];
        if (!s) continue;
        std::unique_ptr<ChannelSource> source;
        switch (s->kind) {
            case AdcSpec::Dc:
                source = std::make_unique<Dc>(s->code);
                break;
            case AdcSpec::Noise:
                // Noise channels share the seed; the channel number in the hash keeps them apart.
                source = std::make_unique<Noise>(s->amplitude, options.seed);
                break;
            case AdcSpec::Wav:
                source = std::make_unique<SoundFile>(file_data[static_cast<size_t>(k - 1)],
                                                     options.loop);
                break;
            case AdcSpec::Dac:
                // One feed serves all dac channels, so the machine reports frames to a single
                // listener.
                if (!impl->feed) impl->feed = std::make_unique<DacFeed>();
                source = std::make_unique<FedBack>(*impl->feed, s->dac);
                break;
            default:
                source = std::make_unique<Periodic>(*s);
                break;
        }
        // The counter's address stays valid after the move below, because moving the unique_ptr
        // does not move the Impl.
        impl->sources[static_cast<size_t>(k - 1)] =
            std::make_unique<Clipped>(std::move(source), impl->clipped);
    }
    made.attachment = std::make_shared<AdcSources>(std::move(impl));
    return made;
}

}  // namespace apps
