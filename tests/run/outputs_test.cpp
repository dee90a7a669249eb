// The run's outputs, checked and opened together: all or none, emptied
// only once all are open, no two on one file, none on an input.
#include "apps/run/outputs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"

namespace apps {
namespace {

// Runs Outputs against real files in temporary folders. Each test hands open() a list of outputs,
// each a path with the option that named it, and a list of inputs, then compares the returned text
// exactly; an empty text means success. What the disk holds afterwards shows whether a refusal
// touched anything. Only after a successful open() does take() have descriptors to hand out, or
// remove_created() files to undo.
bool exists(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself, so a link whose target is missing still counts as existing;
    // the last test needs this once the target is removed.
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(Outputs, OpensAllAndEmptiesThem) {
    const std::string dir = testproc::temp_dir("all");
    const NamedPath old{dir + "/old.txt", "--trace"}, fresh{dir + "/new.csv", "--dac-csv"};
    ASSERT_TRUE(testproc::write_file(old.path, "old content\n"));
    Outputs outputs;
    // The NamedPath{} in the middle has no path and must be accepted without an error or a shift
    // of its neighbours.
    ASSERT_EQ(outputs.open({old, NamedPath{}, fresh}, {}), "");
    EXPECT_EQ(testproc::read_file(old.path), "") << "emptied";
    EXPECT_TRUE(exists(fresh.path));
    UniqueFd fd = outputs.take(old);
    ASSERT_TRUE(fd);
    ASSERT_EQ(::write(fd.get(), "x", 1), 1);
    EXPECT_FALSE(outputs.take(old)) << "taken once";
    EXPECT_TRUE(outputs.take(fresh));
    EXPECT_FALSE(outputs.take(NamedPath{dir + "/other", "--vcd"}));
    fd.reset();
    // Exactly "x" means that the descriptor belonged to this file and wrote from offset 0, with
    // none of the old text left behind it.
    EXPECT_EQ(testproc::read_file(old.path), "x");
}

// The path that fails stands last, after one file with content and one that does not exist yet, so
// emptying or creating files while going down the list would show here.
TEST(Outputs, OneThatCannotBeWrittenLeavesEveryFileAsItWas) {
    const std::string dir = testproc::temp_dir("none");
    const NamedPath old{dir + "/old.txt", "--trace"}, fresh{dir + "/new.wav", "--dac-wav"},
        bad{dir + "/missing/v.vcd", "--vcd"};
    ASSERT_TRUE(testproc::write_file(old.path, "old content\n"));
    Outputs outputs;
    EXPECT_EQ(outputs.open({old, fresh, bad}, {}),
              "--vcd: cannot write \"" + bad.path + "\": No such file or directory");
    EXPECT_EQ(testproc::read_file(old.path), "old content\n");
    EXPECT_FALSE(exists(fresh.path));
    EXPECT_FALSE(outputs.take(old));
}

// The reason is only the system's error text; the test puts the option and path in front of it.
struct RefusedCase {
    const char* name;
    std::string path;  // DIR/ is the test's folder
    std::string reason;
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputPaths : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(OutputPaths, AreRefusedBeforeAnythingIsOpened) {
    const std::string dir = testproc::temp_dir("paths");
    ASSERT_TRUE(testproc::write_file(dir + "/file", "a file\n"));
    // The target is relative to the link's own folder, so the link leads to itself and following
    // it never ends.
    ASSERT_EQ(::symlink("loop", (dir + "/loop").c_str()), 0);
    ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
    std::string path = GetParam().path;
    // Cutting three characters keeps the slash: "DIR/none/p.png" becomes dir + "/none/p.png".
    if (path.rfind("DIR/", 0) == 0) path = dir + path.substr(3);
    Outputs outputs;
    EXPECT_EQ(outputs.open({{path, "--plot"}}, {}),
              "--plot: cannot write \"" + path + "\": " + GetParam().reason);
    EXPECT_EQ(testproc::read_file(dir + "/file"), "a file\n");
}

// "DIR/new/" names nothing on the disk; its trailing slash alone makes it a folder.
Q7_INSTANTIATE_TEST_SUITE_P(
    Paths, OutputPaths,
    ::testing::Values(RefusedCase{"MissingFolder", "DIR/none/p.png", "No such file or directory"},
                      RefusedCase{"AFolder", "DIR/sub", "Is a directory"},
                      RefusedCase{"AFolderByItsSlash", "DIR/new/", "Is a directory"},
                      RefusedCase{"AFileAsItsFolder", "DIR/file/p.png", "Not a directory"},
                      RefusedCase{"ALinkLoop", "DIR/loop", "Too many levels of symbolic links"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Outputs, TwoOnOneFileByAnyNameAreRefused) {
    const std::string dir = testproc::temp_dir("shared");
    ASSERT_TRUE(testproc::write_file(dir + "/a", "a\n"));
    ASSERT_EQ(::symlink("a", (dir + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("gone", (dir + "/dangling").c_str()), 0);
    // Each pair spells one file in two ways: through ".", a link, ".." and a dangling link. With
    // dir "/t/shared" the third is "/t/shared/../shared/new", which is "/t/shared/new". In the
    // last two pairs the file does not exist yet, so there is no file on the disk to compare and
    // the names must be resolved.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {dir + "/a", dir + "/./a"},
        {dir + "/a", dir + "/link"},
        {dir + "/new", dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/new"},
        {dir + "/gone", dir + "/dangling"},
    };
    for (const auto& [first, second] : pairs) {
        Outputs outputs;
        // The later entry is the one refused, and the message names the option of the earlier one.
        EXPECT_EQ(outputs.open({{first, "--vcd"}, {second, "--dac-csv"}}, {}),
                  "--dac-csv: cannot write \"" + second + "\": --vcd writes that file too")
            << first << " " << second;
    }
    // The refusals came before any emptying or creating: "a" keeps its text, and neither missing
    // file was left behind.
    EXPECT_EQ(testproc::read_file(dir + "/a"), "a\n");
    EXPECT_FALSE(exists(dir + "/new"));
    EXPECT_FALSE(exists(dir + "/gone"));
}

TEST(Outputs, OneOnAnInputIsRefused) {
    const std::string dir = testproc::temp_dir("input");
    ASSERT_TRUE(testproc::write_file(dir + "/in.wav", "RIFF"));
    Outputs outputs;
    // The empty first input must not match anything or hide the real one after it.
    EXPECT_EQ(
        outputs.open({{dir + "/./in.wav", "--dac-wav"}}, {{}, {dir + "/in.wav", "--adc-wav"}}),
        "--dac-wav: cannot write \"" + dir + "/./in.wav\": --adc-wav reads that file");
    // An input that is not there yet is the same file by its name.
    Outputs later;
    EXPECT_EQ(later.open({{dir + "/keys.txt", "--trace"}}, {{dir + "/keys.txt", "--keys-file"}}),
              "--trace: cannot write \"" + dir + "/keys.txt\": --keys-file reads that file");
    EXPECT_EQ(testproc::read_file(dir + "/in.wav"), "RIFF");
}

TEST(Outputs, CharacterDevicesMayBeShared) {
    Outputs outputs;
    EXPECT_EQ(outputs.open({{"/dev/null", "--trace"}, {"/dev/null", "--vcd"}},
                           {{"/dev/null", "--config"}}),
              "");
    // Both entries have the same path, yet each yields a descriptor of its own; taking one must
    // not use up the other.
    EXPECT_TRUE(outputs.take({"/dev/null", "--trace"}));
    EXPECT_TRUE(outputs.take({"/dev/null", "--vcd"}));
}

// A link to where no file is yet: the file is created at the link's
// target, and removed again when the run is refused after all.
TEST(Outputs, ALinkToNowhereIsCreatedAtItsTargetAndRemovedWhenRefused) {
    const std::string dir = testproc::temp_dir("dangling");
    ASSERT_EQ(::symlink("target.png", (dir + "/link.png").c_str()), 0);
    Outputs outputs;
    ASSERT_EQ(outputs.open({{dir + "/link.png", "--plot"}}, {}), "");
    EXPECT_TRUE(exists(dir + "/target.png"));
    // Called after a successful open(), this has to delete the file the link led to, not the path
    // as it was given.
    outputs.remove_created();
    EXPECT_FALSE(exists(dir + "/target.png"));
    EXPECT_TRUE(exists(dir + "/link.png")) << "the link stays";
}

}  // namespace
}  // namespace apps
