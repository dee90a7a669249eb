/*
 * Turns pictures into plain data that tests can question. PNG files and in-memory rasters both
 * pass through png_from and end as the same packed pixel array, which any_in and lanes_in then
 * scan. SVG text is read whole with read_file and pushed through expat, whose start-element
 * handler fills an Svg that styles_with and glyphs_in count over.
 */
#include "tests/support/pictures.h"

#include <cairo.h>
#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "apps/recording/plot.h"
#include "tests/support/files.h"

namespace testproc {

namespace {

// RGB24 rows of `stride` bytes as 0xRRGGBB pixels.
Png png_from(int width, int height, int stride, const unsigned char* data) {
    Png p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint32_t* to = p.pixels.data();
    for (int y = 0; y < height; ++y) {
        // Rows start `stride` bytes apart, which may be more than width * 4, so the padding is
        // stepped over and does not reach the packed result.
        const unsigned char* row = data + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + x * 4, 4);
            *to++ = v & 0xFFFFFF;
        }
    }
    return p;
}

}  // namespace

Png read_png(const std::string& path) {
    Png p;
    // Cairo reports a failed load through the surface's status and does not return null, so the
    // surface is destroyed on both paths, and a failure leaves the 0 x 0 Png.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
        p = png_from(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s),
                     cairo_image_surface_get_stride(s), cairo_image_surface_get_data(s));
    cairo_surface_destroy(s);
    return p;
}

Png png_of(const apps::Raster& raster) {
    return png_from(raster.width, raster.height, raster.stride, raster.data.data());
}

PictureTarget picture_target(const std::string& path) {
    PictureTarget t;
    if (path == kInMemory) return t;
    t.file = std::fopen(path.c_str(), "wb");
    t.opened = t.file != nullptr;
    // A name whose format is not recognised is treated as PNG. The file stays open for the caller,
    // since nothing here closes it.
    t.format = apps::picture_format_of(path).value_or(apps::PictureFormat::Png);
    return t;
}

int red(uint32_t c) {
    return static_cast<int>(c >> 16 & 0xFF);
}
int green(uint32_t c) {
    return static_cast<int>(c >> 8 & 0xFF);
}
int blue(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}
bool any_in(const Png& p, double x0, double y0, double x1, double y1, bool (*test)(uint32_t)) {
    // The box is widened to whole pixels and both ends count: x from 2.3 to 4.1 tests columns 2 to
    // 5. A box wholly outside the picture gives an empty range and so false.
    const int a = std::max(0, static_cast<int>(std::floor(x0)));
    const int b = std::min(p.width - 1, static_cast<int>(std::ceil(x1)));
    const int top = std::max(0, static_cast<int>(std::floor(y0)));
    const int bottom = std::min(p.height - 1, static_cast<int>(std::ceil(y1)));
    for (int y = top; y <= bottom; ++y)
        for (int x = a; x <= b; ++x)
            if (test(p.at(x, y))) return true;
    return false;
}

bool ink(uint32_t c) {
    // The three channels must average below 200. The lane colour 0xEEF2FF sums to 238 + 242 + 255
    // = 735, not under 600, so it is no ink.
    return red(c) + green(c) + blue(c) < 3 * 200;
}

// Matches plain substrings and counts a path once: "width:1" also finds "width:10".
int Svg::styles_with(const std::string& part) const {
    int n = 0;
    for (const auto& s : path_styles)
        if (s.find(part) != std::string::npos) ++n;
    return n;
}

int Svg::glyphs_in(double x0, double y0, double x1, double y1) const {
    int n = 0;
    for (const Glyph& g : glyphs)
        if (g.x >= x0 && g.x <= x1 && g.y >= y0 && g.y <= y1) ++n;
    return n;
}

Svg read_svg(const std::string& path) {
    Svg svg;
    const std::string text = read_file(path);
    // This parser does no namespace processing, so prefixed names arrive as written and the
    // handler can compare with "xlink:href".
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &svg);
    XML_SetStartElementHandler(
        parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* s = static_cast<Svg*>(data);
            const std::string element = name;
            if (s->root.empty()) s->root = element;
            // A glyph without an x or y keeps NaN there, and every comparison with NaN is false,
            // so glyphs_in does not count it.
            Svg::Glyph g{NAN, NAN};
            bool glyph = false;
            // expat passes names and values in turn, ended by a null. Their order is not fixed, so
            // the glyph is stored only after all of them are seen.
            for (int i = 0; attributes[i]; i += 2) {
                const std::string key = attributes[i], value = attributes[i + 1];
                if (element == "svg" && key == "width") s->width = value;
                if (element == "svg" && key == "height") s->height = value;
                if (element == "path" && key == "style") s->path_styles.push_back(value);
                if (element == "use" && key == "x") g.x = std::stod(value);
                if (element == "use" && key == "y") g.y = std::stod(value);
                if (element == "use" && key == "xlink:href" && value.starts_with("#glyph"))
                    glyph = true;
            }
            if (glyph) s->glyphs.push_back(g);
        });
    // The final 1 marks this as the whole document, so empty text or an unclosed element is an
    // error. What was gathered before the error stays in the result.
    svg.well_formed =
        XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return svg;
}

std::vector<uint32_t> lanes_in(const Png& p) {
    std::vector<uint32_t> lanes;
    bool in_lane = false;
    for (int y = 0; y < p.height; ++y) {
        const uint32_t c = p.at(apps::Plot::kLeft - apps::Plot::kLaneStrip / 2, y);
        // A lane is recorded at its first row only. Colours other than white leave in_lane set, so
        // a line drawn across a lane does not split it, and two lanes that touch without white
        // between them count as one.
        if ((c == kOutputLane || c == kInputLane) && !in_lane) {
            lanes.push_back(c);
            in_lane = true;
        } else if (c == kWhite) {
            in_lane = false;
        }
    }
    return lanes;
}

}  // namespace testproc
