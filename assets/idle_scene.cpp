// The idle scene's atlas, camera and drawing. Hash arithmetic wraps at 32
// bits; cell coordinates enter as 32-bit two's-complement values.
#include "assets/idle_scene.hpp"

#include <algorithm>
#include <cmath>

namespace kr::render {

namespace {

// The multiplier is odd, so different coordinates stay different after wrapping, and swapping i
// and j gives another hash input.
constexpr std::uint32_t G = 0x9E3779B1u;

struct GroundKind {
    int r, g, b;
};
// Indexed by the result of `idleGroundKind`, which is also the tile's column in the atlas; all
// three must keep the same order.
constexpr GroundKind kGrounds[6] = {{74, 138, 62},  {58, 120, 52},   {168, 140, 96},
                                    {52, 104, 168}, {214, 196, 138}, {120, 122, 128}};

int variation(int kind, int x, int y, std::uint32_t h) {
    const int noise = int(h % 17) - 8;
    switch (kind) {
    case 1:
        return noise - ((h >> 8) % 7 == 0 ? 26 : 0);
    case 3:
        return (2 * y + x) % 8 < 2 ? 14 : -4;
    case 5:
        return noise - (x % 16 == 0 || y % 16 == 0 ? 30 : 0);
    default:
        return noise;
    }
}

} // namespace

// `w` is shared by a block of 8 x 8 cells and `b` belongs to one cell, so kinds form patches with
// single cells strewn in. The order of the tests matters: w = 50 in row 32 gives 2, but w = 10
// there still gives 3 or 4.
int idleGroundKind(std::int32_t i, std::int32_t j) {
    const std::uint32_t w =
        idleHash(idleHash(std::uint32_t((i >> 3)) + 11) ^ (std::uint32_t(j >> 3) * G)) % 100;
    const std::uint32_t b =
        idleHash(idleHash(std::uint32_t(i) + 23) ^ (std::uint32_t(j) * G)) % 100;
    if (w < 12) return b < 15 ? 4 : 3;
    if (w < 20) return 4;
    if ((j % 16 == 0 || i % 16 == 0) && w > 30) return 2;
    if (w > 92) return 5;
    return b < 22 ? 1 : 0;
}

namespace {

// Rounds down where C++ division rounds towards zero: -1 / 64 gives -1 here, so cells left of or
// above the origin are found too.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

Color rgba(unsigned r, unsigned g, unsigned b, unsigned a) {
    return r | g << 8 | b << 16 | a << 24;
}

} // namespace

// Zero hashes to zero; the constants callers add to a coordinate (11, 23, 5) also keep their
// hashes apart.
std::uint32_t idleHash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

std::vector<std::uint8_t> IdleScene::atlasPixels() {
    std::vector<std::uint8_t> px(192 * 32 * 4);
    for (int k = 0; k < 6; ++k) {
        const std::uint32_t s = std::uint32_t(k) * 0xF3051C11u;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const std::uint32_t h =
                    idleHash(idleHash(std::uint32_t(y) + 5) ^ (s + std::uint32_t(x) * G));
                const int o = variation(k, x, y, h);
                // Tile k starts at column 32 * k of a 192-pixel row: k = 2, x = 5, y = 1 is pixel
                // 261, byte 1044.
                std::uint8_t* p = &px[(std::size_t(y) * 192 + std::size_t(32 * k + x)) * 4];
                p[0] = std::uint8_t(std::clamp(kGrounds[k].r + o, 0, 255));
                p[1] = std::uint8_t(std::clamp(kGrounds[k].g + o, 0, 255));
                p[2] = std::uint8_t(std::clamp(kGrounds[k].b + o, 0, 255));
                p[3] = 255;
            }
    }
    return px;
}

bool IdleScene::prepare(Device& device) {
    const std::vector<std::uint8_t> px = atlasPixels();
    atlas = device.createTexture(192, 32, px, false);
    return atlas.id != 0;
}

void IdleScene::update(double now, double frameSeconds, double vx, double vy, bool drift) {
    clock = now;
    // Drifting sets the position from the time alone, so it discards any earlier movement;
    // steering continues from wherever the drift left the camera.
    if (drift) {
        camX = 2048 + 5 * std::cos(0.21 * now);
        camY = 2048 + 3 * std::sin(0.17 * now);
    } else {
        camX += vx * frameSeconds;
        camY += vy * frameSeconds;
    }
}

void IdleScene::draw(Device& device) const {
    // World pixel at the window's left edge: camX 2048 in a window 800 wide gives 131072 - 400 =
    // 130672.
    const std::int64_t c = std::int64_t(std::floor(camX * 64)) - device.width() / 2;
    const std::int64_t d = std::int64_t(std::floor(camY * 64)) - device.height() / 2;
    drawGround(device, c, d);
    drawFigures(device, c, d);
    drawPanel(device);
}

void IdleScene::drawGround(Device& device, std::int64_t c, std::int64_t d) const {
    const std::int64_t W = device.width(), H = device.height();
    // Starts at the cell that holds the top edge, often partly outside: d = 100 gives row 1, drawn
    // at y = -36.
    for (std::int64_t i = floorDiv(d, 64); 64 * i - d < H; ++i)
        for (std::int64_t j = floorDiv(c, 64); 64 * j - c < W; ++j) {
            const int kind = idleGroundKind(std::int32_t(i), std::int32_t(j));
            device.drawImage(atlas, float(64 * j - c), float(64 * i - d), 64, 64, float(32 * kind),
                             0, 32, 32, 0xFFFFFFFFu);
        }
}

void IdleScene::drawFigures(Device& device, std::int64_t c, std::int64_t d) const {
    for (int j = 0; j < 12; ++j) {
        const double a = (0.07 * j + 0.5) * clock + 1.7 * j;
        // Circles of 1.5 cells around a grid of four columns 5 cells apart and three rows 4 apart,
        // centred on cell 2048.
        const float fx =
            float(std::floor((1.5 * std::cos(a) + 5 * ((j % 4) - 1.5) + 2048) * 64 - double(c)));
        const float fy =
            float(std::floor((1.5 * std::sin(a) + 4 * ((j / 4) - 1) + 2048) * 64 - double(d)));
        device.fillRect(fx + 6, fy + 44, 52, 14, 0x5a000000u);
        device.fillRect(fx + 12, fy + 10, 40, 44,
                        rgba(unsigned(200 - 9 * j), unsigned(80 + 12 * j), 70, 255));
        device.fillRect(fx + 20, fy + 20, 8, 8, 0xFFFFFFFFu);
        device.fillRect(fx + 36, fy + 20, 8, 8, 0xFFFFFFFFu);
        device.fillRect(fx + 8, fy - 2, 48, 6, 0xff000000u);
        // The width runs from 0 to 46, which leaves a border of one pixel inside the 48-pixel bar.
        device.fillRect(fx + 9, fy - 1, float(std::floor((0.5 * std::sin(0.6 * a) + 0.5) * 46)), 4,
                        0xff50d23cu);
    }
}

void IdleScene::drawPanel(Device& device) const {
    const double v = 0.5 * std::sin(0.8 * clock) + 0.5;
    device.fillRect(16, 16, 260, 64, 0xc81e1814u);
    device.fillRect(16, 16, 260, 3, 0xff5ab4d9u);
    device.fillRect(28, 36, 236, 12, 0xa0000000u);
    device.fillRect(29, 37, float(std::floor(v * 234)), 10, 0xff4646d2u);
    device.fillRect(28, 56, 236, 12, 0xa0000000u);
    device.fillRect(29, 57, float(std::floor((1 - v) * 234)), 10, 0xffdc8246u);
}

} // namespace kr::render
