// What cmake --install puts where, and the manual pages it installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

// The manual pages installed: q7demo-isa's with the program, where it is
// built.
std::vector<std::string> installed_pages() {
#ifdef Q7_HAVE_ISA
    return {"q7demo.1", "q7sim.1", "q7demo-isa.1"};
#else
    return {"q7demo.1", "q7sim.1"};
#endif
}

std::string file_text(const fs::path& p) {
    return testproc::read_file(p.string());
}

// One install serves the suite: its tests only read what it put.
class Install : public ::testing::Test {
   protected:
    static void SetUpTestSuite() {
        prefix_ = testproc::temp_path("Install_prefix");
        fs::remove_all(prefix_);
        result_ =
            testproc::run({Q7_CMAKE_COMMAND, "--install", Q7_BINARY_DIR, "--prefix", prefix_});
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(prefix_, ec);
    }

    inline static std::string prefix_;
    inline static testproc::Result result_;
};

// The package's files: the libraries (the shared ones with their soname
// and development links), the headers, the CMake package, the pkg-config
// files, and the section 3 pages with a link page for each other name.
std::set<std::string> package_files() {
    std::vector<std::string> libraries = {"q7brd", "q7console", "q7sim"};
    std::set<std::string> files = {"include/q7/brd.h",
                                   "include/q7/regs.h",
                                   "include/q7/brd_testing.h",
                                   "include/q7/platform.h",
                                   "include/q7/export.h",
                                   "include/q7/sim.h",
                                   "include/q7/console/keyboard.h",
                                   "include/q7/console/entry.h",
                                   "include/q7/console/timing.h",
                                   "lib/cmake/q7/q7Config.cmake",
                                   "lib/cmake/q7/q7ConfigVersion.cmake",
                                   "lib/cmake/q7/q7Targets.cmake",
                                   "lib/cmake/q7/q7Targets-" Q7_BUILD_TYPE ".cmake"};
#ifdef Q7_HAVE_ISA
    libraries.push_back("q7isa");
    files.insert("include/q7/isa.h");
#endif
    for (const std::string& l : libraries) {
        for (const char* suffix : {".a", ".so", ".so.1", ".so." Q7_PROJECT_VERSION})
            files.insert("lib/lib" + l + suffix);
        files.insert("lib/pkgconfig/" + l + ".pc");
    }
    for (const auto& dir : {fs::path(Q7_SOURCE_DIR) / "man", fs::path(Q7_BINARY_DIR) / "man3"})
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".3")
                files.insert("share/man/man3/" + e.path().filename().string());
#ifndef Q7_HAVE_ISA
    files.erase("share/man/man3/q7isa.3");
#endif
    return files;
}

TEST_F(Install, PutsTheProgramsTheirManualPagesTheReadmeAndThePackageAndNothingElse) {
    ASSERT_TRUE(result_.exited);
    ASSERT_EQ(result_.status, 0) << result_.out << result_.err;
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(prefix_))
        if (!e.is_directory()) files.insert(e.path().lexically_relative(prefix_).string());
    std::set<std::string> expected{"bin/q7demo",
                                   "bin/q7sim",
                                   "share/doc/q7demo/README.md",
                                   "share/doc/q7demo/docs/command0.png",
                                   "share/doc/q7demo/docs/passthrough.png",
                                   "share/doc/q7demo/docs/spectrum.png",
                                   "share/man/man1/q7demo.1",
                                   "share/man/man1/q7sim.1"};
#ifdef Q7_HAVE_ISA
    expected.insert({"bin/q7demo-isa", "share/man/man1/q7demo-isa.1"});
#endif
#ifdef Q7_PYTHON_MODULE
    expected.insert(std::string("lib/python3/dist-packages/") + Q7_PYTHON_MODULE);
#endif
    const std::set<std::string> package = package_files();
    expected.insert(package.begin(), package.end());
    for (const auto& f : expected) EXPECT_TRUE(files.count(f)) << f << " is not installed";
    for (const auto& f : files) EXPECT_TRUE(expected.count(f)) << f << " is installed too";
}

#ifdef Q7_PYTHON_MODULE
// Debian's Python finds the module where it was put, and it runs there.
TEST_F(Install, ThePythonModuleImportsFromItsPrefix) {
    ASSERT_EQ(result_.status, 0) << result_.out << result_.err;
    const auto r = testproc::run(
        {"/usr/bin/env", "PYTHONPATH=" + prefix_ + "/lib/python3/dist-packages",
         Q7_PYTHON_EXECUTABLE, "-c",
         "import q7\n"
         "with q7.Machine(board_id=0x24): print(q7.brd_open(0x350), hex(q7.brd_board_type()))\n"
         "print(q7.__file__.startswith('" +
             prefix_ + "'))"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 0x2400\nTrue\n");
}
#endif

TEST_F(Install, InstalledFilesAreTheBuiltOnes) {
    ASSERT_EQ(result_.status, 0) << result_.out << result_.err;
    const std::string src = Q7_SOURCE_DIR;
    EXPECT_EQ(file_text(prefix_ + "/share/doc/q7demo/README.md"), file_text(src + "/README.md"));
    for (const std::string& page : installed_pages())
        EXPECT_EQ(file_text(prefix_ + "/share/man/man1/" + page), file_text(src + "/man/" + page))
            << page;
    // The programs, and the libraries they link, as built: they find each
    // other from where they lie.
    EXPECT_EQ(file_text(prefix_ + "/bin/q7sim"), file_text(Q7SIM_PATH));
    for (const char* l : {"libq7brd.so.1", "libq7console.so.1"})
        EXPECT_EQ(file_text(prefix_ + "/lib/" + l), file_text(std::string(Q7_BINARY_DIR) + "/" + l))
            << l;
    EXPECT_EQ(file_text(prefix_ + "/bin/q7demo"), file_text(Q7DEMO_PATH));
#ifdef Q7_HAVE_ISA
    EXPECT_EQ(file_text(prefix_ + "/bin/q7demo-isa"), file_text(Q7DEMO_ISA_PATH));
#endif
    // The installed program runs from where it was put.
    const auto help = testproc::run({prefix_ + "/bin/q7sim", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--keys"), std::string::npos);
}

// The section 1 pages: the programs'.
std::vector<std::string> program_pages() {
    return {"q7demo.1", "q7sim.1", "q7demo-isa.1"};
}

// The section 3 pages: the library's operations, the door, the console
// utilities, the test API, the ISA binding.
std::vector<std::string> library_pages() {
    std::vector<std::string> pages;
    for (const auto& e : fs::directory_iterator(fs::path(Q7_SOURCE_DIR) / "man"))
        if (e.path().extension() == ".3") pages.push_back(e.path().filename().string());
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::string page_path(const std::string& page) {
    return std::string(Q7_SOURCE_DIR) + "/man/" + page;
}

// Every page through one groff: the man macros start each page afresh
// (.TH and .SH set again what a page sets), so a run that prints nothing
// and ends well clears each page as a run of its own would. Else each page
// goes through a groff of its own, which says what is wrong with which.
bool every_page_formats_cleanly(const std::string& groff) {
    static const bool clean = [&groff] {
        std::vector<std::string> command = {groff, "-ww", "-z", "-man"};
        for (const auto& pages : {program_pages(), library_pages()})
            for (const std::string& page : pages) command.push_back(page_path(page));
        const auto r = testproc::run(command);
        return r.exited && r.status == 0 && r.out.empty() && r.err.empty();
    }();
    return clean;
}

class ManPage : public ::testing::TestWithParam<std::string> {
   protected:
    std::string path() const { return page_path(GetParam()); }

    void expect_no_warnings() const {
        const std::string groff = Q7_GROFF;
        if (groff.empty() || groff.ends_with("-NOTFOUND")) GTEST_SKIP() << "no groff";
        if (every_page_formats_cleanly(groff)) return;
        const auto r = testproc::run({groff, "-ww", "-z", "-man", path()});
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, "");
    }
};

TEST_P(ManPage, FormatsWithoutWarnings) {
    expect_no_warnings();
}

TEST_P(ManPage, HasTheSectionsOfAManualPage) {
    const std::string text = file_text(path());
    for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n",
                                ".SH EXIT STATUS\n", ".SH EXAMPLES\n", ".SH SEE ALSO\n"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
    // Its version is the project's.
    EXPECT_NE(
        text.find("\"" + GetParam().substr(0, GetParam().find('.')) + " " Q7_PROJECT_VERSION "\""),
        std::string::npos);
}

Q7_INSTANTIATE_TEST_SUITE_P(Pages, ManPage, ::testing::ValuesIn(program_pages()),
                            q7test::named_by([](const std::string& page) {
                                return q7test::case_name(page.substr(0, page.find('.')));
                            }));

class LibraryPage : public ManPage {};

TEST_P(LibraryPage, FormatsWithoutWarnings) {
    expect_no_warnings();
}

TEST_P(LibraryPage, HasTheSectionsOfALibraryPage) {
    const std::string text = file_text(path());
    for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n",
                                ".SH RETURN VALUE\n", ".SH ERRORS\n", ".SH SEE ALSO\n"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
    EXPECT_NE(text.find("\"q7 " Q7_PROJECT_VERSION "\""), std::string::npos);
}

Q7_INSTANTIATE_TEST_SUITE_P(Pages, LibraryPage, ::testing::ValuesIn(library_pages()),
                            q7test::named_by([](const std::string& page) {
                                return q7test::case_name(page.substr(0, page.find('.')));
                            }));

// Every function and table the public headers export has a page of its
// own name, or a link page to the page of its group.
TEST(LibraryPages, NameEveryExportedFunction) {
    std::set<std::string> pages;
    for (const auto& dir : {fs::path(Q7_SOURCE_DIR) / "man", fs::path(Q7_BINARY_DIR) / "man3"})
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".3") pages.insert(e.path().stem().string());
    const std::regex marked(R"(Q7_EXPORT\s+[\w\s\*]*?\b([a-z_][a-z0-9_]*)\s*[\(\[])");
    for (const char* h :
         {"boardlib/brd.h", "boardlib/brd_testing.h", "platform/platform.h", "platform/isa.h",
          "console/keyboard.h", "console/entry.h", "console/timing.h"}) {
        const std::string text = file_text(fs::path(Q7_SOURCE_DIR) / h);
        bool any = false;
        for (std::sregex_iterator m(text.begin(), text.end(), marked), end; m != end; ++m) {
            any = true;
            EXPECT_TRUE(pages.count((*m)[1])) << (*m)[1] << " (" << h << ") has no page";
        }
        EXPECT_TRUE(any) << h;
    }
    EXPECT_TRUE(pages.count("far_is_null"));
    EXPECT_TRUE(pages.count("q7sim"));
}

// An option as a manual page spells it: every "-" as "\-".
std::string roff_option(const std::string& option) {
    std::string out;
    for (char c : option) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// The page names the option whole: "\-\-keys" does not count for
// "\-\-keys\-file", nor the other way round.
bool mentions(const std::string& page, const std::string& option) {
    for (size_t at = page.find(option); at != std::string::npos; at = page.find(option, at + 1)) {
        const size_t end = at + option.size();
        if (end == page.size()) return true;
        const char next = page[end];
        if (!(std::isalnum(static_cast<unsigned char>(next)) || next == '\\' || next == '_'))
            return true;
    }
    return false;
}

TEST(Q7simManPage, DocumentsEveryOptionOfTheHelp) {
    const auto help = testproc::run({Q7SIM_PATH, "--help"});
    ASSERT_EQ(help.status, 0);
    const std::string page = file_text(std::string(Q7_SOURCE_DIR) + "/man/q7sim.1");
    const std::regex option_re("(^|[ ,])(--[a-z0-9][a-z0-9-]*)");
    std::set<std::string> options;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        // Option lines start with blanks and a dash; the footer does not.
        if (line.find_first_not_of(' ') == std::string::npos ||
            line[line.find_first_not_of(' ')] != '-')
            continue;
        for (std::sregex_iterator m(line.begin(), line.end(), option_re), end; m != end; ++m)
            options.insert((*m)[2]);
    }
    ASSERT_GE(options.size(), 20u) << help.out;
    for (const auto& o : options)
        EXPECT_TRUE(mentions(page, roff_option(o))) << o << " is not documented in man/q7sim.1";
}

TEST(Q7simManPage, DocumentsTheOptionsOnTheirWay) {
    const std::string page = file_text(std::string(Q7_SOURCE_DIR) + "/man/q7sim.1");
    for (const char* o :
         {".B \\-\\-version\n", ".BI \\-\\-config \" FILE\"\n", ".B \\-\\-print\\-config\n"})
        EXPECT_NE(page.find(o), std::string::npos) << o;
}

// The pictures the README shows: each installed beside it, as it is in
// docs/.
TEST_F(Install, PutsThePicturesTheReadmeShows) {
    ASSERT_TRUE(result_.exited);
    ASSERT_EQ(result_.status, 0) << result_.out << result_.err;
    const std::string src = Q7_SOURCE_DIR;
    const std::string readme = file_text(src + "/README.md");
    const std::regex link(R"(\]\((docs/[^)]+)\))");
    int shown = 0;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), link);
         it != std::sregex_iterator(); ++it) {
        const std::string path = (*it)[1];
        ++shown;
        const fs::path installed = fs::path(prefix_) / "share/doc/q7demo" / path;
        ASSERT_TRUE(fs::exists(installed)) << path;
        EXPECT_EQ(file_text(installed), file_text(src + "/" + path)) << path;
    }
    EXPECT_EQ(shown, 3);
}

}  // namespace
