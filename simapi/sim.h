// The simulated PC with a QUORLAN-7x board, as a test double for a program
// of one's own: its tests link the simulated PC's library (libq7sim) in place
// of the Linux ISA binding and drive the machine through this header.
//
//   #include <q7/brd.h>
//   #include <q7/sim.h>
//
//   TEST(MyRoutine, FailsOnAnSbError) {
//       q7sim::Settings s;
//       s.board.sb_error = true;
//       q7sim::Machine m(s);
//       q7sim::Machine::Use use(m);       // platform.h now talks to m
//       EXPECT_EQ(my_routine(), MY_ERR_SB);
//       EXPECT_EQ(m.trace("fw-start").size(), 0u);
//   }
//
// What q7sim(1) does with its options a test does with Settings: the board
// (type, ID, serial, port, window and SB select codes, faults), the
// firmware's answers and faults, the ADC sources (q7sim's --adc specs, a
// sound file among them), a key script, the BIOS tick count at power-on.
// The machine runs in virtual time: the clock moves only by what the
// program's accesses cost and, while the program polls with nothing to see,
// jumps to the next thing due, so a one-second wait takes microseconds and
// every run is the same. Times are seconds of simulated time since
// power-on.
//
// While no Machine is current, the simulated PC's library talks to a
// machine of its own with the default Settings (the board of type 0x0100
// at 0x350, serial 0x2A, no time limit), made at the first access: a
// program linked with libq7sim instead of the ISA binding runs on it as it
// is.
//
// One thread: a machine, and the program code that talks to it, belong to
// the thread that made it.
#ifndef Q7_SIM_H
#define Q7_SIM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "q7/export.h"

namespace q7sim {

// The DAC and ADC channels are 1..8.
constexpr int kChannels = 8;
// The firmware's sample clock: one DAC code and one ADC reading per channel
// per tick.
constexpr int kSampleRateHz = 10000;

// The board in the PC (q7sim's --no-board, --board-port, --board-id,
// --serial, --window-code, --sb-code, --sb-error, --index-no-echo).
struct Board {
    bool present = true;
    uint16_t port = 0x350;
    // Its ID byte: 0x01 (type 0x0100, "QUORLAN-71"), 0x24 (0x2400,
    // "QUORLAN-71Z"), 0x51 (0x5100, "QUORLAN-71M"); any other byte is a
    // board that brd_open does not know.
    uint8_t id = 0x01;
    uint8_t serial = 0x2A;
    // Select codes at power-on, 0..7: the window at 0xD000 (code 4), and
    // on type 0x5100 the SB base 0x240 (code 4).
    uint8_t window_code = 4;
    uint8_t sb_code = 4;
    // Faults: status bit 7 (the SB error) set; writing one of these bytes to
    // the index port latches it with bit 7 flipped, so it does not read back.
    bool sb_error = false;
    std::vector<uint8_t> index_no_echo;
};

// The firmware on the board's DSP (q7sim's --fw-* options). Unset answers
// are its own: ident0 0x101, ident1 0x100, error 0, buffer_length 10000,
// input_area 0x2000, output_area 0x4000 (board word addresses).
struct Firmware {
    bool silent = false;         // never answers after a release
    bool early_command = false;  // command = 0 before ident0
    bool hang = false;           // never ends an operation
    std::optional<uint32_t> ident0, ident1, error, buffer_length, input_area, output_area;
    std::optional<uint32_t> op_error;  // error at each operation's end (default 0)
};

// What an ADC channel reads in place of the firmware's built-in generator:
// q7sim's --adc CH=SPEC. channel is 1..8, or 0 for all; spec is one of
// sine:HZ[:AMP], square:HZ[:AMP], triangle:HZ[:AMP], saw:HZ[:AMP], dc:CODE,
// noise:AMP, wav:FILE[:CHANNEL], dac:K (see q7sim(1)). Codes are clipped to
// -32768..32767.
struct Adc {
    int channel = 0;
    std::string spec;
};

struct Settings {
    Board board;
    Firmware firmware;
    // Applied in order; a later one for a channel replaces an earlier one.
    std::vector<Adc> adc;
    bool adc_loop = false;  // a sound file starts again at its end (--adc-loop)
    uint64_t seed = 0;      // the noise generator's seed (--seed)
    // A key script, typed from power-on (q7sim's --keys syntax: "0",
    // "<esc>", "<wait 0.5>", ...).
    std::string keys;
    // The BIOS tick count at power-on, 0..0x1800AF.
    uint32_t start_ticks = 0;
    // Simulated seconds after power-on at which run() stops the code it
    // runs (0: never), so that a test of code that waits for what never
    // comes ends instead of hanging.
    double time_limit = 3600;
    // Every port access in the trace too ("in8", "out8", "in16", "out16").
    bool trace_io = false;
};

// How run() ended.
struct Ending {
    enum Kind { Returned, TimeLimit };
    Kind kind = Returned;
    // Empty when the code returned; "simulated time limit reached".
    std::string message;
    bool returned() const { return kind == Returned; }
};

// One event of the machine's trace: "dsp-release", "dsp-reset",
// "fw-start OPERATION BUFFER_LENGTH SCAN_CHANNELS", "fw-end ERROR",
// "tone-on DIVISOR", "tone-off", "key WORD", ... as q7sim's --trace
// writes them.
struct Event {
    double time = 0;
    std::string name;
    std::string args;
};
// A command the firmware took from the parameter block.
struct Command {
    uint32_t operation = 0;
    int32_t buffer_length = 0;
    int32_t scan_channels = 0;
    double time = 0;  // when it was taken
};

class Q7_EXPORT Machine {
   public:
    // Throws std::invalid_argument, with q7sim's message, for a bad ADC
    // spec, a sound file that cannot be read, or a bad key script.
    explicit Machine(const Settings& settings = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // While a Use lives, the platform door (and so the board library and
    // the console utilities) talks to this machine; then to the one before.
    // A Use ends before its machine.
    class Q7_EXPORT Use {
       public:
        explicit Use(Machine& machine);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

       private:
        void* use_;
    };

    // Runs code with this machine current. The code returns, or the time
    // limit stops it (at its next access to the machine).
    Ending run(const std::function<void()>& code);

    // --- Time ----------------------------------------------------------------
    // Seconds of simulated time since power-on.
    double now() const;
    // Lets `seconds` pass with no program code running: the firmware, its
    // sample clock and the BIOS ticks go on. Returns false when the time
    // limit came first (the clock then stands there).
    bool advance(double seconds);
    // The BIOS tick count as it stands (0..0x1800AF).
    uint32_t ticks() const;

    // --- Keys ------------------------------------------------------------------
    // A key word (scan code high, ASCII low) into the BIOS keyboard ring
    // now; false when the ring was full and it was dropped.
    bool press(uint16_t key_word);
    // Types a key script from now on, one key as the one before is taken
    // (after any script still being typed). Throws std::invalid_argument
    // for a bad script.
    void type(const std::string& script);
    // Every key of the scripts has been taken.
    bool keys_spent() const;

    // --- Faults, at any time ----------------------------------------------------
    void set_sb_error(bool on);
    void set_index_no_echo(const std::vector<uint8_t>& indices);
    void set_firmware_silent(bool on);  // from the next release on
    void set_firmware_hang(bool on);
    void set_op_error(std::optional<uint32_t> error);

    // --- The board and its firmware ------------------------------------------------
    // Control register bit 0: the DSP runs.
    bool dsp_running() const;
    // The firmware has answered since the last release.
    bool firmware_started() const;
    // Status bit 6: an operation runs.
    bool operation_running() const;
    // The commands taken since power-on, and the last of them.
    int commands_taken() const;
    std::optional<Command> last_command() const;
    // Board memory as the DSP sees it: the 32-bit word at a board byte
    // address (all ones outside the board type's area), and a write of one.
    uint32_t word(uint32_t byte_address) const;
    void set_word(uint32_t byte_address, uint32_t value);
    // An indexed register as it stands, and the page register.
    uint8_t reg(uint8_t index) const;
    uint16_t page() const;

    // --- DAC channels (the taps) ---------------------------------------------------
    // The codes DAC channel 1..8 played in the current or last operation,
    // one per sample clock tick from the operation's start; empty for a
    // channel that did not play. The firmware plays in batches, every 5 ms
    // of simulated time and at each command, end and reset, so the codes
    // reach that far. At most the last `kDacKept` are kept.
    static constexpr size_t kDacKept = 1 << 20;
    std::vector<int32_t> dac(int channel) const;
    // How many codes it played in that operation (kept or not).
    uint64_t dac_count(int channel) const;

    // --- ADC channels (the sources) -----------------------------------------------------
    // Channel 1..8 reads source(index) at sample clock count `index` of the
    // running operation, clipped to -32768..32767; an empty function gives
    // the channel back to the Settings' source or the built-in generator.
    void set_adc(int channel, std::function<int32_t(uint64_t index)> source);
    // ADC readings clipped so far.
    uint64_t adc_clipped() const;

    // --- The trace --------------------------------------------------------------------
    std::vector<Event> trace() const;
    std::vector<Event> trace(const std::string& name) const;
    void clear_trace();

   private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace q7sim

#endif  // Q7_SIM_H
