// The ISA binding in a program of one's own (isa.h): while no Pc is current,
// the door talks to one made here at the first call, on the real hardware,
// with a host that keeps the local time and takes keys only from
// q7isa_press.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/isa.h"
#include "platform/platform_isa.h"

namespace isa {

int64_t local_time_of_day() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    const time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    // A leap second counts as the last second of its minute.
    const int64_t s =
        local.tm_hour * 3600 + local.tm_min * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec);
    return s * 1000000000LL + ts.tv_nsec;
}

namespace {

// The longest sleep at once while the program polls (the tick's time is the
// usual bound; this one covers a clock set back).
constexpr int64_t kMaxSleep = 100 * 1000000LL;

class LocalHost : public Host {
   public:
    int64_t time_of_day() override { return local_time_of_day(); }
    void pump(Pc&) override {}
    void idle(Pc&, int64_t until) override {
        std::fflush(stdout);
        int64_t left = until - time_of_day();
        if (left > kMaxSleep) left = kMaxSleep;
        if (left <= 0) return;
        const timespec ts{static_cast<time_t>(left / 1000000000LL),
                          static_cast<long>(left % 1000000000LL)};
        nanosleep(&ts, nullptr);
    }
};

struct Opened {
    std::string refusal;
    std::unique_ptr<Access> access;
    std::unique_ptr<Hardware> hardware;
    std::unique_ptr<Host> host;
    std::unique_ptr<Pc> pc;
};

// Asked once; the hardware and the Pc live as long as the process.
Opened& opened() {
    static Opened* o = [] {
        auto* x = new Opened;
        x->access = real_access();
        x->refusal = check_access(*x->access);
        if (x->refusal.empty()) {
            x->hardware = x->access->hardware();
            x->host = std::make_unique<LocalHost>();
            x->pc = std::make_unique<Pc>(*x->hardware, *x->host);
        }
        return x;
    }();
    return *o;
}

}  // namespace

Pc& default_pc() {
    Opened& o = opened();
    if (!o.pc) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, o.refusal.c_str());
        std::exit(kRefusedStatus);
    }
    return *o.pc;
}

}  // namespace isa

int q7isa_open(char* refusal, size_t size) {
    const isa::Opened& o = isa::opened();
    if (o.pc) return 0;
    if (refusal && size > 0) {
        std::strncpy(refusal, o.refusal.c_str(), size - 1);
        refusal[size - 1] = '\0';
    }
    return -1;
}

int q7isa_press(uint16_t key_word) {
    isa::Pc* pc = isa::Pc::current();
    return (pc ? *pc : isa::default_pc()).press(key_word) ? 1 : 0;
}
