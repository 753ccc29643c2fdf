// The map scene's chunk cache and tile queries as tables of cases: cache
// revisions and its 400-chunk limit, tiles across chunk borders, walkable
// tiles, screen points and tiles, doors, thing and effect frames, covering
// and roof tests, the ground-kind mask and palette colours.
#include "tests/scene/scene_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace scenetest;
using kr::MapScene;

// The enum is unscoped with a 16-bit base, so its names pass straight into calls that take item
// numbers. Unknown lies far above Last, the highest item added below, so the table has no entry
// for it, while Blank lies inside the range.
enum : std::uint16_t {
    Grass = 100,
    Mud = 101,
    BadGround = 102,
    Wall = 103,
    Door = 104,
    Torch = 105,
    Marked = 106,
    Shy = 107,
    Roof = 108,
    Snow = 109,
    Sand = 110,
    Water = 111,
    Stone = 112,
    Blank = 113,
    Leaf = 114,
    Anim = 115,
    Quick = 116,
    Flowers = 117,
    Last = 118,
    Unknown = 500
};

// The sprite table is built once for the suite, while each test gets its own world and scene. The
// scene reads the world live, so a test may change tiles after SetUp, but it must raise a revision
// if the scene has already read that chunk.
class TileQueries : public ::testing::Test {
  protected:
    // add hands back the new entry, so a field can be set on the same line. release gives up
    // ownership to the raw static pointer, which TearDownTestSuite deletes after the last test.
    static void SetUpTestSuite() {
        Objects o;
        o.add(ObjectKind::Items, Grass, ObjectFlag::Ground);
        o.add(ObjectKind::Items, Mud, ObjectFlag::Ground).groundSpeed = 150;
        // Walkable expects the default of 100 for this negative speed, the same as for Grass,
        // which sets none.
        o.add(ObjectKind::Items, BadGround, ObjectFlag::Ground).groundSpeed = -1;
        o.add(ObjectKind::Items, Wall, ObjectFlag::Bottom | ObjectFlag::BlocksWalking);
        o.add(ObjectKind::Items, Door, ObjectFlag::Bottom).phases = 5;
        o.add(ObjectKind::Items, Torch, ObjectFlag::Top);
        o.add(ObjectKind::Items, Marked, ObjectFlag::Bottom | ObjectFlag::ViewMark);
        o.add(ObjectKind::Items, Shy, ObjectFlag::Ground | ObjectFlag::NeverCovers);
        o.add(ObjectKind::Items, Roof, ObjectFlag::Bottom | ObjectFlag::HidesBelow);
        ObjectInfo& snow =
            o.add(ObjectKind::Items, Snow, ObjectFlag::Ground | ObjectFlag::MapColor);
        snow.mapColor = 3;
        // Sand and Stone share colour 4 and differ in the Ground flag, which lets GroundKindMask
        // check that ground and the things over it use separate colour lists.
        o.add(ObjectKind::Items, Sand, ObjectFlag::Ground | ObjectFlag::MapColor).mapColor = 4;
        o.add(ObjectKind::Items, Water, ObjectFlag::Ground | ObjectFlag::MapColor).mapColor = 5;
        o.add(ObjectKind::Items, Stone, ObjectFlag::MapColor).mapColor = 4; // not ground
        // Blank (113) is left out: a type with an empty sprite.
        o.add(ObjectKind::Items, Leaf);
        o.add(ObjectKind::Items, Anim).phases = 4;
        ObjectInfo& quick = o.add(ObjectKind::Items, Quick);
        quick.phases = 3;
        quick.frameMs = 100;
        // ThingFrames expects this type to start at a frame that depends on its tile. Anim keeps
        // the defaults and is compared with the clock alone.
        quick.animFlags = 1;
        o.add(ObjectKind::Items, Flowers);
        o.add(ObjectKind::Items, Last);
        o.add(ObjectKind::Effects, 33).phases = 3;
        o.add(ObjectKind::Effects, 2).phases = 3;
        sprites = openSprites(o.writePack("queries.pack")).release();
    }
    static void TearDownTestSuite() { delete sprites; }

    void SetUp() override {
        // Only floor 7 gets ground, so the other floors hold no tiles until a test puts some
        // there. The area is wider and deeper than one 32-tile chunk, so it crosses chunk borders
        // both ways.
        world.fill(0, 0, 70, 40, 7, Grass);
        scene = std::make_unique<MapScene>(*sprites, world);
        scene->setCamera(10, 10, 7, 1, 220);
    }

    static kr::assets::Sprites* sprites;
    // Members are destroyed in reverse order, so world has to stay above scene: the scene built on
    // it then goes first.
    TestWorld world;
    std::unique_ptr<MapScene> scene;
};

kr::assets::Sprites* TileQueries::sprites = nullptr;

// chunkReads counts the requests that reach the world. An absent chunk is remembered as absent, so
// asking twice reads once. A tile revision alone does not make the scene look for it again, but a
// chunk revision does. A chunk that is present is read again on either.
TEST_F(TileQueries, CacheAsksTheSourceOnlyWhenARevisionMoves) {
    EXPECT_EQ(scene->chunk(5, 5, 7), nullptr); // absent
    EXPECT_EQ(scene->chunk(5, 5, 7), nullptr);
    EXPECT_EQ(world.chunkReads, 1);
    world.tileRev++;
    EXPECT_EQ(scene->chunk(5, 5, 7), nullptr);
    EXPECT_EQ(world.chunkReads, 1);
    world.chunkRev++;
    scene->chunk(5, 5, 7);
    EXPECT_EQ(world.chunkReads, 2);

    ASSERT_NE(scene->chunk(0, 0, 7), nullptr);
    scene->chunk(0, 0, 7);
    // The first request for this chunk was the third read; the repeat came from the cache.
    EXPECT_EQ(world.chunkReads, 3);
    world.tileRev++;
    scene->chunk(0, 0, 7);
    EXPECT_EQ(world.chunkReads, 4);
    // A replaced chunk announced by its chunk revision alone is read again.
    world.put(3, 3, 7, {{Mud}});
    world.chunkRev++;
    std::uint16_t speed = 0;
    // walkable finds its tile through the same cache, so the speed of 150 shows that the new Mud
    // was seen, at the cost of one more read.
    EXPECT_TRUE(scene->walkable(3, 3, 7, speed));
    EXPECT_EQ(speed, 150);
    EXPECT_EQ(world.chunkReads, 5);
}

// The numbers 0 to 399 become 20 by 20 chunk positions on floor 3. The world has nothing there, so
// the test also shows that absent chunks take up places in the cache.
TEST_F(TileQueries, CacheDropsTheLeastRecentlyUsedChunk) {
    for (int i = 0; i < 400; ++i) scene->chunk(i % 20, i / 20, 3);
    EXPECT_EQ(world.chunkReads, 400);
    scene->chunk(0, 0, 3); // now the most recent
    scene->chunk(0, 0, 4); // the 401st: drops (1, 0, 3)
    EXPECT_EQ(world.chunkReads, 401);
    // The request before the 401st refreshed this entry. Dropping by order of first reading would
    // have thrown it out and made the count 402 here.
    scene->chunk(0, 0, 3);
    EXPECT_EQ(world.chunkReads, 401);
    scene->chunk(1, 0, 3);
    EXPECT_EQ(world.chunkReads, 402);
}

// A chunk is 32 tiles wide: x 31 is the last column of one chunk and x 32 the first of the next,
// where its own x is 32 - 32 = 0. The optional fourth argument receives the chunk that holds the
// tile. Negative positions and floors outside 0 to 15 give null.
TEST_F(TileQueries, TilesAcrossChunkBorders) {
    const kr::world::Chunk* a = nullptr;
    const kr::world::Chunk* b = nullptr;
    EXPECT_EQ(scene->tile(-1, 0, 7), nullptr);
    EXPECT_EQ(scene->tile(0, -1, 7), nullptr);
    EXPECT_EQ(scene->tile(0, 0, 16), nullptr);
    EXPECT_EQ(scene->tile(0, 0, -1), nullptr);
    ASSERT_NE(scene->tile(31, 0, 7, &a), nullptr);
    ASSERT_NE(scene->tile(32, 0, 7, &b), nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(scene->tile(31, 0, 7)->x, 31);
    EXPECT_EQ(scene->tile(32, 0, 7)->x, 0);
}

TEST_F(TileQueries, Walkable) {
    struct Case {
        std::vector<TestWorld::Item> stack;
        bool creature;
        bool walkable;
        std::uint16_t speed;
    };
    // Of two grounds the higher figure wins in either order: Mud's 150 over Grass's 100. Items
    // missing from the table are passed over. A tile without ground cannot be entered, nor can one
    // with a wall or a creature. The speed 0 in refused rows is a filler that is not compared.
    const Case cases[] = {
        {{{Grass}}, false, true, 100},
        {{{Mud}}, false, true, 150},
        {{{BadGround}}, false, true, 100},
        {{{Mud}, {Grass}}, false, true, 150},
        {{{Grass}, {Mud}}, false, true, 150},
        {{{Mud}, {Wall}}, false, false, 0},
        {{{Grass}}, true, false, 0},
        {{{Flowers}}, false, false, 0},
        {{{Unknown}, {Grass}}, false, true, 100},
        {{}, false, false, 0},
    };
    // Each case has its own tile from x 20 on, so a wall or creature left by one case cannot
    // affect the next.
    int x = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(x);
        world.put(x, 5, 7, c.stack);
        if (c.creature) world.addCreature(x, 5, 7, kr::world::CreatureView{});
        // The cases share a chunk that is cached after the first one; the new tile revision makes
        // the scene read it again.
        world.tileRev++;
        std::uint16_t speed = 0;
        EXPECT_EQ(scene->walkable(x, 5, 7, speed), c.walkable);
        if (c.walkable) {
            EXPECT_EQ(speed, c.speed);
        }
        ++x;
    }
    std::uint16_t speed = 0;
    EXPECT_FALSE(scene->walkable(-1, 5, 7, speed));
    EXPECT_FALSE(scene->walkable(5, 5, 20, speed));
}

TEST_F(TileQueries, ScreenPointsAndTilesAreInverse) {
    // The second rectangle has an odd origin and odd sizes, so its middle falls on half pixels
    // (641 / 2 = 320.5), where rounding could shift a tile.
    const float rects[][4] = {{0, 0, 640, 480}, {13, 7, 641, 479}, {100, 50, 321, 200}};
    for (int scale = 1; scale <= 4; ++scale) {
        for (const auto& r : rects) {
            for (double progress : {1.0, 0.3}) {
                SCOPED_TRACE(::testing::Message()
                             << "scale " << scale << " rect " << r[0] << " progress " << progress);
                scene->editView([&](auto& o) { o.scale = scale; });
                scene->setRect(r[0], r[1], r[2], r[3]);
                MapScene::Position at = scene->camera(); // mid-step seen from the viewpoint
                // With progress 0.3 the view stands at x 9 + 0.3 = 9.3, between two tiles. With
                // 1.0 the step is over and it stands at 10.
                at.fromX = 9;
                at.progress = progress;
                scene->setViewpoint(at);
                // At scale 4 a tile spans 128 pixels, so tile 5 lies up to 640 pixels from the
                // middle and falls outside, while tile 10 is inside. Both answers of tileAt are
                // therefore met.
                for (int ty = 5; ty <= 15; ++ty) {
                    for (int tx = 5; tx <= 15; ++tx) {
                        float sx = 0, sy = 0;
                        scene->screenOf(tx, ty, sx, sy);
                        int bx = -1, by = -1;
                        // The left and top edges belong to the rectangle, the right and bottom
                        // edges do not.
                        const bool inside =
                            sx >= r[0] && sy >= r[1] && sx < r[0] + r[2] && sy < r[1] + r[3];
                        ASSERT_EQ(scene->tileAt(sx, sy, bx, by), inside);
                        if (!inside) continue;
                        EXPECT_EQ(bx, tx);
                        EXPECT_EQ(by, ty);
                    }
                }
            }
        }
    }
    int tx = 0, ty = 0;
    // Inside means x from 10 up to but not including 310, and y from 20 up to but not including
    // 220.
    scene->setRect(10, 20, 300, 200);
    EXPECT_TRUE(scene->tileAt(309.9f, 20, tx, ty));
    EXPECT_FALSE(scene->tileAt(310, 20, tx, ty));
    EXPECT_FALSE(scene->tileAt(9.9f, 20, tx, ty));
    EXPECT_FALSE(scene->tileAt(20, 220, tx, ty));
    // With a width of zero no x is inside, although y 30 would fit.
    scene->setRect(10, 20, 0, 200);
    EXPECT_FALSE(scene->tileAt(20, 30, tx, ty));
}

TEST_F(TileQueries, ScreenPointOfTheCameraTileIsTheRectangleMiddle) {
    scene->editView([&](auto& o) { o.scale = 2; });
    const float r[4] = {0, 0, 640, 480};
    scene->setRect(r[0], r[1], r[2], r[3]);
    float sx = 0, sy = 0;
    scene->screenOf(10, 10, sx, sy);
    EXPECT_EQ(sx, 320); // floor(10.5 x 64) - 320 = 352: tile 10 spans 288..352
    // Down the screen, floor(10.5 x 64) - 240 = 432, so tile 10 runs from 640 - 432 = 208 to 272.
    // screenOf thus gives the middle of a tile, not its corner.
    EXPECT_EQ(sy, 240);
}

// setDoors names the door items, setDoor starts a change at the scene's current time, and later
// ticks move the frame. Without a state thingPhase gives frame 0 but doorPicture gives -1, so a
// caller can tell "closed" from "nothing known".
TEST_F(TileQueries, DoorFrames) {
    const ObjectInfo& door = *sprites->table().find(ObjectKind::Items, Door);
    scene->setDoors({Door});
    scene->tick(1.0, 0, 0, 0);
    EXPECT_EQ(scene->thingPhase(door, Door, 3, 3, 7), 0u); // no state
    EXPECT_EQ(scene->doorPicture(3, 3, 7), -1);
    scene->setDoor(3, 3, 7, true, false);
    struct Step {
        double at;
        std::uint32_t frame;
    };
    // Opening starts at 1.0, and with 5 phases the last frame is 4. The rows fit a tenth of a
    // second a frame: 0.2 s gives frame 2, and from 1.5 on the door rests at 4.
    for (Step s : {Step{1.0, 0}, {1.2, 2}, {1.5, 4}, {9.0, 4}}) {
        scene->tick(s.at, 0, 0, 0);
        EXPECT_EQ(scene->thingPhase(door, Door, 3, 3, 7), s.frame) << s.at;
        EXPECT_EQ(scene->doorPicture(3, 3, 7), int(s.frame));
    }
    scene->tick(10.0, 0, 0, 0);
    scene->setDoor(3, 3, 7, false, false); // closes from frame 4
    // Closing began at 10.0, so after 0.2 s the frame is 4 - 2 = 2.
    scene->tick(10.2, 0, 0, 0);
    scene->setDoor(3, 3, 7, false, false); // the same flag again changes nothing
    EXPECT_EQ(scene->thingPhase(door, Door, 3, 3, 7), 2u);
    // A last argument of true skips the movement: the end frame shows without a tick in between.
    scene->setDoor(3, 3, 7, true, true);
    EXPECT_EQ(scene->thingPhase(door, Door, 3, 3, 7), 4u);
    scene->setDoor(3, 3, 7, false, true);
    EXPECT_EQ(scene->thingPhase(door, Door, 3, 3, 7), 0u);
    scene->setDoors({Door}); // a new door set forgets the states
    EXPECT_EQ(scene->doorPicture(3, 3, 7), -1);
}

TEST_F(TileQueries, ThingFrames) {
    const ObjectInfo& anim = *sprites->table().find(ObjectKind::Items, Anim);
    const ObjectInfo& quick = *sprites->table().find(ObjectKind::Items, Quick);
    // A type without its own frame time holds each frame for 337 ms: 0.336 s is still frame 0 and
    // 0.337 s is frame 1. At 12.345 s the count is floor(36.6) = 36, and 36 % 4 = 0.
    for (double t : {0.0, 0.336, 0.337, 1.0, 12.345, 1000.5}) {
        scene->tick(t, 0, 0, 0);
        EXPECT_EQ(scene->thingPhase(anim, Anim, 1, 2, 7),
                  std::uint32_t(std::floor(t * 1000 / 337)) % 4)
            << t;
        for (int x : {0, 7, 65535}) {
            // The start offset is worked out here independently from x and y 9, so a change to the
            // scene's mixing must be repeated here. The products rely on unsigned 32-bit
            // wrap-around, as with x 65535.
            std::uint32_t h = (std::uint32_t(x) * 73856093u) ^ (9u * 19349663u);
            h ^= h >> 13;
            h *= 1540483477u;
            h ^= h >> 15;
            EXPECT_EQ(scene->thingPhase(quick, Quick, x, 9, 7),
                      (std::uint32_t(std::floor(t * 10)) + h % 3) % 3)
                << t << " " << x;
        }
    }
    // A time before zero has to give frame 0; floor(-1000 / 337) = -3 would be no frame at all.
    scene->tick(-1, 0, 0, 0);
    EXPECT_EQ(scene->thingPhase(anim, Anim, 1, 2, 7), 0u);
}

TEST_F(TileQueries, EffectFrames) {
    const ObjectInfo& slow = *sprites->table().find(ObjectKind::Effects, 33);
    const ObjectInfo& fast = *sprites->table().find(ObjectKind::Effects, 2);
    // This effect has a start at 1.0 and an end at 11.0 and repeats between them. The next has 0
    // in place of an end and runs through its phases once.
    kr::world::TileEffect looping{33, 1.0, 0, 11.0, 0};
    kr::world::TileEffect once{2, 1.0, 0, 0, 0};
    struct Case {
        const kr::world::TileEffect* e;
        const ObjectInfo* info;
        double at;
        int frame;
    };
    // Effect 33 holds a frame for 300 ms: 0.91 s after its start the count is 3, which wraps to
    // frame 0. Effect 2 holds one for 75 ms, so it is over after 3 x 0.075 = 0.225 s: 1.224 still
    // shows frame 2 and 1.226 gives -1. An answer of -1 means nothing to draw.
    const Case cases[] = {
        {&looping, &slow, 0.9, -1},  {&looping, &slow, 1.0, 0},  {&looping, &slow, 1.29, 0},
        {&looping, &slow, 1.31, 1},  {&looping, &slow, 1.61, 2}, {&looping, &slow, 1.91, 0},
        {&looping, &slow, 11.0, -1}, {&once, &fast, 1.0, 0},     {&once, &fast, 1.076, 1},
        {&once, &fast, 1.224, 2},    {&once, &fast, 1.226, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(scene->effectFrame(*c.e, *c.info, c.at), c.frame) << c.at;
}

TEST_F(TileQueries, CoveringAndRoofTests) {
    struct Case {
        std::vector<TestWorld::Item> stack;
        bool straight, marked;
        bool covers, roofed, marker;
    };
    // Items count in order. One that does not cover, such as Shy, or is unknown lets the next be
    // tried, but a plain item such as Leaf ends the search, so the Grass after it has no effect.
    // NeverCovers touches covers alone: Shy still makes a roof.
    const Case cases[] = {
        {{{Grass}}, true, false, true, true, false},
        {{{Shy}}, true, false, false, true, false},
        {{{Shy}, {Grass}}, true, false, true, true, false},
        {{{Wall}}, true, false, false, true, false}, // a bottom item covers when straight == m
        {{{Wall}}, false, false, true, true, false},
        {{{Wall}}, false, true, false, true, false},
        {{{Wall}}, true, true, true, true, false},
        {{{Marked}}, false, false, true, true, true},
        {{{Leaf}, {Grass}}, true, false, false, true, false},
        {{{Blank}}, true, false, false, false, false},
        {{{Unknown}, {Grass}}, true, false, true, true, false},
        {{{Torch}}, true, false, false, false, false},
    };
    int x = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(x);
        world.put(x, 3, 6, c.stack);
        world.tileRev++;
        EXPECT_EQ(scene->covers(x, 3, 6, c.straight, c.marked), c.covers);
        EXPECT_EQ(scene->roofed(x, 3, 6), c.roofed);
        EXPECT_EQ(scene->hasMarker(x, 3, 6), c.marker);
        ++x;
    }
    EXPECT_FALSE(scene->covers(-5, 3, 6, true, false));
}

// The search goes one tile right and one down for each floor up: from (20, 20, 7) to (21, 21, 6),
// then (22, 22, 5). It stops at the first shown floor.
TEST_F(TileQueries, PlatesUnderHidingThingsAbove) {
    world.put(21, 21, 6, {{Roof}});
    world.put(22, 22, 5, {{Roof}});
    scene->setFirstFloor(5);
    EXPECT_TRUE(scene->plateHidden(20, 20, 7));  // (21, 21) on floor 6
    EXPECT_FALSE(scene->plateHidden(19, 19, 7)); // (20, 20) on 6, (21, 21) on 5: nothing
    EXPECT_FALSE(scene->plateHidden(20, 20, 6)); // (21, 21) on 5: no tile
    EXPECT_TRUE(scene->plateHidden(21, 21, 6));  // (22, 22) on 5
    EXPECT_FALSE(scene->plateHidden(21, 21, 5)); // floor 5 is the first shown
    // The roof on floor 6 is now above the first shown floor, so it no longer hides anything.
    scene->setFirstFloor(7);
    EXPECT_FALSE(scene->plateHidden(20, 20, 7));
}

TEST_F(TileQueries, GroundKindMask) {
    world.put(30, 30, 7, {{Snow}});
    world.put(31, 30, 7, {{Sand}, {Stone}});
    world.put(32, 30, 7, {{Water}});
    world.put(33, 30, 7, {{Grass}, {Stone}});
    world.put(30, 30, 6, {{Roof}});
    world.removeChunk(1, 1, 7); // tiles from (32, 32) on are missing
    scene->setCamera(31, 30, 7, 1, 220);
    scene->setFirstFloor(7);
    // The first list turns a ground's colour into a kind (3 to 1, 4 to 2, 5 to 3), the second does
    // so for things over the ground (4 to 4). The pairs name an item directly and win over its
    // colour: Water would be kind 3 but becomes 5.
    scene->setSkyKinds({0, 0, 0, 1, 2, 3}, {0, 0, 0, 0, 4}, {{Water, 5}});
    EXPECT_EQ(scene->maskTime(), -1.0);
    scene->kindMask(30, 30, 4, 3);
    ASSERT_EQ(scene->mask().size(), 4u * 3 * 4);
    // Cells lie row by row with four bytes each: byte 0 is open sky, bytes 1 to 3 are kinds 1 to
    // 3. Kinds 4 and 5 have no byte and appear only in the shares. Cell (1, 0) starts at byte 4.
    auto cell = [&](int i, int j) { return &scene->mask()[std::size_t(j * 4 + i) * 4]; };
    EXPECT_EQ(cell(0, 0)[0], 0);   // under the roof
    EXPECT_EQ(cell(0, 0)[1], 255); // snow
    EXPECT_EQ(cell(1, 0)[0], 255);
    EXPECT_EQ(cell(1, 0)[2], 0); // sand ground, but the stone over it gives kind 4
    EXPECT_EQ(cell(2, 0)[3], 0); // water by number is kind 5 (lava)
    EXPECT_EQ(cell(3, 0)[1] + cell(3, 0)[2] + cell(3, 0)[3], 0);
    // Tiles: rows 30 and 31 whole, and x 30, 31 of row 32 (the rest is missing).
    EXPECT_FLOAT_EQ(scene->kindShares()[0], 1 / 10.0f); // snow
    EXPECT_FLOAT_EQ(scene->kindShares()[1], 0);         // sand
    EXPECT_FLOAT_EQ(scene->kindShares()[3], 2 / 10.0f); // trees: the two stones
    EXPECT_FLOAT_EQ(scene->kindShares()[4], 1 / 10.0f); // lava
    EXPECT_TRUE(scene->skyOpen());
    // The camera now stands under the roof, and the mask is built again before skyOpen is asked.
    scene->setCamera(30, 30, 7, 1, 220);
    scene->kindMask(30, 30, 1, 1);
    EXPECT_FALSE(scene->skyOpen());
    scene->setCamera(30, 30, 8, 1, 220);
    scene->kindMask(30, 30, 1, 1);
    EXPECT_EQ(scene->mask()[0], 0); // below ground the sky is never open
}

// With false only the target changes and the current sky stays as it was; with true the current
// sky takes the new values at once.
TEST_F(TileQueries, SkyStates) {
    MapScene::Sky rain;
    rain.rain = 0.7f;
    scene->setSky(rain, false);
    EXPECT_EQ(scene->skyTarget().rain, 0.7f);
    EXPECT_EQ(scene->sky().rain, 0);
    scene->setSky(rain, true);
    EXPECT_EQ(scene->sky().rain, 0.7f);
}

TEST_F(TileQueries, OptionsAreHeldToTheirRanges) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        MapScene::ViewOptions asked, held;
    };
    // The held ranges are 1 to 4 for the scale, 0 to 2 for upper floors, 0 to 215 for the colour
    // and 0 to 1 for both effect strengths. A NaN compares false with any bound, so a plain clamp
    // would let it through; here it must become 1.
    const Case cases[] = {
        {"in range", {3, 1, 40, 100, 0.5f, 0.25f, true}, {3, 1, 40, 100, 0.5f, 0.25f, true}},
        {"too small", {0, 0, 0, 0, -1, -0.5f, false}, {1, 0, 0, 0, 0, 0, false}},
        {"too large", {9, 7, 255, 250, 2, 3, false}, {4, 2, 255, 215, 1, 1, false}},
        {"not numbers", {2, 0, 255, 215, nan, nan, false}, {2, 0, 255, 215, 1, 1, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->setView(c.asked);
        MapScene::ViewOptions v = scene->view();
        EXPECT_EQ(v.scale, c.held.scale);
        EXPECT_EQ(v.upperFloors, c.held.upperFloors);
        EXPECT_EQ(v.ambient, c.held.ambient);
        EXPECT_EQ(v.ambientColour, c.held.ambientColour);
        EXPECT_EQ(v.ownEffects, c.held.ownEffects);
        EXPECT_EQ(v.otherEffects, c.held.otherEffects);
        EXPECT_EQ(v.reduceMotion, c.held.reduceMotion);
    }
    // 9 is not an accepted bar colour and falls back to red, while the other option set in the
    // same edit is kept.
    scene->editPlates([](auto& o) { o.plateBarColor = 9, o.plateOnlyMine = true; });
    EXPECT_EQ(scene->plateOptions().plateBarColor, MapScene::barRed);
    EXPECT_TRUE(scene->plateOptions().plateOnlyMine);
    // The scale holds the screen geometry too: a tile spans 32 x scale pixels.
    scene->editView([](auto& o) { o.scale = 12; });
    // The 12 is held to 4, so neighbouring tiles lie 32 x 4 = 128 pixels apart instead of 384.
    float ax = 0, ay = 0, bx = 0, by = 0;
    scene->screenOf(10, 10, ax, ay);
    scene->screenOf(11, 10, bx, by);
    EXPECT_EQ(bx - ax, 128.0f);
}

// An index is 36 x red + 6 x green + blue, each from 0 to 5 in steps of 51. So 214 = 180 + 30 + 4
// has blue 4 x 51 = 204. Red is the low byte and alpha the high one, 255 unless given. Indexes
// outside 0 to 215 take the nearest end.
TEST(PaletteColor, ChannelsInByteOrder) {
    EXPECT_EQ(kr::paletteColor(215), 0xFFFFFFFFu);
    EXPECT_EQ(kr::paletteColor(214), 0xFFCCFFFFu); // warm white: blue 204
    EXPECT_EQ(kr::paletteColor(0, 128), 0x80000000u);
    EXPECT_EQ(kr::paletteColor(36), 0xFF000033u); // red 51 in the low byte
    EXPECT_EQ(kr::paletteColor(6), 0xFF003300u);
    EXPECT_EQ(kr::paletteColor(1), 0xFF330000u);
    EXPECT_EQ(kr::paletteColor(999), 0xFFFFFFFFu);
    EXPECT_EQ(kr::paletteColor(-4), 0xFF000000u);
}

} // namespace
