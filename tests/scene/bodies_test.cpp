// Covered bodies on a headless device over hand-made types (flat squares):
// a body wholly under its cover, the whole body while the cover arrives,
// the waterline's runs against their own count, the edge lines, the ring
// piece chosen by the cover's strength, splashes, drops and snow caps that
// hold still for equal steps; and a cover through the scene pushing a
// creature and drawing its body again.
#include "base/json.hpp"
#include "scene/bodies.hpp"
#include "tests/assets/asset_fixture.hpp"
#include "tests/scene/scene_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace scenetest;
using kr::CoverAnswer;
using kr::render::Color;

constexpr std::uint16_t Body = 1;
constexpr Color kRed = 0xFF0000FF, kBlue = 0xFFFF0000;

class Bodies : public krtest::DeviceTest {
  protected:
    static void SetUpTestSuite() {
        Objects o;
        o.add(ObjectKind::Items, 100, ObjectFlag::Ground);
        o.add(ObjectKind::Creatures, Body);
        o.add(ObjectKind::Effects, 5);
        sprites = openSprites(o.writePack("bodies.pack")).release();
    }
    static void TearDownTestSuite() { delete sprites; }
    void SetUp() override {
        openDevice(320, 240);
        ASSERT_TRUE(sprites->reservePages(device, 8));
        std::vector<std::uint8_t> px(16 * 8 * 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                for (int b = 0; b < 4; ++b)
                    px[std::size_t((y * 16 + x) * 4 + b)] =
                        std::uint8_t((x < 8 ? kRed : kBlue) >> (8 * b));
        picture = {device.createTexture(16, 8, px, false), 16, 8};
        set.image = "ondas";
        set.pieces = {{0, 0, 8, 8, -4, -4}, {8, 0, 8, 8, -4, -4}};
        set.order = {5};
        kr::CoverPieces::Ring ring;
        ring.full = {{5, 0}};
        ring.foam = {{5, 1}};
        set.rings = {ring};
        set.bursts = {{0.34f, 0, 1}};
        cover.body = {{0.5f, 0, 0, -1}};
    }

    const kr::assets::ObjectInfo& type() const {
        return *sprites->table().find(ObjectKind::Creatures, Body);
    }
    CoverAnswer answer(float phase, float inside) const {
        CoverAnswer a;
        a.cover = &cover;
        a.arrived = true;
        a.steps = phase;
        a.phase = phase;
        a.inside = inside;
        a.coverValue = a.aroundValue = 1;
        return a;
    }
    krtest::Bytes draw(const CoverAnswer& a, int& count, std::uint32_t seed = 7,
                       bool pieces = true) {
        device.beginFrame(0xFF000000);
        const kr::CoveredBody body{&type(), 2, 0, {}, 200, 200, 2, seed};
        count = kr::drawCoveredBody(device, *sprites, a, body, pieces ? &set : nullptr, &picture);
        return finish();
    }
    Color at(const krtest::Bytes& f, int x, int y) const { return krtest::pixelAt(f, 320, x, y); }
    Color bodyColor() const { return spriteColor(type().firstSprite); }

    static kr::assets::Sprites* sprites;
    kr::Cover cover;
    kr::CoverPieces set;
    kr::assets::UiImage picture;
};

kr::assets::Sprites* Bodies::sprites = nullptr;

TEST_F(Bodies, WhollyUnderOrWholeWhileArriving) {
    int count = -1;
    krtest::Bytes f = draw(answer(3, 0.99f), count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(at(f, 170, 170), 0xFF000000u);
    CoverAnswer notYet = answer(3, 0.5f);
    notYet.arrived = false;
    draw(notYet, count);
    EXPECT_EQ(count, 0);
    // Arriving (phase below 2) at 0.2: no waterline, the whole body in one run.
    f = draw(answer(1, 0.2f), count, 7, false);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(at(f, 170, 198), bodyColor());
}

TEST_F(Bodies, AWavyWaterlineInRunsWithItsEdgeLines) {
    int count = 0;
    const krtest::Bytes f = draw(answer(3, 0.5f), count, 7, false);
    // The runs, counted as the waterline's formula gives its rows.
    const int m = 31 - int(std::lround(32 * 0.5f)) + 1;
    int runs = 0, last = -1000;
    for (int q = 0; q < 32; ++q) {
        const int row =
            m + int(std::lround(1.3f * std::sin(0.21f * float(q) + 1.1f * 3 + float(7 % 97)) +
                                0.7f * std::sin(0.09f * float(q) - 0.8f * 3)));
        runs += row != last;
        last = row;
        if (q == 10) {
            EXPECT_EQ(at(f, 136 + 2 * q, 136 + 2 * (row - 3)), bodyColor()) << "above the line";
            EXPECT_EQ(at(f, 136 + 2 * q, 136 + 2 * (row - 1)), cover.line[1]);
            EXPECT_EQ(at(f, 136 + 2 * q, 136 + 2 * (row - 2)), cover.line[0]);
            EXPECT_EQ(at(f, 136 + 2 * q, 136 + 2 * row + 1), 0xFF000000u) << "under the cover";
        }
    }
    EXPECT_EQ(count, runs);
    EXPECT_GT(runs, 1);
}

TEST_F(Bodies, TheRingFollowsTheCoversStrength) {
    int count = 0;
    CoverAnswer a = answer(4.5f, 0.5f);
    a.coverValue = 0.6f;
    krtest::Bytes f = draw(a, count);
    // Point (15.5 rounded to 16, row 16): the piece from (160, 160), 16 pixels square.
    EXPECT_EQ(at(f, 163, 173), kRed) << "full at 0.6, its front half over the body";
    EXPECT_EQ(at(f, 163, 159), bodyColor()) << "its back half behind the body";
    a.coverValue = 0.59f;
    f = draw(a, count);
    EXPECT_EQ(at(f, 163, 173), kBlue) << "foam below 0.6";
    // The surroundings' strength fades the ring out.
    a.aroundValue = 0.1f;
    const int withRing = count;
    f = draw(a, count);
    EXPECT_EQ(count, withRing - 2);
    // No ring while arriving or while a settling cover is under phase 4.
    draw(answer(1.5f, 0.5f), count);
    const int arriving = count;
    EXPECT_EQ(at(draw(answer(1.5f, 0.5f), count), 163, 173), 0xFF000000u);
    EXPECT_EQ(count, arriving);
}

TEST_F(Bodies, ASplashAsTheCoverArrives) {
    int count = 0;
    krtest::Bytes f = draw(answer(0.5f, 0.1f), count);
    // Point (15, 31): the piece from (158, 190).
    EXPECT_EQ(at(f, 161, 193), kRed);
    f = draw(answer(1.5f, 0.1f), count);
    EXPECT_EQ(at(f, 161, 193), kBlue) << "the second piece in the next step";
    cover.burst = false;
    f = draw(answer(0.5f, 0.1f), count);
    EXPECT_EQ(at(f, 161, 193), bodyColor());
}

TEST_F(Bodies, DropsAndCapsHoldStillForEqualSteps) {
    CoverAnswer wet = answer(5, 0);
    wet.fade = 1;
    int count = 0;
    const krtest::Bytes a = draw(wet, count, 7, false), b = draw(wet, count, 7, false);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, draw(wet, count, 8, false)) << "another creature drips elsewhere";
    wet.steps = 5.4f;
    EXPECT_NE(a, draw(wet, count, 7, false)) << "drops run down as the steps go";
    // Wet: the body is tinted blue.
    const Color tinted = at(a, 170, 170);
    EXPECT_LT(tinted & 0xFF, bodyColor() & 0xFF);
    // A settling cover leaves a cap of snow on top instead.
    cover.settles = true;
    const krtest::Bytes capped = draw(wet, count, 7, false);
    int snow = 0;
    for (int x = 136; x < 200; ++x) snow += at(capped, x, 136) == 0xFFFFFDFAu;
    EXPECT_GT(snow, 0);
    krtest::writeFrame("scene-body-caps.png", 320, 240, capped);
}

TEST(BodiesInTheScene, ACoverPushesTheCreatureAndDrawsItAgain) {
    Objects o;
    o.add(ObjectKind::Items, 100, ObjectFlag::Ground);
    o.add(ObjectKind::Creatures, Body);
    o.add(ObjectKind::Effects, 5).phases = 200;
    auto sprites = openSprites(o.writePack("bodies-scene.pack"));
    kr::render::Device device;
    std::string error;
    ASSERT_TRUE(device.open({nullptr, 320, 240, false, false}, error)) << error;
    ASSERT_TRUE(sprites->reservePages(device, 8));
    TestWorld world;
    world.fill(0, 0, 20, 20, 7, 100);
    kr::MapScene scene(*sprites, world);
    scene.setCamera(10, 10, 7, 0, 220);
    kr::world::CreatureView v;
    v.look = Body;
    v.id = 3;
    world.addCreature(10, 10, 7, v);
    world.addEffect(10, 10, 7, {5, 0.0, 0, 100, 0});
    scene.setLayer(5, 4);
    kw::Plain def;
    ASSERT_TRUE(kw::json::parse(
        R"({"arrives":[0],"body":[[0.5,10,4],[0.5,10,4],[0.5,10,4],[0.5,10,4]],"cover":["9","9","9","9"]})",
        def, error));
    ASSERT_TRUE(scene.setCover(5, &def, error)) << error;
    std::vector<kr::MapScene::DrawCall> calls;
    scene.trace = &calls;
    auto frame = [&](double t) {
        scene.tick(t, 0, 0, 0);
        device.beginFrame(0xFF000000);
        scene.draw(device);
        device.endFrame();
    };
    frame(0.1);
    EXPECT_GE(scene.counters().effects, 2u) << "the cover's sprite and the body over it";
    kw::Bytes pixels;
    ASSERT_TRUE(device.readPixels(pixels));
    // The box is (128, 88) to (192, 152); pushed 10 right and lifted 4 at
    // scale 2, the part above the waterline is drawn again over the cover.
    const Color body = spriteColor(sprites->table().find(ObjectKind::Creatures, Body)->firstSprite);
    const Color effect =
        spriteColor(sprites->table().find(ObjectKind::Effects, 5)->firstSprite + 1);
    EXPECT_EQ(krtest::pixelAt(pixels, 320, 170, 95), body);
    EXPECT_EQ(krtest::pixelAt(pixels, 320, 140, 95), effect);
    EXPECT_EQ(krtest::pixelAt(pixels, 320, 170, 140), effect) << "under the waterline";
    // Held, the cover still sinks the body but pushes it no more.
    scene.holdCovers(true);
    frame(0.1);
    ASSERT_TRUE(device.readPixels(pixels));
    EXPECT_EQ(krtest::pixelAt(pixels, 320, 140, 95), body);
    EXPECT_EQ(krtest::pixelAt(pixels, 320, 140, 140), effect);
    scene.holdCovers(false);
    for (std::uint16_t e = 1; e <= 4096; ++e) ASSERT_TRUE(scene.setCover(e, &def, error));
    EXPECT_FALSE(scene.setCover(5000, &def, error));
    EXPECT_EQ(error, "a scene keeps at most 4096 covers");
    EXPECT_TRUE(scene.setCover(5000, nullptr, error));
}

} // namespace
