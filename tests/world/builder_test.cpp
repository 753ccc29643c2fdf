// The readable world source and the demo world built from it: what the text
// places, how it reports a bad line, and the demo world served by the file
// source: every chunk as built, creatures where placed, passages between
// floors that land on walkable tiles, and room to walk in every direction.
#include "tools/worldbuild/lib/demo_world.hpp"
#include "world/file_source.hpp"
#include "world/minimap.hpp"
#include "world/world_map.hpp"
#include "world_test_util.hpp"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <set>

namespace kr::world {
namespace {

using namespace worldbuild;

// Rows run east from the map line's corner and further rows run south, so with the corner at 10,20
// the first row covers x 10 to 12 at y 20, and the $ of the second row falls on 12,21. Blocks are
// applied in the order of the text: the second map clears a tile the first one laid.
TEST(WorldText, MapsLegendsAndCreatures) {
    WorldSource src;
    std::string error;
    ASSERT_TRUE(readWorldText("item grass 100\n"
                              "item coin 140\n"
                              "item wall 122\n"
                              "legend . grass\n"
                              "legend $ + coin*25\n"
                              "legend # grass wall\n"
                              "legend x clear\n"
                              "map 10 20 7\n"
                              ".#.\n"
                              "  $\n"
                              "end\n"
                              "map 12 20 7\n"
                              "x\n"
                              "end\n"
                              "map 11 21 7\n"
                              "$\n"
                              "end\n"
                              "type 3 npc 2 1 2 3 4 5 Ana da Silva\n"
                              "place 3 10 20 7 6\n"
                              "walk 3 7 10 20 12 20\n",
                              src, error))
        << error;
    const World::Tile* t = src.world.find(10, 20, 7);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->items.size(), 1u);
    EXPECT_EQ(t->items[0].id, 100);
    // The legend of # names grass and wall, so one character stacks two items, the ground first.
    EXPECT_EQ(src.world.find(11, 20, 7)->items.size(), 2u);
    EXPECT_EQ(src.world.find(12, 20, 7), nullptr);       // cleared again
    EXPECT_EQ(src.world.find(10, 21, 7), nullptr);       // a blank leaves the tile alone
    // The + in the legend of $ adds to what the tile holds instead of replacing it. Here no
    // earlier block laid a tile, and the coin becomes the tile's first item.
    const World::Tile* coin = src.world.find(11, 21, 7); // on top of nothing
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(coin->items[0].value, 25);
    ASSERT_EQ(src.types.size(), 1u);
    EXPECT_EQ(src.types[0].name, "Ana da Silva");
    // The four colours after the look are packed with the first in the lowest byte: 1, 2, 3, 4
    // give 0x04030201. The fifth number is the addons, and the rest of the line is the name,
    // blanks included.
    EXPECT_EQ(src.types[0].colors, 0x04030201u);
    ASSERT_EQ(src.placements.size(), 1u);
    // The text says 6; a facing is taken modulo 4, so 6 becomes 2.
    EXPECT_EQ(src.placements[0].facing, 2);
    std::vector<Walker> walkers = readWalkers(src.creatureFile());
    ASSERT_EQ(walkers.size(), 1u);
    EXPECT_EQ(walkers[0].type, 3);
    // In the walk line, 3 is the type and 7 the floor; the remaining numbers pair up as x and y.
    EXPECT_EQ(walkers[0].route, (std::vector<std::pair<int, int>>{{10, 20}, {12, 20}}));

    // The creature file it writes reads back in the file source, walkers skipped.
    FileSource s;
    s.parseCreatures(src.creatureFile());
    // parseCreatures does not raise this flag, and creaturesAt answers nothing while it is off.
    s.creatures = true;
    std::vector<CreatureView> views;
    s.creaturesAt(10, 20, 7, views);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].name, "Ana da Silva");
    EXPECT_EQ(views[0].outfit.addons, 5);
    // The file also holds the walk, so a count of one shows that a walker does not become a
    // placement.
    EXPECT_EQ(s.placements().size(), 1u);
}

// The blank goes in front of the second and later words only, so "g" three times gives "g g g"
// with no blank at either end; zero times gives an empty string.
std::string repeatWord(const std::string& word, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += (i ? " " : "") + word;
    return out;
}

TEST(WorldText, ErrorsNameTheLine) {
    struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"item grass 100\nlegend . stone\n", "line 2: unknown item stone"},
        {"item grass 99\n", "line 1: expected item <name> <id from 100>"},
        {"\n# fine\nwhat 1\n", "line 3: unknown line what"},
        {"map 0 0 7\n...\n", "line 2: map without end"},
        {"item g 100\nlegend . g\nmap 65535 0 7\n..\nend\n",
         "line 4: map reaches outside the world"},
        {"place 1 2 3\n", "line 1: expected 5 numbers"},
        {"place 1 2 3 16 0\n", "line 1: place outside the world"},
        {"walk 1 7 5 5\n", "line 1: expected walk <type> <floor> and two or more points"},
        {"item g 100\nlegend . g*70000\n", "line 2: bad value in g*70000"},
        {("item g 100\nlegend . " + repeatWord("g", 256) + "\n"),
         "line 2: a tile holds at most 255 items"},
        {("item g 100\nlegend a " + repeatWord("g", 200) + "\nlegend b + " + repeatWord("g", 101) +
          "\nmap 0 0 7\na\nend\nmap 0 0 7\nb\nend\n"),
         "line 8: a tile holds at most 255 items"},
    };
    for (const auto& c : cases) {
        // A new source for each case keeps the items and legends of one text from being known to
        // the next.
        WorldSource src;
        std::string error;
        EXPECT_FALSE(readWorldText(c.text, src, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

std::string demoPath() {
    // getenv gives null when the variable is unset, and a string must not be built from null. The
    // fallback is the current directory, so without the variable the tests have to run from the
    // source root.
    const char* root = std::getenv("KW_SOURCE_DIR");
    return std::string(root ? root : ".") + "/content/demo/world/demo.txt";
}

std::string demoSource() {
    // A file that cannot be opened gives an empty string here and no error of its own.
    std::ifstream in(demoPath());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The demo world built once, written to its files as the build writes them,
// and loaded by a file source.
struct Demo : ::testing::Test {
    // These three are shared by the tests of the suite, so a test that changed the built world
    // would change what later tests see. Tests read from them and build their own copy when they
    // need another.
    static inline WorldSource* built = nullptr;
    static inline test::TempDir* dir = nullptr;
    static inline FileSource* source = nullptr;

    // The world is built twice from the same text: once in memory as the expected result, once
    // through writeDemoWorld into a temporary folder that the file source then loads. A failed
    // ASSERT leaves this function at once, with the later pointers still null.
    static void SetUpTestSuite() {
        built = new WorldSource;
        std::string error;
        ASSERT_TRUE(makeDemoWorld(demoSource(), *built, error)) << error;
        dir = new test::TempDir;
        ASSERT_TRUE(writeDemoWorld(demoPath(), dir->file(""), "demo", error)) << error;
        source = new FileSource;
        ASSERT_TRUE(source->load(dir->file("demo.kwmp"), dir->file("demo.creatures"), error))
            << error;
    }
    static void TearDownTestSuite() {
        // The source goes before the folder its files were loaded from. Deleting a null pointer
        // does nothing, so this also works after a set-up that stopped halfway.
        delete source;
        delete dir;
        delete built;
    }
    std::uint16_t id(const char* name) const { return built->item(name); }
    // A ground first, and nothing on the tile that blocks walking, by the
    // flags of the demo object table.
    bool walkable(int x, int y, int z) const {
        const World::Tile* t = built->world.find(x, y, z);
        if (!t || t->items.empty()) return false;
        const assets::ObjectTable& objects = demoItems().table;
        const assets::ObjectInfo* ground = objects.find(assets::ObjectKind::Items, t->items[0].id);
        // The first item must be a ground, so a tile holding only a loose object does not count as
        // floor.
        if (!ground || !ground->has(assets::ObjectFlag::Ground)) return false;
        // The loop takes in the ground again, so a ground that itself blocks walking is refused
        // too. An item missing from the object table also makes the tile unwalkable.
        for (const auto& item : t->items) {
            const assets::ObjectInfo* info = objects.find(assets::ObjectKind::Items, item.id);
            if (!info || info->has(assets::ObjectFlag::BlocksWalking)) return false;
        }
        return true;
    }
    bool holds(int x, int y, int z, const char* name) const {
        const World::Tile* t = built->world.find(x, y, z);
        if (!t) return false;
        for (const auto& item : t->items)
            if (item.id == id(name)) return true;
        return false;
    }
};

TEST_F(Demo, IsTheSameOnEveryBuild) {
    WorldSource again;
    std::string error;
    ASSERT_TRUE(makeDemoWorld(demoSource(), again, error));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole world files; the
    // creature file is text, and EXPECT_EQ can show its difference.
    EXPECT_TRUE(again.world.worldFile() == built->world.worldFile());
    EXPECT_EQ(again.creatureFile(), built->creatureFile());
}

TEST_F(Demo, FileSourceServesEveryChunkAsBuilt) {
    std::set<std::uint64_t> keys;
    std::set<int> floors;
    Chunk c;
    for (const ChunkRecord& r : built->world.chunks()) {
        keys.insert(chunkKey(r.cx, r.cy, r.floor));
        floors.insert(r.floor);
        // The same chunk is reused for all the reads, so anything left over from the previous one
        // would show up as a difference below.
        ASSERT_TRUE(source->chunk(r.cx, r.cy, r.floor, c));
        Chunk expected = built->world.chunk(r.cx, r.cy, r.floor);
        ASSERT_EQ(c.tiles.size(), expected.tiles.size());
        // Sizes are asserted before the loop, because it indexes both item lists with one counter.
        ASSERT_EQ(c.items.size(), expected.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            ASSERT_EQ(c.items[i].id, expected.items[i].id);
            ASSERT_EQ(c.items[i].value, expected.items[i].value);
        }
        ASSERT_TRUE(c.grid == expected.grid);
    }
    // The keys are a set, so this fails if the file holds more chunks than were built or if one
    // chunk was recorded twice.
    EXPECT_EQ(source->worldFile().chunkCount(), keys.size());
    EXPECT_EQ(floors, (std::set<int>{4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(source->chunk(0, 0, 7, c));
    // The chunk still held the last one read by the loop; a miss must empty it, not leave the old
    // tiles in place.
    EXPECT_TRUE(c.tiles.empty());
    // Dividing a tile coordinate by 32 gives its chunk, so this asks for the chunk just west of
    // the world. The next check asks for floor 3, one above the topmost floor built.
    EXPECT_FALSE(source->loadChunk(kDemoX0 / 32 - 1, kDemoY0 / 32, 7, c));
    EXPECT_FALSE(source->chunk(kDemoX0 / 32, kDemoY0 / 32, 3, c));
    EXPECT_EQ(source->chunkRevision() + source->tileRevision(), 0u);
}

TEST_F(Demo, CreaturesStandWherePlaced) {
    std::set<std::string> kinds;
    for (const CreatureType& t : built->types) kinds.insert(t.word);
    EXPECT_EQ(kinds, (std::set<std::string>{"player", "companion", "wild", "npc"}));
    std::vector<CreatureView> views;
    for (const CreaturePlacement& p : built->placements) {
        // Without this, a creature found for an earlier placement could answer for a later one.
        views.clear();
        source->creaturesAt(p.x, p.y, p.z, views);
        ASSERT_FALSE(views.empty()) << p.x << "," << p.y << "," << p.z;
        const CreatureType* type = nullptr;
        for (const CreatureType& t : built->types)
            if (t.id == p.type) type = &t;
        ASSERT_NE(type, nullptr);
        bool found = false;
        // Several creatures may stand on one tile, so the expected one is searched for by name and
        // look, not taken from the front.
        for (const CreatureView& v : views)
            found = found || (v.name == type->name && v.look == type->look);
        EXPECT_TRUE(found) << type->name;
    }
    EXPECT_FALSE(built->walkers.empty());
    // Only the points named in the route are checked, and only for having a tile; the way between
    // them is not.
    for (const Walker& w : built->walkers)
        for (auto [x, y] : w.route) EXPECT_TRUE(built->world.find(x, y, w.floor)) << x << "," << y;
}

// Every passage lands on a walkable tile, both ways: stairs and holes down
// land south of the stairs up or ladder below them; those lead back north.
TEST_F(Demo, PassagesBetweenFloorsLandOnWalkableTiles) {
    int passages = 0;
    built->world.forEach([&](int x, int y, int z, const World::Tile&) {
        // Floor numbers grow downwards, so z + 1 is the floor below and z - 1 the one above.
        bool down = holds(x, y, z, "stairs-down") || holds(x, y, z, "hole");
        bool up = holds(x, y, z, "stairs-up") || holds(x, y, z, "ladder");
        if (down) {
            ++passages;
            bool below = holds(x, y, z + 1, "stairs-up") || holds(x, y, z + 1, "ladder");
            EXPECT_TRUE(below) << "down at " << x << "," << y << "," << z;
            // For stairs down at 50,60 on floor 7, the stairs up must be at 50,60 on floor 8 and
            // the walker lands at 50,61 there. Going back up lands at 50,59 on floor 7, the same
            // tile from which the stairs down are approached.
            EXPECT_TRUE(walkable(x, y + 1, z + 1)) << "landing below " << x << "," << y << "," << z;
            EXPECT_TRUE(walkable(x, y - 1, z)) << "approach of " << x << "," << y << "," << z;
        }
        if (up) {
            EXPECT_TRUE(walkable(x, y - 1, z - 1)) << "landing above " << x << "," << y << "," << z;
            EXPECT_TRUE(walkable(x, y + 1, z)) << "approach of " << x << "," << y << "," << z;
        }
    });
    // Only the ways down are counted. The minimum keeps the test from passing on a world where the
    // checks above had nothing to look at.
    EXPECT_GE(passages, 6);
}

TEST_F(Demo, RoomToWalkForAMinuteInEveryDirection) {
    // A minute of walking is about 132 straight steps at the fastest ground;
    // every direction must reach that far from the start.
    std::set<std::uint64_t> seen;
    // A breadth-first walk over floor 7 from the start. It goes around obstacles, so a tile counts
    // as reached by whatever path leads there, not only by a straight one.
    std::deque<std::pair<int, int>> queue = {{kDemoStartX, kDemoStartY}};
    seen.insert(tileKey(kDemoStartX, kDemoStartY, 7));
    int reach[8] = {};
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        int dx = x - kDemoStartX, dy = y - kDemoStartY;
        int dirs[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
        for (int d = 0; d < 8; ++d) {
            // Splits the offset from the start into a part along the direction and a part sideways
            // to it. Looking east, a tile 140 east and 6 south has along 140 and across -6; it
            // lies within the strip of 10 to either side, so it raises the reach to 140.
            int along = dx * dirs[d][0] + dy * dirs[d][1];
            int across = dx * dirs[d][1] - dy * dirs[d][0];
            if (std::abs(across) <= 10) reach[d] = std::max(reach[d], along);
            int nx = x + dirs[d][0], ny = y + dirs[d][1];
            // The insert succeeds only the first time a tile is met, so no tile is queued twice
            // and the walk ends. Walkability is tested first, which keeps blocked tiles out of the
            // count in seen.
            if (walkable(nx, ny, 7) && seen.insert(tileKey(nx, ny, 7)).second)
                queue.push_back({nx, ny});
        }
    }
    for (int d = 0; d < 8; ++d) EXPECT_GE(reach[d], 132) << "direction " << d;
    EXPECT_TRUE(walkable(kDemoStartX, kDemoStartY, kDemoStartFloor));
    EXPECT_GT(seen.size(), 50000u);
}

TEST_F(Demo, HasWaterDoorsItemsAndRoofs) {
    int water = 0, doors = 0, roofs = 0, values = 0;
    built->world.forEach([&](int, int, int z, const World::Tile& t) {
        for (const auto& item : t.items) {
            // A comparison adds 1 when true and 0 when false.
            water += item.id == id("water");
            doors += item.id == id("door-west-east-closed") ||
                     item.id == id("door-north-south-closed") ||
                     item.id == id("door-west-east-open") || item.id == id("door-north-south-open");
            // Roofs count only on floor 6, directly above the surface on floor 7.
            roofs += z == 6 && item.id == id("roof");
            values += item.value != 0;
        }
    });
    EXPECT_GT(water, 1000);
    EXPECT_GE(doors, 5);
    EXPECT_GT(roofs, 100);
    EXPECT_GT(values, 10);
}

TEST_F(Demo, WorldMapShowsItsLevels) {
    WorldMap map;
    std::string error;
    ASSERT_TRUE(map.open(dir->file("demo.worldmap"), error)) << error;
    EXPECT_EQ(map.levels(), 4);
    std::set<int> floors;
    for (const WorldMap::IndexEntry& e : map.entries()) floors.insert(e.floor);
    EXPECT_EQ(floors, (std::set<int>{4, 5, 6, 7, 8, 9}));
    // Level 0 is what the explored map shows of the same world.
    Minimap explored(demoItems().table, *source, 1024);
    std::vector<std::uint8_t> a, b;
    for (int z : {6, 7, 8}) {
        // The two copyRect calls take their arguments in different orders: the world map wants
        // level and floor before the corner, the minimap wants the floor after it.
        map.copyRect(0, z, 1000, 1000, 130, 90, a);
        explored.copyRect(1000, 1000, z, 130, 90, b);
        ASSERT_EQ(a, b) << z;
    }
    // Each level halves the last: the whole surface fits ever smaller squares.
    for (int level = 0; level < 4; ++level) {
        // Coordinates shrink with the level: at level 3 corner and side are divided by 8, so the
        // square still covers the same land.
        int side = kDemoSize >> level, x0 = kDemoX0 >> level, y0 = kDemoY0 >> level;
        map.copyRect(level, 7, x0, y0, side, side, a);
        // 255 marks a pixel where nothing is drawn.
        long drawn = std::count_if(a.begin(), a.end(), [](std::uint8_t c) { return c != 255; });
        // At least nine tenths of the square must be drawn. Widening to long comes first so that
        // the product is not computed as an int.
        EXPECT_GT(drawn, long(side) * side * 9 / 10) << level;
        map.copyRect(level, 7, x0 - side, y0, side, side, a); // west of the world: nothing
        EXPECT_EQ(std::count(a.begin(), a.end(), 255), long(side) * side) << level;
    }
}

} // namespace
} // namespace kr::world
