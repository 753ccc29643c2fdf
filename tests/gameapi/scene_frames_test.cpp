// Scene functions through a real script host over the demo world, drawn
// headless and written as PNG: a ground strip of four frames plays them in
// turn on its tile, a shake moves the picture unless motion is reduced, a
// tag adds writing above a creature's plate, and rain set by kr.sky.set
// changes the open view.
#include "gameapi/scene_functions.hpp"
#include "tests/assets/asset_fixture.hpp"
#include "tests/scene/crowd.hpp"
#include "tests/scene/demo_scene_test.hpp"
#include "text/font.hpp"
#include "tools/fontbuild/lib/font_builder.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace scenetest;
using kr::render::Color;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCamX = 1051, kCamY = 1051;
constexpr Color kStrip[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF};

class SceneFrames : public DemoSceneTest<Crowd> {
  protected:
    void SetUp() override {
        openScene(kWidth, kHeight, kCamX, kCamY);
        // A 128 x 32 strip: four square frames of one colour each.
        std::vector<std::uint8_t> px(128 * 32 * 4);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 128; ++x)
                for (int b = 0; b < 4; ++b)
                    px[std::size_t((y * 128 + x) * 4 + b)] =
                        std::uint8_t(kStrip[x / 32] >> (8 * b));
        strip = device.createTexture(128, 32, px, false);
        scene->pictureOf = [this](const MapSceneT::Picture& p) -> const kr::render::Texture* {
            return p.name == "strip" ? &strip : nullptr;
        };
        site.scene = scene.get();
        host.onMessage = [](const std::string&) {};
        kr::script::offerSceneFunctions(host, site);
        kr::script::offerSkyFunctions(host, site);
        kr::script::offerTagFunctions(host, site);
        folder = std::filesystem::temp_directory_path() /
                 ("kr-gameapi-frames-" + std::to_string(::getpid()));
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    using MapSceneT = kr::MapScene;

    // Loads a module of one script.
    void load(const std::string& name, const std::string& script) {
        std::filesystem::create_directories(folder / name);
        std::ofstream(folder / name / "main.lua") << script;
        std::string error;
        ASSERT_TRUE(host.addModule((folder / name).string(), error)) << error;
        ASSERT_TRUE(host.loadWith(name, error)) << error;
    }
    kw::Bytes frame(double t, const std::string& png = "") {
        inner.tick(t);
        overlay.tick(t);
        scene->tick(t, 1 / 60.0, 0, 0);
        device.beginFrame(0xFF000000);
        scene->draw(device);
        device.endFrame();
        kw::Bytes pixels;
        EXPECT_TRUE(device.readPixels(pixels));
        if (!png.empty()) krtest::writeFrame(png, kWidth, kHeight, pixels);
        return pixels;
    }
    Color at(const kw::Bytes& f, int x, int y) const { return krtest::pixelAt(f, kWidth, x, y); }

    kr::render::Texture strip;
    kr::script::Host host;
    kr::script::SceneSite site;
    std::filesystem::path folder;
};

TEST_F(SceneFrames, AGroundStripPlaysItsFourFramesOnItsTile) {
    load("ground", "kr.fx.ground({ { pos = { x = 1053, y = 1051, z = 7 }, image = 'strip',\n"
                   "  frames = 0, ms = 100, over = true } })");
    // The tile two east of the camera: its top-left corner and centre on screen.
    const int cx = 2 * 64 + kWidth / 2, cy = kHeight / 2;
    for (int k = 0; k < 4; ++k) {
        const kw::Bytes f = frame(10 + 0.1 * k + 0.05, k == 0 ? "gameapi-ground-strip.png" : "");
        EXPECT_EQ(at(f, cx, cy) & 0xFFFFFF, kStrip[k] & 0xFFFFFF) << "frame " << k;
    }
    host.unloadModule("ground");
    const kw::Bytes gone = frame(10.05);
    EXPECT_NE(at(gone, cx, cy) & 0xFFFFFF, kStrip[0] & 0xFFFFFF) << "its unload takes it";
}

TEST_F(SceneFrames, AShakeMovesThePictureUnlessMotionIsReduced) {
    const kw::Bytes still = frame(20);
    site.reduceMotion = true;
    load("calm", "kr.fx.shake(24, 1000)");
    EXPECT_EQ(frame(20.1), still);
    site.reduceMotion = false;
    load("shaky", "kr.fx.shake(24, 1000)");
    EXPECT_NE(frame(20.2, "gameapi-shake.png"), still);
    EXPECT_EQ(frame(21.5), still) << "over after its second";
}

TEST_F(SceneFrames, RainFromTheSkyFunctionsChangesTheView) {
    const kw::Bytes dry = frame(30);
    load("weather", "kr.sky.kinds({ ids = { { 105, 'water' } } })\n"
                    "kr.sky.set({ rain = 1, dark = 0.4 }, true) kr.sky.wet(1)");
    const kw::Bytes wet = frame(30, "gameapi-rain.png");
    EXPECT_EQ(scene->weather.rain, 1.0f);
    EXPECT_NE(wet, dry);
}

TEST_F(SceneFrames, ATagWritesAboveItsCreaturesPlate) {
    kr::fontbuild::FontImage image;
    std::string error;
    ASSERT_TRUE(kr::fontbuild::renderFont("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                          14, kr::fontbuild::defaultCodePoints(), image, error))
        << error;
    kr::text::Font font;
    ASSERT_TRUE(font.load(device, kr::fontbuild::encodeFont(image), error)) << error;
    scene->plateFont = &font;
    Crowd::Member m;
    m.x = kCamX + 2, m.y = kCamY, m.dx = 0, m.dy = 0, m.steps = 1;
    m.view.look = 3, m.view.id = 501, m.view.healthPercent = 70;
    inner.add(m, "Slime");
    const kw::Bytes plain = frame(40);
    const kr::MapScene::Plate* plate = nullptr;
    for (const auto& p : scene->plateList)
        if (p.name == "Slime") plate = &p;
    ASSERT_TRUE(plate);
    const float plateY = plate->y;
    load("tags", "kr.world.tag(501, { text = 'VIP', color = '#ff0000' })");
    const kw::Bytes tagged = frame(40, "gameapi-tag.png");
    // The tag's red text lies above the plate's top, over the creature's column.
    int red = 0, lowest = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Color c = at(tagged, x, y);
            if (c == at(plain, x, y)) continue;
            if ((c & 0xFF) > 200 && (c >> 8 & 0xFF) < 60 && (c >> 16 & 0xFF) < 60)
                ++red, lowest = std::max(lowest, y);
        }
    ASSERT_EQ(scene->worldTags.count(501), 1u);
    EXPECT_GT(red, 10) << (tagged == plain ? "no change" : "changed");
    EXPECT_LT(lowest, int(plateY) + 2);
    host.unloadModule("tags");
    EXPECT_EQ(frame(40), plain) << "the unload takes the tag";
}

} // namespace
