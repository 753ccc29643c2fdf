// The world link read as a world source next to the file source: one world,
// built once, is served by the test server as chunks and creatures and
// written as a world file and a creature file; every chunk and every
// creature reads the same through both, and the map scene draws the same
// frame of the demo world over either. Also the link's answers before
// anything arrived.
#include "base/replace_file.hpp"
#include "scene/map_scene.hpp"
#include "tests/assets/asset_fixture.hpp"
#include "tests/net/game_fixture.hpp"
#include "tests/net/temp_dir.hpp"
#include "tests/scene/demo_content.hpp"
#include "tests/scene/scene_fixture.hpp"
#include "tools/worldbuild/lib/world_writer.hpp"
#include "world/file_source.hpp"
#include "world/overlay.hpp"

using kr::net::WorldLink;
namespace wb = kr::worldbuild;

namespace {

// Four chunks around the test server's start, with holes, stacks and values.
wb::World patternedWorld() {
    // The ranges cover 64 by 64 tiles, chunks 100 and 101 on both axes. Tile 3200,3200 shows the
    // rules: (41600 + 22400) % 11 is 2, so it is no hole; its flags are 6400 % 3 = 1 and its
    // ground is 100. As 9600 % 5 is 0, it also gets item 305 with value 10240000 % 60000 = 40000.
    wb::World world;
    for (int y = 3200; y < 3264; ++y)
        for (int x = 3200; x < 3264; ++x) {
            if ((x * 13 + y * 7) % 11 == 0) continue;
            world.at(x, y, 7).flags = static_cast<std::uint8_t>((x + y) % 3);
            world.put(x, y, 7, static_cast<std::uint16_t>(100 + (x * 7 + y) % 50));
            if ((x + 2 * y) % 5 == 0)
                world.put(x, y, 7, static_cast<std::uint16_t>(300 + x % 9),
                          static_cast<std::uint16_t>(x * y % 60000));
        }
    world.put(3210, 3209, 6, 150); // a roof tile on the floor above
    return world;
}

// Turns the world writer's records into the rows the test server sends, keeping the item order,
// since the comparison later goes by position in the stack.
std::vector<ts::OverlayRow> rowsOf(const wb::ChunkRecord& c) {
    std::vector<ts::OverlayRow> rows;
    for (const wb::TileRecord& t : c.tiles) {
        ts::OverlayRow& r = rows.emplace_back();
        r.x = t.x, r.y = t.y, r.flags = t.flags;
        for (const wb::ItemRecord& i : t.items) r.items.push_back({i.id, i.value, 0});
    }
    return rows;
}

struct Creature {
    std::uint32_t id;
    std::uint16_t look;
    std::uint32_t colors;
    std::uint8_t addons;
    std::string name;
    ts::Pos at;
    std::uint8_t facing;
};
// One table feeds both the creature file and the server, so any difference found later comes from
// the reading. The Bat stands on the single roof tile of floor 6, which checks that floors are
// kept apart.
const Creature creatures[] = {{501, 130, 0x01020304, 1, "Wolf", {3212, 3211, 7}, 1},
                              {502, 140, 0x0A0B0C0D, 3, "Trader", {3230, 3241, 7}, 3},
                              {503, 128, 0, 0, "Bat", {3210, 3209, 6}, 0}};

bool sameChunk(const kr::world::Chunk& a, const kr::world::Chunk& b) {
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const auto* ta = a.tileAt(x, y);
            const auto* tb = b.tileAt(x, y);
            // When at least one tile is absent, the pointers are equal only if both are null. A
            // hole therefore matches a hole and nothing else.
            if (!ta || !tb) {
                if (ta != tb) return false;
                continue;
            }
            if (ta->flags != tb->flags) return false;
            auto ia = a.itemsOf(*ta), ib = b.itemsOf(*tb);
            // This form of std::equal takes both ends, so stacks of different height are unequal
            // and nothing is read past the shorter one.
            if (!std::equal(ia.begin(), ia.end(), ib.begin(), ib.end(),
                            [](auto& p, auto& q) { return p.id == q.id && p.value == q.value; }))
                return false;
        }
    return true;
}

} // namespace

TEST(WorldLinkSource, BeforeAnythingArrivedTheAnswersAreEmpty) {
    WorldLink link;
    // The link has not been opened or ticked. It is read through the interface the map scene uses,
    // which must get usable answers at this stage too.
    kr::world::Source& src = link;
    kr::world::Chunk c;
    EXPECT_FALSE(src.chunk(100, 100, 7, c));
    EXPECT_FALSE(src.loadChunk(100, 100, 7, c));
    // The two revisions start at different values: 1 for chunks and 0 for tiles.
    EXPECT_EQ(src.chunkRevision(), 1u);
    EXPECT_EQ(src.tileRevision(), 0u);
    // The lists must exist even while nothing is in them; the null checks are ASSERTs because the
    // first list is dereferenced right after.
    ASSERT_NE(src.missiles(), nullptr);
    ASSERT_NE(src.texts(), nullptr);
    ASSERT_NE(src.speeches(), nullptr);
    ASSERT_NE(src.selfEffects(), nullptr);
    EXPECT_TRUE(src.missiles()->empty());
    EXPECT_EQ(src.targetId(), 0u);
    EXPECT_EQ(src.followId(), 0u);
    EXPECT_EQ(src.selfHealthPercent(), 100);
    std::uint8_t color = 0;
    EXPECT_EQ(src.selfLight(color), 0);
    EXPECT_EQ(color, 215);
    std::vector<kr::world::CreatureView> none;
    src.creaturesAt(3210, 3210, 7, none);
    EXPECT_TRUE(none.empty());
}

TEST(WorldLinkSource, AServerWorldReadsAsItsWorldFile) {
    TempDir dir;
    wb::World world = patternedWorld();
    std::string error;
    ASSERT_TRUE(kw::replaceFile(dir.file("w.kwmp"), world.worldFile(), error)) << error;
    std::vector<wb::CreatureType> types;
    std::vector<wb::CreaturePlacement> placements;
    for (const Creature& c : creatures) {
        // A type and its placement are joined by the creature's id, so both lists must use the
        // same one.
        types.push_back({c.id, "wild", c.look, c.colors, c.addons, c.name});
        placements.push_back({c.id, c.at.x, c.at.y, c.at.z, c.facing});
    }
    // The text is kept in a variable because the call below gets only a pointer and a length into
    // it.
    std::string text = wb::creatureFile(types, placements);
    ASSERT_TRUE(kw::replaceFile(dir.file("w.creatures"),
                                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                error));
    kr::world::FileSource file;
    ASSERT_TRUE(file.load(dir.file("w.kwmp"), dir.file("w.creatures"), error)) << error;

    GameFixture w;
    // The keys are copied first, since removing chunks while walking the same container could
    // invalidate the iterator.
    std::vector<ts::ChunkKey> old;
    for (const auto& [key, chunk] : w.role.map.chunks()) old.push_back(key);
    for (const ts::ChunkKey& k : old) w.role.map.remove(k);
    std::vector<wb::ChunkRecord> chunks = world.chunks();
    for (const wb::ChunkRecord& c : chunks) w.role.map.put({c.cx, c.cy, c.floor, 0}, rowsOf(c));
    // Set before entry, as the wait below is for every chunk of the world and not just those in
    // the player's view.
    w.role.knobs.offerAll = true;
    for (const Creature& c : creatures) {
        ts::EntityRow e;
        // The look goes into the second of the two look fields, which wins over the first when it
        // is not 0. The health of 100 has to agree with the percentage the file source reports.
        e.id = c.id, e.kind = 2, e.name = c.name, e.look = {0, c.look, c.colors, c.addons};
        e.pos = c.at, e.dir = c.facing, e.health = 100;
        w.role.creatures[c.id] = e;
    }
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.pump([&] { return w.link.chunkCount() == chunks.size(); }));

    kr::world::Source& online = w.link;
    kr::world::Source& offline = file;
    for (const wb::ChunkRecord& c : chunks) {
        SCOPED_TRACE(std::to_string(c.cx) + "," + std::to_string(c.cy) + "," +
                     std::to_string(c.floor));
        kr::world::Chunk a, b;
        ASSERT_TRUE(online.chunk(c.cx, c.cy, c.floor, a));
        ASSERT_TRUE(offline.chunk(c.cx, c.cy, c.floor, b));
        EXPECT_TRUE(sameChunk(a, b));
    }
    kr::world::Chunk a, b;
    // Chunk 90,90 lies outside the world that was built, and both sources must say so rather than
    // hand back an empty chunk.
    EXPECT_FALSE(online.chunk(90, 90, 7, a));
    EXPECT_FALSE(offline.chunk(90, 90, 7, b));
    for (const Creature& c : creatures) {
        SCOPED_TRACE(c.name);
        std::vector<kr::world::CreatureView> on, off;
        // The query is for one exact tile and floor, so a single result also shows that neither
        // source repeats a creature or mixes floors.
        online.creaturesAt(c.at.x, c.at.y, c.at.z, on);
        offline.creaturesAt(c.at.x, c.at.y, c.at.z, off);
        ASSERT_EQ(on.size(), 1u);
        ASSERT_EQ(off.size(), 1u);
        EXPECT_EQ(on[0].look, off[0].look);
        EXPECT_EQ(on[0].outfit.colors, off[0].outfit.colors);
        EXPECT_EQ(on[0].outfit.addons, off[0].outfit.addons);
        EXPECT_EQ(on[0].facing, off[0].facing);
        EXPECT_EQ(on[0].name, off[0].name);
        EXPECT_EQ(on[0].healthPercent, off[0].healthPercent);
    }
}

namespace {

// The demo world's chunks within two chunks of a tile, on every floor.
wb::World demoPart(const kr::world::WorldFile& file, int x, int y) {
    wb::World all, part;
    EXPECT_TRUE(wb::readWorld(file, all));
    all.forEach([&](int tx, int ty, int tz, const wb::World::Tile& t) {
        // Shifting right by 5 turns a tile coordinate into its chunk. For x = 1056 that is chunk
        // 33, so chunks 31 to 35 stay, which are tiles 992 to 1151.
        if (std::abs((tx >> 5) - (x >> 5)) <= 2 && std::abs((ty >> 5) - (y >> 5)) <= 2)
            part.at(tx, ty, tz) = t;
    });
    return part;
}

// One frame of a scene over an overlay on the source, at time t.
kw::Bytes drawFrame(kr::render::Device& device, kr::assets::Sprites& sprites,
                    kr::world::Source& source, double t) {
    // Overlay and scene are built anew for each frame, so no animation or camera state passes from
    // one source's frame to the other's. With the same time and walker, only the source can make a
    // difference.
    kr::world::Overlay overlay;
    overlay.setInner(&source);
    kr::MapScene scene(sprites, overlay);
    scene.setCamera(1056, 1056, 7, 1, 220);
    scene.editWalker([&](auto& w) { w.outfit = {0x3A4E5E72, 3}; });
    // The overlay is brought to time t before the scene, which reads the world through it.
    overlay.tick(t);
    scene.tick(t, 0, 0, 0);
    device.beginFrame(0xFF000000);
    scene.draw(device);
    device.endFrame();
    kw::Bytes pixels;
    EXPECT_TRUE(device.readPixels(pixels));
    return pixels;
}

} // namespace

TEST(WorldLinkSource, TheMapSceneDrawsTheServersWorldAsItsWorldFile) {
    std::string error;
    scenetest::DemoContent demo;
    ASSERT_TRUE(scenetest::buildDemoContent(scenetest::outputPath("net-demo"), demo, error))
        << error;
    kr::world::FileSource whole;
    ASSERT_TRUE(whole.load(demo.map, demo.creatures, error)) << error;
    // Both sides get this same cut of the demo world, so neither frame can show ground that the
    // other lacks.
    wb::World part = demoPart(whole.worldFile(), 1056, 1056);
    TempDir dir;
    ASSERT_TRUE(kw::replaceFile(dir.file("part.kwmp"), part.worldFile(), error)) << error;
    kr::world::FileSource file;
    ASSERT_TRUE(file.load(dir.file("part.kwmp"), demo.creatures, error)) << error;

    WorldFixture w;
    std::vector<ts::ChunkKey> old;
    for (const auto& [key, chunk] : w.role.map.chunks()) old.push_back(key);
    for (const ts::ChunkKey& k : old) w.role.map.remove(k);
    std::vector<wb::ChunkRecord> chunks = part.chunks();
    for (const wb::ChunkRecord& c : chunks) w.role.map.put({c.cx, c.cy, c.floor, 0}, rowsOf(c));
    w.role.knobs.offerAll = true;
    w.role.map.start = {1056, 1056, 7};
    std::uint32_t id = 8000;
    for (const auto& p : file.placements()) {
        // The creature file still covers the whole demo world. Placements outside the cut are left
        // out on the server, with 33 being 1056 >> 5, the same limits demoPart uses.
        if (std::abs((p.x >> 5) - 33) > 2 || std::abs((p.y >> 5) - 33) > 2) continue;
        ts::EntityRow e;
        // Ids are handed out from 8001 upwards, one for each placement kept, because the server's
        // creature table is keyed by id.
        e.id = ++id, e.kind = 2, e.name = std::string(file.name(p.name));
        e.look = {0, p.look, p.colors, p.addons};
        e.pos = {p.x, p.y, p.floor}, e.dir = p.facing, e.health = 100;
        e.lightColour = 215;
        w.role.creatures[e.id] = e;
    }
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.pump([&] { return w.link.chunkCount() == chunks.size(); }));
    // The chunk count says nothing about creatures, so a few more rounds let the remaining
    // messages arrive before drawing.
    w.settle();

    kr::render::Device device;
    ASSERT_TRUE(device.open({nullptr, 640, 480, false, false}, error)) << error;
    kr::assets::Sprites sprites;
    ASSERT_TRUE(sprites.open(demo.pack, error)) << error;
    ASSERT_TRUE(sprites.reservePages(device, 8));
    kw::Bytes offline, online;
    // Each pass overwrites both frames and only the last pair is compared, by which time the
    // earlier passes have asked for the sprites they need.
    for (int pass = 0; pass < 3; ++pass) { // the sprite pages load in the background
        offline = drawFrame(device, sprites, file, 1.0);
        online = drawFrame(device, sprites, w.link, 1.0);
    }
    krtest::writeFrame("net-online.png", 640, 480, online);
    krtest::writeFrame("net-offline.png", 640, 480, offline);
    // A difference of up to 2 in a colour value is tolerated; not one pixel may go beyond it.
    auto [largest, differing] = krtest::compareFrames(online, offline, 2);
    EXPECT_LE(largest, 2);
    EXPECT_EQ(differing, 0u);
    std::size_t lit = 0;
    // A pixel counts as lit when one of its three colour bytes is not 0. The fourth is left out,
    // because the frame is cleared to opaque black and it would count every pixel.
    for (std::size_t i = 0; i < online.size(); i += 4)
        lit += online[i] | online[i + 1] | online[i + 2] ? 1 : 0;
    // With four bytes a pixel, size / 8 is half the pixels: 1228800 / 8 = 153600 of 307200. Two
    // equally black frames would pass the comparison above but not this.
    EXPECT_GT(lit, online.size() / 8); // the frame shows the world, not a blank
}
