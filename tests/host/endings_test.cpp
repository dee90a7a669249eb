// The signal endings, each in a child process of its own (death tests):
// the handlers are the process's.
#include "apps/host/endings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/case_name.h"

namespace apps {
namespace {

void hook() {
    const char text[] = "crash hook ran\n";
    [[maybe_unused]] ssize_t n = ::write(2, text, sizeof text - 1);
}

struct CrashCase {
    const char* name;
    int signo;
};

void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.name;
}

class CrashSignal : public ::testing::TestWithParam<CrashCase> {};

// The hook runs, then the process dies of the signal itself.
TEST_P(CrashSignal, RunsTheHookAndDiesOfTheSignal) {
    const int signo = GetParam().signo;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_signal_flags();
            set_crash_hook(hook);
            raise(signo);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(signo), "crash hook ran");
}

Q7_INSTANTIATE_TEST_SUITE_P(Signals, CrashSignal,
                            ::testing::Values(CrashCase{"SEGV", SIGSEGV},
                                              CrashCase{"ABRT", SIGABRT}, CrashCase{"BUS", SIGBUS},
                                              CrashCase{"FPE", SIGFPE}, CrashCase{"ILL", SIGILL},
                                              CrashCase{"SYS", SIGSYS}, CrashCase{"TRAP", SIGTRAP}),
                            q7test::PrintedName{});

TEST(CrashHook, RunsOnAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_signal_flags();
            set_crash_hook(hook);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "crash hook ran");
}

// A real fault (not a signal sent) also runs the hook before the default
// action ends the process.
TEST(CrashHook, RunsOnAFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            install_signal_flags();
            set_crash_hook(hook);
            // A store into a page that may only be read.
            void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (page == MAP_FAILED) std::_Exit(1);
            *static_cast<volatile int*>(page) = 1;
        },
        "crash hook ran");
}

void first_flush() {
    const char text[] = "first flush ran\n";
    [[maybe_unused]] ssize_t n = ::write(2, text, sizeof text - 1);
}

void second_flush() {
    const char text[] = "second flush ran\n";
    [[maybe_unused]] ssize_t n = ::write(2, text, sizeof text - 1);
}

// The crash flushes registered run after the hook (the board is held in
// reset before anything waits on a file); one removed does not.
TEST(CrashFlush, RunsAfterTheHookUntilRemoved) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_signal_flags();
            set_crash_hook(hook);
            if (!add_crash_flush(second_flush) || !add_crash_flush(first_flush)) std::_Exit(1);
            remove_crash_flush(second_flush);
            raise(SIGSEGV);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV),
        ::testing::AllOf(::testing::HasSubstr("crash hook ran\nfirst flush ran\n"),
                         ::testing::Not(::testing::HasSubstr("second"))));
}

// Ending at once: what a crash runs (hook, then flushes), then the line,
// then the exit status given.
TEST(EndAtOnce, RunsTheHookAndFlushesThenSaysWhyAndExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_crash_hook(hook);
            if (!add_crash_flush(first_flush)) std::_Exit(1);
            end_at_once("program: cannot go on\n", 5);
        },
        ::testing::ExitedWithCode(5),
        ::testing::HasSubstr("crash hook ran\nfirst flush ran\nprogram: cannot go on\n"));
}

// Four at once; a fifth is refused until one is removed.
TEST(CrashFlush, TakesFourAtOnce) {
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(add_crash_flush(first_flush)) << i;
    EXPECT_FALSE(add_crash_flush(second_flush));
    remove_crash_flush(first_flush);
    EXPECT_TRUE(add_crash_flush(second_flush));
    remove_crash_flush(second_flush);
    for (int i = 0; i < 3; ++i) remove_crash_flush(first_flush);
    EXPECT_TRUE(add_crash_flush(second_flush));
    remove_crash_flush(second_flush);
}

class EndingSignal : public ::testing::TestWithParam<CrashCase> {};

// Signals whose default would end the process only set the flag; the run
// ends in order and then by the signal.
TEST_P(EndingSignal, SetsTheFlagAndReraiseEnds) {
    const int signo = GetParam().signo;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // As at a start with the default action (the death test's
            // child starts with SIGPROF ignored).
            signal(signo, SIG_DFL);
            install_signal_flags();
            raise(signo);
            if (pending_signal() != signo) std::_Exit(1);
            const char text[] = "flag set\n";
            [[maybe_unused]] ssize_t n = ::write(2, text, sizeof text - 1);
            reraise(signo);
        },
        ::testing::KilledBySignal(signo), "flag set");
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignal,
    ::testing::Values(CrashCase{"INT", SIGINT}, CrashCase{"TERM", SIGTERM},
                      CrashCase{"USR1", SIGUSR1}, CrashCase{"USR2", SIGUSR2},
                      CrashCase{"ALRM", SIGALRM}, CrashCase{"VTALRM", SIGVTALRM},
                      CrashCase{"PROF", SIGPROF}, CrashCase{"XFSZ", SIGXFSZ},
                      CrashCase{"IO", SIGIO}, CrashCase{"PWR", SIGPWR},
                      CrashCase{"RTMIN", SIGRTMIN}, CrashCase{"RTMAX", SIGRTMAX}),
    q7test::PrintedName{});

// A signal ignored at start stays ignored.
TEST(EndingSignals, IgnoredAtStartStayIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            signal(SIGUSR2, SIG_IGN);
            install_signal_flags();
            raise(SIGUSR2);
            std::_Exit(pending_signal() == 0 ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace apps
