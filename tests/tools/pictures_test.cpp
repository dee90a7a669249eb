// make pictures (tools/pictures.sh): it draws each picture the README
// shows, with q7sim, and the pictures in docs/ are what it draws today (of
// the same size, the plots with the same lanes; the bytes hang on the
// machine's fonts).
#include "tests/support/pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

TEST(Pictures, TheScriptDrawsWhatTheReadmeShowsAsDocsHasIt) {
    const std::string src = Q7_SOURCE_DIR;
    const std::string dir = testproc::temp_dir("pictures");
    const auto r = testproc::run({"/usr/bin/env", "Q7_PICTURES_NO_SCOPE=1", "sh",
                                  src + "/tools/pictures.sh", Q7SIM_PATH, dir});
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string readme = testproc::read_file(src + "/README.md");
    const std::regex link(R"(\]\(docs/([^)]+\.png)\))");
    int shown = 0;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), link);
         it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[1];
        SCOPED_TRACE(name);
        ++shown;
        const testproc::Png drawn = testproc::read_png(dir + "/" + name);
        const testproc::Png kept = testproc::read_png(src + "/docs/" + name);
        ASSERT_GT(drawn.width, 0) << "not drawn";
        ASSERT_GT(kept.width, 0) << "not in docs/";
        EXPECT_EQ(drawn.width, kept.width);
        EXPECT_EQ(drawn.height, kept.height);
        if (name != "spectrum.png") {
            EXPECT_EQ(testproc::lanes_in(drawn), testproc::lanes_in(kept));
        }
    }
    EXPECT_EQ(shown, 3);
}

}  // namespace
