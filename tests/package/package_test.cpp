// The package as a program of one's own meets it: installed into a
// temporary prefix, the prefix moved elsewhere, and every example under
// examples/ configured, built and run from there with CMake (example 1 with
// pkg-config too), each a project of its own that sees only the installed
// files.
//
// One process for the whole suite (ctest -L package): the install and the
// move are made once, in SetUpTestSuite, which then starts every example's
// configure and build at once, each on a thread of its own (they are
// independent projects); the tests meanwhile check the installed files and
// compile the headers, and each example's test waits for its build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

const std::string kSource = Q7_SOURCE_DIR;

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a command said, for a failure's message.
std::string said(const testproc::Result& r) {
    return "status " + std::to_string(r.status) + "\n" + r.out + r.err;
}

bool ran(const testproc::Result& r) {
    return r.exited && r.status == 0;
}

// An example configured and built out of tree.
struct Built {
    fs::path dir;  // its build folder
    testproc::Result configure, build;
};

// The examples built and run: examples/NAME.
const std::vector<std::string> kExamples = {"1-open", "2-open-c", "3-play-buffer",
#ifdef Q7_HAVE_ISA
                                            "4-open-isa"
#endif
};

class Package : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        root_ =
            new fs::path(fs::temp_directory_path() / ("q7package-" + std::to_string(::getpid())));
        fs::remove_all(*root_);
        fs::create_directories(*root_);
        const fs::path stage = *root_ / "stage";
        install_ = new testproc::Result(testproc::run(
            {Q7_CMAKE_COMMAND, "--install", Q7_BINARY_DIR, "--prefix", stage.string()}));
        builds_ = new std::map<std::string, std::shared_future<Built>>;
        if (!ran(*install_)) return;
        // Installed here, used from there: the package is relocatable.
        fs::rename(stage, prefix());
        for (const std::string& name : kExamples)
            (*builds_)[name] = std::async(std::launch::async, build_example, name);
    }
    static void TearDownTestSuite() {
        // The builds write under the root: it goes once they have ended.
        for (const auto& b : *builds_) b.second.wait();
        std::error_code ec;
        fs::remove_all(*root_, ec);
        delete root_;
        delete install_;
        delete builds_;
    }
    void SetUp() override { ASSERT_TRUE(ran(*install_)) << said(*install_); }

    static fs::path prefix() { return *root_ / "moved"; }
    static fs::path lib() { return prefix() / Q7_INSTALL_LIBDIR; }

    // Configures and builds examples/NAME out of tree against the moved
    // prefix, with this build's compilers and sanitizer flags, and without a
    // build type, as the README builds them (the test checks that they
    // build, link and run against the package, not how fast: unoptimised,
    // example 3's GoogleTest program compiles in two thirds of the time).
    // Runs on a thread of its own: no assertions here.
    static Built build_example(const std::string& name) {
        Built b;
        b.dir = *root_ / ("build-" + name);
        std::vector<std::string> configure = {Q7_CMAKE_COMMAND, "-S", kSource + "/examples/" + name,
                                              "-B", b.dir.string()};
#ifdef Q7_NINJA
        configure.insert(configure.end(), {"-G", "Ninja", "-DCMAKE_MAKE_PROGRAM=" Q7_NINJA});
#endif
        configure.insert(
            configure.end(),
            {"-DCMAKE_BUILD_TYPE=", "-DCMAKE_PREFIX_PATH=" + prefix().string(),
             "-DCMAKE_CXX_COMPILER=" Q7_CXX_COMPILER, "-DCMAKE_C_COMPILER=" Q7_C_COMPILER,
             "-DCMAKE_CXX_FLAGS=" Q7_EXAMPLE_FLAGS, "-DCMAKE_C_FLAGS=" Q7_EXAMPLE_FLAGS,
             "-DCMAKE_EXE_LINKER_FLAGS=" Q7_EXAMPLE_LINK_FLAGS});
        b.configure = testproc::run(configure);
        b.build = testproc::run({Q7_CMAKE_COMMAND, "--build", b.dir.string(), "-j", "4"});
        return b;
    }

    // Waits for examples/NAME's build; checks that it configured and built.
    // Returns its build folder.
    static fs::path built(const std::string& name) {
        const Built& b = builds_->at(name).get();
        EXPECT_TRUE(ran(b.configure)) << said(b.configure);
        EXPECT_TRUE(ran(b.build)) << said(b.build);
        return b.dir;
    }

    static inline fs::path* root_ = nullptr;
    static inline testproc::Result* install_ = nullptr;
    static inline std::map<std::string, std::shared_future<Built>>* builds_ = nullptr;
};

// The demo's identification line for the simulated PC's default board.
const char kDefaultBoardLine[] = " QUORLAN-71, s/n: #2a\n";

TEST_F(Package, InstallsVersionedLibrariesArchivesHeadersPackageFilesAndPages) {
    std::vector<std::string> names = {"q7brd", "q7console", "q7sim"};
#ifdef Q7_HAVE_ISA
    names.push_back("q7isa");
#endif
    for (const std::string& n : names) {
        const fs::path so = lib() / ("lib" + n + ".so");
        ASSERT_TRUE(fs::is_symlink(so)) << so;
        EXPECT_EQ(fs::read_symlink(so), "lib" + n + ".so.1");
        EXPECT_EQ(fs::read_symlink(lib() / ("lib" + n + ".so.1")),
                  "lib" + n + ".so." Q7_PROJECT_VERSION);
        EXPECT_TRUE(fs::is_regular_file(lib() / ("lib" + n + ".a"))) << n;
        // Each says that a static link takes the C++ runtime.
        const std::string pc = text_of(lib() / "pkgconfig" / (n + ".pc"));
        EXPECT_NE(pc.find("\nLibs.private: "), std::string::npos) << n;
        EXPECT_NE(pc.find("-lstdc++"), std::string::npos) << n;
    }
    for (const char* h : {"brd.h", "regs.h", "brd_testing.h", "platform.h", "export.h", "sim.h",
                          "console/keyboard.h", "console/entry.h", "console/timing.h"})
        EXPECT_TRUE(fs::is_regular_file(prefix() / "include/q7" / h)) << h;
    EXPECT_TRUE(fs::is_regular_file(lib() / "cmake/q7/q7Config.cmake"));
    EXPECT_TRUE(fs::is_regular_file(lib() / "cmake/q7/q7ConfigVersion.cmake"));
    // A page for every operation, most of them a link to the page of its
    // group.
    for (const char* page : {"q7brd.3", "brd_open.3", "brd_sb_read_bit0.3", "q7sim.3", "read_key.3",
                             "timeout_remaining.3", "plat_pokew.3"})
        EXPECT_TRUE(fs::is_regular_file(prefix() / "share/man/man3" / page)) << page;
}

// Each installed header compiles on its own, including nothing of the
// source tree; the board library's, the door's and the ISA binding's as C11
// too.
TEST_F(Package, HeadersStandAloneInCAndCxx) {
    struct Header {
        const char* name;
        bool c;
    };
    std::vector<Header> headers = {{"brd.h", true},
                                   {"regs.h", true},
                                   {"brd_testing.h", true},
                                   {"platform.h", true},
                                   {"export.h", true},
                                   {"sim.h", false},
                                   {"console/keyboard.h", false},
                                   {"console/entry.h", false},
                                   {"console/timing.h", false}};
#ifdef Q7_HAVE_ISA
    headers.push_back({"isa.h", true});
#endif
    // A file of its own for each header, named after it (q7_console_entry.h.c):
    // one compiler for all the files of a language compiles each as a
    // translation unit of its own, and what it says names the file.
    const std::string include = "-I" + (prefix() / "include").string();
    std::vector<std::string> cxx = {
        Q7_CXX_COMPILER, "-std=c++17", "-x",         "c++",     "-fsyntax-only",
        "-Wall",         "-Wextra",    "-Wpedantic", "-Werror", "-Wold-style-cast",
        include};
    std::vector<std::string> c = {
        Q7_C_COMPILER, "-std=c11", "-fsyntax-only",       "-Wall", "-Wextra",
        "-Wpedantic",  "-Werror",  "-Wstrict-prototypes", include};
    for (const Header& h : headers) {
        std::string file = std::string("q7_") + h.name + ".c";
        for (char& ch : file)
            if (ch == '/') ch = '_';
        const fs::path tu = *root_ / file;
        std::ofstream(tu) << "#include <q7/" << h.name << ">\ntypedef int checked;\n";
        cxx.push_back(tu.string());
        if (h.c) c.push_back(tu.string());
    }
    const auto in_cxx = testproc::run(cxx);
    EXPECT_TRUE(ran(in_cxx)) << "C++: " << said(in_cxx);
    const auto in_c = testproc::run(c);
    EXPECT_TRUE(ran(in_c)) << "C: " << said(in_c);
}

// Example 1: C++, built with CMake, on the simulated PC's default board.
TEST_F(Package, OpenInCxxBuiltWithCMake) {
    const fs::path build = built("1-open");
    const auto r = testproc::run({(build / "q7-open").string()});
    EXPECT_TRUE(ran(r)) << said(r);
    EXPECT_EQ(r.out, kDefaultBoardLine);
    EXPECT_EQ(r.err, "");
}

// Example 1 again, compiled and linked by hand from what pkg-config says.
TEST_F(Package, OpenInCxxBuiltWithPkgConfig) {
    const std::string env = "PKG_CONFIG_PATH=" + (lib() / "pkgconfig").string();
    const auto flags =
        testproc::run({"/usr/bin/env", env, Q7_PKG_CONFIG, "--cflags", "--libs", "q7brd", "q7sim"});
    ASSERT_TRUE(ran(flags)) << said(flags);
    // The flags point into the moved prefix.
    std::istringstream words(flags.out);
    std::string include;
    for (std::string w; words >> w;)
        if (w.rfind("-I", 0) == 0) include = w.substr(2);
    EXPECT_EQ(fs::weakly_canonical(include), fs::weakly_canonical(prefix() / "include"))
        << flags.out;
    const fs::path program = *root_ / "q7-open-pc";
    std::string command = std::string(Q7_CXX_COMPILER) + " " Q7_EXAMPLE_FLAGS " -o " +
                          program.string() + " " + kSource + "/examples/1-open/open.cpp " +
                          flags.out;
    const auto link = testproc::run({"/bin/sh", "-c", command});
    ASSERT_TRUE(ran(link)) << command << "\n" << said(link);
    const auto r =
        testproc::run({"/usr/bin/env", "LD_LIBRARY_PATH=" + lib().string(), program.string()});
    EXPECT_TRUE(ran(r)) << said(r);
    EXPECT_EQ(r.out, kDefaultBoardLine);
}

// Example 2 in C, linked with the static archives and what pkg-config
// --static adds for them: the C++ runtime among it.
TEST_F(Package, OpenInCLinkedStaticallyWithPkgConfig) {
    const std::string env = "PKG_CONFIG_PATH=" + (lib() / "pkgconfig").string();
    const auto flags = testproc::run(
        {"/usr/bin/env", env, Q7_PKG_CONFIG, "--static", "--cflags", "--libs", "q7brd", "q7sim"});
    ASSERT_TRUE(ran(flags)) << said(flags);
    std::string words;
    std::istringstream in(flags.out);
    for (std::string w; in >> w;) {
        if (w == "-lq7brd" || w == "-lq7sim") w = (lib() / ("lib" + w.substr(2) + ".a")).string();
        words += " " + w;
    }
    const fs::path program = *root_ / "q7-open-c-static";
    const std::string command = std::string(Q7_C_COMPILER) + " " Q7_EXAMPLE_FLAGS " -std=c11 -o " +
                                program.string() + " " + kSource + "/examples/2-open-c/open.c" +
                                words + " " Q7_EXAMPLE_LINK_FLAGS;
    const auto link = testproc::run({"/bin/sh", "-c", command});
    ASSERT_TRUE(ran(link)) << command << "\n" << said(link);
    const auto r = testproc::run({program.string()});
    EXPECT_TRUE(ran(r)) << said(r);
    EXPECT_EQ(r.out, kDefaultBoardLine);
}

// Example 2: the same in C.
TEST_F(Package, OpenInC) {
    const fs::path build = built("2-open-c");
    const auto r = testproc::run({(build / "q7-open-c").string()});
    EXPECT_TRUE(ran(r)) << said(r);
    EXPECT_EQ(r.out, kDefaultBoardLine);
}

// Example 3: the routine's own GoogleTest suite against the simulated
// board, its test program run as it was built.
TEST_F(Package, RoutineAndItsTestsAgainstTheSimulatedBoard) {
    const fs::path build = built("3-play-buffer");
    const auto r = testproc::run({(build / "play_test").string(), "--gtest_brief=1"});
    EXPECT_TRUE(ran(r)) << said(r);
    EXPECT_NE(r.out.find("PASSED"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("7 tests"), std::string::npos) << r.out;
}

#ifdef Q7_HAVE_ISA
// Example 4: example 1 on the ISA binding. The tests assume no access to
// the I/O ports here (as q7demo-isa's do): the first port access ends the
// program with one line that names it and says why.
TEST_F(Package, OpenOnTheIsaBindingRefusesWithoutPortAccess) {
    const fs::path build = built("4-open-isa");
    const auto r = testproc::run({(build / "q7-open-isa").string()});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.err.rfind("q7-open-isa: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}
#endif

}  // namespace
