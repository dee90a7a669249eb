/*
 * Reads a sound file whole into interleaved integer codes, and finds tones in samples by timing
 * their rising zero crossings. The two functions share no state; the caller passes samples and
 * rate to the second itself.
 */
#include "tests/support/sound_file.h"

#include <cmath>

namespace testproc {

Sound read_sound(const std::string& path) {
    Sound s;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.info);
    if (!f) return s;
    const size_t n = static_cast<size_t>(s.info.frames) * static_cast<size_t>(s.info.channels);
    const int sub = s.info.format & SF_FORMAT_SUBMASK;
    s.codes.resize(n);
    if (sub == SF_FORMAT_FLOAT) {
        s.floats.resize(n);
        sf_readf_float(f, s.floats.data(), s.info.frames);
        // 0.5 becomes 16384; 1.0 becomes 32768, one more than a short can hold.
        for (size_t i = 0; i < n; ++i)
            s.codes[i] = static_cast<int32_t>(std::lround(s.floats[i] * 32768.0));
    } else if (sub == SF_FORMAT_PCM_16) {
        std::vector<short> v(n);
        sf_readf_short(f, v.data(), s.info.frames);
        for (size_t i = 0; i < n; ++i) s.codes[i] = v[i];
    } else {
        sf_readf_int(f, s.codes.data(), s.info.frames);
    }
    if (const char* c = sf_get_string(f, SF_STR_COMMENT)) s.comment = c;
    s.ok = sf_close(f) == 0;
    return s;
}

std::vector<double> tones_in(const std::vector<short>& samples, int rate) {
    std::vector<double> tones;
    std::vector<size_t> run;
    auto close_run = [&] {
        // N crossings span N - 1 periods: six crossings 100 samples apart at 44100 Hz give 5 *
        // 44100 / 500 = 441 Hz. Shorter runs are dropped.
        if (run.size() >= 6)
            tones.push_back(static_cast<double>(run.size() - 1) * rate /
                            static_cast<double>(run.back() - run.front()));
        run.clear();
    };
    for (size_t i = 1; i < samples.size(); ++i) {
        if (!(samples[i - 1] <= 0 && samples[i] > 0)) continue;
        if (run.size() >= 2) {
            const double mean =
                static_cast<double>(run.back() - run.front()) / static_cast<double>(run.size() - 1);
            const double gap = static_cast<double>(i - run.back());
            // With a mean of 100, a gap of 103 stays in the run and 105 ends it; the crossing then
            // starts the next.
            if (std::fabs(gap - mean) > 0.04 * mean) close_run();
        } else if (run.size() == 1 && i - run.back() > static_cast<size_t>(rate / 10)) {
            close_run();
        }
        run.push_back(i);
    }
    close_run();
    return tones;
}

}  // namespace testproc
