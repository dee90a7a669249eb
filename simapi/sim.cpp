// The test double's machine: a sim::Machine made from the Settings, with
// q7sim's ADC sources attached, a recorder on the DAC tap and a typist of
// key scripts, behind the narrow surface of simapi/sim.h.
#include "simapi/sim.h"

#include <algorithm>
#include <array>
#include <deque>
#include <stdexcept>
#include <string>

#include "apps/signals/adc_source.h"
#include "sim/keyscript.h"
#include "sim/machine.h"

namespace q7sim {

namespace {

// The signed 16-bit range to which FunctionSource clips its codes.
constexpr int32_t kAdcMin = -32768;
constexpr int32_t kAdcMax = 32767;

// Carries the settings over one by one. A field not named here keeps the MachineConfig's default,
// so a new setting needs a line here to take effect.
sim::MachineConfig machine_config(const Settings& s) {
    sim::MachineConfig c;
    c.board.present = s.board.present;
    c.board.base_port = s.board.port;
    c.board.id = s.board.id;
    c.board.serial = s.board.serial;
    c.board.window_code = s.board.window_code;
    c.board.sb_code = s.board.sb_code;
    c.board.sb_error = s.board.sb_error;
    c.board.index_no_echo.insert(s.board.index_no_echo.begin(), s.board.index_no_echo.end());
    c.firmware.silent = s.firmware.silent;
    c.firmware.early_command = s.firmware.early_command;
    c.firmware.hang = s.firmware.hang;
    c.firmware.ident0 = s.firmware.ident0;
    c.firmware.ident1 = s.firmware.ident1;
    c.firmware.error = s.firmware.error;
    c.firmware.buffer_length = s.firmware.buffer_length;
    c.firmware.input_area = s.firmware.input_area;
    c.firmware.output_area = s.firmware.output_area;
    c.firmware.op_error = s.firmware.op_error;
    c.virtual_time = true;
    c.start_ticks = s.start_ticks;
    // Zero and negative limits both go in as 0.
    c.time_limit = s.time_limit > 0 ? sim::from_seconds(s.time_limit) : 0;
    return c;
}

// What the DAC channels played in the current or last operation.
class DacRecorder : public sim::DacListener, public sim::LineListener {
   public:
    // Clearing at the start, not at the end, leaves an operation's codes and counts readable until
    // the next one starts.
    void operation_start(sim::Time, uint32_t, int32_t) override {
        for (auto& c : codes_) c.clear();
        counts_.fill(0);
    }
    void dac_frame(const sim::DacFrame& f) override {
        for (int k = 0; k < kChannels; ++k) {
            // Bit k stands for channel k + 1: a mask of 0x05 records channels 1 and 3, at
            // positions 0 and 2. A silent channel gets no entry, so the channels' lists can differ
            // in length.
            if (!(f.playing & (1u << k))) continue;
            // Dropping a block of kDacKept codes at a time means that the remaining codes are
            // moved once in that many samples, not at every sample.
            auto& c = codes_[static_cast<size_t>(k)];
            // Past twice what is kept, the older half goes.
            if (c.size() >= 2 * Machine::kDacKept)
                c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(Machine::kDacKept));
            c.push_back(f.code[static_cast<size_t>(k)]);
            // Counts the dropped codes too, so it can exceed the number of codes still held.
            ++counts_[static_cast<size_t>(k)];
        }
    }
    // Gives the newest kDacKept codes, oldest first, or all if there are fewer. With kDacKept +
    // 300 held, the copy starts at position 300. The channel must be from 1 to kChannels;
    // Machine's methods check that before they call.
    std::vector<int32_t> codes(int channel) const {
        const auto& c = codes_[static_cast<size_t>(channel - 1)];
        const size_t from = c.size() > Machine::kDacKept ? c.size() - Machine::kDacKept : 0;
        return {c.begin() + static_cast<std::ptrdiff_t>(from), c.end()};
    }
    uint64_t count(int channel) const { return counts_[static_cast<size_t>(channel - 1)]; }

   private:
    std::array<std::vector<int32_t>, kChannels> codes_;
    std::array<uint64_t, kChannels> counts_{};
};

// A channel read from the test's function.
class FunctionSource : public sim::AdcSource {
   public:
    // The counter belongs to Impl and is shared by the eight sources, so it must live as long as
    // they do.
    explicit FunctionSource(uint64_t& clipped) : clipped_(clipped) {}
    // Must hold a function while the source is attached, as calling an empty std::function throws;
    // set_adc() attaches the source only then.
    std::function<int32_t(uint64_t)> fn;
    int32_t adc_sample(int, uint64_t index, sim::Time) override {
        const int32_t v = fn(index);
        if (v < kAdcMin || v > kAdcMax) {
            // Counts answers, not distinct samples: an out-of-range code asked for twice adds two.
            ++clipped_;
            return std::clamp(v, kAdcMin, kAdcMax);
        }
        return v;
    }

   private:
    uint64_t& clipped_;
};

// Has to run before a channel is used as an index: channel 0 less 1, cast to size_t, would be a
// huge position.
void check_channel(int channel) {
    if (channel < 1 || channel > kChannels)
        throw std::invalid_argument("bad channel " + std::to_string(channel) + " (want 1 to 8)");
}

}  // namespace

struct Machine::Impl {
    // The order matters: the ADC sources are attached before settings_source notes them, and the
    // typist exists before type() pokes it. A bad ADC setting or key script throws out of the
    // constructor, so no Machine comes into being.
    explicit Impl(const Settings& s) : machine(machine_config(s)) {
        sim::Taps& taps = machine.taps();
        taps.add_dac_listener(&recorder);
        taps.add_line_listener(&recorder);
        machine.bus().set_trace_io(s.trace_io);
        if (!s.adc.empty()) {
            apps::AdcOptions options;
            options.seed = s.seed;
            options.loop = s.adc_loop;
            for (const Adc& a : s.adc) {
                // Puts the setting into the text form that the parser takes: channel 3 with spec S
                // becomes "3=S", and channel 0 becomes "all=S".
                const std::string text =
                    (a.channel == 0 ? std::string("all") : std::to_string(a.channel)) + "=" +
                    a.spec;
                auto parsed = apps::parse_adc_assignment(text);
                // The parser returns either an assignment or a string, and the string is the error
                // message.
                if (auto* error = std::get_if<std::string>(&parsed))
                    throw std::invalid_argument("--adc: " + *error);
                options.assignments.push_back(std::get<apps::AdcAssignment>(parsed));
            }
            apps::Made made = apps::make_adc_sources(options);
            if (!made.error.empty()) throw std::invalid_argument(made.error);
            // The cast is unchecked: it relies on make_adc_sources() handing back an AdcSources.
            // The result shares ownership with the attachment, so the sources stay alive after
            // `made` is gone.
            sources = std::static_pointer_cast<apps::AdcSources>(made.attachment);
            if (sources) sources->attach(machine);
        }
        // Notes what each channel reads after the settings are applied, so that set_adc() can go
        // back to it. Null, the built-in generator, is noted as well.
        for (int k = 1; k <= kChannels; ++k)
            settings_source[static_cast<size_t>(k - 1)] = taps.adc_source(k);
        typist = std::make_unique<sim::KeyTypist>(machine.clock(), machine.bios(), [this] {
            // An empty queue answers NotYet, not an end, because type() may add more steps later.
            if (steps.empty()) return sim::KeyTypist::Next{sim::KeyTypist::Next::NotYet};
            sim::KeyTypist::Next next{sim::KeyTypist::Next::Step, steps.front()};
            steps.pop_front();
            return next;
        });
        typist->start();
        if (!s.keys.empty()) type(s.keys);
    }

    void type(const std::string& script) {
        // The whole script is parsed before anything is queued, so a script with an error leaves
        // the queue as it was. Good steps go behind those still waiting.
        sim::KeyScript parsed = sim::parse_key_script(script);
        if (!parsed.ok()) throw std::invalid_argument("--keys: " + parsed.error);
        steps.insert(steps.end(), parsed.steps.begin(), parsed.steps.end());
        // Poked only once the steps are queued, as the typist may have been told NotYet before.
        typist->poke();
    }

    // Declared before the machine, so that they outlive it: the machine's
    // taps hold them.
    std::shared_ptr<apps::AdcSources> sources;
    DacRecorder recorder;
    // One total for all function sources; replacing a channel's function does not reset it.
    uint64_t function_clipped = 0;
    std::array<FunctionSource, kChannels> function_sources{
        FunctionSource(function_clipped), FunctionSource(function_clipped),
        FunctionSource(function_clipped), FunctionSource(function_clipped),
        FunctionSource(function_clipped), FunctionSource(function_clipped),
        FunctionSource(function_clipped), FunctionSource(function_clipped)};
    std::array<sim::AdcSource*, kChannels> settings_source{};

    sim::Machine machine;

    // After the machine: the typist works its clock and BIOS.
    std::deque<sim::ScriptStep> steps;
    // Last, so that it is destroyed first: its callback reads `steps` through a pointer to this
    // Impl.
    std::unique_ptr<sim::KeyTypist> typist;
};

Machine::Machine(const Settings& settings) : impl_(std::make_unique<Impl>(settings)) {}

Machine::~Machine() = default;

Machine::Use::Use(Machine& machine) : use_(new sim::Machine::Use(machine.impl_->machine)) {}

Machine::Use::~Use() {
    // The cast back is needed because use_ does not carry the real type, without which the
    // destructor would not run.
    delete static_cast<sim::Machine::Use*>(use_);
}

// Holds a Use for as long as the code runs and releases it on every way out. Only sim::Halt
// becomes an Ending; any other exception passes on to the caller.
Ending Machine::run(const std::function<void()>& code) {
    Use use(*this);
    try {
        code();
    } catch (const sim::Halt& h) {
        return {Ending::TimeLimit, h.what()};
    }
    return {};
}

// --- Time ----------------------------------------------------------------------

double Machine::now() const {
    return sim::to_seconds(impl_->machine.clock().now());
}

bool Machine::advance(double seconds) {
    sim::Clock& clock = impl_->machine.clock();
    try {
        // The target is relative to the present simulated time. A Halt on the way gives false, and
        // the clock is not set back.
        clock.run_until(clock.now() + sim::from_seconds(seconds));
    } catch (const sim::Halt&) {
        return false;
    }
    return true;
}

uint32_t Machine::ticks() const {
    return impl_->machine.bios().tick_count();
}

// --- Keys ------------------------------------------------------------------------

bool Machine::press(uint16_t key_word) {
    return impl_->machine.bios().press(key_word);
}

void Machine::type(const std::string& script) {
    impl_->type(script);
}

bool Machine::keys_spent() const {
    // A step leaves the queue when the typist takes it, so an empty queue alone does not show that
    // the last key is done with; the typist is asked too.
    return impl_->steps.empty() && !impl_->typist->key_outstanding();
}

// --- Faults ----------------------------------------------------------------------

void Machine::set_sb_error(bool on) {
    impl_->machine.board().config().sb_error = on;
}

void Machine::set_index_no_echo(const std::vector<uint8_t>& indices) {
    auto& set = impl_->machine.board().config().index_no_echo;
    // The new list replaces the old one rather than adding to it, so an empty list turns the fault
    // off for all indices.
    set.clear();
    set.insert(indices.begin(), indices.end());
}

void Machine::set_firmware_silent(bool on) {
    impl_->machine.firmware().config().silent = on;
}

void Machine::set_firmware_hang(bool on) {
    impl_->machine.firmware().config().hang = on;
}

void Machine::set_op_error(std::optional<uint32_t> error) {
    impl_->machine.firmware().config().op_error = error;
}

// --- The board and its firmware ------------------------------------------------------

bool Machine::dsp_running() const {
    return impl_->machine.board().dsp_running();
}

bool Machine::firmware_started() const {
    return impl_->machine.firmware().started();
}

bool Machine::operation_running() const {
    return impl_->machine.firmware().running_operation();
}

int Machine::commands_taken() const {
    return impl_->machine.firmware().operations_taken();
}

std::optional<Command> Machine::last_command() const {
    const auto c = impl_->machine.firmware().last_command();
    // Nothing to report until the firmware has a last command.
    if (!c) return std::nullopt;
    return Command{c->operation, c->buffer_length, c->scan_channels, sim::to_seconds(c->taken_at)};
}

uint32_t Machine::word(uint32_t byte_address) const {
    return impl_->machine.board().mem_read32(byte_address);
}

void Machine::set_word(uint32_t byte_address, uint32_t value) {
    impl_->machine.board().mem_write32(byte_address, value);
}

uint8_t Machine::reg(uint8_t index) const {
    return impl_->machine.board().reg(index);
}

uint16_t Machine::page() const {
    return impl_->machine.board().page_register();
}

// --- DAC and ADC channels ----------------------------------------------------------------

std::vector<int32_t> Machine::dac(int channel) const {
    check_channel(channel);
    return impl_->recorder.codes(channel);
}

uint64_t Machine::dac_count(int channel) const {
    check_channel(channel);
    // The full count for the operation, while dac() returns at most the last kDacKept codes.
    return impl_->recorder.count(channel);
}

void Machine::set_adc(int channel, std::function<int32_t(uint64_t)> source) {
    check_channel(channel);
    const size_t k = static_cast<size_t>(channel - 1);
    FunctionSource& f = impl_->function_sources[k];
    // The source object stays in its place in the array, so a new function for a channel already
    // attached takes effect without a new pointer.
    f.fn = std::move(source);
    // An empty function puts back what the settings gave the channel, which may be null for the
    // built-in generator.
    impl_->machine.taps().set_adc_source(channel, f.fn ? &f : impl_->settings_source[k]);
}

uint64_t Machine::adc_clipped() const {
    // Adds the clips of the functions to those of the sources from the settings, which exist only
    // if the settings named some.
    return impl_->function_clipped + (impl_->sources ? impl_->sources->clipped() : 0);
}

// --- The trace ------------------------------------------------------------------------------

namespace {
Event event_of(const sim::TraceEvent& e) {
    return {sim::to_seconds(e.time), e.name, e.args};
}
}  // namespace

// Returns copies, which stay valid after clear_trace() or further events.
std::vector<Event> Machine::trace() const {
    std::vector<Event> out;
    for (const auto& e : impl_->machine.trace().events()) out.push_back(event_of(e));
    return out;
}

// Matches the whole name exactly, so "tone" does not find "tone-on".
std::vector<Event> Machine::trace(const std::string& name) const {
    std::vector<Event> out;
    for (const auto& e : impl_->machine.trace().events())
        if (e.name == name) out.push_back(event_of(e));
    return out;
}

void Machine::clear_trace() {
    impl_->machine.trace().clear();
}

}  // namespace q7sim
