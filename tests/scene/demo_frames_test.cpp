// Frames of the demo world drawn headless and written as PNG: the town with
// the tower's upper floors shown, fading and hidden, the cellar below
// ground, creatures walking, missiles in flight and stacked items; every
// frame's recorded draw calls are checked against the drawing order, and
// frames that should differ (a fade, steps, flight) are compared.
#include "tests/assets/asset_fixture.hpp"
#include "tests/scene/crowd.hpp"
#include "tests/scene/demo_scene_test.hpp"
#include "tests/scene/scene_fixture.hpp"
#include "world/file_source.hpp"
#include "world/overlay.hpp"

#include <array>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using namespace scenetest;
using kr::MapScene;
using Call = MapScene::DrawCall;

constexpr int kWidth = 640, kHeight = 480;
constexpr kr::render::Color kClear = 0xFF000000;

class DemoFrames : public DemoSceneTest<Crowd> {
  protected:
    void SetUp() override {
        openScene(kWidth, kHeight, 1056, 1056);
        scene->trace = &calls;
    }

    kw::Bytes frame(double t, const std::string& png) {
        calls.clear();
        crowd.tick(t);
        overlay.tick(t);
        scene->tick(t, 0, 0, 0);
        device.beginFrame(kClear);
        scene->draw(device);
        device.endFrame();
        kw::Bytes pixels;
        EXPECT_TRUE(device.readPixels(pixels));
        EXPECT_EQ(orderFault(calls), "") << png;
        krtest::writeFrame(png, kWidth, kHeight, pixels);
        return pixels;
    }
    std::vector<std::pair<int, std::uint32_t>> floors() const {
        std::vector<std::pair<int, std::uint32_t>> f;
        for (const Call& c : calls)
            if (c.what == Call::Floor) f.push_back({c.floor, c.id});
        return f;
    }

    Crowd& crowd = inner;
    std::vector<Call> calls;
};

TEST_F(DemoFrames, TowerFloorsShownFadingAndHidden) {
    scene->setCamera(1071, 1045, 7, 1, 220); // south of the tower
    frame(1.0, "demo-town.png");
    using F = std::vector<std::pair<int, std::uint32_t>>;
    EXPECT_EQ(floors(),
              (F{{7, 255}, {6, 255}, {5, 255}, {4, 255}, {3, 255}, {2, 255}, {1, 255}, {0, 255}}));
    EXPECT_GT(countCalls(calls, Call::Thing, 6), 0u); // the tower's next floor up
    scene->jumpTo(1071, 1041, 7);                     // inside: the floor above covers the camera
    frame(1.1, "demo-tower-inside.png");
    EXPECT_EQ(scene->firstFloor(), 7);
    EXPECT_EQ(floors(), (F{{7, 255}}));
    scene->jumpTo(1071, 1042, 7); // in the doorway, still under the tower
    frame(1.1, "demo-tower-door.png");
    EXPECT_EQ(floors(), (F{{7, 255}}));
    scene->jumpTo(1071, 1044, 7); // two tiles out: the floors above fade in
    const kw::Bytes fading = frame(1.45, "demo-tower-fading.png");
    EXPECT_LT(scene->firstFloor(), 7);
    ASSERT_GE(floors().size(), 2u);
    EXPECT_EQ(floors()[1].first, 6);
    EXPECT_NEAR(floors()[1].second, 128, 2);
    // Half faded in, the floors above show less than once they are in.
    const kw::Bytes in = frame(3.0, "demo-tower-faded-in.png");
    EXPECT_EQ(floors()[1].second, 255u);
    EXPECT_TRUE(fading != in);
}

TEST_F(DemoFrames, CellarBelowGround) {
    scene->setCamera(1070, 1072, 8, 1, 220);
    frame(1.0, "demo-cellar.png");
    EXPECT_EQ(floors(),
              (std::vector<std::pair<int, std::uint32_t>>{{10, 255}, {9, 255}, {8, 255}}));
    EXPECT_GT(countCalls(calls, Call::Thing, 8), 10u); // barrels, crates, walls
    EXPECT_EQ(countCalls(calls, Call::Walker, 8), 1u);
}

TEST_F(DemoFrames, CreaturesWalking) {
    for (int i = 0; i < 12; ++i) {
        Crowd::Member m;
        m.x = 1050 + i;
        m.y = 1053 + (i % 4);
        m.dx = i % 2 ? 1 : 0;
        m.dy = i % 2 ? 0 : 1;
        m.steps = 3;
        m.stepSeconds = 0.4 + 0.05 * (i % 3);
        m.view.look = std::uint16_t(1 + i % 8);
        m.view.outfit = {0x1F3A5572u + std::uint32_t(i), std::uint8_t(i % 4)};
        m.view.id = std::uint32_t(100 + i);
        crowd.add(m, "walker " + std::to_string(i));
    }
    std::set<std::uint32_t> phases;
    std::vector<kw::Bytes> frames;
    for (int f = 0; f < 3; ++f) {
        frames.push_back(frame(2.0 + f * 0.13, "demo-walking-" + std::to_string(f) + ".png"));
        EXPECT_GE(countCalls(calls, Call::Creature, 7), 12u);
        for (const Call& c : calls)
            if (c.what == Call::Creature && c.id <= 2) phases.insert(c.sprite);
    }
    EXPECT_GT(phases.size(), 1u); // the walkers' frames change
    EXPECT_TRUE(frames[0] != frames[1]);
    EXPECT_TRUE(frames[1] != frames[2]);
}

TEST_F(DemoFrames, MissilesInFlight) {
    for (int i = 0; i < 5; ++i)
        crowd.missileList.push_back({1056, 1056, 7, 1056 + (i - 2) * 2, 1052 + i % 2 * 8, 7,
                                     std::uint16_t(1 + i), 0.8, 0.5, 0});
    scene->addThrown(std::vector<std::uint16_t>{4});
    const kw::Bytes flying = frame(1.0, "demo-missiles.png");
    EXPECT_EQ(countCalls(calls, Call::Missile, 7), 5u);
    EXPECT_EQ(countCalls(calls, Call::Shadow, 7), 1u);
    // Past its duration a missile stays at its target until the source drops it.
    const kw::Bytes landed = frame(1.4, "demo-missiles-landed.png");
    EXPECT_EQ(countCalls(calls, Call::Missile, 7), 5u);
    const kw::Bytes stays = frame(1.45, "demo-missiles-still.png");
    crowd.missileList.clear();
    const kw::Bytes gone = frame(1.5, "demo-missiles-gone.png");
    EXPECT_EQ(countCalls(calls, Call::Missile, 7), 0u);
    EXPECT_TRUE(flying != landed); // they moved
    EXPECT_TRUE(landed == stays);  // and stay where they landed
    EXPECT_TRUE(landed != gone);
}

// Down the inn's stairs into the cellar and back up, by the demo items'
// floor changes: stairs and holes lead down, stairs up and ladders north.
TEST_F(DemoFrames, DownTheStairsAndBack) {
    std::vector<std::uint8_t> changes(200, 0);
    changes[130] = 1; // stairs down
    changes[131] = 2; // stairs up
    changes[132] = 1; // hole
    changes[133] = 2; // ladder
    scene->setFloorChanges(std::move(changes));
    int sx = -1, sy = -1;
    for (int y = 1060; y < 1085 && sx < 0; ++y)
        for (int x = 1060; x < 1085 && sx < 0; ++x)
            if (scene->floorChangeAt(x, y, 7) == 1) sx = x, sy = y;
    ASSERT_GE(sx, 0);
    std::vector<std::array<int, 3>> steps;
    scene->onStep = [&](int, int, int x, int y, int z) { steps.push_back({x, y, z}); };
    scene->setCamera(sx, sy - 1, 7, 1, 220);
    double t = 1;
    auto walk = [&](int dx, int dy) {
        scene->tick(t, 0, dx, dy);
        for (int i = 0; i < 40; ++i) scene->tick(t += 0.05, 0.05, 0, 0);
    };
    walk(0, 1);
    EXPECT_EQ(scene->camera().floor, 8);
    EXPECT_EQ(scene->camera().x, sx);
    EXPECT_EQ(scene->camera().y, sy + 1); // south of the stairs up below
    frame(t, "demo-down-the-stairs.png");
    EXPECT_EQ(countCalls(calls, Call::Walker, 8), 1u);
    walk(0, -1);
    EXPECT_EQ(scene->camera().floor, 7);
    EXPECT_EQ(scene->camera().y, sy - 1);
    EXPECT_EQ(steps, (std::vector<std::array<int, 3>>{{sx, sy + 1, 8}, {sx, sy - 1, 7}}));
    EXPECT_EQ(scene->counters().floorChanges, 2u);
}

TEST_F(DemoFrames, StackedItems) {
    // Gold, silver, apples, a vial and a bucket on the inn's floor, and a
    // puddle, each drawn by its count or fluid.
    scene->setCamera(1040, 1075, 7, 0, 220);
    frame(1.0, "demo-stacks.png");
    std::map<std::uint32_t, std::uint32_t> shown; // item -> sprite
    for (const Call& c : calls)
        if ((c.what == Call::Flat || c.what == Call::Thing) && c.id >= 140 && c.id <= 145)
            shown[c.id] = c.sprite;
    for (std::uint32_t id : {140u, 141u, 142u, 143u}) {
        ASSERT_TRUE(shown.count(id)) << id;
        const kr::assets::ObjectInfo* info =
            sprites.table().find(kr::assets::ObjectKind::Items, id);
        EXPECT_NE(shown[id], info->firstSprite) << id; // not the look of a single one
    }
}

} // namespace
