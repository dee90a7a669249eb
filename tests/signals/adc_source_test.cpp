// The ADC sources: --adc CH=SPEC as it is read, the codes each generator
// gives, sound files (resampled, held at 0 after their end or looped, a
// channel picked), DAC feedback and clipping.
#include "apps/signals/adc_source.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/taps.h"
#include "tests/support/case_name.h"
#include "tests/support/process.h"

namespace {

using apps::AdcAssignment;
using apps::AdcSpec;

// --- Parsing ---------------------------------------------------------------------

struct GoodCase {
    const char* name;
    const char* text;
    // Channel 0 stands for "all", as the SquareAll row shows; a single ADC channel is 1 to 8.
    int channel;
    AdcSpec::Kind kind;
    // A kind that takes no frequency leaves hz at 0. The amplitude is 1000 whenever the text gives
    // none, even for kinds without one, which is why the dc, wav and dac rows expect 1000 too.
    double hz, amplitude;
    int32_t code;
    const char* file;
    // A file_channel of 0 means the text named none, so it can't be confused with a real channel:
    // those count from 1. The dac field likewise stays 0 for the other kinds.
    int file_channel, dac;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case by its name;
// without it a failure would dump the struct's bytes.
void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.name;
}

class AdcParseGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(AdcParseGood, GivesTheSpec) {
    const auto& c = GetParam();
    const auto r = apps::parse_adc_assignment(c.text);
    // The streamed std::get runs only when the check fails, which is when the variant holds the
    // error text. The assertion also ends the test before the std::get below could throw.
    ASSERT_TRUE(std::holds_alternative<AdcAssignment>(r)) << std::get<std::string>(r);
    const auto& a = std::get<AdcAssignment>(r);
    EXPECT_EQ(a.channel, c.channel);
    EXPECT_EQ(a.spec.kind, c.kind);
    // Exact comparison of doubles works here because the fractions in the table, 12.5 and 300.25,
    // have exact binary forms.
    EXPECT_EQ(a.spec.hz, c.hz);
    EXPECT_EQ(a.spec.amplitude, c.amplitude);
    EXPECT_EQ(a.spec.code, c.code);
    EXPECT_EQ(a.spec.file, c.file);
    EXPECT_EQ(a.spec.file_channel, c.file_channel);
    EXPECT_EQ(a.spec.dac, c.dac);
}

// The wav rows fix how colons are split: only a number after the last colon is a channel. So
// "a:b.wav" is a whole file name with channel 0, while "a:b.wav:3" is file "a:b.wav" with channel
// 3.
Q7_INSTANTIATE_TEST_SUITE_P(
    Specs, AdcParseGood,
    ::testing::Values(
        GoodCase{"SineDefaultAmplitude", "1=sine:440", 1, AdcSpec::Sine, 440, 1000, 0, "", 0, 0},
        GoodCase{"SineFractions", "8=sine:12.5:300.25", 8, AdcSpec::Sine, 12.5, 300.25, 0, "", 0,
                 0},
        GoodCase{"SquareAll", "all=square:5:32767", 0, AdcSpec::Square, 5, 32767, 0, "", 0, 0},
        GoodCase{"Triangle", "2=triangle:100", 2, AdcSpec::Triangle, 100, 1000, 0, "", 0, 0},
        GoodCase{"Saw", "3=saw:1:0", 3, AdcSpec::Saw, 1, 0, 0, "", 0, 0},
        GoodCase{"DcNegative", "4=dc:-32768", 4, AdcSpec::Dc, 0, 1000, -32768, "", 0, 0},
        GoodCase{"Noise", "5=noise:250", 5, AdcSpec::Noise, 0, 250, 0, "", 0, 0},
        GoodCase{"Wav", "6=wav:in.wav", 6, AdcSpec::Wav, 0, 1000, 0, "in.wav", 0, 0},
        GoodCase{"WavChannel", "6=wav:in.wav:2", 6, AdcSpec::Wav, 0, 1000, 0, "in.wav", 2, 0},
        GoodCase{"WavNameWithColon", "1=wav:a:b.wav", 1, AdcSpec::Wav, 0, 1000, 0, "a:b.wav", 0, 0},
        GoodCase{"WavNameWithColonAndChannel", "1=wav:a:b.wav:3", 1, AdcSpec::Wav, 0, 1000, 0,
                 "a:b.wav", 3, 0},
        GoodCase{"Dac", "7=dac:3", 7, AdcSpec::Dac, 0, 1000, 0, "", 0, 3}),
    q7test::PrintedName{});

struct BadCase {
    const char* name;
    const char* text;
    // The whole message is compared, so a change of wording in the parser has to be made here as
    // well.
    const char* error;
};
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class AdcParseBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(AdcParseBad, NamesTheBadPart) {
    const auto& c = GetParam();
    const auto r = apps::parse_adc_assignment(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), c.error);
}

// Several rows hold text that the C library's number conversions would accept, "+1", "1e3" and
// "nan" among them, so the parser must be stricter than strtol or strtod. Each message quotes both
// the bad part and the whole argument.
Q7_INSTANTIATE_TEST_SUITE_P(
    Specs, AdcParseBad,
    ::testing::Values(
        BadCase{"NoEquals", "sine:5", "bad value \"sine:5\" (want CH=SPEC)"},
        BadCase{"ChannelNine", "9=sine:5",
                "bad channel \"9\" in \"9=sine:5\" (want 1 to 8 or all)"},
        BadCase{"ChannelZero", "0=dc:1", "bad channel \"0\" in \"0=dc:1\" (want 1 to 8 or all)"},
        BadCase{"ChannelSigned", "+1=dc:1",
                "bad channel \"+1\" in \"+1=dc:1\" (want 1 to 8 or all)"},
        BadCase{"UnknownKind", "1=cosine:5",
                "bad source \"cosine\" in \"1=cosine:5\" (want sine, square, triangle, saw, dc, "
                "noise, wav or dac)"},
        BadCase{"NoFrequency", "1=sine", "missing frequency in \"1=sine\" (want sine:HZ[:AMP])"},
        BadCase{"ZeroFrequency", "1=saw:0",
                "bad frequency \"0\" in \"1=saw:0\" (want a number of Hz above 0, at most "
                "1000000)"},
        BadCase{"FrequencyExponent", "1=sine:1e3",
                "bad frequency \"1e3\" in \"1=sine:1e3\" (want a number of Hz above 0, at most "
                "1000000)"},
        BadCase{"FrequencyNan", "1=sine:nan",
                "bad frequency \"nan\" in \"1=sine:nan\" (want a number of Hz above 0, at most "
                "1000000)"},
        BadCase{"NegativeAmplitude", "1=square:5:-3",
                "bad amplitude \"-3\" in \"1=square:5:-3\" (want a number from 0 to 1000000)"},
        BadCase{"TooManyParts", "1=triangle:5:3:2",
                "too many parts in \"1=triangle:5:3:2\" (want triangle:HZ[:AMP])"},
        BadCase{"DcFraction", "1=dc:1.5",
                "bad code \"1.5\" in \"1=dc:1.5\" (want a whole number, -2147483648 to "
                "2147483647)"},
        BadCase{"DcMissing", "1=dc", "missing code in \"1=dc\" (want dc:CODE)"},
        BadCase{"NoiseMissing", "1=noise", "missing amplitude in \"1=noise\" (want noise:AMP)"},
        BadCase{"WavNoFile", "1=wav:", "missing file name in \"1=wav:\" (want wav:FILE[:CHANNEL])"},
        BadCase{"WavChannelZero", "1=wav:x.wav:0",
                "bad file channel \"0\" in \"1=wav:x.wav:0\" (want 1 or more)"},
        BadCase{"DacNine", "1=dac:9", "bad DAC channel \"9\" in \"1=dac:9\" (want 1 to 8)"}),
    q7test::PrintedName{});

// --- Generators --------------------------------------------------------------------

// The sources as the firmware sees them, on a machine's taps.
struct Sources {
    // The specs must parse: std::get throws on the error string of a malformed one. Errors found
    // later, while the sources are made, such as an unreadable file, end up in `error` instead.
    explicit Sources(const std::vector<std::string>& specs, uint64_t seed = 0, bool loop = false) {
        apps::AdcOptions o;
        o.seed = seed;
        o.loop = loop;
        for (const auto& s : specs)
            o.assignments.push_back(std::get<AdcAssignment>(apps::parse_adc_assignment(s)));
        auto made = apps::make_adc_sources(o);
        error = made.error;
        // A failed make leaves this pointer null, and nothing is then attached to the machine.
        // Tests that expect success check `error` before they ask for samples.
        sources = std::dynamic_pointer_cast<apps::AdcSources>(made.attachment);
        if (sources) sources->attach(machine);
    }
    // The source pointer is used unchecked, so the channel must be one that the specs named; for
    // the others the taps return null.
    int32_t at(int channel, uint64_t index, sim::Time time) {
        return machine.taps().adc_source(channel)->adc_sample(channel, index, time);
    }
    // At the sample clock's count `index` of an operation taken at time 0.
    int32_t at(int channel, uint64_t index) {
        // One count of the 10 kHz clock is 100 us, so index 25 is asked for at 2500 us. Time and
        // count agree here; the overload above lets a test set them apart.
        return at(channel, index, static_cast<sim::Time>(index) * 100 * sim::kMicrosecond);
    }
    // Members are destroyed in reverse order, so `sources` gives up its reference while the
    // machine still exists.
    sim::Machine machine{sim::MachineConfig{}};
    std::shared_ptr<apps::AdcSources> sources;
    std::string error;
};

TEST(AdcGenerators, PeriodicShapesOnTheSimulatedClock) {
    Sources s({"1=sine:100:1000", "2=square:100:500", "3=triangle:100:800", "4=saw:100:400",
               "5=dc:-1234"});
    // 100 Hz at 10 kHz: 100 samples a period.
    const int32_t sine[] = {0, 1000, 0, -1000};
    // The square is high for the first half of its period, counts 0 to 49, and low for the second,
    // so the quarters at 0 and 25 give 500 and those at 50 and 75 give -500.
    const int32_t square[] = {500, 500, -500, -500};
    const int32_t triangle[] = {0, 800, 0, -800};
    // The saw starts at its lowest code and climbs twice its amplitude over a period: -400 + 800 x
    // 1/4 = -200 at the first quarter.
    const int32_t saw[] = {-400, -200, 0, 200};
    for (int q = 0; q < 4; ++q) {
        const uint64_t i = static_cast<uint64_t>(q) * 25;
        EXPECT_EQ(s.at(1, i), sine[q]) << q;
        EXPECT_EQ(s.at(2, i), square[q]) << q;
        EXPECT_EQ(s.at(3, i), triangle[q]) << q;
        EXPECT_EQ(s.at(4, i), saw[q]) << q;
        EXPECT_EQ(s.at(5, i), -1234);
    }
    EXPECT_EQ(s.at(3, 10), 320);  // a tenth of a period: 0.4 of the way up
    // The generators run on simulated time, not the operation's count.
    EXPECT_EQ(s.at(1, 0, 25 * 100 * sim::kMicrosecond), 1000);
    // After an hour the phase is still exact.
    EXPECT_EQ(s.at(1, 0, 3600 * sim::kSecond + 2500 * sim::kMicrosecond), 1000);
    // Channels not named keep the built-in generator.
    EXPECT_EQ(s.machine.taps().adc_source(6), nullptr);
    // None of the codes above leaves the 16-bit range, so there is nothing to count and the notice
    // stays empty.
    EXPECT_EQ(s.sources->clipped(), 0u);
    EXPECT_EQ(s.sources->notice(), "");
}

TEST(AdcGenerators, LaterAssignmentReplacesEarlierOne) {
    Sources s({"all=dc:7", "3=dc:9"});
    // Assignments apply in the order given: "all" fills the eight channels, then the second one
    // replaces channel 3 alone.
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(s.at(k, 0), k == 3 ? 9 : 7) << k;
}

TEST(AdcGenerators, CodesAreClippedAndCounted) {
    // The parser takes amplitudes up to 1000000, so 40000 is legal and the limit is applied to the
    // samples. At 1000 Hz a period is 10 counts, which puts count 5 at the start of the low half.
    Sources s({"1=square:1000:40000", "2=dc:-70000"});
    EXPECT_EQ(s.at(1, 0), 32767);
    EXPECT_EQ(s.at(1, 5), -32768);
    EXPECT_EQ(s.at(2, 0), -32768);
    // Each of the three reads above clipped once, two on channel 1 and one on channel 2; the count
    // is shared by the channels.
    EXPECT_EQ(s.sources->clipped(), 3u);
    EXPECT_EQ(s.sources->notice(), "--adc: 3 samples clipped to the ADC's range, -32768 to 32767");
}

TEST(AdcGenerators, NoiseIsUniformWithinItsAmplitudeAndFollowsTheSeed) {
    Sources a({"all=noise:3"}, 42), again({"all=noise:3"}, 42), other({"all=noise:3"}, 43);
    // One bucket for each code from -3 to 3; code v is counted at v + 3.
    std::vector<int> counts(7);
    int same_as_other = 0, same_channels = 0;
    constexpr int kSamples = 70000;
    for (uint64_t i = 0; i < kSamples; ++i) {
        const int32_t v = a.at(1, i);
        // The range checks must be ASSERTs and come first, because v indexes the buckets below.
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
        ++counts[static_cast<size_t>(v + 3)];
        ASSERT_EQ(again.at(1, i), v);
        // Asking twice for the same channel, count and time must give the same code, so the noise
        // can't come from a generator whose state moves on with each call.
        ASSERT_EQ(a.at(1, i), v) << "asked again";
        same_as_other += other.at(1, i) == v;
        same_channels += a.at(2, i) == v;
    }
    // Each bucket should hold 10000, and 1000 either way is allowed. The standard deviation is
    // about sqrt(70000 x 1/7 x 6/7) = 93, so a uniform source stays far inside that.
    for (int c : counts) EXPECT_NEAR(c, kSamples / 7, kSamples / 7 / 10);
    // Another seed, another channel: about one in seven alike, by chance.
    EXPECT_NEAR(same_as_other, kSamples / 7, kSamples / 70);
    EXPECT_NEAR(same_channels, kSamples / 7, kSamples / 70);
}

TEST(AdcGenerators, SplitMix64KnownValues) {
    // The reference generator's first outputs from state 0 (each output
    // is the mix of the state advanced by the golden gamma).
    EXPECT_EQ(apps::splitmix64(0), 0xE220A8397B1DCDAFull);
    // The argument is the golden gamma itself, the state after one step from 0. The function adds
    // the gamma before it mixes, so this call gives the second output.
    EXPECT_EQ(apps::splitmix64(0x9E3779B97F4A7C15ull), 0x6E789E6AA1B965F4ull);
}

// --- Sound files -------------------------------------------------------------------

// A file of `channels` channels at `rate` Hz; sample f(frame, channel) as
// a fraction of full scale.
std::string write_sound(const std::string& name, int channels, int rate, size_t frames,
                        double (*f)(size_t, int), int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    const std::string path = testproc::temp_path(name);
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* s = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(s, nullptr) << sf_strerror(nullptr);
    // Samples are interleaved frame by frame. With three channels, frame 2 of the third channel
    // lands at 2 x 3 + 2 = 8, and f is called with the channel counted from 1, as f(2, 3).
    std::vector<double> data(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = f(i, c + 1);
    sf_writef_double(s, data.data(), static_cast<sf_count_t>(frames));
    // Closing completes the header and flushes the data, so it has to happen before a test opens
    // the path.
    sf_close(s);
    return path;
}

// Channel c, frame i: code 100 c + i, as a fraction of full scale.
double ramp(size_t i, int c) {
    // With at most 100 frames the codes of two channels never overlap, so a wrong value shows
    // which channel and frame was read: 203 is channel 2, frame 3.
    return (100.0 * c + static_cast<double>(i)) / 32768.0;
}

TEST(AdcSoundFile, PlaysFromEachOperationsStartThenHoldsZero) {
    // The file's rate equals the sample clock, so frame i belongs to count i and the codes can be
    // compared exactly.
    const std::string path = write_sound("ramp.wav", 3, 10000, 50, ramp);
    Sources s({"all=wav:" + path, "8=wav:" + path + ":2"});
    ASSERT_EQ(s.error, "");
    for (uint64_t i = 0; i < 50; ++i) {
        ASSERT_EQ(s.at(1, i), 100 + static_cast<int32_t>(i));
        ASSERT_EQ(s.at(3, i), 300 + static_cast<int32_t>(i));
        ASSERT_EQ(s.at(8, i), 200 + static_cast<int32_t>(i));
        // The count, not the time, picks the frame.
        ASSERT_EQ(s.at(2, i, 12345 * sim::kSecond), 200 + static_cast<int32_t>(i));
    }
    // Channels 4..7: a file of three channels has nothing for them.
    EXPECT_EQ(s.at(4, 10), 0);
    EXPECT_EQ(s.at(7, 10), 0);
    // Count 50 is the first one past the last frame, 49.
    EXPECT_EQ(s.at(1, 50), 0);
    EXPECT_EQ(s.at(1, 1000000), 0);
}

TEST(AdcSoundFile, LoopsWithAdcLoop) {
    const std::string path = write_sound("loop.wav", 1, 10000, 10, ramp);
    Sources s({"all=wav:" + path}, 0, true);
    ASSERT_EQ(s.error, "");
    for (int k = 1; k <= 8; ++k) {  // a mono file feeds every channel
        EXPECT_EQ(s.at(k, 3), 103);
        // Ten frames repeat, so count 13 is frame 3 again, and count 1009 below is frame 9.
        EXPECT_EQ(s.at(k, 13), 103);
        EXPECT_EQ(s.at(k, 1009), 109);
    }
}

double full_scale(size_t i, int) {
    // Both values are out of range: 1.0 scales to 32768, one above the highest code, and -1.5 to
    // -49152.
    return i % 2 ? 1.0 : -1.5;
}

TEST(AdcSoundFile, FloatFileFullScaleIsClipped) {
    const std::string path =
        write_sound("float.wav", 1, 10000, 4, full_scale, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    Sources s({"2=wav:" + path});
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.at(2, 0), -32768);
    EXPECT_EQ(s.at(2, 1), 32767);
    // All four frames were clipped though only two were read, so the reads themselves add nothing
    // to the count.
    EXPECT_EQ(s.sources->clipped(), 4u);  // clipped as the file is read
}

double sine_100(size_t i, int) {
    return 0.5 * std::sin(2 * std::numbers::pi * 100.0 * static_cast<double>(i) / 44100.0);
}

TEST(AdcSoundFile, OtherRatesAreResampledToTheSampleClock) {
    const std::string path = write_sound("sine44k.wav", 1, 44100, 44100, sine_100);
    Sources s({"1=wav:" + path});
    ASSERT_EQ(s.error, "");
    // A second of a 100 Hz sine at half scale, now 10000 samples.
    double worst = 0;
    // The first and last 100 samples are left out, since past the file's ends there is no signal
    // to interpolate from.
    for (uint64_t i = 100; i < 9900; ++i) {
        const double want =
            16384.0 * std::sin(2 * std::numbers::pi * 100.0 * static_cast<double>(i) / 10000.0);
        worst = std::max(worst, std::abs(s.at(1, i) - want));
    }
    EXPECT_LT(worst, 40.0);
    // Ten samples before the end the sine is near -9600, so a zero here would mean the resampled
    // sound stops too early.
    EXPECT_NE(s.at(1, 9990), 0);
    EXPECT_EQ(s.at(1, 10100), 0);
}

struct FileErrorCase {
    const char* name;
    std::vector<std::string> specs;  // FILE for the two-channel file
    const char* error;               // FILE stands for the file's name
};
void PrintTo(const FileErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class AdcSoundFileErrors : public ::testing::TestWithParam<FileErrorCase> {};

TEST_P(AdcSoundFileErrors, AreOneLine) {
    const std::string path = write_sound("stereo.wav", 2, 10000, 10, ramp);
    auto subst = [&](std::string s) {
        // Only the first FILE is replaced. In the NamedChannelAboveTheFiles message that is the
        // quoted name; the later "wav:FILE:CHANNEL" is literal help text and must stay.
        if (const size_t at = s.find("FILE"); at != std::string::npos) s.replace(at, 4, path);
        return s;
    };
    std::vector<std::string> specs;
    for (const auto& s : GetParam().specs) specs.push_back(subst(s));
    Sources s(specs);
    EXPECT_EQ(s.sources, nullptr);
    EXPECT_EQ(s.error, subst(GetParam().error));
}

// All of these specs parse; they fail when the file is opened or its channels are looked up. The
// last two messages end with the reason libsndfile or the system gives.
Q7_INSTANTIATE_TEST_SUITE_P(
    Files, AdcSoundFileErrors,
    ::testing::Values(
        FileErrorCase{
            "NoSuchChannel", {"1=wav:FILE:3"}, "--adc: \"FILE\" has 2 channels, no channel 3"},
        FileErrorCase{"NamedChannelAboveTheFiles",
                      {"5=wav:FILE"},
                      "--adc: \"FILE\" has 2 channels, none for ADC channel 5 (give "
                      "wav:FILE:CHANNEL)"},
        FileErrorCase{"NotASoundFile",
                      {"1=wav:/etc/passwd"},
                      "--adc: cannot read \"/etc/passwd\": Format not recognised"},
        FileErrorCase{"Missing",
                      {"1=wav:/nonexistent/x.wav"},
                      "--adc: cannot read \"/nonexistent/x.wav\": No such file or directory"}),
    q7test::PrintedName{});

// --- DAC feedback ------------------------------------------------------------------

TEST(AdcDacFeedback, ReadsTheDacOneSampleLaterAndHoldsWhatScansReadAhead) {
    Sources s({"1=dac:2"});
    auto& taps = s.machine.taps();
    // Codes are indexed from 0, so code[1] is DAC channel 2. Bit 1 of `playing` marks that channel
    // as played, and the default 0x03 sets it.
    auto frame = [&](uint64_t index, int32_t code, uint8_t playing = 0x03) {
        sim::DacFrame f{};
        f.index = index;
        f.code[1] = code;
        f.playing = playing;
        taps.dac_frame(f);
    };
    // No firmware runs in this test, so it tells the listeners of the operation's start by hand.
    for (auto* l : taps.line_listeners()) l->operation_start(0, 0x103, 2);
    EXPECT_EQ(s.at(1, 0), 0);  // never played: 0
    frame(0, 10);
    EXPECT_EQ(s.at(1, 1), 10);
    frame(1, 11);
    // A scan at count 2 reads ahead: the code held now for what has not played.
    for (uint64_t i = 2; i < 6; ++i) EXPECT_EQ(s.at(1, i), 11);
    frame(2, 12);
    // Frame 2 has played by now and would give 12, but count 3 was already answered with 11 and
    // has to keep it.
    EXPECT_EQ(s.at(1, 3), 11) << "the pass-through plays what the scan read";
    frame(3, 13);
    frame(4, 14);
    frame(5, 15);
    // Count 6 was not read ahead, so it takes the code of frame 5, the one just before it.
    EXPECT_EQ(s.at(1, 6), 15);
    // A channel that does not play holds its last code.
    frame(6, 0, 0x01);
    // The frame carries code 0 with channel 2's bit clear; taking the code without looking at the
    // bit would give 0 here.
    EXPECT_EQ(s.at(1, 7), 15);
    // A new operation: count 0 reads what the DAC holds.
    for (auto* l : taps.line_listeners()) l->operation_start(0, 0x103, 2);
    // Count 0 gave 0 in the first operation. The start drops the remembered answers but not the
    // code the DAC holds.
    EXPECT_EQ(s.at(1, 0), 15);
    frame(0, 100000);
    // A DAC code may exceed 16 bits; it is clipped when read as an ADC sample, and counted then.
    EXPECT_EQ(s.at(1, 1), 32767);
    EXPECT_EQ(s.sources->clipped(), 1u);
}

}  // namespace
