// The real hardware of platform_isa.h: the ports through inb/outb/inw/outw
// after iopl(3) (the index port at base + 0x403 and the SB ports lie above
// 0x3FF, out of ioperm's reach), and the upper memory area mapped once from
// /dev/mem, shared, far accesses as volatile 16-bit loads and stores. What
// decides whether it may be opened, and the refusals, are here too.
#include <errno.h>
#include <fcntl.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform_isa.h"

namespace isa {

namespace {

constexpr size_t kUmaBytes = kUmaEnd - kUmaFirst;
constexpr int kCapSysRawio = 17;

bool is_x86(const char* machine) {
    const std::string m = machine;
    return m == "x86_64" || m == "i386" || m == "i486" || m == "i586" || m == "i686";
}

std::string no_access_hint(const Facts& f) {
    if (f.locked_down) return "the kernel is locked down (see /sys/kernel/security/lockdown)";
    // Root alone is not enough: a container's root often runs without it.
    if (!f.rawio)
        return f.root
                   ? "root without CAP_SYS_RAWIO (a container may drop it): give it CAP_SYS_RAWIO"
                   : "run it as root or give it CAP_SYS_RAWIO";
    return "";
}

std::string with_hint(std::string text, const std::string& hint) {
    if (!hint.empty()) text += ": " + hint;
    return text;
}

// --- The real steps (the lines no test here runs) -------------------------------

// Volatile 16-bit loads and stores; the window's words are aligned, and x86
// takes an unaligned one as well.
using Word = uint16_t __attribute__((aligned(1)));

class RealHardware : public Hardware {
   public:
    explicit RealHardware(volatile uint8_t* uma) : uma_(uma) {}
    uint8_t inb(uint16_t port) override { return ::inb(port); }
    void outb(uint16_t port, uint8_t value) override { ::outb(value, port); }
    uint16_t inw(uint16_t port) override { return ::inw(port); }
    void outw(uint16_t port, uint16_t value) override { ::outw(value, port); }
    uint16_t peek16(uint32_t phys) override {
        return *reinterpret_cast<volatile Word*>(uma_ + (phys - kUmaFirst));
    }
    void poke16(uint32_t phys, uint16_t value) override {
        *reinterpret_cast<volatile Word*>(uma_ + (phys - kUmaFirst)) = value;
    }

   private:
    volatile uint8_t* uma_;
};

class RealAccess : public Access {
   public:
    ~RealAccess() override {
        if (fd_ >= 0) ::close(fd_);
    }
    Facts facts() override { return this_machine(); }
    int iopl() override { return ::iopl(3) == 0 ? 0 : errno; }
    int open_mem() override {
        fd_ = ::open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
        return fd_ >= 0 ? 0 : errno;
    }
    int map_uma() override {
        void* p = ::mmap(nullptr, kUmaBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, kUmaFirst);
        if (p == MAP_FAILED) return errno;
        uma_ = static_cast<volatile uint8_t*>(p);
        return 0;
    }
    std::unique_ptr<Hardware> hardware() override {
        // The mapping stays for the life of the process.
        return std::make_unique<RealHardware>(uma_);
    }

   private:
    int fd_ = -1;
    volatile uint8_t* uma_ = nullptr;
};

}  // namespace

// --- What the machine says ----------------------------------------------------------

Facts this_machine() {
    static utsname u;
    Facts f;
    if (::uname(&u) == 0) {
        f.sysname = u.sysname;
        f.machine = u.machine;
    }
    f.root = ::geteuid() == 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
        f.rawio = (caps >> kCapSysRawio) & 1;
    }
    // "none [integrity] confidentiality": the mode in brackets.
    std::ifstream lockdown("/sys/kernel/security/lockdown");
    std::string modes;
    if (std::getline(lockdown, modes)) f.locked_down = modes.find("[none]") == std::string::npos;
    return f;
}

std::string platform_refusal(const Facts& f) {
    if (std::strcmp(f.sysname, "Linux") != 0 || !is_x86(f.machine))
        return std::string("not an x86 PC running Linux (this is ") + f.sysname + " on " +
               f.machine + "): the board's ports need one";
    return "";
}

std::string iopl_refusal(const Facts& f, int err) {
    if (err == 0) return "";
    std::string text = std::string("no access to the I/O ports (iopl: ") + std::strerror(err) + ")";
    if (err == ENOSYS) return text + ": the kernel was built without iopl (CONFIG_X86_IOPL_IOPERM)";
    if (err == EPERM) {
        const std::string hint = no_access_hint(f);
        return with_hint(text, hint.empty() ? "the kernel refuses it (locked down?)" : hint);
    }
    return text;
}

std::string devmem_refusal(const Facts& f, int err) {
    if (err == 0) return "";
    std::string text = std::string("cannot open /dev/mem: ") + std::strerror(err);
    if (err == ENOENT) return text + ": the kernel or the container has no /dev/mem";
    if (err == EPERM || err == EACCES) return with_hint(text, no_access_hint(f));
    return text;
}

std::string map_refusal(const Facts& f, int err) {
    if (err == 0) return "";
    std::string text =
        std::string("cannot map 0xA0000..0xFFFFF of /dev/mem: ") + std::strerror(err);
    if (err == EPERM || err == EACCES) {
        if (f.locked_down) return with_hint(text, no_access_hint(f));
        return text +
               ": STRICT_DEVMEM allows the first MiB on x86, so a driver claims the range "
               "(IO_STRICT_DEVMEM) or the kernel refuses /dev/mem";
    }
    return text;
}

std::string check_access(Access& access) {
    const Facts f = access.facts();
    std::string refusal = platform_refusal(f);
    if (refusal.empty()) refusal = iopl_refusal(f, access.iopl());
    if (refusal.empty()) refusal = devmem_refusal(f, access.open_mem());
    if (refusal.empty()) refusal = map_refusal(f, access.map_uma());
    return refusal;
}

std::unique_ptr<Access> real_access() {
    return std::make_unique<RealAccess>();
}

}  // namespace isa
