// The version text, and cmake/q7_version.cmake that writes the version and
// commit into the header it comes from.
#include "apps/host/version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

// Checks the program's own version text, then runs the CMake generator as a child process on
// throwaway source trees and reads the header it writes. The fixture gives each test an empty
// source directory and an output path beside it; tests that need a commit turn that directory into
// a git checkout before generating. The commit found in the header is then compared with what git
// itself reports.
std::string file_text(const std::string& p) {
    return testproc::read_file(p);
}

TEST(VersionText, IsTheProgramTheVersionAndTheCommitWhenThereIsOne) {
    const std::string text = apps::version_text();
    // Built from a checkout here or not: both forms are right.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(q7sim 1\.0\.0( \(commit [^ ()]+\))?)")))
        << text;
    // The expression above spells out 1.0.0, so it has to change along with the project's version;
    // this line follows the build's macro.
    EXPECT_TRUE(text.starts_with("q7sim " Q7_PROJECT_VERSION)) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

// Runs the generator for sources at `source`, into `out`.
testproc::Result generate(const std::string& source, const std::string& out) {
    // The -D definitions stand before -P because CMake's script mode needs them set before the
    // script runs. 2.3.4 differs from the project's own version, so finding it in the header shows
    // that it came from the argument.
    return testproc::run(
        {Q7_CMAKE_COMMAND, "-DSOURCE_DIR=" + source, "-DGIT_EXECUTABLE=" Q7_GIT, "-DVERSION=2.3.4",
         "-DTEMPLATE=" + std::string(Q7_SOURCE_DIR) + "/cmake/q7_version.h.in", "-DOUT=" + out,
         "-P", std::string(Q7_SOURCE_DIR) + "/cmake/q7_version.cmake"});
}

// A header without the define gives "?", which keeps it apart from a define with an empty commit.
std::string commit_in(const std::string& header) {
    std::smatch m;
    const std::string text = file_text(header);
    if (!std::regex_search(text, m, std::regex("#define Q7_COMMIT \"([^\"]*)\""))) return "?";
    return m[1];
}

class VersionHeader : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_ = testproc::temp_path("src");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Beside the sources, not inside them, so the generated header never appears in the
        // checkout's own status.
        out_ = dir_ + "-generated/q7_version.h";
    }
    void TearDown() override {
        // The error code overloads keep a failed cleanup from throwing.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::remove_all(dir_ + "-generated", ec);
    }
    bool have_git() const {
        const std::string git = Q7_GIT;
        // CMake's find_program leaves a value ending in -NOTFOUND when it finds nothing.
        return !git.empty() && !git.ends_with("-NOTFOUND");
    }
    testproc::Result git(const std::string& dir, const std::vector<std::string>& args) const {
        // env supplies a fixed identity, so committing works on a machine where none is set up,
        // and turns off the system configuration. HOME points at the given directory to keep the
        // user's own .gitconfig out.
        std::vector<std::string> argv = {"/usr/bin/env",
                                         "GIT_AUTHOR_NAME=t",
                                         "GIT_AUTHOR_EMAIL=t@example.invalid",
                                         "GIT_COMMITTER_NAME=t",
                                         "GIT_COMMITTER_EMAIL=t@example.invalid",
                                         "GIT_CONFIG_NOSYSTEM=1",
                                         "HOME=" + dir,
                                         Q7_GIT,
                                         "-C",
                                         dir};
        argv.insert(argv.end(), args.begin(), args.end());
        return testproc::run(argv);
    }
    // A checkout at dir with one commit of one file.
    void make_checkout(const std::string& dir) {
        fs::create_directories(dir);
        std::ofstream(dir + "/file.txt") << "one\n";
        ASSERT_EQ(git(dir, {"init", "-q"}).status, 0);
        ASSERT_EQ(git(dir, {"add", "file.txt"}).status, 0);
        ASSERT_EQ(git(dir, {"-c", "commit.gpgsign=false", "commit", "-q", "-m", "one"}).status, 0);
    }
    std::string short_head(const std::string& dir) const {
        // git ends its output with a newline, which the header's commit does not have.
        std::string out = git(dir, {"rev-parse", "--short", "HEAD"}).out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    std::string dir_, out_;
};

// Runs without the git check, so the generator must also succeed where git was not found.
TEST_F(VersionHeader, OutsideACheckoutHasTheVersionAndNoCommit) {
    ASSERT_EQ(generate(dir_, out_).status, 0);
    const std::string text = file_text(out_);
    EXPECT_NE(text.find("#define Q7_VERSION \"2.3.4\"\n"), std::string::npos) << text;
    EXPECT_EQ(commit_in(out_), "");
}

TEST_F(VersionHeader, AtTheTopOfACheckoutHasItsCommit) {
    if (!have_git()) GTEST_SKIP() << "no git";
    make_checkout(dir_);
    ASSERT_EQ(generate(dir_, out_).status, 0);
    const std::string head = short_head(dir_);
    // Were git to fail here, an empty head would equal an empty commit and the comparison would
    // prove nothing.
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(commit_in(out_), head);
}

TEST_F(VersionHeader, ChangedFilesMakeTheCommitDirty) {
    if (!have_git()) GTEST_SKIP() << "no git";
    make_checkout(dir_);
    std::ofstream(dir_ + "/file.txt") << "two\n";
    ASSERT_EQ(generate(dir_, out_).status, 0);
    // file.txt is tracked and its change is not committed, so HEAD stays the same and only the
    // suffix is added: abc1234 would become abc1234-dirty.
    EXPECT_EQ(commit_in(out_), short_head(dir_) + "-dirty");
}

// Asked from the inner directory, git would answer with the outer checkout's HEAD, a commit that
// does not describe these sources.
TEST_F(VersionHeader, SourcesUnpackedInsideAnotherCheckoutHaveNoCommit) {
    if (!have_git()) GTEST_SKIP() << "no git";
    make_checkout(dir_);
    fs::create_directories(dir_ + "/unpacked");
    ASSERT_EQ(generate(dir_ + "/unpacked", out_).status, 0);
    EXPECT_EQ(commit_in(out_), "");
}

TEST_F(VersionHeader, IsRewrittenOnlyWhenItChanges) {
    ASSERT_EQ(generate(dir_, out_).status, 0);
    // Date the header back; an unchanged run leaves it be, so nothing
    // that includes it is rebuilt.
    const auto old = fs::last_write_time(out_) - std::chrono::hours(1);
    // A whole hour back, so a rewrite shows even where file times are coarse.
    fs::last_write_time(out_, old);
    ASSERT_EQ(generate(dir_, out_).status, 0);
    EXPECT_EQ(fs::last_write_time(out_), old);
    // Returns instead of skipping, since the half above has already been tested without git.
    if (!have_git()) return;
    // The new commit changes the header's text from an empty commit to a hash, so this time it
    // must be written again.
    make_checkout(dir_);
    ASSERT_EQ(generate(dir_, out_).status, 0);
    EXPECT_NE(fs::last_write_time(out_), old);
    EXPECT_EQ(commit_in(out_), short_head(dir_));
}

}  // namespace
