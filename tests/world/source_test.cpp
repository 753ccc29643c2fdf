// The base behaviour of a world source, and the overlay passing a world
// link's answers through (a scripted stand-in for the link).
#include "fake_link.hpp"
#include "world/overlay.hpp"

#include <gtest/gtest.h>

namespace kr::world {
namespace {

// A source that knows only effectsAt: two effects on (3, 2), one on (1, 4).
struct EffectsOnly : Source {
    // Counts the tiles that the base effectsIn asks for, which lets the tests measure its cost as
    // well as its result.
    int calls = 0;
    bool chunk(int, int, int, Chunk&) override { return false; }
    void effectsAt(int x, int y, int z, std::vector<TileEffect>& out) override {
        ++calls;
        if (z != 7) return;
        if (x == 3 && y == 2) {
            out.push_back({10, 0, 0, 0, 0});
            out.push_back({11, 0, 0, 0, 0});
        }
        if (x == 1 && y == 4) out.push_back({12, 0, 0, 0, 0});
    }
};

TEST(SourceBase, EffectsInVisitsRowByRow) {
    EffectsOnly s;
    std::vector<PlacedEffect> out(1); // appended to, never cleared
    s.effectsIn(7, 0, 0, 5, 5, out);
    // One element was there before and three effects are added, so the results begin at index 1.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1].effect.effect, 10);
    EXPECT_EQ(out[2].effect.effect, 11);
    EXPECT_EQ(out[3].effect.effect, 12);
    EXPECT_EQ(out[3].x, 1);
    EXPECT_EQ(out[3].y, 4);
    // Both edges belong to the rectangle: columns 0 to 5 and rows 0 to 5 make 6 x 6 = 36 lookups.
    EXPECT_EQ(s.calls, 36);
    out.clear();
    s.effectsIn(7, 5, 0, 0, 5, out);
    s.effectsIn(7, 0, 5, 5, 0, out);
    s.effectsIn(8, 0, 0, 5, 5, out);
    EXPECT_TRUE(out.empty());
    // The world ends at 0 and 65535: a rectangle reaching past it costs no more.
    s.calls = 0;
    s.effectsIn(7, -100, -100, 3, 2, out);
    // Cut to the world, the rectangle is columns 0 to 3 and rows 0 to 2, so 4 x 3 = 12 lookups,
    // the last of which finds the two effects on (3, 2).
    EXPECT_EQ(s.calls, 12);
    EXPECT_EQ(out.size(), 2u);
    s.calls = 0;
    s.effectsIn(7, 65535, 65535, 2147483647, 2147483647, out);
    // Only the corner tile (65535, 65535) is left. Without the cut each side would span over two
    // billion tiles.
    EXPECT_EQ(s.calls, 1);
}

TEST(SourceBase, AnswersOfASourceThatKnowsNothing) {
    // This source overrides just chunk and effectsAt, so the answers below are the defaults that
    // any source inherits.
    EffectsOnly s;
    std::vector<CreatureView> views;
    s.creaturesAt(3, 2, 7, views);
    EXPECT_TRUE(views.empty());
    std::uint8_t color = 215;
    EXPECT_EQ(s.selfLight(color), 0);
    EXPECT_EQ(color, 215);
    EXPECT_EQ(s.selfHealthPercent(), 100);
    EXPECT_EQ(s.targetId(), 0u);
    EXPECT_EQ(s.followId(), 0u);
    EXPECT_EQ(s.selfEffects(), nullptr);
    EXPECT_EQ(s.texts(), nullptr);
    EXPECT_EQ(s.speeches(), nullptr);
    EXPECT_EQ(s.missiles(), nullptr);
    EXPECT_EQ(s.chunkRevision(), 0u);
    Chunk c;
    EXPECT_FALSE(s.loadChunk(0, 0, 7, c));
}

TEST(OverlayOverLink, PassesTheLinksAnswersThrough) {
    test::FakeLink link;
    link.target = 77;
    link.follow = 78;
    link.health = 40;
    link.light = 6;
    link.lightColor = 30;
    link.selfList = {5};
    link.putChunk(1, 2, 7, Chunk());
    Overlay o;
    o.setInner(&link);
    EXPECT_EQ(o.chunkRevision(), link.chunkRev);
    EXPECT_EQ(o.tileRevision(), link.tileRev);
    // The link's counter moves without the overlay being told, so the overlay has to ask the link
    // each time instead of keeping a copy.
    ++link.tileRev;
    EXPECT_EQ(o.tileRevision(), link.tileRev);
    EXPECT_EQ(o.targetId(), 77u);
    EXPECT_EQ(o.followId(), 78u);
    EXPECT_EQ(o.selfHealthPercent(), 40);
    std::uint8_t color = 215;
    EXPECT_EQ(o.selfLight(color), 6);
    EXPECT_EQ(color, 30);
    // Comparing addresses shows that the link's own lists are handed on, not copies of them.
    EXPECT_EQ(o.missiles(), &link.missileList);
    EXPECT_EQ(o.speeches(), &link.speechList);
    EXPECT_EQ(o.texts(), &link.textList);
    EXPECT_EQ(o.selfEffects(), &link.selfList);
    Chunk c;
    EXPECT_TRUE(o.loadChunk(1, 2, 7, c));
    EXPECT_EQ(link.loads, 1);
    EXPECT_FALSE(o.chunk(-1, 2, 7, c));
    o.attach(Bearer::player(), 6, 0, 1);
    // An attachment makes the overlay build a merged list, 5 from the link and then its own 6,
    // while the link's list stays as it was.
    EXPECT_EQ(*o.selfEffects(), (std::vector<std::uint16_t>{5, 6}));
    EXPECT_EQ(link.selfList, (std::vector<std::uint16_t>{5}));
}

// A link whose own effects are sorted; the overlay's go after them on a tile.
struct LinkEffects : test::FakeLink {
    // Replaces the lookup tile by tile with a ready list, one effect on (4, 1) and one on (4, 4),
    // already in row order.
    void effectsIn(int z, int x0, int y0, int x1, int y1, std::vector<PlacedEffect>& out) override {
        if (z == 7 && x0 <= 4 && x1 >= 4 && y0 <= 4 && y1 >= 4) {
            out.push_back({4, 1, {1, 0, 1, 9, 0}});
            out.push_back({4, 4, {2, 0, 1, 9, 0}});
        }
    }
};

TEST(OverlayOverLink, InnerEffectsComeFirstOnATile) {
    LinkEffects link;
    Overlay o;
    o.setInner(&link);
    o.addEffect(4, 4, 7, 3);
    o.addEffect(0, 4, 7, 4);
    o.addEffect(4, 0, 7, 5);
    std::vector<PlacedEffect> out;
    o.effectsIn(7, 0, 0, 8, 8, out);
    ASSERT_EQ(out.size(), 5u);
    // Row 0 has 5, row 1 has 1, and row 4 has 4 in column 0, then 2 and 3 together in column 4.
    // Appending one list to the other would not give this; the two must be merged by row and
    // column.
    int order[] = {5, 1, 4, 2, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i].effect.effect, order[i]) << i;
    // The fade class tells the two sources apart on the shared tile: the link's effect carries 1,
    // the overlay's own 0.
    EXPECT_EQ(out[3].effect.fadeClass, 1);
    EXPECT_EQ(out[4].effect.fadeClass, 0);
}

} // namespace
} // namespace kr::world
