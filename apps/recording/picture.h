// What the pictures share: writing a Cairo drawing as PNG or SVG into an
// open file (or keeping its pixels in memory), and a canvas that keeps
// every text inside the picture and records where it put the texts and
// ticks (the tests read the pixels back there).
#pragma once

#include <cairo.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/signals/measure.h"  // step_125, decimals_for

namespace apps {

// Png and Svg are files. Raster is no file: the drawing's pixels, kept in
// memory for the picture's caller (the tests that check pixels take them
// so, without encoding and decoding a PNG); no file name asks for it.
enum class PictureFormat { Png, Svg, Raster };

// The format a file name asks for: ".png" or ".svg", in any case, after a
// name.
std::optional<PictureFormat> picture_format_of(const std::string& path);

// A drawing's pixels as Cairo's RGB24 image surface holds them: `height`
// rows of `stride` bytes, each pixel a native-endian 32-bit 0xXXRRGGBB
// (the top byte unused). The same pixels a PNG of the drawing holds.
struct Raster {
    int width = 0, height = 0, stride = 0;
    std::vector<unsigned char> data;
};

// Draws `width` x `height` with `draw` as `format`: as Png or Svg it
// writes the picture to `out`, then closes `out`; as Raster it keeps the
// pixels in `kept` (empty when Cairo could not make the surface) and `out`
// is null. The one line that says what went wrong ("OPTION: cannot write
// "FILE": REASON"), or empty.
std::string write_picture(std::FILE* out, PictureFormat format, int width, int height,
                          const std::function<void(cairo_t*)>& draw, const std::string& option,
                          const std::string& name, Raster& kept);

// A frequency with four significant digits or so: "7.000 Hz", "750.4 Hz",
// "1000 Hz".
std::string hz_label(double hz);

struct Rgb {
    double r, g, b;
};
// 8-bit values, so that a PNG shows them exactly.
constexpr Rgb rgb8(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

// Where a picture put a text (its ink box: left, top, width, height) and
// a tick (from x0, y0 to x1, y1).
struct PlacedText {
    std::string text;
    double x = 0, y = 0, width = 0, height = 0;
};
struct PlacedTick {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
struct PictureLayout {
    std::vector<PlacedText> texts;
    std::vector<PlacedTick> ticks;
    // The texts that hold `part`.
    std::vector<PlacedText> texts_with(const std::string& part) const;
};

class Canvas {
   public:
    enum class Align { Left, Centre, Right };
    static constexpr double kMargin = 2;

    Canvas(cairo_t* cr, int width, int height, PictureLayout& layout)
        : cr_(cr), width_(width), height_(height), layout_(layout) {}
    cairo_t* cr() const { return cr_; }
    void colour(Rgb c) const { cairo_set_source_rgb(cr_, c.r, c.g, c.b); }

    // `s` on the baseline y, its left end, centre or right end at x, moved
    // inside the picture (kMargin from its edges) where it would cross one.
    // Returns where it went.
    PlacedText text(double x, double y, const std::string& s, Align align = Align::Left);
    // The width `s` takes in the current font.
    double text_width(const std::string& s) const;
    // A tick, stroked in the current colour and width, recorded.
    void tick(double x0, double y0, double x1, double y1);

   private:
    cairo_t* cr_;
    int width_, height_;
    PictureLayout& layout_;
};

}  // namespace apps
