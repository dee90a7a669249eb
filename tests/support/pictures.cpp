#include "tests/support/pictures.h"

#include <cairo.h>

#include <cstring>

#include "apps/recording/plot.h"

namespace testproc {

Png read_png(const std::string& path) {
    Png p;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        p.width = cairo_image_surface_get_width(s);
        p.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                uint32_t v;
                std::memcpy(&v, data + y * stride + x * 4, 4);
                p.pixels.push_back(v & 0xFFFFFF);
            }
    }
    cairo_surface_destroy(s);
    return p;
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
std::vector<uint32_t> lanes_in(const Png& p) {
    std::vector<uint32_t> lanes;
    bool in_lane = false;
    for (int y = 0; y < p.height; ++y) {
        const uint32_t c = p.at(apps::Plot::kLeft - apps::Plot::kLaneStrip / 2, y);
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
