// Sprite arithmetic as tables: the pattern cell of stacks, hooks and fluids,
// animation frames, placement with zoom and art scale, fitting into boxes,
// creature measuring, transparency, displacement and elevation.
#include "assets/sprite_geometry.hpp"

#include <gtest/gtest.h>

using namespace kr::assets;

namespace {

// Arguments fill only the flags, the two pattern counts and the phases. A test that needs layers,
// patternZ or a first sprite sets it on the returned object.
ObjectInfo patterned(std::uint32_t flags, std::uint8_t x, std::uint8_t y, std::uint8_t phases = 1) {
    ObjectInfo o;
    o.flags = flags;
    o.patternX = x;
    o.patternY = y;
    o.phases = phases;
    return o;
}

TEST(SpriteIndex, StackHookAndFluidCells) {
    struct Row {
        const char* name;
        ObjectInfo info;
        std::uint32_t count, hooks, phase, want;
    };
    // Eight cells are reached at count thresholds: 4 gives cell 3, 9 gives 4, 10 gives 5, 49 gives
    // 6, and 50 up to 65535 stays at 7. The 2x2 pattern has four cells, so counts 4 and 100 both
    // give 3.
    const ObjectInfo stack42 = patterned(ObjectFlag::Stacked, 4, 2);
    const ObjectInfo stack22 = patterned(ObjectFlag::Stacked, 2, 2);
    const ObjectInfo fluid44 = patterned(ObjectFlag::Fluid, 4, 4);
    // Hooks are bits: 3 is both, 2 the second alone. With two columns the second hook alone stays
    // at cell 0, while three columns give it cell 2.
    const ObjectInfo hang2 = patterned(ObjectFlag::Hanging, 2, 1);
    const ObjectInfo hang3 = patterned(ObjectFlag::Hanging, 3, 1);
    // Count 10 picks cell 5, which is column 1 of row 1 when X is 4. Phase 1 skips two more rows,
    // so the index is 100 + 2 x 13 = 126.
    ObjectInfo layered = patterned(ObjectFlag::Stacked, 4, 2, 2);
    layered.layers = 2;
    layered.firstSprite = 100;
    const Row rows[] = {
        {"stack count 0", stack42, 0, 0, 0, 0},
        {"stack count 1", stack42, 1, 0, 0, 0},
        {"stack count 2", stack42, 2, 0, 0, 1},
        {"stack count 4", stack42, 4, 0, 0, 3},
        {"stack count 9", stack42, 9, 0, 0, 4},
        {"stack count 10", stack42, 10, 0, 0, 5},
        {"stack count 49", stack42, 49, 0, 0, 6},
        {"stack count 50", stack42, 50, 0, 0, 7},
        {"stack count 65535", stack42, 65535, 0, 0, 7},
        {"2x2 stack count 4", stack22, 4, 0, 0, 3},
        {"2x2 stack count 100", stack22, 100, 0, 0, 3},
        {"stack with layers and phase", layered, 10, 0, 1, 100 + 2 * ((1 * 2 + 1) * 4 + 1)},
        {"fluid 19", fluid44, 19, 0, 0, 2 * 4 + 2},
        {"fluid 21", fluid44, 21, 0, 0, 0},
        {"fluid 0", fluid44, 0, 0, 0, 0},
        {"fluid 2", fluid44, 2, 0, 0, 1 * 4 + 3},
        {"hanging X=2 both hooks", hang2, 0, 3, 0, 1},
        {"hanging X=2 second hook", hang2, 0, 2, 0, 0},
        {"hanging X=3 second hook", hang3, 0, 2, 0, 2},
        {"hanging no hook", hang3, 0, 0, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.info.spriteIndex(r.count, 0, 0, 0, r.phase, r.hooks), r.want) << r.name;

    // Every argument is past its count, so each one wraps to 1: x 4 mod 3, and y, z and phase 3
    // mod 2. The result is 2 x (7 x 3 + 1) = 44.
    ObjectInfo plain = patterned(0, 3, 2, 2);
    plain.patternZ = 2;
    plain.layers = 2;
    // F + L x ((((q Z + z) Y + y) X) + x), each pattern taken modulo its count.
    EXPECT_EQ(plain.spriteIndex(0, 4, 3, 3, 3, 0), 2u * ((((1 * 2 + 1) * 2 + 1) * 3) + 1));
}

TEST(PhaseAt, AlwaysWalkingAndStanding) {
    struct Row {
        const char* name;
        std::uint32_t flags;
        std::uint8_t phases, idle;
        // t is the time in seconds. p is the progress of a step, and the standing rows pass 1.
        double t, p;
        std::uint32_t want;
    };
    // The times near 666 and 999 ms pin the phase length to 0.333 s: with an exact third, 0.6665
    // would still be phase 1. Walking spreads p over the phases after the idle ones: with 3 phases
    // and 1 idle, 1 + floor(0.49 x 2) = 1 and 0.5 gives 2. Out-of-range input must still give a
    // valid phase.
    const Row rows[] = {
        {"always 3 phases at 0", ObjectFlag::AlwaysAnimated, 3, 0, 0.0, 1, 0},
        {"always at 332 ms", ObjectFlag::AlwaysAnimated, 3, 0, 0.332, 1, 0},
        {"always at 333 ms", ObjectFlag::AlwaysAnimated, 3, 0, 0.3335, 1, 1},
        {"always at 666 ms", ObjectFlag::AlwaysAnimated, 3, 0, 0.6665, 1, 2},
        {"always at 999 ms", ObjectFlag::AlwaysAnimated, 3, 0, 0.9995, 1, 0},
        {"always while walking", ObjectFlag::AlwaysAnimated, 3, 1, 0.5, 0.2, 1},
        {"always one phase", ObjectFlag::AlwaysAnimated, 1, 0, 5.0, 1, 0},
        {"always negative time", ObjectFlag::AlwaysAnimated, 3, 0, -1.0, 1, 0},
        {"always huge time", ObjectFlag::AlwaysAnimated, 3, 0, 1e300, 1, 0},
        {"walking below half", 0, 3, 1, 0.0, 0.49, 1},
        {"walking from half", 0, 3, 1, 0.0, 0.5, 2},
        {"walking no idle phases", 0, 3, 0, 0.0, 0.7, 2},
        {"walking all idle", 0, 3, 3, 0.0, 0.7, 2},
        {"walking one phase", 0, 1, 0, 0.0, 0.5, 0},
        {"walking negative progress", 0, 3, 1, 0.0, -4.0, 1},
        {"standing", 0, 3, 1, 7.3, 1, 0},
        {"standing two idle at 0.6 s", 0, 4, 2, 0.6, 1, 1},
        {"standing two idle at 1.1 s", 0, 4, 2, 1.1, 1, 0},
        {"standing negative time", 0, 4, 2, -0.6, 1, 0},
    };
    for (const Row& r : rows) {
        ObjectInfo o = patterned(r.flags, 1, 1, r.phases);
        o.idlePhases = r.idle;
        EXPECT_EQ(o.phaseAt(r.t, r.p), r.want) << r.name;
    }
}

// The comparison allows for float rounding, and the name tells which call failed, since the line
// reported lies in this helper.
void expectBox(const Box& b, float x, float y, float w, float h, const char* name) {
    EXPECT_FLOAT_EQ(b.x, x) << name;
    EXPECT_FLOAT_EQ(b.y, y) << name;
    EXPECT_FLOAT_EQ(b.w, w) << name;
    EXPECT_FLOAT_EQ(b.h, h) << name;
}

TEST(SpriteGeometry, PlacementAndFitting) {
    ObjectInfo one;
    ObjectInfo fine = one;
    fine.artScale = 2;
    ObjectInfo big = one;
    big.width = 2;
    big.height = 2;
    // The last two numbers are the offset of the trimmed sprite inside its full box, and the two
    // before them its size.
    const SpriteRect full64{0, 0, 0, 64, 64, 0, 0}, r20x10{0, 5, 5, 20, 10, 6, 4},
        r10x5{0, 0, 0, 10, 5, 0, 0};
    expectBox(placeSprite(fine, full64, 100, 100, 1), 68, 68, 32, 32, "art scale 2 covers the box");
    expectBox(placeSprite(fine, full64, 100, 100, 2), 36, 36, 64, 64, "art scale 2 at zoom 2");
    expectBox(placeSprite(big, r20x10, 64, 64, 1), 6, 4, 20, 10, "2x2 box at its anchor");
    // The anchor is the bottom right of the box: 32 - 32 x 1.5 = -16, and the scaled offsets 9 and
    // 6 give -7 and -10.
    expectBox(placeSprite(one, r20x10, 32, 32, 1.5f), -7, -10, 30, 15, "zoom 1.5");
    // Fitting ignores the sprite's offset and centres its pixels: (64 - 40) / 2 = 12 and (64 - 20)
    // / 2 = 22.
    expectBox(fitSprite(one, r20x10, Box{0, 0, 64, 64}, 2), 12, 22, 40, 20,
              "fitted, largest zoom 2");
    // Only zooms above 1 are cut to whole numbers; flooring 0.5 would leave nothing to draw.
    expectBox(fitSprite(one, r20x10, Box{0, 0, 10, 5}, 2), 0, 0, 10, 5, "fitted, shrunk to 0.5");
    expectBox(fitSprite(fine, full64, Box{10, 10, 32, 32}, 4), 10, 10, 32, 32,
              "fitted, art scale 2");
    // Zoom 3 leaves 5 spare units across, so the left edge 3 + 2.5 is floored to 5.
    expectBox(fitSprite(one, r10x5, Box{3, 3, 35, 35}, 8), 5, 13, 30, 15, "fitted, floor of 3.5");

    std::uint32_t top = 0, end = 0;
    // The band grows outwards to whole rows: 2.5 goes down to 2 and 7.5 goes up to 8.
    EXPECT_TRUE(bandRows(r20x10, 0.25f, 0.75f, top, end));
    EXPECT_EQ(top, 2u);
    EXPECT_EQ(end, 8u);
    expectBox(placeRows(one, r20x10, 32, 32, 1, top, end), 6, 6, 20, 6, "band rows 2 to 8");
    // Fractions outside 0 to 1 are clamped to the sprite's ten rows.
    EXPECT_TRUE(bandRows(r20x10, -3, 9, top, end));
    EXPECT_EQ(top, 0u);
    EXPECT_EQ(end, 10u);
    EXPECT_FALSE(bandRows(r20x10, 0.5f, 0.5f, top, end));
}

TEST(SpriteGeometry, TileBoxAndCreatureMeasure) {
    ObjectInfo one, big;
    big.width = big.height = 2;
    Anchor a;
    ASSERT_TRUE(fitTileBox(one, Box{10, 10, 70, 100}, a));
    EXPECT_FLOAT_EQ(a.zoom, 2);
    EXPECT_FLOAT_EQ(a.x, 77); // floor((64 + 70) / 2 + 10)
    EXPECT_FLOAT_EQ(a.y, 92);
    ASSERT_TRUE(fitTileBox(big, Box{0, 0, 32, 32}, a));
    EXPECT_FLOAT_EQ(a.zoom, 0.5f);
    EXPECT_FLOAT_EQ(a.x, 32);
    EXPECT_FALSE(fitTileBox(one, Box{0, 0, 0, 40}, a));

    const SpriteRect body{0, 0, 0, 16, 24, 8, 6};
    // Without the body flag the tile decides: 64 / 32 gives zoom 2, even though the largest zoom
    // passed is 1.
    ASSERT_TRUE(measureInBox(one, body, Box{0, 0, 64, 64}, false, 1, a));
    EXPECT_FLOAT_EQ(a.zoom, 2);
    EXPECT_FLOAT_EQ(a.x, 64);
    ASSERT_TRUE(measureInBox(one, body, Box{0, 0, 64, 64}, true, 2, a));
    EXPECT_FLOAT_EQ(a.zoom, 2); // floor(64 / 24) = 2, under the largest zoom
    // Centring the 32 wide body leaves 16 on the left; the scaled offset 16 comes off and the 64
    // wide tile is added to reach the anchor.
    EXPECT_FLOAT_EQ(a.x, 16 - 16 + 64);
    EXPECT_FLOAT_EQ(a.y, 8 - 12 + 64);
    ASSERT_TRUE(measureInBox(one, body, Box{0, 0, 64, 64}, true, 1, a));
    EXPECT_FLOAT_EQ(a.zoom, 1);
    EXPECT_FALSE(measureInBox(one, body, Box{0, 0, -5, 64}, true, 1, a));
}

TEST(SpriteGeometry, TransparencyDisplacementElevation) {
    EXPECT_EQ(applyTransparency(0xFFFFFFFFu, 128) >> 24, 127u);
    // Full transparency clears the alpha byte alone; the colour bytes stay.
    EXPECT_EQ(applyTransparency(0xFF102030u, 255), 0x00102030u);
    EXPECT_EQ(applyTransparency(0x80102030u, 0), 0x80102030u);
    EXPECT_EQ(applyTransparency(0x64000000u, 51) >> 24, 80u); // floor(100 x 204 / 255)

    ObjectInfo o;
    o.displaceX = 8;
    o.displaceY = -4;
    o.directionOffsets = {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}};
    // Without the flag the direction table is ignored; with it, the entry is added to the base: 8
    // + 5 = 13.
    EXPECT_EQ(displacement(o, 2).x, 8);
    o.flags = ObjectFlag::DirectionOffsets;
    EXPECT_EQ(displacement(o, 2).x, 13);
    EXPECT_EQ(displacement(o, 3).y, 4);
    EXPECT_EQ(displacement(o, 7).x, 15); // facings wrap at 4

    ObjectInfo table, top;
    table.elevation = 12;
    top.elevation = 30;
    top.flags = ObjectFlag::Top;
    EXPECT_EQ(addElevation(0, table), 12u);
    EXPECT_EQ(addElevation(12, table), 24u);
    // The sum is capped at 24, so 20 + 12 does not reach 32. An object flagged Top adds nothing.
    EXPECT_EQ(addElevation(20, table), 24u);
    EXPECT_EQ(addElevation(4, top), 4u);
}

} // namespace
