// The world-map pack: indexes read or refused, a pack drawn by the builder
// from a small world and read back at every level, against the explored map
// of the same world at level 0 and hand-made cells above it.
#include "tools/worldbuild/lib/world_map_builder.hpp"
#include "world/file_source.hpp"
#include "world/minimap.hpp"
#include "world/world_map.hpp"
#include "world_test_util.hpp"

#include <gtest/gtest.h>

namespace kr::world {
namespace {

using namespace worldbuild;

kw::Bytes index(std::initializer_list<int> bytes) {
    kw::Bytes out = {'K', 'R', 'W', 'M', 1, 0, 8};
    for (int b : bytes) out.push_back(std::uint8_t(b));
    return out;
}

TEST(WorldMapIndex, ReadOrRefused) {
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
        EXPECT_EQ(m.readIndex(c.bytes), c.ok) << c.what;
        EXPECT_EQ(m.levels(), c.ok ? c.levels : 2) << c.what; // a refusal changes nothing
        EXPECT_EQ(m.entries().size(), c.ok ? c.entries : 1u) << c.what;
    }
    WorldMap m;
    ASSERT_TRUE(m.readIndex(index({3, 1, 7, 1, 0, 2, 0, 3, 0, 0xFF, 0xFF})));
    EXPECT_EQ(m.entries()[0].floor, 7);
    EXPECT_EQ(m.entries()[0].numbers, (std::array<std::int16_t, 4>{1, 2, 3, -1}));
}

TEST(WorldMapIndex, NamesLevelsAndAFreshMap) {
    EXPECT_EQ(WorldMap::blockName(0, 7, 3, 12), "worldmap/0/7/3_12");
    EXPECT_EQ(WorldMap::blockName(2, 7, 13, 40), "worldmap/2/7/13_40");
    for (auto [tiles, level] : {std::pair{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {0, 0}})
        EXPECT_EQ(worldMapLevel(tiles), level) << tiles;
    WorldMap m;
    EXPECT_FALSE(m.loaded());
    EXPECT_EQ(m.levels(), 4);
    EXPECT_EQ(m.pieces(), 0u);
    std::vector<std::uint8_t> out;
    m.copyRect(0, 7, 0, 0, 3, 2, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(6, 255));
    EXPECT_TRUE(m.block(0, 7, 0, 0).empty());
}

// Items 100 (colour 30), 101 (colour 60), 102 (colour 90).
assets::ObjectTable colours() {
    assets::ObjectTable t;
    t.counts[0] = 3;
    t.objects.resize(3);
    for (int i = 0; i < 3; ++i) {
        t.objects[std::size_t(i)].flags = assets::ObjectFlag::MapColor;
        t.objects[std::size_t(i)].mapColor = std::uint16_t(30 * (i + 1));
    }
    return t;
}

// A world over two level-0 blocks across on floor 7, a little on floor 8.
World smallWorld() {
    World w;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            if ((x * 7 + y * 3) % 11 != 0) w.put(x, y, 7, std::uint16_t(100 + (x / 3 + y / 5) % 3));
    // Hand-made 2x2 cells for level 1 at cells (0, 0), (1, 0) and (2, 0); id 0 no tile.
    for (auto [x, y, id] : {std::tuple{0, 0, 101}, {1, 0, 101}, {0, 1, 100}, {1, 1, 102},
                            {2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {3, 1, 102},
                            {4, 0, 100}, {5, 0, 101}, {4, 1, 101}, {5, 1, 100}}) {
        w.erase(x, y, 7);
        if (id) w.put(x, y, 7, std::uint16_t(id));
    }
    w.put(10, 10, 8, 100);
    return w;
}

struct PackOnDisk : ::testing::Test {
    test::TempDir dir;
    assets::ObjectTable objects = colours();
    World world = smallWorld();
    std::string path;

    void SetUp() override {
        kw::packer::PackWriter pack;
        std::string error;
        ASSERT_TRUE(addWorldMap(drawWorldMap(world, objects, 4), 4, pack, error)) << error;
        kw::Bytes bad(65535, 7); // a block of the wrong size
        ASSERT_TRUE(pack.add(WorldMap::blockName(0, 9, 0, 0), 0, bad, {}, error));
        ASSERT_TRUE(pack.add(WorldMap::blockName(0, 7, 5, 5), 0, kw::Bytes(65536, 1), {}, error));
        path = dir.write("map.pack", pack.pack());
    }
};

TEST_F(PackOnDisk, LevelZeroIsTheExploredMap) {
    WorldMap map;
    std::string error;
    ASSERT_TRUE(map.open(path, error)) << error;
    EXPECT_TRUE(map.loaded());
    EXPECT_EQ(map.levels(), 4);
    ASSERT_EQ(map.entries().size(), 2u);
    EXPECT_EQ(map.entries()[0].numbers, (std::array<std::int16_t, 4>{0, 0, 1, 1}));
    FileSource file;
    kw::Bytes bytes = world.worldFile();
    ASSERT_TRUE(file.worldFile().openBytes(bytes, "w", error));
    Minimap explored(objects, file, 512);
    std::vector<std::uint8_t> a, b;
    for (auto [x0, y0, w, h] : {std::array{0, 0, 300, 300}, {-10, 250, 40, 20}, {250, -3, 20, 60}}) {
        map.copyRect(0, 7, x0, y0, w, h, a);
        explored.copyRect(x0, y0, 7, w, h, b);
        ASSERT_EQ(a, b) << x0 << "," << y0;
    }
    map.copyRect(0, 7, -10, 0, 20, 1, a);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(a[std::size_t(x)], 255);
    EXPECT_GT(map.pieces(), 0u);
}

TEST_F(PackOnDisk, CoarserLevels) {
    WorldMap map;
    std::string error;
    ASSERT_TRUE(map.open(path, error));
    std::vector<std::uint8_t> out;
    map.copyRect(1, 7, 0, 0, 3, 1, out);
    // (60, 60, 30, 90) -> 60; (255, 255, 255, 90) -> 90; (30, 60, 60, 30) -> the first, 30.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{60, 90, 30}));
    for (int level = 1; level < 4; ++level) {
        map.copyRect(level, 7, 0, 0, 300 >> level, 300 >> level, out);
        int drawn = 0;
        for (std::uint8_t c : out) drawn += c != 255;
        EXPECT_GT(drawn, (300 >> level) * (300 >> level) / 2) << level;
    }
    map.copyRect(4, 7, 0, 0, 4, 4, out); // no such level in the pack
    EXPECT_EQ(out, std::vector<std::uint8_t>(16, 255));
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
    EXPECT_TRUE(map.block(0, 9, 0, 0).empty());
    EXPECT_EQ(map.pieces(), pieces);
    EXPECT_TRUE(map.block(0, 7, 9, 9).empty()); // missing
    EXPECT_TRUE(map.block(0, 7, -1, 0).empty());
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
    ASSERT_TRUE(other.add("something", 0, kw::Bytes(10, 1), {}, error));
    std::string noIndex = dir.write("other.pack", other.pack());
    EXPECT_FALSE(map.open(noIndex, error));
    EXPECT_EQ(error, noIndex + " has no world map");
    EXPECT_FALSE(map.loaded());
    ASSERT_TRUE(map.open(path, error));
    EXPECT_FALSE(map.open(noIndex, error)); // a failed open leaves nothing loaded
    EXPECT_FALSE(map.loaded());
    std::vector<std::uint8_t> out;
    map.copyRect(0, 7, 0, 0, 2, 2, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(4, 255));
}

} // namespace
} // namespace kr::world
