/*
 * Runs a drawing callback against a Cairo surface and sends the result to an open stream, or keeps
 * it as pixels in memory. Cairo hands encoded bytes to write_out, which notes the first failure in
 * a Writer; write_picture turns that into its returned line once the stream is flushed and closed.
 * Canvas shifts each text so that its ink stays inside the picture, and adds texts and ticks to a
 * PictureLayout that it only refers to, so the layout must outlive it.
 */
#include "apps/recording/picture.h"

#include <cairo-svg.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "apps/host/messages.h"

namespace apps {

namespace {

struct Writer {
    std::FILE* out;
    int error = 0;
};

cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length) {
    auto* w = static_cast<Writer*>(closure);
    // After one failed chunk the rest are refused, so nothing is written past a hole and the first
    // reason is kept.
    if (w->error) return CAIRO_STATUS_WRITE_ERROR;
    if (std::fwrite(data, 1, length, w->out) != length) {
        // A short write may leave errno at 0, which would read as no error, so EIO takes its
        // place.
        w->error = errno ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

// An RGB24 image surface with `draw`'s drawing on it, flushed.
cairo_surface_t* drawn_image(int width, int height, const std::function<void(cairo_t*)>& draw) {
    // A failed creation still yields a surface object in an error state, on which drawing does
    // nothing; the callers look at its status afterwards.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

// The pixels of an image surface, as Raster keeps them; empty when Cairo
// could not make the surface.
Raster pixels_of(cairo_surface_t* surface) {
    Raster r;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && data) {
        r.width = cairo_image_surface_get_width(surface);
        r.height = cairo_image_surface_get_height(surface);
        r.stride = cairo_image_surface_get_stride(surface);
        // The copy takes whole strides, row padding included, and multiplies as size_t so that a
        // large picture does not overflow int.
        r.data.assign(data, data + static_cast<size_t>(r.stride) * static_cast<size_t>(r.height));
    }
    return r;
}

}  // namespace

std::optional<PictureFormat> picture_format_of(const std::string& path) {
    // At least one character must stand before the extension: "a.png" passes, while ".png" is too
    // short and "dir/.png" has a slash there.
    if (path.size() < 5 || path[path.size() - 5] == '/') return std::nullopt;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png") return PictureFormat::Png;
    if (ext == ".svg") return PictureFormat::Svg;
    return std::nullopt;
}

std::string write_picture(std::FILE* out, PictureFormat format, int width, int height,
                          const std::function<void(cairo_t*)>& draw, const std::string& option,
                          const std::string& name, Raster& kept) {
    // The stream is not touched here, and a failed surface shows only as an empty `kept`, not as a
    // returned message.
    if (format == PictureFormat::Raster) {
        cairo_surface_t* surface = drawn_image(width, height, draw);
        kept = pixels_of(surface);
        cairo_surface_destroy(surface);
        return {};
    }
    Writer w{out};
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (format == PictureFormat::Png) {
        cairo_surface_t* surface = drawn_image(width, height, draw);
        status = cairo_surface_write_to_png_stream(surface, write_out, &w);
        cairo_surface_destroy(surface);
    } else {
        cairo_surface_t* surface =
            cairo_svg_surface_create_for_stream(write_out, &w, width, height);
        cairo_t* cr = cairo_create(surface);
        draw(cr);
        cairo_destroy(cr);
        // Finishing makes Cairo send the rest of the SVG through write_out, so it must come before
        // the status is read and while `w` and the stream are still open.
        cairo_surface_finish(surface);
        status = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
    }
    if (std::fflush(out) != 0 && !w.error) w.error = errno ? errno : EIO;
    // fclose is the left operand, so the stream is closed even after an earlier error; buffered
    // bytes may fail only at the flush or here.
    if (std::fclose(out) != 0 && !w.error) w.error = errno ? errno : EIO;
    // The stream's own error is reported first, because Cairo's status would say no more than that
    // a write failed.
    if (w.error) return cannot_write(option, name, std::strerror(w.error));
    if (status != CAIRO_STATUS_SUCCESS)
        return option + ": cannot draw " + quoted(name) + ": " + cairo_status_to_string(status);
    return {};
}

std::string hz_label(double hz) {
    // The places are chosen before rounding, so 9.9996 still gets three and prints as "10.000 Hz".
    const int decimals = hz < 10 ? 3 : hz < 100 ? 2 : hz < 1000 ? 1 : 0;
    char b[48];
    std::snprintf(b, sizeof b, "%.*f Hz", decimals, hz);
    return b;
}

std::vector<PlacedText> PictureLayout::texts_with(const std::string& part) const {
    std::vector<PlacedText> out;
    for (const PlacedText& t : texts)
        if (t.text.find(part) != std::string::npos) out.push_back(t);
    return out;
}

double Canvas::text_width(const std::string& s) const {
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    return e.x_advance;
}

PlacedText Canvas::text(double x, double y, const std::string& s, Align align) {
    cairo_text_extents_t e;
    cairo_text_extents(cr_, s.c_str(), &e);
    double left = x;
    if (align == Align::Centre) left = x - e.x_advance / 2;
    if (align == Align::Right) left = x - e.x_advance;
    // The ink within the picture.
    left = std::min(left, width_ - kMargin - (e.x_bearing + e.width));
    // The left limit is applied last and so wins: a text wider than the picture keeps its
    // beginning and runs off the right.
    left = std::max(left, kMargin - e.x_bearing);
    y = std::min(y, height_ - kMargin - (e.y_bearing + e.height));
    // y_bearing is negative for ink above the baseline: with -9 and a margin of 2, the baseline
    // goes no higher than 11.
    y = std::max(y, kMargin - e.y_bearing);
    cairo_move_to(cr_, left, y);
    cairo_show_text(cr_, s.c_str());
    PlacedText placed{s, left + e.x_bearing, y + e.y_bearing, e.width, e.height};
    layout_.texts.push_back(placed);
    return placed;
}

void Canvas::tick(double x0, double y0, double x1, double y1) {
    cairo_move_to(cr_, x0, y0);
    cairo_line_to(cr_, x1, y1);
    cairo_stroke(cr_);
    layout_.ticks.push_back({x0, y0, x1, y1});
}

}  // namespace apps
