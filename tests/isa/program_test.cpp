// q7demo-isa's run: the checks before anything is touched, the question,
// the demo through the binding over the simulated board (its console
// transcripts byte for byte q7sim's), every ending holding the DSP in
// reset, and the program itself refusing on this machine.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apps/options/options.h"
#include "tests/isa/isa_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/process.h"

namespace {

using isatest::SimHardware;
using isatest::SimHost;

// The hardware of a test's machine, handed out by FakeAccess.
class Forward : public isa::Hardware {
   public:
    explicit Forward(isa::Hardware& to) : to_(to) {}
    uint8_t inb(uint16_t p) override { return to_.inb(p); }
    void outb(uint16_t p, uint8_t v) override { to_.outb(p, v); }
    uint16_t inw(uint16_t p) override { return to_.inw(p); }
    void outw(uint16_t p, uint16_t v) override { to_.outw(p, v); }
    uint16_t peek16(uint32_t a) override { return to_.peek16(a); }
    void poke16(uint32_t a, uint16_t v) override { to_.poke16(a, v); }

   private:
    // Not owned. The run receives a wrapper it may destroy, while the test keeps the SimHardware
    // behind it and can still read its access count afterwards.
    isa::Hardware& to_;
};

// The steps before the hardware, each answering what the test says, in a
// record of the order they were taken.
class FakeAccess : public isa::Access {
   public:
    // The defaults let every step succeed: a Linux x86_64 with root and raw I/O, and the three
    // error values at 0. A test then changes just the fact or error it is about.
    explicit FakeAccess(isa::Hardware& hw) : hw_(hw) {
        facts_.sysname = "Linux";
        facts_.machine = "x86_64";
        facts_.root = true;
        facts_.rawio = true;
    }
    isa::Facts facts() override {
        // Each step appends its name and a space, so one string comparison shows the order of the
        // steps and also which were not reached. A failing iopl() leaves "facts iopl ", with the
        // trailing space.
        steps += "facts ";
        return facts_;
    }
    int iopl() override {
        steps += "iopl ";
        return iopl_err;
    }
    int open_mem() override {
        steps += "open ";
        return open_err;
    }
    int map_uma() override {
        steps += "map ";
        return map_err;
    }
    std::unique_ptr<isa::Hardware> hardware() override {
        steps += "hardware ";
        // A new Forward for each call, since the caller takes ownership of what it gets. hw_
        // itself must outlive it.
        return std::make_unique<Forward>(hw_);
    }
    isa::Facts facts_;
    // errno values as the steps return them, with 0 for success. EPERM in iopl_err plays a kernel
    // that denies port access.
    int iopl_err = 0, open_err = 0, map_err = 0;
    std::string steps;

   private:
    isa::Hardware& hw_;
};

// A pipe read back whole, or fed and closed.
struct Pipe {
    // -1 marks an end that is not open, which the destructor skips.
    int fd[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of programs started by exec. A copy of the write end held
    // elsewhere would keep the reader from seeing the end of input.
    Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    void feed(const std::string& text) {
        // Nobody reads yet when this is called, so the text has to fit in the pipe's buffer or the
        // write would block. The answers fed here are a few bytes.
        EXPECT_EQ(::write(fd[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // With the write end closed, the reader gets the text and then end of input. Empty text
        // gives end of input at once.
        close_write();
    }
    void close_write() {
        ::close(fd[1]);
        // Forgetting the number stops the destructor from closing it a second time, when it might
        // already belong to another open file.
        fd[1] = -1;
    }
    std::string drain() {
        // Must come before the reading: while a write end is open, read() on an empty pipe waits
        // instead of returning 0. Call drain() after the run, as nothing can be written to the
        // pipe afterwards.
        close_write();
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

class IsaRunTest : public isatest::IsaTest {
   protected:
    // Runs q7demo-isa's run over a machine of `config` with the keys of
    // `script`; the status, stdout in out_, stderr in err_.
    int run(const std::string& script, FakeAccess* access = nullptr, bool installed = true,
            int input_fd = -1, int question_fd = -1) {
        // config is read here, so a test sets it before calling run(). The machine comes first
        // because the hardware and later the host hold references to it.
        machine_ = std::make_unique<sim::Machine>(config);
        hw_ = std::make_unique<SimHardware>(*machine_);
        fake_ = std::make_unique<FakeAccess>(*hw_);
        apps::IsaRun r;
        r.board_is_installed = installed;
        r.access = access ? access : fake_.get();
        // A negative descriptor leaves the default that IsaRun has for it.
        if (input_fd >= 0) r.input_fd = input_fd;
        if (question_fd >= 0) r.question_fd = question_fd;
        // Borrowed: the host belongs to the run once make_host has returned it. The pointer is
        // null until then, so make_host has to be called before at_start and at_end use it.
        SimHost* host = nullptr;
        r.make_host = [&] {
            auto h = std::make_unique<SimHost>(*machine_);
            host = h.get();
            return h;
        };
        r.at_start = [&](isa::Pc& pc) { host->type(pc, script); };
        r.at_end = [&](isa::Pc&) {
            // Sampled inside the callback, at the run's own ending, because the tests ask what
            // state the run leaves the DSP in.
            dsp_running_at_end_ = machine_->board().dsp_running();
            // The typist holds on to the Pc's keyboard ring and the machine's clock, so it is
            // dropped while both still exist.
            host->stop_typing();
        };
        // Pushes out text buffered before the run, so that it cannot turn up in out_ and upset the
        // exact comparisons.
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = apps::run_isa(r);
        out_ = ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        return status;
    }

    // These are separate from the private members of the same names in IsaTest. That class's
    // start() is not used here, as run() lets run_isa() build the Pc.
    std::unique_ptr<sim::Machine> machine_;
    std::unique_ptr<SimHardware> hw_;
    std::unique_ptr<FakeAccess> fake_;
    std::string out_, err_;
    // Starts as true so that a run whose at_end was not called fails the EXPECT_FALSE checks
    // instead of passing unnoticed.
    bool dsp_running_at_end_ = true;
};

// --- Transcripts: byte for byte those of q7sim ---------------------------------------

struct TranscriptCase {
    const char* name;
    std::vector<std::string> board;  // q7sim's board and firmware options
    std::string keys;
};

class IsaTranscript : public IsaRunTest, public ::testing::WithParamInterface<TranscriptCase> {};

// The same arguments are used twice: q7sim runs with them as a child process, and its option
// parser turns them into the machine for the run in this process. For "no_board" they are the
// program path, "--no-board", "--keys" and an empty script.
TEST_P(IsaTranscript, IsQ7simsForTheSameKeys) {
    std::vector<std::string> args = {Q7SIM_PATH};
    for (const auto& a : GetParam().board) args.push_back(a);
    args.push_back("--keys");
    args.push_back(GetParam().keys);
    const testproc::Result sim_run = testproc::run(args);
    ASSERT_TRUE(sim_run.exited);

    std::vector<const char*> argv;
    // The pointers lead into the strings of args, which must not change from here until the
    // parsing is done.
    for (const auto& a : args) argv.push_back(a.c_str());
    const apps::ParsedOptions parsed =
        apps::parse_sim_options(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(parsed.outcome, apps::ParsedOptions::Run) << parsed.text;
    // Replaces the whole configuration, including the time limit set by IsaTest, so both programs
    // run under the same one.
    config = parsed.options.machine;
    const int status = run(GetParam().keys);

    EXPECT_EQ(out_, sim_run.out);
    EXPECT_EQ(status, sim_run.status);
    EXPECT_FALSE(dsp_running_at_end_);
    // The same ending, named by this program.
    std::string sim_err = sim_run.err;
    // Five characters is the length of "q7sim"; the colon and space stay. "q7sim: key script
    // exhausted" becomes "q7demo-isa: key script exhausted". Text without that prefix, such as an
    // empty one, is compared as it is.
    if (sim_err.rfind("q7sim: ", 0) == 0) sim_err.replace(0, 5, "q7demo-isa");
    EXPECT_EQ(err_, sim_err);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Scripts, IsaTranscript,
    ::testing::Values(TranscriptCase{"start", {}, ""},
                      TranscriptCase{"start_and_exit", {}, "<enter><esc>"},
                      TranscriptCase{
                          "command0_space", {}, "<enter>0<wait 0.5><space><wait 0.1><esc>"},
                      TranscriptCase{"command1_esc", {}, "<bs>3<enter>1<space><wait 0.1><esc>"},
                      TranscriptCase{"command1_abort", {}, "<enter>1<wait 0.3><esc>"},
                      TranscriptCase{"operation_left_running", {}, "<enter>0"},
                      TranscriptCase{"no_board", {"--no-board"}, ""},
                      TranscriptCase{"type_5100_window_e000",
                                     {"--board-id", "0x51", "--window-code", "6"},
                                     "<enter>0<wait 0.2><space><esc>"},
                      TranscriptCase{"window_off", {"--window-code", "0"}, "<enter>"},
                      TranscriptCase{"silent_firmware", {"--fw-silent"}, "<enter>"},
                      TranscriptCase{"sb_error", {"--sb-error"}, "<enter>x"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Before anything is touched --------------------------------------------------------

struct RefusalCase {
    const char* name;
    const char* sysname;
    const char* machine;
    bool root, rawio, locked_down;
    int iopl_err, open_err, map_err;
    const char* steps;    // the steps taken
    const char* message;  // in the one line
};

class IsaRefusal : public IsaRunTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(IsaRefusal, IsOneLineAndTouchesNothing) {
    const RefusalCase& c = GetParam();
    config = {};
    machine_ = std::make_unique<sim::Machine>(config);
    SimHardware hw(*machine_);
    FakeAccess access(hw);
    access.facts_.sysname = c.sysname;
    access.facts_.machine = c.machine;
    access.facts_.root = c.root;
    access.facts_.rawio = c.rawio;
    access.facts_.locked_down = c.locked_down;
    access.iopl_err = c.iopl_err;
    access.open_err = c.open_err;
    access.map_err = c.map_err;
    Pipe question;
    // The board is not declared installed, so a run that got past the checks would ask. An empty
    // question pipe therefore shows that the refusal came first.
    const int status = run("", &access, false, 0, question.fd[1]);
    EXPECT_EQ(status, apps::kRefusedStatus);
    EXPECT_EQ(access.steps, c.steps);
    EXPECT_EQ(question.drain(), "");  // not asked
    EXPECT_EQ(out_, "");
    // rfind with position 0 tests for a prefix. It is asserted before the newline check because
    // for an empty string find() and size() - 1 are both npos, and that check would pass.
    ASSERT_EQ(err_.rfind("q7demo-isa: ", 0), 0u) << err_;
    EXPECT_EQ(err_.find('\n'), err_.size() - 1) << err_;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_EQ(hw.accesses, 0);
}

// The cases fail at successive steps, and the expected steps end at the failing one: ENOENT from
// open_mem() gives "facts iopl open ", without "map ". Several cases share EPERM from iopl() and
// differ just in the facts, which have to select the message.
Q7_INSTANTIATE_TEST_SUITE_P(
    Steps, IsaRefusal,
    ::testing::Values(
        RefusalCase{"not_linux", "FreeBSD", "amd64", true, true, false, 0, 0, 0, "facts ",
                    "not an x86 PC running Linux (this is FreeBSD on amd64)"},
        RefusalCase{"not_x86", "Linux", "aarch64", true, true, false, 0, 0, 0, "facts ",
                    "not an x86 PC running Linux"},
        RefusalCase{"not_root", "Linux", "i686", false, false, false, EPERM, 0, 0, "facts iopl ",
                    "run it as root or give it CAP_SYS_RAWIO"},
        RefusalCase{"root_without_rawio", "Linux", "x86_64", true, false, false, EPERM, 0, 0,
                    "facts iopl ", "root without CAP_SYS_RAWIO (a container may drop it)"},
        RefusalCase{"locked_down", "Linux", "x86_64", true, true, true, EPERM, 0, 0, "facts iopl ",
                    "locked down"},
        RefusalCase{"no_iopl_in_kernel", "Linux", "x86_64", true, true, false, ENOSYS, 0, 0,
                    "facts iopl ", "CONFIG_X86_IOPL_IOPERM"},
        RefusalCase{"no_dev_mem", "Linux", "x86_64", true, true, false, 0, ENOENT, 0,
                    "facts iopl open ", "no /dev/mem"},
        RefusalCase{"dev_mem_denied", "Linux", "x86_64", false, true, false, 0, EACCES, 0,
                    "facts iopl open ", "cannot open /dev/mem: Permission denied"},
        RefusalCase{"strict_devmem", "Linux", "x86_64", true, true, false, 0, 0, EPERM,
                    "facts iopl open map ", "STRICT_DEVMEM allows the first MiB on x86"}),
    [](const auto& p) { return std::string(p.param.name); });

struct AnswerCase {
    const char* name;
    const char* input;
    // Whether the answer counts as yes and the run goes on to the hardware.
    bool runs;
};

class IsaQuestion : public IsaRunTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(IsaQuestion, IsAskedOnceAfterTheChecksAndOnlyYesGoesOn) {
    // Back to the defaults of MachineConfig, dropping the hour's limit that IsaTest sets.
    config = {};
    Pipe input, question;
    // Fed and closed before the run starts, so the question finds its answer waiting and cannot
    // block the test.
    input.feed(GetParam().input);
    const int status = run("<esc>", nullptr, false, input.fd[0], question.fd[1]);
    const std::string asked = question.drain();
    EXPECT_EQ(asked.rfind(std::string("q7demo-isa: ") + apps::kIsaQuestion, 0), 0u) << asked;
    for (const char* port : {"0x350..0x353", "0x753", "0x240", "0x280", "0x320", "0x340", "0x800",
                             "0x801", "0x818", "0x42", "0x43", "0x61"})
        EXPECT_NE(asked.find(port), std::string::npos) << port;
    if (GetParam().runs) {
        EXPECT_EQ(status, 0) << err_;
        // The difference from a refused answer is the last step: hardware() is called after the
        // yes, once all checks have passed.
        EXPECT_EQ(fake_->steps, "facts iopl open map hardware ");
        EXPECT_GT(hw_->accesses, 0);
        EXPECT_FALSE(dsp_running_at_end_);
    } else {
        EXPECT_EQ(status, apps::kNotConfirmedStatus);
        // Every check made, then the question, and nothing touched.
        EXPECT_EQ(fake_->steps, "facts iopl open map ");
        EXPECT_EQ(hw_->accesses, 0);
        EXPECT_EQ(out_, "");
        EXPECT_EQ(err_, "q7demo-isa: the board was not said to be installed; no port touched\n");
    }
}

// A yes may be short, in capitals or ended by end of input instead of a newline. An empty line or
// no input at all counts as no, so silence does not start port access.
Q7_INSTANTIATE_TEST_SUITE_P(
    Answers, IsaQuestion,
    ::testing::Values(AnswerCase{"yes", "yes\n", true}, AnswerCase{"y_upper", "Y\n", true},
                      AnswerCase{"no", "n\n", false}, AnswerCase{"empty_line", "\n", false},
                      AnswerCase{"other", "maybe\n", false}, AnswerCase{"end_of_input", "", false},
                      AnswerCase{"yes_without_newline", "y", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(IsaRunTest, BoardIsInstalledSkipsTheQuestion) {
    config = {};
    Pipe question;
    EXPECT_EQ(run("<esc>", nullptr, true, 0, question.fd[1]), 0);
    EXPECT_EQ(question.drain(), "");
}

// --- Endings -----------------------------------------------------------------------------

TEST_F(IsaRunTest, SpentInputWithTheDspRunningHoldsItInReset) {
    // The script starts the operation and has no key to stop it, so the ending comes from the
    // host's grace period after the last key, with the DSP still at work.
    config = {};
    EXPECT_EQ(run("<enter>0"), apps::kSpentStatus);
    EXPECT_FALSE(dsp_running_at_end_);
    EXPECT_EQ(err_, "q7demo-isa: key script exhausted\n");
}

using IsaRunDeathTest = IsaRunTest;

// The statement runs in a child process, so the parent cannot see dsp_running_at_end_. The child
// prints the state to standard error instead, where the parent matches it. Should run_isa()
// return, _Exit(0) ends the child normally and KilledBySignal fails.
TEST_F(IsaRunDeathTest, AnEndingSignalHoldsTheDspInResetAndEndsByIt) {
    // In this style the child starts the test program afresh and runs this test up to the
    // statement, rather than carrying on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    config = {};
    EXPECT_EXIT(
        {
            machine_ = std::make_unique<sim::Machine>(config);
            hw_ = std::make_unique<SimHardware>(*machine_);
            fake_ = std::make_unique<FakeAccess>(*hw_);
            apps::IsaRun r;
            r.board_is_installed = true;
            r.access = fake_.get();
            SimHost* host = nullptr;
            r.make_host = [&] {
                auto h = std::make_unique<SimHost>(*machine_);
                host = h.get();
                return h;
            };
            // The operation running, then a SIGTERM.
            r.at_start = [&](isa::Pc& pc) {
                host->type(pc, "<enter>0");
                // Five seconds on the machine's clock, not real time; the signal is raised from
                // within the run as that clock advances.
                machine_->clock().schedule(5 * sim::kSecond, [] { ::raise(SIGTERM); });
            };
            r.at_end = [&](isa::Pc&) {
                std::fprintf(stderr, "dsp running at the end: %d\n",
                             machine_->board().dsp_running() ? 1 : 0);
                host->stop_typing();
            };
            apps::run_isa(r);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "dsp running at the end: 0");
}

// --- The program on this machine -----------------------------------------------------------

struct ProgramCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
};

// Based on plain TestWithParam, since the real program runs as a child process and no simulated
// board is involved.
class IsaProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(IsaProgram, RefusesHereInOneLineTouchingNothing) {
    std::vector<std::string> argv = {Q7DEMO_ISA_PATH};
    for (const auto& a : GetParam().args) argv.push_back(a);
    const testproc::Result r = testproc::run(argv, GetParam().input, 10);
    ASSERT_TRUE(r.exited) << r.signal;
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    // This machine has no port access for the tests: the refusal comes
    // before the question.
    ASSERT_EQ(r.err.rfind("q7demo-isa: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // In the "asked" case a "y" is ready on the input, yet the question must not appear, since the
    // checks come before it.
    EXPECT_EQ(r.err.find("Is the board installed"), std::string::npos) << r.err;
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Runs, IsaProgram,
    ::testing::Values(ProgramCase{"asked", {}, "y\n"},
                      ProgramCase{"board_is_installed", {"--board-is-installed"}, "<esc>"},
                      ProgramCase{"no_input", {}, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// These succeed on a machine where a normal run is refused, so the options have to be handled
// before the hardware checks. Help and version go to standard output with status 0, an unknown
// option to standard error with status 2.
TEST(IsaProgramOptions, HelpVersionAndAnUnknownOption) {
    const auto help = testproc::run({Q7DEMO_ISA_PATH, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--board-is-installed"), std::string::npos);
    const auto version = testproc::run({Q7DEMO_ISA_PATH, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("q7demo-isa ", 0), 0u) << version.out;
    const auto bad = testproc::run({Q7DEMO_ISA_PATH, "--board-port"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "q7demo-isa: unknown option \"--board-port\" (see --help)\n");
}

}  // namespace
