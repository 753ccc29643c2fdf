// Drawing by code for the demo art: a cell of a sprite sheet with clipped
// rectangles, discs, lines, hashed noise and outlines, and a sheet laid out
// in the sprite order of its object type. Integer arithmetic throughout, so
// the same code draws the same pixels everywhere.
#pragma once

#include "tools/assetbuild/description.hpp"
#include "tools/assetbuild/image.hpp"

namespace kr::assetbuild {

// lowbias32, the integer hash the demo art takes its noise from.
std::uint32_t hash32(std::uint32_t x);
std::uint32_t hash3(std::int32_t x, std::int32_t y, std::uint32_t seed);

// Each channel of c plus d, clamped; alpha kept.
Rgba shade(Rgba c, int d);
Rgba withAlpha(Rgba c, unsigned a);

// One cell of a sheet; coordinates are cell pixels, drawing is clipped to it.
class Cell {
  public:
    Cell(Image& image, int left, int top, int width, int height)
        : image_(image), left_(left), top_(top), w_(width), h_(height) {}
    int width() const { return w_; }
    int height() const { return h_; }

    Rgba at(int x, int y) const;
    void dot(int x, int y, Rgba c); // blended
    void put(int x, int y, Rgba c); // replaced
    void rect(int x, int y, int w, int h, Rgba c);
    // Filled ellipse of centre (cx, cy) and radii rx, ry, in half pixels.
    void disc(int cx2, int cy2, int rx2, int ry2, Rgba c);
    // The same ellipse less the one of radii rx2 - t2, ry2 - t2.
    void ring(int cx2, int cy2, int rx2, int ry2, int t2, Rgba c);
    void line(int x0, int y0, int x1, int y1, Rgba c);
    // Each pixel of the rectangle: base with hashed noise of -amp..amp.
    void noise(int x, int y, int w, int h, Rgba base, int amp, std::uint32_t seed);
    // Every transparent pixel next to an opaque one (4 neighbours) becomes c.
    void outline(Rgba c);
    // Copies another cell's pixels mirrored left to right.
    void mirrorFrom(const Cell& other);

  private:
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
    Image& image_;
    int left_, top_, w_, h_;
};

// A sheet for one object: cells of the object's box, L x patternX cells a
// row, rows for every pattern row, depth and phase.
class Sheet {
  public:
    explicit Sheet(ObjectEntry& entry);
    Cell cell(unsigned layer, unsigned x, unsigned y, unsigned z, unsigned phase);
    Image& image() { return image_; }

  private:
    const assets::ObjectInfo& info_;
    int cellW_, cellH_;
    Image image_;
};

} // namespace kr::assetbuild
