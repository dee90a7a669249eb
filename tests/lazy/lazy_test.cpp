// The outside libraries loaded when first called (apps/lazy): a q7sim run
// maps those that its options use and no others, and a library or
// function that cannot be had ends the program with one line naming it.
#include "apps/lazy/lazy.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "apps/host/exit_status.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

const std::set<std::string> kLazy = {"libcairo", "libsndfile", "libfftw3", "libsamplerate"};

// Of the libraries above, those the dynamic loader loaded in a q7sim run
// with these arguments (its LD_DEBUG=files account, on standard error).
std::set<std::string> loaded_by(const std::vector<std::string>& args, const std::string& dir) {
    testproc::Options o;
    o.cwd = dir;
    o.environment = {"LD_DEBUG=files"};
    const testproc::Result r = testproc::q7sim(args, o);
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> seen;
    static const std::regex file("file=(lib[A-Za-z0-9_+-]*)\\.so");
    for (std::sregex_iterator i(r.err.begin(), r.err.end(), file), end; i != end; ++i)
        if (kLazy.count((*i)[1])) seen.insert((*i)[1]);
    return seen;
}

// A mono WAV of a tenth of a second at `rate`.
void write_wav(const std::string& path, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const std::vector<short> samples(static_cast<size_t>(rate / 10), 1000);
    ASSERT_EQ(sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

const char kSines[] = "<enter>0<wait 0.2><space><wait 0.1><esc>";
const char kPassThrough[] = "<enter>1<wait 0.2><space><wait 0.1><esc>";

struct LoadCase {
    const char* name;
    std::vector<std::string> args;
    std::set<std::string> loaded;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LazyLibraries : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LazyLibraries, LoadsWhatTheRunUsesAndNothingElse) {
    const std::string dir = testproc::temp_dir(GetParam().name);
    write_wav(dir + "/in8k.wav", 8000);
    write_wav(dir + "/in10k.wav", 10000);
    EXPECT_EQ(loaded_by(GetParam().args, dir), GetParam().loaded);
}

// Runs that use none of them, one, and three (which shows too that the
// loader's account names each one loaded). Pictures (cairo) are left out:
// drawing one costs a run ten times as much, and every picture's test
// loads it.
Q7_INSTANTIATE_TEST_SUITE_P(
    Q7sim, LazyLibraries,
    ::testing::Values(
        LoadCase{"version", {"--version"}, {}},
        LoadCase{"outputs needing none",
                 {"--keys", kSines, "--trace", "t.txt", "--vcd", "run.vcd", "--dac-csv", "d.csv"},
                 {}},
        LoadCase{"summary", {"--keys", kSines, "--summary", "run.json"}, {"libfftw3"}},
        LoadCase{"dac wav", {"--keys", kSines, "--dac-wav", "out.wav"}, {"libsndfile"}},
        LoadCase{"adc wav at the sample clock",
                 {"--keys", kPassThrough, "--adc-wav", "in10k.wav"},
                 {"libsndfile"}},
        LoadCase{"summary of a resampled adc wav",
                 {"--keys", kPassThrough, "--adc-wav", "in8k.wav", "--summary", "run.json"},
                 {"libfftw3", "libsndfile", "libsamplerate"}}),
    q7test::PrintedName{});

struct MissingCase {
    const char* name;
    const char* soname;
    const char* function;
    const char* error;
};

const MissingCase kMissing[] = {
    {"no library", "libq7-no-such-library.so.0", "f",
     "cannot load libq7-no-such-library.so.0: cannot open shared object file"},
    {"no function", "libc.so.6", "q7_no_such_function",
     "libc.so.6 has no function q7_no_such_function"},
};

// find() says why, and the program goes on.
TEST(LazyFind, SaysWhyALibraryOrFunctionCannotBeHad) {
    for (const MissingCase& c : kMissing) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(apps::lazy::find(c.soname, c.function, error), nullptr);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    std::string error;
    EXPECT_NE(apps::lazy::find("libc.so.6", "strlen", error), nullptr) << error;
}

// need() ends the program: the line on standard error, the run's failure
// status.
TEST(LazyNeed, EndsTheProgramWithALineNamingWhatIsMissing) {
    for (const MissingCase& c : kMissing) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(apps::lazy::need(c.soname, c.function),
                    ::testing::ExitedWithCode(apps::kFailStatus),
                    std::string("q7tests: ") + c.error);
    }
}

}  // namespace
