// The shape atlas on a headless device: shelf packing of the masks, a full
// atlas wiped at the next renew (and one that can never fit leaving it
// alone), the whole-pixel rules of boxes and borders, arc steps counted in
// the device's quads, and the gradient of a soft box. Mask pixels and
// disc and ring frames are checked against Python models (mask_oracle.py,
// canvas_oracle.py).
#include "render/device_impl.hpp"
#include "tests/render/render_fixture.hpp"
#include "ui/shape_atlas.hpp"

#include <cmath>

using kr::render::Color;
using kr::ui::MaskKey;
using kr::ui::MaskKind;
using kr::ui::MaskPlace;
using kr::ui::ShapeAtlas;

namespace {

class Atlas : public krtest::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(atlas.create(device));
    }
    // The quads of one frame drawn by `draw`.
    template <class Draw>
    std::uint32_t quadsOf(Draw draw) {
        device.beginFrame(0xFF000000u);
        draw();
        device.endFrame();
        return device.frameStats().quads;
    }
    // Whether the atlas already holds a mask: asking for it adds nothing.
    bool holds(const MaskKey& key) {
        const std::size_t before = atlas.maskCount();
        return atlas.mask(device, key) && atlas.maskCount() == before;
    }
    ShapeAtlas atlas;
};

bool samePlace(const MaskPlace& a, const MaskPlace& b) {
    return a.side == b.side && a.squareX == b.squareX && a.squareY == b.squareY &&
           a.wideX == b.wideX && a.wideY == b.wideY && a.tallX == b.tallX && a.tallY == b.tallY;
}

TEST_F(Atlas, PacksMasksOnShelvesWithGaps) {
    // Square, wide strip and tall strip each followed by a one-pixel gap; a
    // shelf ends where the next square would cross the side.
    struct Case {
        MaskKey key;
        MaskPlace want;
    } cases[] = {
        {{10, 0, 10, MaskKind::Filled}, {10, 3, 0, 14, 0, 25, 0}},
        {{4, 2, 4, MaskKind::Filled}, {6, 27, 0, 34, 0, 41, 0}},
        {{8, 3, 8, MaskKind::Ring}, {8, 43, 0, 52, 0, 61, 0}},
        // The wide strip starts a shelf below the square; the tall strip
        // makes that shelf 500 rows high.
        {{500, 0, 500, MaskKind::Filled}, {500, 63, 0, 0, 501, 501, 501}},
        {{100, 0, 100, MaskKind::Filled}, {100, 503, 501, 604, 501, 705, 501}},
    };
    for (const Case& c : cases) {
        const MaskPlace* got = atlas.mask(device, c.key);
        ASSERT_NE(got, nullptr);
        EXPECT_TRUE(samePlace(*got, c.want))
            << "extent " << c.key.extent << ": side " << got->side << " square " << got->squareX
            << "," << got->squareY << " wide " << got->wideX << "," << got->wideY << " tall "
            << got->tallX << "," << got->tallY;
    }
    // A second request is the cached place; empty masks take nothing.
    EXPECT_EQ(atlas.mask(device, cases[0].key), atlas.mask(device, cases[0].key));
    EXPECT_EQ(atlas.mask(device, {0, 0, 0, MaskKind::Filled}), nullptr);
    EXPECT_EQ(atlas.maskCount(), 5u);
    // 300 more: the square still fits beside, the strips do not.
    EXPECT_EQ(atlas.mask(device, {300, 0, 300, MaskKind::Filled}), nullptr);
    EXPECT_TRUE(atlas.full());
}

TEST_F(Atlas, FullAtlasDrawsFlatThenIsWipedAtRenew) {
    // Three 400-pixel masks take two shelves of 401 rows; the third cannot.
    for (int r = 400; r < 403; ++r) atlas.mask(device, {r, 0, r, MaskKind::Filled});
    EXPECT_EQ(atlas.maskCount(), 2u);
    EXPECT_TRUE(atlas.full());
    // Within the same frame a small mask still fits on the open shelf.
    EXPECT_NE(atlas.mask(device, {5, 0, 5, MaskKind::Filled}), nullptr);
    atlas.renew(device);
    EXPECT_FALSE(atlas.full());
    EXPECT_EQ(atlas.maskCount(), 0u);
    const MaskPlace* first = atlas.mask(device, {5, 0, 5, MaskKind::Filled});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->squareX, 3);
    EXPECT_EQ(first->squareY, 0);
    // Without a full mark renew keeps what is there.
    atlas.renew(device);
    EXPECT_EQ(atlas.maskCount(), 1u);
}

TEST_F(Atlas, MaskThatCanNeverFitLeavesTheAtlasIntact) {
    // A disc of radius 600 at scale 2: its corner square is 1200 pixels.
    atlas.mask(device, {10, 0, 10, MaskKind::Filled});
    for (int frame = 0; frame < 3; ++frame) {
        atlas.renew(device);
        const std::uint32_t quads = quadsOf(
            [&] { atlas.roundBox(device, -1200, -1200, 2400, 2400, 1200, ~0u, ~0u, 0, 15); });
        EXPECT_EQ(quads, 1u) << "drawn flat";
        EXPECT_FALSE(atlas.full());
        EXPECT_TRUE(holds({10, 0, 10, MaskKind::Filled}));
    }
}

TEST_F(Atlas, BoxesAndBordersTakeWholePixels) {
    const Color c = 0xFF00FF00u;
    // Radius 30 on 100 x 40 is held to half the shorter side, which leaves
    // no side edges and no middle: four corners, top and bottom.
    EXPECT_EQ(quadsOf([&] { atlas.roundBox(device, 2, 2, 100, 40, 30, c, c, 0, 15); }), 6u);
    EXPECT_TRUE(holds({20, 0, 20, MaskKind::Filled}));
    // Softness 2.2 counts as 3; a soft box with radius 0 still takes a mask.
    EXPECT_EQ(quadsOf([&] { atlas.roundBox(device, 4, 4, 30, 30, 0, c, c, 2.2f, 0); }), 9u);
    EXPECT_TRUE(holds({3, 3, 0, MaskKind::Filled}));
    // Radius 0 without softness: one flat piece.
    EXPECT_EQ(quadsOf([&] { atlas.roundBox(device, 4, 4, 30, 30, 0, c, c, 0, 15); }), 1u);
    // Thickness 0.4 is one pixel; on 3 x 3 the ring is at most one pixel.
    atlas.frameBox(device, 0, 0, 20, 20, 5, 0.4f, c);
    EXPECT_TRUE(holds({5, 1, 5, MaskKind::Ring}));
    atlas.frameBox(device, 0, 0, 3, 3, 1, 9, c);
    EXPECT_TRUE(holds({1, 1, 1, MaskKind::Ring}));
    // Radius 0: four flat bars.
    EXPECT_EQ(quadsOf([&] { atlas.frameBox(device, 2, 2, 30, 20, 0, 2, c); }), 4u);
    EXPECT_EQ(quadsOf([&] { atlas.frameBox(device, 2, 2, 30, 20, 6, 2, c); }), 8u);
}

// A dot (a disc, a ring, or a box at most two pixels wider or taller than its
// corners) of whole pixels in size draws as one piece of a whole mask, with
// the pixels of its corner, edge and middle pieces; with its seams on pixel
// centres it keeps the pieces.
TEST_F(Atlas, DotsShowTheirPiecesInOnePiece) {
    using kr::ui::Flip;
    using kr::ui::Piece;
    const Color c = 0xFF40C0E0u;
    struct Case {
        MaskKey corner;
        float w, h;
        float thickness; // 0: a filled box
        std::uint32_t pieces;
    } cases[] = {
        {{9, 0, 9, MaskKind::Filled}, 18, 18, 0, 4}, {{1, 0, 1, MaskKind::Filled}, 3, 3, 0, 9},
        {{3, 0, 3, MaskKind::Filled}, 8, 7, 0, 9},   {{12, 3, 12, MaskKind::Ring}, 24, 24, 3, 4},
        {{5, 5, 5, MaskKind::Ring}, 10, 10, 5, 4},
    };
    for (const Case& k : cases) {
        const float s = float(k.corner.extent), x = 20.25f, y = 17;
        auto box = [&](float at) {
            if (k.thickness > 0)
                atlas.frameBox(device, at, y, k.w, k.h, s, k.thickness, c);
            else
                atlas.roundBox(device, at, y, k.w, k.h, s, c, c, 0, 15);
        };
        EXPECT_EQ(quadsOf([&] { box(x); }), 1u) << "extent " << s;
        EXPECT_EQ(quadsOf([&] { box(x + 0.25f); }), k.pieces) << "extent " << s;
        device.beginFrame(0xFF000000u);
        box(x);
        const std::vector<std::uint8_t> one = finish();
        const MaskPlace* m = atlas.mask(device, k.corner);
        ASSERT_NE(m, nullptr);
        const float sx = float(m->squareX), sy = float(m->squareY), mw = k.w - 2 * s,
                    mh = k.h - 2 * s;
        const float tallU = float(m->tallX) + 0.5f, tallV = float(m->tallY);
        const float wideU = float(m->wideX), wideV = float(m->wideY) + 0.5f;
        const Piece pieces[] = {
            {x, y, s, s, sx, sy, s, s},
            {x + k.w - s, y, s, s, sx, sy, s, s, Flip::U},
            {x, y + k.h - s, s, s, sx, sy, s, s, Flip::V},
            {x + k.w - s, y + k.h - s, s, s, sx, sy, s, s, Flip::Both},
            {x + s, y, mw, s, tallU, tallV, 0, s},
            {x + s, y + k.h - s, mw, s, tallU, tallV, 0, s, Flip::V},
            {x, y + s, s, mh, wideU, wideV, s, 0},
            {x + k.w - s, y + s, s, mh, wideU, wideV, s, 0, Flip::U},
            {x + s, y + s, mw, mh, 0.5f, 0.5f, 0, 0},
        };
        device.beginFrame(0xFF000000u);
        for (const Piece& p : pieces) atlas.drawPiece(device, p, {c, c, 0, 0});
        EXPECT_TRUE(finish() == one) << "extent " << s;
    }
}

TEST_F(Atlas, ArcStepsFollowTheRadius) {
    const Color c = 0xFFFFFFFFu;
    struct Case {
        float radius, thickness, from, to;
        std::uint32_t quads;
    } cases[] = {
        {10, 3, 0, 360, 30 * 3},  // 22.5 degrees held to 12
        {10, 3, 0, 720, 30 * 3},  // at most one turn
        {10, 10, 0, 360, 30 * 2}, // a pie: no inner fringe
        {10, 3, 90, 90, 0},        {10, 3, 0, 90, 8 * 3},
        {200, 5, 0, 360, 180 * 3}, // 1.125 degrees held to 2
    };
    for (const Case& k : cases) {
        const auto quads = quadsOf([&] {
            device.pushLayer(0, 0, 1);
            atlas.arc(device, 32, 32, k.radius, k.thickness, k.from, k.to, c);
            device.popLayer();
        });
        EXPECT_EQ(quads, k.quads) << "radius " << k.radius << " from " << k.from << " to " << k.to;
    }
    EXPECT_EQ(quadsOf([&] { atlas.arc(device, 32, 32, 10, 3, 0, 360, 0x00FFFFFFu); }), 0u);
}

TEST_F(Atlas, RenewWipesThePicture) {
    const MaskPlace* place = atlas.mask(device, {20, 0, 20, MaskKind::Filled});
    ASSERT_NE(place, nullptr);
    const float x = float(place->squareX) + 19, y = float(place->squareY) + 19;
    auto alphaThere = [&] { // the atlas pixel drawn 1:1 into a white frame's corner
        device.beginFrame(0xFF000000u);
        device.drawImage(atlas.texture(), 0, 0, 1, 1, x, y, 1, 1, 0xFFFFFFFFu);
        return finish()[0];
    };
    EXPECT_EQ(alphaThere(), 255);
    for (int r = 400; r < 403; ++r) atlas.mask(device, {r, 0, r, MaskKind::Filled});
    ASSERT_TRUE(atlas.full());
    atlas.renew(device);
    EXPECT_EQ(alphaThere(), 0);
}

TEST_F(Atlas, GradientSpansTheBoxNotTheShadow) {
    const Color top = 0xFF0000FFu, bottom = 0xFFFF0000u;
    device.beginFrame(0xFF000000u);
    atlas.roundBox(device, 10, 20, 30, 30, 0, top, bottom, 4, 0);
    const auto& v = device.impl().vertices;
    ASSERT_FALSE(v.empty());
    for (const kr::render::Vertex& p : v) {
        const Color want = p.y <= 20   ? top
                           : p.y >= 50 ? bottom
                                       : kr::ui::mixColor(top, bottom, (p.y - 20) / 30);
        EXPECT_EQ(p.color, want) << p.x << "," << p.y;
    }
    // The shadow reaches 4 pixels beyond the box on every side.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const kr::render::Vertex& p : v)
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x),
        y1 = std::max(y1, p.y);
    EXPECT_EQ(x0, 6);
    EXPECT_EQ(y0, 16);
    EXPECT_EQ(x1, 44);
    EXPECT_EQ(y1, 54);
    device.endFrame();
}

TEST(MixColor, RoundsEachChannelWithClampedWeight) {
    struct Case {
        Color a, b;
        float t;
        Color want;
    } cases[] = {
        {0x00000000u, 0xFFFFFFFFu, 0.5f, 0x80808080u},
        {0x10203040u, 0x50607080u, 0.25f, 0x20304050u},
        {0xFF000000u, 0x000000FFu, -1.0f, 0xFF000000u},
        {0xFF000000u, 0x000000FFu, 2.0f, 0x000000FFu},
        {0x00000001u, 0x00000002u, 0.5f, 0x00000002u}, // half away from zero
    };
    for (const Case& c : cases) EXPECT_EQ(kr::ui::mixColor(c.a, c.b, c.t), c.want) << c.t;
}

} // namespace
