// The speaker's sound from whole q7sim runs: the WAV file it writes in
// simulated time (read back with libsndfile), and the host's sound through
// SDL's own audio path, with its file-writing driver and with a driver
// that cannot open a device.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// SDL's disk driver writes what the device plays into a file: the beep's
// three tones are there, in order, from the real-time run.
TEST(HostSound, PlaysTheBeepThroughSdlsOwnAudioPath) {
    const std::string path = testproc::temp_path("disk.raw");
    {
        Env env({{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", path}});
        // The key comes once the device has had time to open, however
        // loaded the machine.
        const auto r = q7sim(
            {"--real-time", "--audio", "auto", "--keys", "<enter><wait 1.5>2<wait 0.5><esc>"});
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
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

class HostSoundWithoutDevice : public ::testing::TestWithParam<NoDeviceCase> {};

// A driver that cannot open a device: the run is what it is without sound,
// byte for byte, with nothing said about it.
TEST_P(HostSoundWithoutDevice, TheDemoRunsUnchanged) {
    const auto silent = q7sim({"--real-time", "--audio", "none", "--keys", kRefusedKey});
    Env env(GetParam().env);
    const auto r = q7sim({"--real-time", "--keys", kRefusedKey});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, silent.status);
    EXPECT_EQ(r.out, silent.out);
    EXPECT_EQ(r.err, silent.err);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, HostSoundWithoutDevice,
    ::testing::Values(NoDeviceCase{"UnknownDriver", {{"SDL_AUDIODRIVER", "no-such-driver"}}},
                      NoDeviceCase{"AlsaWithoutItsDevice",
                                   {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "no-such-card"}}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
