// The q7 Python module: the simulated PC, the demo run on it and the board
// library acting on it, for test scripts.
//
// A Machine is made from q7sim's options (the same table, checks and
// messages); run_demo runs the demo through the same session q7sim runs,
// on a machine powered on afresh; inside `with machine:` the brd_*
// functions act on that machine through the simulated platform binding.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "apps/options/option_table.h"
#include "apps/options/options.h"
#include "apps/run/session.h"
#include "apps/signals/adc_source.h"
#include "apps/signals/capture.h"
#include "boardlib/brd.h"
#include "boardlib/brd_testing.h"
#include "sim/machine.h"
#include "sim/pc_ports.h"

namespace py = pybind11;

namespace {

// --- Ctrl-C while the GIL is released -------------------------------------------------

std::atomic<bool> g_interrupted{false};

// Just stores the flag: a signal handler may not call into Python, least of all while the GIL is
// released. The run and advance poll the flag and end on their own.
void on_sigint(int) {
    g_interrupted.store(true);
}

// While alive, SIGINT sets a flag that the run polls; the previous handler
// (Python's) is put back at the end. Only in the main thread, where Python
// takes its signals.
class SigintFlag {
   public:
    // Clears the flag before installing the handler, so a Ctrl-C from an earlier run can't end
    // this one. The destructor leaves the flag as it is, because run_demo reads it after this
    // object is gone.
    SigintFlag() {
        g_interrupted.store(false);
        struct sigaction sa {};
        sa.sa_handler = on_sigint;
        sigemptyset(&sa.sa_mask);
        // Remembered so that the destructor doesn't put back a saved_ that sigaction never filled
        // in.
        installed_ = sigaction(SIGINT, &sa, &saved_) == 0;
    }
    ~SigintFlag() {
        if (installed_) sigaction(SIGINT, &saved_, nullptr);
    }
    // A copy would put the old handler back a second time, perhaps over one installed since.
    SigintFlag(const SigintFlag&) = delete;
    SigintFlag& operator=(const SigintFlag&) = delete;

   private:
    struct sigaction saved_ {};
    bool installed_ = false;
};

// Sets the Python error and throws the C++ exception that carries it. It needs the GIL, so callers
// use it after the block that released it has closed.
[[noreturn]] void raise_keyboard_interrupt() {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
}

// --- A file descriptor's output captured into a string ----------------------------------

class FdCapture {
   public:
    // Points fd at an in-memory file until restore. Working on the descriptor catches output from
    // stdio as well as direct writes. The flush comes first, so that text buffered earlier still
    // goes to the old target and not into the capture.
    explicit FdCapture(int fd) : fd_(fd) {
        std::fflush(nullptr);
        file_ = memfd_create("q7-capture", MFD_CLOEXEC);
        if (file_ < 0) throw std::runtime_error("cannot capture the console: no memfd");
        // The duplicate is the way back to the old target. While saved_ is not negative the
        // redirection is in force, and restore goes by that.
        saved_ = dup(fd_);
        dup2(file_, fd_);
    }
    ~FdCapture() { restore(); }
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    // Ends the capture and returns all that was written. Restoring first matters: it flushes text
    // still in stdio buffers into the file. A second call returns the same text, as the file is
    // read from its start again.
    std::string text() {
        restore();
        std::string out;
        char buf[65536];
        // The writes went through a duplicate of file_, which shares its offset, so the offset
        // stands at the end of the text and must go back to 0.
        lseek(file_, 0, SEEK_SET);
        for (;;) {
            const ssize_t n = read(file_, buf, sizeof buf);
            // 0 is the end of the file; an error also ends the loop and leaves the text read so
            // far.
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

   private:
    // Safe to call twice, from text and then from the destructor: the second call finds saved_ at
    // -1 and does nothing. The flush must precede dup2, or buffered output of the captured run
    // would appear on the real console.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }
    int fd_;
    int file_ = -1;
    int saved_ = -1;
};

// --- ADC channels fed from an array ------------------------------------------------------

// ADC count i of each operation reads code i; after the end 0, or the
// codes again from the start with loop.
class ArraySource : public sim::AdcSource {
   public:
    ArraySource(std::vector<int32_t> codes, bool loop) : codes_(std::move(codes)), loop_(loop) {}
    // Ignores the channel and the time, so one source can feed several channels at once. With
    // codes 5, 6, 7, index 4 gives 0, or with loop 4 % 3 = 1 and so code 6.
    int32_t adc_sample(int, uint64_t index, sim::Time) override {
        // Also keeps the modulo below from dividing by zero.
        if (codes_.empty()) return 0;
        if (index >= codes_.size()) {
            if (!loop_) return 0;
            index %= codes_.size();
        }
        return codes_[index];
    }

   private:
    std::vector<int32_t> codes_;
    bool loop_;
};

// Sets the array sources when the run's attachments are attached, after
// the sources given as text, so that a later array wins over an earlier
// text source.
class ArraysAttachment : public apps::Attachment {
   public:
    explicit ArraysAttachment(std::array<std::shared_ptr<ArraySource>, sim::kAdcChannels> a)
        : arrays_(std::move(a)) {}
    void attach(sim::Machine& machine) override {
        // Channels count from 1 and the slots from 0. An empty slot leaves the channel with
        // whatever source it has. The machine gets a bare pointer, so the shared pointers must
        // outlive its use of the source.
        for (int k = 1; k <= sim::kAdcChannels; ++k)
            if (auto& s = arrays_[static_cast<size_t>(k - 1)])
                machine.taps().set_adc_source(k, s.get());
    }
    void finish(sim::Machine&) override {}

   private:
    std::array<std::shared_ptr<ArraySource>, sim::kAdcChannels> arrays_;
};

// --- What a demo run records ----------------------------------------------------------------

struct Tone {
    // Start and length in seconds of simulated time, and the pitch in hertz.
    double start, hz, seconds;
};

// The DAC frames on q7sim's capture grid and the speaker's tones.
class Recorder : public apps::Attachment, public sim::LineListener {
   public:
    Recorder()
        : grid_([this](uint64_t, const int32_t* codes, size_t count) {
              // The grid hands over whole frames, count of them with kDacChannels codes each. They
              // are stored flat: channel c (from 0) of frame f is at f * kDacChannels + c. The
              // callback holds this, so a Recorder must stay where it was made.
              frames_.insert(frames_.end(), codes, codes + count * sim::kDacChannels);
          }) {}

    // The grid listens to the lines as well as to the DAC. The machine keeps bare pointers to this
    // object, which must therefore live as long as the machine can raise events.
    void attach(sim::Machine& machine) override {
        machine.taps().add_dac_listener(&grid_);
        machine.taps().add_line_listener(&grid_);
        machine.taps().add_line_listener(this);
    }
    // Closes the grid and a tone still sounding at the machine's present time. The recorder stays
    // registered afterwards, so done_ keeps tones from a later advance out of the result.
    void finish(sim::Machine& machine) override {
        end_ = machine.clock().now();
        grid_.finish(end_);
        if (on_) tones_.push_back(tone(end_));
        on_.reset();
        done_ = true;
    }
    void tone_on(sim::Time t, uint16_t divisor) override {
        if (done_) return;
        // A new divisor while a tone sounds ends that tone and starts another at the same instant,
        // so a glide becomes a row of tones without gaps.
        if (on_) tones_.push_back(tone(t));
        on_ = {t, divisor};
    }
    void tone_off(sim::Time t) override {
        // Switching off a silent speaker records nothing; tone below also relies on on_ being set.
        if (done_ || !on_) return;
        tones_.push_back(tone(t));
        on_.reset();
    }

    std::vector<int32_t> frames_;
    std::vector<Tone> tones_;
    std::optional<sim::Time> origin() const { return grid_.origin(); }

   private:
    // Describes the sounding tone as if it ended at until; on_ must hold a value. A divisor of 0
    // counts as 65536, as in the PIT, which gives about 18.2 Hz; 1193 gives about 1000 Hz.
    Tone tone(sim::Time until) const {
        const double d = on_->second ? on_->second : 65536.0;
        return {sim::to_seconds(on_->first), 1193180.0 / d, sim::to_seconds(until - on_->first)};
    }
    apps::DacGrid grid_;
    // Start time and divisor of the tone now sounding; empty while the speaker is silent.
    std::optional<std::pair<sim::Time, uint16_t>> on_;
    sim::Time end_ = 0;
    bool done_ = false;
};

// --- Knobs -------------------------------------------------------------------------------------

// Options that are not the machine's: the run's keys are run_demo's, and
// the files and displays are what the result gives back instead.
bool machine_knob(std::string_view group, std::string_view name) {
    // Goes by the group names of the option table, so a new option in one of these groups becomes
    // a knob without a change here, while a renamed group would lose its knobs.
    if (group == "Board" || group == "Firmware" || group == "ADC sources") return true;
    return name == "trace-io";
}

std::string knob_text(const py::handle& v) {
    // Tested before int, because Python's bool is a subclass of int and True would otherwise pass
    // as the text "True".
    if (py::isinstance<py::bool_>(v)) throw py::type_error("not a flag");
    // An int goes over in decimal: 0x24 becomes "36".
    if (py::isinstance<py::int_>(v)) return py::str(v).cast<std::string>();
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    if (py::isinstance<py::float_>(v)) return py::str(v).cast<std::string>();
    throw py::type_error("a knob's value is an int or a str");
}

// The knobs as q7sim's command line, read by q7sim's own parser.
apps::SimOptions parse_knobs(const py::kwargs& knobs) {
    // The first entry stands for the program name, as in a real argv.
    std::vector<std::string> args{"q7sim"};
    for (const auto& [key, value] : knobs) {
        std::string name = key.cast<std::string>();
        // Python keywords can't hold a dash: board_id becomes board-id.
        for (char& c : name)
            if (c == '_') c = '-';
        // An unknown name gives no spec and is not refused here. It goes on to the parser, whose
        // own message the caller then sees.
        const apps::OptionSpec* spec = apps::find_option(name);
        if (spec && !machine_knob(spec->group, name))
            throw py::value_error("--" + name + ": not a knob of q7.Machine");
        const std::string opt = "--" + name;
        if (spec && spec->takes == apps::Takes::Flag) {
            if (!py::isinstance<py::bool_>(value))
                throw py::value_error(opt + ": a flag: True or False");
            // False adds nothing, which is the same as leaving the flag out.
            if (value.cast<bool>()) args.push_back(opt);
            continue;
        }
        if (spec && spec->takes == apps::Takes::Values &&
            (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value))) {
            // One argument per item: index_no_echo=[16, 17] becomes --index-no-echo=16 and
            // --index-no-echo=17. An empty list adds none.
            for (const auto& item : value) args.push_back(opt + "=" + knob_text(item));
            continue;
        }
        // A bool for an option that isn't a flag, or for an unknown name: True passes the bare
        // option on for the parser to judge, False leaves it out.
        if (py::isinstance<py::bool_>(value)) {
            if (value.cast<bool>()) args.push_back(opt);
            continue;
        }
        args.push_back(opt + "=" + knob_text(value));
    }
    // --trace-io serves --trace, which is the result's trace here.
    for (const auto& a : args)
        if (a == "--trace-io") {
            // The loop must end right after this: push_back may move the vector's storage and
            // leave the loop's iterators dangling.
            args.push_back("--trace=/dev/null");
            break;
        }
    // These pointers go into the strings of args, which must not change from here until the parser
    // has returned.
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    apps::ParsedOptions parsed =
        apps::parse_sim_options(static_cast<int>(argv.size()), argv.data());
    if (parsed.outcome == apps::ParsedOptions::Error) throw py::value_error(parsed.text);
    // Outcomes that are neither an error nor a run, where q7sim would do something else than start
    // the machine, make no sense for a constructor.
    if (parsed.outcome != apps::ParsedOptions::Run) throw py::value_error("not a knob");
    return std::move(parsed.options);
}

// --- The machine -------------------------------------------------------------------------------

class PyMachine;
// The machine the board library's state belongs to: entering another one
// starts the library afresh, as a program starting on it would.
const PyMachine* g_library_machine = nullptr;

// Holds Python objects, so it may be made, filled and destroyed only with the GIL held. run_demo
// therefore collects the text in plain strings first and fills this in afterwards.
struct RunResult {
    std::string console;
    std::string messages;
    int status = 0;
    py::list trace;
    py::array_t<int32_t> dac;
    py::array_t<double> dac_times;
    py::list speaker;
};

// Copies the events into new Python tuples, so the list stays valid when the machine is replaced.
py::list trace_list(const sim::Trace& trace) {
    py::list out;
    for (const auto& e : trace.events())
        out.append(py::make_tuple(sim::to_seconds(e.time), e.name, e.args));
    return out;
}

// Keeps the knobs and ADC sources for good, while the simulated machine itself is replaced at each
// power-on. Three ways lead to it: run_demo on a fresh machine, the brd_* functions between enter
// and exit, and advance, which works inside or outside the `with` block.
class PyMachine {
   public:
    explicit PyMachine(const py::kwargs& knobs) : options_(parse_knobs(knobs)) {
        // Set after parsing, so it holds whatever the knobs say.
        options_.machine.virtual_time = true;
        power_on();
    }
    ~PyMachine() {
        // Otherwise a later PyMachine at the same address would be taken for this one, and enter
        // would keep the old library state.
        if (g_library_machine == this) g_library_machine = nullptr;
    }

    // A text source joins extra_, an array fills the slots of its channels. Both take effect at
    // once on the present machine and again at each later power-on.
    void set_adc(const py::object& channel, const py::object& source, bool loop) {
        // The text form lets 1 and "1" mean the same channel.
        std::string ch = py::str(channel).cast<std::string>();
        if (py::isinstance<py::str>(source)) {
            // Builds the same text the adc knob takes: channel 1 and "sine:250:1500" give
            // "1=sine:250:1500".
            auto a = apps::parse_adc_assignment(ch + "=" + source.cast<std::string>());
            if (auto* e = std::get_if<std::string>(&a)) throw py::value_error("--adc: " + *e);
            apps::AdcAssignment got = std::get<apps::AdcAssignment>(a);
            got.source = "set_adc";
            // Arrays are attached after text sources and would win, so an earlier array must leave
            // its slot for this later text to count. Channel 0 means all of them.
            for (int k = 1; k <= sim::kAdcChannels; ++k)
                if (got.channel == 0 || got.channel == k) arrays_[static_cast<size_t>(k - 1)] = {};
            extra_.push_back(std::move(got));
            // There is one loop setting for all text sources together, the knobs' included; once
            // set it stays set.
            loop_ = loop_ || loop;
        } else {
            // Converts lists and other number types to a contiguous int32 array, so that data()
            // can be read straight through. What can't be converted gives an empty object, refused
            // below along with arrays of more than one dimension.
            auto codes =
                py::array_t<int32_t, py::array::c_style | py::array::forcecast>::ensure(source);
            if (!codes || codes.ndim() != 1)
                throw py::value_error("set_adc: a SPEC text or a 1-D array of codes");
            int k0 = 1, k1 = sim::kAdcChannels;
            if (ch != "all" && ch != "0") {
                // Reached with text as well as numbers: "3" converts to 3, and text that is no
                // number raises Python's own error.
                const int k = py::int_(channel).cast<int>();
                if (k < 1 || k > sim::kAdcChannels)
                    throw py::value_error("set_adc: channel " + ch + " (want 1 to 8 or all)");
                k0 = k1 = k;
            }
            const int32_t* p = codes.data();
            std::vector<int32_t> v(p, p + codes.size());
            // Out-of-range codes are pulled to the nearest limit: 40000 becomes 32767.
            for (auto& x : v) x = std::clamp(x, apps::kAdcMin, apps::kAdcMax);
            // All chosen channels share one source, which works because ArraySource keeps no state
            // per channel or per read.
            auto s = std::make_shared<ArraySource>(std::move(v), loop);
            for (int k = k0; k <= k1; ++k) arrays_[static_cast<size_t>(k - 1)] = s;
        }
        attach_adc(*machine_);
    }

    // Runs the demo on a fresh machine in three stages: prepare the session with the GIL held, run
    // it with the GIL released and the console captured, then build the Python result. The machine
    // stays afterwards for trace, memory and advance.
    RunResult run_demo(const std::string& keys) {
        // A run replaces the machine, which the `with` block still has as the current one.
        if (in_use_) throw std::runtime_error("run_demo: not inside `with machine:`");
        apps::SimOptions o = options_;
        // The keys go through q7sim's own check of a script.
        {
            // A single argument, so spaces in the script need no quoting.
            const std::string arg = "--keys=" + keys;
            const char* argv[] = {"q7sim", arg.c_str()};
            apps::ParsedOptions p = apps::parse_sim_options(2, argv);
            if (p.outcome == apps::ParsedOptions::Error) throw py::value_error(p.text);
            o.script = p.options.script;
        }
        apps::Session session;
        session.program = "q7sim";
        session.have_script = true;
        session.script = o.script;
        session.trace_io = o.trace_io;
        session.host_signals = false;
        // The session polls this flag, which SigintFlag's handler sets during the run.
        session.interrupted = [] { return g_interrupted.load(); };

        // Without ADC sources: here they come as attachments of the session, and attaching them
        // now as well would do it twice.
        power_on(false);
        session.on_machine = machine_.get();
        // Text sources go in before the arrays, the same order as in attach_adc, so an array wins
        // over a text source for the same channel.
        if (auto adc = adc_sources()) session.attachments.push_back(adc);
        session.attachments.push_back(std::make_shared<ArraysAttachment>(arrays_));
        auto recorder = std::make_shared<Recorder>();
        session.attachments.push_back(recorder);
        // The machine outlives this call and keeps bare pointers to the recorder, so the recorder
        // must not go with the session.
        keep_.push_back(recorder);

        RunResult r;
        int status = 0;
        std::string console, messages;
        {
            // No Python object may be touched in this block. Its objects go in reverse order: the
            // descriptors are put back, then the old SIGINT handler, and last the GIL is taken
            // again.
            py::gil_scoped_release nogil;
            SigintFlag flag;
            FdCapture out(1), err(2);
            // The demo must find the library as a newly started program would, whatever earlier
            // brd_* calls left in it.
            brd_reset_state_for_tests();
            // The library's state now belongs to no PyMachine, so the next enter starts it afresh,
            // even on this machine.
            g_library_machine = nullptr;
            status = apps::run_session(session);
            // Read inside the block, since text also puts the real descriptor back.
            console = out.text();
            messages = err.text();
        }
        // The demo's last words stay as it left them; the library is the
        // next program's.
        brd_reset_state_for_tests();
        // Both are needed: a Ctrl-C that lands after the run has ended by itself doesn't throw its
        // result away.
        if (status == apps::kInterruptedStatus && g_interrupted.load()) raise_keyboard_interrupt();
        r.console = console;
        r.messages = messages;
        r.status = status;
        r.trace = trace_list(machine_->trace());
        // The codes are stored flat: 80 of them in 8 channels are 10 frames. The array below is
        // row by row, the same order, so a plain copy fills it.
        const size_t frames = recorder->frames_.size() / sim::kDacChannels;
        r.dac = py::array_t<int32_t>({frames, static_cast<size_t>(sim::kDacChannels)});
        std::copy(recorder->frames_.begin(), recorder->frames_.end(), r.dac.mutable_data());
        r.dac_times = py::array_t<double>(frames);
        // Frame i lies i periods after the grid's origin: at 100 us a frame, frame 10 comes 1 ms
        // after it. Each time is worked out from i, not added up, so rounding doesn't build up.
        const sim::Time origin = recorder->origin().value_or(0);
        for (size_t i = 0; i < frames; ++i)
            r.dac_times.mutable_data()[i] =
                sim::to_seconds(origin + static_cast<sim::Time>(i) * apps::kFramePeriod);
        for (const auto& t : recorder->tones_)
            r.speaker.append(py::make_tuple(t.start, t.hz, t.seconds));
        return r;
    }

    // Refuses a second entry, even on the same machine. The library is reset only when its state
    // belongs to another machine or to none, so a board opened in one `with` block is still open
    // in the next one on the same machine.
    void enter() {
        if (in_use_) throw std::runtime_error("the machine is in use already");
        if (g_library_machine != this) brd_reset_state_for_tests();
        g_library_machine = this;
        use_.emplace(*machine_);
        in_use_ = true;
    }
    // Leaves g_library_machine alone, which is what lets a later enter carry on with the library's
    // state.
    void exit() {
        use_.reset();
        in_use_ = false;
    }

    void advance(double seconds) {
        if (seconds < 0) throw py::value_error("advance: seconds must not be negative");
        sim::Machine& m = *machine_;
        const sim::Time until = m.clock().now() + sim::from_seconds(seconds);
        bool interrupted = false;
        {
            py::gil_scoped_release nogil;
            SigintFlag flag;
            // Makes the machine current for the firmware's run, also when called outside a `with`
            // block; the previous one comes back at the end.
            sim::Machine::Use use(m);
            // In slices, so that Ctrl-C is seen within one.
            constexpr sim::Time kSlice = 10 * sim::kMillisecond;
            while (m.clock().now() < until) {
                if (g_interrupted.load()) {
                    interrupted = true;
                    break;
                }
                // The last slice is cut to end exactly at the target: 25 ms run as 10, 10 and 5.
                const sim::Time next = std::min(until, m.clock().now() + kSlice);
                m.clock().run_until(next);
            }
        }
        // Raised here, after the block has taken the GIL back. The clock stands at the end of a
        // whole slice, so the machine can go on from there.
        if (interrupted) raise_keyboard_interrupt();
    }

    py::array_t<uint8_t> memory(uint32_t address, uint32_t count) {
        // Without a board there is no memory to read, and board() must not be asked for one.
        if (!machine_->has_board()) throw std::runtime_error("memory: the machine has no board");
        py::array_t<uint8_t> out(count);
        for (uint32_t i = 0; i < count; ++i)
            out.mutable_data()[i] = machine_->board().mem_read8(address + i);
        return out;
    }

    py::list trace() const { return trace_list(machine_->trace()); }
    double time() const { return sim::to_seconds(machine_->clock().now()); }
    sim::Machine& sim() { return *machine_; }

   private:
    // Replaces the machine, so its trace, memory and clock start anew. Not allowed while in use,
    // because use_ refers to the machine that would be destroyed.
    void power_on(bool with_adc = true) {
        if (in_use_) throw std::runtime_error("the machine is in use");
        machine_ = std::make_unique<sim::Machine>(options_.machine);
        machine_->bus().set_trace_io(options_.trace_io);
        if (with_adc) attach_adc(*machine_);
    }

    // The sources given as text (the knobs', then set_adc's), read as q7sim
    // reads them.
    std::shared_ptr<apps::Attachment> adc_sources() {
        // Works on a copy, so the knobs' own list doesn't grow with each call. The knobs'
        // assignments come first and set_adc's after them, in the order they were given.
        apps::AdcOptions adc = options_.signals.adc;
        adc.loop = adc.loop || loop_;
        adc.assignments.insert(adc.assignments.end(), extra_.begin(), extra_.end());
        // No text source at all: callers take null to mean that there is nothing to attach.
        if (adc.assignments.empty()) return nullptr;
        apps::Made made = apps::make_adc_sources(adc);
        if (!made.error.empty()) throw py::value_error(made.error);
        // The sources must live as long as a machine may read them, so keep_ holds them until this
        // object goes.
        if (made.attachment) keep_.push_back(made.attachment);
        return made.attachment;
    }

    // Text first, arrays second: for a channel with both, the array is set last and wins. set_adc
    // empties a slot when a later text should win.
    void attach_adc(sim::Machine& m) {
        if (auto adc = adc_sources()) adc->attach(m);
        for (int k = 1; k <= sim::kAdcChannels; ++k)
            if (auto& s = arrays_[static_cast<size_t>(k - 1)]) m.taps().set_adc_source(k, s.get());
    }

    apps::SimOptions options_;
    std::vector<apps::AdcAssignment> extra_;
    bool loop_ = false;
    std::array<std::shared_ptr<ArraySource>, sim::kAdcChannels> arrays_{};
    // Declared before machine_ and so destroyed after it: the sources and recorders the machine
    // points to outlive it. New entries are added at each run and each attaching of text sources.
    std::vector<std::shared_ptr<void>> keep_;
    std::unique_ptr<sim::Machine> machine_;
    // Declared after machine_ and so destroyed first, which ends the use before the machine goes.
    std::optional<sim::Machine::Use> use_;
    bool in_use_ = false;
};

// The board library acts on the current machine only.
void need_machine() {
    // Without this check the simulated platform binding would quietly make a default machine of
    // its own, and the call would act on a board the script never asked for.
    if (!sim::Machine::current())
        throw std::runtime_error("no machine: call the brd_ functions inside `with machine:`");
}

// Wraps a library function so that the machine check runs before each call. It takes a plain
// function pointer to deduce the result and argument types; the + before the lambdas below makes
// such a pointer of them.
template <typename R, typename... A>
std::function<R(A...)> on_machine(R (*f)(A...)) {
    return [f](A... args) {
        need_machine();
        return f(args...);
    };
}

// A real-mode far pointer as Python sees it: (segment, offset), both plain ints.
py::tuple far(FarPtr p) {
    return py::make_tuple(p.seg, p.off);
}

}  // namespace

// Every brd_* binding but brd_error_text goes through on_machine. Functions that write through
// pointers get local buffers here and return their code together with the contents, so no pointer
// reaches Python.
PYBIND11_MODULE(q7, m) {
    m.doc() =
        "The simulated PC with the QUORLAN-7x board, the demo run on it, and the board\n"
        "library (brd_*) acting on it.\n\n"
        "    machine = q7.Machine(board_id=0x24, fw_op_error=-3)\n"
        "    result = machine.run_demo('1 <Enter> ... <Esc>')\n"
        "    with machine:\n"
        "        code = q7.brd_open(0x350)\n";

    py::class_<RunResult>(m, "RunResult", "What a run of the demo left: see Machine.run_demo.")
        .def_readonly("console", &RunResult::console, "What the demo printed (str).")
        .def_readonly("messages", &RunResult::messages,
                      "What q7sim would print on stderr for the run (str).")
        .def_readonly("status", &RunResult::status, "The exit status (int), as q7sim's.")
        .def_readonly("trace", &RunResult::trace,
                      "The events as (time_s, event, detail) tuples, as q7sim's --trace.")
        .def_readonly("dac", &RunResult::dac,
                      "The DAC codes, numpy int32 of shape (frames, 8): q7sim's --dac-csv grid,\n"
                      "one frame per 100 us from the DSP's first release.")
        .def_readonly("dac_times", &RunResult::dac_times,
                      "The simulated time of each frame in seconds (numpy float64).")
        .def_readonly("speaker", &RunResult::speaker,
                      "The speaker's tones as (start_s, hz, seconds) tuples.")
        .def("__repr__", [](const RunResult& r) {
            return "<q7.RunResult status=" + std::to_string(r.status) +
                   " frames=" + std::to_string(r.dac.shape(0)) + ">";
        });

    py::class_<PyMachine>(m, "Machine",
                          "A simulated PC with the board, its firmware and the demo's keyboard.\n\n"
                          "Machine(**knobs): the knobs are q7sim's options of the board, the\n"
                          "firmware and the ADC sources, with '_' for '-': board_id=0x24,\n"
                          "no_board=True, fw_silent=True, fw_op_error=-3, index_no_echo=[0x10],\n"
                          "adc=['1=sine:250:1500'], trace_io=True. A flag takes True or False,\n"
                          "a repeatable option a list. A bad knob raises ValueError with\n"
                          "q7sim's own message. The machine runs in virtual time.")
        .def(py::init<const py::kwargs&>())
        .def("set_adc", &PyMachine::set_adc, py::arg("channel"), py::arg("source"),
             py::arg("loop") = false,
             "Feeds ADC channel `channel` (1..8 or 'all') from `source`: q7sim's SPEC\n"
             "text ('sine:250:1500', 'wav:in.wav:2', 'dac:3'), or a 1-D numpy array of\n"
             "codes, count i of each operation reading code i (clipped to -32768..32767),\n"
             "0 after the end or the codes again with loop=True (loop also makes sound\n"
             "files start again). A later source for a channel replaces an earlier one.")
        .def("run_demo", &PyMachine::run_demo, py::arg("keys"),
             "Powers the machine on afresh and runs the demo in virtual time, typing\n"
             "`keys` (q7sim's --keys syntax), as q7sim does with the same knobs; returns\n"
             "a RunResult (console, status, trace, dac, dac_times, speaker, messages).\n"
             "The machine is left as the run left it (trace(), memory()). The GIL is\n"
             "released meanwhile; Ctrl-C ends the run with KeyboardInterrupt.")
        .def(
            "__enter__",
            [](PyMachine& self) -> PyMachine& {
                self.enter();
                // pybind11 finds the Python object that already holds this machine, so `with
                // machine as m:` names the same object and no copy is made.
                return self;
            },
            "Makes this the machine the brd_* functions act on.")
        .def(
            "__exit__",
            [](PyMachine& self, const py::args&) {
                self.exit();
                // False tells Python not to swallow an exception raised inside the `with` block.
                return false;
            },
            "The brd_* functions act on no machine again.")
        .def("advance", &PyMachine::advance, py::arg("seconds"),
             "Lets `seconds` of simulated time pass, the firmware acting meanwhile. The\n"
             "GIL is released; Ctrl-C stops it with KeyboardInterrupt, the machine usable.")
        .def("memory", &PyMachine::memory, py::arg("address"), py::arg("count"),
             "`count` bytes of board memory from byte address `address`, as the DSP\n"
             "sees them (numpy uint8).")
        .def("trace", &PyMachine::trace,
             "The machine's events since power-on as (time_s, event, detail) tuples.")
        .def_property_readonly("time", &PyMachine::time, "The simulated time in seconds.");

    // The board library's error codes.
    m.attr("BRD_OK") = BRD_OK;
    m.attr("BRD_ERR_PARAM") = BRD_ERR_PARAM;
    m.attr("BRD_ERR_WINDOW_OFF") = BRD_ERR_WINDOW_OFF;
    m.attr("BRD_ERR_HARDWARE") = BRD_ERR_HARDWARE;
    m.attr("BRD_ERR_NOT_OPEN") = BRD_ERR_NOT_OPEN;
    m.attr("BRD_ERR_NOT_FOUND") = BRD_ERR_NOT_FOUND;
    m.attr("BRD_ERR_NOT_ALLOWED") = BRD_ERR_NOT_ALLOWED;
    m.attr("BRD_ERR_ADDRESS") = BRD_ERR_ADDRESS;
    m.attr("BRD_READ_FAILED") = BRD_READ_FAILED;
    m.attr("BRD_ERROR_TEXT_MAX") = BRD_ERROR_TEXT_MAX;

    // The board library: each returns what the C++ function returns; what
    // it writes through a pointer comes back in a tuple after it.
    m.def("brd_set_error", on_machine(+[](int16_t c) { return brd_set_error(c); }), py::arg("code"),
          "Stores code as the last error, sets the error flag when negative; returns code.");
    m.def("brd_last_error", on_machine(+[] { return brd_last_error(); }),
          "The last error recorded; -10 before any operation.");
    m.def("brd_error_flag", on_machine(+[] { return brd_error_flag(); }),
          "1 once any negative code has been recorded, until brd_clear_error_flag.");
    m.def("brd_clear_error_flag", on_machine(+[] { brd_clear_error_flag(); }),
          "Sets the error flag back to 0; the last error stays.");
    m.def(
        "brd_error_text",
        [](int16_t code) {
            // Not wrapped by on_machine: it looks up the code it is given and not the library's
            // last error. The buffer has the size the library names for its texts and starts
            // zeroed.
            char text[BRD_ERROR_TEXT_MAX] = {};
            brd_error_text(code, text);
            return std::string(text);
        },
        py::arg("code"),
        "The text the library writes for code: 'Q7X-API error>> ' and its text\n"
        "('invalid error code' for an unlisted one, where the C++ function returns -1).\n"
        "Needs no machine.");
    m.def("brd_last_error_text", on_machine(+[] {
              char text[BRD_ERROR_TEXT_MAX] = {};
              brd_last_error_text(text);
              return std::string(text);
          }),
          "brd_error_text of the last error.");
    m.def("brd_base_port", on_machine(+[] { return brd_base_port(); }),
          "The base port, 0 when unset.");
    m.def("brd_window_segment", on_machine(+[] { return brd_window_segment(); }),
          "The window segment, 0 when unset.");
    m.def("brd_board_type", on_machine(+[] { return brd_board_type(); }),
          "The board type, 0 when unset.");
    m.def("brd_sb_base_raw", on_machine(+[] { return brd_sb_base_raw(); }),
          "The SB base word, 0 when unset.");
    m.def("brd_board_name", on_machine(+[] {
              char name[16] = {};
              const int16_t c = brd_board_name(name);
              // On failure the name is None, so a script can't take an unfilled buffer for an
              // empty name.
              return py::make_tuple(c, c == BRD_OK ? py::object(py::str(name)) : py::none());
          }),
          "(code, name): 0 and the open board's model name, or -10 and None; recorded.");
    m.def("brd_close", on_machine(+[] { return brd_close(); }),
          "Clears the four state words; touches no port. Returns 0, recorded.");
    m.def("brd_open", on_machine(+[](uint16_t port) { return brd_open(port); }), py::arg("port"),
          "Finds a board of a known type at port; returns 0, -1, -5 or -11, recorded.");
    m.def("brd_read_id", on_machine(+[] {
              uint8_t id[2] = {};
              const int16_t c = brd_read_id(id);
              // The two bytes are handed out only with BRD_OK; on failure None stands in place of
              // the zeros they started with.
              return py::make_tuple(
                  c, c == BRD_OK ? py::object(py::make_tuple(id[0], id[1])) : py::none());
          }),
          "(code, (serial, id)) or (code, None) on failure; 0, -5 or -10, recorded.");
    m.def("brd_port_choice", on_machine(+[](int16_t i) { return brd_port_choice(i); }),
          py::arg("i"), "The i-th allowed base port of the open board's type, 0 for none.");
    m.def("brd_window_choice", on_machine(+[](int16_t i) { return brd_window_choice(i); }),
          py::arg("i"), "Window segment of window select code i (0..7), 0 out of range.");
    m.def("brd_sb_choice_m", on_machine(+[](int16_t i) { return brd_sb_choice_m(i); }),
          py::arg("i"), "SB base of SB select code i (0..7) on type 0x5100, 0 out of range.");
    m.def("brd_sb_choice", on_machine(+[](int16_t i) { return brd_sb_choice(i); }), py::arg("i"),
          "The i-th SB base (0..3) of the other types, 0 out of range.");
    m.def("brd_select_reg", on_machine(+[](uint16_t i) { return brd_select_reg(i); }),
          py::arg("index"), "Writes index to the index port, reads it back; 0, -5 or -10.");
    m.def("brd_write_reg", on_machine(+[](uint16_t i, uint16_t v) { return brd_write_reg(i, v); }),
          py::arg("index"), py::arg("value"),
          "Writes value to register index with read-back; 0, -5 or -10.");
    m.def("brd_read_reg", on_machine(+[](uint16_t i) { return brd_read_reg(i); }), py::arg("index"),
          "Reads register index: its byte, or 0xFF00 on failure (code recorded).");
    m.def("brd_status", on_machine(+[] { return brd_status(); }),
          "Status register 0x10 masked with 0xC1, or 0xFF00 on failure.");
    m.def("brd_sb_error", on_machine(+[] { return brd_sb_error(); }),
          "Status bit 7 (SB error): 1 or 0, or the negative code.");
    m.def("brd_status_bit0", on_machine(+[] { return brd_status_bit0(); }),
          "Status bit 0: 1 or 0, or the negative code.");
    m.def("brd_status_bit6", on_machine(+[] { return brd_status_bit6(); }),
          "Status bit 6: 1 or 0, or the negative code.");
    m.def("brd_zero_reg10", on_machine(+[] { return brd_zero_reg10(); }),
          "Writes 0 to register 0x10; 0, -5 or -10.");
    m.def("brd_zero_reg20", on_machine(+[] { return brd_zero_reg20(); }),
          "Writes 0 to register 0x20; 0, -5 or -10.");
    m.def("brd_zero_reg30", on_machine(+[] { return brd_zero_reg30(); }),
          "Writes 0 to register 0x30; 0, -5 or -10.");
    m.def("brd_check_word_address",
          on_machine(+[](uint32_t a) { return brd_check_word_address(a); }),
          py::arg("word_address"),
          "0, -13 outside the open type's address area, -1 for no known type.");
    m.def("brd_check_address", on_machine(+[](uint32_t a) { return brd_check_address(a); }),
          py::arg("byte_address"), "brd_check_word_address of byte_address >> 2; 0, -1, -10, -13.");
    m.def("brd_set_window", on_machine(+[](uint16_t s) { return brd_set_window(s); }),
          py::arg("segment"), "Moves the window to segment (0: off); 0, -1, -5 or -10.");
    m.def("brd_window_off", on_machine(+[] { return brd_window_off(); }),
          "Switches the window off; 0, -5 or -10.");
    m.def("brd_translate", on_machine(+[](uint32_t a) {
              // Page and pointer start at zero and are returned with any code, so a script must
              // look at the code before it uses them.
              uint16_t page = 0;
              FarPtr p{0, 0};
              const int16_t c = brd_translate(a, &page, &p);
              return py::make_tuple(c, page, far(p));
          }),
          py::arg("byte_address"),
          "(code, page, (segment, offset)) of byte_address; no port access.");
    m.def("brd_map_pointer", on_machine(+[](uint32_t a) {
              // As with brd_translate, the pointer starts as 0:0 and comes back whatever the code
              // says.
              FarPtr p{0, 0};
              const int16_t c = brd_map_pointer(a, &p);
              return py::make_tuple(c, far(p));
          }),
          py::arg("byte_address"),
          "(code, (segment, offset)): brd_translate, then the page register written.");
    m.def("brd_get_sb_base", on_machine(+[] { return brd_get_sb_base(); }),
          "The SB base port, 0 when none is selected, or -10.");
    m.def("brd_set_sb_base", on_machine(+[](uint16_t b) { return brd_set_sb_base(b); }),
          py::arg("base"), "Selects the SB base; 0, -1, -5 or -10.");
    m.def("brd_sb_zero_818", on_machine(+[] { return brd_sb_zero_818(); }),
          "Writes 0 to SB port 0x818; 0, -10 or -12.");
    m.def("brd_sb_zero_801", on_machine(+[] { return brd_sb_zero_801(); }),
          "Type 0x5100: select code 0 to register 0xE2; else 0 to port 0x801.");
    m.def("brd_sb_zero_800", on_machine(+[] { return brd_sb_zero_800(); }),
          "Writes 0 to SB port 0x800 (no port access on type 0x5100).");
    m.def("brd_sb_read_bit0", on_machine(+[] { return brd_sb_read_bit0(); }),
          "Bit 0 of SB port 0x800; 0, 1, -10 or -12.");
}
