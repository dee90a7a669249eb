// Pictures as the tests read them back: a PNG through Cairo's reader, and
// the lanes of a --plot picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testproc {

struct Png {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Empty when the file is no PNG.
Png read_png(const std::string& path);

// A --plot picture's lane colours.
constexpr uint32_t kOutputLane = 0xEEF2FF, kInputLane = 0xFFF3E2, kWhite = 0xFFFFFF;

// The lanes down the strip of lane colour left of the plot area, as the
// colour of each; white parts them.
std::vector<uint32_t> lanes_in(const Png& p);

}  // namespace testproc
