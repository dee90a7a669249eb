// libsndfile (sound files in and out: --adc-wav, --dac-wav, the speaker's
// WAV, and the tests' own), loaded when first called (lazy.h). The
// functions the program calls.
#include <sndfile.h>

#include "apps/lazy/lazy.h"

extern "C" {

// A null result is libsndfile's own failure to open: if the library or the function cannot be
// found, the program ends while `real` is being set and nothing is returned.
SNDFILE* sf_open(const char* path, int mode, SF_INFO* sfinfo) {
    // The lookup asks the loaded library's own handle, so it yields the library's sf_open and not
    // this function of the same name, which would call itself without end.
    Q7_LAZY_REAL(sf_open);
    return real(path, mode, sfinfo);
}
SNDFILE* sf_open_fd(int fd, int mode, SF_INFO* sfinfo, int close_desc) {
    Q7_LAZY_REAL(sf_open_fd);
    return real(fd, mode, sfinfo, close_desc);
}
// Closes the file only; the library stays loaded, so every `real` already found stays valid for
// the next file.
int sf_close(SNDFILE* sndfile) {
    Q7_LAZY_REAL(sf_close);
    return real(sndfile);
}
int sf_command(SNDFILE* sndfile, int command, void* data, int datasize) {
    Q7_LAZY_REAL(sf_command);
    return real(sndfile, command, data, datasize);
}
int sf_error(SNDFILE* sndfile) {
    Q7_LAZY_REAL(sf_error);
    return real(sndfile);
}
const char* sf_error_number(int errnum) {
    Q7_LAZY_REAL(sf_error_number);
    return real(errnum);
}
// A null sndfile asks about the last failed open. That works across these functions because each
// lookup of one soname reaches the same loaded copy, with its one error state.
const char* sf_strerror(SNDFILE* sndfile) {
    Q7_LAZY_REAL(sf_strerror);
    return real(sndfile);
}
const char* sf_get_string(SNDFILE* sndfile, int str_type) {
    Q7_LAZY_REAL(sf_get_string);
    return real(sndfile, str_type);
}
int sf_set_string(SNDFILE* sndfile, int str_type, const char* str) {
    Q7_LAZY_REAL(sf_set_string);
    return real(sndfile, str_type, str);
}

// Reading.
sf_count_t sf_read_short(SNDFILE* sndfile, short* ptr, sf_count_t items) {
    Q7_LAZY_REAL(sf_read_short);
    return real(sndfile, ptr, items);
}
// Counts frames, where sf_read_short counts single samples: 512 frames of a two-channel file fill
// 1024 shorts, so ptr needs room for frames times channels.
sf_count_t sf_readf_short(SNDFILE* sndfile, short* ptr, sf_count_t frames) {
    Q7_LAZY_REAL(sf_readf_short);
    return real(sndfile, ptr, frames);
}
sf_count_t sf_readf_int(SNDFILE* sndfile, int* ptr, sf_count_t frames) {
    Q7_LAZY_REAL(sf_readf_int);
    return real(sndfile, ptr, frames);
}
sf_count_t sf_readf_float(SNDFILE* sndfile, float* ptr, sf_count_t frames) {
    Q7_LAZY_REAL(sf_readf_float);
    return real(sndfile, ptr, frames);
}

// Writing.
sf_count_t sf_write_short(SNDFILE* sndfile, const short* ptr, sf_count_t items) {
    // Each function is looked up by itself, so one the library lacks ends the program at its first
    // call, even with a file already open.
    Q7_LAZY_REAL(sf_write_short);
    return real(sndfile, ptr, items);
}
sf_count_t sf_writef_short(SNDFILE* sndfile, const short* ptr, sf_count_t frames) {
    Q7_LAZY_REAL(sf_writef_short);
    return real(sndfile, ptr, frames);
}
sf_count_t sf_writef_int(SNDFILE* sndfile, const int* ptr, sf_count_t frames) {
    Q7_LAZY_REAL(sf_writef_int);
    return real(sndfile, ptr, frames);
}
sf_count_t sf_writef_float(SNDFILE* sndfile, const float* ptr, sf_count_t frames) {
    Q7_LAZY_REAL(sf_writef_float);
    return real(sndfile, ptr, frames);
}
sf_count_t sf_writef_double(SNDFILE* sndfile, const double* ptr, sf_count_t frames) {
    Q7_LAZY_REAL(sf_writef_double);
    return real(sndfile, ptr, frames);
}

}  // extern "C"
