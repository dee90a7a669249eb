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

}  // namespace testproc
