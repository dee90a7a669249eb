// q7sim's output files as a whole: a refused run leaves every file as it
// was and creates none; two outputs never share a file, nor an output an
// input; a full disk is reported at the end.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/programs.h"

namespace {

// A folder with a file of each kind q7sim writes, each with content of its
// own (not what a run would write), to see that a refused run keeps them.
class Kept {
   public:
    Kept() : dir_(testproc::temp_dir("kept")) {
        for (const char* name : {"keep.wav", "keep.csv", "keep.txt", "keep.vcd", "keep.png"})
            EXPECT_TRUE(testproc::write_file(path(name), std::string("was ") + name + "\n"));
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Every file as it was, and no other.
    void expect_unchanged() const {
        EXPECT_EQ(
            testproc::directory_names(dir_),
            (std::vector<std::string>{"keep.csv", "keep.png", "keep.txt", "keep.vcd", "keep.wav"}));
        for (const char* name : {"keep.wav", "keep.csv", "keep.txt", "keep.vcd", "keep.png"})
            EXPECT_EQ(testproc::read_file(path(name)), std::string("was ") + name + "\n") << name;
    }

   private:
    std::string dir_;
};

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;  // KEEP/ names a file of the folder
    std::string says;               // after "q7sim: "
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class Q7simRefusedRun : public ::testing::TestWithParam<RefusedCase> {};

// However the options are ordered, an output that cannot be written, an
// input that cannot be read, or a scope without a terminal refuses the run
// before any output is opened.
TEST_P(Q7simRefusedRun, ChangesAndCreatesNoFile) {
    const Kept kept;
    std::vector<std::string> args = {"--keys", "<enter>0<wait 1><space><esc>"};
    for (const std::string& a : GetParam().args)
        args.push_back(a.rfind("KEEP/", 0) == 0 ? kept.path(a.substr(5)) : a);
    const auto r = testproc::q7sim(args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    std::string says = GetParam().says;
    for (size_t at; (at = says.find("KEEP/")) != std::string::npos;)
        says.replace(at, 5, kept.path(""));
    EXPECT_EQ(r.err, "q7sim: " + says + "\n");
    kept.expect_unchanged();
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Outputs, Q7simRefusedRun,
    ::testing::Values(
        RefusedCase{"WavWhenTheVcdCannotBeWritten",
                    {"--dac-wav", "KEEP/keep.wav", "--vcd", "/nonexistent/v.vcd"},
                    "--vcd: cannot write \"/nonexistent/v.vcd\": No such file or directory"},
        RefusedCase{"CsvWhenThePictureCannotBeWritten",
                    {"--dac-csv", "KEEP/keep.csv", "--plot", "/nonexistent/p.png"},
                    "--plot: cannot write \"/nonexistent/p.png\": No such file or directory"},
        RefusedCase{"TraceWhenTheWavCannotBeWritten",
                    {"--trace", "KEEP/keep.txt", "--dac-wav", "/nonexistent/x.wav"},
                    "--dac-wav: cannot write \"/nonexistent/x.wav\": No such file or directory"},
        RefusedCase{"VcdWhenTheSpeakerWavCannotBeWritten",
                    {"--vcd", "KEEP/keep.vcd", "--speaker-wav", "/nonexistent/s.wav"},
                    "--speaker-wav: cannot write \"/nonexistent/s.wav\": No such file or "
                    "directory"},
        RefusedCase{"PictureWhenTheCsvIsAFolder",
                    {"--plot", "KEEP/keep.png", "--dac-csv", "/"},
                    "--dac-csv: cannot write \"/\": Is a directory"},
        RefusedCase{"EveryFileWhenTheLastCannotBeWritten",
                    {"--trace", "KEEP/keep.txt", "--dac-wav", "KEEP/keep.wav", "--dac-csv",
                     "KEEP/keep.csv", "--plot", "KEEP/keep.png", "--vcd", "KEEP/keep.vcd",
                     "--speaker-wav", "/nonexistent/s.wav"},
                    "--speaker-wav: cannot write \"/nonexistent/s.wav\": No such file or "
                    "directory"},
        RefusedCase{
            "NewFilesWhenALaterOneCannotBeWritten",
            {"--dac-wav", "KEEP/new.wav", "--trace", "KEEP/new.txt", "--vcd", "/nonexistent/v.vcd"},
            "--vcd: cannot write \"/nonexistent/v.vcd\": No such file or directory"},
        RefusedCase{"TraceWhenASoundFileCannotBeRead",
                    {"--trace", "KEEP/keep.txt", "--adc", "1=wav:/nonexistent/in.wav"},
                    "--adc: cannot read \"/nonexistent/in.wav\": No such file or directory"},
        RefusedCase{"TraceWhenTheScopeHasNoTerminal",
                    {"--trace", "KEEP/keep.txt", "--real-time", "--scope"},
                    "--scope: standard output is not a terminal (a bad option here)"},
        RefusedCase{"WavWhenTheCsvIsTheSameFile",
                    {"--dac-wav", "KEEP/keep.wav", "--dac-csv", "KEEP/keep.wav"},
                    "--dac-csv: cannot write \"KEEP/keep.wav\": --dac-wav writes that file too"}),
    q7test::PrintedName{});

// Two outputs on one file, by any of its names: refused, as the second
// would overwrite the first.
struct SharedCase {
    const char* name;
    std::string first, second;  // the two options
    std::string second_name;    // how the second names the file: SAME, LINK, HARD, DOT
};
void PrintTo(const SharedCase& c, std::ostream* os) {
    *os << c.name;
}

class Q7simSharedOutput : public ::testing::TestWithParam<SharedCase> {};

TEST_P(Q7simSharedOutput, IsRefused) {
    const std::string dir = testproc::temp_dir("shared");
    const std::string file = dir + "/out";
    ASSERT_TRUE(testproc::write_file(file, "mine\n"));
    std::string other = file;
    if (GetParam().second_name == "LINK") {
        other = dir + "/link";
        ASSERT_EQ(::symlink(file.c_str(), other.c_str()), 0);
    } else if (GetParam().second_name == "HARD") {
        other = dir + "/hard";
        ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    } else if (GetParam().second_name == "DOT") {
        other = dir + "/./out";
    }
    const auto r =
        testproc::q7sim({"--keys", "<esc>", GetParam().first, file, GetParam().second, other});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "q7sim: " + GetParam().second + ": cannot write \"" + other +
                         "\": " + GetParam().first + " writes that file too\n");
    EXPECT_EQ(testproc::read_file(file), "mine\n");
}

Q7_INSTANTIATE_TEST_SUITE_P(
    Outputs, Q7simSharedOutput,
    ::testing::Values(SharedCase{"WavAndCsv", "--dac-wav", "--dac-csv", "SAME"},
                      SharedCase{"TraceAndVcd", "--trace", "--vcd", "SAME"},
                      SharedCase{"TraceAndWav", "--trace", "--dac-wav", "LINK"},
                      SharedCase{"SpeakerAndVcd", "--speaker-wav", "--vcd", "HARD"},
                      SharedCase{"VcdAndCsv", "--vcd", "--dac-csv", "DOT"}),
    q7test::PrintedName{});

// An output on a file the run reads: refused, the input kept.
TEST(Q7simOutputOnAnInput, IsRefused) {
    const std::string dir = testproc::temp_dir("inputs");
    const std::string keys = dir + "/keys.txt", config = dir + "/q7sim.toml";
    ASSERT_TRUE(testproc::write_file(keys, "<esc>\n"));
    ASSERT_TRUE(testproc::write_file(config, "board-id = 0x24\n"));
    // A sound file to read.
    const std::string wav = dir + "/in.wav";
    {
        SF_INFO info{};
        info.samplerate = 10000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        const short samples[4] = {1, 2, 3, 4};
        sf_write_short(f, samples, 4);
        sf_close(f);
    }
    const std::string wav_bytes = testproc::read_file(wav);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--keys-file", keys, "--trace", keys},
         "--trace: cannot write \"" + keys + "\": --keys-file reads that file"},
        {{"--config", config, "--keys", "<esc>", "--vcd", config},
         "--vcd: cannot write \"" + config + "\": --config reads that file"},
        {{"--keys", "<esc>", "--adc-wav", wav, "--dac-wav", wav},
         "--dac-wav: cannot write \"" + wav + "\": --adc-wav reads that file"},
        {{"--keys", "<esc>", "--adc", "3=wav:" + wav, "--speaker-wav", dir + "/./in.wav"},
         "--speaker-wav: cannot write \"" + dir + "/./in.wav\": --adc reads that file"},
    };
    for (const Case& c : cases) {
        const auto r = testproc::q7sim(c.args);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "q7sim: " + c.says + "\n");
    }
    EXPECT_EQ(testproc::read_file(keys), "<esc>\n");
    EXPECT_EQ(testproc::read_file(config), "board-id = 0x24\n");
    EXPECT_EQ(testproc::read_file(wav), wav_bytes);
}

// A character device takes as many outputs as are given.
TEST(Q7simDeviceOutputs, MayBeShared) {
    const auto r = testproc::q7sim({"--keys", "<enter>0<wait 0.5><space><esc>", "--trace",
                                    "/dev/null", "--vcd", "/dev/null", "--dac-csv", "/dev/null"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// An output that was there before is emptied and written by a good run.
TEST(Q7simOutputs, AnOldFileIsReplacedWhole) {
    const std::string vcd = testproc::temp_path("old.vcd");
    ASSERT_TRUE(testproc::write_file(vcd, std::string(1 << 20, 'x')));
    const auto r = testproc::q7sim({"--keys", "<esc>", "--vcd", vcd});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = testproc::read_file(vcd);
    EXPECT_EQ(text.rfind("$comment", 0), 0u);
    EXPECT_EQ(text.find('x'), std::string::npos) << "nothing of the old file";
}

// A full disk: the run goes on, then one line for each file and status 1
// at its end.
TEST(RecordingFiles, AFullDiskIsReportedAtTheEnd) {
    const std::string png = testproc::temp_path("full.png");
    std::remove(png.c_str());
    ASSERT_EQ(::symlink("/dev/full", png.c_str()), 0);
    const auto r = testproc::q7sim(
        {"--keys", "<enter>0<wait 1><space><wait 0.1><esc>", "--vcd", "/dev/full", "--plot", png});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Analog I/O Demo"), std::string::npos);  // the demo ran
    EXPECT_EQ(r.err, "q7sim: --plot: cannot write \"" + png +
                         "\": No space left on device; --vcd: cannot write \"/dev/full\": No "
                         "space left on device\n");
}

}  // namespace
