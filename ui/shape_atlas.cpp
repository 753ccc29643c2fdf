// The shape atlas: shelf packing of corner masks, their rasterising from a
// signed distance to a rounded corner, and boxes, borders, arcs and quads
// drawn as pieces of the atlas with vertical gradients.
#include "ui/shape_atlas.hpp"

#include "ui/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kr::ui {

using render::Color;
using render::Device;

namespace {

// Draws interface shapes as textured quads cut from one atlas picture. The box methods turn their
// sizes into a MaskKey, mask finds or rasterises its place, and drawPiece paints corners, edges
// and middle with a gradient measured over the whole box. Solid areas sample the white block at
// the atlas origin, and without a mask a box falls back to plain rectangles. create must have
// given a texture before masks can be made, and renew belongs between frames, because it drops the
// places that mask has handed out.
constexpr float kWhite = 0.5f; // middle of the white block, in atlas pixels

std::uint8_t alphaByte(float coverage) {
    return static_cast<std::uint8_t>(std::round(std::clamp(coverage, 0.0f, 1.0f) * 255.0f));
}

// NaN counts as 0; other values are held within the int range.
std::int32_t roundToInt(float v) { return clampToInt32(std::round(v), INT32_MIN, INT32_MAX, 0); }

// White pixels with the given alphas.
std::vector<std::uint8_t> whiteWithAlpha(const std::vector<std::uint8_t>& alpha) {
    std::vector<std::uint8_t> out(alpha.size() * 4, 255);
    for (std::size_t i = 0; i < alpha.size(); ++i) out[i * 4 + 3] = alpha[i];
    return out;
}

} // namespace

// Takes a point measured inward from the box's two sides and gives its signed distance to the
// rounded outline, negative inside. With r 10, the point (0, 0) gives 14.14 - 10 = 4.14, outside.
// The point (15, 20) lies past the arc's centre both ways, so the min term alone counts: -5 - 10 =
// -15, the distance to the nearer side.
float cornerDistance(float px, float py, float r) {
    const float qx = r - px, qy = r - py;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// A softness of 0 or less gives a ramp one pixel wide, from 1 at d = -0.5 to 0 at d = 0.5. Above 0
// the fall is spread smoothly over -s..s. Both forms give one half on the outline.
float edgeCoverage(float d, float s) {
    if (s <= 0) return std::clamp(0.5f - d, 0.0f, 1.0f);
    const float t = std::clamp((d + s) / (2 * s), 0.0f, 1.0f);
    return 1 - (3 - 2 * t) * t * t;
}

float maskCoverage(const MaskKey& key, float px, float py) {
    const float r = static_cast<float>(key.radius), w = static_cast<float>(key.width);
    if (key.kind == MaskKind::Filled) return edgeCoverage(cornerDistance(px, py, r), w);
    // A ring is the outer shape less the same corner moved in by the ring's width. Radius 10 and
    // width 2 leave an inner radius of 8; width 12 leaves 0, a square inner corner.
    const float inner = std::max(r - w, 0.0f);
    return std::max(edgeCoverage(cornerDistance(px, py, r), 0) -
                        edgeCoverage(cornerDistance(px - w, py - w, inner), 0),
                    0.0f);
}

Color mixColor(Color a, Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    Color out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        out |= static_cast<Color>(std::round(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

// The public pair holds the start direction at once, so a caller reads c and s before the first
// next().
StepTurn::StepTurn(double startDegrees, double stepDegrees) {
    constexpr double kRadian = 3.14159265358979323846 / 180;
    c = std::cos(startDegrees * kRadian), s = std::sin(startDegrees * kRadian);
    stepC_ = std::cos(stepDegrees * kRadian), stepS_ = std::sin(stepDegrees * kRadian);
}

bool ShapeAtlas::create(Device& device) {
    std::vector<std::uint8_t> pixels(std::size_t(kSize) * kSize * 4, 0);
    // Eight bytes in each of two rows make a white block of 2 x 2 pixels at the origin.
    for (int y = 0; y < 2; ++y)
        std::fill_n(&pixels[std::size_t(y) * kSize * 4], 8, std::uint8_t(255));
    texture_ = device.addImage(kSize, kSize, pixels);
    reset();
    return texture_.id != 0;
}

void ShapeAtlas::reset() {
    full_ = false;
    // Columns 0 and 1 hold the white block and column 2 is its gap, so the first mask starts at x
    // 3. The shelf height of 2 keeps the next shelf below the block.
    cursorX_ = 3, cursorY_ = 0, shelfHeight_ = 2;
    masks_.clear();
    // These entries point into masks_, so they must be cleared with it.
    recent_.fill({});
}

// Does nothing until reserve has marked the atlas full. The white block is written again along
// with the cleared pixels, and reset then destroys the stored places, so no pointer from mask may
// be kept across a wipe.
void ShapeAtlas::renew(Device& device) {
    if (!full_ || texture_.id == 0) return;
    std::vector<std::uint8_t> pixels(std::size_t(kSize) * kSize * 4, 0);
    for (int y = 0; y < 2; ++y)
        std::fill_n(&pixels[std::size_t(y) * kSize * 4], 8, std::uint8_t(255));
    device.updateTexture(texture_, 0, 0, kSize, kSize, pixels);
    reset();
}

// One place on the shelves followed by a one-pixel gap to its right and
// below its shelf; false (and the atlas full) when it does not fit.
bool ShapeAtlas::reserve(std::int32_t w, std::int32_t h, Spot& spot) {
    // The gap counts as part of the width: at cursor 1000 a mask 23 wide still fits, one 24 wide
    // opens the next shelf.
    if (cursorX_ + w + 1 > kSize) {
        cursorY_ += shelfHeight_ + 1;
        cursorX_ = 0;
        shelfHeight_ = 0;
    }
    if (cursorY_ + h + 1 > kSize) {
        // Only the flag is set, and wiping waits for renew, so places already handed out in this
        // frame stay valid.
        full_ = true;
        return false;
    }
    spot = {cursorX_, cursorY_};
    cursorX_ += w + 1;
    // The open shelf may grow to its tallest mask because nothing lies below it yet.
    shelfHeight_ = std::max(shelfHeight_, h);
    return true;
}

// A small cache in front of the map. Places live in map nodes, which do not move when others are
// inserted, so the pointers kept here hold until reset. A null result is not cached and is looked
// for again at the next call.
const MaskPlace* ShapeAtlas::mask(Device& device, const MaskKey& key) {
    const std::uint32_t hash =
        std::uint32_t(key.extent) * 0x9E3779B1u ^ std::uint32_t(key.width) * 0x85EBCA77u ^
        std::uint32_t(key.radius) * 0xC2B2AE3Du ^ std::uint32_t(key.kind) * 0x27D4EB2Fu ^
        std::uint32_t(key.boxWidth) * 0x165667B1u ^ std::uint32_t(key.boxHeight) * 0xD3A2646Cu;
    // Two ways a slot: a new mask moves the slot's last one to its pair.
    const std::size_t slot = (hash >> 16 ^ hash) % recent_.size() & ~std::size_t{1};
    Recent &first = recent_[slot], &second = recent_[slot + 1];
    if (first.place && first.key == key) return first.place;
    if (second.place && second.key == key) return second.place;
    const MaskPlace* place = find(device, key);
    if (place) second = first, first = {key, place};
    return place;
}

const MaskPlace* ShapeAtlas::find(Device& device, const MaskKey& key) {
    if (auto hit = masks_.find(key); hit != masks_.end()) return &hit->second;
    if (key.boxWidth > 0) return wholeMask(device, key);
    // A soft edge reaches beyond the box by its softness, so the square grows outward by it.
    // Extent 12 with softness 4 gives a side of 16.
    const std::int32_t margin = key.kind == MaskKind::Filled ? key.width : 0;
    // Summed in 64 bits, because a very large softness could overflow 32.
    const std::int64_t wide = std::int64_t(key.extent) + margin;
    if (wide <= 0 || texture_.id == 0) return nullptr;
    // A mask that cannot fit even an empty atlas is drawn by its fallback;
    // marking the atlas full would wipe it every frame the shape is drawn.
    if (wide + 1 > kSize) return nullptr;
    const std::int32_t side = static_cast<std::int32_t>(wide);
    Spot square, wideStrip, tallStrip;
    // All three places must be had before any pixels are uploaded, so no mask is stored in part.
    if (!reserve(side, side, square) || !reserve(side, 1, wideStrip) ||
        !reserve(1, side, tallStrip))
        return nullptr;

    const float m = static_cast<float>(margin);
    std::vector<std::uint8_t> alpha(std::size_t(side) * side);
    // Sampled at pixel centres and shifted by the margin: with a margin of 4, column 0 lies at
    // -3.5, outside the box.
    for (std::int32_t row = 0; row < side; ++row)
        for (std::int32_t col = 0; col < side; ++col)
            alpha[std::size_t(row) * side + col] =
                alphaByte(maskCoverage(key, float(col) + 0.5f - m, float(row) + 0.5f - m));
    device.updateTexture(texture_, square.x, square.y, side, side, whiteWithAlpha(alpha));
    std::vector<std::uint8_t> profile(static_cast<std::size_t>(side));
    // A second coordinate of 10000 lies far past the curve, so only the distance to one side
    // counts and the result is the profile of a straight edge.
    for (std::int32_t i = 0; i < side; ++i)
        profile[std::size_t(i)] = alphaByte(maskCoverage(key, float(i) + 0.5f - m, 10000.0f));
    // A corner is the same along both axes, so one run of bytes serves as a row and as a column.
    const std::vector<std::uint8_t> strip = whiteWithAlpha(profile);
    device.updateTexture(texture_, wideStrip.x, wideStrip.y, side, 1, strip);
    device.updateTexture(texture_, tallStrip.x, tallStrip.y, 1, side, strip);
    const MaskPlace place{side,        square.x,    square.y,   wideStrip.x,
                          wideStrip.y, tallStrip.x, tallStrip.y};
    return &masks_.emplace(key, place).first->second;
}

// Each pixel of a whole box is what the corner, edge or middle piece of the
// box drawn in pieces shows there: the corner mirrored, the edge profile, and
// the solid middle.
const MaskPlace* ShapeAtlas::wholeMask(Device& device, const MaskKey& key) {
    const std::int32_t c = key.extent, bw = key.boxWidth, bh = key.boxHeight;
    // A softness would need room outside the box, and a ring must be exactly two corners wide and
    // tall, because a middle would be filled solid below. Refusing comes before reserve, so an
    // unsuitable box takes no room.
    if (c <= 0 || texture_.id == 0 || (key.kind == MaskKind::Filled && key.width != 0) ||
        bw < 2 * c || bh < 2 * c || bw > 2 * c + 2 || bh > 2 * c + 2 || bw > kWholeMost ||
        bh > kWholeMost || (key.kind == MaskKind::Ring && (bw != 2 * c || bh != 2 * c)))
        return nullptr;
    Spot square;
    if (!reserve(bw, bh, square)) return nullptr;
    std::vector<std::uint8_t> corner(std::size_t(c) * c), profile(static_cast<std::size_t>(c));
    for (std::int32_t row = 0; row < c; ++row) {
        for (std::int32_t col = 0; col < c; ++col)
            corner[std::size_t(row) * c + col] =
                alphaByte(maskCoverage(key, float(col) + 0.5f, float(row) + 0.5f));
        profile[std::size_t(row)] = alphaByte(maskCoverage(key, float(row) + 0.5f, 10000.0f));
    }
    // Distance in pixels from the nearer side, -1 between the corners.
    auto within = [c](std::int32_t at, std::int32_t size) {
        // With corners of 5 in a size of 11, positions 4 and 6 both give 4, position 10 gives 0
        // and position 5 gives -1.
        return at < c ? at : at >= size - c ? size - 1 - at : -1;
    };
    std::vector<std::uint8_t> alpha(std::size_t(bw) * bh);
    for (std::int32_t row = 0; row < bh; ++row)
        for (std::int32_t col = 0; col < bw; ++col) {
            const std::int32_t kx = within(col, bw), ky = within(row, bh);
            alpha[std::size_t(row) * bw + col] = kx >= 0 && ky >= 0
                                                     ? corner[std::size_t(ky) * c + kx]
                                                 : kx >= 0 ? profile[std::size_t(kx)]
                                                 : ky >= 0 ? profile[std::size_t(ky)]
                                                           : 255;
        }
    device.updateTexture(texture_, square.x, square.y, bw, bh, whiteWithAlpha(alpha));
    const MaskPlace place{bw, square.x, square.y, 0, 0, 0, 0};
    return &masks_.emplace(key, place).first->second;
}

// The pieces meet at whole pixels from the box's corner; a pixel centre
// (nearly) on such a seam could fall to either piece, so such boxes keep
// their pieces.
bool ShapeAtlas::drawWhole(Device& device, float x, float y, float w, float h, MaskKey key,
                           Color color) {
    // Refuses a fraction within 1/64 of one half: 10.5 fails, 10.25 passes.
    auto seamless = [](float v) { return std::abs(v - std::floor(v) - 0.5f) > 1.0f / 64; };
    // The negated comparisons also turn away NaN, and a whole size lets the mask map pixel for
    // pixel.
    if (!(w <= float(kWholeMost)) || !(h <= float(kWholeMost)) || w != std::floor(w) ||
        h != std::floor(h) || !seamless(x) || !seamless(y))
        return false;
    key.boxWidth = clampToInt32(w, INT32_MIN, INT32_MAX, 0);
    key.boxHeight = clampToInt32(h, INT32_MIN, INT32_MAX, 0);
    // A box more than two pixels longer than its corners gets null here, and the caller goes on to
    // draw it in pieces.
    const MaskPlace* place = mask(device, key);
    if (!place) return false;
    drawPiece(device, {x, y, w, h, float(place->squareX), float(place->squareY), w, h},
              {color, color, 0, 0});
    return true;
}

void ShapeAtlas::drawPiece(Device& device, Piece p, const Gradient& g) {
    // Callers count on this: edges and middle come out empty when the corners already fill the
    // box, as with w 20 and c 10.
    if (p.w <= 0 || p.h <= 0) return;
    float t0 = 0, t1 = 0;
    if (g.height > 0) {
        // Shares of the whole box's gradient at this piece's top and bottom, so that separate
        // pieces join in colour. For a gradient from 100 over 50, a piece at 110 that is 10 high
        // runs from 0.2 to 0.4.
        t0 = (p.y - g.from) / g.height;
        t1 = (p.y + p.h - g.from) / g.height;
    }
    const bool flat = g.top == g.bottom;
    const Color top = flat ? g.top : mixColor(g.top, g.bottom, t0);
    const Color bottom = flat ? g.top : mixColor(g.top, g.bottom, t1);
    const auto flip = static_cast<std::uint8_t>(p.flip);
    // Mirroring starts at the far edge and runs backwards: u 10 with width 8 becomes 18 with width
    // -8.
    if (flip & static_cast<std::uint8_t>(Flip::U)) p.u += p.uw, p.uw = -p.uw;
    if (flip & static_cast<std::uint8_t>(Flip::V)) p.v += p.vh, p.vh = -p.vh;
    device.drawImageShaded(texture_, p.x, p.y, p.w, p.h, p.u, p.v, p.uw, p.vh,
                           {top, top, bottom, bottom});
}

void ShapeAtlas::fillBox(Device& device, float x, float y, float w, float h, Color top,
                         Color bottom) {
    if (w <= 0 || h <= 0) return;
    if (texture_.id == 0) {
        device.fillGradient(x, y, w, h, top, top, bottom, bottom);
        return;
    }
    // A texture rectangle of no size reads one white point for the whole box.
    drawPiece(device, {x, y, w, h, kWhite, kWhite, 0, 0}, {top, bottom, y, h});
}

void ShapeAtlas::roundBox(Device& device, float x, float y, float w, float h, float radius,
                          Color top, Color bottom, float softness, std::uint8_t corners) {
    if (!(w > 0) || !(h > 0)) return;
    // Half the shorter side, rounded down, is the most a corner may take inside the box: a side of
    // 41 allows 20.
    const std::int32_t half = clampToInt32(std::floor(std::min(w, h) * 0.5f), 0, INT32_MAX, 0);
    const std::int32_t soft = clampToInt32(std::ceil(softness), 0, INT32_MAX, 0);
    const std::int32_t rad = std::clamp(roundToInt(radius), 0, std::max(half, 0));
    // The corner square must take in both the curve and the inward reach of the softness: in a box
    // of 100, radius 8 and softness 12 give 12, and a mask side of 24.
    const std::int32_t c = std::min(half, std::max(rad, soft));
    // A whole mask carries one colour and four round corners, so a gradient, a softness or a
    // square corner rules it out.
    if (soft == 0 && rad == c && top == bottom && corners == kAllCorners && rad > 0 &&
        drawWhole(device, x, y, w, h, {c, 0, rad, MaskKind::Filled}, top))
        return;
    const MaskPlace* place = nullptr;
    if (texture_.id != 0 && (rad > 0 || soft > 0))
        place = mask(device, {c, soft, rad, MaskKind::Filled});
    if (!place) {
        fillBox(device, x, y, w, h, top, bottom);
        return;
    }
    const Gradient g{top, bottom, y, h};
    const float cf = float(c), sf = float(soft), side = float(place->side);
    const float sx = float(place->squareX), sy = float(place->squareY);
    // The order of top left, top right, bottom left, bottom right matches the Corner bits tested
    // below. Left and top pieces begin outside the box by the softness; right and bottom ones
    // begin c inside it and, mirrored, end outside by the same amount.
    const float left[4] = {x - sf, x + w - cf, x - sf, x + w - cf};
    const float upper[4] = {y - sf, y - sf, y + h - cf, y + h - cf};
    const float sharpX[4] = {x, x + w - cf, x, x + w - cf};
    const float sharpY[4] = {y, y, y + h - cf, y + h - cf};
    const Flip flips[4] = {Flip::None, Flip::U, Flip::V, Flip::Both};
    for (int i = 0; i < 4; ++i) {
        if (soft > 0 || (corners & (1u << i)))
            drawPiece(device, {left[i], upper[i], side, side, sx, sy, side, side, flips[i]}, g);
        else
            drawPiece(device, {sharpX[i], sharpY[i], cf, cf, kWhite, kWhite, 0, 0}, g);
    }
    boxEdges(device, x, y, w, h, c, soft, *place, g);
}

// The four edges and the middle of a rounded box.
void ShapeAtlas::boxEdges(Device& device, float x, float y, float w, float h, std::int32_t c,
                          std::int32_t soft, const MaskPlace& place, const Gradient& g) {
    const float cf = float(c), sf = float(soft), side = float(place.side);
    // Half a pixel in, with no width, keeps sampling in the middle of the one-pixel strip, so an
    // edge of any length shows one profile.
    const float tallU = float(place.tallX) + kWhite, tallV = float(place.tallY);
    const float wideU = float(place.wideX), wideV = float(place.wideY) + kWhite;
    // Edges and middle take up what the corners leave, fractions included: w 40.5 with c 8 leaves
    // 24.5.
    drawPiece(device, {x + cf, y - sf, w - 2 * cf, side, tallU, tallV, 0, side}, g);
    drawPiece(device, {x + cf, y + h - cf, w - 2 * cf, side, tallU, tallV, 0, side, Flip::V}, g);
    drawPiece(device, {x - sf, y + cf, side, h - 2 * cf, wideU, wideV, side, 0}, g);
    drawPiece(device, {x + w - cf, y + cf, side, h - 2 * cf, wideU, wideV, side, 0, Flip::U}, g);
    drawPiece(device, {x + cf, y + cf, w - 2 * cf, h - 2 * cf, kWhite, kWhite, 0, 0}, g);
}

void ShapeAtlas::frameBox(Device& device, float x, float y, float w, float h, float radius,
                          float thickness, Color color) {
    if (w <= 0 || h <= 0 || thickness <= 0) return;
    const std::int32_t half = clampToInt32(std::floor(std::min(w, h) * 0.5f), 0, INT32_MAX, 0);
    const std::int32_t rad = std::clamp(roundToInt(radius), 0, std::max(half, 0));
    const std::int32_t tw = std::clamp(roundToInt(thickness), 1, std::max(half, 1));
    // The square must cover the ring's width when that exceeds the radius: radius 3 and width 5
    // give 5.
    const MaskKey ring{std::max(rad, tw), tw, rad, MaskKind::Ring};
    if (rad > 0 && drawWhole(device, x, y, w, h, ring, color)) return;
    const MaskPlace* place = nullptr;
    if (texture_.id != 0 && rad > 0) place = mask(device, ring);
    const float t = float(tw);
    if (!place) {
        fillBox(device, x, y, w, t, color, color);
        fillBox(device, x, y + h - t, w, t, color, color);
        // The side bars run between the top and bottom ones, so a translucent colour is not laid
        // twice where they meet.
        fillBox(device, x, y + t, t, h - 2 * t, color, color);
        fillBox(device, x + w - t, y + t, t, h - 2 * t, color, color);
        return;
    }
    const Gradient g{color, color, 0, 0};
    const float s = float(place->side), sx = float(place->squareX), sy = float(place->squareY);
    drawPiece(device, {x, y, s, s, sx, sy, s, s}, g);
    drawPiece(device, {x + w - s, y, s, s, sx, sy, s, s, Flip::U}, g);
    drawPiece(device, {x, y + h - s, s, s, sx, sy, s, s, Flip::V}, g);
    drawPiece(device, {x + w - s, y + h - s, s, s, sx, sy, s, s, Flip::Both}, g);
    const float tallU = float(place->tallX) + kWhite, tallV = float(place->tallY);
    const float wideU = float(place->wideX), wideV = float(place->wideY) + kWhite;
    drawPiece(device, {x + s, y, w - 2 * s, t, tallU, tallV, 0, t}, g);
    drawPiece(device, {x + s, y + h - t, w - 2 * s, t, tallU, tallV, 0, t, Flip::V}, g);
    drawPiece(device, {x, y + s, t, h - 2 * s, wideU, wideV, t, 0}, g);
    drawPiece(device, {x + w - t, y + s, t, h - 2 * s, wideU, wideV, t, 0, Flip::U}, g);
}

void ShapeAtlas::dot(Device& device, float left, float top, float r, float ring, Color color) {
    const float side = 2 * r;
    if (texture_.id != 0 && r >= 1 && side <= float(kWholeMost)) {
        // frameBox and roundBox build the same keys for such a dot through drawWhole, so both ways
        // share one mask. Radius 6 with ring 2 gives a box of 12 x 12.
        const auto rad = std::int32_t(r);
        const MaskKey key = ring > 0 ? MaskKey{rad,     std::clamp(roundToInt(ring), 1, rad),
                                               rad,     MaskKind::Ring,
                                               2 * rad, 2 * rad}
                                     : MaskKey{rad, 0, rad, MaskKind::Filled, 2 * rad, 2 * rad};
        if (const MaskPlace* place = mask(device, key)) {
            device.drawImage(texture_, left, top, side, side, float(place->squareX),
                             float(place->squareY), side, side, color);
            return;
        }
    }
    if (ring > 0)
        frameBox(device, left, top, side, side, r, ring, color);
    else
        roundBox(device, left, top, side, side, r, color, color, 0, kAllCorners);
}

// Each step's end direction is the next one's start, turned by the step in
// double precision: one sine and cosine for the whole arc.
void ShapeAtlas::arc(Device& device, float cx, float cy, float radius, float thickness,
                     float startDegrees, float endDegrees, Color color) {
    if (texture_.id == 0 || radius <= 0 || thickness <= 0 || !(startDegrees < endDegrees) ||
        (color >> 24) == 0)
        return;
    // Between its limits this makes steps about 3.9 pixels long at the rim: radius 50 gives 360 /
    // 80 = 4.5 degrees. Radius 5 would give 30 and is held at 12.
    const float step = std::clamp(360.0f / std::max(radius * 1.6f, 12.0f), 2.0f, 12.0f);
    const float sweep = std::min(startDegrees + 360.0f, endDegrees) - startDegrees;
    // A full turn at the smallest step of 2 degrees takes 180, so the upper limit cuts nothing
    // off.
    const int n = clampToInt32(std::ceil(sweep / step), 1, 180, 1);
    const float aa = std::min(radius * 0.5f, 1.0f);
    const float inner = std::max(radius - thickness, 0.0f);
    // The fade straddles the true radius. Radius 50 and thickness 10 give bands from 50.5 to 49.5,
    // 49.5 to 40.5 and 40.5 to 39.5, the middle one solid.
    const float outerSolid = radius - aa / 2;
    const float innerSolid = inner > 0 ? std::min(inner + aa / 2, outerSolid) : 0.0f;
    // The same colour with alpha 0, so a fade changes opacity without drifting toward black.
    const Color clear = color & 0x00FFFFFFu;
    // Taking off 90 turns angle 0 from +x to straight up.
    StepTurn turn(double(startDegrees) - 90, double(sweep) / n);
    for (int i = 0; i < n; ++i) {
        const float c0 = float(turn.c), s0 = float(turn.s);
        turn.next();
        const ArcStep at{cx, cy, c0, s0, float(turn.c), float(turn.s)};
        arcQuad(device, at, outerSolid + aa, outerSolid, clear, color);
        arcQuad(device, at, outerSolid, innerSolid, color, color);
        // A pie has no inner edge: its solid band runs to radius 0, where both inner corners meet
        // at the centre.
        if (inner > 0)
            arcQuad(device, at, innerSolid, std::max(innerSolid - aa, 0.0f), color, clear);
    }
}

void ShapeAtlas::arcQuad(Device& device, const ArcStep& a, float rOuter, float rInner, Color outer,
                         Color inner) {
    // Outer start, outer end, inner start, inner end; the colours follow this order, so a fade
    // runs along the radius.
    const std::array<render::Point, 4> corners{{{a.cx + a.c0 * rOuter, a.cy + a.s0 * rOuter},
                                                {a.cx + a.c1 * rOuter, a.cy + a.s1 * rOuter},
                                                {a.cx + a.c0 * rInner, a.cy + a.s0 * rInner},
                                                {a.cx + a.c1 * rInner, a.cy + a.s1 * rInner}}};
    device.drawImageQuad(texture_, corners, kWhite, kWhite, {outer, outer, inner, inner});
}

bool ShapeAtlas::fillQuad(Device& device, const std::array<render::Point, 4>& corners,
                          Color color) {
    if (texture_.id == 0) return false;
    return device.drawImageQuadTinted(texture_, corners, kWhite, kWhite, color);
}

void ShapeAtlas::fillQuads(Device& device, std::span<const std::array<render::Point, 4>> quads,
                           Color color) {
    if (texture_.id != 0) device.drawImageQuads(texture_, quads, kWhite, kWhite, color);
}

} // namespace kr::ui
