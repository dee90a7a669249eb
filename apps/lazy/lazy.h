// Outside libraries loaded when the program first calls into them.
//
// Pictures (cairo), sound files (sndfile), spectra (FFTW) and resampling
// (libsamplerate) serve only some options, and between them they bring some
// thirty libraries that a program linked with them maps and binds at every
// start. Each is linked instead through a stub library (cairo.cpp,
// sndfile.cpp, fftw3.cpp, samplerate.cpp) that defines the functions the
// programs call, under the library's own names and types (its header
// checks them): on its first call each one finds the real function here,
// which loads the library by its soname the first time, and from then on
// calls straight through.
#pragma once

#include <string>

namespace apps::lazy {

// The function `name` of the library `soname`, loaded the first time it is
// asked for and kept; nullptr, with why in `error`, when the library cannot
// be loaded or has no such function.
void* find(const char* soname, const char* name, std::string& error);

// The same for a program that cannot go on without it: otherwise the
// program ends at once (apps::end_at_once) with "PROGRAM: WHY" on standard
// error and the status kFailStatus.
void* need(const char* soname, const char* name);

// need() as a pointer to the function's own type.
template <typename F>
F function(const char* soname, const char* name) {
    return reinterpret_cast<F>(need(soname, name));
}

}  // namespace apps::lazy

// In a stub library's function: `real` is the library's own function of
// that name, found on the first call (Q7_LAZY_SONAME: the stub library's).
#define Q7_LAZY_REAL(name) \
    static const auto real = ::apps::lazy::function<decltype(&::name)>(Q7_LAZY_SONAME, #name)
