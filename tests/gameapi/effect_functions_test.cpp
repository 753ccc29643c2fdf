// The effect functions through the game API over a real world link and the
// overlay: their usage texts (positions off the map among them), what they
// put into the overlay (tile effects, number texts as shown, attachments on
// the player and on creatures), detaching by module, names, and the flash's
// levels, lengths and refusals.
#include "gameapi/effect_functions.hpp"
#include "tests/assets/asset_fixture.hpp"
#include "tests/gameapi/api_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace gameapitest;
using kr::world::Bearer;

// A world that has been entered, with the overlay laid over its link and the effect functions
// offered to two modules. Scripts run through the API, and the tests then look at what arrived in
// the overlay.
struct EffectWorld : ApiWorld {
    kr::world::Overlay overlay;
    std::unique_ptr<kr::script::EffectFunctions> fx;

    EffectWorld() {
        overlay.setInner(&link);
        offer();
        api->overlay = &overlay;
        fx = std::make_unique<kr::script::EffectFunctions>(*api);
        // The names a script may use in place of a number. 'spark' stands for 12 in the tests
        // below, and 'glow' is refused because it has no entry here.
        fx->effectNames = {{"spark", 12}, {"zero", 0}};
        fx->offer();
        // Two empty modules, so that a test can try to detach from one what the other attached.
        module("a", "");
        module("b", "");
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(enter());
    }

    // The error of a chunk without its position; "" when it ran.
    std::string error(const std::string& module, const std::string& chunk) {
        // Skips the colon after the chunk name and cuts at the next ": ", so "a:1: kr.fx.text:
        // bad" gives "kr.fx.text: bad". Later colons belong to the message and stay. An empty
        // result has no colon and comes back empty.
        std::string e = run(module, chunk);
        const std::size_t at = e.find(": ", e.find(':') + 1);
        return at == std::string::npos ? e : e.substr(at + 2);
    }
};

TEST(EffectFunctions, RefusedCallsGiveTheirTexts) {
    EffectWorld w;
    const std::string kind =
        "kr.fx.text: the kind is damage, heal, info, exp, energy, a colour from 0 to 215 or "
        "\"#rrggbb\"";
    // Positions are tried just past their ends: x 65536, y -1 and z 16. A position without z is
    // accepted, since the colour rows get as far as the check of the kind. A kind that starts with
    // '#' has its own message. Entity ids are not read from strings, and names of screen effects
    // must match exactly, in case and spaces too.
    const std::pair<std::string, std::string> cases[] = {
        {"kr.fx.at(5, 5)", "kr.fx.at(pos, effect)"},
        {"kr.fx.at({ x = 1 }, 5)", "kr.fx.at(pos, effect)"},
        {"kr.fx.at({ x = 65536, y = 1, z = 7 }, 5)", "kr.fx.at(pos, effect)"},
        {"kr.fx.at({ x = 1, y = -1, z = 7 }, 5)", "kr.fx.at(pos, effect)"},
        {"kr.fx.at({ x = 1, y = 1, z = 16 }, 5)", "kr.fx.at(pos, effect)"},
        {"kr.fx.at({ x = 1, y = 1, z = 7 }, 0)",
         "kr.fx.at: an effect is its number in the world pack"},
        {"kr.fx.at({ x = 1, y = 1, z = 7 }, 65536)",
         "kr.fx.at: an effect is its number in the world pack"},
        {"kr.fx.at({ x = 1, y = 1, z = 7 }, 0/0)",
         "kr.fx.at: an effect is its number in the world pack"},
        {"kr.fx.at({ x = 1, y = 1, z = 7 }, 'glow')",
         "kr.fx.at: no effect is called 'glow' (the names come from the table \"effect\" of the "
         "data pack, --data)"},
        {"kr.fx.text({ x = 1, y = 1 }, 'a', '#ff00')", "kr.fx.text: #ff00 is not a colour"},
        {"kr.fx.text({ x = 1, y = 1 }, 'a', 216)", kind},
        {"kr.fx.text({ x = 1, y = 1 }, 'a', 0/0)", kind},
        {"kr.fx.text({ x = 1, y = 1 }, 'a', 'red')", kind},
        {"kr.fx.text({ x = 70000, y = 1 }, 'a')", "kr.fx.text(pos, text, kind)"},
        {"kr.fx.attach({ id = 0 }, 5)", "kr.fx.attach(entity, effect [, { ms }])"},
        {"kr.fx.attach('7', 5)", "kr.fx.attach(entity, effect [, { ms }])"},
        {"kr.fx.attach(0/0, 5)", "kr.fx.attach(entity, effect [, { ms }])"},
        {"kr.fx.attach(7, 1e300)", "kr.fx.attach: an effect is its number in the world pack"},
        {"kr.fx.screen('Flash')", "kr.fx.screen: the effects of the screen are: flash"},
        {"kr.fx.screen('flash ')", "kr.fx.screen: the effects of the screen are: flash"},
    };
    for (const auto& [chunk, text] : cases) EXPECT_EQ(w.error("a", chunk), text) << chunk;
    // A refused call must stop before it touches the overlay, so after all the rows nothing may be
    // left there.
    EXPECT_EQ(w.overlay.ownEffects().size(), 0u);
    EXPECT_TRUE(w.overlay.ownTexts().empty());
    EXPECT_TRUE(w.overlay.attachments().empty());

    // Without an overlay the functions that add something raise an error, but detach does not: it
    // returns no value, which select counts as 0. The flash still starts, as it does not need the
    // overlay.
    w.api->overlay = nullptr;
    EXPECT_EQ(w.error("a", "kr.fx.at({ x = 1, y = 1 }, 5)"),
              "kr.fx.at: there is no world on screen");
    EXPECT_EQ(w.error("a", "kr.fx.text({ x = 1, y = 1 }, 'a')"),
              "kr.fx.text: there is no world on screen");
    EXPECT_EQ(w.error("a", "kr.fx.attach(7, 5)"), "kr.fx.attach: there is no world on screen");
    EXPECT_EQ(w.run("a", "kr.record(select('#', kr.fx.detach(1)), kr.fx.screen('flash'))"), "");
    EXPECT_EQ(w.log.back(), "[0,true]");
}

TEST(EffectFunctions, TilesTextsAndAttachmentsReachTheOverlay) {
    EffectWorld w;
    // The position may be the table itself or sit in a pos field, as in an entity. Effect numbers
    // and palette colours lose their fraction: 12.9 becomes 12 and 35.7 becomes 35.
    ASSERT_EQ(w.run("a", "kr.fx.at({ pos = { x = 100, y = 101, z = 7 } }, 12.9)\n"
                         "kr.fx.at({ x = 100, y = 102, z = 6 }, 'spark')\n"
                         "kr.fx.text({ x = 100, y = 101, z = 7 }, 1500, 'damage')\n"
                         "kr.fx.text({ x = 101, y = 101, z = 7 }, '7', 'info')\n"
                         "kr.fx.text({ x = 102, y = 101, z = 7 }, 'hello')\n"
                         "kr.fx.text({ x = 103, y = 101, z = 7 }, 'hi', '#ff000080')\n"
                         "kr.fx.text({ x = 104, y = 101, z = 7 }, 'hi', 35.7)"),
              "");
    std::vector<kr::world::TileEffect> here;
    w.overlay.effectsAt(100, 101, 7, here);
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(here.back().effect, 12);
    const auto& texts = w.overlay.ownTexts();
    ASSERT_EQ(texts.size(), 5u);
    // The kind decides how a number is shown: damage groups the thousands, info adds the sign and
    // the unit and stays longer than plain text, 1.5 against 1.3 seconds. Without a kind the
    // colour is 215.
    EXPECT_EQ(texts[0].format(), "1.500");
    EXPECT_EQ(texts[0].paletteColor, 180);
    EXPECT_EQ(texts[1].format(), "+7 XP");
    EXPECT_DOUBLE_EQ(texts[1].duration, 1.5);
    EXPECT_EQ(texts[2].paletteColor, 215);
    EXPECT_DOUBLE_EQ(texts[2].duration, 1.3);
    // Red is the lowest byte and alpha the highest, so '#ff000080' arrives as red FF with its 80
    // replaced.
    EXPECT_EQ(texts[3].color, 0xFF0000FFu) << "alpha forced to 255";
    EXPECT_EQ(texts[4].paletteColor, 35);

    // The player's own id must become the player bearer, not a creature with that number, which is
    // why the real id is put into the chunk.
    const std::uint32_t own = w.link.ownId();
    ASSERT_NE(own, 0u);
    ASSERT_EQ(
        w.run("a", "kr.record(kr.fx.attach(" + std::to_string(own) +
                       ", 'spark', { ms = 500 }), kr.fx.attach({ id = 77 }, 5, { ms = -3 }))"),
        "");
    EXPECT_EQ(w.log.back(), "[1,2]");
    const auto& list = w.overlay.attachments();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].bearer, Bearer::player());
    EXPECT_DOUBLE_EQ(list[0].until, w.overlay.clock() + 0.5);
    EXPECT_EQ(list[1].bearer, Bearer::creature(77));
    // A negative length leaves the end at 0 instead of setting a moment in the past.
    EXPECT_EQ(list[1].until, 0);

    // Detaching: another module's id answers false; one's own true once.
    ASSERT_EQ(w.run("b", "kr.record(kr.fx.detach(2), kr.fx.detach(0))"), "");
    EXPECT_EQ(w.log.back(), "[false,false]");
    ASSERT_EQ(w.run("a", "kr.record(kr.fx.detach(2), kr.fx.detach(2))"), "");
    EXPECT_EQ(w.log.back(), "[true,false]");
    // An unload takes the module's attachments.
    w.host.unloadModule("a");
    EXPECT_TRUE(w.overlay.attachments().empty());
}

TEST(EffectFunctions, TheFlashRisesFallsAndRefusesWithinTwoSeconds) {
    EffectWorld w;
    // The second request comes at the same moment as the first, so it is refused, and its 400 ms
    // must not change the flash that is running.
    w.api->now = 10;
    ASSERT_EQ(w.run("a", "kr.record(kr.fx.screen('flash'), kr.fx.screen('flash', { ms = 400 }))"),
              "");
    EXPECT_EQ(w.log.back(), "[true,false]");
    // The default flash lasts 120 ms. It rises in a straight line to 0.28 at 24 ms and falls to
    // zero over the other 96, so 12 ms and 72 ms are both halfway at 0.14. Before its start the
    // level is 0.
    const std::pair<double, float> levels[] = {
        {0.012, 0.14f}, {0.024, 0.28f}, {0.072, 0.14f}, {0.120, 0.0f}, {-0.001, 0.0f}};
    for (const auto& [t, level] : levels) EXPECT_NEAR(w.fx->flashLevel(10 + t), level, 1e-6) << t;
    // 0.28 * 255 is 71.4, rounded to 71. With reduced motion the level is a third, and 23.8 rounds
    // to 24.
    EXPECT_EQ(kr::script::EffectFunctions::flashAlpha(w.fx->flashLevel(10.024)), 71);
    w.api->reduceMotion = true;
    EXPECT_NEAR(w.fx->flashLevel(10.012), 0.14f / 3, 1e-6);
    EXPECT_EQ(kr::script::EffectFunctions::flashAlpha(w.fx->flashLevel(10.024)), 24);

    // Lengths are held between 60 and 400 ms. An argument that is not a table, or a length that is
    // NaN, gives the default of 120.
    const std::pair<const char*, double> lengths[] = {
        {"{ ms = 1000 }", 400}, {"{ ms = 10 }", 60}, {"500", 120}, {"{ ms = 0/0 }", 120}};
    for (const auto& [arg, ms] : lengths) {
        // Exactly two seconds after the last flash a new one is accepted again.
        w.api->now += 2;
        ASSERT_EQ(w.run("a", std::string("kr.record(kr.fx.screen('flash', ") + arg + "))"), "");
        EXPECT_EQ(w.log.back(), "[true]") << arg;
        EXPECT_EQ(w.fx->flashMillis, ms) << arg;
    }
}

class FlashPaint : public krtest::DeviceTest {};

TEST_F(FlashPaint, APeakFlashBlendsAtAlpha71Over220_232_255) {
    openDevice(8, 8);
    const kr::render::Color source = 0xFF204080; // red 128, green 64, blue 32
    device.beginFrame(source);
    kr::script::EffectFunctions::paintFlash(device, 0.28f, 8, 8);
    const kw::Bytes f = finish();
    const int src[3] = {128, 64, 32}, flash[3] = {220, 232, 255};
    const kr::render::Color c = krtest::pixelAt(f, 8, 4, 4);
    for (int i = 0; i < 3; ++i) {
        // For red this is 128 * 184 / 255 + 220 * 71 / 255, about 153.6. The tolerance of one step
        // leaves room for the device's rounding.
        const double expected = src[i] * (255 - 71) / 255.0 + flash[i] * 71 / 255.0;
        EXPECT_NEAR(double(c >> (8 * i) & 0xFF), expected, 1.0) << "channel " << i;
    }
    // A level of zero must leave the picture as it was. Alpha is masked out of the comparison.
    device.beginFrame(source);
    kr::script::EffectFunctions::paintFlash(device, 0, 8, 8);
    EXPECT_EQ(krtest::pixelAt(finish(), 8, 4, 4) & 0xFFFFFF, source & 0xFFFFFF);
}

} // namespace
