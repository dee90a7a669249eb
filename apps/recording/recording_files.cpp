/*
 * Builds one Recording with a sink for each output the options ask for. Each stream is opened
 * here, when the sink is made, so a file that can't be opened ends in made.error and no
 * attachment.
 */
#include "apps/recording/recording_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/host/messages.h"
#include "apps/recording/plot.h"
#include "apps/recording/spectrum_picture.h"
#include "apps/recording/vcd.h"

namespace apps {

namespace {

// The stream of an output opened for `file`; null and `error` set when
// none can be made.
std::FILE* stream_for(const NamedPath& file, Outputs& outputs, std::string& error) {
    UniqueFd fd = outputs.take(file);
    std::FILE* f = fd ? ::fdopen(fd.get(), "wb") : nullptr;
    if (!f) {
        // When take gave no descriptor, errno may be stale, so EBADF supplies the text.
        error = cannot_write(file.source, file.path, std::strerror(fd ? errno : EBADF));
        return nullptr;
    }
    // Otherwise fd would still own the descriptor on return, and the stream would lose it.
    fd.release();  // the stream's now
    return f;
}

}  // namespace

Made make_recording(const RecordingOptions& o, Outputs& outputs) {
    Made made;
    // Nothing asked for: no attachment, and no error either.
    if (!o.plot.given() && !o.spectrum.given() && !o.vcd.given()) return made;
    auto recording = std::make_shared<Recording>();
    PlotSpan span;
    span.given = o.plot_window;
    span.start = o.window_start;
    span.end = o.window_end;
    if (o.plot.given()) {
        std::FILE* f = stream_for(o.plot, outputs, made.error);
        if (!f) return made;
        // The format is dereferenced unchecked, so the path must already have a picture ending.
        recording->add(
            std::make_unique<Plot>(f, o.plot, *picture_format_of(o.plot.path), span, o.full_scale));
    }
    if (o.spectrum.given()) {
        std::FILE* f = stream_for(o.spectrum, outputs, made.error);
        if (!f) return made;
        recording->add(std::make_unique<SpectrumPicture>(
            f, o.spectrum, *picture_format_of(o.spectrum.path), span));
    }
    if (o.vcd.given()) {
        std::FILE* f = stream_for(o.vcd, outputs, made.error);
        if (!f) return made;
        // setvbuf has to precede any other use of the stream; the buffer is 65536 bytes.
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        recording->add(std::make_unique<Vcd>(f, o.vcd));
    }
    made.attachment = std::move(recording);
    return made;
}

}  // namespace apps
