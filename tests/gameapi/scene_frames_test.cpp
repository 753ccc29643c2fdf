// Scene and effect functions through a real script host over the demo world,
// drawn headless and written as PNG, each frame with the property it shows:
// looks, layers, thrown arcs, ground and beside strips, heat, shake, hops,
// covers, tile effects, floating texts, tags, rain and the screen flash.
#include "gameapi/effect_functions.hpp"
#include "gameapi/scene_functions.hpp"
#include "tests/assets/asset_fixture.hpp"
#include "tests/scene/bold_fonts.hpp"
#include "tests/scene/crowd.hpp"
#include "tests/scene/demo_scene_test.hpp"
#include "text/font.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

using namespace scenetest;
using kr::render::Color;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kCamX = 1051, kCamY = 1051;
constexpr Color kStrip[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF00FFFF};

int channel(Color c, int i) { return int(c >> (8 * i) & 0xFF); }
bool rgbIs(Color c, Color rgb) { return (c & 0xFFFFFF) == (rgb & 0xFFFFFF); }

// A box of screen pixels, inclusive; empty while x1 < x0.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0; }
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    bool within(const Box& o) const {
        return !empty() && x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1;
    }
};

class SceneFrames : public DemoSceneTest<Crowd> {
  protected:
    using MapSceneT = kr::MapScene;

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
        fx.effectNames = {{"hit", 2}};
        fx.offer();
        folder = std::filesystem::temp_directory_path() /
                 ("kr-gameapi-frames-" + std::to_string(::getpid()));
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // Loads a module of one script.
    void load(const std::string& name, const std::string& script) {
        std::filesystem::create_directories(folder / name);
        std::ofstream(folder / name / "main.lua") << script;
        std::string error;
        ASSERT_TRUE(host.addModule((folder / name).string(), error)) << error;
        ASSERT_TRUE(host.loadWith(name, error)) << error;
    }
    // The plate font (14) and the floating texts' size 16, the others
    // falling back to the plate font.
    void useFonts() {
        std::string error;
        ASSERT_TRUE(loadBoldFonts(device, {14, 16}, fonts, error)) << error;
        giveFonts(*scene, fonts, 14);
    }
    // A creature standing on (x, y) of the camera floor.
    void stand(int x, int y, std::uint16_t look, std::uint32_t id, const std::string& name) {
        Crowd::Member m;
        m.x = x, m.y = y, m.dx = 0, m.dy = 0, m.steps = 1;
        m.view.look = look, m.view.id = id, m.view.healthPercent = 70;
        inner.add(m, name);
    }
    // One frame at time t; `after` draws over the map (the flash).
    kw::Bytes frame(double t, const std::string& png = "",
                    const std::function<void()>& after = {}) {
        inner.tick(t);
        overlay.tick(t);
        api.now = t;
        scene->tick(t, 1 / 60.0, 0, 0);
        device.beginFrame(0xFF000000);
        scene->draw(device);
        if (after) after();
        device.endFrame();
        kw::Bytes pixels;
        EXPECT_TRUE(device.readPixels(pixels));
        if (!png.empty()) krtest::writeFrame(png, kWidth, kHeight, pixels);
        return pixels;
    }
    // Runs a chunk in a loaded module; its error text, empty on success.
    std::string run(const std::string& module, const std::string& chunk) {
        kr::script::Host::Module* m = host.module(module);
        if (!m) return "no module " + module;
        std::string error;
        if (!host.engine().run(m->environment, chunk, "test", error))
            return error.substr(0, error.find('\n'));
        return "";
    }
    Color at(const kw::Bytes& f, int x, int y) const { return krtest::pixelAt(f, kWidth, x, y); }
    // The pixels of b that differ from a and pass `keep`, as a box and a count.
    template <class Keep>
    Box changed(const kw::Bytes& a, const kw::Bytes& b, Keep keep, int* count = nullptr) const {
        Box box;
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Color c = at(b, x, y);
                if ((c & 0xFFFFFF) == (at(a, x, y) & 0xFFFFFF) || !keep(c)) continue;
                box.add(x, y);
                ++n;
            }
        if (count) *count = n;
        return box;
    }
    Box changed(const kw::Bytes& a, const kw::Bytes& b, int* count = nullptr) const {
        return changed(
            a, b, [](Color) { return true; }, count);
    }
    // The screen square of a tile of the camera floor (scale 2, no shake).
    static Box tileBox(int tx, int ty) {
        const int x = (tx - kCamX) * 64 + kWidth / 2 - 32, y = (ty - kCamY) * 64 + kHeight / 2 - 32;
        return {x, y, x + 63, y + 63};
    }
    static Box grown(Box b, int by) { return {b.x0 - by, b.y0 - by, b.x1 + by, b.y1 + by}; }

    kr::render::Texture strip;
    kr::script::Host host;
    kr::script::SceneSite site;
    kr::script::GameApi api{host, nullptr, &overlay};
    kr::script::EffectFunctions fx{api};
    Fonts fonts;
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
    EXPECT_EQ(scene->weather().rain, 1.0f);
    EXPECT_NE(wet, dry);
}

TEST_F(SceneFrames, ATagWritesAboveItsCreaturesPlate) {
    useFonts();
    stand(kCamX + 2, kCamY, 3, 501, "Slime");
    const kw::Bytes plain = frame(40);
    const kr::MapScene::Plate* plate = nullptr;
    for (const auto& p : scene->plateList())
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
    ASSERT_EQ(scene->worldTags().count(501), 1u);
    EXPECT_GT(red, 10) << (tagged == plain ? "no change" : "changed");
    EXPECT_LT(lowest, int(plateY) + 2);
    host.unloadModule("tags");
    EXPECT_EQ(frame(40), plain) << "the unload takes the tag";
}

TEST_F(SceneFrames, AnOutlineLookWithBoltsLiesAroundItsCreature) {
    const kw::Bytes empty = frame(1);
    stand(kCamX + 2, kCamY, 3, 501, "Slime");
    const kw::Bytes plain = frame(1);
    const Box body = changed(empty, plain);
    ASSERT_FALSE(body.empty());
    load("looks", "kr.fx.look(6, { outline = '#ff00ff' })\n"
                  "kr.fx.look(7, { outline = '#ff00ff', bolts = true })\n"
                  "kr.fx.attach(501, 6)");
    // The outline is the sprite's shape one art pixel around it, at 242 of
    // 255; the bolts' sparks have a near-white core.
    auto magenta = [](Color c) {
        return channel(c, 0) > 200 && channel(c, 1) < 60 && channel(c, 2) > 200;
    };
    auto spark = [](Color c) {
        return channel(c, 0) > 200 && channel(c, 1) > 230 && channel(c, 2) > 240;
    };
    int outline = 0, sparks = 0;
    const kw::Bytes outlined = frame(1, "gameapi-outline.png");
    EXPECT_TRUE(changed(plain, outlined, magenta, &outline).within(grown(body, 2)));
    EXPECT_GT(outline, 40);
    EXPECT_TRUE(changed(plain, outlined, spark).empty()) << "no bolts without the key";
    host.unloadModule("looks");
    EXPECT_EQ(frame(1), plain) << "the unload takes the attachment";
    load("bolts", "kr.fx.attach(501, 7)");
    const kw::Bytes bolted = frame(1, "gameapi-outline-bolts.png");
    EXPECT_TRUE(changed(plain, bolted, spark, &sparks).within(grown(body, 2 + 2 * 6)));
    EXPECT_GT(sparks, 8);
    EXPECT_GT(changed(plain, bolted, magenta).x1, 0) << "the outline stays under the bolts";
}

// An effect on a creature's tile: under it, the creature hides the effect
// where they overlap; over it, the effect hides the creature there.
TEST_F(SceneFrames, LayersPutAnEffectUnderOrOverItsTilesCreature) {
    stand(kCamX + 2, kCamY, 4, 504, "Lobo");
    const kw::Bytes plain = frame(2);
    load("fire", "kr.fx.at({ x = 1053, y = 1051, z = 7 }, 3)");
    ASSERT_EQ(run("fire", "kr.fx.layer('under', { 3 })"), "");
    const kw::Bytes under = frame(2, "gameapi-layer-under.png");
    ASSERT_EQ(run("fire", "kr.fx.layer('over', { 3 })"), "");
    const kw::Bytes over = frame(2, "gameapi-layer-over.png");
    int differ = 0, creatureShows = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (rgbIs(at(under, x, y), at(over, x, y))) continue;
            ++differ;
            creatureShows += rgbIs(at(under, x, y), at(plain, x, y));
        }
    EXPECT_GT(differ, 50);
    EXPECT_GT(creatureShows, differ * 9 / 10) << "under, the creature shows where they overlap";
    EXPECT_TRUE(changed(under, over).within(grown(tileBox(kCamX + 2, kCamY), 64)));
}

// A stone thrown six tiles flies raised by 2 x floor(28 sin(pi t)) pixels
// over a shadow four pixels below where it would fly flat.
TEST_F(SceneFrames, AThrownMissileFliesAnArcOverItsShadow) {
    const Color kStone = 0xFF787E82; // 130, 126, 120
    auto stone = [&](Color c) { return rgbIs(c, kStone); };
    struct Case {
        double t;
        int raise;
    };
    const Case cases[] = {{0.25, 38}, {0.5, 56}, {0.75, 38}};
    // The world's animations go on: each frame is compared with the world
    // without the stone at its time.
    std::vector<kw::Bytes> empty, flat;
    for (const Case& c : cases) empty.push_back(frame(3 + c.t));
    inner.missileList.push_back({kCamX - 3, kCamY + 2, 7, kCamX + 3, kCamY + 2, 7, 4, 3, 1, 0});
    for (const Case& c : cases) flat.push_back(frame(3 + c.t));
    load("arc", "kr.fx.thrown({ 4 })");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const kw::Bytes arc = frame(3 + c.t, i == 1 ? "gameapi-thrown-arc.png" : "");
        const kw::Bytes& none = empty[i];
        const Box low = changed(none, flat[i], stone), high = changed(none, arc, stone);
        ASSERT_FALSE(low.empty()) << c.t;
        EXPECT_EQ(high.x0, low.x0) << c.t;
        EXPECT_EQ(high.y0, low.y0 - c.raise) << c.t;
        EXPECT_EQ(high.y1, low.y1 - c.raise) << c.t;
        // The shadow: the flat stone's shape four pixels lower, darker.
        const Box shape = changed(none, flat[i]);
        Box shadow;
        for (int y = high.y1 + 8; y <= shape.y1 + 16; ++y)
            for (int x = shape.x0 - 16; x <= shape.x1 + 16; ++x) {
                const Color a = at(arc, x, y), b = at(none, x, y);
                if (channel(a, 0) + channel(a, 1) + channel(a, 2) <
                    channel(b, 0) + channel(b, 1) + channel(b, 2))
                    shadow.add(x, y);
            }
        EXPECT_EQ(shadow.x0, shape.x0) << c.t;
        EXPECT_EQ(shadow.x1, shape.x1) << c.t;
        EXPECT_EQ(shadow.y0, shape.y0 + 4) << c.t;
        EXPECT_EQ(shadow.y1, shape.y1 + 4) << c.t;
    }
}

// A beside picture moved by its module glides: after n frames of 1/60 s its
// offset has gone 1 - exp(-n / 13.2) of the way.
TEST_F(SceneFrames, ABesidePictureGlidesToItsNewPlace) {
    // The world without the picture at the times looked at (its animations
    // go on): the first frame and 1, 13, 40 and 150 frames after the move.
    const int looks[] = {1, 13, 40, 150};
    auto timeOf = [](int k) { return 4 + (k + 1) / 60.0; };
    std::map<int, kw::Bytes> none;
    for (int k : {0, 1, 13, 40, 150}) none[k] = frame(timeOf(k));
    frame(4);
    load("beside", "kr.fx.beside({ image = 'strip', frames = 4, ms = 10000, x = -40, y = -40 })");
    auto red = [](Color c) { return rgbIs(c, kStrip[0]); };
    const Box first = changed(none[0], frame(timeOf(0)), red);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.x1 - first.x0, 2 * 32 - 1) << "one frame of the strip, at scale 2";
    ASSERT_EQ(run("beside", "kr.fx.beside({ image = 'strip', frames = 4, ms = 10000, x = 0, "
                            "y = -40 })"),
              "");
    int n = 0;
    for (int k : looks) {
        kw::Bytes f;
        while (n < k) ++n, f = frame(timeOf(n), n == 13 ? "gameapi-beside.png" : "");
        const Box b = changed(none[k], f, red);
        const double gone = 80 * (1 - std::exp(-k / (60 * 0.22)));
        EXPECT_NEAR(b.x0 - first.x0, gone, 1.01) << k << " frames";
        EXPECT_EQ(b.y0, first.y0) << k << " frames";
    }
}

// The shimmer of a heat of reach 40 fills a disc of about 80 pixels around
// its tile (the rim waves by a few art pixels) and leaves the rest alone.
TEST_F(SceneFrames, HeatShimmersWithinItsReachAroundItsEffect) {
    const int tx = kCamX + 1, ty = kCamY + 1;
    const Box tile = tileBox(tx, ty);
    const double mx = (tile.x0 + tile.x1 + 1) / 2.0, my = (tile.y0 + tile.y1 + 1) / 2.0;
    frame(5);
    load("heat", "kr.fx.heat(9, { tick = 100, reach = 40, open = 1, stay = 50, fade = 1 })\n"
                 "kr.fx.at({ x = 1052, y = 1052, z = 7 }, 9)");
    const kw::Bytes hot = frame(5.5, "gameapi-heat.png");
    ASSERT_EQ(run("heat", "kr.fx.heat(9)"), "");
    const kw::Bytes cool = frame(5.5);
    int near = 0, nearChanged = 0, farChanged = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double d = std::hypot(x + 0.5 - mx, y + 0.5 - my);
            const bool moved = !rgbIs(at(hot, x, y), at(cool, x, y));
            if (d > 2 * (40 + 8)) farChanged += moved;
            if (d < 2 * (40 - 18)) ++near, nearChanged += moved;
        }
    EXPECT_EQ(farChanged, 0);
    EXPECT_GT(nearChanged, near / 2);
}

// A hop of 600 ms lifts its creature by 4 g (1 - g) of its height, g the
// share of the time gone: highest at 300 ms.
TEST_F(SceneFrames, AHopPeaksAtHalfItsTime) {
    struct Case {
        double t;
        int lift; // screen pixels
    };
    const Case cases[] = {{0.15, 30}, {0.3, 40}, {0.45, 30}, {0.7, 0}};
    // The world's animations go on: each frame is compared with the empty
    // world at its time.
    std::vector<kw::Bytes> empty;
    for (const Case& c : cases) empty.push_back(frame(6 + c.t));
    stand(kCamX + 2, kCamY, 3, 501, "Slime");
    std::vector<int> restTop;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        restTop.push_back(changed(empty[i], frame(6 + cases[i].t)).y0);
    frame(6);
    load("hop", "kr.fx.body(501, { height = 20, ms = 600 })");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const kw::Bytes f = frame(6 + cases[i].t, i == 1 ? "gameapi-hop.png" : "");
        EXPECT_NEAR(changed(empty[i], f).y0, restTop[i] - cases[i].lift, 1) << cases[i].t;
    }
    EXPECT_TRUE(scene->bodies().empty()) << "over after its 600 ms";
}

// A cover from kr.fx.cover: the creature inside the wave is drawn again over
// it (bodies_test checks the cut at the waterline), so the frames with and
// without the cover differ on the creature alone.
TEST_F(SceneFrames, ACoverFromTheScriptDrawsTheBodyOverItsWave) {
    const kw::Bytes empty = frame(7.3);
    stand(kCamX + 1, kCamY, 4, 504, "Lobo");
    const Box body = changed(empty, frame(7.3));
    frame(7);
    load("wave", "local body, cover = {}, {}\n"
                 "for i = 1, 40 do body[i] = { 0.55, 0, 0, 5 } end\n"
                 "for i = 1, 60 do cover[i] = '9' end\n"
                 "kr.fx.cover(4, { arrives = { 0 }, body = body, cover = cover, around = cover })\n"
                 "kr.fx.layer('over', { 4 })\n"
                 "kr.fx.at({ x = 1052, y = 1051, z = 7 }, 4)");
    const kw::Bytes covered = frame(7.3, "gameapi-cover.png");
    EXPECT_EQ(scene->counters().effects, 2u) << "the wave's sprite and the body over it";
    ASSERT_EQ(run("wave", "kr.fx.cover(4)"), "");
    const kw::Bytes bare = frame(7.3);
    EXPECT_EQ(scene->counters().effects, 1u);
    int differ = 0;
    EXPECT_TRUE(changed(bare, covered, &differ).within(grown(body, 2)));
    EXPECT_GT(differ, 50);
}

// kr.fx.at by name: the effect's sprite (two tiles square, ending at its
// tile) with its red drops.
TEST_F(SceneFrames, AnEffectByNameOnItsTile) {
    const kw::Bytes before = frame(8);
    load("at", "kr.fx.at({ x = 1052, y = 1052, z = 7 }, 'hit')");
    const kw::Bytes hit = frame(8, "gameapi-fx-at.png");
    const Box tile = tileBox(kCamX + 1, kCamY + 1);
    auto drop = [](Color c) { return rgbIs(c, 0xFF1414C8); }; // 200, 20, 20
    int drops = 0;
    EXPECT_FALSE(changed(before, hit, drop, &drops).empty());
    EXPECT_GT(drops, 20);
    EXPECT_TRUE(changed(before, hit).within({tile.x0 - 64, tile.y0 - 64, tile.x1, tile.y1}));
}

// Floating texts from kr.fx.text, once risen and at full size: the pixels
// of their fill are those of the text as shown, in their kind's colours.
TEST_F(SceneFrames, FloatingTextsShowTheirNumberInTheirKindsColour) {
    useFonts();
    load("texts", "");
    struct Case {
        const char* call;
        const char* shown;
        Color fill, outline;
        double after;
    };
    const Case cases[] = {
        {"kr.fx.text({ x = 1052, y = 1050, z = 7 }, 1500, 'damage')", "1.500", 0xFF0000FF,
         0xFF000028, 0.35},
        {"kr.fx.text({ x = 1052, y = 1050, z = 7 }, '7', 'info')", "+7 XP", 0xFF5CD4FF, 0xFF001A2A,
         0.6},
    };
    // The fill pixels of b that differ from a, from their box's corner.
    auto fillMask = [&](const kw::Bytes& a, const kw::Bytes& b, Color fill) {
        auto keep = [fill](Color c) { return rgbIs(c, fill); };
        const Box box = changed(a, b, keep);
        std::vector<std::pair<int, int>> out;
        for (int y = box.y0; y <= box.y1; ++y)
            for (int x = box.x0; x <= box.x1; ++x)
                if (keep(at(b, x, y)) && !rgbIs(at(a, x, y), at(b, x, y)))
                    out.emplace_back(x - box.x0, y - box.y0);
        return out;
    };
    double t = 10;
    for (const Case& c : cases) {
        device.beginFrame(0xFF000000);
        device.endFrame();
        kw::Bytes black;
        ASSERT_TRUE(device.readPixels(black));
        device.beginFrame(0xFF000000);
        fonts[16]->drawOutlined(device, 40, 40, c.shown, c.fill, c.outline);
        device.endFrame();
        kw::Bytes written;
        ASSERT_TRUE(device.readPixels(written));
        const auto expected = fillMask(black, written, c.fill);

        const kw::Bytes before = frame(t + c.after);
        frame(t);
        ASSERT_EQ(run("texts", c.call), "");
        const kw::Bytes shown = frame(t + c.after, std::string("gameapi-text-") + c.shown + ".png");
        const auto mask = fillMask(before, shown, c.fill);
        EXPECT_GT(mask.size(), 20u) << c.shown;
        EXPECT_EQ(mask, expected) << c.shown;
        t += 5;
    }
}

// The flash over a drawn frame: at 12, 24, 72 and 120 ms of its 120 every
// pixel is the frame's blended with (220, 232, 255) at the level's alpha.
TEST_F(SceneFrames, TheFlashBlendsItsColourOverTheFrameByItsLevel) {
    load("flash", "");
    frame(9);
    ASSERT_EQ(run("flash", "assert(kr.fx.screen('flash'))"), "");
    const std::pair<double, int> cases[] = {{0.012, 36}, {0.024, 71}, {0.072, 36}, {0.120, 0}};
    const int flash[3] = {220, 232, 255};
    for (const auto& [dt, alpha] : cases) {
        const double t = 9 + dt;
        const float level = fx.flashLevel(t);
        EXPECT_EQ(kr::script::EffectFunctions::flashAlpha(level), alpha) << dt;
        const kw::Bytes source = frame(t);
        const kw::Bytes flashed = frame(t, alpha == 71 ? "gameapi-flash.png" : "", [&] {
            kr::script::EffectFunctions::paintFlash(device, level, kWidth, kHeight);
        });
        int worst = 0;
        for (int y = 0; y < kHeight; y += 3)
            for (int x = 0; x < kWidth; x += 3)
                for (int i = 0; i < 3; ++i) {
                    const double want =
                        (channel(at(source, x, y), i) * (255 - alpha) + flash[i] * alpha) / 255.0;
                    worst = std::max(
                        worst, int(std::ceil(std::abs(channel(at(flashed, x, y), i) - want))));
                }
        EXPECT_LE(worst, 1) << dt;
    }
}

} // namespace
