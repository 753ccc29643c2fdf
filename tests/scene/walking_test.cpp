// The map scene's camera and walking under an injected clock: step lengths,
// carried time, refused and held steps, the prediction hook, floor changes by
// stairs and holes, the free camera, server moves and floor keys.
#include "tests/scene/scene_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <tuple>

namespace {

using namespace scenetest;
using kr::MapScene;

// Down to West must stay consecutive: the suite adds them in a loop, and SetUp derives each
// floor-change code from the distance to Down.
enum : std::uint16_t {
    Grass = 100,
    Mud = 101,
    BadGround = 102,
    Wall = 103,
    Down = 104,
    North = 105,
    South = 106,
    East = 107,
    West = 108,
    Slow = 109,
    Flowers = 110,
    Unknown = 400
};

// No real clock runs: each tick is given its time and length, so a test can place the end of a
// step exactly. SetUp lays the ground and makes a new scene, and tests that loop over cases call
// it again to start each one afresh.
class Walking : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Objects o;
        o.add(ObjectKind::Items, Grass, ObjectFlag::Ground);
        o.add(ObjectKind::Items, Mud, ObjectFlag::Ground).groundSpeed = 150;
        o.add(ObjectKind::Items, BadGround, ObjectFlag::Ground).groundSpeed = -1;
        o.add(ObjectKind::Items, Wall, ObjectFlag::Bottom | ObjectFlag::BlocksWalking);
        for (std::uint16_t id = Down; id <= West; ++id)
            o.add(ObjectKind::Items, id, ObjectFlag::Bottom);
        // Together with the highest walker speed this makes a step far shorter than a millisecond,
        // which tests the lower limit.
        o.add(ObjectKind::Items, Slow, ObjectFlag::Ground).groundSpeed = 1;
        o.add(ObjectKind::Items, Flowers);
        o.add(ObjectKind::Effects, 5).phases = 4;
        o.add(ObjectKind::Effects, 33).phases = 4;
        o.add(ObjectKind::Creatures, 1);
        sprites = openSprites(o.writePack("walking.pack")).release();
    }
    static void TearDownTestSuite() { delete sprites; }

    void SetUp() override {
        // All 16 floors get ground, so stairs and holes have somewhere to land.
        for (int z = 0; z < 16; ++z) world.fill(0, 0, 40, 40, z, Grass);
        scene = std::make_unique<MapScene>(*sprites, world);
        std::vector<std::uint8_t> changes(200, 0);
        // The list is indexed by item number, and 0 means no floor change: Down gets 1, North 2,
        // South 3, East 4 and West 5.
        for (std::uint16_t id = Down; id <= West; ++id) changes[id] = std::uint8_t(id - Down + 1);
        scene->setFloorChanges(std::move(changes));
        scene->setCamera(10, 10, 7, 1, 220);
    }

    // Ticks from the scene's time by dt with a held direction.
    void walk(double dt, int dx, int dy) { scene->tick(scene->now() + dt, dt, dx, dy); }
    // Ticks until the step in progress ends (no direction held).
    void finish() {
        // At rest progress is 1.0 and the loop ends at once. The limit of 1000 x 0.05 = 50 s keeps
        // a step that never ends from hanging the test.
        for (int i = 0; i < 1000 && scene->camera().progress < 1.0; ++i) walk(0.05, 0, 0);
    }

    static kr::assets::Sprites* sprites;
    TestWorld world;
    std::unique_ptr<MapScene> scene;
};

kr::assets::Sprites* Walking::sprites = nullptr;

TEST_F(Walking, StepLengthFollowsGroundSpeedAndDirection) {
    struct Case {
        int dx, dy;
        std::uint16_t ground, speed;
        double seconds;
        std::uint8_t facing;
    };
    // A step takes ground x 1000 / speed milliseconds, rounded: 100000 / 220 = 454.5 gives 0.455
    // s. Diagonals fit a factor of 1.8, applied before rounding: 818.2 gives 0.818. A walker speed
    // of 0 counts as 220, and no step is shorter than 1 ms. Facing runs 0 north, 1 east, 2 south,
    // 3 west, and a diagonal faces east or west.
    const Case cases[] = {
        {1, 0, Grass, 220, 0.455, 1},     {1, 1, Grass, 220, 0.818, 1},
        {-1, -1, Grass, 220, 0.818, 3},   {0, -1, Grass, 220, 0.455, 0},
        {0, 1, Mud, 220, 0.682, 2},       {-1, 0, Grass, 0, 0.455, 3},
        {1, 0, BadGround, 220, 0.455, 1}, {1, 0, Slow, 65535, 0.001, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy << " ground " << c.ground);
        world.put(10 + c.dx, 10 + c.dy, 7, {{c.ground}});
        // A new scene starts with an empty cache and counters at zero, so it sees the changed tile
        // and counts one step.
        scene = std::make_unique<MapScene>(*sprites, world);
        scene->setCamera(10, 10, 7, 1, c.speed);
        // A tick of length zero starts the step but adds no progress to it.
        scene->tick(1.0, 0.0, c.dx, c.dy);
        EXPECT_NEAR(scene->stepSeconds(), c.seconds, 1e-9);
        EXPECT_EQ(scene->camera().x, 10 + c.dx);
        EXPECT_EQ(scene->camera().y, 10 + c.dy);
        EXPECT_EQ(scene->camera().fromX, 10);
        EXPECT_EQ(scene->walker().direction, c.facing);
        EXPECT_EQ(scene->camera().progress, 0);
        EXPECT_EQ(scene->counters().steps, 1u);
        for (int i = 0; i < 100; ++i) scene->tick(1.0 + i * 0.1, 0.1, 0, 0);
        EXPECT_EQ(scene->camera().progress, 1.0);
        EXPECT_TRUE(std::isfinite(scene->position().shownX()));
        // The tile goes back to Grass because later cases step onto the same places.
        world.put(10 + c.dx, 10 + c.dy, 7, {{Grass}});
    }
}

TEST_F(Walking, LeftOverTimeStartsTheNextStep) {
    scene->setCamera(10, 10, 7, 1, 200); // 100 x 1000 / 200: half a second a step
    walk(0, 1, 0);
    EXPECT_DOUBLE_EQ(scene->stepSeconds(), 0.5);
    walk(0.4, 1, 0);
    EXPECT_NEAR(scene->camera().progress, 0.8, 1e-12);
    // Of these 0.2 s, the first 0.1 s ends the step and the other 0.1 s goes into the next one,
    // 0.1 / 0.5 = 0.2 of it.
    walk(0.2, 1, 0);
    EXPECT_EQ(scene->camera().x, 12);
    EXPECT_NEAR(scene->camera().progress, 0.2, 1e-9);
    EXPECT_EQ(scene->counters().steps, 2u);
    walk(10, 1, 0); // a very long tick starts the next step at 0.99 at most
    EXPECT_EQ(scene->camera().x, 13);
    EXPECT_DOUBLE_EQ(scene->camera().progress, 0.99);
}

TEST_F(Walking, StepsDoNotDependOnTheFrameRate) {
    const double rates[] = {1.0 / 30, 1.0 / 60, 1.0 / 144, 0};
    int finalX[4] = {};
    for (int r = 0; r < 4; ++r) {
        SetUp();
        double t = 0;
        for (int i = 0; t < 10; ++i) {
            // The rate 0 stands for an uneven clock, whose ticks vary from 4 to about 32 ms in a
            // repeatable pattern.
            const double dt = rates[r] ? rates[r] : 0.004 + 0.03 * ((i * 7919) % 13) / 13.0;
            t += dt;
            scene->tick(t, dt, 1, 0);
            if (scene->camera().x >= 40) break;
        }
        finalX[r] = scene->camera().x;
    }
    // 10 s at 0.455 s a step is 21 steps on each clock.
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(finalX[r], 10 + 22, 1) << r;
}

TEST_F(Walking, RefusedAndHeldStepsAreCounted) {
    world.put(11, 10, 7, {{Grass}, {Wall}});
    world.put(9, 10, 7, {{Flowers}}); // no ground
    world.put(10, 9, 7, {{Unknown}}); // nothing the table knows
    world.removeChunk(0, 0, 6);
    kr::world::CreatureView v;
    world.addCreature(10, 11, 7, v);
    // Each direction meets a different obstacle: a wall, a tile without ground, an unknown item
    // and a creature.
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, -1}, {0, 1}}) {
        walk(0.1, dx, dy);
        EXPECT_EQ(scene->camera().x, 10);
        EXPECT_EQ(scene->camera().y, 10);
    }
    EXPECT_EQ(scene->counters().refused, 4u);
    EXPECT_EQ(scene->counters().steps, 0u);
    int asked = 0;
    // The hook says no the first time and yes after that. A step it stops is counted as held, not
    // as refused.
    scene->mayStep = [&] { return ++asked > 1; };
    // The diagonal leads to (11, 11), which is free; the blocked tiles at (11, 10) and (10, 11) on
    // either side do not stop it.
    walk(0.1, 1, 1);
    EXPECT_EQ(scene->counters().held, 1u);
    EXPECT_EQ(scene->camera().x, 10);
    walk(0.1, 1, 1);
    EXPECT_EQ(scene->camera().x, 11);
    EXPECT_EQ(asked, 2);
}

TEST_F(Walking, StepHookGetsTheDestination) {
    std::vector<std::array<int, 5>> steps;
    scene->onStep = [&](int dx, int dy, int x, int y, int z) {
        steps.push_back({dx, dy, x, y, z});
    };
    world.put(11, 11, 7, {{Grass}, {South}}); // south: up a floor, one tile south
    walk(0.1, 0, 1);
    finish();
    walk(0.1, 1, 0);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], (std::array<int, 5>{0, 1, 10, 11, 7}));
    // The hook gets the place after the floor change: the step goes to (11, 11, 7), and the stairs
    // lead on to (11, 12, 6).
    EXPECT_EQ(steps[1], (std::array<int, 5>{1, 0, 11, 12, 6}));
    EXPECT_TRUE(scene->pendingChange());
    EXPECT_EQ(scene->camera().floor, 7); // the floor changes when the step ends
    finish();
    EXPECT_EQ(scene->camera().floor, 6);
    EXPECT_EQ(scene->camera().x, 11);
    EXPECT_EQ(scene->camera().y, 12);
    EXPECT_EQ(scene->counters().floorChanges, 1u);
}

TEST_F(Walking, FloorChangesByCode) {
    struct Case {
        std::uint16_t item;
        int floor;
        std::uint16_t below; // item under the landing of a way down (0: none)
        bool blocked;        // the landing tile cannot be entered
        int x, y, z;         // where the camera ends
    };
    // Stairs lead up and one tile their own way. A hole leads down, and a stair below pushes the
    // landing one tile the opposite way: North below gives y 11, East gives x 10. On floor 15, on
    // floor 0 or with a blocked landing, the camera stays where the step ended.
    const Case cases[] = {
        {Down, 7, 0, false, 11, 10, 8},    {Down, 7, North, false, 11, 11, 8},
        {Down, 7, South, false, 11, 9, 8}, {Down, 7, East, false, 10, 10, 8},
        {Down, 7, West, false, 12, 10, 8}, {Down, 15, 0, false, 11, 10, 15},
        {Down, 7, 0, true, 11, 10, 7},     {North, 7, 0, false, 11, 9, 6},
        {South, 7, 0, false, 11, 11, 6},   {East, 7, 0, false, 12, 10, 6},
        {West, 7, 0, false, 10, 10, 6},    {North, 0, 0, false, 11, 10, 0},
        {West, 7, 0, true, 11, 10, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "item " << c.item << " floor " << c.floor);
        SetUp();
        world.put(11, 10, c.floor, {{Grass}, {c.item}, {Down}}); // only the first code counts
        // For Down on floor 15 and North on floor 0 this is no real floor, but those rows set
        // neither below nor blocked, so it goes unused.
        const int lz = c.item == Down ? c.floor + 1 : c.floor - 1;
        if (c.below) world.put(11, 10, lz, {{Grass}, {c.below}});
        if (c.blocked) {
            // The wall must stand on the landing tile: West lands at x 10, and the hole straight
            // below at x 11.
            const int lx = c.item == West ? 10 : 11;
            world.put(lx, 10, lz, {{Grass}, {Wall}});
        }
        scene->setCamera(10, 10, c.floor, 1, 220);
        walk(0.1, 1, 0);
        finish();
        EXPECT_EQ(scene->camera().x, c.x);
        EXPECT_EQ(scene->camera().y, c.y);
        EXPECT_EQ(scene->camera().floor, c.z);
        EXPECT_EQ(scene->counters().steps, 1u);
        // The step counts even where the floor stays the same; the floor change counts only when
        // one took place.
        EXPECT_EQ(scene->counters().floorChanges, c.z != c.floor ? 1u : 0u);
    }
}

TEST_F(Walking, FreeCameraGoesEverywhereWithoutCounting) {
    scene->setCamera(1, 0, 7, 0, 220);
    world.put(0, 0, 7, {{Wall}});
    // The Wall does not stop a free camera. Each axis is held on its own: x goes from 1 to 0 while
    // y is already at the edge.
    walk(0.1, -1, -1);
    EXPECT_EQ(scene->camera().x, 0);
    EXPECT_EQ(scene->camera().y, 0);
    walk(0.1, -1, 0); // the world's edge holds it
    EXPECT_EQ(scene->camera().x, 0);
    scene->setCamera(100, 100, 7, 0, 220); // no chunk out there
    walk(0.1, 1, 1);
    EXPECT_EQ(scene->camera().x, 101);
    EXPECT_EQ(scene->camera().progress, 1.0);
    EXPECT_EQ(scene->counters().steps + scene->counters().refused + scene->counters().held, 0u);
}

TEST_F(Walking, FollowGlidesOnShortHopsAndJumpsOtherwise) {
    struct Case {
        int dx, dy, dz;
        double gap; // seconds since the previous follow
        bool glides;
    };
    // A move of one tile glides after any gap. Up to 5 tiles each way glide only when the last
    // follow was recent: 0.1 s does, 0.3 s does not. A longer move or a change of floor jumps, and
    // staying in place starts no glide.
    const Case cases[] = {{1, 0, 0, 5, true},   {2, 0, 0, 0.1, true},  {2, 0, 0, 0.3, false},
                          {5, 5, 0, 0.1, true}, {6, 0, 0, 0.1, false}, {1, 0, 1, 0.1, false},
                          {0, 0, 0, 0.1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.dx << "," << c.dy << "," << c.dz << " after " << c.gap);
        SetUp();
        // The clock is set before the first follow, since the second one measures its gap from
        // there.
        scene->tick(10, 0, 0, 0);
        scene->follow(10, 10, 7);
        scene->tick(10 + c.gap, c.gap, 0, 0);
        scene->follow(10 + c.dx, 10 + c.dy, 7 + c.dz);
        EXPECT_EQ(scene->camera().x, 10 + c.dx);
        EXPECT_EQ(scene->camera().floor, 7 + c.dz);
        EXPECT_EQ(scene->counters().corrections, 2u);
        EXPECT_EQ(scene->camera().progress < 1.0, c.glides);
        if (c.glides) {
            EXPECT_EQ(scene->camera().fromX, 10);
            // The glide lasts as long as the gap, held between 0.04 and 0.2 s: a gap of 5 s gives
            // 0.2 s.
            EXPECT_NEAR(scene->stepSeconds(), std::clamp(c.gap, 0.04, 0.2), 1e-9);
            EXPECT_EQ(scene->walker().direction, c.dx ? 1 : 2);
        }
    }
}

TEST_F(Walking, JumpAndFloorKeys) {
    walk(0.1, 1, 0);
    scene->changeFloor(-1); // refused during a step
    EXPECT_EQ(scene->camera().floor, 7);
    // The jump ends the step in progress, holds floor 99 to 15 and counts as a correction.
    scene->jumpTo(20, 21, 99);
    EXPECT_EQ(scene->camera().floor, 15);
    EXPECT_EQ(scene->camera().progress, 1.0);
    EXPECT_EQ(scene->counters().corrections, 1u);
    scene->changeFloor(1); // past the deepest floor
    EXPECT_EQ(scene->camera().floor, 15);
    scene->changeFloor(-3);
    EXPECT_EQ(scene->camera().floor, 12);
    // Floor -4 is held to 0, and a speed of 0 becomes the default 220.
    scene->setCamera(5, 6, -4, 1, 0);
    EXPECT_EQ(scene->camera().floor, 0);
    EXPECT_EQ(scene->walker().speed, 220);
}

// The bad lengths arrive during a step. A NaN added to progress would stay there for good, and
// finish would take it for a step that has ended, so the values are checked for being finite
// first.
TEST_F(Walking, BadTickLengthsLeaveFinitePositions) {
    walk(0, 1, 0);
    scene->tick(scene->now(), std::nan(""), 1, 0);
    scene->tick(scene->now(), -5, 0, 0);
    scene->tick(scene->now(), INFINITY, 0, 0);
    EXPECT_TRUE(std::isfinite(scene->camera().progress));
    EXPECT_TRUE(std::isfinite(scene->position().shownX()));
    finish();
    EXPECT_EQ(scene->camera().progress, 1.0);
}

// The viewpoint only stands in for the camera: halfway from x 29 to 30 it shows 29.5, and clearing
// it brings back the camera's own x 10.
TEST_F(Walking, ViewpointReplacesThePosition) {
    scene->setViewpoint(MapScene::Position{30, 31, 8, 29, 31, 0.5});
    EXPECT_EQ(scene->position().x, 30);
    EXPECT_DOUBLE_EQ(scene->position().shownX(), 29.5);
    scene->clearViewpoint();
    EXPECT_EQ(scene->position().x, 10);
}

// The length is phases x frame time: 4 x 0.3 = 1.2 s for effect 33 and 4 x 0.075 = 0.3 s for
// effect 5. Effect 34 lies past the last one added and lasts 0 s.
TEST_F(Walking, EffectSeconds) {
    EXPECT_DOUBLE_EQ(scene->effectSeconds(33), 1.2);
    EXPECT_DOUBLE_EQ(scene->effectSeconds(5), 0.3);
    EXPECT_DOUBLE_EQ(scene->effectSeconds(34), 0);
    EXPECT_DOUBLE_EQ(scene->effectSeconds(2), 0.075); // a blank type has one phase
}

} // namespace
