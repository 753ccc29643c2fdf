// The software model of the render tests.
#include "tests/render/frame_model.hpp"

#include <algorithm>
#include <cmath>

namespace krtest {

// Red sits in the lowest byte and alpha in the highest: 0x800000FF becomes red 1 with alpha
// 128/255.
Rgba toRgba(std::uint32_t c) {
    return {(c & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c >> 16 & 0xFF) / 255.0,
            (c >> 24) / 255.0};
}

Rgba operator*(const Rgba& p, const Rgba& q) {
    return {p.r * q.r, p.g * q.g, p.b * q.b, p.a * q.a};
}

// Stores the bytes in the order red, green, blue, alpha. Unlike at(), it does not clamp, so the
// position must lie inside the picture.
void Picture::set(int x, int y, std::uint32_t color) {
    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(color >> (8 * k));
}

// Positions outside take the nearest border texel, which lets point(), linear() and callers
// looking at neighbours step over the border.
Rgba Picture::at(int x, int y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

// With 8 texels, u = 0.99 gives texel 7; u = 1 gives 8, which at() brings back to 7.
Rgba Picture::point(double u, double v) const {
    return at(static_cast<int>(std::floor(u * width)), static_cast<int>(std::floor(v * height)));
}

Rgba Picture::linear(double u, double v) const {
    // Texel centres lie at half positions. With 8 texels, u = 0.25 gives x = 1.5, an even mix of
    // texels 1 and 2.
    const double x = u * width - 0.5, y = v * height - 0.5;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto mix = [](const Rgba& p, const Rgba& q, double f) {
        return Rgba{p.r + (q.r - p.r) * f, p.g + (q.g - p.g) * f, p.b + (q.b - p.b) * f,
                    p.a + (q.a - p.a) * f};
    };
    return mix(mix(at(x0, y0), at(x0 + 1, y0), fx), mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx),
               fy);
}

FrameModel::FrameModel(int w, int h, std::uint32_t clear)
    : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4),
      loose(static_cast<std::size_t>(w) * h) {
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(clear >> (8 * k));
}

static std::uint8_t toByte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

// Source over destination with colour not yet multiplied by alpha. The result is rounded to bytes
// after each draw: red 255 at alpha 128 over red 16 gives 136. The position is not checked; quad()
// keeps it inside the frame.
void FrameModel::blend(int x, int y, const Rgba& s) {
    std::uint8_t* d = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
    const double a = std::clamp(s.a, 0.0, 1.0);
    const double src[3] = {s.r, s.g, s.b};
    for (int k = 0; k < 3; ++k) d[k] = toByte(src[k] * a + d[k] / 255.0 * (1 - a));
    d[3] = toByte(a + d[3] / 255.0 * (1 - a));
}

namespace {

// Twice the signed area of a, b and the point; zero on the line and of opposite sign on its two
// sides.
double edge(const Corner& a, const Corner& b, double x, double y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}

// Barycentric weights of (x, y) in triangle abc, or false when outside.
bool weights(const Corner& a, const Corner& b, const Corner& c, double x, double y, double w[3]) {
    const double area = edge(a, b, c.x, c.y);
    // A triangle without area covers nothing, and the divisions below need a non-zero area.
    // Dividing by the signed area makes both windings work.
    if (area == 0) return false;
    w[0] = edge(b, c, x, y) / area;
    w[1] = edge(c, a, x, y) / area;
    w[2] = edge(a, b, x, y) / area;
    return w[0] >= 0 && w[1] >= 0 && w[2] >= 0;
}

// Dividing by the length turns the edge value into a distance in pixels from the line through a
// and b.
bool onEdge(const Corner& a, const Corner& b, double x, double y) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    return length > 0 && std::abs(edge(a, b, x, y)) / length < 1e-4;
}

} // namespace

// Corners come as top left, top right, bottom left, bottom right and form two triangles that share
// the diagonal from corner 1 to corner 2. Each covered pixel centre runs the program once and is
// blended.
void FrameModel::quad(const std::array<Corner, 4>& c, const Program& program) {
    double minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (const Corner& k : c) {
        minX = std::min(minX, k.x), maxX = std::max(maxX, k.x);
        minY = std::min(minY, k.y), maxY = std::max(maxY, k.y);
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(minX))),
              x1 = std::min(width, static_cast<int>(std::ceil(maxX)));
    const int y0 = std::max(0, static_cast<int>(std::floor(minY))),
              y1 = std::min(height, static_cast<int>(std::ceil(maxY)));
    const std::array<std::array<int, 3>, 2> triangles = {{{0, 1, 2}, {2, 1, 3}}};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            for (const auto& t : triangles) {
                double w[3];
                const Corner &a = c[t[0]], &b = c[t[1]], &d = c[t[2]];
                if (!weights(a, b, d, px, py, w)) continue;
                // Whether a centre exactly on an outer side is drawn depends on the rasteriser's
                // fill rule, so such pixels are left out of the comparison. The inner diagonal
                // needs no such mark, as one of the two triangles covers it.
                if (onEdge(c[0], c[1], px, py) || onEdge(c[1], c[3], px, py) ||
                    onEdge(c[3], c[2], px, py) || onEdge(c[2], c[0], px, py))
                    loose[static_cast<std::size_t>(y) * width + x] = 1;
                auto mix = [&](auto get) { return get(a) * w[0] + get(b) * w[1] + get(d) * w[2]; };
                Fragment f{mix([](const Corner& k) { return k.u; }),
                           mix([](const Corner& k) { return k.v; }),
                           Rgba{mix([](const Corner& k) { return k.color.r; }),
                                mix([](const Corner& k) { return k.color.g; }),
                                mix([](const Corner& k) { return k.color.b; }),
                                mix([](const Corner& k) { return k.color.a; })},
                           px, py};
                blend(x, y, program(f));
                // A centre on the diagonal lies in both triangles; without this it would be
                // blended twice.
                break;
            }
        }
}

void FrameModel::rect(double x, double y, double w, double h, const std::array<std::uint32_t, 4>& k,
                      const Program& program) {
    quad({Corner{x, y, 0, 0, toRgba(k[0])}, Corner{x + w, y, 1, 0, toRgba(k[1])},
          Corner{x, y + h, 0, 1, toRgba(k[2])}, Corner{x + w, y + h, 1, 1, toRgba(k[3])}},
         program);
}

Rgba shadeOnly(const Fragment& f) { return f.color; }

// The program keeps a reference, so the picture must outlive it.
Program textured(const Picture& p) {
    return [&p](const Fragment& f) { return p.point(f.u, f.v) * f.color; };
}

static std::uint32_t mixColor(std::uint32_t p, std::uint32_t q, double f) {
    std::uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const double a = p >> s & 0xFF, b = q >> s & 0xFF;
        out |= static_cast<std::uint32_t>(std::lround((b - a) * f + a)) << s;
    }
    return out;
}

// Scales alpha alone and rounds it: 0xC0 at opacity 0.5 becomes 0x60.
std::uint32_t fadeColor(std::uint32_t color, double opacity) {
    return (color & 0xFFFFFF) | static_cast<std::uint32_t>(std::lround((color >> 24) * opacity))
                                    << 24;
}

// Cuts the quad to the rectangle and moves texture coordinates and corner colours along. Returns
// false and leaves q unchanged when nothing remains, also when they only touch. A quad of no width
// or height ends there too, before the divisions.
bool cutQuad(ModelQuad& q, double cx0, double cy0, double cx1, double cy1) {
    const double x0 = std::max(q.x, cx0), y0 = std::max(q.y, cy0);
    const double x1 = std::min(q.x + q.w, cx1), y1 = std::min(q.y + q.h, cy1);
    if (x0 >= x1 || y0 >= y1) return false;
    // The cut sides as fractions of the old quad: a quad from 6 with width 56, cut to 8 and 34,
    // gives 2/56 and 28/56.
    const double a0 = (x0 - q.x) / q.w, a1 = (x1 - q.x) / q.w, b0 = (y0 - q.y) / q.h,
                 b1 = (y1 - q.y) / q.h;
    const auto k = q.colors;
    auto at = [&k](double a, double b) {
        return mixColor(mixColor(k[0], k[1], a), mixColor(k[2], k[3], a), b);
    };
    q.colors = {at(a0, b0), at(a1, b0), at(a0, b1), at(a1, b1)};
    const double du = q.ub - q.ua, dv = q.vb - q.va;
    // The far coordinate is set first, because it still needs the old near one.
    q.ub = q.ua + a1 * du;
    q.ua = q.ua + a0 * du;
    q.vb = q.va + b1 * dv;
    q.va = q.va + b0 * dv;
    q = ModelQuad{x0, y0, x1 - x0, y1 - y0, q.ua, q.va, q.ub, q.vb, q.colors};
    return true;
}

std::array<Corner, 4> cornersOf(const ModelQuad& q) {
    return {Corner{q.x, q.y, q.ua, q.va, toRgba(q.colors[0])},
            Corner{q.x + q.w, q.y, q.ub, q.va, toRgba(q.colors[1])},
            Corner{q.x, q.y + q.h, q.ua, q.vb, toRgba(q.colors[2])},
            Corner{q.x + q.w, q.y + q.h, q.ub, q.vb, toRgba(q.colors[3])}};
}

} // namespace krtest
