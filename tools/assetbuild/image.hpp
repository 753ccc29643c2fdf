// RGBA pictures of the asset builder: an owned pixel buffer with small
// drawing helpers, and PNG reading and writing through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kr::assetbuild {

// Red in the lowest byte, alpha in the highest, as the client's colours.
using Rgba = std::uint32_t;

constexpr Rgba rgba(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return (r & 255) | (g & 255) << 8 | (b & 255) << 16 | (a & 255) << 24;
}

struct Image {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // rows from the top, R G B A

    Image() = default;
    Image(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t(w) * h * 4) {}

    bool inside(int x, int y) const {
        return x >= 0 && y >= 0 && unsigned(x) < width && unsigned(y) < height;
    }
    Rgba at(int x, int y) const;
    void set(int x, int y, Rgba c);
    // Source-over blend of c onto the pixel; outside pixels are ignored.
    void blend(int x, int y, Rgba c);
};

// Largest side the builder accepts from a file (a sprite sheet or a page).
constexpr std::uint32_t kLargestSide = 16384;

bool readPng(const std::string& path, Image& out, std::string& error);
bool writePng(const std::string& path, const Image& image, std::string& error);

} // namespace kr::assetbuild
