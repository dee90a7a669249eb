// The speaker's sound from whole q7sim runs: the WAV file it writes in
// simulated time (read back with libsndfile), and the host's sound through
// SDL's own audio path, with its file-writing driver and with a driver
// that cannot open a device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"
#include "tests/support/sound_file.h"

namespace {

// The error beep's three tones, as the menu plays them for a refused key.
const std::vector<double> kBeep = {750, 820, 940};
const char kRefusedKey[] = "<enter>2<wait 0.5><esc>";

using testproc::q7sim;

// Sets environment variables for the children started meanwhile.
class Env {
   public:
    explicit Env(std::vector<std::pair<std::string, std::string>> vars) {
        for (auto& [name, value] : vars) {
            const char* old = std::getenv(name.c_str());
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~Env() {
        for (auto& [name, old] : saved_) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

   private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

void expect_beep(const std::vector<double>& tones) {
    ASSERT_EQ(tones.size(), kBeep.size()) << "tones found: " << ::testing::PrintToString(tones);
    for (size_t i = 0; i < kBeep.size(); ++i)
        EXPECT_NEAR(tones[i], kBeep[i], kBeep[i] * 0.01) << "tone " << i;
}

std::vector<short> read_all(SNDFILE* f) {
    std::vector<short> out;
    short buf[4096];
    for (sf_count_t n; (n = sf_read_short(f, buf, 4096)) > 0;) out.insert(out.end(), buf, buf + n);
    return out;
}

// --- The speaker WAV ------------------------------------------------------------

// The refused key's beep in the file: mono 44.1 kHz 16-bit WAV, three tones
// at 750, 820 and 940 Hz in that order; the file as long as the run.
TEST(SpeakerWav, TheErrorBeepHoldsItsThreeTonesInOrder) {
    const std::string path = testproc::temp_path("beep.wav");
    const auto r = q7sim({"--keys", kRefusedKey, "--speaker-wav", path});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto samples = read_all(f);
    sf_close(f);
    // The run lasts the script's half second and a little more.
    EXPECT_GT(samples.size(), 44100u / 2);
    EXPECT_LT(samples.size(), 44100u * 2);
    expect_beep(testproc::tones_in(samples, 44100));
}

// No refused key, no sound: a file of silence as long as the run.
TEST(SpeakerWav, ARunWithoutABeepIsSilent) {
    const std::string path = testproc::temp_path("quiet.wav");
    const auto r = q7sim({"--keys", "<enter><wait 2><esc>", "--speaker-wav", path});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    const auto samples = read_all(f);
    sf_close(f);
    EXPECT_GE(samples.size(), 2u * 44100);
    for (short s : samples) ASSERT_EQ(s, 0);
}

// --- The host's sound -----------------------------------------------------------

// A q7sim run in real time whose keys the test types into its standard
// input (a pipe) when it chooses; its output and error go to files.
class TypedRun {
   public:
    explicit TypedRun(std::vector<std::string> args) : dir_(testproc::temp_dir("typed")) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int out = open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0) _exit(125);
            dup2(in[0], 0);
            dup2(out, 1);
            dup2(err, 2);
            args.insert(args.begin(), Q7SIM_PATH);
            testproc::exec_as_from_a_shell(args);
        }
        close(in[0]);
        in_ = in[1];
    }
    ~TypedRun() {
        if (in_ >= 0) close(in_);
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    TypedRun(const TypedRun&) = delete;
    TypedRun& operator=(const TypedRun&) = delete;

    bool started() const { return pid_ > 0 && in_ >= 0; }
    bool type(const std::string& bytes) {
        return write(in_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Waits for its end (a minute at most, a safety net), then closes its
    // input: its status, or -1 when it did not exit.
    int end() {
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, 60000);
            close(pidfd);
        }
        close(in_);
        in_ = -1;
        int st = 0;
        waitpid(pid_, &st, 0);
        ended_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string out() const { return testproc::read_file(dir_ + "/out"); }
    std::string err() const { return testproc::read_file(dir_ + "/err"); }

   private:
    std::string dir_;
    pid_t pid_ = -1;
    int in_ = -1;
    bool ended_ = false;
};

double now_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Waits until `ok` holds, looking again whenever something in `dir` is
// written (or after a moment, a backstop); false after a minute (a safety
// net on a loaded machine, not a measurement).
bool wait_for_files(const std::string& dir, const std::function<bool()>& ok) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0) inotify_add_watch(watch, dir.c_str(), IN_MODIFY | IN_CREATE);
    const double end = now_seconds() + 60;
    bool held = false;
    while (!(held = ok()) && now_seconds() < end) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }
    if (watch >= 0) close(watch);
    return held;
}

std::vector<short> read_raw(const std::string& path) {
    const std::string bytes = testproc::read_file(path);
    std::vector<short> samples(bytes.size() / sizeof(short));
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(short));
    return samples;
}

// SDL's disk driver writes what the device plays into a file: the beep's
// three tones are there, in order, from the real-time run. The refused
// key is typed once the device has played a fifth of a second (past its
// start), and Esc once the file holds a sound and a tenth of a second of
// silence after it.
TEST(HostSound, PlaysTheBeepThroughSdlsOwnAudioPath) {
    const std::string dir = testproc::temp_dir("disk");
    const std::string path = dir + "/disk.raw";
    {
        Env env({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", path}});
        TypedRun run({"--real-time", "--audio", "auto"});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.type("\r"));
        ASSERT_TRUE(wait_for_files(dir, [&] { return read_raw(path).size() >= 44100u / 5; }))
            << "the device never played";
        ASSERT_TRUE(run.type("2"));
        const bool over = wait_for_files(dir, [&] {
            const auto samples = read_raw(path);
            const auto last_sound =
                std::find_if(samples.rbegin(), samples.rend(), [](short v) { return v != 0; });
            return last_sound != samples.rend() && last_sound - samples.rbegin() >= 4410;
        });
        EXPECT_TRUE(over) << "no sound, or no end to it";
        ASSERT_TRUE(run.type("\x1b"));
        EXPECT_EQ(run.end(), 0) << run.err();
        EXPECT_EQ(run.err(), "");
    }
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const auto samples = read_all(f);
    sf_close(f);
    EXPECT_GT(samples.size(), 44100u / 4) << "the device played a while";
    expect_beep(testproc::tones_in(samples, 44100));
}

struct NoDeviceCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
};
void PrintTo(const NoDeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class HostSoundWithoutDevice : public ::testing::TestWithParam<NoDeviceCase> {
   protected:
    // The run without sound, once for the suite.
    static const testproc::Result& silent() {
        static const testproc::Result r = q7sim({"--audio", "none", "--keys", kRefusedKey});
        return r;
    }
};

// A driver that cannot open a device: the run is what it is without sound,
// byte for byte, with nothing said about it. (The sound is asked for in
// virtual time: the device is opened, and fails, as in real time, and the
// run ends only once its opening is over.)
TEST_P(HostSoundWithoutDevice, TheDemoRunsUnchanged) {
    const testproc::Result& quiet = silent();
    ASSERT_TRUE(quiet.exited);
    Env env(GetParam().env);
    const auto r = q7sim({"--audio", "auto", "--keys", kRefusedKey});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, quiet.status);
    EXPECT_EQ(r.out, quiet.out);
    EXPECT_EQ(r.err, quiet.err);
    EXPECT_EQ(r.err, "");
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Drivers, HostSoundWithoutDevice,
    ::testing::Values(NoDeviceCase{"UnknownDriver", {{"SDL_AUDIODRIVER", "no-such-driver"}}},
                      NoDeviceCase{"AlsaWithoutItsDevice",
                                   {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "no-such-card"}}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
