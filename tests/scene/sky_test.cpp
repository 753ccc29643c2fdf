// The sky under an injected clock on a headless device: easing towards the
// target at any frame rate, long gaps, instant changes, the anywhere flags,
// wetting and drying, the fading flash, lightning marks and their ageing,
// the ground-kind mask and when it is made again, and numbers from scripts
// that are not numbers.
#include "tests/scene/scene_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace scenetest;
using kr::MapScene;

constexpr std::uint16_t Snowfield = 100;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class Sky : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Objects o;
        o.add(ObjectKind::Items, Snowfield, ObjectFlag::Ground | ObjectFlag::MapColor).mapColor =
            10;
        o.add(ObjectKind::Creatures, 1);
        sprites = openSprites(o.writePack("sky.pack")).release();
    }
    static void TearDownTestSuite() { delete sprites; }

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, kWidth, kHeight, false, false}, error)) << error;
        ASSERT_TRUE(sprites->reservePages(device, 8));
        world.fill(0, 0, 40, 40, 7, Snowfield);
        scene = std::make_unique<MapScene>(*sprites, world);
        scene->setCamera(20, 20, 7, 1, 220);
    }
    void kinds() {
        std::vector<std::uint8_t> ground(16, 0);
        ground[10] = MapScene::Snow;
        scene->setSkyKinds(ground, {}, {});
    }
    // One frame at time t; `small` draws only a corner of the target.
    void frame(double t, bool small = false) {
        scene->tick(t, 0, 0, 0);
        device.beginFrame(0xFF000000);
        if (small)
            scene->drawRect(device, 0, 0, 8, 8);
        else
            scene->draw(device);
        device.endFrame();
    }
    // Frames from t0 to t1 every dt; the time reached.
    void run(double t0, double t1, double dt) {
        for (double t = t0; t < t1 - 1e-9; t += dt) frame(t, true);
        frame(t1, true);
    }
    static MapScene::Sky rain(float r) {
        MapScene::Sky s;
        s.rain = r;
        return s;
    }

    static constexpr int kWidth = 320, kHeight = 240;
    static kr::assets::Sprites* sprites;
    kr::render::Device device;
    TestWorld world;
    std::unique_ptr<MapScene> scene;
};

kr::assets::Sprites* Sky::sprites = nullptr;

TEST_F(Sky, EasesTowardsItsTargetAtAnyFrameRate) {
    for (double dt : {1.0 / 30, 1.0 / 60, 1.0 / 144}) {
        scene = std::make_unique<MapScene>(*sprites, world);
        frame(10); // the first update blends nothing
        scene->setSky(rain(1), false);
        frame(10);
        EXPECT_FLOAT_EQ(scene->sky().rain, 0);
        run(10, 13.5, dt);
        EXPECT_NEAR(scene->sky().rain, 1 - std::exp(-2.3), 2e-4) << dt;
        run(13.5, 30, 0.5);
        EXPECT_EQ(scene->sky().rain, 1.0f) << "the last step snaps to the target";
    }
    // A gap of 2 s blends as if 0.5 s had passed.
    scene->setSky(rain(0), false);
    frame(32);
    EXPECT_NEAR(scene->sky().rain, std::exp(-2.3 * 0.5 / 3.5), 1e-5);
    scene->setSky(rain(0.25f), true);
    frame(33);
    EXPECT_EQ(scene->sky().rain, 0.25f);
}

TEST_F(Sky, NothingIsDrawnWithoutKindsAndTheFlagsActAtOnce) {
    MapScene::Sky s;
    s.snow = 1;
    s.snowAnywhere = 1;
    scene->setSky(s, false);
    run(1, 3, 0.1);
    EXPECT_EQ(scene->weather().tiles.id, 0) << "no kinds given: no weather";
    EXPECT_GT(scene->sky().snow, 0.3f); // though the sky keeps moving
    kinds();
    scene->setSky(MapScene::Sky{}, true);
    frame(4);
    scene->setSky(s, false);
    frame(4.1);
    EXPECT_NE(scene->weather().tiles.id, 0);
    EXPECT_EQ(scene->weather().snowAnywhere, 1.0f);
    EXPECT_LT(scene->weather().snow, 0.1f);
    EXPECT_EQ(scene->weather().scale, 2.0f);
    EXPECT_EQ(scene->weather().viewSize, 120.0f);
    EXPECT_FLOAT_EQ(scene->weather().middleX, 160);
    // The mask covers the view plus a border: ceil(320 / 64) + 3 by ceil(240 / 64) + 3.
    EXPECT_EQ(scene->maskTexture().width, 8);
    EXPECT_EQ(scene->maskTexture().height, 7);
    EXPECT_EQ(scene->mask()[1], 255); // snow ground
}

TEST_F(Sky, TheMaskIsMadeAgainOnlyWhenItMustBe) {
    kinds();
    frame(1);
    const int id = scene->maskTexture().id;
    const double made = scene->maskTime();
    frame(1.3);
    EXPECT_EQ(scene->maskTime(), made);
    frame(1.6);
    EXPECT_EQ(scene->maskTime(), 1.6);
    EXPECT_EQ(scene->maskTexture().id, id); // overwritten in place
    scene->setCamera(21, 20, 7, 1, 220);
    frame(1.7);
    EXPECT_EQ(scene->maskTime(), 1.7) << "a step of one tile";
    EXPECT_EQ(scene->maskX(), 18); // floor((floor(21.5 x 64) - 160) / 64) - 1
}

TEST_F(Sky, GroundWetsInTheRainAndDries) {
    scene->setSky(rain(1), true);
    run(1, 46, 0.5);
    EXPECT_FLOAT_EQ(scene->wetness(), 1);
    scene->setSky(rain(0.05f), true);
    run(46, 70, 0.5);
    EXPECT_NEAR(scene->wetness(), 0.9, 1e-4);
    scene->skyWet(2);
    EXPECT_EQ(scene->wetness(), 1.0f);
    scene->skyWet(std::nan(""));
    EXPECT_EQ(scene->wetness(), 0.0f);
}

TEST_F(Sky, TheFlashFadesAndIsCappedForThePasses) {
    kinds();
    frame(1);
    scene->skyFlash(1);
    frame(1 + 1.0 / 60);
    EXPECT_NEAR(scene->flash(), 1 - 3.1 / 60, 1e-5);
    EXPECT_EQ(scene->weather().flash, 0.6f);
    run(1 + 1.0 / 60, 1.55, 1.0 / 60);
    EXPECT_GT(scene->flash(), 0.0f);
    run(1.55, 1.6, 1.0 / 60);
    EXPECT_EQ(scene->flash(), 0.0f); // gone after about 0.56 s
    scene->editView([&](auto& o) { o.reduceMotion = true; });
    scene->skyFlash(1);
    EXPECT_FLOAT_EQ(scene->flash(), 0.3f);
    scene->skyFlash(std::nan(""));
    EXPECT_FLOAT_EQ(scene->flash(), 0.3f);
}

TEST_F(Sky, MarksAreKeptFourAtATimeFor22Seconds) {
    kinds();
    for (int i = 0; i < 5; ++i) {
        frame(1 + i);
        scene->skyMark(20 + i, 20, i == 4 ? 6 : 7);
    }
    ASSERT_EQ(scene->skyMarks().size(), 4u);
    EXPECT_EQ(scene->skyMarks().front().x, 21) << "the fifth mark drops the oldest";
    frame(6);
    const auto& m = scene->weather().marks;
    // Mark 0 (x 21) is at (21 x 32 + 16) - originX / 2 + world x, one second old.
    EXPECT_NEAR(m[0].freshness, 1 - 4.0 / 22, 1e-5);
    EXPECT_EQ(m[0].width, 13.0f);
    EXPECT_FLOAT_EQ(m[1].x - m[0].x, 32);
    EXPECT_EQ(m[3].freshness, 0.0f); // the mark on floor 6 fills nothing
    frame(25.5);
    EXPECT_EQ(scene->skyMarks().size(), 2u);
    frame(27.5);
    EXPECT_TRUE(scene->skyMarks().empty()) << "also the one on another floor";
}

TEST_F(Sky, NumbersThatAreNotNumbersDoNotStick) {
    MapScene::Sky s;
    s.rain = kNaN;
    s.fog = 7;
    s.dark = -1;
    scene->setSky(s, true);
    EXPECT_EQ(scene->skyTarget().rain, 0.0f);
    EXPECT_EQ(scene->skyTarget().fog, 1.0f);
    EXPECT_EQ(scene->sky().dark, 0.0f);
    kr::MapSceneProbe::sky(*scene).wind = kNaN; // written around the checks
    kr::MapSceneProbe::skyTarget(*scene).cave = kNaN;
    frame(1);
    frame(1.1);
    EXPECT_EQ(scene->sky().wind, 0.0f);
    EXPECT_EQ(scene->sky().cave, 0.0f);
}

} // namespace
