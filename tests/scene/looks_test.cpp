// Attached effects and their looks drawn around a creature on a headless
// device, over hand-made types whose every sprite is a flat square of its
// own colour: the effect's own sprite cycling over the thing, a look that
// hides it, one drawn behind, outlines of one and of several colours, the
// rim and veil over a part of the sprite, and the bolts.
#include "scene/looks.hpp"
#include "tests/assets/asset_fixture.hpp"
#include "tests/scene/scene_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace scenetest;
using kr::Look;
using kr::render::Color;

constexpr std::uint16_t Body = 1, Spark = 1, Aura = 2, Beside = 3;
constexpr float kX = 200, kY = 200, kScale = 2; // the sprite covers 136..199
constexpr Color kClear = 0xFF000000;

class Looks : public krtest::DeviceTest {
  protected:
    static void SetUpTestSuite() {
        Objects o;
        o.add(ObjectKind::Creatures, Body);
        o.add(ObjectKind::Effects, Spark).phases = 3;
        o.add(ObjectKind::Effects, Aura);
        o.add(ObjectKind::Effects, Beside).displaceX = -8; // 16 pixels right of the body
        sprites = openSprites(o.writePack("looks.pack")).release();
    }
    static void TearDownTestSuite() { delete sprites; }
    void SetUp() override {
        openDevice(320, 240);
        ASSERT_TRUE(sprites->reservePages(device, 8));
    }

    const kr::assets::ObjectInfo& type() const {
        return *sprites->table().find(ObjectKind::Creatures, Body);
    }
    Color effectColor(std::uint16_t e, std::uint32_t frame = 0) const {
        return spriteColor(sprites->table().find(ObjectKind::Effects, e)->firstSprite + frame);
    }
    Color bodyColor() const { return spriteColor(type().firstSprite); }
    // The thing with its attached effects at time t; counts behind and over.
    krtest::Bytes draw(const std::vector<std::uint16_t>& effects, double t, int* behind = nullptr,
                       int* over = nullptr) {
        const kr::ThingPlace place{&type(), 2, 0, 0, kX, kY, kScale, t, 255};
        device.beginFrame(kClear);
        const int b = kr::drawCoversBehind(looks, device, *sprites, effects, place);
        sprites->drawLayers(device, type(), 2, 0, {}, kX, kY, kScale, 0xFFFFFFFF);
        const int o = kr::drawCoversOver(looks, device, *sprites, effects, place);
        if (behind) *behind = b;
        if (over) *over = o;
        return finish();
    }
    Color at(const krtest::Bytes& f, int x, int y) const { return krtest::pixelAt(f, 320, x, y); }

    static kr::assets::Sprites* sprites;
    kr::Looks looks;
};

kr::assets::Sprites* Looks::sprites = nullptr;

TEST_F(Looks, AnEffectWithoutALookCyclesOverTheThing) {
    int behind = 0, over = 0;
    for (int frame = 0; frame < 4; ++frame) {
        const krtest::Bytes f = draw({Spark}, 0.075 * frame + 0.01, &behind, &over);
        EXPECT_EQ(at(f, 170, 170), effectColor(Spark, std::uint32_t(frame % 3))) << frame;
        EXPECT_EQ(behind, 0);
        EXPECT_EQ(over, 1);
    }
}

TEST_F(Looks, LooksHideReplaceOrPutBehind) {
    Look lightOnly;
    lightOnly.light = 5;
    lightOnly.unset = false;
    looks[Spark] = lightOnly; // no "effect": the own sprite is hidden
    int over = 0;
    krtest::Bytes f = draw({Spark}, 0, nullptr, &over);
    EXPECT_EQ(at(f, 170, 170), bodyColor());
    EXPECT_EQ(over, 0);

    Look under = lightOnly;
    under.effect = Beside;
    under.under = true;
    looks[Aura] = under;
    int behind = 0;
    f = draw({Aura}, 0, &behind, &over);
    EXPECT_EQ(behind, 1);
    EXPECT_EQ(at(f, 170, 170), bodyColor()) << "the body over the effect";
    EXPECT_EQ(at(f, 205, 170), effectColor(Beside)) << "the effect peeking out behind";
    under.under = false;
    looks[Aura] = under;
    f = draw({Aura}, 0, &behind, &over);
    EXPECT_EQ(over, 1);
    EXPECT_EQ(at(f, 170, 170), effectColor(Beside));
}

TEST_F(Looks, OutlinesAroundTheSprite) {
    Look one;
    one.outline = {0xFF00FF00};
    one.effect = 0;
    looks[Aura] = one;
    int behind = 0;
    krtest::Bytes f = draw({Aura}, 0, &behind);
    EXPECT_EQ(behind, 1);
    // One pixel of the art (two at scale 2) around the body, alpha 242.
    const Color ring = at(f, 135, 170);
    EXPECT_GT(ring >> 8 & 0xFF, 240u); // the eight copies overlap
    EXPECT_EQ(ring & 0xFF, 0u);
    EXPECT_GT(at(f, 134, 170) >> 8 & 0xFF, 240u);
    EXPECT_EQ(at(f, 133, 170) & 0xFFFFFF, 0u);
    EXPECT_EQ(at(f, 170, 170), bodyColor());
    EXPECT_EQ(at(f, 170, 201) >> 8 & 0xFF, ring >> 8 & 0xFF) << "also below";
    // Several colours climb the sprite: top and bottom rows differ.
    Look two = one;
    two.outline = {0xFF0000FF, 0xFFFF0000};
    looks[Aura] = two;
    f = draw({Aura}, 0.3);
    EXPECT_NE(at(f, 135, 138), at(f, 135, 196));
    EXPECT_NE(at(f, 135, 138), at(draw({Aura}, 1.0), 135, 138)) << "and move with time";
}

TEST_F(Looks, RimAndVeilOverAPart) {
    struct Case {
        std::int32_t part;
        int tinted, clear; // a row inside the band, a row outside
    };
    for (const Case& c : {Case{1, 140, 180}, Case{2, 190, 150}, Case{0, 140, -1}}) {
        Look veil;
        veil.veil = 0xFF0000FF;
        veil.part = c.part;
        veil.effect = 0;
        looks[Aura] = veil;
        int over = 0;
        const krtest::Bytes f = draw({Aura}, 0, nullptr, &over);
        EXPECT_EQ(over, 1);
        EXPECT_EQ(at(f, 170, c.tinted), 0xFF0000FFu) << c.part;
        if (c.clear >= 0) {
            EXPECT_EQ(at(f, 170, c.clear), bodyColor()) << c.part;
        }
    }
    // The rim swings between its two colours.
    Look rim;
    rim.rimFrom = 0xFF0000FF;
    rim.rimTo = 0xFFFF0000;
    rim.speed = 1;
    rim.effect = 0;
    looks[Aura] = rim;
    const krtest::Bytes none = draw({}, 0);
    const krtest::Bytes a = draw({Aura}, -1.5707963), b = draw({Aura}, 1.5707963);
    EXPECT_NE(a, none);
    EXPECT_NE(a, b);
}

TEST_F(Looks, BoltsRunAlongTheContour) {
    Look outline;
    outline.outline = {0xFF000080};
    outline.effect = 0;
    looks[Aura] = outline;
    const krtest::Bytes plain = draw({Aura}, 2);
    looks[Aura].bolts = true;
    const krtest::Bytes bolts = draw({Aura}, 2);
    int sparks = 0;
    for (int y = 120; y < 210; ++y)
        for (int x = 120; x < 220; ++x) {
            const Color p = at(bolts, x, y);
            if (p == 0xFFFFFCE0u) ++sparks;
        }
    EXPECT_GT(sparks, 8);
    EXPECT_NE(plain, bolts);
    krtest::writeFrame("scene-looks-bolts.png", 320, 240, bolts);
}

} // namespace
