// --summary and --fail-on-error in whole q7sim runs: the summary read back
// as JSON against the capture of the same run (the WAV read with
// libsndfile): every DAC channel's peak, extremes and RMS exactly as its
// samples give them, its main frequency within 0.1 % of numpy's FFT of the
// same WAV (tests/programs/wav_spectrum.py, run with Debian's python3);
// how each run ends and with which status; the error lines; the tones.
// Also the warning for a generator the converter aliases, and --spectrum
// from the command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "apps/signals/measure.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/programs.h"
#include "tests/support/sound_file.h"

namespace {

using Json = nlohmann::json;
using testproc::q7sim;
using testproc::read_file;
using testproc::read_sound;
using testproc::Sound;

const char* const kPython = "/usr/bin/python3";
const std::string kReference = std::string(Q7_SOURCE_DIR) + "/tests/programs/wav_spectrum.py";

Json summary_of(const std::string& path) {
    const std::string text = read_file(path);
    EXPECT_FALSE(text.empty()) << path;
    return text.empty() ? Json() : Json::parse(text);
}

// The simulated time of a capture's frame 0, from its comment.
double frame0(const Sound& s) {
    const std::string key = "frame 0 at simulated time ";
    const size_t at = s.comment.find(key);
    EXPECT_NE(at, std::string::npos) << s.comment;
    return at == std::string::npos ? 0 : std::stod(s.comment.substr(at + key.size()));
}

// numpy's measures of frames [first, first + count) of a WAV, a line a
// channel: from one python3 that answers the suite's requests in turn
// (importing numpy is a tenth of a second each time it starts), its
// large arrays kept on the heap between channels (mapped afresh, each is
// faulted in again). Ended when the suite's program ends: its requests end.
class Reference {
   public:
    static std::vector<Json> measures(const std::string& wav, size_t first, size_t count) {
        static Reference r;
        return r.ask(wav + " " + std::to_string(first) + " " + std::to_string(count) + "\n");
    }
    ~Reference() {
        if (to_) std::fclose(to_);
        if (from_) std::fclose(from_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

   private:
    Reference() {
        // A script that ended is an answer cut short (the test fails on
        // it), not the end of this program.
        signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];  // the script's input and output
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env = {"MALLOC_MMAP_THRESHOLD_=268435456",
                                        "MALLOC_TRIM_THRESHOLD_=268435456"};
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string python = kPython, script = kReference;
        char* argv[] = {python.data(), script.data(), nullptr};
        if (posix_spawn(&pid_, kPython, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    // The lines of one answer, up to the empty one; fewer when the script
    // failed.
    std::vector<Json> ask(const std::string& request) {
        std::vector<Json> lines;
        if (pid_ <= 0 || !to_ || !from_) return lines;
        if (std::fputs(request.c_str(), to_) < 0 || std::fflush(to_) != 0) return lines;
        char line[4096];
        while (std::fgets(line, sizeof line, from_) && line[0] != '\n')
            lines.push_back(Json::parse(line));
        return lines;
    }

    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

struct CaptureCase {
    const char* name;
    std::vector<std::string> args;
    size_t channels;
};
void PrintTo(const CaptureCase& c, std::ostream* os) {
    *os << c.name;
}

class Q7simSummary : public ::testing::TestWithParam<CaptureCase> {};

// Each operation's samples, found in the capture by the summary's times:
// the peak, extremes and RMS exact, the main frequency within 0.1 % of
// numpy's.
TEST_P(Q7simSummary, MeasuresAgreeWithTheCapture) {
    if (access(kPython, X_OK) != 0) GTEST_SKIP() << "no " << kPython;
    const CaptureCase& c = GetParam();
    const std::string wav = testproc::temp_path("run.wav"), json = testproc::temp_path("run.json");
    std::vector<std::string> args = c.args;
    for (const std::string& a : {std::string("--dac-wav"), wav, std::string("--summary"), json})
        args.push_back(a);
    const auto r = q7sim(args);
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.err;
    const Json j = summary_of(json);
    const Sound s = read_sound(wav);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(j["end"]["how"], "exit");
    EXPECT_EQ(j["end"]["status"], 0);
    ASSERT_EQ(j["operations"].size(), 1u);
    const Json& op = j["operations"][0];
    EXPECT_EQ(op["ended_by"], "firmware");
    EXPECT_EQ(op["error"], 0);
    ASSERT_EQ(op["dac"].size(), c.channels);
    // Sample i of the operation is frame round((start - frame 0) / 100 us) + i.
    const auto first =
        static_cast<size_t>(std::llround((op["start_s"].get<double>() - frame0(s)) * 10000.0));
    std::vector<Json> ref;
    size_t ref_from = 0, ref_count = 0;
    for (const Json& d : op["dac"]) {
        const int k = d["channel"];
        SCOPED_TRACE("DAC " + std::to_string(k));
        const auto n = d["samples"].get<size_t>();
        ASSERT_LE(first + n, s.frames());
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        unsigned __int128 squares = 0;
        for (size_t i = 0; i < n; ++i) {
            const int64_t v = s.at(first + i, k);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            squares += static_cast<unsigned __int128>(v * v);
        }
        EXPECT_EQ(d["min"].get<int64_t>(), lo);
        EXPECT_EQ(d["max"].get<int64_t>(), hi);
        EXPECT_EQ(d["peak"].get<int64_t>(), std::max(-lo, hi));
        EXPECT_EQ(d["peak_to_peak"].get<int64_t>(), hi - lo);
        EXPECT_EQ(d["rms"].get<double>(), apps::rms_of(squares, n));
        // numpy, over the stretch the summary analysed.
        const auto from = first + d["analysed"]["first_sample"].get<size_t>();
        const auto count = d["analysed"]["samples"].get<size_t>();
        // One run of numpy for all the channels of the stretch.
        if (ref_from != from || ref_count != count) {
            ref = Reference::measures(wav, from, count);
            ref_from = from;
            ref_count = count;
        }
        ASSERT_EQ(ref.size(), 8u);
        const Json& mine = ref[static_cast<size_t>(k - 1)];
        ASSERT_FALSE(mine["main_hz"].is_null());
        ASSERT_FALSE(d["main_hz"].is_null());
        const double want = mine["main_hz"], got = d["main_hz"];
        EXPECT_NEAR(got, want, want * 0.001) << "numpy: " << want;
        if (count == n) {
            EXPECT_EQ(d["peak"].get<int64_t>(), mine["peak"].get<int64_t>());
            EXPECT_NEAR(d["rms"].get<double>(), mine["rms"].get<double>(),
                        mine["rms"].get<double>() * 1e-12);
        }
    }
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Runs, Q7simSummary,
    ::testing::Values(
        // Ten seconds of command 0: eight tables, channel 2's 7.5 periods a
        // buffer read as its strongest line.
        CaptureCase{"CommandZero", {"--keys", "<enter>0<wait 10><space><wait 0.2><esc>"}, 8},
        // The pass-through of sources between the bins, a square and the
        // built-in generator.
        CaptureCase{"PassThrough",
                    {"--keys", "<bs>4<enter>1<wait 3><space><wait 0.2><esc>", "--adc",
                     "1=sine:1234.567:9000", "--adc", "2=square:440:3000", "--adc",
                     "3=triangle:77.7:20000"},
                    4},
        // Longer than the stretch the spectrum takes: its last 13.1 s.
        CaptureCase{"LongerThanTheStretch",
                    {"--keys", "<bs>1<enter>1<wait 20><space><wait 0.2><esc>", "--adc",
                     "1=sine:333.3:5000"},
                    1}),
    q7test::PrintedName{});

// How a run ends, its status with and without --fail-on-error, and the
// error lines in the summary.
struct EndCase {
    const char* name;
    std::vector<std::string> args;
    int status;            // with --fail-on-error
    int status_otherwise;  // without
    const char* how;
    std::vector<std::string> errors;
};
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class Q7simEnding : public ::testing::TestWithParam<EndCase> {};

TEST_P(Q7simEnding, StatusAndSummarySayHowItEnded) {
    const EndCase& c = GetParam();
    const std::string json = testproc::temp_path("end.json");
    std::vector<std::string> args = c.args;
    args.push_back("--summary");
    args.push_back(json);
    const auto plain = q7sim(args);
    ASSERT_TRUE(plain.exited);
    EXPECT_EQ(plain.status, c.status_otherwise) << plain.err;
    const Json j = summary_of(json);
    EXPECT_EQ(j["end"]["how"], c.how);
    EXPECT_EQ(j["end"]["status"], c.status_otherwise);
    std::vector<std::string> errors;
    for (const Json& e : j["errors"]) errors.push_back(e["text"]);
    EXPECT_EQ(errors, c.errors);
    // The same run with --fail-on-error: its status, also in the summary;
    // the console the same.
    args.push_back("--fail-on-error");
    const auto failing = q7sim(args);
    ASSERT_TRUE(failing.exited);
    EXPECT_EQ(failing.status, c.status);
    EXPECT_EQ(failing.out, plain.out);
    EXPECT_EQ(summary_of(json)["end"]["status"], c.status);
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Endings, Q7simEnding,
    ::testing::Values(EndCase{"Esc", {"--keys", "<esc>"}, 0, 0, "exit", {}},
                      EndCase{"NoReply",
                              {"--fw-silent", "--keys", "<enter>"},
                              4,
                              0,
                              "exit",
                              {"error: no reply from QUORLAN-7x"}},
                      EndCase{"OperationError",
                              {"--fw-op-error", "-5", "--keys", "<enter>0<wait 0.5><space>"},
                              4,
                              0,
                              "exit",
                              {"error: -5"}},
                      EndCase{"SbError",
                              // The demo waits for a key after this one.
                              {"--sb-error", "--keys", "<enter><wait 1><esc>"},
                              4,
                              0,
                              "exit",
                              {"error: SB error  main"}},
                      // A spent script keeps its own status.
                      EndCase{"Spent", {"--keys", "<enter>"}, 3, 3, "key script spent", {}}),
    q7test::PrintedName{});

// A whole session in the summary: the operation's times as the trace has
// them, Esc during an operation (the DSP reset), the error beep's tones.
TEST(Q7simSummaryRun, TheOperationsAndTheTones) {
    const std::string json = testproc::temp_path("session.json");
    const std::string trace = testproc::temp_path("session.txt");
    const auto r =
        q7sim({"--keys", "<enter>2<wait 1>0<wait 1><esc>", "--summary", json, "--trace", trace});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    const Json j = summary_of(json);
    ASSERT_EQ(j["operations"].size(), 1u);
    const Json& op = j["operations"][0];
    EXPECT_EQ(op["code_hex"], "0x101");
    EXPECT_EQ(op["scan_channels"], 8);
    EXPECT_EQ(op["ended_by"], "reset");  // Esc during the operation
    EXPECT_TRUE(op["error"].is_null());
    EXPECT_EQ(op["dac"].size(), 8u);
    // The trace's fw-start, to its microsecond.
    double start = 0;
    for (const auto& line : testproc::read_lines(trace))
        if (line.find(" fw-start ") != std::string::npos) start = std::stod(line);
    EXPECT_NEAR(op["start_s"].get<double>(), start, 1e-6);
    // The error beep for the "2": 750, 820 and 940 Hz, each ended.
    ASSERT_EQ(j["tones"].size(), 3u);
    const double hz[] = {750.4, 820.1, 940.3};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(j["tones"][i]["hz"].get<double>(), hz[i], 0.1);
        EXPECT_LT(j["tones"][i]["start_s"].get<double>(), j["tones"][i]["end_s"].get<double>());
    }
}

// A run ended by a signal writes its summary too: how, which signal, the
// status a shell shows.
TEST(Q7simSummaryRun, ASignalEndingIsInTheSummary) {
    const std::string json = testproc::temp_path("signal.json");
    const std::string trace = testproc::temp_path("signal.txt");
    const pid_t pid = testproc::start_quiet(
        {Q7SIM_PATH, "--keys", "<enter>0<wait 1000000><esc>", "--trace", trace, "--summary", json});
    ASSERT_GT(pid, 0);
    int st = 0;
    // Until the operation runs.
    while (read_file(trace).find("fw-start") == std::string::npos)
        ASSERT_NE(waitpid(pid, &st, WNOHANG), pid) << "ended before the operation";
    kill(pid, SIGTERM);
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), SIGTERM);
    const Json j = summary_of(json);
    EXPECT_EQ(j["end"]["how"], "signal");
    EXPECT_EQ(j["end"]["signal"], "SIGTERM");
    EXPECT_EQ(j["end"]["status"], 128 + SIGTERM);
    ASSERT_EQ(j["operations"].size(), 1u);
    EXPECT_EQ(j["operations"][0]["ended_by"], "reset");
}

// A summary that cannot be written to its end is status 1 and one line.
TEST(Q7simSummaryRun, AFullDiskIsStatusOne) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const auto r = q7sim({"--keys", "<esc>", "--summary", "/dev/full"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "q7sim: --summary: cannot write \"/dev/full\": No space left on device\n");
}

// A generator at or above half the sample clock: one line on stderr, and
// the channel plays what the converter samples, the alias.
TEST(Q7simAliasing, WarnsAndPlaysTheAlias) {
    const std::string json = testproc::temp_path("alias.json");
    const auto r = q7sim({"--keys", "<bs>1<enter>1<wait 1><space><wait 0.1><esc>", "--adc",
                          "1=sine:9000", "--summary", json});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "q7sim: --adc: 9000 Hz in \"1=sine:9000\" is at or above half the 10 kHz sample "
              "clock: the channel reads it as 1000 Hz\n");
    const Json j = summary_of(json);
    EXPECT_NEAR(j["operations"][0]["dac"][0]["main_hz"].get<double>(), 1000, 0.01);
    // Below half the clock: nothing said.
    const auto quiet = q7sim({"--keys", "<esc>", "--adc", "1=sine:4999"});
    EXPECT_EQ(quiet.err, "");
}

// --spectrum from the command line: a picture of a panel a channel.
TEST(Q7simSpectrum, DrawsAPanelForEachChannelThatPlayed) {
    const std::string png = testproc::temp_path("spectrum.png");
    const std::string svg = testproc::temp_path("spectrum.svg");
    const auto r =
        q7sim({"--keys", "<bs>3<enter>0<wait 2><space><wait 0.2><esc>", "--spectrum", png});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    const testproc::Png p = testproc::read_png(png);
    EXPECT_EQ(p.width, 1600);
    EXPECT_EQ(p.height, 50 + 3 * (170 + 14) + 56);
    // And windowed, as SVG.
    const auto w = q7sim({"--keys", "<bs>3<enter>0<wait 2><space><wait 0.2><esc>", "--spectrum",
                          svg, "--plot-window", "1:2"});
    ASSERT_TRUE(w.exited);
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_TRUE(testproc::read_svg(svg).well_formed);
}

}  // namespace
