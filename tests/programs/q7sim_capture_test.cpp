// The DAC capture and the ADC sources in whole q7sim runs, the files read
// back with libsndfile: command 0 measured from its capture, a sound file
// through the pass-through, the same seed giving the same bytes, a capture
// that changes nothing else, the files complete after a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/sound_file.h"

namespace {

using sim::kMicrosecond;
using testproc::q7sim;
using testproc::read_file;
using testproc::read_sound;
using testproc::Sound;

// --- Whole runs --------------------------------------------------------------------

// A trace's events: the time of the first line with `event`.
double trace_time(const std::string& trace, const std::string& event, int nth = 0) {
    for (const auto& line : testproc::read_lines(trace)) {
        std::istringstream in(line);
        double t;
        std::string e;
        in >> t >> e;
        if (e == event && nth-- == 0) return t;
    }
    ADD_FAILURE() << "no " << event << " in " << trace;
    return 0;
}

// The frame of simulated time t (seconds) in a capture.
size_t frame_at(double t, double origin) {
    return static_cast<size_t>(std::lround((t - origin) * 10000.0));
}

// The frequency of a channel between two frames, from the median time
// between its zero crossings (interpolated), which is half a period: a
// table that holds a fractional number of periods jumps in phase where it
// starts again, and the median does not see the one crossing it lacks.
double measured_hz(const Sound& s, int k, size_t from, size_t to) {
    std::vector<double> at;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = s.at(i - 1, k), b = s.at(i, k);
        if ((a < 0 && b >= 0) || (a > 0 && b <= 0))
            at.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (at.size() < 3) return 0;
    std::vector<double> gaps;
    for (size_t i = 1; i < at.size(); ++i) gaps.push_back(at[i] - at[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    return 10000.0 / (2 * gaps[gaps.size() / 2]);
}

class Q7simCommandZero : public ::testing::TestWithParam<int> {};

TEST_P(Q7simCommandZero, CapturedChannelsPlayTheirTablesFrequenciesAndPeaks) {
    const int n = GetParam();
    const std::string wav = testproc::temp_path("zero.wav"), trace = testproc::temp_path("t.txt");
    const std::string keys = "<bs>" + std::to_string(n) + "<enter>0<wait 3><space><wait 0.5><esc>";
    const auto r = q7sim({"--keys", keys, "--dac-wav", wav, "--trace", trace});
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Sound s = read_sound(wav);
    ASSERT_TRUE(s.ok);
    const double origin = trace_time(trace, "dsp-release");
    const size_t start = frame_at(trace_time(trace, "fw-start"), origin);
    const size_t end = frame_at(trace_time(trace, "fw-end"), origin);
    ASSERT_GT(end, start + 25000);
    // The file runs to the end of the run.
    EXPECT_EQ(s.frames(), frame_at(trace_time(trace, "dsp-reset", 2), origin) + 1);
    const double hz[] = {5, 7.5, 10, 15, 20, 30, 40, 60};
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE("channel " + std::to_string(k));
        int32_t peak = 0;
        for (size_t i = 0; i < s.frames(); ++i) peak = std::max(peak, std::abs(s.at(i, k)));
        if (k > n) {
            EXPECT_EQ(peak, 0);
            continue;
        }
        EXPECT_NEAR(measured_hz(s, k, start, end), hz[k - 1], 0.01);
        EXPECT_GE(peak, 1990);
        EXPECT_LE(peak, 2000);
        // Before the operation nothing played: 0. After it the channel
        // holds its last code.
        EXPECT_EQ(s.at(start - 1, k), 0);
        EXPECT_EQ(s.at(end + 100, k), s.at(s.frames() - 1, k));
    }
    // The 5 Hz table's first samples, from the operation's first frame on.
    for (size_t i = 0; i < 100; ++i)
        ASSERT_EQ(s.at(start + i, 1),
                  static_cast<int32_t>(
                      2000.0 * std::sin(static_cast<double>(i) * 10 * std::numbers::pi / 10000.0)))
            << i;
}

Q7_INSTANTIATE_TEST_SUITE_P(ScanChannels, Q7simCommandZero, ::testing::Values(8, 3),
                            q7test::named_by([](int n) { return std::to_string(n) + "Channels"; }));

// An 8-channel 16-bit file: channel c, frame i.
int16_t pattern(size_t i, int c) {
    const uint64_t h = (i * 2654435761u + static_cast<uint64_t>(c) * 40503u) % 60001u;
    return static_cast<int16_t>(static_cast<int64_t>(h) - 30000);
}

std::string write_pattern(const std::string& name, size_t frames) {
    const std::string path = testproc::temp_path(name);
    SF_INFO info{};
    info.channels = 8;
    info.samplerate = 10000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    std::vector<short> v(frames * 8);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 1; c <= 8; ++c) v[i * 8 + static_cast<size_t>(c - 1)] = pattern(i, c);
    sf_writef_short(f, v.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
    return path;
}

TEST(Q7simPassThrough, AFileComesOutOfTheDacSampleForSample) {
    const std::string in = write_pattern("in.wav", 30000);
    const std::string out = testproc::temp_path("out.wav"), trace = testproc::temp_path("t.txt");
    const auto r = q7sim({"--keys", "<enter>1<wait 2><space><wait 0.2><esc>", "--adc-wav", in,
                          "--dac-wav", out, "--trace", trace});
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound s = read_sound(out);
    ASSERT_TRUE(s.ok);
    const double origin = trace_time(trace, "dsp-release");
    const size_t start = frame_at(trace_time(trace, "fw-start"), origin);
    const size_t end = frame_at(trace_time(trace, "fw-end"), origin);
    ASSERT_GT(end - start, 20000u);
    // Count i of the operation plays the file's frame i, at the
    // operation's first frame + i.
    for (int k = 1; k <= 8; ++k) {
        ASSERT_EQ(s.at(start - 1, k), 0) << k;
        for (size_t i = 0; start + i < end; ++i)
            ASSERT_EQ(s.at(start + i, k), pattern(i, k)) << "channel " << k << ", sample " << i;
        // Then the DAC holds the last sample played.
        EXPECT_EQ(s.at(s.frames() - 1, k), s.at(end - 1, k));
    }
}

TEST(Q7simPassThrough, DacFeedbackReadsTheChannelOneSampleLater) {
    const std::string out = testproc::temp_path("out.wav"), trace = testproc::temp_path("t.txt");
    const auto r =
        q7sim({"--keys", "<bs>3<enter>1<wait 1><space><wait 0.2><esc>", "--adc", "1=saw:50:3000",
               "--adc", "2=dac:1", "--adc", "3=dac:2", "--dac-wav", out, "--trace", trace});
    ASSERT_EQ(r.status, 0) << r.err;
    const Sound s = read_sound(out);
    const double origin = trace_time(trace, "dsp-release");
    const size_t start = frame_at(trace_time(trace, "fw-start"), origin);
    const size_t end = frame_at(trace_time(trace, "fw-end"), origin);
    EXPECT_EQ(s.at(start, 2), 0);
    EXPECT_EQ(s.at(start + 1, 3), 0);
    int moving = 0;
    for (size_t i = start + 2; i < end; ++i) {
        ASSERT_EQ(s.at(i, 2), s.at(i - 1, 1)) << i;
        ASSERT_EQ(s.at(i, 3), s.at(i - 2, 1)) << i;
        moving += s.at(i, 1) != s.at(i - 1, 1);
    }
    EXPECT_GT(moving, 5000);
}

// The run a capture is made of, with and without capture.
const char* const kNoiseKeys =
    "<bs>4<enter>1<wait 0.7><space><wait 0.2>0<wait 0.3><space><wait 0.2><esc>";

TEST(Q7simCapture, SameSeedSameBytesAndTheCaptureChangesNothingElse) {
    struct Run {
        testproc::Result r;
        std::string wav, csv, trace;
        Sound sound;
    };
    auto run = [](const std::string& tag, const std::string& seed, bool capture) {
        Run out;
        const std::string wav = testproc::temp_path(tag + ".wav");
        const std::string csv = testproc::temp_path(tag + ".csv");
        const std::string trace = testproc::temp_path(tag + ".txt");
        std::vector<std::string> args = {"--keys",  kNoiseKeys,     "--adc",  "all=noise:500",
                                         "--adc",   "2=sine:333.3", "--seed", seed,
                                         "--trace", trace};
        if (capture) args.insert(args.end(), {"--dac-wav", wav, "--dac-csv", csv});
        out.r = q7sim(args);
        out.wav = read_file(wav);
        out.sound = read_sound(wav);
        out.csv = read_file(csv);
        out.trace = read_file(trace);
        return out;
    };
    const Run a = run("a", "7", true), b = run("b", "7", true), c = run("c", "8", true),
              bare = run("bare", "7", false);
    ASSERT_EQ(a.r.status, 0) << a.r.err;
    ASSERT_GT(a.wav.size(), 100000u);
    EXPECT_TRUE(a.wav == b.wav) << "the same seed gave another WAV";
    EXPECT_TRUE(a.csv == b.csv) << "the same seed gave another CSV";
    EXPECT_FALSE(a.wav == c.wav) << "another seed gave the same WAV";
    EXPECT_EQ(a.r.out, bare.r.out);
    EXPECT_EQ(a.r.err, bare.r.err);
    EXPECT_EQ(a.trace, bare.trace);
    EXPECT_EQ(a.r.status, bare.r.status);
    // The WAV and the CSV hold the same frames.
    const Sound& s = a.sound;
    ASSERT_TRUE(s.ok);
    std::istringstream csv(a.csv);
    std::string line;
    std::getline(csv, line);
    size_t frames = 0;
    for (; std::getline(csv, line); ++frames) {
        std::istringstream fields(line);
        std::string field;
        std::getline(fields, field, ',');
        for (int k = 1; k <= 8; ++k) {
            std::getline(fields, field, ',');
            ASSERT_EQ(std::stoi(field), s.at(frames, k)) << "frame " << frames;
        }
    }
    EXPECT_EQ(frames, s.frames());
}

// A run killed by a signal while command 0 plays, in virtual time: the
// files are complete up to then.
class Q7simCaptureSignal : public ::testing::TestWithParam<int> {};

TEST_P(Q7simCaptureSignal, LeavesCompleteFiles) {
    const std::string wav = testproc::temp_path("sig.wav"), csv = testproc::temp_path("sig.csv");
    const std::string trace = testproc::temp_path("sig.txt");
    std::vector<std::string> args = {Q7SIM_PATH, "--keys",    "<enter>0<wait 1000000><esc>",
                                     "--trace",  trace,       "--dac-wav",
                                     wav,        "--dac-csv", csv};
    const pid_t pid = testproc::start_quiet(args);
    ASSERT_GT(pid, 0);
    // Until the operation runs (and some of it is in the file).
    int st = 0;
    bool ended = false;
    for (;;) {
        if (waitpid(pid, &st, WNOHANG) == pid) {
            ended = true;
            break;
        }
        // By size, not by reading the files: they grow by megabytes a
        // millisecond while the run plays in virtual time.
        if (testproc::file_size(wav) > 200000 &&
            read_file(trace).find("fw-start") != std::string::npos)
            break;
    }
    ASSERT_FALSE(ended);
    kill(pid, GetParam());
    // A safety net, not a measurement: a run the signal did not end is
    // killed after a minute of host time.
    for (int tries = 0; waitpid(pid, &st, WNOHANG) != pid; ++tries) {
        if (tries == 60000) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            FAIL() << "the signal did not end the run";
        }
        usleep(1000);
    }
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), GetParam());

    const Sound s = read_sound(wav);
    ASSERT_TRUE(s.ok);
    // The header tells every frame written: 44 bytes or so of header
    // beyond the frames of 16 bytes.
    EXPECT_GT(s.frames(), 10000u);
    EXPECT_LE(read_file(wav).size() - s.frames() * 16, 200u);
    const double origin = trace_time(trace, "dsp-release");
    const size_t start = frame_at(trace_time(trace, "fw-start"), origin);
    for (size_t i = 0; start + i < s.frames(); ++i)
        ASSERT_EQ(s.at(start + i, 1),
                  static_cast<int32_t>(2000.0 * std::sin(static_cast<double>(i % 10000) * 10 *
                                                         std::numbers::pi / 10000.0)))
            << i;
    // The CSV: a line for each frame, the last one whole.
    const std::string text = read_file(csv);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), s.frames() + 1);
}

Q7_INSTANTIATE_TEST_SUITE_P(Signals, Q7simCaptureSignal,
                            ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE),
                            q7test::named_by([](int s) { return std::string(sigabbrev_np(s)); }));

// What a WAV file's header says its data chunk holds, and how many bytes
// follow the chunk's header in the file (libsndfile itself reads a data
// chunk of size 0 to the end of the file; other tools read none of it).
struct DataChunk {
    bool found = false;
    uint64_t declared = 0, present = 0;
};
DataChunk data_chunk(const std::string& path) {
    const std::string bytes = read_file(path);
    DataChunk c;
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return c;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            c.found = true;
            c.declared = size;
            c.present = bytes.size() - (at + 8);
            return c;
        }
        at += 8 + size + (size & 1);
    }
    return c;
}

// A run killed outright (SIGKILL: nothing of it runs) leaves WAV files
// whose headers tell nearly all the samples in them: both are brought up
// to date as the run goes, at least once a second of simulated time.
TEST(Q7simCapture, AKilledRunLeavesWavsReadUpToTheirLastUpdate) {
    const std::string wav = testproc::temp_path("killed.wav");
    const std::string speaker = testproc::temp_path("killed-speaker.wav");
    // The files grow by some 350 KB a second of simulated time, and the
    // run is long: whatever happens, it is killed and the files go.
    struct Cleanup {
        pid_t pid = -1;
        std::vector<std::string> files;
        ~Cleanup() {
            if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
            for (const auto& f : files) unlink(f.c_str());
        }
    } cleanup;
    cleanup.files = {wav, speaker};
    // "x" at the menu is refused with the error beep; then command 0 plays.
    const pid_t pid =
        testproc::start_quiet({Q7SIM_PATH, "--keys", "<enter>x0<wait 1000000><space><esc>",
                               "--dac-wav", wav, "--speaker-wav", speaker});
    ASSERT_GT(pid, 0);
    cleanup.pid = pid;
    int st = 0;
    bool ended = false, grew = true;
    // A safety net, not a measurement: files that do not grow within a
    // minute of host time fail the test.
    timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (testproc::file_size(wav) < 600000 || testproc::file_size(speaker) < 600000) {
        if (waitpid(pid, &st, WNOHANG) == pid) {
            ended = true;
            cleanup.pid = -1;
            break;
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > 60) {
            grew = false;
            break;
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        cleanup.pid = -1;
    }
    ASSERT_FALSE(ended) << "the run ended before it was killed";
    ASSERT_TRUE(grew) << "the files did not grow as the run went";

    // Behind by at most a block of 4096 frames of 16 bytes.
    const DataChunk dac = data_chunk(wav);
    ASSERT_TRUE(dac.found);
    EXPECT_GT(dac.declared, 20000u * 16);
    EXPECT_LE(dac.declared, dac.present);
    EXPECT_LE(dac.present - dac.declared, 4096u * 16);
    EXPECT_EQ(dac.declared % 16, 0u);
    // Behind by at most a second and a block of 44.1 kHz 16-bit mono.
    const DataChunk sp = data_chunk(speaker);
    ASSERT_TRUE(sp.found);
    EXPECT_GT(sp.declared, 200000u);
    EXPECT_LE(sp.declared, sp.present);
    EXPECT_LE(sp.present - sp.declared, (44100u + 4096u) * 2);
    const Sound beep = read_sound(speaker);
    ASSERT_TRUE(beep.ok);
    // The error beep is in it, the first sample that is not silence.
    bool sounded = false;
    for (size_t i = 0; i < beep.frames() && !sounded; ++i) sounded = beep.codes[i] != 0;
    EXPECT_TRUE(sounded);
}

// A spent script ends the run 60 s after its last key: the file runs to
// then, the operation's samples up to the reset, held after it.
TEST(Q7simCapture, ASpentScriptLeavesACompleteFile) {
    const std::string wav = testproc::temp_path("spent.wav"), trace = testproc::temp_path("t.txt");
    const auto r = q7sim({"--keys", "<enter>0<wait 1>", "--dac-wav", wav, "--trace", trace});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 3);
    const Sound s = read_sound(wav);
    ASSERT_TRUE(s.ok);
    const double origin = trace_time(trace, "dsp-release");
    const size_t reset = frame_at(trace_time(trace, "dsp-reset", 2), origin);
    EXPECT_GT(reset, 600000u);
    EXPECT_EQ(s.frames(), reset + 1);
    // Still playing just before the reset: the 60 Hz channel moves.
    EXPECT_NE(s.at(reset - 10, 8), s.at(reset - 40, 8));
}

TEST(Q7simCapture, AFileThatFillsUpMidRunIsOneLineAtTheEndAndStatusOne) {
    const std::string wav = testproc::temp_path("full.wav"), csv = testproc::temp_path("full.csv");
    const char* keys = "<enter>0<wait 2><space><esc>";
    const auto bare = q7sim({"--keys", keys});
    // The files may grow to 100 kB: a second of capture is 160 kB.
    int pipe_out[2], pipe_err[2];
    ASSERT_EQ(pipe(pipe_out), 0);
    ASSERT_EQ(pipe(pipe_err), 0);
    std::vector<std::string> args = {Q7SIM_PATH, "--keys",    keys, "--dac-wav",
                                     wav,        "--dac-csv", csv};
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(pipe_out[1], 1);
        dup2(pipe_err[1], 2);
        close(pipe_out[0]);
        close(pipe_err[0]);
        testproc::exec_as_from_a_shell(args);
    }
    close(pipe_out[1]);
    close(pipe_err[1]);
    auto drain = [](int fd) {
        std::string s;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
        close(fd);
        return s;
    };
    const std::string out = drain(pipe_out[0]), err = drain(pipe_err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    EXPECT_EQ(out, bare.out) << "the demo's run was disturbed";
    EXPECT_EQ(err, "q7sim: --dac-wav: cannot write \"" + wav +
                       "\": File too large; --dac-csv: cannot write \"" + csv +
                       "\": File too large\n");
    // What was written before is still a file that reads.
    const Sound s = read_sound(wav);
    EXPECT_TRUE(s.ok);
}

}  // namespace
