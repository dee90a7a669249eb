// The simulated DSP firmware: its phases, the parameter block protocol, the
// operations and the ADC generator.
#include "sim/firmware.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "sim/board_map.h"

namespace sim {

namespace {
enum class Phase {
    Reset,     // DSP held in reset
    Starting,  // released, not yet answered
    Idle,      // answered; no operation
    Running,   // an operation runs
};

// One DAC channel's most recent samples.
struct DacHistory {
    std::vector<int32_t> ring = std::vector<int32_t>(Firmware::kKeptSamples);
    uint64_t count = 0;

    void clear() { count = 0; }
};

constexpr uint32_t kOpenBus = 0xFFFFFFFFu;
constexpr uint64_t kLastWordAddress = 0x3FFFFFFF;  // of the 32-bit byte address range
}  // namespace

struct Firmware::State {
    Phase phase = Phase::Reset;
    // Pending events, one slot each; cancelled on reset.
    std::optional<Clock::EventId> start_event, ident_event, check_event, batch_event;
    // The areas it answered with.
    uint32_t input_area = 0, output_area = 0;
    // The running (or last) operation.
    uint32_t operation = 0;
    int32_t buffer_length = 0;
    int channels = 0;
    Time op_start = 0;
    Time next_batch = 0;
    uint64_t played = 0;  // sample clock count played so far
    // The DAC histories hold what was played before this count (the last
    // kKeptSamples of it); from here to `played` is still to be worked out.
    uint64_t kept = 0;
    std::array<DacHistory, kChannels> dac;
    // DAC channel k's history (k = 1..kChannels).
    DacHistory& dac_of(int k) { return dac[static_cast<size_t>(k - 1)]; }
    const DacHistory& dac_of(int k) const { return dac[static_cast<size_t>(k - 1)]; }
    std::optional<TakenCommand> last_command;
    int operations_taken = 0;
    int scans_taken = 0;
    uint64_t last_scan_start = 0;
};

namespace {
// Every channel's sine repeats after kAdcPeriod samples (channel k makes k
// cycles in it), so the phase is taken within one period: one period of
// each channel, worked out once.
struct AdcTable {
    std::array<std::array<int32_t, Firmware::kAdcPeriod>, Firmware::kChannels> code;
    AdcTable() {
        for (int k = 1; k <= Firmware::kChannels; ++k)
            for (uint64_t i = 0; i < Firmware::kAdcPeriod; ++i) {
                const double phase =
                    2.0 * std::numbers::pi * k * static_cast<double>(i) / Firmware::kAdcPeriod;
                code[static_cast<size_t>(k - 1)][i] =
                    static_cast<int32_t>(std::lround(Firmware::kAdcAmplitude * std::sin(phase)));
            }
    }
};
const AdcTable kAdcTable;
}  // namespace

int32_t Firmware::adc_sample(int channel, uint64_t index) {
    if (channel >= 1 && channel <= kChannels)
        return kAdcTable.code[static_cast<size_t>(channel - 1)][index % kAdcPeriod];
    const double phase =
        2.0 * std::numbers::pi * channel * static_cast<double>(index % kAdcPeriod) / kAdcPeriod;
    return static_cast<int32_t>(std::lround(kAdcAmplitude * std::sin(phase)));
}

Firmware::Firmware(Clock& clock, Trace& trace, Board& board, const FirmwareConfig& config)
    : clock_(clock),
      trace_(trace),
      board_(board),
      config_(config),
      state_(std::make_unique<State>()) {
    board_.watch(kBlockAddress, kBlockAddress + kBlockBytes);
    if (board_.dsp_running()) release();  // released from power-on
}

// Pending events die unrun with the machine's clock; nothing to cancel.
Firmware::~Firmware() = default;

// --- Block access --------------------------------------------------------

void Firmware::write_field(uint32_t offset, uint32_t value) {
    board_.mem_write32(kBlockAddress + offset, value);
}

uint32_t Firmware::read_field(uint32_t offset) const {
    return board_.mem_read32(kBlockAddress + offset);
}

// --- Reset and start -----------------------------------------------------

void Firmware::on_control_write(uint8_t old_value, uint8_t new_value) {
    const bool was = (old_value & board_map::kControlDspRun) != 0,
               now = (new_value & board_map::kControlDspRun) != 0;
    if (was && !now)
        stop();
    else if (!was && now)
        release();
}

void Firmware::stop() {
    State& s = *state_;
    if (s.phase == Phase::Running) {
        play_until(clock_.now());
        keep_history();
        board_.watch_memory(false);
    }
    for (auto* slot : {&s.start_event, &s.ident_event, &s.check_event, &s.batch_event}) {
        if (*slot) clock_.cancel(**slot);
        slot->reset();
    }
    s.phase = Phase::Reset;
    set_busy(false);
}

void Firmware::release() {
    stop();
    State& s = *state_;
    s.phase = Phase::Starting;
    s.start_event = clock_.schedule_in(kStartDelay, [this] {
        state_->start_event.reset();
        answer();
    });
}

void Firmware::answer() {
    if (config_.silent) return;  // stays Starting: never answers
    State& s = *state_;
    s.input_area = config_.input_area.value_or(kDefaultInputArea);
    s.output_area = config_.output_area.value_or(kDefaultOutputArea);
    const bool early = config_.early_command;
    if (!early) write_ident0();
    write_field(kIdent1, config_.ident1.value_or(kIdent1Value));
    write_field(kError, config_.error.value_or(0));
    write_field(kBufferLength,
                config_.buffer_length.value_or(static_cast<uint32_t>(kDefaultBufferLength)));
    write_field(kInputArea, s.input_area);
    write_field(kOutputArea, s.output_area);
    write_field(kCommand, 0);
    s.phase = Phase::Idle;
    if (early) {
        s.ident_event = clock_.schedule_in(kEarlyIdentGap, [this] {
            state_->ident_event.reset();
            write_ident0();
        });
    }
}

void Firmware::write_ident0() {
    write_field(kIdent0, config_.ident0.value_or(kIdent0Value));
}

// --- Commands ------------------------------------------------------------

void Firmware::on_register_write(uint8_t index, uint8_t value) {
    if (index == board_map::kRegStatus && value == 0 && state_->phase == Phase::Idle &&
        read_field(kCommand) == kCmdStart)
        take_command();
}

void Firmware::on_block_write(uint32_t byte_address) {
    State& s = *state_;
    if (byte_address < kBlockAddress + kCommand || byte_address >= kBlockAddress + kCommand + 4)
        return;
    if (s.phase != Phase::Idle && s.phase != Phase::Running) return;
    if (s.check_event) return;  // one look covers both halves
    s.check_event = clock_.schedule_in(kCommandDelay, [this] {
        state_->check_event.reset();
        check_command();
    });
}

void Firmware::take_command() {
    State& s = *state_;
    s.operation = read_field(kOperation);
    s.buffer_length = static_cast<int32_t>(read_field(kBufferLength));
    const int32_t channels = static_cast<int32_t>(read_field(kScanChannels));
    s.last_command = TakenCommand{s.operation, s.buffer_length, channels, clock_.now()};
    ++s.operations_taken;

    char args[48];
    std::snprintf(args, sizeof args, "0x%X %d %d", static_cast<unsigned>(s.operation),
                  static_cast<int>(s.buffer_length), static_cast<int>(channels));
    trace_.add(clock_.now(), "fw-start", args);
    if (taps_)
        for (auto* l : taps_->line_listeners())
            l->operation_start(clock_.now(), s.operation, channels);

    if (s.operation != kOpSineOutput && s.operation != kOpPassThrough) {
        end_operation(kBadOperationError);
        return;
    }
    s.channels = channels < 0 ? 0 : channels > kChannels ? kChannels : channels;
    s.phase = Phase::Running;
    s.op_start = clock_.now();
    s.next_batch = s.op_start;
    s.played = 0;
    s.kept = 0;
    for (auto& d : s.dac) d.clear();
    // A sine output reads the buffers: what is played and not yet worked
    // out is, before the memory changes.
    if (s.operation == kOpSineOutput) board_.watch_memory(true);
    set_busy(true);
    schedule_batch();
}

void Firmware::check_command() {
    State& s = *state_;
    const uint32_t command = read_field(kCommand);
    if (s.phase == Phase::Idle) {
        if (command != 0 && command != kCmdStart) write_field(kCommand, 0);
        return;
    }
    if (s.phase != Phase::Running) return;
    if (command == kCmdTerminate) {
        if (config_.hang) return;
        play_until(clock_.now());
        end_operation(static_cast<int32_t>(config_.op_error.value_or(0)));
    } else if (command == kCmdScan) {
        play_until(clock_.now());
        store_scan();
    }
}

void Firmware::end_operation(int32_t error) {
    State& s = *state_;
    if (s.batch_event) clock_.cancel(*s.batch_event);
    s.batch_event.reset();
    keep_history();
    board_.watch_memory(false);
    set_busy(false);
    write_field(kError, static_cast<uint32_t>(error));
    write_field(kCommand, 0);
    s.phase = Phase::Idle;
    trace_.add(clock_.now(), "fw-end", std::to_string(error));
    if (taps_)
        for (auto* l : taps_->line_listeners()) l->operation_end(clock_.now(), error);
}

void Firmware::store_scan() {
    State& s = *state_;
    const uint64_t s0 = s.played;
    for (int k = 1; k <= kChannels; ++k) {
        for (uint32_t n = 0; n < kScanSamples; ++n) {
            const uint64_t word = uint64_t{s.input_area} + uint64_t(k - 1) * kScanSamples + n;
            if (word > kLastWordAddress) continue;  // no such byte address: dropped
            board_.mem_write32(static_cast<uint32_t>(word * 4),
                               static_cast<uint32_t>(adc_read(k, s0 + n)));
        }
    }
    ++s.scans_taken;
    s.last_scan_start = s0;
}

// --- Playing -------------------------------------------------------------
//
// The sample clock's count `played` moves on at every batch. What each
// sample is, is worked out only where something can see it: frame by
// frame, in order, while the taps want the DAC frames or a source drives
// an ADC channel that the pass-through reads. The DAC histories of a
// pass-through so observed are filled as it plays; otherwise (and always
// for a sine output) only their last kKeptSamples, and only when they are
// looked at, when the operation ends or is stopped, or before anything
// writes to board memory (which the board tells of during a sine output),
// so that every sample reads the buffer as it stood when it was played.

void Firmware::schedule_batch() {
    State& s = *state_;
    s.next_batch += kBatchPeriod;
    // A batch taken late (a host that slept in real time) has played
    // everything due: the next one is the next boundary still ahead.
    const Time now = clock_.now();
    if (s.next_batch <= now)
        s.next_batch += ((now - s.next_batch) / kBatchPeriod + 1) * kBatchPeriod;
    // A batch changes nothing the program reads: an idle machine in real
    // time is not woken for it.
    s.batch_event = clock_.schedule_background(s.next_batch, [this] {
        state_->batch_event.reset();
        play_until(clock_.now());
        schedule_batch();
    });
}

void Firmware::buffer_samples(int channel, uint64_t first, size_t n, int32_t* out) const {
    const State& s = *state_;
    if (s.buffer_length <= 0) {
        std::fill(out, out + n, 0);
        return;
    }
    const uint64_t length = static_cast<uint64_t>(s.buffer_length);
    const uint64_t base = uint64_t{s.output_area} + uint64_t(channel - 1) * length;
    uint64_t pos = first % length;
    while (n > 0) {
        const size_t run = static_cast<size_t>(std::min<uint64_t>(n, length - pos));
        const uint64_t word = base + pos;
        // Words beyond the byte address range read as all ones.
        const size_t inside =
            word > kLastWordAddress
                ? 0
                : static_cast<size_t>(std::min<uint64_t>(run, kLastWordAddress - word + 1));
        board_.mem_read_words(static_cast<uint32_t>(word), inside,
                              reinterpret_cast<uint32_t*>(out));
        std::fill(out + inside, out + run, static_cast<int32_t>(kOpenBus));
        out += run;
        n -= run;
        pos = 0;  // the run ended at the buffer's end, or n is spent
    }
}

uint64_t Firmware::samples_due(Time elapsed) {
    // Whole seconds and the rest apart: elapsed x kSampleRateHz would
    // overflow 64 bits about 10.7 days into an operation.
    const uint64_t t = elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
    const uint64_t second = static_cast<uint64_t>(kSecond), rate = kSampleRateHz;
    return t / second * rate + t % second * rate / second;
}

bool Firmware::observed() const {
    if (!taps_) return false;
    if (taps_->wants_dac()) return true;
    const State& s = *state_;
    if (s.operation != kOpPassThrough) return false;
    for (int k = 1; k <= s.channels; ++k)
        if (taps_->adc_source(k)) return true;
    return false;
}

void Firmware::play_until(Time t) {
    State& s = *state_;
    const uint64_t due = samples_due(t - s.op_start);
    if (due <= s.played) return;
    if (s.channels == 0 || !observed()) {
        s.played = due;  // the histories catch up when they must
        if (s.channels == 0) s.kept = due;
        return;
    }
    // A sine output's histories read the buffers, which stay as they are
    // until they are caught up: they wait, as when nothing observes.
    if (s.operation != kOpSineOutput) keep_history();
    play_frames(due);
}

namespace {

// The codes of the first n frames from the channels' rows: row c's j-th
// code is frame j's code of channel c.
template <size_t kChunk>
void frame_codes(const std::array<std::array<int32_t, kChunk>, kDacChannels>& codes, size_t n,
                 DacFrame* frames) {
    size_t j = 0;
#if defined(__SSE2__)
    // Four frames at a time, four channels by four frames turned over.
    static_assert(kDacChannels == 8);
    const auto load = [&](size_t c) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes[c].data() + j));
    };
    for (; j + 4 <= n; j += 4) {
        for (size_t c = 0; c < kDacChannels; c += 4) {
            const __m128i r0 = load(c), r1 = load(c + 1), r2 = load(c + 2), r3 = load(c + 3);
            const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
            const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
            const auto store = [&](size_t k, __m128i v) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(frames[j + k].code.data() + c), v);
            };
            store(0, _mm_unpacklo_epi64(t0, t1));
            store(1, _mm_unpackhi_epi64(t0, t1));
            store(2, _mm_unpacklo_epi64(t2, t3));
            store(3, _mm_unpackhi_epi64(t2, t3));
        }
    }
#endif
    for (; j < n; ++j)
        for (size_t c = 0; c < kDacChannels; ++c) frames[j].code[c] = codes[c][j];
}

}  // namespace

void Firmware::play_frames(uint64_t due) {
    State& s = *state_;
    const bool sine = s.operation == kOpSineOutput;
    const bool tapped = taps_->wants_dac();
    const auto playing = static_cast<uint8_t>((1u << s.channels) - 1);
    constexpr size_t kChunk = 256;
    std::array<std::array<int32_t, kChunk>, kChannels> codes;
    std::array<DacFrame, kChunk> frames;
    while (s.played < due) {
        const uint64_t first = s.played;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, due - first));
        if (sine) {
            // The buffers' samples change nothing when read: a chunk at a
            // time, and the taps given the chunk's frames at once.
            for (int k = 1; k <= s.channels; ++k)
                buffer_samples(k, first, n, codes[static_cast<size_t>(k - 1)].data());
            if (tapped) {
                // The count in a local: the frames' stores cannot change it.
                const auto channels = static_cast<size_t>(s.channels);
                // The channels that do not play give 0s: every frame takes
                // all eight rows.
                for (size_t c = channels; c < kChannels; ++c) std::fill_n(codes[c].begin(), n, 0);
                // The buffers repeat, as long as nothing writes to them.
                const uint32_t period =
                    s.buffer_length > 0 ? static_cast<uint32_t>(s.buffer_length) : 0;
                // The frames' times from the first one's second on, as
                // sample_time() gives them.
                constexpr auto rate = static_cast<uint64_t>(kSampleRateHz);
                Time second = sample_time(first - first % rate);
                uint64_t within = first % rate;
                for (size_t j = 0; j < n; ++j) {
                    DacFrame& frame = frames[j];
                    frame.time = second + static_cast<Time>(within) * kSecond / kSampleRateHz;
                    frame.index = first + j;
                    frame.playing = playing;
                    frame.period = period;
                    if (++within == rate) {
                        within = 0;
                        second += kSecond;
                    }
                }
                frame_codes(codes, n, frames.data());
                taps_->dac_frames(frames.data(), n);
            }
        } else {
            for (size_t j = 0; j < n; ++j) {
                const uint64_t index = first + j;
                DacFrame frame{};
                for (int k = 1; k <= s.channels; ++k) {
                    const auto c = static_cast<size_t>(k - 1);
                    // A source is asked for each count in order, each frame
                    // told before the next count is read (a source may
                    // follow what the DAC played).
                    codes[c][j] = adc_read(k, index);
                    frame.code[c] = codes[c][j];
                }
                if (tapped) {
                    frame.time = sample_time(index);
                    frame.index = index;
                    frame.playing = playing;
                    taps_->dac_frame(frame);
                }
            }
        }
        s.played = first + n;
        if (sine) continue;  // the histories catch up when they must
        // The chunk into the histories.
        for (int k = 1; k <= s.channels; ++k) {
            DacHistory& d = s.dac_of(k);
            const int32_t* from = codes[static_cast<size_t>(k - 1)].data();
            for (size_t done = 0; done < n;) {
                const size_t at = static_cast<size_t>(d.count % kKeptSamples);
                const size_t run = std::min(n - done, kKeptSamples - at);
                std::copy(from + done, from + done + run,
                          d.ring.begin() + static_cast<std::ptrdiff_t>(at));
                done += run;
                d.count += run;
            }
        }
        s.kept = s.played;
    }
}

void Firmware::keep_history() const {
    State& s = *state_;
    if (s.kept >= s.played) return;
    // Only the last kKeptSamples are kept; those before them are never read.
    const uint64_t from = s.played - s.kept > kKeptSamples ? s.played - kKeptSamples : s.kept;
    const bool sine = s.operation == kOpSineOutput;
    for (int k = 1; k <= s.channels; ++k) {
        DacHistory& d = s.dac_of(k);
        uint64_t i = from;
        while (i < s.played) {
            // The ring holds sample i at i % kKeptSamples.
            const size_t at = static_cast<size_t>(i % kKeptSamples);
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(s.played - i, kKeptSamples - at));
            int32_t* out = d.ring.data() + at;
            if (sine) {
                buffer_samples(k, i, n, out);
            } else {
                for (size_t j = 0; j < n; ++j) out[j] = adc_sample(k, i + j);
            }
            i += n;
        }
        d.count = s.played;
    }
    s.kept = s.played;
}

void Firmware::on_memory_write() {
    // Samples played and not yet worked out read the buffers as they stand
    // before the write.
    keep_history();
}

Time Firmware::sample_time(uint64_t index) const {
    // Whole seconds and the rest apart, as samples_due() counts them.
    const uint64_t rate = kSampleRateHz;
    const Time whole = static_cast<Time>(index / rate) * kSecond;
    const Time rest = static_cast<Time>(index % rate) * kSecond / kSampleRateHz;
    return state_->op_start + whole + rest;
}

int32_t Firmware::adc_read(int channel, uint64_t index) const {
    if (taps_)
        if (AdcSource* source = taps_->adc_source(channel))
            return source->adc_sample(channel, index, sample_time(index));
    return adc_sample(channel, index);
}

void Firmware::set_busy(bool busy) {
    board_.set_firmware_busy(busy);
    if (busy == busy_) return;
    busy_ = busy;
    if (taps_)
        for (auto* l : taps_->line_listeners()) l->fw_running(clock_.now(), busy);
}

// --- Observations --------------------------------------------------------

bool Firmware::started() const {
    return state_->phase == Phase::Idle || state_->phase == Phase::Running;
}

bool Firmware::running_operation() const {
    return state_->phase == Phase::Running;
}

std::vector<int32_t> Firmware::dac_samples(int channel) const {
    if (channel < 1 || channel > kChannels) return {};
    keep_history();
    const DacHistory& d = state_->dac_of(channel);
    const uint64_t n = d.count < kKeptSamples ? d.count : kKeptSamples;
    std::vector<int32_t> out;
    out.reserve(n);
    for (uint64_t i = d.count - n; i < d.count; ++i) out.push_back(d.ring[i % kKeptSamples]);
    return out;
}

uint64_t Firmware::dac_sample_count(int channel) const {
    if (channel < 1 || channel > kChannels) return 0;
    keep_history();
    return state_->dac_of(channel).count;
}

std::optional<Firmware::TakenCommand> Firmware::last_command() const {
    return state_->last_command;
}

int Firmware::operations_taken() const {
    return state_->operations_taken;
}
int Firmware::scans_taken() const {
    return state_->scans_taken;
}
uint64_t Firmware::last_scan_start() const {
    return state_->last_scan_start;
}

}  // namespace sim
