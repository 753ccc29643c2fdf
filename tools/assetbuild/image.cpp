// Pixel access, blending and PNG files through libpng's simplified API. The
// size is checked from the header before any pixel buffer is made.
#include "tools/assetbuild/image.hpp"

#include <png.h>

namespace kr::assetbuild {

// Holds the pixel access behind the drawing and sheet cutting, plus PNG loading and saving. Reads
// and writes outside the picture are absorbed here: at gives transparent black, set and blend do
// nothing, so callers may overrun an edge. blend goes through at and set, and all three share one
// layout, four bytes a pixel in R G B A order with rows packed without padding. The PNG functions
// report failure through their result and the error text.
Rgba Image::at(int x, int y) const {
    if (!inside(x, y)) return 0;
    const std::uint8_t* p = &pixels[(std::size_t(y) * width + unsigned(x)) * 4];
    return rgba(p[0], p[1], p[2], p[3]);
}

void Image::set(int x, int y, Rgba c) {
    if (!inside(x, y)) return;
    std::uint8_t* p = &pixels[(std::size_t(y) * width + unsigned(x)) * 4];
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(c >> (8 * i));
}

void Image::blend(int x, int y, Rgba c) {
    const unsigned a = c >> 24;
    if (!inside(x, y) || a == 0) return;
    if (a == 255) return set(x, y, c);
    const Rgba d = at(x, y);
    // Straight-alpha source-over in integers. With a = 128 over an opaque pixel, oa = 128 + 127 =
    // 255, and a channel of 200 over 100 gives (25600 + 12700) / 255 = 150.
    const unsigned da = d >> 24, oa = a + da * (255 - a) / 255;
    unsigned ch[3];
    for (int i = 0; i < 3; ++i) {
        const unsigned s = (c >> (8 * i)) & 255, t = (d >> (8 * i)) & 255;
        ch[i] = oa ? (s * a + t * da * (255 - a) / 255) / oa : 0;
    }
    set(x, y, rgba(ch[0], ch[1], ch[2], oa));
}

bool readPng(const std::string& path, Image& out, std::string& error) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) {
        error = "cannot read " + path + ": " + img.message;
        return false;
    }
    // Only the header has been read so far. The limit keeps the buffer below to at most 16384 x
    // 16384 x 4 bytes, and leaving early must free what libpng holds.
    if (img.width == 0 || img.height == 0 || img.width > kLargestSide ||
        img.height > kLargestSide) {
        png_image_free(&img);
        error = path + ": picture size out of range";
        return false;
    }
    img.format = PNG_FORMAT_RGBA;
    Image picture(img.width, img.height);
    if (!png_image_finish_read(&img, nullptr, picture.pixels.data(), 0, nullptr)) {
        error = "cannot read " + path + ": " + img.message;
        png_image_free(&img);
        return false;
    }
    // Assigned last, so a failed read leaves the caller's picture as it was.
    out = std::move(picture);
    return true;
}

bool writePng(const std::string& path, const Image& image, std::string& error) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = image.width;
    img.height = image.height;
    img.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&img, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        error = "cannot write " + path + ": " + img.message;
        return false;
    }
    return true;
}

} // namespace kr::assetbuild
