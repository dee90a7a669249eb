// FFTW (spectra: --spectrum, the summary's and the scope's measures),
// loaded when first called (lazy.h). The functions the program calls.
#include <fftw3.h>

#include "apps/lazy/lazy.h"

extern "C" {

double* fftw_alloc_real(size_t n) {
    Q7_LAZY_REAL(fftw_alloc_real);
    return real(n);
}
fftw_complex* fftw_alloc_complex(size_t n) {
    Q7_LAZY_REAL(fftw_alloc_complex);
    return real(n);
}
void fftw_free(void* p) {
    Q7_LAZY_REAL(fftw_free);
    real(p);
}
fftw_plan fftw_plan_dft_r2c_1d(int n, double* in, fftw_complex* out, unsigned flags) {
    Q7_LAZY_REAL(fftw_plan_dft_r2c_1d);
    return real(n, in, out, flags);
}
void fftw_execute(const fftw_plan p) {
    Q7_LAZY_REAL(fftw_execute);
    real(p);
}
void fftw_destroy_plan(fftw_plan p) {
    Q7_LAZY_REAL(fftw_destroy_plan);
    real(p);
}

}  // extern "C"
