// tools/deps.sh, the set-up step of make demo and make test, run against a
// fake machine: the installed packages are a file, apt-get and sudo are
// scripts that write down how they were called. Nothing on the real
// machine is asked or changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

const std::string kScript = std::string(Q7_SOURCE_DIR) + "/tools/deps.sh";

// The order matters: the tests compare the output of --list and --missing, and the apt-get command
// line, with this list element by element. A package added to the script goes in the same place
// here.
const std::vector<std::string> kPrograms = {"cmake",
                                            "make",
                                            "g++",
                                            "pkg-config",
                                            "libncurses-dev",
                                            "libsndfile1-dev",
                                            "libsamplerate0-dev",
                                            "libcairo2-dev",
                                            "libsdl2-dev",
                                            "libfftw3-dev",
                                            "nlohmann-json3-dev",
                                            "python3-dev",
                                            "pybind11-dev",
                                            "python3-pybind11",
                                            "python3-numpy",
                                            "libtermkey-dev",
                                            "libtomlplusplus-dev"};
// What the level "tests" adds. The script's full list for that level is kPrograms followed by
// these, so no name may stand in both.
const std::vector<std::string> kTestAdditions = {"libgtest-dev",
                                                 "libgmock-dev",
                                                 "libbenchmark-dev",
                                                 "clang",
                                                 "clang-format",
                                                 "tmux",
                                                 "git",
                                                 "groff-base",
                                                 "libexpat1-dev",
                                                 "qemu-system-x86",
                                                 "linux-image-amd64",
                                                 "busybox-static",
                                                 "xz-utils",
                                                 "ninja-build",
                                                 "python3",
                                                 "python3-pytest"};

// Takes `a` by value, so the shared lists stay as they are. Order is kept and duplicates are not
// removed.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keeps the order of what remains, which the expected command lines rely on. A name in `b` that
// `a` does not hold is ignored.
std::vector<std::string> without(std::vector<std::string> a, const std::vector<std::string>& b) {
    std::erase_if(
        a, [&](const std::string& p) { return std::find(b.begin(), b.end(), p) != b.end(); });
    return a;
}

// The words with single blanks between them, as the fake apt-get logs its arguments with $*. An
// empty list gives an empty string.
std::string words(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& w : v) s += (s.empty() ? "" : " ") + w;
    return s;
}

// A newline ends a line rather than separating two: "a\nb\n" and "a\nb" both give a and b, and
// empty text gives no lines at all, so it compares equal to an empty list of packages. Blank lines
// in between are kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // On a last line without a newline `end` is npos; the count is then far too large and
        // substr cuts it to what is left.
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// How sudo behaves on the fake machine: it runs the command without asking, it refuses because it
// would need a password, or there is no such program. run() turns each into a path.
enum class Sudo { Works, AsksPassword, Absent };

// A fake machine in a fresh directory.
class FakeMachine {
   public:
    // Three text files hold the machine's state: what is installed, what apt-get cannot find, and
    // the log of calls. The test fills the first two before a run; the fake programs append to
    // "installed" and "log", which the test reads afterwards. All start empty, so a test that sets
    // nothing up has a machine without packages.
    explicit FakeMachine(const std::string& name) : dir_(testproc::temp_path(name)) {
        fs::create_directories(dir_);
        write("installed", "");
        write("unavailable", "");
        write("log", "");
        // apt-get: writes down its arguments and DEBIAN_FRONTEND, and
        // "installs" a package by adding it to the installed list, unless
        // the package is unavailable.
        write_program("apt-get",
                      "#!/bin/sh\n"
                      "echo \"apt-get[$DEBIAN_FRONTEND] $*\" >> '" +
                          path("log") +
                          "'\n"
                          "[ \"$1\" = install ] || exit 0\n"
                          "shift; failed=0\n"
                          "for p; do\n"
                          "  case \"$p\" in -*) continue ;; esac\n"
                          "  if grep -qxF -- \"$p\" '" +
                          path("unavailable") +
                          "'; then\n"
                          "    echo \"E: Unable to locate package $p\" >&2; failed=1\n"
                          "  else echo \"$p\" >> '" +
                          path("installed") +
                          "'; fi\n"
                          "done\n"
                          "exit $failed\n");
        // Logs only its first argument, so a call with -n shows as "sudo -n" whatever it runs. It
        // then drops the -n and becomes the command itself; a fake apt-get run this way adds its
        // own line after sudo's.
        write_program("sudo-works",
                      "#!/bin/sh\n"
                      "echo \"sudo $1\" >> '" +
                          path("log") +
                          "'\n"
                          "[ \"$1\" = -n ] && shift\n"
                          "exec \"$@\"\n");
        // Logs the call as well, but fails with or without -n and never runs the command. The log
        // thus shows that sudo was tried, while no package can get installed through it.
        write_program(
            "sudo-asks",
            "#!/bin/sh\n"
            "echo \"sudo $1\" >> '" +
                path("log") +
                "'\n"
                "[ \"$1\" = -n ] && { echo 'sudo: a password is required' >&2; exit 1; }\n"
                "exit 1\n");
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~FakeMachine() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // script is started that reads it. Earlier content is replaced.
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::trunc) << text;
    }
    // Each entry ends in a newline, the last one too: the fake apt-get appends with echo, and its
    // first package would otherwise be glued to the last name. grep -x also needs each name on a
    // line of its own.
    void write_lines(const std::string& name, const std::vector<std::string>& lines) const {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        write(name, text);
    }

    // Runs the script with the fake machine passed in through Q7_DEPS_ variables. env sets them
    // for the child alone, so the test's own environment stays unchanged. The user id is passed
    // the same way, which lets the root and user cases run under any account. For Sudo::Absent the
    // path names a file that is never written.
    testproc::Result run(const std::vector<std::string>& args, int uid, Sudo sudo) const {
        std::vector<std::string> argv = {
            "/usr/bin/env",
            "Q7_DEPS_INSTALLED=" + path("installed"),
            "Q7_DEPS_UID=" + std::to_string(uid),
            "Q7_DEPS_APT=" + path("apt-get"),
            "Q7_DEPS_SUDO=" + (sudo == Sudo::Works          ? path("sudo-works")
                               : sudo == Sudo::AsksPassword ? path("sudo-asks")
                                                            : path("no-such-sudo")),
            "/bin/sh",
            kScript};
        argv.insert(argv.end(), args.begin(), args.end());
        return testproc::run(argv);
    }

   private:
    // A file made by ofstream has no execute permission, and the script could not start the fake
    // programs without it.
    void write_program(const std::string& name, const std::string& text) const {
        write(name, text);
        fs::permissions(path(name), fs::perms::owner_all);
    }

    std::string dir_;
};

// One run of the script: the machine before it, the arguments and user, and what has to be found
// afterwards in the exit status, the log, the output and the installed list.
struct SetupCase {
    std::string name;
    std::string level;                   // programs or tests
    std::vector<std::string> installed;  // before the run
    // 0 is root; the cases use 1000 for an ordinary user.
    int uid;
    Sudo sudo;
    std::vector<std::string> unavailable;  // apt-get cannot install these
    // The exit status expected: 0 when all packages are there at the end, 1 when some are still
    // missing.
    int status;
    std::vector<std::string> log;  // apt-get and sudo calls, in order
    std::vector<std::string> err;  // lines standard error holds (all of them when quiet)
    bool quiet;                    // nothing on standard output or error
    // Compared in order. The fake apt-get appends, so newly installed packages come last.
    std::vector<std::string> installed_after;
};

// gtest finds this by argument-dependent lookup and shows the case's name instead of the bytes of
// the struct.
void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << c.name;
}

// Has to match the script's options word for word, since the logged calls are compared as whole
// lines.
const std::string kInstallArgs = "install -y --no-install-recommends";

// In the log of the sudo case the first "sudo -n" stands alone, as the command it runs leaves no
// line; the two after it are each followed by the apt-get call they carry. Where sudo asks for a
// password, that first call is the only one, and the script stops without reaching apt-get.
std::vector<SetupCase> setup_cases() {
    // Several rows take away the last names of kPrograms and expect kPrograms back unchanged,
    // which works only because installing appends them in the same order. Taking away cmake, the
    // first name, shows the difference: the other 16 come first, then cmake, then the test
    // packages. Reordering kPrograms therefore means looking at these rows again.
    const auto all = joined(kPrograms, kTestAdditions);
    return {
        {"NothingMissingAsRootIsSilentAndCallsNoApt",
         "tests",
         all,
         0,
         Sudo::Works,
         {},
         0,
         {},
         {},
         true,
         all},
        {"NothingMissingAsUserAsksNoSudo",
         "programs",
         kPrograms,
         1000,
         Sudo::Works,
         {},
         0,
         {},
         {},
         true,
         kPrograms},
        {"ProgramsNeedNoTestPackages",
         "programs",
         kPrograms,
         0,
         Sudo::Works,
         {},
         0,
         {},
         {},
         true,
         kPrograms},
        {"AsRootUpdatesThenInstallsWhatIsMissing",
         "programs",
         without(kPrograms, {"libtermkey-dev", "libtomlplusplus-dev"}),
         0,
         Sudo::Absent,
         {},
         0,
         {"apt-get[noninteractive] update",
          "apt-get[noninteractive] " + kInstallArgs + " libtermkey-dev libtomlplusplus-dev"},
         {"tools/deps.sh: installing libtermkey-dev libtomlplusplus-dev"},
         false,
         kPrograms},
        {"TestsAddTheirPackagesToThePrograms",
         "tests",
         without(kPrograms, {"cmake"}),
         0,
         Sudo::Absent,
         {},
         0,
         {"apt-get[noninteractive] update",
          "apt-get[noninteractive] " + kInstallArgs + " cmake " + words(kTestAdditions)},
         {},
         false,
         joined(without(kPrograms, {"cmake"}), joined({"cmake"}, kTestAdditions))},
        {"AsUserThroughSudoWithoutPassword",
         "programs",
         without(kPrograms, {"libtomlplusplus-dev"}),
         1000,
         Sudo::Works,
         {},
         0,
         {"sudo -n", "sudo -n", "apt-get[noninteractive] update", "sudo -n",
          "apt-get[noninteractive] " + kInstallArgs + " libtomlplusplus-dev"},
         {},
         false,
         kPrograms},
        {"AsUserWhenSudoAsksStopsWithTheCommandLine",
         "programs",
         without(kPrograms, {"libtermkey-dev", "libtomlplusplus-dev"}),
         1000,
         Sudo::AsksPassword,
         {},
         1,
         {"sudo -n"},
         {"tools/deps.sh: missing packages: libtermkey-dev libtomlplusplus-dev",
          "tools/deps.sh: install them with this command, then run make again:",
          "    sudo apt-get install libtermkey-dev libtomlplusplus-dev"},
         false,
         without(kPrograms, {"libtermkey-dev", "libtomlplusplus-dev"})},
        {"AsUserWithoutSudoStopsWithTheCommandLine",
         "tests",
         without(all, {"tmux"}),
         1000,
         Sudo::Absent,
         {},
         1,
         {},
         {"tools/deps.sh: missing packages: tmux",
          "tools/deps.sh: install them with this command, then run make again:",
          "    sudo apt-get install tmux"},
         false,
         without(all, {"tmux"})},
        {"FailedInstallNamesThePackageAndStops",
         "programs",
         without(kPrograms, {"libtermkey-dev", "libtomlplusplus-dev"}),
         0,
         Sudo::Absent,
         {"libtomlplusplus-dev"},
         1,
         {"apt-get[noninteractive] update",
          "apt-get[noninteractive] " + kInstallArgs + " libtermkey-dev libtomlplusplus-dev"},
         {"tools/deps.sh: could not install libtomlplusplus-dev"},
         false,
         joined(without(kPrograms, {"libtermkey-dev", "libtomlplusplus-dev"}), {"libtermkey-dev"})},
    };
}

class DepsSetup : public ::testing::TestWithParam<SetupCase> {};

// Sets up the machine, runs the script once, then checks what it returned, whom it called, what it
// said and what it left installed. The log is compared as a whole, so an extra call or another
// order fails just as a missing call does.
TEST_P(DepsSetup, InstallsWhatIsMissingTheWayItCan) {
    const SetupCase& c = GetParam();
    FakeMachine m("deps");
    m.write_lines("installed", c.installed);
    m.write_lines("unavailable", c.unavailable);
    const testproc::Result r = m.run({c.level}, c.uid, c.sudo);
    // The status is worth comparing only if the script ran to an exit, so the test stops here
    // otherwise.
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(testproc::read_lines(m.path("log")), c.log);
    if (c.quiet) {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    const auto err = lines_of(r.err);
    // Standard error is searched for the expected lines rather than compared, because apt-get's
    // own messages come out there too, such as "E: Unable to locate package" in the failed
    // install.
    for (const auto& line : c.err)
        EXPECT_NE(std::find(err.begin(), err.end(), line), err.end())
            << "missing on stderr: " << line << "\nstderr:\n"
            << r.err;
    // A failed install names what is still missing, and only that.
    if (c.status == 1 && !c.unavailable.empty()) {
        // Takes the word after the last blank of each such line, so "tools/deps.sh: could not
        // install libtomlplusplus-dev" gives libtomlplusplus-dev. This expects one package to a
        // line. In the failing case libtermkey-dev did get installed and must not be named.
        std::vector<std::string> named;
        for (const auto& line : err)
            if (line.starts_with("tools/deps.sh: could not install "))
                named.push_back(line.substr(line.rfind(' ') + 1));
        EXPECT_EQ(named, c.unavailable);
    }
    // Also holds for the runs that stop early: their list has to be the one they began with.
    EXPECT_EQ(testproc::read_lines(m.path("installed")), c.installed_after);
}

Q7_INSTANTIATE_TEST_SUITE_P(Cases, DepsSetup, ::testing::ValuesIn(setup_cases()),
                            q7test::PrintedName{});

// One query with --missing: the level asked about, what is installed, and the names that must come
// out.
struct MissingCase {
    std::string name;
    std::string level;
    std::vector<std::string> installed;
    std::vector<std::string> missing;  // in the list's order
};

// The lists run from nothing installed to everything. In NamesMatchWhole, "g++-12" and "xcmake"
// contain the names g++ and cmake, yet both packages must still be reported; only the two exact
// names in that list drop out of the result.
std::vector<MissingCase> missing_cases() {
    const auto all = joined(kPrograms, kTestAdditions);
    return {
        {"NothingInstalledProgramsAll", "programs", {}, kPrograms},
        {"NothingInstalledTestsAll", "tests", {}, all},
        {"EverythingInstalled", "tests", all, {}},
        {"TermkeyAndCli11Removed",
         "programs",
         without(kPrograms, {"libtermkey-dev", "libtomlplusplus-dev"}),
         {"libtermkey-dev", "libtomlplusplus-dev"}},
        {"TestPackagesDoNotCountForPrograms", "programs", kPrograms, {}},
        {"ProgramsInstalledTestsMissing", "tests", kPrograms, kTestAdditions},
        // A name is a whole line: libgtest-dev does not stand for
        // libgmock-dev, nor g++ for anything longer.
        {"NamesMatchWhole",
         "tests",
         {"libgtest-dev", "g++-12", "xcmake", "libtomlplusplus-dev"},
         without(all, {"libgtest-dev", "libtomlplusplus-dev"})},
        {"OthersInstalledChangeNothing",
         "programs",
         joined({"bash", "coreutils"}, without(kPrograms, {"make"})),
         {"make"}},
    };
}

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.name;
}

class DepsMissing : public ::testing::TestWithParam<MissingCase> {};

// Standard output has to hold the missing names and nothing else, one to a line in the list's
// order. The empty log and the unchanged installed list show that the query neither called apt-get
// or sudo nor altered anything.
TEST_P(DepsMissing, ReportsWhatIsNotInstalledAndTouchesNothing) {
    const MissingCase& c = GetParam();
    FakeMachine m("missing");
    m.write_lines("installed", c.installed);
    // As root with apt-get at hand: --missing still installs nothing.
    const testproc::Result r = m.run({"--missing", c.level}, 0, Sudo::Works);
    ASSERT_TRUE(r.exited);
    // Missing packages are the answer here, not a failure, so the status is 0 even when all of
    // them are missing.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out), c.missing);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testproc::read_lines(m.path("log")), std::vector<std::string>{});
    EXPECT_EQ(testproc::read_lines(m.path("installed")), c.installed);
}

Q7_INSTANTIATE_TEST_SUITE_P(Cases, DepsMissing, ::testing::ValuesIn(missing_cases()),
                            q7test::PrintedName{});

// Ties the lists in the script to kPrograms and kTestAdditions, on which the other expectations
// are built. Nothing is installed on this machine and there is no sudo; --list has to print the
// full list all the same.
TEST(DepsLists, ProgramsListIsWhatTheProgramsNeedAlone) {
    FakeMachine m("list");
    const auto programs = m.run({"--list", "programs"}, 0, Sudo::Absent);
    EXPECT_EQ(programs.status, 0);
    EXPECT_EQ(lines_of(programs.out), kPrograms);
    const auto tests = m.run({"--list", "tests"}, 0, Sudo::Absent);
    EXPECT_EQ(tests.status, 0);
    EXPECT_EQ(lines_of(tests.out), joined(kPrograms, kTestAdditions));
}

TEST(DepsLists, BadArgumentsAreRefused) {
    FakeMachine m("bad");
    // In turn: no argument, an unknown level, an option without its level, two levels, and an
    // unknown option. The first element spells out its type because a bare braced list gives the
    // loop nothing to deduce one from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"everything"},
                                                 {"--missing"},
                                                 {"programs", "tests"},
                                                 {"--install", "programs"}}) {
        const auto r = m.run(args, 0, Sudo::Works);
        // 2 sets a wrong call apart from the 1 given when packages are still missing.
        EXPECT_EQ(r.status, 2) << words(args);
        EXPECT_NE(r.err.find("usage: tools/deps.sh"), std::string::npos) << words(args);
        // The refusal has to come before any call to apt-get or sudo, although both would work
        // here.
        EXPECT_EQ(testproc::read_lines(m.path("log")), std::vector<std::string>{});
    }
}

}  // namespace
