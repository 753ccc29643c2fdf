// kr::ui::ShapeAtlas: draws every rounded panel, soft shadow, rounded border,
// ring arc and solid polygon of the interface as a few textured quads cut
// from one square picture in the device's shared picture array. Corner masks
// (white, coverage in alpha) are rasterised into it on first use and kept
// by their shape; a full atlas is wiped at the next frame's `renew`.
#pragma once

#include "render/device.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <tuple>

namespace kr::ui {

enum class MaskKind : std::int32_t {
    Filled = 0, // a filled corner, also soft shadows
    Ring = 1,   // a ring corner
};

struct MaskKey {
    std::int32_t extent = 0; // side of the corner square without the margin
    std::int32_t width = 0;  // softness (filled) or ring width (ring), whole pixels
    std::int32_t radius = 0; // corner radius, whole pixels
    MaskKind kind = MaskKind::Filled;
    // Above 0: the whole box of this size (its four corners mirrored, the
    // edge profile between them, solid inside), no strips, drawn as one
    // piece; without a margin only. 0: the corner square and its strips.
    std::int32_t boxWidth = 0, boxHeight = 0;
    friend bool operator==(const MaskKey&, const MaskKey&) = default;
    friend bool operator<(const MaskKey& a, const MaskKey& b) {
        return std::tie(a.extent, a.width, a.radius, a.kind, a.boxWidth, a.boxHeight) <
               std::tie(b.extent, b.width, b.radius, b.kind, b.boxWidth, b.boxHeight);
    }
};

// The S x S corner square and the two strips (S x 1 and 1 x S) holding the
// edge profile, in atlas pixels; a whole box has its square alone (the box's
// size, `side` its width).
struct MaskPlace {
    std::int32_t side = 0;
    std::int32_t squareX = 0, squareY = 0;
    std::int32_t wideX = 0, wideY = 0;
    std::int32_t tallX = 0, tallY = 0;
};

// Which corners of a box are rounded.
enum Corner : std::uint8_t {
    kTopLeft = 1,
    kTopRight = 2,
    kBottomLeft = 4,
    kBottomRight = 8,
    kAllCorners = 15,
};

// Mirroring of a piece's texture rectangle (never of its colours).
enum class Flip : std::uint8_t { None = 0, U = 1, V = 2, Both = 3 };

// One rectangle cut from the atlas: target (x, y, w, h) and the texture
// rectangle (u, v, uw, vh) in atlas pixels.
struct Piece {
    float x, y, w, h;
    float u, v, uw, vh;
    Flip flip = Flip::None;
};

// A vertical colour gradient from `top` at `from` to `bottom` at from + height;
// a height of 0 or less paints `top` alone.
struct Gradient {
    render::Color top, bottom;
    float from = 0, height = 0;
};

// Directions around a circle from `startDegrees` (0 along +x, clockwise on
// the screen) in equal steps: the cosine and sine of the present one, turned
// by the step in double precision, so that an arc takes one sine and cosine
// whatever its count of steps.
struct StepTurn {
    StepTurn(double startDegrees, double stepDegrees);
    void next() {
        const double turned = c * stepC_ - s * stepS_;
        s = s * stepC_ + c * stepS_;
        c = turned;
    }
    double c = 1, s = 0;

  private:
    double stepC_ = 1, stepS_ = 0;
};

// Coverage of a mask pixel (single precision, as the masks are made).
float cornerDistance(float px, float py, float r);
float edgeCoverage(float d, float softness);
float maskCoverage(const MaskKey& key, float px, float py);

// Each byte channel a + (b - a) t, rounded; t clamped to 0..1.
render::Color mixColor(render::Color a, render::Color b, float t);

class ShapeAtlas {
  public:
    static constexpr std::int32_t kSize = 1024;
    // Dots (discs, rings and boxes at most two pixels wider or taller than
    // their two corners) up to this side draw as one piece of a whole mask;
    // so few sizes keep the atlas from filling with boxes of every size.
    static constexpr std::int32_t kWholeMost = 64;

    // Puts the empty atlas into the device; true when it has a handle. Called
    // at the start of every frame while there is none.
    bool create(render::Device& device);
    // At the start of every frame: wipes a full atlas and its masks.
    void renew(render::Device& device);
    // The place of a mask, rasterised and uploaded on first use; null when
    // the mask is empty or does not fit.
    const MaskPlace* mask(render::Device& device, const MaskKey& key);

    void drawPiece(render::Device& device, Piece piece, const Gradient& gradient);
    void fillBox(render::Device& device, float x, float y, float w, float h, render::Color top,
                 render::Color bottom);
    // `corners`: the rounded ones (Corner bits); a soft box rounds all four.
    void roundBox(render::Device& device, float x, float y, float w, float h, float radius,
                  render::Color top, render::Color bottom, float softness, std::uint8_t corners);
    void frameBox(render::Device& device, float x, float y, float w, float h, float radius,
                  float thickness, render::Color color);
    // A disc of radius `r` in the box 2r wide at (left, top), all three in
    // whole pixels, or a ring of it `ring` wide (0: filled): what roundBox
    // and frameBox draw there, found without their checks of the general box.
    void dot(render::Device& device, float left, float top, float r, float ring,
             render::Color color);
    // A ring segment clockwise from straight up, or a pie when the thickness
    // reaches the centre, with anti-aliased edges.
    void arc(render::Device& device, float cx, float cy, float radius, float thickness,
             float startDegrees, float endDegrees, render::Color color);
    // A solid quadrilateral in the device's corner order; false without an
    // atlas or when the device refuses it (a corner outside the clip).
    bool fillQuad(render::Device& device, const std::array<render::Point, 4>& corners,
                  render::Color color);
    // Many such quads at once (those outside the clip are left out).
    void fillQuads(render::Device& device, std::span<const std::array<render::Point, 4>> quads,
                   render::Color color);

    const render::Texture& texture() const { return texture_; }
    bool full() const { return full_; }
    std::size_t maskCount() const { return masks_.size(); }

  private:
    struct Spot {
        std::int32_t x, y;
    };
    bool reserve(std::int32_t w, std::int32_t h, Spot& spot);
    const MaskPlace* find(render::Device& device, const MaskKey& key);
    const MaskPlace* wholeMask(render::Device& device, const MaskKey& key);
    // A dot of whole pixels in size as one piece of its whole mask
    // (`key` without its box size); false when the box is not one or the
    // mask cannot be had.
    bool drawWhole(render::Device& device, float x, float y, float w, float h, MaskKey key,
                   render::Color color);
    void reset();
    // The band between two radii of the step from direction (c0, s0) to
    // (c1, s1).
    struct ArcStep {
        float cx, cy, c0, s0, c1, s1;
    };
    void arcQuad(render::Device& device, const ArcStep& step, float rOuter, float rInner,
                 render::Color outer, render::Color inner);
    void boxEdges(render::Device& device, float x, float y, float w, float h, std::int32_t c,
                  std::int32_t soft, const MaskPlace& place, const Gradient& g);

    render::Texture texture_;
    bool full_ = false;
    std::int32_t cursorX_ = 3, cursorY_ = 0, shelfHeight_ = 2;
    std::map<MaskKey, MaskPlace> masks_;
    // The masks last found, by a hash of their key: most shapes of a frame
    // take one of a few masks.
    struct Recent {
        MaskKey key;
        const MaskPlace* place = nullptr;
    };
    std::array<Recent, 256> recent_{};
};

} // namespace kr::ui
