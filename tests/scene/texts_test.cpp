// Plates, floating texts and speech under an injected clock on a headless
// device, with a font of solid 3 x 4 glyphs 8 pixels apart: bar colours,
// the lost part of a bar holding and draining, the smallest bars, name
// colours, the plate options, pinning, marks; the shapes of the floating
// text curves, their colours, a number rising over frames; speech stacked
// per speaker, kept inside the rectangle and fading out.
#include "tests/scene/fx_world.hpp"
#include "tests/text/text_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace scenetest;
using kr::MapScene;
using kr::render::Color;

// Checks plates, floating texts and speech mainly by reading pixels back from a headless device,
// backed by the scene's own lists and counters. The suite shares one sprite pack, while each test
// gets a new device, world, font and scene. A test fills the world, draws frames at times it
// chooses and then samples pixels whose positions it works out from the plate list and the glyph
// sizes. A frame therefore has to be drawn before a plate's position can be asked for. Flat,
// distinct colours let a pixel be traced to the text, bar or picture that made it.
constexpr std::uint16_t Grass = 100, Plain = 1;

// Members are destroyed in reverse order of declaration, so the scene goes first, while the world,
// font, pictures and device it was given still exist. Keep it declared last.
class Texts : public ::testing::Test {
  protected:
    // The pack is written and opened once for the suite. The raw pointer takes over ownership
    // until TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        Objects o;
        o.add(ObjectKind::Items, Grass, ObjectFlag::Ground);
        o.add(ObjectKind::Creatures, Plain);
        sprites = openSprites(o.writePack("texts.pack")).release();
    }
    static void TearDownTestSuite() { delete sprites; }

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, kWidth, kHeight, false, false}, error)) << error;
        // The sprites outlive each test's device, so their pages are reserved again on the new
        // one.
        ASSERT_TRUE(sprites->reservePages(device, 8));
        ASSERT_TRUE(font.load(device, kr::fontbuild::encodeFont(krtest::monospace(8)), error))
            << error;
        world.fill(0, 0, 40, 40, 7, Grass);
        scene = std::make_unique<MapScene>(*sprites, world);
        // With look 0 the player adds no plate here, so the first plate in the list is the first
        // creature's. The plate options test passes Plain to get the player's plate as well.
        scene->setCamera(20, 20, 7, 0, 220);
        scene->plateFont = &font;
        for (int i = 0; i < 3; ++i) {
            const Color c[] = {0xFF0000FF, 0xFFFF0000, 0xFF00FF00};
            std::vector<std::uint8_t> px(64 * 4);
            // Spreads the colour over the four bytes of a pixel, lowest byte first, the same order
            // in which at() puts them together: 0xFF0000FF becomes FF 00 00 FF.
            for (std::size_t k = 0; k < px.size(); ++k) px[k] = std::uint8_t(c[i] >> (8 * (k % 4)));
            pictures[i] = {device.createTexture(8, 8, px, false), 8, 8};
        }
        // The pointers lead into the fixture's own array and stay valid as long as the scene does.
        // Unknown names give null.
        scene->pictureByName = [this](std::string_view name) -> const kr::assets::UiImage* {
            if (name == "marca/estrela") return &pictures[0];
            if (name == "marca/caveira2") return &pictures[1];
            if (name == "marca/glint") return &pictures[2];
            return nullptr;
        };
    }

    // The clock is ticked before drawing so that the frame shows the state at t. Tests may repeat
    // a time to look at changed options without letting anything age.
    kw::Bytes frame(double t) {
        scene->tick(t, 0, 0, 0);
        device.beginFrame(0xFF000000);
        scene->draw(device);
        device.endFrame();
        kw::Bytes pixels;
        EXPECT_TRUE(device.readPixels(pixels));
        return pixels;
    }
    // Drawing is limited to a rectangle, but the pixels returned are those of the whole target, so
    // checks keep using target coordinates.
    kw::Bytes frameIn(double t, float x, float y, float w, float h) {
        scene->tick(t, 0, 0, 0);
        device.beginFrame(0xFF000000);
        scene->drawRect(device, x, y, w, h);
        device.endFrame();
        kw::Bytes pixels;
        EXPECT_TRUE(device.readPixels(pixels));
        return pixels;
    }
    // Each name is a separate heap string, so its address does not change as the list grows. The
    // returned reference points into the world's vector and must not be used after another
    // creature is added or the vector is cleared.
    kr::world::CreatureView& creature(int x, int y, std::uint32_t id, std::int32_t health = 100) {
        names.push_back(std::make_unique<std::string>("Ana"));
        kr::world::CreatureView v;
        v.look = Plain;
        v.id = id;
        v.name = *names.back();
        v.healthPercent = health;
        world.addCreature(x, y, 7, v);
        return world.creatures.back();
    }
    // There is no range check; x and y must lie inside the target.
    static Color at(const kw::Bytes& f, int x, int y) {
        const std::size_t i = (std::size_t(y) * kWidth + std::size_t(x)) * 4;
        return Color(f[i]) | Color(f[i + 1]) << 8 | Color(f[i + 2]) << 16 | Color(f[i + 3]) << 24;
    }
    // Whether some pixel of the box has the colour (within 3 a channel).
    static bool holds(const kw::Bytes& f, int x0, int y0, int x1, int y1, Color c) {
        // The right and bottom edges are excluded, and the box is clipped to the target, so
        // callers may pass one that sticks out. Alpha is not compared.
        for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x) {
                const Color p = at(f, x, y);
                bool same = true;
                for (int k = 0; k < 3; ++k)
                    same &= std::abs(int(p >> (8 * k) & 0xFF) - int(c >> (8 * k) & 0xFF)) <= 3;
                if (same) return true;
            }
        return false;
    }
    // The bar of the first plate: its left and top (see the plate layout).
    std::pair<int, int> bar() const {
        // Needs a frame drawn before, since at() throws on an empty plate list. The bar starts 20
        // pixels left of the plate's middle and 2 below the name line; its fill starts 1 pixel
        // further in and is at most 38 wide.
        const MapScene::Plate& p = scene->plateList().at(0);
        return {int(std::floor(p.x - 20)), int(std::floor(p.y)) + font.lineHeight + 2};
    }

    static constexpr int kWidth = 640, kHeight = 480;
    static kr::assets::Sprites* sprites;
    kr::render::Device device;
    kr::text::Font font;
    kr::assets::UiImage pictures[3];
    FxWorld world;
    std::vector<std::unique_ptr<std::string>> names;
    std::unique_ptr<MapScene> scene;
};

kr::assets::Sprites* Texts::sprites = nullptr;

// Follows one bar from 100 to 40 percent. The change at 1.1 is held until 1.48, then drains at 90
// points a second, so 1.58 shows 91 and the remaining way ends near 2.15, well before the frame at
// 3.
TEST_F(Texts, ABarDrainsAfterAHold) {
    kr::world::CreatureView& v = creature(20, 20, 5);
    frame(1);
    const auto [bx, by] = bar();
    kw::Bytes f = frame(1.05);
    EXPECT_EQ(at(f, bx + 20, by + 2), 0xFF78CF4Fu); // full and green
    v.healthPercent = 40;
    f = frame(1.1);
    // 40 percent of 38 is 15.2, so 15 pixels are filled and offset 14 is the last of them.
    EXPECT_EQ(at(f, bx + 1 + 14, by + 2), 0xFF4CC2E6u); // 15 pixels of yellow
    const Color ghost = at(f, bx + 1 + 20, by + 2);
    EXPECT_GT(ghost & 0xFF, 0xB0u) << "a pale part from 15 to 38 pixels";
    // This refers to the scene's live entry, so later frames show through it. It may not be read
    // once the entry has been dropped.
    const auto& memory = scene->healthMemory().at(5);
    frame(1.45);
    EXPECT_FLOAT_EQ(memory.shown, 100) << "held for 0.38 s";
    frame(1.58);
    EXPECT_NEAR(memory.shown, 100 - 0.1 * 90, 1e-3);
    f = frame(3);
    EXPECT_FLOAT_EQ(memory.shown, 40);
    EXPECT_EQ(at(f, bx + 1 + 20, by + 2), 0xFF221B1Au) << "drained to the fill";
    // Remembered for 5 s after its plate was last drawn (while plates are drawn).
    world.creatures.clear();
    world.creatureTiles.clear();
    // Another creature keeps plates being drawn while the first is gone. Creature 5 was last drawn
    // at 3, so its entry is still there at 7.9 and gone at 8.1.
    creature(22, 20, 6);
    frame(7.9);
    EXPECT_EQ(scene->healthMemory().count(5), 1u);
    frame(8.1);
    EXPECT_EQ(scene->healthMemory().count(5), 0u);
}

// The filled width is 38 x health / 100, rounded, but at least 1 while health is above zero: 99
// gives 37.62 and so 38, 20 gives 7.6 and so 8, and 1 gives 0.38 but still 1. The rows with a bar
// option show that it changes the fill and leaves the name's colour alone.
TEST_F(Texts, SmallestBarsNameColoursAndBarOptions) {
    struct Case {
        std::int32_t health;
        std::uint8_t npc;
        std::int32_t barOption;
        Color name, fill;
        int filled;
    };
    const Case cases[] = {
        {1, 0, 0, 0xFF5A47E0, 0xFF5A47E0, 1},    {0, 0, 0, 0xFF5A47E0, 0, 0},
        {100, 1, 0, 0xFFFFCC66, 0xFFFFCC66, 38}, {99, 1, 0, 0xFF78CF4F, 0xFF78CF4F, 38},
        {50, 0, 0, 0xFF4CC2E6, 0xFF4CC2E6, 19},  {20, 0, 2, 0xFF3A86E8, 0xFF0A0ABF, 8},
        {70, 0, 1, 0xFF78CF4F, 0xFF00BC00, 27},
    };
    for (const Case& c : cases) {
        world.creatures.clear();
        world.creatureTiles.clear();
        // Shown health is remembered by creature id and the time stays at 1, so each case needs an
        // id of its own, such as 2020 for health 20 with option 2. A reused id would bring the
        // previous case's bar along.
        creature(20, 20, std::uint32_t(c.health + c.barOption * 1000), c.health).npc = c.npc;
        scene->editPlates([&](auto& o) { o.plateBarColor = c.barOption; });
        frame(1);
        const auto [bx, by] = bar();
        const kw::Bytes f = frame(1);
        // Pixel bx + filled is the last filled one. An empty bar has none to look at, and a full
        // one of 38 has no unfilled pixel after it.
        if (c.filled) {
            EXPECT_EQ(at(f, bx + c.filled, by + 2), c.fill) << c.health;
        }
        if (c.filled < 38) {
            EXPECT_EQ(at(f, bx + 1 + c.filled, by + 2), 0xFF221B1Au) << c.health;
        }
        const MapScene::Plate& p = scene->plateList()[0];
        // Three glyphs of 8 pixels make "Ana" 24 wide, hence 12 to each side of the plate's
        // middle.
        const int nx = int(std::floor(p.x - 12)), ny = int(std::floor(p.y));
        EXPECT_TRUE(holds(f, nx, ny, nx + 24, ny + 12, c.name)) << c.health;
        EXPECT_EQ(scene->counters().bars, 1u);
    }
}

// The options are changed step by step on one scene and carry over, so the own bar stays off until
// it is switched on again below.
TEST_F(Texts, PlateOptionsPinningAndTheOwnPlate) {
    scene->setCamera(20, 20, 7, Plain, 220);
    creature(22, 20, 8);
    frame(1);
    EXPECT_EQ(scene->counters().names, 2u);
    EXPECT_EQ(scene->counters().bars, 2u);
    scene->editPlates([&](auto& o) { o.plateOwnBar = false; });
    frame(1);
    EXPECT_EQ(scene->counters().names, 2u);
    EXPECT_EQ(scene->counters().bars, 1u);
    scene->editPlates([&](auto& o) { o.plateOnlyMine = true; });
    frame(1);
    EXPECT_EQ(scene->counters().names, 1u);
    scene->editPlates([&](auto& o) { o.plateOnlyMine = false; });
    scene->editPlates([&](auto& o) { o.plateNames = false; });
    scene->editPlates([&](auto& o) { o.plateBars = false; });
    frame(1);
    EXPECT_EQ(scene->counters().names + scene->counters().bars, 0u);
    // A plate above the rectangle is pinned to its top, its bar 12 x scale lower.
    scene->editPlates([](auto& o) { o.plateNames = o.plateBars = o.plateOwnBar = true; });
    world.creatures.clear();
    world.creatureTiles.clear();
    creature(22, 18, 9);
    kw::Bytes f = frameIn(1, 0, 200, 640, 280);
    ASSERT_EQ(scene->plateList().size(), 2u);
    const int bx = int(std::floor(scene->plateList()[0].x - 20));
    // The rectangle's top is at 200 and the bar starts 24 below it; 2 more lands inside the fill.
    EXPECT_EQ(at(f, bx + 20, 200 + 24 + 2), 0xFF78CF4Fu);
    EXPECT_TRUE(holds(f, bx + 8, 200, bx + 32, 212, 0xFF78CF4F));
    EXPECT_EQ(scene->counters().bars, 2u);
    // In a low rectangle the player's plate is pinned too, and then has no bar.
    frameIn(1, 0, 200, 640, 60);
    EXPECT_EQ(scene->counters().names, 1u);
    EXPECT_EQ(scene->counters().bars, 0u);
}

TEST_F(Texts, MarksOverTheName) {
    creature(20, 20, 10).marks = 0x32; // numbered mark 2
    world.creatures.back().effects = nullptr;
    const std::vector<std::uint16_t> icons = {1023};
    // The view keeps a pointer to the local list, which therefore has to live until the frame is
    // drawn.
    world.creatures.back().effects = &icons; // icon 3
    world.creatures.back().name = "Glint Ana";
    kw::Bytes f = frame(1);
    const MapScene::Plate& p = scene->plateList()[0];
    ASSERT_EQ(p.icon, 3);
    EXPECT_EQ(p.marked, 1);
    const float w = font.width("Glint Ana");
    const float nameX = std::floor(p.x - w / 2), nameY = std::floor(p.y), cx = nameX + w / 2;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(at(f, int(std::floor(cx - 12 + float(i) * 8)) + 4, int(nameY) - 4), 0xFF0000FFu)
            << i;
    EXPECT_EQ(at(f, int(std::floor(cx - 4)) + 4, int(nameY) - 8 - 1 - 4), 0xFFFF0000u);
    EXPECT_EQ(at(f, int(nameX) - 1 - 8 + 4, int(std::floor(2 + nameY)) + 4), 0xFF00FF00u);
}

// Calls the curve functions directly, without drawing. The placement points at t, so each change
// to t takes effect at the next look().
TEST_F(Texts, FloatingTextCurves) {
    kr::world::FloatingText t;
    t.kind = 0;
    MapScene::TextPlacement p{0, 0, &t, 0, 1, 10, 2, 0, 0};
    auto look = [&](float k, double now = 0) {
        p.k = k;
        return MapScene::textLook(p, now);
    };
    EXPECT_FLOAT_EQ(look(0).scale, 1.9f);
    EXPECT_NEAR(look(0.16f).scale, 1, 1e-5);
    EXPECT_LT(look(0.12f).scale, 1.0f) << "the pop overshoots";
    EXPECT_NEAR(look(0.45f).dy, -30, 1e-4);
    EXPECT_NEAR(look(1.0f).dy, -40, 1e-4);
    EXPECT_NEAR(look(0.8f).dx, 10 + 2, 1e-4);
    EXPECT_FLOAT_EQ(look(0).white, 0.75f);
    EXPECT_NEAR(look(0.85f).alpha, 1 - 0.25f, 1e-5);
    t.big = true;
    EXPECT_FLOAT_EQ(look(0).scale, 2.6f);
    EXPECT_NEAR(look(0.22f).scale, 1, 1e-5);
    EXPECT_EQ(look(0.5f).size, 24) << "1.4 x 16 = 22.4, nearest 24";
    t.big = false;
    t.kind = 2;
    EXPECT_FLOAT_EQ(look(0).scale, 0.45f);
    EXPECT_NEAR(look(0.04f).alpha, 0.5, 1e-5);
    EXPECT_EQ(look(0.5f).size, 16);
    EXPECT_EQ(look(0).size, 12) << "16 x 0.45 = 7.2, nearest 12";
    EXPECT_GT(look(0.2f).scale, 1.0f) << "growing, it overshoots";
    // A merged number pulses: brighter and 35 % larger at the merge.
    t.kind = 0;
    t.mergedAt = 5;
    // At k 0.5 the scale is otherwise 1, so the 1.35 comes from the merge alone. By 0.22 s after
    // the merge it is back to 1.
    EXPECT_NEAR(look(0.5f, 5).scale, 1.35f, 1e-5);
    EXPECT_NEAR(look(0.5f, 5).white, 0.6f, 1e-5);
    EXPECT_NEAR(look(0.5f, 5.22).scale, 1.0f, 1e-5);
    // Colours: kind 2's own fill and outline; other kinds darken their fill.
    Color fill, outline;
    t.kind = 2;
    MapScene::textColors(t, look(0.5f), fill, outline);
    EXPECT_EQ(fill, 0xFF9AF56Cu);
    EXPECT_EQ(outline, 0xFF0F2504u);
    t.kind = 4;
    t.color = 0xFF6496C8;
    MapScene::textColors(t, look(0.5f), fill, outline);
    // 0x64, 0x96 and 0xC8 are 100, 150 and 200; times 0.16 they give 16, 24 and 32, or 0x10, 0x18
    // and 0x20.
    EXPECT_EQ(outline, 0xFF101820u); // each channel x 0.16
}

TEST_F(Texts, ANumberRisesOverItsTile) {
    kr::world::FloatingText t;
    t.x = 20, t.y = 20, t.z = 7, t.text = "77", t.kind = 4, t.start = 1, t.duration = 1,
    t.color = 0xFF00FFFF;
    world.textList.push_back(t);
    // Gives the highest row with the text's exact colour, searching 40 pixels to either side of
    // the target's middle, or -1 when there is none.
    auto top = [&](double now) {
        const kw::Bytes f = frame(now);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 280; x < 360; ++x)
                if (at(f, x, y) == 0xFF00FFFFu) return y;
        return -1;
    };
    // The text starts at 1 and lasts 1 s, so these are k 0.2 and 0.6.
    const int early = top(1.2), late = top(1.6);
    ASSERT_GT(early, 0);
    ASSERT_GT(late, 0);
    EXPECT_LT(late, early);
    // Rise at k: (1 - (1 - k / 0.5)^3) x 24, then 8 more over the rest of its life.
    const double rise = (1 - std::pow(1 - 0.2 / 0.5, 3)) * 24, rest = 24 + (0.6 - 0.5) / 0.5 * 8;
    // The rise is 0.784 x 24 = 18.8 at the first time and 24 + 1.6 = 25.6 at the second, so the
    // top should move up by 6.8 pixels. The tolerance covers drawing on whole pixels.
    EXPECT_NEAR(early - late, rest - rise, 2);
}

TEST_F(Texts, SpeechStacksPerSpeakerAndStaysInside) {
    scene->speechFont = &font;
    world.speechList.push_back({20, 20, 7, "Ana", "ola", 0xFF00FFFF, 1, 10, 0});
    world.speechList.push_back({20, 20, 7, "Ana", "tudo", 0xFFFF00FF, 1, 10, 0});
    kw::Bytes f = frame(2);
    // Finds the first row and the first column that hold the exact colour, each on its own; either
    // stays -1 when the colour is absent.
    auto bounds = [&](const kw::Bytes& fr, Color c, int& left, int& top) {
        left = top = -1;
        for (int y = 0; y < kHeight && top < 0; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (at(fr, x, y) == c) {
                    top = y;
                    break;
                }
        for (int x = 0; x < kWidth && left < 0; ++x)
            for (int y = 0; y < kHeight; ++y)
                if (at(fr, x, y) == c) {
                    left = x;
                    break;
                }
    };
    int l1, t1, l2, t2;
    bounds(f, 0xFF00FFFF, l1, t1);
    bounds(f, 0xFFFF00FF, l2, t2);
    ASSERT_GT(t1, 0);
    EXPECT_EQ(t2 - t1, 12) << "the second line stacks one line height under the first";
    // Near the rectangle's left edge the block starts 4 pixels inside it.
    world.speechList.clear();
    world.speechList.push_back({14, 20, 7, "Ana", "ola", 0xFF00FFFF, 1, 10, 0});
    scene->drawRect(device, 0, 0, 640, 480);
    f = frame(2);
    bounds(f, 0xFF00FFFF, l1, t1);
    const float Wd = 275;
    // The text is centred in a block 275 wide: "ola" takes 24, so it starts (275 - 24) / 2 = 125
    // pixels in, at 129.
    const int blockLeft = 4, textLeft = blockLeft + int((Wd - 24) / 2);
    EXPECT_NEAR(l1, textLeft, 1);
    // The line fades out over its last 0.4 s.
    EXPECT_TRUE(holds(frame(10.55), 0, 0, kWidth, kHeight, 0xFF00FFFF));
    // The line ends at 11 and starts to fade at 10.6. At 10.8 it is half faded, so its full colour
    // is no longer found.
    EXPECT_FALSE(holds(frame(10.8), 0, 0, kWidth, kHeight, 0xFF00FFFF));
}

// A speaker's lines stack together though other lines come between them;
// lines of another floor are not drawn.
TEST_F(Texts, SpeechGroupsInterleavedLines) {
    scene->speechFont = &font;
    // A colour for each line lets topOf() tell them apart in one frame.
    const Color first = 0xFF00FFFF, second = 0xFFFF00FF, other = 0xFFFFFF00, below = 0xFF00FF00;
    world.speechList.push_back({20, 20, 7, "Ana", "ola", first, 1, 10, 0});
    world.speechList.push_back({26, 20, 7, "Bea", "oi", other, 1, 10, 0});
    world.speechList.push_back({20, 20, 8, "Ana", "fundo", below, 1, 10, 0});
    world.speechList.push_back({20, 20, 7, "Ana", "tudo", second, 1, 10, 0});
    const kw::Bytes f = frame(2);
    auto topOf = [&](Color c) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (at(f, x, y) == c) return y;
        return -1;
    };
    ASSERT_GT(topOf(first), 0);
    // The gap is a single line height, so neither the other speaker's line nor the one on floor 8
    // takes a place in this stack.
    EXPECT_EQ(topOf(second) - topOf(first), 12);
    EXPECT_GT(topOf(other), 0);
    EXPECT_EQ(topOf(below), -1);
}

} // namespace
