// q7demo-isa on a real kernel. The virtual PC of tools/vpc.sh boots
// Debian's kernel (iopl, /dev/mem, /dev/port) with the program in its
// initramfs and runs the cases of cases.sh in it, once for every test here;
// the tests read back what the serial line carried between the cases'
// markers, and what the recorders on the board's ports kept. The PC's ISA
// bus is empty, so the probe finds no board: the lines that execute iopl,
// the port instructions and the /dev/mem mapping run for real, and the demo
// takes its own "not found" path, as q7sim shows it with --no-board.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// clang-format off
// After the system's headers: GoogleTest's own use of them stays as it is.
#include <gtest/gtest.h>
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The longest the PC may take from the start of the script to its
// power-off; it boots and runs the cases in well under 15 seconds on two
// cores. A safety net, not a measurement: past it the PC is ended and every
// test fails with all it printed.
constexpr int kLimitSeconds = 150;

// vt100's keypad strings (terminfo smkx and rmkx): the terminal's keypad
// mode, entered and left around the demo on the serial line.
const char kEnterKeypad[] = "\x1b[?1h\x1b=";
const char kLeaveKeypad[] = "\x1b[?1l\x1b>";

// The question asked without --board-is-installed ends so.
const char kQuestionEnd[] = "Is the board installed? [y/N] ";

bool have_program() {
    return std::strlen(Q7DEMO_ISA_PATH) > 0;
}

double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A program run to its end or to the limit, its standard output read
// whole; its standard error goes to the file `err_path`.
struct Ran {
    bool started = false;
    bool timed_out = false;
    bool exited = false;
    int status = -1;
    std::string out;
    std::string err;
};

// The child dies with this process (however it ends), in a process group
// of its own that is ended whole at the limit: nothing it starts outlives
// the test.
Ran run_bounded(const std::vector<std::string>& argv, const std::string& err_path,
                int limit_seconds, const std::vector<std::string>& env = {}) {
    Ran r;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return r;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err, 2);
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    r.started = true;
    const double deadline = now_seconds() + limit_seconds;
    char buf[65536];
    for (;;) {
        const double left = deadline - now_seconds();
        if (left <= 0) {
            r.timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // Its output closed: it is ending (or it is ended now). Whatever is left
    // of its group goes with it.
    int wstatus = 0;
    if (r.timed_out) ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    ::kill(-pid, SIGKILL);
    r.exited = WIFEXITED(wstatus);
    if (r.exited) r.status = WEXITSTATUS(wstatus);
    std::ifstream err(err_path, std::ios::binary);
    std::stringstream s;
    s << err.rdbuf();
    r.err = s.str();
    return r;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// One case of cases.sh as the serial line carried it.
struct Case {
    std::string name;
    std::string console, out, err;  // on the serial line; the files
    int status = -1;
    std::string tty, held;  // the words after the marker
    std::string maps;
};

// The PC's run: what it printed, its cases, what the recorders kept.
struct PcRun {
    Ran qemu;
    std::string serial;  // with the line's \r\n as \n
    std::vector<std::string> bus;
    std::vector<Case> cases;
    bool done = false;
    std::map<std::string, std::string> ports;  // "0x753": the bytes written to it
    std::string no_board;                      // q7sim's console without a board
    std::string q7sim_err;

    bool complete() const {
        return qemu.started && !qemu.timed_out && qemu.exited && qemu.status == 0 && done;
    }
    const Case* find(const std::string& name) const {
        for (const Case& c : cases)
            if (c.name == name) return &c;
        return nullptr;
    }
    // Everything, for a failure's message.
    std::string all() const {
        std::string s = "QEMU ";
        if (qemu.timed_out) s += "was ended after " + std::to_string(kLimitSeconds) + " s, ";
        s += qemu.exited ? "ended with status " + std::to_string(qemu.status) : "was killed";
        s += "\n--- serial line ---\n" + serial + "\n--- its standard error ---\n" + qemu.err;
        return s;
    }
};

// Splits the serial line at its markers ("\n@@vm WORDS\n").
void parse(PcRun& run) {
    const std::string marker = "\n@@vm ";
    size_t at = run.serial.find(marker);
    Case* current = nullptr;
    while (at != std::string::npos) {
        const size_t words_at = at + marker.size();
        const size_t eol = run.serial.find('\n', words_at);
        const std::string words = run.serial.substr(words_at, eol - words_at);
        const size_t body_at = eol == std::string::npos ? run.serial.size() : eol + 1;
        at = run.serial.find(marker, body_at);
        const std::string body = run.serial.substr(
            body_at, (at == std::string::npos ? run.serial.size() : at) - body_at);
        const size_t space = words.find(' ');
        const std::string key = words.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : words.substr(space + 1);
        if (key == "bus") {
            run.bus.push_back(rest);
        } else if (key == "done") {
            run.done = true;
        } else if (key == "case") {
            run.cases.push_back(Case{});
            current = &run.cases.back();
            current->name = rest;
        } else if (current) {
            if (key == "console") current->console = body;
            if (key == "stdout") current->out = body;
            if (key == "stderr") current->err = body;
            if (key == "status") current->status = std::atoi(rest.c_str());
            if (key == "tty") current->tty = rest;
            if (key == "held") current->held = rest;
            if (key == "maps") current->maps = body;
        }
    }
}

PcRun boot() {
    PcRun run;
    const fs::path work = Q7_VM_WORK_DIR;
    fs::create_directories(work);
    const fs::path ports = work / "ports";
    fs::remove_all(ports);

    const Ran sim = run_bounded({Q7SIM_PATH, "--no-board", "--keys", ""}, work / "q7sim.err", 60);
    run.no_board = sim.out;
    run.q7sim_err = sim.err;

    const std::string source = Q7_SOURCE_DIR;
    // The kernel's messages too: a boot that goes wrong shows where.
    run.qemu = run_bounded({"/bin/sh", source + "/tools/vpc.sh", "--work", work.string(), "--run",
                            source + "/tests/vm/cases.sh", "--record-ports", ports.string(),
                            "--boot-messages", Q7DEMO_ISA_PATH, "setpriv"},
                           work / "qemu.err", kLimitSeconds, {"TERM=vt100"});
    run.serial = replaced(run.qemu.out, "\r\n", "\n");
    parse(run);
    for (const char* port : {"0x350", "0x351", "0x352", "0x353", "0x753"})
        run.ports[port] = read_file(ports / port);
    return run;
}

// The one run of the PC, made by the first test that asks for it.
const PcRun& pc() {
    static const PcRun run = boot();
    return run;
}

class VirtualPc : public ::testing::Test {
   protected:
    void SetUp() override {
        if (!have_program()) GTEST_SKIP() << "this build has no q7demo-isa";
        ASSERT_TRUE(pc().complete()) << pc().all();
    }
};

// The bytes written to port 0x753 (the index port) case by case: the
// script writes "@NAME:" there as each case begins.
std::map<std::string, std::string> index_port_writes(const std::string& recorded,
                                                     std::string* before_the_cases) {
    std::map<std::string, std::string> by_case;
    size_t at = recorded.find('@');
    *before_the_cases = recorded.substr(0, at);
    while (at != std::string::npos) {
        const size_t colon = recorded.find(':', at);
        const size_t next = recorded.find('@', colon == std::string::npos ? at + 1 : colon);
        if (colon == std::string::npos || colon > next) break;
        by_case[recorded.substr(at + 1, colon - at - 1)] = recorded.substr(
            colon + 1, (next == std::string::npos ? recorded.size() : next) - colon - 1);
        at = next;
    }
    return by_case;
}

std::string hex(const std::string& bytes) {
    std::string s;
    char b[4];
    for (char c : bytes) {
        std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned>(static_cast<unsigned char>(c)));
        s += b;
    }
    return s;
}

// --- The cases ------------------------------------------------------------------------

struct Expected {
    const char* name;
    int status;
    bool demo_on_console;    // the demo's no-board console on the serial line, in keypad mode
    bool demo_on_stdout;     // the same in its standard output (a file)
    bool asks;               // stderr begins with the question
    const char* err;         // then this
    const char* index_port;  // the bytes it wrote to port 0x753
};

// The probe: the index port read (all ones), register 0xF1 selected, the
// port read again (all ones: no board echoes the index), and the index as
// it was read written back. No other port of the board is touched.
const char kProbe[] = "\xf1\xff";

void PrintTo(const Expected& e, std::ostream* os) {
    *os << e.name;
}

const Expected kCases[] = {
    {"root", 0, true, false, false, "", kProbe},
    {"asked", 0, false, true, true, "", kProbe},
    {"declined", 1, false, false, true,
     "q7demo-isa: the board was not said to be installed; no port touched\n", ""},
    {"user", 2, false, false, false,
     "q7demo-isa: no access to the I/O ports (iopl: Operation not permitted): run it as root or "
     "give it CAP_SYS_RAWIO\n",
     ""},
    {"root_without_rawio", 2, false, false, false,
     "q7demo-isa: no access to the I/O ports (iopl: Operation not permitted): root without "
     "CAP_SYS_RAWIO (a container may drop it): give it CAP_SYS_RAWIO\n",
     ""},
    {"no_dev_mem", 2, false, false, false,
     "q7demo-isa: cannot open /dev/mem: No such file or directory: the kernel or the container "
     "has no /dev/mem\n",
     ""},
};

TEST_F(VirtualPc, BootsRunsEveryCaseInOrderAndPowersOff) {
    std::vector<std::string> names, expected;
    for (const Case& c : pc().cases) names.push_back(c.name);
    for (const Expected& e : kCases) expected.push_back(e.name);
    EXPECT_EQ(names, expected) << pc().all();
}

TEST_F(VirtualPc, TheBoardsPortsReadAllOnesBeforeAndAfter) {
    EXPECT_EQ(pc().bus, (std::vector<std::string>{"ff ff ff ff ff", "ff ff ff ff ff"}))
        << pc().all();
}

class VirtualPcCase : public VirtualPc, public ::testing::WithParamInterface<Expected> {};

TEST_P(VirtualPcCase, PrintsAndEndsAsExpectedAndReleasesDevMem) {
    const Expected& e = GetParam();
    const Case* c = pc().find(e.name);
    ASSERT_NE(c, nullptr) << pc().all();
    ASSERT_FALSE(pc().no_board.empty()) << "q7sim --no-board printed nothing: " << pc().q7sim_err;
    EXPECT_EQ(c->status, e.status) << pc().all();
    EXPECT_EQ(c->console,
              e.demo_on_console ? kEnterKeypad + pc().no_board + kLeaveKeypad : std::string());
    EXPECT_EQ(c->out, e.demo_on_stdout ? pc().no_board : std::string());
    std::string err = c->err;
    if (e.asks) {
        const size_t end = err.find(kQuestionEnd);
        ASSERT_NE(end, std::string::npos) << err;
        const std::string question = err.substr(0, end + std::strlen(kQuestionEnd));
        EXPECT_EQ(question.rfind("q7demo-isa: this writes to the I/O ports of a QUORLAN-7x board "
                                 "at 0x350",
                                 0),
                  0u)
            << question;
        err.erase(0, question.size());
    }
    EXPECT_EQ(err, e.err);
    // Once it has ended, nothing maps or holds /dev/mem.
    EXPECT_EQ(c->held, "nothing");

    std::string before;
    const auto writes = index_port_writes(pc().ports.at("0x753"), &before);
    ASSERT_EQ(writes.count(e.name), 1u) << hex(pc().ports.at("0x753"));
    EXPECT_EQ(hex(writes.at(e.name)), hex(e.index_port));
}

INSTANTIATE_TEST_SUITE_P(Cases, VirtualPcCase, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(VirtualPc, OnTheSerialLineTheTerminalIsLeftAsItWas) {
    const Case* c = pc().find("root");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tty, "kept");
}

// While it waits for the answer, every check is done: the upper memory
// area is mapped from /dev/mem, whole, shared, to read and write.
TEST_F(VirtualPc, WhileItAsksTheUpperMemoryAreaIsMappedFromDevMem) {
    const Case* c = pc().find("asked");
    ASSERT_NE(c, nullptr);
    std::istringstream lines(c->maps);
    std::string range, perms, offset, device, inode, path, more;
    lines >> range >> perms >> offset >> device >> inode >> path;
    EXPECT_FALSE(lines >> more) << "more than one mapping of /dev/mem: " << c->maps;
    EXPECT_EQ(path, "/dev/mem") << c->maps;
    EXPECT_EQ(perms, "rw-s") << c->maps;
    EXPECT_EQ(std::strtoull(offset.c_str(), nullptr, 16), 0xA0000u) << c->maps;
    const size_t dash = range.find('-');
    ASSERT_NE(dash, std::string::npos) << c->maps;
    const unsigned long long first = std::strtoull(range.substr(0, dash).c_str(), nullptr, 16);
    const unsigned long long end = std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
    EXPECT_EQ(end - first, 0x100000u - 0xA0000u) << c->maps;
}

// No case writes to the board's ports 0x350..0x353 (there is no board to
// open, so the exit path leaves the control register alone), nor to its
// index port outside the probes.
TEST_F(VirtualPc, NothingElseIsWrittenToTheBoardsPorts) {
    for (const char* port : {"0x350", "0x351", "0x352", "0x353"})
        EXPECT_EQ(hex(pc().ports.at(port)), "") << port;
    std::string before;
    index_port_writes(pc().ports.at("0x753"), &before);
    EXPECT_EQ(hex(before), "");
}

}  // namespace
