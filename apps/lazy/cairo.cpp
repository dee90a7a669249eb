// cairo (pictures: --plot, --spectrum, and the tests reading PNGs back),
// loaded when first called (lazy.h). The functions the program calls.
#include <cairo-svg.h>
#include <cairo.h>

#include "apps/lazy/lazy.h"

extern "C" {

// Surfaces.
cairo_surface_t* cairo_image_surface_create(cairo_format_t format, int width, int height) {
    // The macro supplies `real`, the library's function of this name. The wrapper keeps cairo's
    // own name and signature, so ordinary cairo calls in the program land here without any change
    // to the callers.
    Q7_LAZY_REAL(cairo_image_surface_create);
    return real(format, width, height);
}
// A missing or broken file still yields a surface, but one in an error state, so a caller checks
// cairo_surface_status and not for null.
cairo_surface_t* cairo_image_surface_create_from_png(const char* filename) {
    Q7_LAZY_REAL(cairo_image_surface_create_from_png);
    return real(filename);
}
// Cairo hands closure to write_func whenever it emits output, which can be as late as the finish
// or the last destroy, so what it points to must live until then.
cairo_surface_t* cairo_svg_surface_create_for_stream(cairo_write_func_t write_func, void* closure,
                                                     double width_in_points,
                                                     double height_in_points) {
    Q7_LAZY_REAL(cairo_svg_surface_create_for_stream);
    return real(write_func, closure, width_in_points, height_in_points);
}
// The pixels belong to the surface: the pointer is no good once it is gone, and pending drawing
// has to be flushed before they are read.
unsigned char* cairo_image_surface_get_data(cairo_surface_t* surface) {
    Q7_LAZY_REAL(cairo_image_surface_get_data);
    return real(surface);
}
int cairo_image_surface_get_width(cairo_surface_t* surface) {
    Q7_LAZY_REAL(cairo_image_surface_get_width);
    return real(surface);
}
int cairo_image_surface_get_height(cairo_surface_t* surface) {
    Q7_LAZY_REAL(cairo_image_surface_get_height);
    return real(surface);
}
// Bytes from one row to the next, which can exceed the width times the pixel size: row y starts at
// data + y * stride.
int cairo_image_surface_get_stride(cairo_surface_t* surface) {
    Q7_LAZY_REAL(cairo_image_surface_get_stride);
    return real(surface);
}
cairo_status_t cairo_surface_status(cairo_surface_t* surface) {
    Q7_LAZY_REAL(cairo_surface_status);
    return real(surface);
}
void cairo_surface_flush(cairo_surface_t* surface) {
    Q7_LAZY_REAL(cairo_surface_flush);
    real(surface);
}
// Completes the output but keeps the handle valid, so the status can still be asked for; a destroy
// has to follow to drop the reference.
void cairo_surface_finish(cairo_surface_t* surface) {
    Q7_LAZY_REAL(cairo_surface_finish);
    real(surface);
}
void cairo_surface_destroy(cairo_surface_t* surface) {
    Q7_LAZY_REAL(cairo_surface_destroy);
    real(surface);
}
// The PNG leaves in pieces through write_func, and a failure returned there comes back as this
// call's status.
cairo_status_t cairo_surface_write_to_png_stream(cairo_surface_t* surface,
                                                 cairo_write_func_t write_func, void* closure) {
    Q7_LAZY_REAL(cairo_surface_write_to_png_stream);
    return real(surface, write_func, closure);
}
const char* cairo_status_to_string(cairo_status_t status) {
    Q7_LAZY_REAL(cairo_status_to_string);
    return real(status);
}

// Drawing.
cairo_t* cairo_create(cairo_surface_t* target) {
    // The context takes its own reference to the target, so the caller still has to drop the one
    // it holds.
    Q7_LAZY_REAL(cairo_create);
    return real(target);
}
void cairo_destroy(cairo_t* cr) {
    Q7_LAZY_REAL(cairo_destroy);
    real(cr);
}
void cairo_save(cairo_t* cr) {
    Q7_LAZY_REAL(cairo_save);
    real(cr);
}
// Undoes the changes since the matching save; one without a save puts the context into an error
// state.
void cairo_restore(cairo_t* cr) {
    Q7_LAZY_REAL(cairo_restore);
    real(cr);
}
void cairo_translate(cairo_t* cr, double tx, double ty) {
    Q7_LAZY_REAL(cairo_translate);
    real(cr, tx, ty);
}
// Radians: with y pointing down, a positive angle turns clockwise, so pi/2 takes +x to +y.
void cairo_rotate(cairo_t* cr, double angle) {
    Q7_LAZY_REAL(cairo_rotate);
    real(cr, angle);
}
void cairo_set_antialias(cairo_t* cr, cairo_antialias_t antialias) {
    Q7_LAZY_REAL(cairo_set_antialias);
    real(cr, antialias);
}
void cairo_set_source_rgb(cairo_t* cr, double red, double green, double blue) {
    Q7_LAZY_REAL(cairo_set_source_rgb);
    real(cr, red, green, blue);
}
void cairo_set_line_width(cairo_t* cr, double width) {
    Q7_LAZY_REAL(cairo_set_line_width);
    real(cr, width);
}
// A num_dashes of 0 turns dashing off again.
void cairo_set_dash(cairo_t* cr, const double* dashes, int num_dashes, double offset) {
    Q7_LAZY_REAL(cairo_set_dash);
    real(cr, dashes, num_dashes, offset);
}
void cairo_move_to(cairo_t* cr, double x, double y) {
    Q7_LAZY_REAL(cairo_move_to);
    real(cr, x, y);
}
void cairo_line_to(cairo_t* cr, double x, double y) {
    Q7_LAZY_REAL(cairo_line_to);
    real(cr, x, y);
}
void cairo_rectangle(cairo_t* cr, double x, double y, double width, double height) {
    Q7_LAZY_REAL(cairo_rectangle);
    real(cr, x, y, width, height);
}
void cairo_close_path(cairo_t* cr) {
    Q7_LAZY_REAL(cairo_close_path);
    real(cr);
}
// Uses up the current path, as fill does, so a second operation on the same shape needs the path
// built again.
void cairo_stroke(cairo_t* cr) {
    Q7_LAZY_REAL(cairo_stroke);
    real(cr);
}
void cairo_fill(cairo_t* cr) {
    Q7_LAZY_REAL(cairo_fill);
    real(cr);
}
void cairo_paint(cairo_t* cr) {
    Q7_LAZY_REAL(cairo_paint);
    real(cr);
}

// Text.
void cairo_select_font_face(cairo_t* cr, const char* family, cairo_font_slant_t slant,
                            cairo_font_weight_t weight) {
    Q7_LAZY_REAL(cairo_select_font_face);
    real(cr, family, slant, weight);
}
void cairo_set_font_size(cairo_t* cr, double size) {
    Q7_LAZY_REAL(cairo_set_font_size);
    real(cr, size);
}
// Measures only: nothing is drawn and the current point stays put.
void cairo_text_extents(cairo_t* cr, const char* utf8, cairo_text_extents_t* extents) {
    Q7_LAZY_REAL(cairo_text_extents);
    real(cr, utf8, extents);
}
// Starts at the current point and moves it past the text, so a second call carries on from there.
void cairo_show_text(cairo_t* cr, const char* utf8) {
    Q7_LAZY_REAL(cairo_show_text);
    real(cr, utf8);
}

}  // extern "C"
