// The scene's light over hand-made types on a headless device: daylight
// draws nothing, the ambient base, circles of lit items (their falloff and
// radius), the brighter light winning per channel, the light of creatures,
// the player, attached looks, effects and missiles, the texture kept between
// frames, the frame itself darker away from a light, and the light map's
// texture on the device it belongs to (two devices, one ended or reopened).
#include "render/device_impl.hpp"
#include "tests/assets/asset_fixture.hpp"
#include "tests/scene/fx_world.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace scenetest;
using kr::MapScene;

enum : std::uint16_t {
    Grass = 100,
    LitOne = 101,
    LitTwelve = 102,
    LitTwo = 103,
    RedLamp = 104,
    BlueLamp = 105
};
enum : std::uint16_t { Plain = 1, Glowing = 2 };
constexpr float kThird = 1.0f / 3;

class Light : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Objects o;
        o.add(ObjectKind::Items, Grass, ObjectFlag::Ground);
        auto lit = [&](std::uint16_t id, std::uint16_t level, std::uint16_t colour) {
            ObjectInfo& i = o.add(ObjectKind::Items, id, ObjectFlag::Light);
            i.lightLevel = level;
            i.lightColor = colour;
        };
        lit(LitOne, 1, 215);
        lit(LitTwelve, 12, 215);
        lit(LitTwo, 2, 215);
        lit(RedLamp, 2, 180);
        lit(BlueLamp, 2, 5);
        o.add(ObjectKind::Creatures, Plain);
        ObjectInfo& glowing = o.add(ObjectKind::Creatures, Glowing, ObjectFlag::Light);
        glowing.lightLevel = 2;
        glowing.lightColor = 30;
        ObjectInfo& fire = o.add(ObjectKind::Effects, 1, ObjectFlag::Light);
        fire.lightLevel = 3;
        fire.lightColor = 215;
        fire.phases = 4;
        o.add(ObjectKind::Effects, 2);
        ObjectInfo& bolt = o.add(ObjectKind::Missiles, 1, ObjectFlag::Light);
        bolt.lightLevel = 2;
        bolt.lightColor = 215;
        sprites = openSprites(o.writePack("light.pack")).release();
    }
    static void TearDownTestSuite() { delete sprites; }

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, kWidth, kHeight, false, false}, error)) << error;
        ASSERT_TRUE(sprites->reservePages(device, 8));
        world.fill(0, 0, 40, 40, 7, Grass);
        scene = std::make_unique<MapScene>(*sprites, world);
        scene->setCamera(20, 20, 7, 0, 220); // a free camera: no player's light
        scene->editView([&](auto& o) { o.scale = 1; });
        scene->editView([&](auto& o) { o.ambient = 0; });
    }

    kw::Bytes frame(double t) {
        scene->tick(t, 0, 0, 0);
        device.beginFrame(0xFF000000);
        scene->draw(device);
        device.endFrame();
        kw::Bytes pixels;
        EXPECT_TRUE(device.readPixels(pixels));
        return pixels;
    }
    // The cell of tile (tx, ty): red, green, blue.
    const float* cell(int tx, int ty) const {
        const int i = tx - scene->lightX0(), j = ty - scene->lightY0();
        EXPECT_TRUE(i >= 0 && i < scene->lightWidth() && j >= 0 && j < scene->lightHeight())
            << tx << "," << ty;
        return &scene->lightGrid()[(std::size_t(j) * std::size_t(scene->lightWidth()) +
                                    std::size_t(i)) *
                                   3];
    }
    float grey(int tx, int ty) const { return cell(tx, ty)[1]; }

    static constexpr int kWidth = 640, kHeight = 480;
    static kr::assets::Sprites* sprites;
    kr::render::Device device;
    FxWorld world;
    std::unique_ptr<MapScene> scene;
};

kr::assets::Sprites* Light::sprites = nullptr;

TEST_F(Light, DaylightDrawsNothingAndTheBaseFollowsTheAmbient) {
    for (std::uint8_t a : {255, 250}) {
        scene->editView([&](auto& o) { o.ambient = a; });
        world.put(20, 20, 7, {{Grass}, {LitOne}});
        frame(1);
        EXPECT_EQ(scene->lightTexture().id, 0);
        EXPECT_EQ(scene->counters().lights, 0u);
    }
    scene->editView([&](auto& o) { o.ambient = 249; });
    frame(1);
    // The grid covers the view and one tile more on every side.
    EXPECT_EQ(scene->lightX0(), 9);
    EXPECT_EQ(scene->lightY0(), 12);
    EXPECT_EQ(scene->lightWidth(), 23);
    EXPECT_EQ(scene->lightHeight(), 18);
    EXPECT_EQ(scene->lightTexture().width, 23);
    EXPECT_NEAR(grey(12, 14), 249.0 / 250, 1e-6);
    EXPECT_FLOAT_EQ(grey(20, 20), 1);                         // the item's light over the base
    scene->editView([&](auto& o) { o.ambientColour = 180; }); // pure red
    frame(1);
    EXPECT_NEAR(cell(12, 14)[0], 249.0 / 250, 1e-6);
    EXPECT_FLOAT_EQ(cell(12, 14)[1], 0);
    EXPECT_EQ(scene->lightPixels()[0], 254); // round(249 / 250 x 255)
    EXPECT_EQ(scene->lightPixels()[1], 0);
    EXPECT_EQ(scene->lightPixels()[3], 255);
}

TEST_F(Light, ItemCirclesFallOffAndReachAtMostEightTiles) {
    world.put(20, 20, 7, {{Grass}, {LitOne}});
    frame(1);
    EXPECT_EQ(scene->counters().lights, 1u);
    EXPECT_FLOAT_EQ(grey(20, 20), 1);
    EXPECT_NEAR(grey(21, 20), kThird, 1e-6);
    EXPECT_NEAR(grey(20, 19), kThird, 1e-6);
    EXPECT_NEAR(grey(21, 21), 1 - std::sqrt(2.0f) / 1.5f, 1e-6);
    EXPECT_FLOAT_EQ(grey(22, 20), 0);

    world.put(20, 20, 7, {{Grass}, {LitTwelve}});
    ++world.tileRev;
    frame(1);
    EXPECT_NEAR(grey(28, 20), 1 - 8 / 8.5f, 1e-6);
    EXPECT_NEAR(grey(20, 12), 1 - 8 / 8.5f, 1e-6);
    EXPECT_FLOAT_EQ(grey(29, 20), 0);
    // A light outside the view still reaches into it.
    world.put(20, 20, 7, {{Grass}});
    world.put(35, 20, 7, {{Grass}, {LitTwelve}});
    ++world.tileRev;
    frame(1);
    EXPECT_NEAR(grey(31, 20), 1 - 4 / 8.5f, 1e-6);
}

TEST_F(Light, TheBrighterLightWinsPerChannel) {
    world.put(18, 20, 7, {{Grass}, {LitTwo}});
    world.put(20, 20, 7, {{Grass}, {LitTwo}});
    world.put(18, 24, 7, {{Grass}, {RedLamp}});
    world.put(20, 24, 7, {{Grass}, {BlueLamp}});
    frame(1);
    EXPECT_EQ(scene->counters().lights, 4u);
    EXPECT_NEAR(grey(19, 20), 0.6, 1e-6); // never 1.2
    const float* between = cell(19, 24);
    EXPECT_NEAR(between[0], 0.6, 1e-6);
    EXPECT_FLOAT_EQ(between[1], 0);
    EXPECT_NEAR(between[2], 0.6, 1e-6);
}

TEST_F(Light, ThePlayerInTheDark) {
    scene->setCamera(20, 20, 7, Plain, 220);
    scene->editView([&](auto& o) { o.ambient = 100; });
    frame(1);
    EXPECT_EQ(scene->counters().selfLit, 4u);
    const float* c = cell(20, 20);
    EXPECT_FLOAT_EQ(c[0], 1);
    EXPECT_NEAR(c[2], 204.0 / 255, 1e-6); // the warm white of colour 214
    EXPECT_NEAR(cell(21, 20)[2], (1 - 1 / 4.5f) * 204 / 255, 1e-6);
    EXPECT_NEAR(cell(24, 20)[2], 0.4, 1e-6); // the base: 100 / 250
    scene->editView([&](auto& o) { o.ambient = 150; });
    frame(1);
    EXPECT_EQ(scene->counters().selfLit, 0u);
    world.ownLight = 6;
    world.ownLightColor = 180;
    frame(1);
    EXPECT_EQ(scene->counters().selfLit, 6u);
    EXPECT_FLOAT_EQ(cell(20, 20)[0], 1);
    EXPECT_NEAR(cell(20, 20)[1], 0.6, 1e-6); // a red light leaves the base's green
    // Underground it is dark whatever the ambient says.
    world.ownLight = 0;
    world.fill(0, 0, 40, 40, 8, Grass);
    scene->setCamera(20, 20, 8, Plain, 220);
    scene->editView([&](auto& o) { o.ambient = 200; });
    frame(1);
    EXPECT_EQ(scene->counters().selfLit, 4u);
}

TEST_F(Light, CreaturesByTheirRule) {
    auto creature = [&](int x, int y, std::uint16_t look, auto set) {
        kr::world::CreatureView v;
        v.look = look;
        v.id = std::uint32_t(x * 100 + y);
        set(v);
        world.addCreature(x, y, 7, v);
    };
    creature(14, 14, Plain, [](auto& v) { v.npc = 1; });
    creature(14, 18, Plain, [](auto& v) { v.person = 1; });
    creature(14, 22, Plain, [](auto&) {});
    // Its own light has colour 0: the type's light wins though it is weaker.
    creature(22, 18, Glowing, [](auto& v) { v.lightLevel = 5, v.lightColor = 0; });
    // Walking: drawn and lit on the tile it is coming from.
    creature(26, 14, Plain, [](auto& v) { v.lightLevel = 1, v.offsetX = 0.6f; });
    frame(1);
    EXPECT_EQ(scene->counters().lights, 4u);
    EXPECT_NEAR(grey(17, 14), 1 - 3 / 4.5f, 1e-6); // an npc's minimum of 4
    EXPECT_NEAR(grey(18, 14), 1 - 4 / 4.5f, 1e-6);
    EXPECT_FLOAT_EQ(grey(19, 14), 0);
    EXPECT_NEAR(grey(16, 18), 1 - 2 / 3.5f, 1e-6); // a person's minimum of 3
    EXPECT_FLOAT_EQ(grey(15, 22), 0);
    EXPECT_NEAR(grey(24, 18), 0.2, 1e-6); // level 2, not 5
    EXPECT_FLOAT_EQ(grey(25, 18), 0);
    EXPECT_NEAR(cell(22, 18)[1], 1, 1e-6); // colour 30: red 0, green 255, blue 0
    EXPECT_FLOAT_EQ(cell(22, 18)[0], 0);
    EXPECT_FLOAT_EQ(grey(25, 14), 1);

    // An attached effect whose look has light 10 lights eight tiles in its colour.
    world.creatures.clear();
    world.creatureTiles.clear();
    const std::vector<std::uint16_t> effects = {2};
    creature(20, 20, Plain, [&](auto& v) { v.effects = &effects; });
    kr::Look look;
    look.light = 10;
    look.lightColor = 5; // blue
    std::string error;
    ASSERT_TRUE(scene->setLook(2, &look, error)) << error;
    frame(1);
    EXPECT_NEAR(cell(28, 20)[2], 1 - 8 / 8.5f, 1e-6);
    EXPECT_FLOAT_EQ(cell(28, 20)[0], 0);
}

TEST_F(Light, EffectsAndMissilesInFlight) {
    world.addEffect(20, 20, 7, {1, 0.5, 0, 100, 0});
    world.addEffect(14, 14, 7, {1, 5.0, 0, 100, 0}); // not begun
    world.addEffect(14, 20, 7, {1, 0.0, 0, 0, 0});   // played once and over
    world.addEffect(26, 20, 7, {2, 0.5, 0, 100, 0}); // gives no light
    world.missileList.push_back({12, 24, 7, 20, 24, 7, 1, 0.0, 2.0, 0});
    world.missileList.push_back({12, 16, 7, 20, 16, 7, 1, 0.5, 0.0, 0}); // duration 0
    world.missileList.push_back({12, 16, 8, 20, 16, 8, 1, 0.5, 2.0, 0}); // another floor
    frame(1);
    EXPECT_EQ(scene->counters().effectLights, 2u);
    EXPECT_FLOAT_EQ(grey(20, 20), 1);
    EXPECT_FLOAT_EQ(grey(14, 14), 0);
    EXPECT_FLOAT_EQ(grey(14, 20), 0);
    EXPECT_FLOAT_EQ(grey(16, 24), 1); // halfway from 12 to 20
    EXPECT_FLOAT_EQ(grey(16, 16), 0);
}

TEST_F(Light, TheMapIsKeptAndTheFrameDarkensAwayFromALight) {
    world.put(20, 20, 7, {{Grass}, {LitTwo}});
    kw::Bytes pixels = frame(1);
    const int id = scene->lightTexture().id;
    frame(2);
    EXPECT_EQ(scene->lightTexture().id, id);
    // The light's tile centre keeps the ground's colour; a far tile is black.
    const std::uint32_t lit = krtest::pixelAt(pixels, kWidth, 320, 240);
    const std::uint32_t dark = krtest::pixelAt(pixels, kWidth, 64, 48);
    const std::uint32_t ground = krtest::pixelAt(frame(2), kWidth, 320, 240);
    EXPECT_EQ(dark & 0xFFFFFF, 0u);
    EXPECT_NE(lit & 0xFFFFFF, 0u);
    scene->editView([&](auto& o) { o.ambient = 255; });
    const std::uint32_t day = krtest::pixelAt(frame(3), kWidth, 320, 240);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(ground >> (8 * c) & 0xFF), int(day >> (8 * c) & 0xFF), 3);
    krtest::writeFrame("scene-light-lamp.png", kWidth, kHeight, pixels);
}

} // namespace

namespace {

void drawOn(kr::render::Device& device, MapScene& scene) {
    device.beginFrame(0xFF000000);
    scene.draw(device);
    device.endFrame();
}

int live(kr::render::Device& device) { return device.impl().liveTextures; }

TEST_F(Light, TheMapBelongsToTheDeviceThatHoldsIt) {
    frame(1.0);
    ASSERT_NE(scene->lightTexture().id, 0);
    const int here = live(device);
    {
        kr::render::Device other;
        std::string error;
        ASSERT_TRUE(other.open({nullptr, kWidth, kHeight, false, false}, error)) << error;
        const int there = live(other);
        drawOn(other, *scene);
        EXPECT_EQ(live(device), here - 1) << "the first device got its map back";
        EXPECT_EQ(live(other), there + 1);
    } // the other device ends while the scene holds a map there
    frame(1.1);
    EXPECT_EQ(live(device), here) << "made anew on the first device";

    // Reopened, the device gave every texture back; the scene's old id now
    // names another owner's texture, which the scene must leave alone.
    std::string error;
    ASSERT_TRUE(device.open({nullptr, kWidth, kHeight, false, false}, error)) << error;
    ASSERT_TRUE(sprites->reservePages(device, 8));
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    kr::render::Texture mine{};
    for (int i = 0; i < 8 && mine.id != scene->lightTexture().id; ++i)
        mine = device.createTexture(1, 1, pixel, false);
    ASSERT_EQ(mine.id, scene->lightTexture().id);
    frame(1.2);
    scene->releaseTextures();
    EXPECT_NE(device.impl().ownTexture(mine.id), nullptr) << "another owner's texture was freed";
    EXPECT_EQ(scene->lightTexture().id, 0);
}

TEST_F(Light, ASceneOutlivesItsDevice) {
    auto other = std::make_unique<kr::render::Device>();
    std::string error;
    ASSERT_TRUE(other->open({nullptr, kWidth, kHeight, false, false}, error)) << error;
    drawOn(*other, *scene);
    ASSERT_NE(scene->lightTexture().id, 0);
    other.reset();
    scene->releaseTextures(); // nothing to give back: the device took it
    drawOn(device, *scene);
    scene.reset(); // and the scene's end releases the map on the live device
    EXPECT_EQ(live(device), 1) << "only the device's own white texture is left";
}

} // namespace
