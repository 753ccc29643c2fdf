// A small software model of what the device should draw, written from the
// drawing rules rather than from the device's code: quads as two triangles
// sampled at pixel centres, colours interpolated across each triangle, point
// and linear texel reads, and the alpha blend into a byte frame.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace krtest {

struct Rgba {
    double r, g, b, a;
};
Rgba toRgba(std::uint32_t color);
Rgba operator*(const Rgba& p, const Rgba& q);

// RGBA bytes, rows from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4) {}
    void set(int x, int y, std::uint32_t color);
    Rgba at(int x, int y) const; // clamped to the edge
    Rgba point(double u, double v) const;
    Rgba linear(double u, double v) const;
};

struct Corner {
    double x, y, u, v;
    Rgba color;
};

// What a pixel's program sees: texture coordinates, the interpolated vertex
// colour and the pixel centre.
struct Fragment {
    double u, v;
    Rgba color;
    double px, py;
};
using Program = std::function<Rgba(const Fragment&)>;

class FrameModel {
  public:
    FrameModel(int width, int height, std::uint32_t clear);
    // Corners top-left, top-right, bottom-left, bottom-right; the triangles
    // are (tl, tr, bl) and (bl, tr, br). Pixels whose centre lies on an outer
    // edge are marked loose (the rasteriser may take them or not).
    void quad(const std::array<Corner, 4>& c, const Program& program);
    void rect(double x, double y, double w, double h, const std::array<std::uint32_t, 4>& colors,
              const Program& program);

    int width, height;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> loose;

  private:
    void blend(int x, int y, const Rgba& src);
};

// The vertex colour alone (a plain rectangle); a picture's point texel times it.
Rgba shadeOnly(const Fragment& f);
Program textured(const Picture& p);

// A rectangle with its texture rectangle and corner colours, cut to a clip
// rectangle the way the device cuts queued quads: corner colours mixed
// bilinearly (each mix rounded), texture coordinates in proportion.
struct ModelQuad {
    double x, y, w, h, ua, va, ub, vb;
    std::array<std::uint32_t, 4> colors;
};
bool cutQuad(ModelQuad& q, double x0, double y0, double x1, double y1);
std::uint32_t fadeColor(std::uint32_t color, double opacity);
std::array<Corner, 4> cornersOf(const ModelQuad& q);

} // namespace krtest
