// The world-map pack: indexes read or refused, rectangles of blocks written
// by the builder read back across blocks and levels, missing and damaged
// blocks, floors the index does not name, and failures to open.
#include "tools/worldbuild/lib/world_map_builder.hpp"
#include "world/world_map.hpp"
#include "world_test_util.hpp"

#include <gtest/gtest.h>

namespace kr::world {
namespace {

using namespace worldbuild;

// Puts the seven fixed bytes in front: the magic, the version at byte 4 and the 8 at byte 6. The
// caller's bytes then start with the level count and the entry count, followed by nine bytes an
// entry: the floor and four little-endian 16-bit numbers.
kw::Bytes index(std::initializer_list<int> bytes) {
    kw::Bytes out = {'K', 'R', 'W', 'M', 1, 0, 8};
    for (int b : bytes) out.push_back(std::uint8_t(b));
    return out;
}

TEST(WorldMapIndex, ReadOrRefused) {
    // Each of these three indexes is valid but for one overwritten byte, so a refusal can only
    // come from that byte.
    kw::Bytes wrongMagic = index({4, 0});
    wrongMagic[3] = 'X';
    kw::Bytes version2 = index({4, 0});
    version2[4] = 2;
    kw::Bytes byte6 = index({4, 0});
    byte6[6] = 7;
    struct Case {
        const char* what;
        kw::Bytes bytes;
        bool ok;
        int levels;
        std::size_t entries;
    } cases[] = {
        {"eight bytes, no entry count", index({4}), false, 0, 0},
        {"no entries", index({4, 0}), true, 4, 0},
        {"one entry", index({3, 1, 7, 1, 0, 2, 0, 3, 0, 0xFF, 0xFF}), true, 3, 1},
        {"bytes after the entries", index({3, 1, 7, 1, 0, 2, 0, 3, 0, 4, 0, 9, 9}), true, 3, 1},
        {"an entry cut short", index({3, 1, 7, 1, 0, 2, 0, 3, 0, 4}), false, 0, 0},
        {"level count 0", index({0, 0}), false, 0, 0},
        {"level count 9", index({9, 0}), false, 0, 0},
        {"level count 8", index({8, 0}), true, 8, 0},
        {"another magic", wrongMagic, false, 0, 0},
        {"version 2", version2, false, 0, 0},
        {"byte 6 is not 8", byte6, false, 0, 0},
        {"nothing", {}, false, 0, 0},
    };
    for (const Case& c : cases) {
        WorldMap m;
        ASSERT_TRUE(m.readIndex(index({2, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0}))); // something to keep
        // The map already holds two levels and one entry. A good index has to replace them, not
        // add to them: "no entries" must end with 0 entries, while a refused index leaves the 2
        // and the 1.
        EXPECT_EQ(m.readIndex(c.bytes), c.ok) << c.what;
        EXPECT_EQ(m.levels(), c.ok ? c.levels : 2) << c.what; // a refusal changes nothing
        EXPECT_EQ(m.entries().size(), c.ok ? c.entries : 1u) << c.what;
    }
    WorldMap m;
    ASSERT_TRUE(m.readIndex(index({3, 1, 7, 1, 0, 2, 0, 3, 0, 0xFF, 0xFF})));
    EXPECT_EQ(m.entries()[0].floor, 7);
    // The numbers are signed, so the bytes FF FF read as -1.
    EXPECT_EQ(m.entries()[0].numbers, (std::array<std::int16_t, 4>{1, 2, 3, -1}));
}

TEST(WorldMapIndex, NamesLevelsAndAFreshMap) {
    EXPECT_EQ(WorldMap::blockName(0, 7, 3, 12), "worldmap/0/7/3_12");
    EXPECT_EQ(WorldMap::blockName(2, 7, 13, 40), "worldmap/2/7/13_40");
    // The level is the smallest one whose cell, 2^level tiles wide, covers the given number of
    // tiles: 4 gives 2, and 5 already needs 3. Zero tiles give level 0.
    for (auto [tiles, level] :
         {std::pair{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {0, 0}})
        EXPECT_EQ(worldMapLevel(tiles), level) << tiles;
    WorldMap m;
    EXPECT_FALSE(m.loaded());
    // Before an index is read the map reports four levels, has nothing loaded and fills each cell
    // it is asked for with 255.
    EXPECT_EQ(m.levels(), 4);
    EXPECT_EQ(m.pieces(), 0u);
    std::vector<std::uint8_t> out;
    m.copyRect(0, 7, 0, 0, 3, 2, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(6, 255));
    EXPECT_TRUE(m.block(0, 7, 0, 0).empty());
}

// A pack of hand-made blocks: floor 7 with level-0 blocks (0, 0) and (1, 0),
// whose cell (x, y) holds (x + 2y) mod 200 (block (1, 0) adds 1), a level-1
// block (0, 0) of 9s; floor 8 one block with a 30 at (10, 10); and blocks
// the index does not describe: floor 9 of 65535 bytes, floor 7 (5, 5) of 1s.
struct PackOnDisk : ::testing::Test {
    test::TempDir dir;
    std::string path;

    // Cells are stored row by row, so (x, y) is byte y * 256 + x. The remainder by 200 keeps the
    // values below 255, so a drawn cell cannot pass for an undrawn one.
    static std::vector<std::uint8_t> pattern(int add) {
        std::vector<std::uint8_t> b(WorldMap::kBlockBytes);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                b[std::size_t(y * 256 + x)] = std::uint8_t((x + 2 * y + add) % 200);
        return b;
    }
    void SetUp() override {
        std::vector<std::uint8_t> eight(WorldMap::kBlockBytes, 255);
        eight[10 * 256 + 10] = 30;
        // Each floor lists its levels, and each level its blocks by position. Floor 8 has an empty
        // level 1.
        std::vector<WorldMapFloor> floors = {
            {7,
             {{{{0, 0}, pattern(0)}, {{1, 0}, pattern(1)}},
              {{{0, 0}, std::vector<std::uint8_t>(WorldMap::kBlockBytes, 9)}}}},
            {8, {{{{0, 0}, eight}}, {}}},
        };
        kw::packer::PackWriter pack;
        std::string error;
        ASSERT_TRUE(addWorldMap(floors, 2, pack, error)) << error;
        // These two blocks go into the pack directly, after addWorldMap has written the index, so
        // the index does not describe them. The first is one byte short of a full block.
        ASSERT_TRUE(pack.add(WorldMap::blockName(0, 9, 0, 0), 0, kw::Bytes(65535, 7), {}, error));
        ASSERT_TRUE(pack.add(WorldMap::blockName(0, 7, 5, 5), 0, kw::Bytes(65536, 1), {}, error));
        path = dir.write("map.pack", pack.pack());
    }
};

TEST_F(PackOnDisk, RectanglesAcrossBlocksAndLevels) {
    WorldMap map;
    std::string error;
    ASSERT_TRUE(map.open(path, error)) << error;
    EXPECT_TRUE(map.loaded());
    EXPECT_EQ(map.levels(), 2);
    ASSERT_EQ(map.entries().size(), 2u);
    // Floor 7 has level-0 blocks (0, 0) and (1, 0): the lowest block x and y come first, then the
    // highest.
    EXPECT_EQ(map.entries()[0].numbers, (std::array<std::int16_t, 4>{0, 0, 1, 0}));
    std::vector<std::uint8_t> out;
    // The first rectangle crosses the seam at x = 256, the second starts at negative coordinates,
    // and the third leaves the drawn area on the right at 512 and at the bottom at 256.
    for (auto [x0, y0, w, h] : {std::array{250, 3, 20, 4}, {-10, -2, 30, 5}, {500, 250, 30, 10}}) {
        map.copyRect(0, 7, x0, y0, w, h, out);
        ASSERT_EQ(out.size(), std::size_t(w * h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int tx = x0 + x, ty = y0 + y;
                // tx / 256 is the block's number and equals what pattern added to it. Cell (256,
                // 3) is the first column of block (1, 0): 0 + 6 + 1 = 7.
                int expected = tx < 0 || ty < 0 || ty >= 256 || tx >= 512
                                   ? 255
                                   : (tx % 256 + 2 * ty + tx / 256) % 200;
                ASSERT_EQ(out[std::size_t(y * w + x)], expected) << tx << "," << ty;
            }
        }
    }
    map.copyRect(0, 7, -10, 0, 20, 1, out);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(out[std::size_t(x)], 255);
    // The level-1 block covers cells 0 to 255, so 254 and 255 are drawn, while 256 and 257 belong
    // to a block the pack does not have.
    map.copyRect(1, 7, 254, 0, 4, 1, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{9, 9, 255, 255}));
    map.copyRect(0, 7, 0, 0, 0, 5, out);
    EXPECT_TRUE(out.empty());
    // 2^16 times 2^16 is 2^32, which is 0 in 32 bits. Such a rectangle yields an empty result.
    map.copyRect(0, 7, 0, 0, 1 << 16, 1 << 16, out);
    EXPECT_TRUE(out.empty());
    // Two level-0 blocks and one level-1 block were loaded. Reading a block again, or asking for a
    // missing one, does not raise the count.
    EXPECT_EQ(map.pieces(), 3u);
}

TEST_F(PackOnDisk, FloorsWithoutAnEntryAndBadBlocks) {
    WorldMap map;
    std::string error;
    ASSERT_TRUE(map.open(path, error));
    std::vector<std::uint8_t> out;
    map.copyRect(0, 9, 0, 0, 2, 2, out); // blocks exist, the index does not name floor 9
    EXPECT_EQ(out, std::vector<std::uint8_t>(4, 255));
    std::uint64_t pieces = map.pieces();
    EXPECT_TRUE(map.block(0, 9, 0, 0).empty()); // 65535 bytes: nothing drawn
    // Asked a second time, the damaged block must still be empty and still not count as a piece.
    EXPECT_TRUE(map.block(0, 9, 0, 0).empty());
    EXPECT_EQ(map.pieces(), pieces);
    EXPECT_TRUE(map.block(0, 7, 9, 9).empty()); // missing
    EXPECT_TRUE(map.block(0, 7, -1, 0).empty());
    // block looks a block up by its name, so it finds (5, 5) although that lies outside the range
    // the index gives for floor 7.
    EXPECT_EQ(map.block(0, 7, 5, 5).size(), 65536u);
    EXPECT_EQ(map.pieces(), pieces + 1);
    EXPECT_EQ(map.block(0, 8, 0, 0)[10 * 256 + 10], 30);
}

TEST_F(PackOnDisk, OpenFailures) {
    WorldMap map;
    std::string error;
    EXPECT_FALSE(map.open(dir.file("none.pack"), error));
    EXPECT_EQ(error, "cannot read the pack " + dir.file("none.pack"));
    kw::packer::PackWriter other;
    // A readable pack without a world-map index fails with a different text from a pack that
    // cannot be read.
    ASSERT_TRUE(other.add("something", 0, kw::Bytes(10, 1), {}, error));
    std::string noIndex = dir.write("other.pack", other.pack());
    EXPECT_FALSE(map.open(noIndex, error));
    EXPECT_EQ(error, noIndex + " has no world map");
    EXPECT_FALSE(map.loaded());
    ASSERT_TRUE(map.open(path, error));
    EXPECT_FALSE(map.open(noIndex, error)); // a failed open leaves nothing loaded
    EXPECT_FALSE(map.loaded());
    std::vector<std::uint8_t> out;
    // Blocks of the pack opened before must not show through after the failed open.
    map.copyRect(0, 7, 0, 0, 2, 2, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(4, 255));
}

} // namespace
} // namespace kr::world
