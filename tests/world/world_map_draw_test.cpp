// The world map drawn by the builder from a small world over an object
// table: level 0 is the explored map of the same world, and each coarser
// level keeps the most frequent colour of four cells.
#include "tools/worldbuild/lib/world_map_builder.hpp"
#include "world/file_source.hpp"
#include "world/minimap.hpp"
#include "world/world_map.hpp"
#include "world_test_util.hpp"

#include <gtest/gtest.h>

namespace kr::world {
namespace {

using namespace worldbuild;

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
    for (auto [x, y, id] : {std::tuple{0, 0, 101},
                            {1, 0, 101},
                            {0, 1, 100},
                            {1, 1, 102},
                            {2, 0, 0},
                            {3, 0, 0},
                            {2, 1, 0},
                            {3, 1, 102},
                            {4, 0, 100},
                            {5, 0, 101},
                            {4, 1, 101},
                            {5, 1, 100}}) {
        w.erase(x, y, 7);
        if (id) w.put(x, y, 7, std::uint16_t(id));
    }
    w.put(10, 10, 8, 100);
    return w;
}

struct DrawnPack : ::testing::Test {
    test::TempDir dir;
    assets::ObjectTable objects = colours();
    World world = smallWorld();
    std::string path;

    void SetUp() override {
        kw::packer::PackWriter pack;
        std::string error;
        ASSERT_TRUE(addWorldMap(drawWorldMap(world, objects, 4), 4, pack, error)) << error;
        path = dir.write("map.pack", pack.pack());
    }
};

TEST_F(DrawnPack, LevelZeroIsTheExploredMap) {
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
    for (auto [x0, y0, w, h] :
         {std::array{0, 0, 300, 300}, {-10, 250, 40, 20}, {250, -3, 20, 60}}) {
        map.copyRect(0, 7, x0, y0, w, h, a);
        explored.copyRect(x0, y0, 7, w, h, b);
        ASSERT_EQ(a, b) << x0 << "," << y0;
    }
    map.copyRect(0, 7, -10, 0, 20, 1, a);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(a[std::size_t(x)], 255);
    EXPECT_GT(map.pieces(), 0u);
}

TEST_F(DrawnPack, CoarserLevels) {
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

} // namespace
} // namespace kr::world
