// Frames of the map scene on a headless device over hand-made types: the
// recorded draw calls of each frame against the drawing order (floors, passes
// and the layers of a tile) and where the device put their sprites, whether
// it took them at all, neighbours drawn again under tall things, the
// floors shown and faded, creature frames and highlights, missile directions,
// effect fading, texts placed, and a fixed scene compared with a model frame.
#include "tests/assets/asset_fixture.hpp"
#include "tests/scene/scene_fixture.hpp"
#include "text/font.hpp"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <tuple>

namespace {

using namespace scenetest;
using kr::MapScene;
using Call = MapScene::DrawCall;

// Item ids of the hand-made pack. The enum is unscoped on purpose of use: a tile is written as
// {Grass} and a recorded call's id is compared with Grass without a cast. Creatures, effects and
// missiles count from 1 in kinds of their own, so their small ids do not clash with these.
enum : std::uint16_t {
    Grass = 100,
    Border = 101,
    Rug = 102,
    Wall = 103,
    Lamp = 104,
    Tree = 105,
    Statue = 106,
    Box = 107
};
// The low byte is red, as the strip test's red 0xFF0000FF shows, so this is red 0x10, green 0x18,
// blue 0x20. Pixel checks take this exact value to mean that nothing was drawn there.
constexpr kr::render::Color kClear = 0xFF201810;

// The pack is written and opened once for the suite, while the device, world, scene and call list
// are new for each test. A test changes the world or the scene's options, calls frame(), then
// reads the recorded calls, the returned pixels or the scene's counters.
class Drawing : public ::testing::Test {
  protected:
    // Each object has just the flags and sizes that one drawing rule needs. The ids, phase counts
    // and patterns here are the source of the sprite numbers worked out in the tests, so a change
    // here moves those expectations.
    static void SetUpTestSuite() {
        Objects o;
        o.add(ObjectKind::Items, Grass, ObjectFlag::Ground);
        o.add(ObjectKind::Items, Border, ObjectFlag::GroundBorder);
        o.add(ObjectKind::Items, Rug);
        o.add(ObjectKind::Items, Wall, ObjectFlag::Bottom | ObjectFlag::BlocksWalking);
        o.add(ObjectKind::Items, Lamp, ObjectFlag::Top);
        // Tree and Statue are both 2 x 2 and differ in the Spans flag.
        // TallThingsDrawTheirNeighboursAgain relies on that: the statue gets a BigTop call and the
        // tree gets none.
        ObjectInfo& tree =
            o.add(ObjectKind::Items, Tree, ObjectFlag::Spans | ObjectFlag::BlocksWalking);
        tree.width = tree.height = 2;
        ObjectInfo& statue = o.add(ObjectKind::Items, Statue);
        statue.width = statue.height = 2;
        // The elevation is in art pixels, so at zoom 2 whatever stands on a box moves 16 target
        // pixels up and left.
        o.add(ObjectKind::Items, Box).elevation = 8;
        ObjectInfo& walker = o.add(ObjectKind::Creatures, 1);
        walker.phases = 3;
        walker.idlePhases = 1;
        // Two idle phases leave six for walking, and a walking frame is counted from 2. Half way
        // through a step that is 2 + 6 x 0.5 = 5.
        ObjectInfo& eight = o.add(ObjectKind::Creatures, 2);
        eight.phases = 8;
        eight.idlePhases = 2;
        for (std::uint32_t e = 1; e <= 7; ++e) o.add(ObjectKind::Effects, e);
        // Nine pattern cells let a test tell from the sprite number which cell was picked for a
        // tile.
        ObjectInfo& patterned = o.add(ObjectKind::Effects, 8);
        patterned.patternX = patterned.patternY = 3;
        // A missile holds nine direction cells for each phase. Missile 1 has one phase and missile
        // 2 has two, so the second phase of missile 2 starts at its sprite 9.
        for (std::uint32_t m = 1; m <= 2; ++m) {
            ObjectInfo& missile = o.add(ObjectKind::Missiles, m);
            missile.patternX = missile.patternY = 3;
            missile.phases = std::uint8_t(m);
        }
        // release() hands the object to the plain static pointer, which the suite then owns until
        // TearDownTestSuite deletes it.
        sprites = openSprites(o.writePack("drawing.pack")).release();
    }
    static void TearDownTestSuite() { delete sprites; }

    // A failed ASSERT here makes GoogleTest skip the test body, so tests can use the device and
    // the scene without checking them. The scene reads the world while drawing, which is why tests
    // may go on editing the world after this point.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, kWidth, kHeight, false, false}, error)) << error;
        ASSERT_TRUE(sprites->reservePages(device, 8));
        world.fill(0, 0, 40, 40, 7, Grass);
        scene = std::make_unique<MapScene>(*sprites, world);
        scene->setCamera(10, 10, 7, 1, 220);
        scene->trace = &calls;
    }

    // Draws one frame at time t; the calls of that frame only.
    kw::Bytes frame(double t) {
        // The trace adds to the list, so it is emptied first to leave one frame's calls.
        calls.clear();
        // The tick comes before the draw, since fades, steps and effects are worked out for time
        // t. The zeros mean that no time is given to the walker and no step is asked for.
        scene->tick(t, 0, 0, 0);
        device.beginFrame(kClear);
        scene->draw(device);
        device.endFrame();
        kw::Bytes pixels;
        // EXPECT is used because ASSERT needs a function that returns void, and this one returns
        // the pixels.
        EXPECT_TRUE(device.readPixels(pixels));
        // The general drawing order is checked here for every frame drawn through this helper, so
        // single tests need to check only their own case.
        EXPECT_EQ(orderFault(calls), "");
        return pixels;
    }
    // Floors come out in the order they were drawn, deepest first, so front() is the lowest floor
    // of the frame.
    std::vector<int> floorsDrawn() const {
        std::vector<int> f;
        for (const Call& c : calls)
            if (c.what == Call::Floor) f.push_back(c.floor);
        return f;
    }
    // Subtracting this from a call's sprite gives the cell within the object. The result of find
    // is used unchecked, so the id must be one that SetUpTestSuite added.
    std::uint32_t first(ObjectKind kind, std::uint32_t id) const {
        return sprites->table().find(kind, id)->firstSprite;
    }
    // The box of a tile of the camera floor on the target.
    kr::render::Rect tileBox(int tx, int ty) const {
        // screenOf gives the middle of a tile, so half a tile is taken off to reach the corner. At
        // scale 2, half is 32 and the box is 64 x 64.
        float sx = 0, sy = 0;
        scene->screenOf(tx, ty, sx, sy);
        const float half = 16.0f * float(scene->view().scale);
        return {sx - half, sy - half, 2 * half, 2 * half};
    }
    // Where a call's sprite landed from the top-left of a tile's box, and its
    // size; (999, 999) when the device took none of it.
    std::array<float, 4> placed(const Call& c, int tx, int ty) const {
        // No expected position in these tests is 999, so a sprite that the device left out cannot
        // pass for one that landed.
        if (!c.drawn) return {999, 999, 0, 0};
        const kr::render::Rect box = tileBox(tx, ty);
        return {c.rect.x - box.x, c.rect.y - box.y, c.rect.w, c.rect.h};
    }

    static constexpr int kWidth = 640, kHeight = 480;
    static kr::assets::Sprites* sprites;
    kr::render::Device device;
    TestWorld world;
    // Declared after the device and the world, so it is destroyed before them.
    std::unique_ptr<MapScene> scene;
    std::vector<Call> calls;
};

kr::assets::Sprites* Drawing::sprites = nullptr;

TEST_F(Drawing, OneTileInTheOrderOfItsLayers) {
    world.put(12, 10, 7, {{Grass}, {Border}, {Rug}, {Box}, {Lamp}});
    kr::world::CreatureView v;
    v.look = 2;
    v.id = 9;
    world.addCreature(12, 10, 7, v);
    // Effects 3 to 7 get layers 1, 2, 3, 4 and 0 in that order. Layer 1 is expected under the rug,
    // 2 under the creature, 3 and 0 over the creature, and 4 over the lamp.
    const std::uint8_t layers[] = {1, 2, 3, 4, 0};
    for (std::uint16_t e = 3; e <= 7; ++e) {
        scene->setLayer(e, layers[e - 3]);
        world.addEffect(12, 10, 7, {e, 0.5, 0, 100, 0});
    }
    // It starts at 0.9 and flies two tiles in one second. At 1.0 it has gone a tenth of the way,
    // 0.2 tiles or 12.8 pixels, which is cut to the 12 expected below.
    world.missileList.push_back({12, 10, 7, 14, 10, 7, 1, 0.9, 1.0, 0});
    frame(1.0);
    std::vector<std::pair<Call::What, std::uint32_t>> here;
    // Missile calls are kept by kind, whatever tile they carry, as a missile in flight need not be
    // recorded on the tile it left.
    for (const Call& c : calls)
        if ((c.x == 12 && c.y == 10) || c.what == Call::Missile) here.push_back({c.what, c.id});
    const std::vector<std::pair<Call::What, std::uint32_t>> expected = {
        {Call::Ground, Grass}, {Call::Ground, Border}, {Call::Effect, 3},   {Call::Flat, Rug},
        {Call::Thing, Box},    {Call::Effect, 4},      {Call::Creature, 2}, {Call::Effect, 5},
        {Call::Effect, 7},     {Call::Top, Lamp},      {Call::Effect, 6},   {Call::Missile, 1}};
    EXPECT_EQ(here, expected);
    // Each drawn on the tile's box, the creature and the effects lifted by
    // the box's elevation (8 at zoom 2), the missile a fifth of a tile on.
    using At = std::array<float, 4>;
    // Effect 3 is drawn before the box and is still lifted, so effects use the height of the whole
    // tile and not the height reached so far. The rug, the box itself and the lamp stay on the
    // tile.
    const At tile{0, 0, 64, 64}, lifted{-16, -16, 64, 64};
    const std::vector<At> where = {tile,   tile,   lifted, tile, tile,   lifted,
                                   lifted, lifted, lifted, tile, lifted, {12, 0, 64, 64}};
    std::vector<At> landed;
    for (const Call& c : calls)
        if ((c.x == 12 && c.y == 10) || c.what == Call::Missile)
            landed.push_back(placed(c, 12, 10));
    EXPECT_EQ(landed, where);
    EXPECT_EQ(scene->counters().effects, 6u); // five effects and the missile
    EXPECT_GT(scene->counters().things, 0u);
    EXPECT_EQ(scene->counters().creatures, 3u - 1u); // the creature and the walker
}

TEST_F(Drawing, AViewpointMovesTheViewAndLeavesTheCamera) {
    world.fill(0, 0, 40, 40, 8, Grass);
    MapScene::Picture still{"strip", 1, 100, -1, 0, 0, false, 0};
    // The picture lies one tile from the viewpoint and one floor below the camera, so it can be in
    // view only while the viewpoint is the place shown.
    scene->setGroundPictures(1, {{21, 20, 8, still}});
    std::vector<MapScene::Position> seen; // the camera as a hook sees it while drawing
    // Each call of the hook stores two positions, the one shown and then the real camera.
    // Returning no texture draws nothing, yet the picture is still recorded as a GroundPic call.
    scene->pictureOf = [&](const MapScene::Picture&) -> const kr::render::Texture* {
        seen.push_back(scene->position());
        seen.push_back(
            MapScene::Position{scene->camera().x, scene->camera().y, scene->camera().floor});
        return nullptr;
    };
    scene->setViewpoint(MapScene::Position{20, 20, 8, 20, 20, 1});
    frame(1.0);
    // Two entries mean that the hook was asked exactly once in the frame. The check is fatal
    // because the lines below index into the list.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].x, 20); // the viewpoint is the position shown
    EXPECT_EQ(seen[1].x, 10);
    EXPECT_EQ(seen[1].floor, 7);
    EXPECT_EQ(floorsDrawn().front(), 10); // floors around the viewpoint's floor 8
    EXPECT_EQ(countCalls(calls, Call::GroundPic), 1u);
    EXPECT_EQ(scene->camera().x, 10);
    EXPECT_EQ(scene->camera().floor, 7);
    // The camera was never moved, so clearing the viewpoint is enough to bring the old view back
    // with no setCamera.
    scene->clearViewpoint();
    seen.clear();
    frame(1.1);
    EXPECT_TRUE(seen.empty()); // the picture on floor 8 is far from the camera's view
    EXPECT_EQ(floorsDrawn().front(), 7);
}

TEST_F(Drawing, FloorsAroundTheCamera) {
    for (int z = 0; z < 16; ++z) world.fill(0, 0, 40, 40, z, Grass);
    // With every floor filled, roofs would hide what lies above the camera. The value 1 shows the
    // upper floors regardless.
    scene->editView([&](auto& o) { o.upperFloors = 1; });
    // From floor 7 the drawing goes up to 0. Below ground it starts two floors deeper, but not
    // past 15, and ends two floors higher, but not above 8: camera floor 14 gives 15 to 12, and
    // floor 8 gives 10 to 8.
    const std::pair<int, std::vector<int>> cases[] = {
        {7, {7, 6, 5, 4, 3, 2, 1, 0}}, {8, {10, 9, 8}}, {14, {15, 14, 13, 12}}, {15, {15, 14, 13}}};
    for (const auto& [z, floors] : cases) {
        scene->setCamera(10, 10, z, 1, 220);
        // The clock stays at 1.0 for all cases, so each list has to be right at once, without a
        // fade having time to run.
        frame(1.0);
        EXPECT_EQ(floorsDrawn(), floors) << z;
        EXPECT_EQ(scene->lowestFloor(), floors.front());
        EXPECT_EQ(scene->highestFloor(), floors.back());
    }
}

TEST_F(Drawing, UpperFloorsShowFadeAndStop) {
    // Floor 5 is filled from the start, so the first frame also shows that a floor behind a hidden
    // one is not reached.
    world.fill(0, 0, 40, 40, 5, Grass);
    world.put(10, 10, 6, {{Grass}}); // a roof right over the camera
    frame(1.0);
    EXPECT_EQ(scene->firstFloor(), 7);
    EXPECT_EQ(floorsDrawn(), std::vector<int>{7}); // floor 6 at alpha 0 stops the loop
    world.put(10, 10, 6, {});
    world.put(11, 11, 6, {{Grass}}); // over the camera, seen from the side
    // Both tile edits are covered by one step of the revision, made before the frame that has to
    // see them.
    world.tileRev++;
    frame(1.1);
    EXPECT_EQ(scene->firstFloor(), 7);
    // With floor 6 empty again, nothing on it stops the view, and the nearest cover is floor 5.
    // Floor 6 may therefore be shown and starts to fade in.
    world.put(11, 11, 6, {});
    world.tileRev++;
    frame(1.2); // floor 5 covers the camera from two floors up
    EXPECT_EQ(scene->firstFloor(), 6);
    // A full fade takes 0.7 s. The last frame was at 1.1, so 0.1 s of it has passed here, and 0.45
    // s at 1.55.
    EXPECT_NEAR(scene->floorAlpha()[6], 0.1f / 0.7f, 1e-5);
    frame(1.55);
    EXPECT_NEAR(scene->floorAlpha()[6], 0.45f / 0.7f, 1e-5);
    EXPECT_EQ(floorsDrawn(), (std::vector<int>{7, 6}));
    // A Floor call carries the floor's alpha in id, from 0 to 255. Floor 7 is the camera's own and
    // is fully opaque.
    EXPECT_EQ(calls.front().id, 255u);
    // The search starts after the first call, so it finds the second Floor call, that of floor 6.
    // The 1 taken off inside and the 1 added outside cancel, leaving its index in the list. The
    // expected value is 0.45 / 0.7 x 255, rounded to 164.
    EXPECT_EQ(
        calls[1 + std::size_t(std::find_if(calls.begin() + 1, calls.end(),
                                           [](const Call& c) { return c.what == Call::Floor; }) -
                              calls.begin() - 1)]
            .id,
        std::uint32_t(std::lround(scene->floorAlpha()[6] * 255)));
    // Much more than 0.7 s has gone by, so the alpha must stop at exactly 1.
    frame(3.0);
    EXPECT_EQ(scene->floorAlpha()[6], 1.0f);
    scene->editView([&](auto& o) { o.upperFloors = 2; }); // none
    // Fading out runs at the same speed: 0.35 s of 0.7 s leaves one half.
    frame(3.35);
    EXPECT_EQ(scene->firstFloor(), 7);
    EXPECT_NEAR(scene->floorAlpha()[6], 0.5f, 1e-5);
    scene->jumpTo(13, 10, 7); // three tiles: the fade snaps
    frame(3.4);
    EXPECT_EQ(scene->floorAlpha()[6], 0.0f);
    scene->editView([&](auto& o) { o.upperFloors = 1; });
    // The alpha was 0 after the snap, so 0.05 s of fading gives 0.05 / 0.7. A snap would have
    // given 1 at once.
    scene->jumpTo(11, 10, 7); // two tiles: it fades
    frame(3.45);
    EXPECT_NEAR(scene->floorAlpha()[6], 0.05f / 0.7f, 1e-5);
}

TEST_F(Drawing, TallThingsDrawTheirNeighboursAgain) {
    // The tree covers the tile up and left of its own, 14, 11. The creature and the lamp there
    // would be hidden by it, so both are drawn a second time.
    world.put(15, 12, 7, {{Grass}, {Tree}});
    world.put(14, 11, 7, {{Grass}, {Lamp}});
    world.put(18, 12, 7, {{Grass}, {Statue}});
    kr::world::CreatureView v;
    v.look = 2;
    world.addCreature(14, 11, 7, v);
    world.addCreature(17, 12, 7, v);
    // This creature shares the statue's tile and is drawn after it, so the statue's upper part has
    // to be drawn once more over the creature.
    world.addCreature(18, 12, 7, v);
    frame(1.0);
    // Gives the index of the first matching call, or calls.size() if there is none. Comparing two
    // indices compares the drawing order.
    auto at = [&](Call::What w, int x, int y) {
        return std::size_t(
            std::find_if(calls.begin(), calls.end(),
                         [&](const Call& c) { return c.what == w && c.x == x && c.y == y; }) -
            calls.begin());
    };
    EXPECT_LT(at(Call::Thing, 15, 12), at(Call::Redraw, 14, 11));
    EXPECT_LT(at(Call::Redraw, 14, 11), at(Call::RedrawTop, 14, 11));
    EXPECT_LT(at(Call::Thing, 18, 12), at(Call::Redraw, 17, 12));
    EXPECT_LT(at(Call::Creature, 18, 12), at(Call::BigTop, 18, 12));
    EXPECT_EQ(countCalls(calls, Call::Redraw), 2u);
    EXPECT_EQ(countCalls(calls, Call::BigTop), 1u);
    // The creatures drawn again stay on their tiles; the statue's upper part
    // is cut 4 art pixels below its tile's top (and, right of the view here,
    // clipped away).
    using At = std::array<float, 4>;
    EXPECT_EQ(placed(calls[at(Call::Redraw, 14, 11)], 14, 11), (At{0, 0, 64, 64}));
    EXPECT_FALSE(calls[at(Call::BigTop, 18, 12)].drawn);
    // Moves the statue into view, so that the parts clipped in the first frame now have a place to
    // check.
    scene->jumpTo(16, 12, 7);
    frame(1.1);
    EXPECT_EQ(placed(calls[at(Call::Redraw, 17, 12)], 17, 12), (At{0, 0, 64, 64}));
    EXPECT_EQ(placed(calls[at(Call::Thing, 18, 12)], 18, 12), (At{0, 0, 64, 64}));
    // Four art pixels at zoom 2 make the strip 8 pixels high.
    EXPECT_EQ(placed(calls[at(Call::BigTop, 18, 12)], 18, 12), (At{0, 0, 64, 8}));
}

TEST_F(Drawing, CreaturesByTheTileTheyAreDrawnOn) {
    kr::world::CreatureView west, standing, east;
    west.look = 1; // told apart by their looks
    standing.look = east.look = 2;
    west.id = 1, standing.id = 2, east.id = 3;
    // The offset is taken away from the creature's tile: 20 + 0.6 is 20.6 and 22 - 0.6 is 21.4.
    // The tile to draw with is that place rounded up, which keeps a moving creature from being
    // covered by the ground of a tile drawn later.
    west.offsetX = -0.6f; // leaving 21 westwards: shown at 20.6, drawn with 21
    west.stepProgress = 0.4f;
    east.offsetX = 0.6f; // entering 22 from the west: shown at 21.4, drawn with 22
    east.stepProgress = 0.4f;
    world.addCreature(20, 10, 7, west);
    world.addCreature(21, 10, 7, standing);
    world.addCreature(22, 10, 7, east);
    frame(1.0);
    // Each is drawn where it is shown: 20.6, 21 and 21.4 tiles, 64 pixels a tile.
    std::vector<std::tuple<int, std::uint32_t, float>> order; // draw tile, look, left
    for (const Call& c : calls)
        if (c.what == Call::Creature) order.push_back({c.x, c.id, placed(c, 21, 10)[0]});
    // Offsets are floored in pixels before they are taken away. For the first, -0.6 x 64 = -38.4
    // becomes -39, and -64 + 39 = -25. For the last, 38.4 becomes 38, and 64 - 38 = 26.
    EXPECT_EQ(order, (std::vector<std::tuple<int, std::uint32_t, float>>{
                         {21, 1, -25}, {21, 2, 0}, {22, 2, 64 - 38}}));
}

TEST_F(Drawing, CreatureAndWalkerFrames) {
    kr::world::CreatureView v;
    v.look = 2;
    v.stepProgress = 0.5f;
    v.offsetX = 0.5f;
    world.addCreature(12, 12, 7, v);
    kr::world::CreatureView still;
    still.look = 2;
    world.addCreature(13, 12, 7, still);
    // The standing creature changes its idle phase every half second, so these times give 0, 1 and
    // 0. The stepping one stays at 5, since its phase follows the progress of the step and not the
    // clock.
    for (double t : {0.25, 0.75, 1.25}) {
        frame(t);
        std::vector<std::uint32_t> phases;
        // For creatures and the walker, the sprite field of a call holds the phase, not a sprite
        // number of the pack.
        for (const Call& c : calls)
            if (c.what == Call::Creature) phases.push_back(c.sprite);
        EXPECT_EQ(phases, (std::vector<std::uint32_t>{5, std::uint32_t(t * 2) % 2})) << t;
    }
    scene->setCamera(10, 10, 7, 2, 220);
    scene->tick(2.0, 0, 1, 0); // a step east begins
    scene->tick(2.2, 0.2, 0, 0);
    // Drawn by hand because frame() would tick again, and the step should stay exactly as the last
    // tick left it.
    calls.clear();
    device.beginFrame(kClear);
    scene->draw(device);
    device.endFrame();
    ASSERT_EQ(countCalls(calls, Call::Walker), 1u);
    const Call w = *std::find_if(calls.begin(), calls.end(),
                                 [](const Call& c) { return c.what == Call::Walker; });
    EXPECT_EQ(w.x, 11); // drawn with its destination
    ASSERT_TRUE(w.drawn);
    // Progress is 0.2 / 0.455, about 0.44, so the walker is still floor(64 x 0.56) = 35 pixels
    // left of its destination.
    EXPECT_EQ(w.rect.x,
              tileBox(11, 10).x - std::floor(64 * (1 - scene->camera().progress))); // on its way
    EXPECT_EQ(w.rect.y, tileBox(11, 10).y);
    // The step takes 0.455 s at this speed. 6 x 0.44 = 2.6 is cut to 2, and the two idle phases
    // come first, so the phase is 4.
    EXPECT_EQ(w.sprite, 2 + std::uint32_t(6 * (0.2 / 0.455)) % 6);
    EXPECT_EQ(scene->counters().phase, w.sprite);
}

TEST_F(Drawing, TargetFollowAndSquareMarks) {
    kr::world::CreatureView a, b;
    a.look = b.look = 2;
    a.id = 5;
    b.id = 6;
    a.squareColor = 180;
    world.addCreature(12, 12, 7, a);
    world.addCreature(13, 12, 7, b);
    world.target = 5;
    world.followed = 6;
    frame(1.0);
    std::vector<std::pair<Call::What, std::uint32_t>> marks;
    // Both creatures have the same look, so the tile's x stands in for the id to tell them apart.
    for (const Call& c : calls)
        if (c.what == Call::Square || c.what == Call::Highlight || c.what == Call::Creature)
            marks.push_back({c.what, c.what == Call::Creature ? c.x : c.id});
    // A highlight is drawn once before and once after its creature, in one colour for the target
    // and another for the one followed. The square is drawn only once, before everything else of
    // its creature.
    const std::vector<std::pair<Call::What, std::uint32_t>> expected = {
        {Call::Square, 180},           {Call::Highlight, 0xFFFFCF5C}, {Call::Creature, 12},
        {Call::Highlight, 0xFFFFCF5C}, {Call::Highlight, 0xFF8AE05F}, {Call::Creature, 13},
        {Call::Highlight, 0xFF8AE05F}};
    EXPECT_EQ(marks, expected);
    world.creatures[0].id = 0; // offline creatures have id 0; a target of 0 is none
    world.target = 0;
    frame(1.1);
    // The two left are those of the followed creature. Without the rule for 0, the first creature
    // would match the target and make it four.
    EXPECT_EQ(countCalls(calls, Call::Highlight), 2u);
}

TEST_F(Drawing, MissileDirectionsAndArcs) {
    // The steps to the target and the cell expected for them. Column and row are 0, 1 or 2 for
    // less, equal or greater, and the middle cell is for a missile that goes nowhere. The last
    // case, 3 across and 1 up, is nearer to east than to a diagonal and so takes the east cell.
    const struct {
        int dx, dy;
        std::uint32_t cx, cy;
    } cases[] = {{1, 0, 2, 1},  {1, -1, 2, 0}, {0, -1, 1, 0}, {-1, -1, 0, 0}, {-1, 0, 0, 1},
                 {-1, 1, 0, 2}, {0, 1, 1, 2},  {1, 1, 2, 2},  {0, 0, 1, 1},   {3, -1, 2, 1}};
    for (const auto& c : cases)
        world.missileList.push_back({10, 10, 7, 10 + c.dx, 10 + c.dy, 7, 1, 0.5, 1.0, 0});
    frame(1.0);
    std::vector<std::uint32_t> sprite;
    for (const Call& c : calls)
        if (c.what == Call::Missile) sprite.push_back(c.sprite - first(ObjectKind::Missiles, 1));
    ASSERT_EQ(sprite.size(), std::size(cases));
    // Cells are stored row by row. North-east, for example, is column 2 of row 0, which is sprite
    // 2.
    for (std::size_t i = 0; i < sprite.size(); ++i)
        EXPECT_EQ(sprite[i], cases[i].cy * 3 + cases[i].cx) << i;
    world.missileList = {{10, 10, 7, 14, 10, 7, 2, 0.9, 1.0, 0},
                         {10, 10, 7, 14, 10, 7, 1, 2.0, 1.0, 0},
                         {10, 10, 7, 14, 10, 7, 1, 0.5, 0, 0}};
    // Missile 2 is now one that is thrown, and this is what gives it a shadow.
    scene->addThrown(std::vector<std::uint16_t>{2});
    frame(1.0);
    ASSERT_EQ(countCalls(calls, Call::Missile), 1u); // not started yet, no duration: none
    ASSERT_EQ(countCalls(calls, Call::Shadow), 1u);
    const auto shadow = std::find_if(calls.begin(), calls.end(),
                                     [](const Call& c) { return c.what == Call::Shadow; });
    // The shadow comes directly before its missile, so the missile covers it.
    EXPECT_EQ((shadow + 1)->what, Call::Missile);
    // 0.1 s in: frame 1 of 2, flying east (cell 2, 1).
    EXPECT_EQ(shadow->sprite - first(ObjectKind::Missiles, 2), 9u + 1 * 3 + 2);
}

TEST_F(Drawing, EffectsFadeByOwnerAndPattern) {
    world.addEffect(12, 13, 7, {8, 0.5, 0, 100, 0});
    world.addEffect(11, 10, 7, {3, 0.5, 1, 100, 0});
    world.addEffect(11, 11, 7, {4, 0.5, 2, 100, 0});
    world.addEffect(11, 12, 7, {5, 1.5, 0, 100, 0}); // starts later
    // Owner 1 is the player and owner 2 somebody else. At 0 the player's effect is not drawn at
    // all and counts as hidden, while at 0.5 the other's is still drawn. Effect 8 has no owner and
    // keeps its full strength.
    scene->editView([&](auto& o) { o.ownEffects = 0; });
    scene->editView([&](auto& o) { o.otherEffects = 0.5f; });
    frame(1.0);
    EXPECT_EQ(scene->counters().hiddenEffects, 1u);
    EXPECT_EQ(scene->counters().ownedEffects, 1u);
    EXPECT_EQ(scene->counters().effects, 2u);
    std::vector<std::pair<std::uint32_t, bool>> drawn; // the half-faded one too
    for (const Call& c : calls)
        if (c.what == Call::Effect) drawn.push_back({c.id, c.drawn});
    // Effect 8 was added first and is drawn last, as the order follows the tiles: 11, 11 comes
    // before 12, 13.
    EXPECT_EQ(drawn, (std::vector<std::pair<std::uint32_t, bool>>{{4, true}, {8, true}}));
    const Call e = *std::find_if(calls.begin(), calls.end(),
                                 [](const Call& c) { return c.id == 8 && c.what == Call::Effect; });
    // The pattern cell follows from the tile's distance to the camera at 10, 10. Column 2 and row
    // 0 give sprite 2.
    EXPECT_EQ(e.sprite - first(ObjectKind::Effects, 8),
              0u * 3 + 2); // (12 - 10) mod 3, (13 - 10) mod 3
}

TEST_F(Drawing, TextsStackOnATile) {
    auto text = [](double start, double duration) {
        kr::world::FloatingText t;
        t.x = 12;
        t.y = 11;
        t.z = 7;
        t.text = "12";
        t.start = start;
        t.duration = duration;
        return t;
    };
    // The first three start 0.1 s apart, so all are up together at 1.25 and must not cover each
    // other. Neighbours in the list go to opposite sides.
    world.textList = {text(1.0, 1.3), text(1.1, 1.3), text(1.2, 1.3), text(1.2, 0)};
    frame(1.25);
    ASSERT_EQ(scene->textPlacements().size(), 4u);
    const auto& p = scene->textPlacements();
    EXPECT_EQ(p[0].stack, 0);
    EXPECT_EQ(p[1].side, -p[0].side);
    EXPECT_NEAR(p[1].stack, 7.2f, 1e-5);
    EXPECT_NEAR(p[2].stack, 12.0f, 1e-5);
    // The last text is 0.05 s old, which is half of that 0.1 s.
    EXPECT_NEAR(p[3].k, 0.5f, 1e-5); // a duration of 0 is shown for 0.1 s
    float sx = 0, sy = 0;
    scene->screenOf(12, 11, sx, sy);
    EXPECT_EQ(p[0].x, sx - 32 + 48); // the tile's left plus 24 x scale
    EXPECT_EQ(p[0].y, sy - 32 + 16);
    for (const auto& t : p)
        EXPECT_TRUE(t.drift >= 8 && t.drift <= 16 && t.sway >= -5 && t.sway <= 5);
    // The short text ended at 1.3, while the others last until 2.3 or later.
    frame(1.31);
    EXPECT_EQ(scene->textPlacements().size(), 3u);
}

TEST_F(Drawing, ShakeStaysWithinItsStrength) {
    // Sets the scene's clock to 1.0 before the shake begins, so the loop below runs through its
    // one second.
    frame(1.0);
    scene->shake(24, 1);
    double most[2] = {};
    for (int i = 0; i < 200; ++i) {
        frame(1.0 + i * 0.005);
        most[0] = std::max(most[0], std::abs(scene->shakeX()));
        most[1] = std::max(most[1], std::abs(scene->shakeY()));
        // Offsets are in tiles, and a multiple of 1/32 is a whole art pixel.
        EXPECT_EQ(scene->shakeX() * 32, std::round(scene->shakeX() * 32));
    }
    // A strength of 24 art pixels is 24 / 32 = 0.75 tiles across, and the limit downwards is 0.7
    // of that. The lower bound on the sideways shake makes sure that it moves at all.
    EXPECT_LE(most[0], 0.75);
    EXPECT_LE(most[1], 0.525);
    EXPECT_GT(most[0], 0.5);
    frame(2.5);
    EXPECT_EQ(scene->shakeX(), 0);
}

TEST_F(Drawing, HeatShimmerOnlyWithSettingsAndMotion) {
    world.addEffect(12, 12, 7, {3, 0.5, 0, 100, 0});
    frame(1.0);
    EXPECT_EQ(countCalls(calls, Call::HeatPass), 0u);
    // The settings belong to effect id 3, the one on the map. Without them the same effect gives
    // no heat pass.
    const MapScene::Heat shimmer{0.1, 20, 1, 2, 5, 2};
    scene->setHeat(3, &shimmer);
    frame(1.0);
    EXPECT_EQ(countCalls(calls, Call::HeatPass), 1u);
    scene->editView([&](auto& o) { o.reduceMotion = true; });
    frame(1.0);
    EXPECT_EQ(countCalls(calls, Call::HeatPass), 0u);
}

TEST_F(Drawing, PlatesTellThePlayerApartFromCreatures) {
    kr::text::Font font; // only its presence turns plates on here
    scene->plateFont = &font;
    scene->editWalker([&](auto& w) { w.name = "Glint Walker"; });
    // The mark needs a name that starts with "Glint " in this exact case, space included, and a
    // creature that nobody owns. The other three each miss one of these conditions.
    const std::pair<const char*, std::uint8_t> names[] = {
        {"Glint Merchant", 0}, {"Glint Pet", 1}, {"glint Merchant", 0}, {"GlintMerchant", 0}};
    for (int i = 0; i < 4; ++i) {
        kr::world::CreatureView v;
        v.look = 2;
        v.name = names[i].first;
        v.owned = names[i].second;
        v.healthPercent = 40 + i;
        world.addCreature(12 + i, 12, 7, v); // every creature of a creature file has id 0
    }
    std::vector<std::uint16_t> icons = {1021, 7, 1024};
    // The creature keeps only a pointer, so the list has to live until the last frame is drawn.
    // Index 1 is the second one added, the pet.
    world.creatures[1].effects = &icons;
    frame(1.0);
    // The walker's own plate comes first, followed by the four creatures in the order they were
    // added.
    ASSERT_EQ(scene->plateList().size(), 5u);
    std::vector<std::tuple<std::string, int, int, int>> plates; // name, self, marked, icon
    for (const MapScene::Plate& p : scene->plateList())
        plates.push_back({std::string(p.name), p.self, p.marked, p.icon});
    const std::vector<std::tuple<std::string, int, int, int>> expected = {
        {"Glint Walker", 1, 0, 0},
        {"Glint Merchant", 0, 1, 0},
        {"Glint Pet", 0, 0, 4},
        {"glint Merchant", 0, 0, 0},
        {"GlintMerchant", 0, 0, 0}};
    EXPECT_EQ(plates, expected);
    float sx = 0, sy = 0;
    scene->screenOf(12, 12, sx, sy);
    // Top centre above the sprite: the box's middle, 2 art pixels and 12 more above.
    EXPECT_EQ(scene->plateList()[1].x, sx);
    // sy + 32 is the bottom of the tile's box, and 64 less is its top. The 2 art pixels count
    // double at zoom 2, while the 12 are target pixels.
    EXPECT_EQ(scene->plateList()[1].y, sy + 32 - 64 - 4 - 12);
    EXPECT_EQ(scene->plateList()[1].health, 40);
    // The font is still set, so the option alone must empty the list.
    scene->editPlates([&](auto& o) { o.plates = 0; });
    frame(1.1);
    EXPECT_TRUE(scene->plateList().empty());
}

TEST_F(Drawing, BodyMotions) {
    scene->tick(10.0, 0, 0, 0);
    // Starts at 9.8 and lasts 0.4 s, so at 10.0 it is half way. The lift is at its full 8 there,
    // and both offsets have covered the same share of their way.
    scene->setBodyMotion(7, {10, -20, 8, 9.8, 0.4, 0, 0, true});
    float ox = 0, oy = 0, lift = 0;
    ASSERT_TRUE(scene->bodyMotion(7, ox, oy, lift)); // g = 0.5
    EXPECT_NEAR(ox, 7.868f, 1e-3);
    EXPECT_NEAR(oy, -15.736f, 2e-3);
    EXPECT_NEAR(lift, 8, 1e-5);
    // A hop in three parts: 0.2 s up from 9.5, 0.5 s held from 9.7, then 0.4 s down from 10.2
    // until 10.6.
    scene->setBodyMotion(8, {0, 0, 10, 9.5, 0.2, 0.5, 0.4, false});
    const struct {
        // Rising, half way gives 10 x (1 - 0.5 x 0.5) = 7.5. While held, it bobs around 10 by a
        // sine of up to 1.2. Falling, half way again gives 7.5.
        double at, lift;
    } hop[] = {{9.6, 7.5}, {9.7, 10}, {9.8, 10 + std::sin(0.5) * 1.2}, {10.4, 10 * (1 - 0.25)}};
    for (const auto& h : hop) {
        scene->tick(h.at, 0, 0, 0);
        ASSERT_TRUE(scene->bodyMotion(8, ox, oy, lift)) << h.at;
        EXPECT_NEAR(lift, h.lift, 1e-4) << h.at;
        EXPECT_EQ(ox, 0);
    }
    scene->tick(10.7, 0, 0, 0); // past its end: removed
    EXPECT_FALSE(scene->bodyMotion(8, ox, oy, lift));
    EXPECT_EQ(scene->bodies().count(8), 0u);
    // With a length of 0 there is no progress to work out, so it must be reported as no motion.
    scene->setBodyMotion(9, MapScene::BodyMotion{}); // no length at all
    EXPECT_FALSE(scene->bodyMotion(9, ox, oy, lift));
}

TEST_F(Drawing, PictureStripsOnTheGroundAndBesideTheWalker) {
    // Two frames side by side: red, then blue.
    std::vector<std::uint8_t> strip(16 * 8 * 4, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = &strip[std::size_t(y * 16 + x) * 4];
            p[0] = x < 8 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 8 ? 0 : 255;
        }
    // The hook hands out a pointer to this texture, so it has to outlive the frames below.
    const kr::render::Texture tex = device.createTexture(16, 8, strip, false);
    scene->pictureOf = [&](const MapScene::Picture& p) {
        return p.name == "strip" ? &tex : nullptr;
    };
    // Each frame of a strip lasts 100 ms. This one has no start time and loops every 200 ms, while
    // the next starts at 0.9, plays its two frames once and is over at 1.1.
    MapScene::Picture loop{"strip", 0, 100, -1, 4, 2, false, 0};
    MapScene::Picture once{"strip", 2, 100, 0.9, 0, 0, true, 0};
    // The third picture has no texture. It shows nothing but is still among the three GroundPic
    // calls counted below.
    scene->setGroundPictures(1, {{12, 11, 7, loop}, {13, 11, 7, once}, {14, 11, 7, {"none"}}});
    const MapScene::BesidePicture beside{loop, 8, 0, 0, 0};
    scene->setBesidePicture(1, &beside);
    kw::Bytes f = frame(0.05);
    float sx = 0, sy = 0;
    scene->screenOf(12, 11, sx, sy);
    const int left = int(sx) - 32 + 8, top = int(sy) - 32 + 4; // corner plus scale x offset
    const kr::render::Color red = 0xFF0000FF, blue = 0xFFFF0000;
    // Holds f by reference, so after each new frame it reads the new pixels. Positions count from
    // the looping picture's corner.
    auto at = [&](int dx, int dy) { return krtest::pixelAt(f, kWidth, left + dx, top + dy); };
    EXPECT_EQ(at(1, 1), red);
    EXPECT_EQ(at(15, 15), red);
    EXPECT_NE(at(16, 1), red);              // one frame wide, at zoom 2
    // The one-shot picture is one tile to the right and has no offset, so the 8 and 4 pixels of
    // the looping one are taken back.
    EXPECT_NE(at(64 - 8 + 1, 1 - 4), blue); // the one-shot strip has not started
    f = frame(0.15);
    EXPECT_EQ(at(1, 1), blue);
    f = frame(1.05);
    // 1050 ms is 50 ms into the sixth loop, so the first frame is shown again. The one-shot strip
    // is 150 ms old and at its second frame.
    EXPECT_EQ(at(1, 1), red);
    EXPECT_EQ(at(64 - 8 + 1, 1 - 4), blue); // the one-shot strip's second frame
    EXPECT_EQ(countCalls(calls, Call::GroundPic), 3u);
    // The picture marked as lying over things is recorded with layer 1, which sets it apart from
    // the other two.
    const auto over = std::find_if(calls.begin(), calls.end(), [](const Call& c) {
        return c.what == Call::GroundPic && c.layer == 1;
    });
    ASSERT_NE(over, calls.end());
    EXPECT_EQ(over->x, 13);
    f = frame(1.15);
    EXPECT_NE(at(64 - 8 + 1, 1 - 4), blue); // and it has ended
    // The walker's picture glides towards its target offset.
    MapScene::BesidePicture drawn = scene->besidePictures().at(1)[0];
    drawn.currentX = 0;
    scene->setBesidePicture(1, &drawn);
    scene->tick(2.0, 0.22, 0, 0);
    // The distance left shrinks by a factor e every 0.22 s, so one such time covers about 63
    // percent of the 8 pixels, or 5.06.
    EXPECT_NEAR(scene->besidePictures().at(1)[0].currentX, 8 * (1 - std::exp(-1.0)), 1e-4);
}

// A fixed scene at zoom 1 against a frame made from the tile geometry alone:
// the topmost sprite of every tile fills its 32 x 32 box.
TEST_F(Drawing, FixedSceneMatchesItsModelFrame) {
    // At scale 1 an art pixel is a target pixel, so the model can be filled with whole 32 x 32
    // boxes.
    scene->editView([&](auto& o) { o.scale = 1; });
    scene->setCamera(10, 10, 7, 0, 220);
    world.put(11, 10, 7, {{Grass}, {Wall}});
    world.put(9, 10, 7, {{Grass}, {Rug}});
    world.put(13, 12, 7, {{Grass}, {Lamp}});
    kr::world::CreatureView v;
    v.look = 1;
    world.addCreature(10, 11, 7, v);
    const kw::Bytes got = frame(1.0);
    krtest::writeFrame("scene-fixed.png", kWidth, kHeight, got);
    krtest::FrameModel model(kWidth, kHeight, kClear);
    // Tile 10 starts at floor(10.5 x 32) - 320 = 16 pixels left of the middle.
    const int originX = 336 - 320, originY = 336 - 240;
    for (int ty = 0; ty <= 40; ++ty) {
        for (int tx = 0; tx <= 40; ++tx) {
            // One colour a tile is enough: each sprite has a single colour and fills its box, so
            // only the topmost can be seen.
            std::uint32_t top = first(ObjectKind::Items, Grass);
            if (tx == 11 && ty == 10) top = first(ObjectKind::Items, Wall);
            if (tx == 9 && ty == 10) top = first(ObjectKind::Items, Rug);
            if (tx == 13 && ty == 12) top = first(ObjectKind::Items, Lamp);
            if (tx == 10 && ty == 11)
                top = first(ObjectKind::Creatures, 1) + 0; // facing south, phase 0
            model.fill(tx * 32 - originX, ty * 32 - originY, 32, 32, spriteColor(top));
        }
    }
    const auto [worst, count] = krtest::compareFrames(got, model.pixels, 2);
    // The model is written only on a mismatch, next to the frame saved above, so the two can be
    // compared by eye.
    if (count) krtest::writeFrame("scene-fixed-model.png", kWidth, kHeight, model.pixels);
    EXPECT_EQ(count, 0u) << "worst difference " << worst;
}

// Items drawn over a raised one move up and left by its elevation: a box on a
// box, at zoom 1, against the model frame.
TEST_F(Drawing, AnItemOnARaisedOneIsDrawnHigher) {
    scene->editView([&](auto& o) { o.scale = 1; });
    scene->setCamera(10, 10, 7, 0, 220);
    world.put(12, 10, 7, {{Grass}, {Box}, {Box}});
    const kw::Bytes got = frame(1.0);
    krtest::FrameModel model(kWidth, kHeight, kClear);
    const int originX = 336 - 320, originY = 336 - 240; // as in the fixed scene
    for (int ty = 0; ty <= 40; ++ty)
        for (int tx = 0; tx <= 40; ++tx)
            model.fill(tx * 32 - originX, ty * 32 - originY, 32, 32,
                       spriteColor(first(ObjectKind::Items, Grass)));
    const kr::render::Color box = spriteColor(first(ObjectKind::Items, Box));
    const int bx = 12 * 32 - originX, by = 10 * 32 - originY;
    // The fills must keep this order, since the second box covers part of the first. They start at
    // 368, 224 and at 360, 216.
    model.fill(bx, by, 32, 32, box);
    model.fill(bx - 8, by - 8, 32, 32, box); // the box's elevation is 8
    const auto [worst, count] = krtest::compareFrames(got, model.pixels, 2);
    if (count) krtest::writeFrame("scene-raised.png", kWidth, kHeight, got);
    EXPECT_EQ(count, 0u) << "worst difference " << worst;
}

TEST_F(Drawing, ARectangleClipsTheFrame) {
    calls.clear();
    device.beginFrame(kClear);
    // Fractions are cut off, so the frame covers x from 50 to 249 and y from 40 to 139. The pixels
    // checked below lie just inside and just outside these edges.
    scene->drawRect(device, 50.7f, 40.2f, 200.5f, 100);
    device.endFrame();
    kw::Bytes pixels;
    ASSERT_TRUE(device.readPixels(pixels));
    EXPECT_EQ(scene->rect()[0], 50);
    EXPECT_EQ(scene->rect()[2], 200);
    EXPECT_EQ(krtest::pixelAt(pixels, kWidth, 49, 60), kClear);
    EXPECT_EQ(krtest::pixelAt(pixels, kWidth, 250, 60), kClear);
    EXPECT_EQ(krtest::pixelAt(pixels, kWidth, 100, 140), kClear);
    EXPECT_NE(krtest::pixelAt(pixels, kWidth, 50, 40), kClear);
    EXPECT_NE(krtest::pixelAt(pixels, kWidth, 249, 139), kClear);
    // Ground beyond the rectangle is recorded, yet the device takes none of it.
    std::size_t inside = 0, outside = 0;
    for (const Call& c : calls) {
        if (c.what != Call::Ground) continue;
        (c.drawn ? inside : outside)++;
        // A call's rect is what was left after clipping, so even sprites at the border have to lie
        // fully inside.
        if (c.drawn) {
            EXPECT_TRUE(c.rect.x >= 50 && c.rect.y >= 40 && c.rect.x + c.rect.w <= 250 &&
                        c.rect.y + c.rect.h <= 140)
                << c.x << "," << c.y;
        }
    }
    EXPECT_GT(inside, 0u);
    EXPECT_GT(outside, 0u);
    int tx = 0, ty = 0;
    // The middle of the rectangle, 50 + 100 and 40 + 50, shows the camera's tile. A screen
    // position is therefore read from the target's corner, not from the rectangle's.
    ASSERT_TRUE(scene->tileAt(150, 90, tx, ty));
    EXPECT_EQ(tx, 10);
    EXPECT_EQ(ty, 10);
}

// A rectangle from a module's style sheet is held to what the scene draws;
// the ground around the camera is still laid out.
TEST_F(Drawing, ARectangleFromOutsideIsHeld) {
    constexpr float kHuge = 1e30f, kInf = INFINITY, kNaN = NAN, L = MapScene::kLargestRect;
    struct Case {
        std::array<float, 4> given, held;
    };
    // Too large or infinite values are held at the limit, on both sides for a position. A size
    // below 0 becomes 0, NaN becomes 0, and fractions are cut as for any other rectangle.
    const Case cases[] = {
        {{0, 0, kHuge, kHuge}, {0, 0, L, L}},
        {{-kHuge, -kInf, kWidth, kHeight}, {-L, -L, kWidth, kHeight}},
        {{kHuge, 0.5f, kInf, 100.5f}, {L, 0, L, 100}},
        {{kNaN, 0, kWidth, kNaN}, {0, 0, kWidth, 0}},
        {{0, 0, -kHuge, kHeight}, {0, 0, 0, kHeight}},
    };
    for (const Case& c : cases) {
        const auto [x, y, w, h] = c.given;
        device.beginFrame(kClear);
        scene->drawRect(device, x, y, w, h);
        device.endFrame();
        const auto r = scene->rect();
        // Compared exactly. NaN is not equal even to itself, so one that got through would fail
        // here.
        EXPECT_EQ((std::array<float, 4>{r[0], r[1], r[2], r[3]}), c.held)
            << x << " " << y << " " << w << " " << h;
        EXPECT_GT(scene->counters().tiles, 0u) << x << " " << w;
    }
}

} // namespace
