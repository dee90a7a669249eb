// --plot in whole q7sim runs: the picture read back, the run's output and
// trace unchanged by it, a picture at every ending.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/recording/plot.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/programs.h"

namespace {

using apps::Plot;
using testproc::lanes_in;
using testproc::Png;
using testproc::q7sim;
using testproc::read_file;
using testproc::read_png;

const std::string kCommandZero = "<enter>0<wait 1><space><wait 1><esc>";

TEST(PlotProgram, DrawsThePictureAndChangesNeitherOutputNorTrace) {
    const std::string plain_trace = testproc::temp_path("plain.trace");
    const std::string trace = testproc::temp_path("plotted.trace");
    const std::string png = testproc::temp_path("run.png"), png2 = testproc::temp_path("run2.png");
    const auto plain = q7sim({"--keys", kCommandZero, "--trace", plain_trace});
    const auto plotted = q7sim({"--keys", kCommandZero, "--trace", trace, "--plot", png});
    const auto again = q7sim({"--keys", kCommandZero, "--plot", png2});
    ASSERT_TRUE(plotted.exited);
    EXPECT_EQ(plotted.status, 0);
    EXPECT_EQ(plotted.err, "");
    EXPECT_EQ(plotted.out, plain.out);
    EXPECT_EQ(read_file(trace), read_file(plain_trace));
    EXPECT_EQ(read_file(png), read_file(png2));  // the same run, the same bytes
    const Png p = read_png(png);
    EXPECT_EQ(p.width, Plot::kWidth);
    EXPECT_EQ(lanes_in(p).size(), 8u);
}

// A run that ends otherwise draws the picture too.
TEST(PlotProgram, ASpentScriptStillDrawsThePicture) {
    const std::string png = testproc::temp_path("spent.png");
    const auto r = q7sim({"--keys", "<enter>0<wait 1>", "--plot", png});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(lanes_in(read_png(png)).size(), 8u);
}

}  // namespace
