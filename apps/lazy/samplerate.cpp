// libsamplerate (a sound file resampled to the sample clock), loaded when
// first called (lazy.h). The functions the program calls.
#include <samplerate.h>

#include "apps/lazy/lazy.h"

extern "C" {

SRC_STATE* src_new(int converter_type, int channels, int* error) {
    Q7_LAZY_REAL(src_new);
    return real(converter_type, channels, error);
}
SRC_STATE* src_delete(SRC_STATE* state) {
    Q7_LAZY_REAL(src_delete);
    return real(state);
}
int src_process(SRC_STATE* state, SRC_DATA* data) {
    Q7_LAZY_REAL(src_process);
    return real(state, data);
}
const char* src_strerror(int error) {
    Q7_LAZY_REAL(src_strerror);
    return real(error);
}

}  // extern "C"
