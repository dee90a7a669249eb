// A session run in this process: what it keeps in memory, and how it ends
// when memory runs out.
#include "apps/run/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <new>
#include <string>

#include "sim/machine.h"
#include "tests/support/case_name.h"
#include "tests/support/process.h"

namespace apps {
namespace {

Session scripted(const char* script) {
    Session s;
    s.program = "q7sim";
    s.machine.virtual_time = true;
    s.have_script = true;
    s.script = script;
    return s;
}

struct Kept {
    bool seen = false;
    size_t events = 0, tones = 0;
};

// The refused "2" beeps three tones; the run keeps neither its events nor
// its tones, with a trace or without.
TEST(Session, KeepsNoRecordOfItsEvents) {
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "no trace");
        Session s = scripted("<enter>2<wait 1><esc>");
        const std::string path = testproc::temp_path("trace.txt");
        if (traced) {
            s.trace.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
            ASSERT_TRUE(s.trace);
            s.trace_path = path;
        }
        Kept kept;
        s.at_end = [&](sim::Machine& m) {
            kept.seen = true;
            kept.events = m.trace().events().size();
            kept.tones = m.speaker().tones().size();
        };
        testing::internal::CaptureStdout();
        const int status = run_session(s);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        EXPECT_NE(out.find(" <aborted>"), std::string::npos) << out;
        ASSERT_TRUE(kept.seen);
        EXPECT_EQ(kept.events, 0u);
        EXPECT_EQ(kept.tones, 0u);
        if (traced) {
            s.trace.reset();
            size_t tone_ons = 0;
            for (const auto& line : testproc::read_lines(path))
                tone_ons += line.find(" tone-on ") != std::string::npos;
            EXPECT_EQ(tone_ons, 3u) << "the trace has them all";
        }
    }
}

// An allocation that fails anywhere in the run: one line, status 1, the
// trace written up to then.
TEST(Session, OutOfMemoryEndsTheRunWithOneLine) {
    Session s = scripted("<enter>2<wait 5><esc>");
    const std::string path = testproc::temp_path("trace.txt");
    s.trace.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    ASSERT_TRUE(s.trace);
    s.trace_path = path;
    s.at_start = [](sim::Machine& m) {
        m.clock().schedule_in(2 * sim::kSecond, [] { throw std::bad_alloc(); });
    };
    bool ended = false;
    s.at_end = [&](sim::Machine&) { ended = true; };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_session(s);
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    s.trace.reset();
    EXPECT_EQ(status, kFailStatus);
    EXPECT_EQ(err, "q7sim: out of memory\n");
    EXPECT_TRUE(ended) << "the run's own end (the terminal put back)";
    const auto lines = testproc::read_lines(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" dsp-reset"), std::string::npos)
        << "the DSP held in reset: " << lines.back();
    for (const auto& line : lines) EXPECT_EQ(line.find(" key 011B"), std::string::npos) << line;
}

}  // namespace
}  // namespace apps

namespace apps {
namespace {

// An attachment that counts its calls and fails or remarks as told.
struct Probe : Attachment {
    int attached = 0, finished = 0;
    std::string fail, remark;
    void attach(sim::Machine&) override { ++attached; }
    void finish(sim::Machine&) override { ++finished; }
    std::string error() const override { return fail; }
    std::string notice() const override { return remark; }
};

struct AttachmentCase {
    const char* name;
    const char* script;
    const char* fail;
    const char* remark;
    int status;
    const char* err;
};

void PrintTo(const AttachmentCase& c, std::ostream* os) {
    *os << c.name;
}

class SessionAttachment : public ::testing::TestWithParam<AttachmentCase> {};

// Attached once before the run, finished once after it however it ends; a
// failure is one line and status 1 where the run would give 0, a remark
// one line that changes nothing.
TEST_P(SessionAttachment, IsFinishedOnceAndSpeaksInOneLine) {
    const AttachmentCase& c = GetParam();
    Session s = scripted(c.script);
    auto probe = std::make_shared<Probe>();
    probe->fail = c.fail;
    probe->remark = c.remark;
    s.attachments.push_back(probe);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_session(s);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(probe->attached, 1);
    EXPECT_EQ(probe->finished, 1);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.err);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Endings, SessionAttachment,
    ::testing::Values(AttachmentCase{"Fine", "<enter><esc>", "", "", 0, ""},
                      AttachmentCase{"Fails", "<enter><esc>", "--dac-wav: disk full", "", 1,
                                     "q7sim: --dac-wav: disk full\n"},
                      AttachmentCase{"Remarks", "<enter><esc>", "", "3 samples clipped", 0,
                                     "q7sim: 3 samples clipped\n"},
                      AttachmentCase{"FailsAfterASpentScript", "<enter>", "--dac-wav: disk full",
                                     "", 3,
                                     "q7sim: key script exhausted\nq7sim: --dac-wav: disk full\n"}),
    [](const ::testing::TestParamInfo<AttachmentCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace apps
