// Pixel drawing of the demo art.
#include "tools/assetbuild/paint.hpp"

#include "assets/idle_scene.hpp"

#include <algorithm>
#include <cstdlib>

namespace kr::assetbuild {

// Draws demo sprites by code into the cells of a sheet. A Sheet sizes its image from the object's
// layers, patterns and phases, and cell hands out a Cell, a clipped window onto that image. Shapes
// and noise end in dot, which blends, while outline and mirrorFrom use put, which replaces. A Cell
// refers to its sheet's image and the Sheet to the entry's info, so the entry must outlive the
// sheet and the sheet its cells.
std::uint32_t hash32(std::uint32_t x) { return render::idleHash(x); }

std::uint32_t hash3(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // Unsigned arithmetic wraps, so negative coordinates hash in a defined way.
    return hash32(hash32(std::uint32_t(y) + seed) ^ (std::uint32_t(x) * 0x9E3779B1u));
}

Rgba shade(Rgba c, int d) {
    unsigned ch[3];
    for (int i = 0; i < 3; ++i) ch[i] = unsigned(std::clamp(int((c >> (8 * i)) & 255) + d, 0, 255));
    return rgba(ch[0], ch[1], ch[2], c >> 24);
}

Rgba withAlpha(Rgba c, unsigned a) { return (c & 0x00FFFFFFu) | (std::min(a, 255u) << 24); }

Rgba Cell::at(int x, int y) const { return inside(x, y) ? image_.at(left_ + x, top_ + y) : 0; }

void Cell::dot(int x, int y, Rgba c) {
    if (inside(x, y)) image_.blend(left_ + x, top_ + y, c);
}

void Cell::put(int x, int y, Rgba c) {
    if (inside(x, y)) image_.set(left_ + x, top_ + y, c);
}

void Cell::rect(int x, int y, int w, int h, Rgba c) {
    for (int j = std::max(y, 0); j < std::min(y + h, h_); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, w_); ++i) dot(i, j, c);
}

namespace {

bool inEllipse(long long dx, long long dy, long long rx, long long ry) {
    return rx > 0 && ry > 0 && dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry;
}

} // namespace

void Cell::disc(int cx2, int cy2, int rx2, int ry2, Rgba c) {
    // With t2 = rx2 + ry2 the inner radii are negative, inEllipse rejects them, and no hole is
    // cut.
    ring(cx2, cy2, rx2, ry2, rx2 + ry2, c);
}

void Cell::ring(int cx2, int cy2, int rx2, int ry2, int t2, Rgba c) {
    if (rx2 <= 0 || ry2 <= 0) return;
    for (int y = (cy2 - ry2) / 2 - 1; y <= (cy2 + ry2) / 2 + 1; ++y)
        for (int x = (cx2 - rx2) / 2 - 1; x <= (cx2 + rx2) / 2 + 1; ++x) {
            // Pixel x has its centre at 2x + 1 half pixels. With cx2 = 8 and rx2 = 8, pixels 0 to
            // 7 give dx from -7 to 7, symmetric about the centre, and pixel 8 gives 9 and falls
            // outside.
            const long long dx = 2 * x + 1 - cx2, dy = 2 * y + 1 - cy2;
            if (inEllipse(dx, dy, rx2, ry2) && !inEllipse(dx, dy, rx2 - t2, ry2 - t2)) dot(x, y, c);
        }
}

void Cell::line(int x0, int y0, int x1, int y1, Rgba c) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    for (int err = dx + dy;;) {
        dot(x0, y0, c);
        if (x0 == x1 && y0 == y1) return;
        // Both tests must use the error from before either step. From (0, 0) to (3, 1) this draws
        // (0, 0), (1, 0), (2, 1) and (3, 1).
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
}

void Cell::noise(int x, int y, int w, int h, Rgba base, int amp, std::uint32_t seed) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            // For amp = 3 the remainder is 0 to 6 and d is -3 to 3. The hash takes cell
            // coordinates, so the pattern does not depend on where the cell lies in the sheet.
            const int d = amp ? int(hash3(i, j, seed) % unsigned(2 * amp + 1)) - amp : 0;
            dot(i, j, shade(base, d));
        }
}

void Cell::outline(Rgba c) {
    // Edge pixels are collected before any is painted; painting during the scan would make new
    // opaque neighbours and let the outline spread.
    std::vector<std::uint8_t> edge(std::size_t(w_) * h_);
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x)
            if (!(at(x, y) >> 24) &&
                ((at(x - 1, y) | at(x + 1, y) | at(x, y - 1) | at(x, y + 1)) >> 24))
                edge[std::size_t(y) * w_ + x] = 1;
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x)
            if (edge[std::size_t(y) * w_ + x]) put(x, y, c);
}

void Cell::mirrorFrom(const Cell& other) {
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) put(x, y, other.at(other.width() - 1 - x, y));
}

Sheet::Sheet(ObjectEntry& entry)
    : info_(entry.info), cellW_(int(assets::kTile * entry.info.width * entry.info.scale())),
      cellH_(int(assets::kTile * entry.info.height * entry.info.scale())) {
    const unsigned columns = info_.layers * info_.patternX;
    const unsigned rows = unsigned(info_.patternY) * info_.patternZ * info_.phases;
    entry.columns = columns;
    image_ = Image(columns * unsigned(cellW_), rows * unsigned(cellH_));
}

Cell Sheet::cell(unsigned layer, unsigned x, unsigned y, unsigned z, unsigned phase) {
    const unsigned column = layer + info_.layers * x;
    // With 2 layers, patternX 4, patternY 1, patternZ 2 and 3 phases, the last cell (1, 3, 0, 1,
    // 2) lies in column 7 of 8 and row 5 of 6.
    const unsigned row = y + info_.patternY * (z + info_.patternZ * phase);
    return Cell(image_, int(column) * cellW_, int(row) * cellH_, cellW_, cellH_);
}

} // namespace kr::assetbuild
