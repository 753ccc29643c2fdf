// Frames of the demo world with light, weather, plates, texts, speech, covers
// and looks, drawn headless under an injected clock and written as PNG, each
// with a property of what it shows: a light circle is brighter at its
// centre; rain changes the frame only where the sky is open; plates sit
// above their creatures and a number rises; speech sits over its speaker; a
// wave changes the frame around the creature in it (bodies_test checks the
// cut at the waterline); an outline and bolts lie around their creature.
#include "tests/assets/asset_fixture.hpp"
#include "tests/scene/bold_fonts.hpp"
#include "tests/scene/crowd.hpp"
#include "tests/scene/demo_scene_test.hpp"
#include "tests/scene/scene_fixture.hpp"
#include "text/font.hpp"
#include "world/file_source.hpp"
#include "world/overlay.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace scenetest;
using kr::MapScene;
using kr::render::Color;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCamX = 1051, kCamY = 1051;

// The crowd with speech.
class Stage : public Crowd {
  public:
    using Crowd::Crowd;
    std::vector<kr::world::Speech> speechList;
    const std::vector<kr::world::Speech>* speeches() override { return &speechList; }
};

int luminance(Color c) { return int(c & 0xFF) + int(c >> 8 & 0xFF) + int(c >> 16 & 0xFF); }

class FxFrames : public DemoSceneTest<Stage> {
  protected:
    void SetUp() override { openScene(kWidth, kHeight, kCamX, kCamY); }
    void loadFonts() {
        std::string error;
        ASSERT_TRUE(loadBoldFonts(device, {13, 14, 16, 24}, fonts, error)) << error;
        giveFonts(*scene, fonts, 14);
        scene->speechFont = fonts[13].get();
    }
    // A creature standing on (x, y).
    void stand(int x, int y, std::uint16_t look, std::uint32_t id, const std::string& name) {
        Crowd::Member m;
        m.x = x, m.y = y, m.dx = 0, m.dy = 0, m.steps = 1;
        m.view.look = look;
        m.view.id = id;
        m.view.healthPercent = 70;
        stage.add(m, name);
    }
    kw::Bytes frame(double t, const std::string& png = "") {
        stage.tick(t);
        overlay.tick(t);
        scene->tick(t, 0, 0, 0);
        device.beginFrame(0xFF000000);
        scene->draw(device);
        device.endFrame();
        kw::Bytes pixels;
        EXPECT_TRUE(device.readPixels(pixels));
        if (!png.empty()) krtest::writeFrame(png, kWidth, kHeight, pixels);
        return pixels;
    }
    Color at(const kw::Bytes& f, int x, int y) const { return krtest::pixelAt(f, kWidth, x, y); }
    // Screen centre of a tile of the camera floor (scale 2, no shake).
    std::pair<int, int> centre(int tx, int ty) const {
        return {(tx - kCamX) * 64 + kWidth / 2, (ty - kCamY) * 64 + kHeight / 2};
    }
    // The mean luminance of a tile's square on the screen.
    int tileLuminance(const kw::Bytes& f, int tx, int ty) const {
        const auto [cx, cy] = centre(tx, ty);
        long sum = 0;
        for (int y = cy - 32; y < cy + 32; ++y)
            for (int x = cx - 32; x < cx + 32; ++x) sum += luminance(at(f, x, y));
        return int(sum / (64 * 64));
    }
    // The box of pixels that differ between two frames; false when none.
    static bool changed(const kw::Bytes& a, const kw::Bytes& b, int& x0, int& y0, int& x1,
                        int& y1) {
        x0 = y0 = 1 << 30, x1 = y1 = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t i = (std::size_t(y) * kWidth + std::size_t(x)) * 4;
                if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x),
                y1 = std::max(y1, y);
            }
        return x1 >= 0;
    }

    Stage& stage = inner;
    Fonts fonts;
};

TEST_F(FxFrames, EveningLightAroundTheBraziers) {
    scene->editView([&](auto& o) { o.ambient = 60; });
    scene->editView([&](auto& o) { o.ambientColour = 215; });
    const kw::Bytes f = frame(1, "scene-fx-light.png");
    // The brightest cell away from the player is a brazier's: brighter in
    // the frame at its centre than two tiles off, as its light fades out.
    int best = -1;
    float bright = 0;
    for (int j = 0; j < scene->lightHeight(); ++j)
        for (int i = 0; i < scene->lightWidth(); ++i) {
            const int tx = scene->lightX0() + i, ty = scene->lightY0() + j;
            if (std::abs(tx - kCamX) + std::abs(ty - kCamY) < 3) continue;
            const float v = scene->lightGrid()[(std::size_t(j) * std::size_t(scene->lightWidth()) +
                                                std::size_t(i)) *
                                               3];
            if (v > bright) bright = v, best = j * scene->lightWidth() + i;
        }
    ASSERT_GE(best, 0);
    EXPECT_GT(bright, 0.9f);
    const int tx = scene->lightX0() + best % scene->lightWidth(),
              ty = scene->lightY0() + best / scene->lightWidth();
    const int d = tx < kCamX ? -1 : 1;
    EXPECT_GT(tileLuminance(f, tx + d, ty), tileLuminance(f, tx + 3 * d, ty));
    EXPECT_GT(scene->counters().lights, 4u);
    EXPECT_EQ(scene->counters().selfLit, 4u) << "the player in the dark";
    // The same view by day is brighter everywhere.
    scene->editView([&](auto& o) { o.ambient = 255; });
    const kw::Bytes day = frame(1);
    EXPECT_GT(tileLuminance(day, tx + 3 * d, ty), tileLuminance(f, tx + 3 * d, ty));
}

TEST_F(FxFrames, RainFallsWhereTheSkyIsOpen) {
    scene->setSkyKinds(std::vector<std::uint8_t>(216, 0), {}, {{105, MapScene::Water}});
    // A house whose roof ends a row below the camera's tile.
    int rx = 0, ry = 0;
    for (int y = 900; y < 1200 && !rx; ++y)
        for (int x = 900; x < 1200 && !rx; ++x)
            if (scene->roofed(x, y, 6) && scene->roofed(x, y - 1, 6) &&
                scene->roofed(x - 1, y - 1, 6) && !scene->roofed(x, y + 1, 6) &&
                !scene->roofed(x, y + 2, 6))
                rx = x, ry = y;
    ASSERT_NE(rx, 0) << "the demo world has a house";
    scene->setCamera(rx, ry - 1, 7, 1, 220);
    const kw::Bytes dry = frame(1);
    MapScene::Sky s;
    s.rain = 1;
    scene->setSky(s, true);
    scene->skyWet(1);
    const kw::Bytes wet = frame(1, "scene-fx-rain.png");
    EXPECT_NE(scene->weather().tiles.id, 0);
    EXPECT_EQ(scene->weather().rain, 1.0f);
    int x0, y0, x1, y1;
    ASSERT_TRUE(changed(dry, wet, x0, y0, x1, y1));
    EXPECT_LT(x0, 40);
    EXPECT_GT(x1, kWidth - 40) << "rain over the whole view";
    // The share of a tile's square that the rain changed.
    const auto wetShare = [&](int tx, int ty) {
        const auto [cx, cy] = centre(tx - rx + kCamX, ty - ry + 1 + kCamY);
        int n = 0;
        for (int y = cy - 32; y < cy + 32; ++y)
            for (int x = cx - 32; x < cx + 32; ++x) n += at(dry, x, y) != at(wet, x, y);
        return double(n) / (64 * 64);
    };
    // The camera inside the house: its roof is not drawn, and the rain keeps
    // off the tiles under it.
    EXPECT_LT(wetShare(rx - 1, ry - 1), 0.05) << "under the roof";
    EXPECT_LT(wetShare(rx, ry), 0.05) << "under the roof";
    EXPECT_GT(wetShare(rx, ry + 1), 0.9) << "the open ground outside";
    // Lightning marks scorch the ground for 22 s.
    scene->skyMark(rx + 2, ry + 1, 7);
    frame(1.5, "scene-fx-lightning-mark.png");
    EXPECT_GT(scene->weather().marks[0].freshness, 0.9f);
}

TEST_F(FxFrames, PlatesAboveCreaturesAndARisingNumber) {
    loadFonts();
    stand(kCamX + 2, kCamY, 3, 501, "Slime");
    stand(kCamX - 2, kCamY + 1, 2, 502, "Guarda");
    const kw::Bytes f = frame(1, "scene-fx-plates.png");
    ASSERT_GE(scene->plateList().size(), 3u);
    EXPECT_EQ(scene->counters().names, unsigned(scene->plateList().size()));
    // The plates of the two creatures lie over their tiles, above their heads.
    for (const auto& [name, tx, ty] :
         {std::tuple{"Slime", kCamX + 2, kCamY}, std::tuple{"Guarda", kCamX - 2, kCamY + 1}}) {
        const auto [cx, cy] = centre(tx, ty);
        const MapScene::Plate* p = nullptr;
        for (const MapScene::Plate& q : scene->plateList())
            if (q.name == name) p = &q;
        ASSERT_TRUE(p) << name;
        EXPECT_NEAR(p->x, float(cx), 16) << name;
        EXPECT_LT(p->y, float(cy - 32)) << name;
    }
    scene->plateFont = nullptr;
    const kw::Bytes bare = frame(1);
    // Without a plate font nothing is written over the world.
    EXPECT_NE(bare, f);
    EXPECT_EQ(scene->counters().names, 0u);
    // A number rises from its tile.
    scene->plateFont = fonts[14].get();
    overlay.tick(2);
    ASSERT_TRUE(overlay.addNumberText(kCamX + 1, kCamY - 1, 7, "125", 180));
    const kw::Bytes early = frame(2.2, "scene-fx-number.png");
    const kw::Bytes late = frame(2.8);
    const kw::Bytes none = frame(9);
    int ex0, ey0, ex1, ey1, lx0, ly0, lx1, ly1;
    ASSERT_TRUE(changed(none, early, ex0, ey0, ex1, ey1));
    ASSERT_TRUE(changed(none, late, lx0, ly0, lx1, ly1));
    EXPECT_LT(ly0, ey0);
}

TEST_F(FxFrames, SpeechOverItsSpeaker) {
    loadFonts();
    stand(kCamX + 2, kCamY, 2, 503, "Dona");
    stage.speechList.push_back(
        {kCamX + 2, kCamY, 7, "Dona", "Bom dia, viajante!", 0xFF40E0FF, 0, 10, 0});
    stage.speechList.push_back(
        {kCamX + 2, kCamY, 7, "Dona", "Quer comprar algo?", 0xFF40E0FF, 0, 10, 0});
    const kw::Bytes with = frame(1, "scene-fx-speech.png");
    stage.speechList.clear();
    const kw::Bytes without = frame(1);
    int x0, y0, x1, y1;
    ASSERT_TRUE(changed(without, with, x0, y0, x1, y1));
    const auto [cx, cy] = centre(kCamX + 2, kCamY);
    EXPECT_LT(y1, cy - 32) << "over the speaker's head";
    EXPECT_NEAR((x0 + x1) / 2, cx + 30 - 32, 40);
    EXPECT_GT(y1 - y0, 2 * 14) << "two lines stacked";
}

TEST_F(FxFrames, AWaveChangesTheFrameAroundTheCreatureInIt) {
    stand(kCamX + 1, kCamY, 4, 504, "Lobo");
    kw::Plain wave = kw::Plain::makeTable();
    std::string error;
    {
        kw::Plain arrives = kw::Plain::makeTable();
        arrives.items.push_back(kw::Plain::fromNumber(0));
        wave.set("arrives", arrives);
        kw::Plain body = kw::Plain::makeTable();
        for (int i = 0; i < 40; ++i) {
            kw::Plain step = kw::Plain::makeTable();
            for (double v : {0.55, 0.0, 0.0, 5.0}) step.items.push_back(kw::Plain::fromNumber(v));
            body.items.push_back(step);
        }
        wave.set("body", body);
        kw::Plain cover = kw::Plain::makeTable();
        for (int i = 0; i < 60; ++i) cover.items.push_back(kw::Plain("9"));
        wave.set("cover", cover);
        wave.set("around", cover);
    }
    ASSERT_TRUE(scene->setCover(4, &wave, error)) << error;
    scene->setLayer(4, 4);
    const kw::Bytes dry = frame(0.5);
    ASSERT_TRUE(overlay.addEffect(kCamX + 1, kCamY, 7, 4));
    const kw::Bytes wading = frame(0.8, "scene-fx-wave.png");
    EXPECT_GE(scene->counters().effects, 2u) << "the wave's sprite and the body over it";
    // The wave and the body drawn over it change the frame around the creature.
    int x0, y0, x1, y1;
    ASSERT_TRUE(changed(dry, wading, x0, y0, x1, y1));
    const auto [cx, cy] = centre(kCamX + 1, kCamY);
    EXPECT_LE(x0, cx);
    EXPECT_GE(x1, cx);
}

TEST_F(FxFrames, AnOutlineAndBoltsAroundACreature) {
    stand(kCamX + 2, kCamY, 5, 505, "Morcego");
    kr::Look look;
    look.outline = {0xFFFFC040, 0xFF40FFC0, 0xFFC040FF};
    look.bolts = true;
    look.veil = 0x60FF8040;
    look.part = 1;
    look.light = 3;
    look.effect = 0;
    std::string error;
    ASSERT_TRUE(scene->setLook(6, &look, error));
    const kw::Bytes before = frame(1);
    overlay.attach(kr::world::Bearer::creature(505), 6, 0, 0);
    overlay.tick(1);
    const kw::Bytes after = frame(1, "scene-fx-look.png");
    int x0, y0, x1, y1;
    ASSERT_TRUE(changed(before, after, x0, y0, x1, y1));
    const auto [cx, cy] = centre(kCamX + 2, kCamY);
    EXPECT_LT(x0, cx + 32);
    EXPECT_GT(x1, cx - 32);
    EXPECT_LT(y0, cy);
    look.outline.assign(65, 0xFFFFFFFF);
    EXPECT_FALSE(scene->setLook(7, &look, error));
    EXPECT_EQ(error, "an outline has at most 64 colours");
}

} // namespace
