// The trace file: lines in the file as they happen, port accesses held
// back until the next other line, the buffer written out from a crash
// handler, a failing write kept for the end.
#include "apps/run/trace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/process.h"

namespace apps {
namespace {

// Feeds lines to a TraceFile and reads the file back by its path while the writer is still alive,
// so that what has reached the file can be told from what is still held. The second argument of
// line() says whether the line may wait. A line that may not wait takes the held ones out before
// it, which keeps the file in order.
std::string contents(const std::string& path) {
    return testproc::read_file(path);
}

// The fixture owns the descriptor. A TraceFile local to a test body is destroyed before TearDown
// closes it, so the lines written at its end still find it open.
class TraceFileTest : public ::testing::Test {
   protected:
    void SetUp() override {
        path_ = testproc::temp_path("trace.txt");
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { ::close(fd_); }
    std::string written() const { return contents(path_); }

    std::string path_;
    int fd_ = -1;
};

TEST_F(TraceFileTest, LinesThatMayNotWaitAreInTheFileAtOnce) {
    TraceFile t(fd_, path_);
    t.line("0.000001 key 1C0D", false);
    EXPECT_EQ(written(), "0.000001 key 1C0D\n");
    t.line("0.000002 in8 351 0", true);
    t.line("0.000003 out8 351 1", true);
    EXPECT_EQ(written(), "0.000001 key 1C0D\n") << "port accesses wait";
    t.line("0.000004 dsp-reset", false);
    EXPECT_EQ(written(),
              "0.000001 key 1C0D\n0.000002 in8 351 0\n0.000003 out8 351 1\n0.000004 dsp-reset\n");
    EXPECT_EQ(t.error(), 0);
}

TEST_F(TraceFileTest, WaitingLinesGoOutWhenTheBufferFillsAndAtTheEnd) {
    std::string expected;
    {
        // The inner block ends the writer's life before the last check, which needs the lines its
        // destructor writes.
        TraceFile t(fd_, path_);
        const std::string line = "12.345678 in16 350 FFFF";
        // The division leaves out the newline, so the text comes to a little over two buffers:
        // were the buffer 2300 bytes, 200 lines of 24 bytes would make 4800.
        for (size_t i = 0; i < 2 * TraceFile::kBufferSize / line.size(); ++i) {
            t.line(line, true);
            expected += line + "\n";
        }
        const std::string so_far = written();
        EXPECT_GE(so_far.size(), TraceFile::kBufferSize / 2);
        EXPECT_EQ(so_far, expected.substr(0, so_far.size())) << "whole lines, in order";
    }
    EXPECT_EQ(written(), expected);
}

TEST_F(TraceFileTest, CrashHandlerWritesWhatWaits) {
    flush_trace_async_safe();  // none yet: nothing happens
    TraceFile t(fd_, path_);
    t.line("1.000000 out8 61 3", true);
    EXPECT_EQ(written(), "");
    // The call takes no argument, so it has to find the live TraceFile by itself.
    flush_trace_async_safe();
    EXPECT_EQ(written(), "1.000000 out8 61 3\n");
    t.line("1.000001 tone-on 1590", false);
    EXPECT_EQ(written(), "1.000000 out8 61 3\n1.000001 tone-on 1590\n") << "nothing twice";
}

// On Linux /dev/full opens normally but fails each write with ENOSPC, so the error appears only
// when the second line forces the held one out.
TEST(TraceFile, AFailedWriteIsKeptAndEndsTheWriting) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    TraceFile t(fd, "/dev/full");
    t.line("0.000001 key 1C0D", true);
    EXPECT_EQ(t.error(), 0) << "not written yet";
    t.line("0.000002 dsp-reset", false);
    EXPECT_EQ(t.error(), ENOSPC);
    t.line("0.000003 dsp-release", false);
    EXPECT_EQ(t.error(), ENOSPC);
    EXPECT_EQ(t.name(), "/dev/full");
    ::close(fd);
}

}  // namespace
}  // namespace apps
