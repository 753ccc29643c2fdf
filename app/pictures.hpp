// Web pictures: PNG, JPEG, WebP or GIF bytes (told apart by their magic)
// decoded to RGBA, centre-cropped to the asked aspect, resampled (area
// average down, bilinear up) and given rounded corners. The source's size is
// read from its header and checked before any pixel is decoded.
#pragma once

#include "base/bytes.hpp"

#include <cstdint>
#include <vector>

namespace kr::app {

constexpr int pictureSideLimit = 2048; // of the asked size
constexpr int sourceSideLimit = 8192;  // of the encoded picture

// An RGBA picture of width x height (rows top to bottom, 4 bytes a pixel).
struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// The size the decoded picture will be fitted to; a JPEG much larger is
// decoded at 1/2, 1/4 or 1/8 scale (by its own transform) while its centre
// crop stays at least this size. Zero: full size.
struct DecodeHint {
    int width = 0;
    int height = 0;
};

// The first frame of the encoded bytes as RGBA; false for an unknown or
// damaged format, or a side of 0 or above `sourceSideLimit`.
bool decodeImage(kw::ByteView bytes, Rgba& out, DecodeHint hint = {});

// The centre crop of `source` to the aspect width:height, resampled to that
// size (alpha premultiplied while averaging).
void fitPicture(const Rgba& source, int width, int height, Rgba& out);

// Multiplies the alpha of the corners outside a circle of `radius` (at most
// half the smaller side), with a one-pixel soft edge.
void roundCorners(Rgba& picture, int radius);

// The whole web-picture step: false, with `pixels` empty, when the bytes are
// empty, the size is not 1..2048 on each side, or the bytes do not decode.
bool decodePicture(kw::ByteView bytes, int width, int height, int radius,
                   std::vector<std::uint8_t>& pixels);

} // namespace kr::app
