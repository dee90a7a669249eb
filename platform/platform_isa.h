// platform.h bound to a real PC running Linux with the board in its ISA slot.
//
// Two halves. The PC side the system expects of DOS and the BIOS is
// provided here, in the process, as the simulated PC provides it: a BIOS
// data area of our own with the real keyboard ring at 0040:001E..003D
// (head and tail words at 001A/001C; sim::Bios keeps it), the tick count
// from the host's local time since midnight at 1193180 / 65536 ticks per
// second, the cursor services as state, the large host block from the heap,
// and interrupts off and on guarding only that ring. What lies on the ISA
// bus is reached through a Hardware: the ports, and far memory in the upper
// memory area 0xA0000..0xFFFFF, where every window segment the board can
// select lies. Far accesses are routed by physical address (segment * 16 +
// offset): the BIOS data area to our own, the upper memory area to the
// hardware; any other address reads all ones and drops writes, as an open
// bus does.
//
// What lies outside the process (time, and the keys typed) comes from a
// Host: the terminal and the host's clock in the program, the simulated
// machine's clock and a key typist in tests, with a simulated board behind
// the Hardware.
//
// Waiting. The system busy-polls. A run of reads of the BIOS data area and
// the tick count that return nothing new, with no port or window access in
// between, is a poll with nothing to see: the host is asked to wait until
// the next tick or the next key (Host::idle). A poll of a board port or of
// board memory always reaches the hardware at once. Every kPumpEvery
// accesses of any kind, and at every wait, the host is asked to take what
// input has come (Host::pump); that is where a program notices an ending
// signal, and may end the run by throwing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sim/bios.h"
#include "sim/clock.h"
#include "sim/trace.h"

namespace isa {

// The upper memory area, physical addresses kUmaFirst..kUmaEnd - 1.
constexpr uint32_t kUmaFirst = 0xA0000;
constexpr uint32_t kUmaEnd = 0x100000;

// What lies on the ISA bus: ports, and 16-bit words of the upper memory
// area (phys in kUmaFirst..kUmaEnd - 2).
class Hardware {
   public:
    virtual ~Hardware() = default;
    virtual uint8_t inb(uint16_t port) = 0;
    virtual void outb(uint16_t port, uint8_t value) = 0;
    virtual uint16_t inw(uint16_t port) = 0;
    virtual void outw(uint16_t port, uint16_t value) = 0;
    virtual uint16_t peek16(uint32_t phys) = 0;
    virtual void poke16(uint32_t phys, uint16_t value) = 0;
};

// Nanoseconds in a day; time of day runs 0..kDayNs - 1.
constexpr int64_t kDayNs = 86400LL * 1000000000LL;
constexpr uint32_t kLastTick = 0x1800AF;

// The BIOS tick count at a local time of day (nanoseconds since midnight):
// 1193180 / 65536 ticks per second, 0..kLastTick.
uint32_t ticks_at(int64_t time_of_day);
// The first time of day at which the count reads `tick` (kDayNs for the
// tick after kLastTick: the next midnight).
int64_t time_of_tick(uint32_t tick);

class Pc;

// The world outside the process.
class Host {
   public:
    virtual ~Host() = default;
    // Local time since midnight, in nanoseconds (0..kDayNs - 1).
    virtual int64_t time_of_day() = 0;
    // Takes the keys typed since the last call into pc's keyboard
    // (Pc::press); never blocks. May end the run by throwing.
    virtual void pump(Pc& pc) = 0;
    // The program polls and nothing it looks at can change before the time
    // of day `until` except by a key: returns by then, or sooner when a key
    // came (pressed into pc). May end the run by throwing.
    virtual void idle(Pc& pc, int64_t until) = 0;
};

class Pc : private sim::InterruptFlag {
   public:
    // How many accesses of any kind pass between two pumps.
    static constexpr int kPumpEvery = 1024;
    // How many reads in a row of what did not change make a poll.
    static constexpr int kIdleReads = 48;

    // Neither is owned; both outlive the Pc.
    Pc(Hardware& hardware, Host& host);
    ~Pc() override;
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // The Pc behind platform.h while a Use is alive.
    static Pc* current() { return current_; }
    class Use {
       public:
        explicit Use(Pc& pc) : previous_(current_) { current_ = &pc; }
        ~Use() { current_ = previous_; }

       private:
        Pc* previous_;
    };

    Hardware& hardware() { return hardware_; }
    Host& host() { return host_; }
    // The BIOS data area, the keyboard ring and the cursor (tests hand it
    // to a key typist).
    sim::Bios& bios() { return bios_; }
    // A key typed: into the ring (held while interrupts are off).
    void press(uint16_t key_word);

    // --- What platform.h calls --------------------------------------------
    uint8_t inb(uint16_t port) {
        accessed();
        return hardware_.inb(port);
    }
    void outb(uint16_t port, uint8_t value) {
        accessed();
        if (port < kWatchedPorts) last_written_[port] = static_cast<int16_t>(value);
        hardware_.outb(port, value);
    }
    uint16_t inw(uint16_t port) {
        accessed();
        return hardware_.inw(port);
    }
    void outw(uint16_t port, uint16_t value) {
        accessed();
        hardware_.outw(port, value);
    }
    uint16_t peekw(uint16_t seg, uint16_t off);
    void pokew(uint16_t seg, uint16_t off, uint16_t value);
    void set_interrupts(bool enabled) override;
    bool interrupts_enabled() const override { return interrupts_; }
    uint16_t read_key();
    uint8_t dos_read_char();
    uint32_t tick_count();
    void* alloc(uint32_t bytes);
    void free(void* block);
    int blocks_live() const { return blocks_live_; }
    // The byte last written to a port of the ISA range (below
    // kWatchedPorts) with outb, or -1 for none. Async-signal-safe.
    static constexpr uint16_t kWatchedPorts = 0x400;
    int last_written(uint16_t port) const {
        return port < kWatchedPorts ? last_written_[port] : -1;
    }

   private:
    static inline Pc* current_ = nullptr;

    void accessed() {
        idle_reads_ = 0;
        if (--pump_countdown_ <= 0) pump();
    }
    void pump();
    // A read that saw nothing new: enough of them in a row and the host
    // waits.
    void unchanged_read();
    void wait_for_key();
    void idle();

    Hardware& hardware_;
    Host& host_;
    // sim::Bios keeps the data area on a clock of its own that never moves
    // (only its trace of keys reads it) and a trace that keeps nothing.
    sim::Clock clock_;
    sim::Trace trace_;
    sim::Bios bios_;
    bool interrupts_ = true;
    int pump_countdown_ = kPumpEvery;
    int idle_reads_ = 0;
    uint32_t last_tick_ = UINT32_MAX;
    int blocks_live_ = 0;
    volatile int16_t last_written_[kWatchedPorts];
};

// Holds the DSP of the board at base_port in reset: the control register
// (base + 2) read, bit 0 cleared, written back. Async-signal-safe when the
// hardware's inb and outb are (the real ones are single instructions).
void hold_dsp_in_reset(Hardware& hardware, uint16_t base_port);
// The same from a crash handler: one write of the control register, bit 0
// cleared from the value pc last wrote there (read from the board first
// only when pc wrote none). Async-signal-safe as above.
void hold_dsp_in_reset_at_crash(Hardware& hardware, const Pc& pc, uint16_t base_port);

// --- The real hardware (platform_isa_linux.cpp) ------------------------------

// What the machine says before anything is asked of it.
struct Facts {
    const char* sysname = "";  // uname: "Linux"
    const char* machine = "";  // uname: "x86_64", "i686", ...
    bool root = false;         // effective user id 0
    bool rawio = false;        // CAP_SYS_RAWIO in the effective set
    bool locked_down = false;  // /sys/kernel/security/lockdown names a mode other than none
};

// The refusal, one line without the program's name or a newline, for each
// step of opening the hardware; empty when the step may go on.
//   platform: before anything (uname);
//   iopl: iopl(3) failed with err;
//   devmem: opening /dev/mem failed with err;
//   map: mapping kUmaFirst..kUmaEnd - 1 of it failed with err.
std::string platform_refusal(const Facts& facts);
std::string iopl_refusal(const Facts& facts, int err);
std::string devmem_refusal(const Facts& facts, int err);
std::string map_refusal(const Facts& facts, int err);

// The facts of this machine (reads uname, the process's credentials and
// capabilities, the kernel's lockdown file; touches no port).
Facts this_machine();

// The steps of opening the real hardware, one at a time, none of which
// touches a port or the upper memory area: the kernel is only asked for
// access. Each returns the refusal, or empty.
class Access {
   public:
    virtual ~Access() = default;
    virtual Facts facts() = 0;
    virtual int iopl() = 0;      // 0, or errno of iopl(3)
    virtual int open_mem() = 0;  // 0, or errno of open("/dev/mem")
    virtual int map_uma() = 0;   // 0, or errno of mmap
    // Once every step has passed: the hardware itself.
    virtual std::unique_ptr<Hardware> hardware() = 0;
};
// The real steps (iopl(3), /dev/mem, mmap).
std::unique_ptr<Access> real_access();
// Runs the steps in order up to the first refusal and returns it; empty
// when every step passed (then access.hardware() gives the hardware).
std::string check_access(Access& access);

}  // namespace isa
