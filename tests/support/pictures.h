// Pictures as the tests read them back: a PNG through Cairo's reader (or
// the pixels a picture kept in memory), an SVG through an XML parser, and
// the lanes of a --plot picture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "apps/recording/picture.h"

namespace testproc {

struct Png {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Empty when the file is no PNG.
Png read_png(const std::string& path);
// The pixels a picture drawn as PictureFormat::Raster kept.
Png png_of(const apps::Raster& raster);

// The path that asks a picture test for its picture kept in memory
// (PictureFormat::Raster) rather than written: what most tests read back,
// without a PNG encoded and decoded.
inline const std::string kInMemory;
// Where a test's picture goes: the file at `path`, opened for writing, as
// the format its name asks for; for kInMemory no file, as Raster. `opened`
// is false when the file could not be opened.
struct PictureTarget {
    std::FILE* file = nullptr;
    apps::PictureFormat format = apps::PictureFormat::Raster;
    bool opened = true;
};
PictureTarget picture_target(const std::string& path);

int red(uint32_t c);
int green(uint32_t c);
int blue(uint32_t c);
// Whether some pixel of the box [x0, x1] x [y0, y1] (clipped to the
// picture) passes `test`.
bool any_in(const Png& p, double x0, double y0, double x1, double y1, bool (*test)(uint32_t));
// Text's ink: darker than the lightest colours a picture's grounds use.
bool ink(uint32_t c);

// An SVG read as XML: the root and its size, the styles of its paths, and
// where it placed glyphs (Cairo draws text as glyph symbols, each placed
// by its origin with <use x= y=>).
struct Svg {
    bool well_formed = false;
    std::string root, width, height;
    std::vector<std::string> path_styles;
    struct Glyph {
        double x = 0, y = 0;
    };
    std::vector<Glyph> glyphs;
    // The paths whose style holds `part`.
    int styles_with(const std::string& part) const;
    // The glyphs placed in the box [x0, x1] x [y0, y1].
    int glyphs_in(double x0, double y0, double x1, double y1) const;
};
Svg read_svg(const std::string& path);

// A --plot picture's lane colours.
constexpr uint32_t kOutputLane = 0xEEF2FF, kInputLane = 0xFFF3E2, kWhite = 0xFFFFFF;

// The lanes down the strip of lane colour left of the plot area, as the
// colour of each; white parts them.
std::vector<uint32_t> lanes_in(const Png& p);

}  // namespace testproc
