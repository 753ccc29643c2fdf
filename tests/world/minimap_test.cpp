// The explored map over a stand-in world link whose chunks and tiles change:
// colours of stacks, rectangles across blocks, the revision rules with their
// quarter-second refill, eviction, and the marks of modules.
#include "fake_link.hpp"
#include "tools/worldbuild/lib/world_writer.hpp"
#include "world/minimap.hpp"

#include <gtest/gtest.h>

namespace kr::world {
namespace {

// Items 100 (colour 30), 101 (215), 102 (216), 103 (no map colour).
assets::ObjectTable colourTable() {
    assets::ObjectTable t;
    t.counts[0] = 4;
    t.objects.resize(4);
    const std::uint16_t colours[] = {30, 215, 216, 40};
    for (int i = 0; i < 4; ++i) {
        t.objects[std::size_t(i)].mapColor = colours[i];
        if (i < 3) t.objects[std::size_t(i)].flags = assets::ObjectFlag::MapColor;
    }
    return t;
}

Chunk chunkOf(std::initializer_list<std::tuple<int, int, std::vector<std::uint16_t>>> tiles) {
    worldbuild::World w;
    for (const auto& [x, y, items] : tiles)
        for (std::uint16_t id : items) w.put(x, y, 7, id);
    return w.chunk(0, 0, 7);
}

struct MinimapTest : ::testing::Test {
    assets::ObjectTable objects = colourTable();
    test::FakeLink link;
};

TEST_F(MinimapTest, ColoursOfStacks) {
    link.putChunk(0, 0, 7,
                  chunkOf({{0, 0, {100}},
                           {1, 0, {100, 101}},
                           {2, 0, {100, 102}},
                           {3, 0, {100, 103}},
                           {4, 0, {103}},
                           {5, 0, {}},
                           {6, 0, {999}}}));
    Minimap m(objects, link, 16);
    EXPECT_EQ(m.colorAt(0, 0, 7), 30);
    EXPECT_EQ(m.colorAt(1, 0, 7), 215);
    EXPECT_EQ(m.colorAt(2, 0, 7), 255); // 216 is no palette colour, and it decides
    EXPECT_EQ(m.colorAt(3, 0, 7), 30);  // an item without a map colour is looked through
    EXPECT_EQ(m.colorAt(4, 0, 7), 255);
    EXPECT_EQ(m.colorAt(5, 0, 7), 255);
    EXPECT_EQ(m.colorAt(6, 0, 7), 255); // an item the table does not know
    EXPECT_EQ(m.colorAt(7, 0, 7), 255); // no tile
    EXPECT_EQ(m.blocks(), 1u);
    EXPECT_EQ(m.colorAt(-1, 0, 7), 255);
    EXPECT_EQ(m.colorAt(0, -1, 7), 255);
    EXPECT_EQ(m.colorAt(0, 0, 16), 255);
    EXPECT_EQ(m.colorAt(65536, 0, 7), 255);
    EXPECT_EQ(m.blocks(), 1u); // none of those touched a block
    EXPECT_EQ(m.made, 1u);
}

TEST_F(MinimapTest, RectanglesAcrossBlocks) {
    for (int cx = 0; cx < 3; ++cx)
        for (int cy = 0; cy < 2; ++cy) {
            worldbuild::World w;
            for (int i = 0; i < 32; ++i)
                w.put(cx * 32 + i, cy * 32 + (i * 7 + cx) % 32, 7,
                      std::uint16_t(100 + (i + cy) % 2));
            link.putChunk(cx, cy, 7, w.chunk(cx, cy, 7));
        }
    Minimap m(objects, link, 64);
    std::vector<std::uint8_t> out;
    for (auto [x0, y0, w, h] : {std::array{5, 3, 80, 50},
                                {-40, -7, 80, 20},
                                {31, 31, 2, 2},
                                {0, 0, 96, 64},
                                {90, 60, 30, 30}}) {
        m.copyRect(x0, y0, 7, w, h, out);
        ASSERT_EQ(out.size(), std::size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(out[std::size_t(y * w + x)], m.colorAt(x0 + x, y0 + y, 7))
                    << x0 + x << "," << y0 + y;
    }
    m.copyRect(-40, 0, 7, 80, 1, out);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(out[std::size_t(x)], 255);
    m.copyRect(0, 0, 7, 0, 10, out);
    EXPECT_TRUE(out.empty());
    m.copyRect(0, 0, 7, -5, 10, out);
    EXPECT_TRUE(out.empty());
    m.copyRect(0, 0, 7, 1 << 16, 1 << 16, out); // beyond the cap: refused, not allocated
    EXPECT_TRUE(out.empty());
    m.copyRect(0, 0, 16, 4, 4, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(16, 255));
    std::size_t before = m.blocks();
    m.copyRect(2147483000, 0, 7, 600, 1, out); // past the world's last chunk
    EXPECT_EQ(out, std::vector<std::uint8_t>(600, 255));
    EXPECT_EQ(m.blocks(), before);
}

// A chunk arrives, then one of its tiles changes: each bumps a revision, and
// the block follows a quarter of a second after its last fill.
TEST_F(MinimapTest, RevisionsOfAChunkAndATile) {
    Minimap m(objects, link, 16);
    m.clock = 10;
    EXPECT_EQ(m.colorAt(3, 3, 7), 255);
    EXPECT_FALSE(m.block(0, 0, 7).present);
    EXPECT_EQ(m.made, 1u);
    m.colorAt(3, 3, 7); // unchanged world: no fill
    EXPECT_EQ(m.made, 1u);
    EXPECT_EQ(m.version, 1u);

    link.putChunk(0, 0, 7, chunkOf({{3, 3, {100}}})); // chunk revision
    m.clock = 10.2; // too soon after the last fill: the block lags
    EXPECT_EQ(m.colorAt(3, 3, 7), 255);
    EXPECT_EQ(m.made, 1u);
    m.clock = 10.25;
    EXPECT_EQ(m.colorAt(3, 3, 7), 30);
    EXPECT_TRUE(m.block(0, 0, 7).present);
    EXPECT_EQ(m.made, 2u);
    EXPECT_EQ(m.version, 2u);
    EXPECT_EQ(link.loads, 2);

    link.held(0, 0, 7)->items[0].id = 101; // a tile update
    ++link.tileRev;
    m.clock = 10.4;
    EXPECT_EQ(m.colorAt(3, 3, 7), 30);
    m.clock = 10.5;
    EXPECT_EQ(m.colorAt(3, 3, 7), 215);
    EXPECT_EQ(m.version, 3u);

    ++link.tileRev; // revisions move, the bytes stay the same
    m.clock = 11;
    EXPECT_EQ(m.colorAt(3, 3, 7), 215);
    EXPECT_EQ(m.made, 4u);
    EXPECT_EQ(m.version, 3u);

    link.dropChunk(0, 0, 7); // gone again: presence changed
    m.clock = 12;
    EXPECT_EQ(m.colorAt(3, 3, 7), 255);
    EXPECT_EQ(m.version, 4u);
}

TEST_F(MinimapTest, CapacityOneFillsOnEveryLookup) {
    Minimap m(objects, link, 0);
    for (int i = 0; i < 6; ++i) m.block(i % 2, 0, 7);
    EXPECT_EQ(m.made, 6u);
    EXPECT_EQ(m.blocks(), 1u);
    Minimap two(objects, link, 2);
    for (int i = 0; i < 6; ++i) two.block(i % 2, 0, 7);
    EXPECT_EQ(two.made, 2u);
    two.block(2, 0, 7); // drops (0, 0), the least recently used
    two.block(1, 0, 7);
    EXPECT_EQ(two.made, 3u);
    two.block(0, 0, 7);
    EXPECT_EQ(two.made, 4u);
}

TEST_F(MinimapTest, Marks) {
    Minimap m(objects, link, 4);
    EXPECT_EQ(m.mark(1, 10, 10, 7, 20, 0, "a"), 1);
    EXPECT_EQ(m.mark(2, 12, 10, 7, 216, 1, "b"), 2);
    EXPECT_EQ(m.mark(1, 11, 14, 7, 5, 0, "c"), 3);
    EXPECT_EQ(m.marks()[1].color, 215);
    EXPECT_EQ(m.marks()[1].edge, 1);
    EXPECT_EQ(m.markNear(11, 11, 7, 1), 2); // two within reach: the later one
    EXPECT_EQ(m.markNear(11, 11, 7, 3), 3);
    EXPECT_EQ(m.markNear(11, 11, 8, 3), 0);
    EXPECT_EQ(m.markNear(30, 30, 7, 3), 0);
    EXPECT_FALSE(m.unmark(2, 1)); // another owner's
    EXPECT_TRUE(m.unmark(2, 2));
    EXPECT_FALSE(m.unmark(2, 2));
    for (int i = 0; i < 254; ++i) ASSERT_NE(m.mark(1, i, 0, 7, 1, 0, ""), 0);
    EXPECT_EQ(m.mark(1, 0, 0, 7, 1, 0, "one too many"), 0);
    EXPECT_NE(m.mark(3, 0, 0, 7, 1, 0, "another module"), 0);
    m.unmarkOwner(1);
    ASSERT_EQ(m.marks().size(), 1u);
    EXPECT_EQ(m.marks()[0].owner, 3);
    EXPECT_EQ(m.mark(1, 0, 0, 7, 1, 0, "again"), 259); // ids are never reused
}

} // namespace
} // namespace kr::world
