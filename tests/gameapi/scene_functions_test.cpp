// The scene, sky and tag functions through a real script host with Lua
// modules over a map scene: every usage and conversion text, what each
// table is read into (clamps, defaults, kinds), what a failing call leaves,
// what the functions do without a scene, and what a module's unload takes.
#include "gameapi/scene_functions.hpp"
#include "tests/scene/scene_fixture.hpp"
#include "tests/script/host_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using kr::MapScene;
using kr::script::SceneSite;

// In decimal this is 268435457, the number the Lua code of the tag tests passes for the player.
constexpr std::uint32_t kOwnId = 0x10000001;

class SceneFunctions : public kr::script::test::HostTest {
  protected:
    // The sprite pack is written and opened once for the suite. The tests share the sprites, while
    // each test builds its own world, scene and host.
    static void SetUpTestSuite() {
        scenetest::Objects o;
        o.add(kr::assets::ObjectKind::Items, 100, kr::assets::ObjectFlag::Ground);
        o.add(kr::assets::ObjectKind::Creatures, 1);
        // release() hands the ownership to the raw static pointer, which TearDownTestSuite deletes
        // after the last test.
        sprites = scenetest::openSprites(o.writePack("gameapi-scene.pack")).release();
    }
    static void TearDownTestSuite() { delete sprites; }

    // The scene is built from the shared sprites and from world, so world has to stay declared
    // above scene: members are constructed in the order of their declaration.
    SceneFunctions() : scene(*sprites, world) {
        site.scene = &scene;
        // The id is given as a function, so a test can replace it after the kr functions have been
        // offered and the next call sees the new one.
        site.ownId = [] { return kOwnId; };
        site.clearTexts = [this] { ++cleared; };
        kr::script::offerSceneFunctions(host, site);
        kr::script::offerSkyFunctions(host, site);
        kr::script::offerTagFunctions(host, site);
    }

    // Runs `code` in a new module; answers the error text of its last call
    // made through try(...), without the position, or "" when it passed.
    std::string run(const std::string& code, const std::string& name = "") {
        // An unnamed run gets a fresh module, which matters for pictures and tags because they are
        // kept by module. A test names the module when it needs its id or its globals later.
        const std::string module = name.empty() ? "m" + std::to_string(++modules) : name;
        // try() writes err on every call, so a later passing call wipes an earlier error. The
        // pattern cuts the leading "chunk:line: " that Lua puts before a message, which lets the
        // tests compare whole texts.
        load(module, "function try(f, ...)\n"
                     "  local ok, e = pcall(f, ...)\n"
                     "  err = ok and '' or tostring(e):gsub('^[^:]*:%d+: ', '')\n"
                     "end\n" +
                         code);
        return text(module, "err");
    }

    // Calls a global function of a loaded module.
    void callGlobal(const std::string& module, const std::string& name,
                    const std::vector<kw::script::Value>& args) {
        // The function is looked up in the module's own environment, so the call acts for that
        // module and reaches the pictures and tags it set before. run() could not do this, as it
        // loads another module.
        std::string error;
        auto& engine = host.engine();
        ASSERT_TRUE(
            engine.call(engine.getPath(host.module(module)->environment, name).ref, args, error))
            << error;
    }

    static inline kr::assets::Sprites* sprites = nullptr;
    scenetest::TestWorld world;
    MapScene scene;
    // Tests change this after the constructor has offered the functions, for example by clearing
    // scene, and the next kr call must follow the change.
    SceneSite site;
    int modules = 0;
    // Counts the calls that reach the site's clearTexts, which works apart from the scene.
    int cleared = 0;
};

const std::string kFunctionText = "the value is a function, which cannot be copied";

TEST_F(SceneFunctions, RefusedCallsGiveTheirTextsAndChangeNothing) {
    // A valid cover, so that the cases using it can fail only for their effect id.
    const std::string goodCover = "{ radius = 0, arrives = { 0 }, body = { { 1, 0, 0 } } }";
    // The first text is pasted between the parentheses of try(...), so it holds the function and
    // then its arguments. Ids must lie from 1 to 65535 for looks, which 0, NaN and 65536 each
    // miss. A cover of radius r needs (2r + 1) squared arrival numbers: radius 1 needs 9, and the
    // case gives 8.
    const std::pair<std::string, std::string> cases[] = {
        {"kr.fx.look, 0, {}", "kr.fx.look(id, what)"},
        {"kr.fx.look, 0/0, {}", "kr.fx.look(id, what)"},
        {"kr.fx.look, 65536, {}", "kr.fx.look(id, what)"},
        {"kr.fx.look, 7, 7", "kr.fx.look: "},
        {"kr.fx.look, 7, function() end", "kr.fx.look: " + kFunctionText},
        {"kr.fx.layer, 'middle', { 1 }",
         "kr.fx.layer(\"under\" | \"solid\" | \"volume\" | \"over\" | \"turn\", { effects })"},
        {"kr.fx.layer, 'over', { 3, 0 }",
         "kr.fx.layer(\"under\" | \"solid\" | \"volume\" | \"over\" | \"turn\", { effects })"},
        {"kr.fx.layer, 'over', { 3, 65536 }",
         "kr.fx.layer(\"under\" | \"solid\" | \"volume\" | \"over\" | \"turn\", { effects })"},
        {"kr.fx.layer, 'over', { 3, 'x' }",
         "kr.fx.layer(\"under\" | \"solid\" | \"volume\" | \"over\" | \"turn\", { effects })"},
        {"kr.fx.layer, 'over', { 3, {} }",
         "kr.fx.layer(\"under\" | \"solid\" | \"volume\" | \"over\" | \"turn\", { effects })"},
        {"kr.fx.thrown, 5", "kr.fx.thrown({ missiles })"},
        {"kr.fx.thrown, { 0/0 }", "kr.fx.thrown({ missiles })"},
        {"kr.fx.ground, function() end", "kr.fx.ground: " + kFunctionText},
        {"kr.fx.ground, { { pos = { x = 1, y = 2, z = 7 } }, { pos = { x = 1, y = 2 } } }",
         "kr.fx.ground: each one has its pos"},
        {"kr.fx.ground, { { x = 1, y = 2, z = 7 } }", "kr.fx.ground: each one has its pos"},
        {"kr.fx.beside, function() end", "kr.fx.beside: " + kFunctionText},
        {"kr.fx.heat, 0, {}", "kr.fx.heat(effect, what)"},
        {"kr.fx.heat, 4, function() end", "kr.fx.heat: " + kFunctionText},
        {"kr.fx.body, 0, { ms = 100 }", "kr.fx.body(creature, { x, y, height, ms })"},
        {"kr.fx.body, 0/0, { ms = 100 }", "kr.fx.body(creature, { x, y, height, ms })"},
        {"kr.fx.body, 5, function() end", "kr.fx.body(creature, { x, y, height, ms })"},
        {"kr.fx.cover, 0, " + goodCover, "kr.fx.cover(effect, what)"},
        {"kr.fx.cover, 1e300, " + goodCover, "kr.fx.cover(effect, what)"},
        {"kr.fx.cover, 5, 7", "kr.fx.cover: a table is expected"},
        {"kr.fx.cover, 5, { radius = 1, arrives = { 0, 1, 2, 3, 4, 5, 6, 7 }, body = { { 1, 0, 0 "
         "} } }",
         "kr.fx.cover: arrives has one number for each tile of the square"},
        {"kr.fx.cover, 5, { radius = 25, arrives = { 0 }, body = { { 1, 0, 0 } } }",
         "kr.fx.cover: radius goes from 0 to 24"},
        {"kr.fx.cover, 5, { radius = 0, arrives = { 0 }, cover = { 'a' }, body = { { 1, 0, 0 } "
         "} }",
         "kr.fx.cover: cover has one digit for each tile in every picture"},
        {"kr.fx.cover, 5, { radius = 0, arrives = { 0 }, body = { { 1, 0 } } }",
         "kr.fx.cover: body is the curve: { inside, aside, up } for each picture"},
        {"kr.fx.coverPieces, 'set', { image = 5 }",
         "kr.fx.coverPieces: image is the picture the pieces are in"},
        {"kr.fx.coverPieces, 'set', { image = 'p', pieces = { { 1, 2, 3, 4, 5 } } }",
         "kr.fx.coverPieces: a piece is { x, y, width, height, dx, dy }"},
        {"kr.sky.kinds, function() end", "kr.sky.kinds: " + kFunctionText},
        {"kr.sky.set, function() end", "kr.sky.set: " + kFunctionText},
        {"kr.sky.tone, function() end", "kr.sky.tone: " + kFunctionText},
        {"kr.world.tag, 5, function() end", "kr.world.tag: " + kFunctionText},
    };
    for (const auto& [call, text] : cases) {
        EXPECT_EQ(run("try(" + call + ")"), text) << call;
        // Without a scene the argument tests before the scene test still fail.
    }
    // The cases share one scene, so these checks cover them all together. They also show that a
    // list is refused whole: { 3, 0 } for a layer does not leave effect 3 behind, nor does a good
    // ground picture before a bad one.
    EXPECT_TRUE(scene.looks().empty());
    EXPECT_TRUE(scene.layers().empty());
    EXPECT_TRUE(scene.thrown().empty());
    EXPECT_TRUE(scene.groundPictures().empty());
    EXPECT_TRUE(scene.heat().empty());
    EXPECT_TRUE(scene.bodies().empty());
    EXPECT_TRUE(scene.coverDefinitions().empty());
    EXPECT_TRUE(scene.coverPieces().empty());
    EXPECT_TRUE(scene.worldTags().empty());
}

TEST_F(SceneFunctions, WithoutASceneOnlyTheArgumentTestsRun) {
    // Clearing the pointer after the offer is enough, as the functions look at the site when they
    // are called.
    site.scene = nullptr;
    EXPECT_EQ(run("try(kr.fx.look, 0, {})"), "kr.fx.look(id, what)");
    EXPECT_EQ(run("try(kr.fx.ground, { {} })"), "kr.fx.ground: each one has its pos");
    EXPECT_EQ(run("try(kr.fx.coverPieces, 'set', {})"),
              "kr.fx.coverPieces: image is the picture the pieces are in");
    // Several of these are refused when there is a scene, such as kr.fx.look with 7 for its table.
    // Here they pass, because the missing scene ends the call before that argument is read.
    const char* quiet[] = {
        "kr.fx.look, 7, 7",
        "kr.fx.beside, function() end",
        "kr.fx.heat, 4, 7",
        "kr.fx.cover, 5, 7",
        "kr.fx.shake, 10, 500",
        "kr.fx.body, 5, { ms = 9 }",
        "kr.sky.mark, 5",
        "kr.sky.flash, 1",
        "kr.world.tag, 5, function() end",
        "kr.world.clearTexts",
        "kr.fx.coverHold, true",
    };
    for (const char* call : quiet) EXPECT_EQ(run(std::string("try(") + call + ")"), "") << call;
    // The texts are cleared through the site's callback, which does not depend on a scene.
    EXPECT_EQ(cleared, 1);
    // The shares still come back as a full table, so a script can read its fields without testing
    // for a scene: zero for each ground kind, and open.
    run("local s = kr.sky.shares()\n"
        "err = ('%g %g %g %g %g %s'):format(s.snow, s.sand, s.water, s.tree, s.lava, "
        "tostring(s.open))",
        "shares");
    EXPECT_EQ(text("shares", "err"), "0 0 0 0 0 true");
}

TEST_F(SceneFunctions, LooksAreReadWithTheirClampsAndDefaults) {
    // The calls for effect 8 set a look and then take it away with nil, while effect 9 gets an
    // empty table, which is a look of its own.
    run("kr.fx.look(7.9, { speed = 100, part = 'middle', light = 20, lightColor = 300,\n"
        "  outline = { '#ff0000', 'red', 5, '#00ff0080', '#abc' }, bolts = true,\n"
        "  rim = { '#ff0000', '#00ff00', '#0000ff' }, veil = '#102030', effect = 1e9,\n"
        "  shake = 1, spark = true, under = true })\n"
        "kr.fx.look(8, { part = 'bottom', speed = 0/0 })\n"
        "kr.fx.look(9, {})\n"
        "kr.fx.look(8, nil)");
    // The id 7.9 is cut to 7.
    ASSERT_TRUE(scene.looks().contains(7));
    const kr::Look& l = scene.looks().at(7);
    // Numbers outside a range move to its nearest end: speed 100 to 60, light 20 to 10, lightColor
    // 300 to 215, and effect 1e9 to 65535.
    EXPECT_EQ(l.speed, 60);
    // An unknown word for the part gives 0 instead of an error.
    EXPECT_EQ(l.part, 0);
    EXPECT_EQ(l.light, 10);
    EXPECT_EQ(l.lightColor, 215);
    // Only '#rrggbb' and '#rrggbbaa' count as colours, so 'red', 5 and '#abc' drop out of the
    // list. Colours are stored with red in the lowest byte and alpha in the highest: '#00ff0080'
    // becomes 0x8000FF00.
    EXPECT_EQ(l.outline, (std::vector<kr::render::Color>{0xFF0000FF, 0x8000FF00}));
    EXPECT_EQ(l.rimFrom, 0xFF0000FFu);
    // The rim runs from the first of the three colours to the last, '#0000ff', which is 0xFFFF0000
    // in this byte order.
    EXPECT_EQ(l.rimTo, 0xFFFF0000u);
    EXPECT_EQ(l.veil, 0xFF302010u);
    EXPECT_EQ(l.effect, 65535);
    // A flag is set only by the Lua value true; the number 1 leaves it off.
    EXPECT_FALSE(l.shake);
    EXPECT_TRUE(l.spark && l.under && l.bolts && !l.unset);
    EXPECT_FALSE(scene.looks().contains(8));
    // An empty table hides the effect's own animation: a look of effect 0.
    const kr::Look& empty = scene.looks().at(9);
    EXPECT_EQ(empty.effect, 0);
    EXPECT_EQ(empty.speed, 4);
    EXPECT_FALSE(empty.unset);
}

TEST_F(SceneFunctions, LayersAndThrownMissiles) {
    run("kr.fx.layer('under', { 1, 2.7 })\n"
        "kr.fx.layer('over', { 3, x = 'named fields are ignored' })\n"
        "kr.fx.layer('turn', { 1 })\n"
        "try(kr.fx.layer, 'solid', { 2, 3, 0 })\n"
        "kr.fx.layer('volume', {})\n"
        "kr.fx.thrown({ 9, 9, 10 })\n"
        "kr.fx.thrown({})");
    // Under is stored as 1 and over as 4. Effect 1 was put under and then given to 'turn', which
    // removes its entry. The 'solid' call fails on its 0, so 2 and 3 keep the layers they had.
    EXPECT_EQ(scene.layers(), (std::unordered_map<std::uint16_t, std::uint8_t>{{2, 1}, {3, 4}}));
    // Each call adds to the set: the repeated 9 counts once, and the empty list at the end takes
    // nothing away.
    EXPECT_EQ(scene.thrown(), (std::unordered_set<std::uint16_t>{9, 10}));
}

TEST_F(SceneFunctions, GroundPicturesBelongToTheirModule) {
    run("kr.fx.ground({ { pos = { x = 10.8, y = 'no number', z = 7 }, image = 'ring', frames = 0,\n"
        "  ms = 1, x = 900, y = -3.5, once = 2.5, light = 12, over = 1 },\n"
        "  { pos = { x = 11, y = 12, z = 6 }, image = 5, frames = 0/0, over = true } })",
        "a");
    // The list is kept under the id of the module that set it, and "a" is the first module this
    // host loads.
    ASSERT_EQ(scene.groundPictures().at(1 + 0).size(), 2u) << "module ids count from 1";
    const auto& g = scene.groundPictures().begin()->second;
    EXPECT_EQ(g[0].x, 10);
    // A position field that is present but no number reads as 0; only a missing one, as in the
    // refused cases, is an error.
    EXPECT_EQ(g[0].y, 0);
    EXPECT_EQ(g[0].floor, 7);
    EXPECT_EQ(g[0].picture.name, "ring");
    // A frame count of 0 is a value of its own and is kept, unlike NaN in the second picture,
    // which falls back to 1.
    EXPECT_EQ(g[0].picture.frames, 0);
    // The milliseconds have a floor of 10 and the offsets a limit of 512, while a fraction such as
    // -3.5 survives because offsets are floats.
    EXPECT_EQ(g[0].picture.frameMs, 10);
    EXPECT_EQ(g[0].picture.offsetX, 512);
    EXPECT_EQ(g[0].picture.offsetY, -3.5f);
    EXPECT_EQ(g[0].picture.start, 2.5);
    EXPECT_EQ(g[0].picture.light, 8);
    EXPECT_FALSE(g[0].picture.over);
    // An image that is no string leaves the name empty, and the picture is kept all the same.
    EXPECT_EQ(g[1].picture.name, "");
    EXPECT_EQ(g[1].picture.frames, 1);
    EXPECT_EQ(g[1].picture.frameMs, 100);
    // -1 is the start of a picture that was given no 'once'.
    EXPECT_EQ(g[1].picture.start, -1);
    EXPECT_TRUE(g[1].picture.over);

    // A failing list leaves the earlier one; another module's list is its own.
    const int a = host.moduleId("a");
    EXPECT_EQ(run("try(kr.fx.ground, { { pos = { x = 1, y = 1, z = 7 } }, {} })", "a2"),
              "kr.fx.ground: each one has its pos");
    run("kr.fx.ground({ { pos = { x = 1, y = 1, z = 7 }, image = 'b' } })", "b");
    EXPECT_EQ(scene.groundPictures().at(a).size(), 2u);
    EXPECT_EQ(scene.groundPictures().at(host.moduleId("b")).size(), 1u);
    run("kr.fx.ground({})", "b2");
    run("kr.fx.ground(nil)", "b3");
    // Only "a" and "b" have entries. The refused list of "a2" stored nothing, though its first
    // picture was good, and an empty list or nil makes no entry.
    EXPECT_EQ(scene.groundPictures().size(), 2u);
}

TEST_F(SceneFunctions, ABesidePictureGlidesToItsNewOffset) {
    load("glide", "function to(x) kr.fx.beside({ image = 'wisp', x = x, y = 0 }) end\n"
                  "to(40)\n");
    const int id = host.moduleId("glide");
    ASSERT_EQ(scene.besidePictures().at(id).size(), 1u);
    // A new picture starts at its offset at once; gliding begins only when a later call moves it.
    EXPECT_EQ(scene.besidePictures().at(id)[0].currentX, 40);
    // The call has to come from the same module, since another module would get a picture of its
    // own instead of moving this one.
    callGlobal("glide", "to", {kw::script::Value(-40)});
    const auto& b = scene.besidePictures().at(id)[0];
    EXPECT_EQ(b.currentX, 40) << "a picture replaced keeps its offset";
    // Sixty steps of 1/60 s make one second of gliding.
    for (int i = 0; i < 60; ++i) scene.tick(i / 60.0, 1 / 60.0, 0, 0);
    // The distance left shrinks with a time constant of 0.22 s. Of the 80 pixels about 0.85 remain
    // after one second, so the offset is near -39.15.
    EXPECT_NEAR(b.currentX, -40 + 80 * std::exp(-1 / 0.22), 0.05);
    run("kr.fx.beside(nil)", "other");
    EXPECT_TRUE(scene.besidePictures().contains(id)) << "another module's nil leaves it";
}

TEST_F(SceneFunctions, HeatsShakesAndBodies) {
    run("kr.fx.heat(4, { tick = 5, reach = 900, wait = -1, open = 0, stay = 0/0, fade = 300 })\n"
        "kr.fx.heat(5, 'no table gives every default')\n"
        "kr.fx.heat(6, {})\n"
        "kr.fx.heat(6, nil)");
    const MapScene::Heat& h = scene.heat().at(4);
    // The script gives milliseconds and the scene keeps seconds: 5 ms would be 0.005, and the
    // floor is 0.01.
    EXPECT_DOUBLE_EQ(h.tick, 0.01);
    EXPECT_EQ(h.reach, 512);
    EXPECT_EQ(h.wait, 0);
    // The opening lasts at least 1, whereas wait and stay may be 0.
    EXPECT_EQ(h.open, 1);
    EXPECT_EQ(h.stay, 0);
    EXPECT_EQ(h.fade, 256);
    // Only nil removes a heat. Any other value that is no table is read as one without fields,
    // giving the default tick of 75 ms.
    EXPECT_DOUBLE_EQ(scene.heat().at(5).tick, 0.075);
    EXPECT_FALSE(scene.heat().contains(6));

    // A hop of 600 ms peaks at 300 ms, moved by its whole x there only at the end of its rise.
    scene.tick(10, 0, 0, 0);
    run("kr.fx.body(77, { ms = 600, x = 16, height = 12 })\n"
        "kr.fx.body(78, { up = 200, stay = 1000, down = 200, height = 200, x = 99 })\n"
        "kr.fx.body(79, { up = 0, stay = -5, down = 0 })\n"
        "kr.fx.body(80, { ms = 'no number' })");
    // Motion 79 has no length once its negative stay counts as 0, and 80 has no usable ms. Neither
    // is stored, and neither call is an error.
    EXPECT_FALSE(scene.bodies().contains(kr::world::Bearer::creature(79).key()));
    EXPECT_FALSE(scene.bodies().contains(kr::world::Bearer::creature(80).key()));
    const MapScene::BodyMotion& lev = scene.bodies().at(kr::world::Bearer::creature(78).key());
    // The height is limited to 96 and the sideways offset to 64.
    EXPECT_EQ(lev.height, 96);
    EXPECT_EQ(lev.offsetX, 64);
    // Built from up, stay and down instead of a single ms, so the hop's curve does not apply to
    // it.
    EXPECT_FALSE(lev.ms);
    float ox = 0, oy = 0, lift = 0, peak = 0, peakAt = 0;
    // The lift follows 12 * 4g(1 - g), with g the share of the time gone: 9 at 150 ms and 12 at
    // 300 ms. Steps of 10 ms hit the top exactly, and the strict comparison keeps the first time
    // it is reached.
    for (int ms = 0; ms < 600; ms += 10) {
        scene.tick(10 + ms / 1000.0, 0.01, 0, 0);
        ASSERT_TRUE(scene.bodyMotion(77, ox, oy, lift));
        if (lift > peak) peak = lift, peakAt = float(ms);
    }
    EXPECT_EQ(peakAt, 300);
    EXPECT_FLOAT_EQ(peak, 12);
    // At 10.61 the 600 ms are over, and bodyMotion answers false from then on.
    scene.tick(10.61, 0.01, 0, 0);
    EXPECT_FALSE(scene.bodyMotion(77, ox, oy, lift));

    // Shakes: reduced motion and a length of 0 start nothing (seen as no shift when drawn).
    site.reduceMotion = true;
    EXPECT_EQ(run("try(kr.fx.shake, 10, 1000)"), "");
}

TEST_F(SceneFunctions, CoversAndPiecesThroughTheSceneReaders) {
    run("kr.fx.cover(5, { radius = 0.9, arrives = { 0 }, tick = 5000, cover = { '9' },\n"
        "  body = { { 2, 200, -200 }, { 1 } }, line = { { 1, 2, 3 } }, veil = { 255, 0, 0, 0.5 } "
        "})\n"
        "kr.fx.coverPieces('ondas', { image = 'ondas', pieces = { { 0, 0, 8, 8, -4, -4 } } })\n"
        "kr.fx.cover(6, { arrives = { 0 }, body = { { 1, 0, 0 } } })\n"
        "kr.fx.cover(6, nil)\n"
        "try(kr.fx.cover, 5, { radius = -1, arrives = { 0 }, body = { { 1, 0, 0 } } })\n"
        "kr.fx.coverHold(0)");
    // The last cover call for effect 5 is refused for its radius of -1, so what follows reads the
    // definition of the first call.
    ASSERT_TRUE(scene.coverDefinitions().contains(5));
    const kr::Cover& c = scene.coverDefinitions().at(5);
    // 0.9 is cut to 0, a square of one tile, which is why a single arrival number is enough.
    EXPECT_EQ(c.radius, 0);
    // 5000 ms is held at the upper limit of one second.
    EXPECT_DOUBLE_EQ(c.tick, 1.0);
    // The second entry, { 1 }, lacks two of its three numbers and is left out. The call is refused
    // only when no usable entry is left, as in the table of refused calls.
    ASSERT_EQ(c.body.size(), 1u);
    // Inside is limited to 1, and aside and up to 96 either way.
    EXPECT_EQ(c.body[0].inside, 1);
    EXPECT_EQ(c.body[0].aside, 96);
    EXPECT_EQ(c.body[0].up, -96);
    EXPECT_EQ(c.line[0], 0xFFE8E2AAu) << "one line colour leaves both";
    // The veil comes as red, green, blue from 0 to 255 and an alpha from 0 to 1: 0.5 * 255 is
    // 127.5, rounded to 0x80.
    EXPECT_EQ(c.veil, 0x800000FFu);
    EXPECT_FALSE(scene.coverDefinitions().contains(6));
    EXPECT_TRUE(scene.coverPieces().contains("ondas"));
    // Cover 5 survived the refused radius; the hold is read by script truth.
    kr::CoverAnswer a = scene.coverAnswer(c, 0, 0, 0.5, true);
    EXPECT_EQ(a.dx, 0);
    run("kr.fx.coverHold(nil)");
}

TEST_F(SceneFunctions, SkyKindsWeatherToneFlashMarksAndWetness) {
    run("kr.sky.kinds({ ground = { { 3, 'water' }, { 300, 'sand' }, { 4, 'lava', 1 } },\n"
        "  item = { { 9, 'tree' }, { 'x', 'snow' } }, ids = { { 4608, 'snow' }, { 4609, 'ice' } } "
        "})");
    // The table has one entry for each ground number from 0 to 255, and 0 means no kind.
    ASSERT_EQ(scene.groundKinds().size(), 256u);
    EXPECT_EQ(scene.groundKinds()[3], MapScene::Water);
    // Only ground 3 was set. The entry for 300 lies beyond the table and must not wrap round to
    // 44, and the one with a third value is passed over.
    EXPECT_EQ(std::count(scene.groundKinds().begin(), scene.groundKinds().end(), 0), 255);
    EXPECT_EQ(scene.itemKinds()[9], MapScene::Tree);
    // Snow is kind 1. The unknown word 'ice' still makes an entry, with kind 0.
    EXPECT_EQ(scene.numberKinds(),
              (std::unordered_map<std::uint16_t, std::uint8_t>{{4608, 1}, {4609, 0}}));
    // Each call replaces all the tables, so an empty one clears what the earlier call set.
    run("kr.sky.kinds({})");
    EXPECT_EQ(scene.groundKinds()[3], 0);
    EXPECT_TRUE(scene.numberKinds().empty());

    run("kr.sky.set({ rain = 1.5, snow = 'x', fog = 0/0, wind = -2, anywhere = 'snow' }, 1)");
    // Shares are held between 0 and 1: 1.5 becomes 1 and a wind of -2 becomes 0. A word or NaN
    // counts as 0.
    EXPECT_EQ(scene.skyTarget().rain, 1);
    EXPECT_EQ(scene.skyTarget().snow, 0);
    EXPECT_EQ(scene.skyTarget().fog, 0);
    EXPECT_EQ(scene.skyTarget().wind, 0);
    EXPECT_EQ(scene.skyTarget().snowAnywhere, 1);
    EXPECT_EQ(scene.skyTarget().sandAnywhere, 0);
    EXPECT_EQ(scene.sky().rain, 0) << "the number 1 is not instant";
    // With true the shown sky jumps to the target at once. The target is replaced whole, so the
    // rain of 1 from the earlier call does not appear.
    run("kr.sky.set({ dark = 0.5 }, true)");
    EXPECT_EQ(scene.sky().dark, 0.5f);
    EXPECT_EQ(scene.sky().rain, 0);

    run("kr.sky.tone({ multiply = { 2.5, -1, 'x' }, saturation = -3, mist = { 0/0, 2, 0.5 },\n"
        "  vignette = 1/0, lift = 0/0, spareGlow = 1 })");
    // Multiply runs from 0 to 2 and its neutral value is 1, which is what the unreadable third
    // entry gets.
    EXPECT_EQ(site.tone.multiply[0], 2);
    EXPECT_EQ(site.tone.multiply[1], 0);
    EXPECT_EQ(site.tone.multiply[2], 1);
    // Saturation has its floor at -1, while mist is held between 0 and 1.
    EXPECT_EQ(site.tone.saturation, -1);
    EXPECT_EQ(site.tone.mist[0], 0) << "a non-finite number counts as missing";
    EXPECT_EQ(site.tone.mist[1], 1);
    EXPECT_EQ(site.tone.vignette, 0);
    EXPECT_EQ(site.tone.lift, 0);
    EXPECT_FALSE(site.tone.spareGlow);
    run("kr.sky.tone({ multiply = { 1, 1 }, curve = 0.5 })");
    // A new tone starts from neutral instead of changing the old one, so the earlier factor of 2
    // is gone.
    EXPECT_EQ(site.tone.multiply[0], 1);
    EXPECT_EQ(site.tone.curve, 0.5f);
    run("kr.sky.tone()");
    EXPECT_EQ(site.tone.curve, 0);

    run("kr.sky.flash(0.5) kr.sky.flash(0.1)");
    // A weaker flash does not dim one that is already showing: 0.1 after 0.5 leaves 0.5.
    EXPECT_EQ(scene.flash(), 0.5f);
    run("kr.sky.flash(2)");
    EXPECT_EQ(scene.flash(), 1);
    // The flash has to be put out by hand here. As a call only ever raises it, the 1 from above
    // would hide the lower level of reduced motion.
    kr::MapSceneProbe::flash(scene) = 0;
    scene.editView([](MapScene::ViewOptions& o) { o.reduceMotion = true; });
    run("kr.sky.flash(2) kr.sky.flash(0/0)");
    // With reduced motion a full flash reaches only 0.3, and the NaN that follows leaves it there.
    EXPECT_FLOAT_EQ(scene.flash(), 0.3f);

    // A mark's missing or unreadable coordinates come from the camera, so it is given a known
    // place first.
    scene.jumpTo(100, 200, 7);
    run("for i = 1, 5 do kr.sky.mark({ x = i, y = 'camera' }) end\n"
        "kr.sky.mark({ pos = 1, z = 6 })");
    // Only the four newest marks stay. Six are made, so those with x = 1 and x = 2 are dropped and
    // the list begins at 3.
    ASSERT_EQ(scene.skyMarks().size(), 4u);
    EXPECT_EQ(scene.skyMarks()[0].x, 3);
    EXPECT_EQ(scene.skyMarks()[2].y, 200);
    EXPECT_EQ(scene.skyMarks()[3].x, 100);
    EXPECT_EQ(scene.skyMarks()[3].floor, 6);

    run("kr.sky.wet(0.4)");
    EXPECT_FLOAT_EQ(scene.wetness(), 0.4f);
    run("kr.sky.wet(-1)");
    EXPECT_EQ(scene.wetness(), 0);
    // Called without an argument, wet() dries the ground, just as a negative number does.
    run("kr.sky.wet(0.4) kr.sky.wet()");
    EXPECT_EQ(scene.wetness(), 0);
}

TEST(Tone, EasingNeverTurnsNonFiniteAndSnapsToNeutral) {
    kr::script::Tone shown, target;
    target.multiply[0] = 2;
    // A target this close to neutral is to come out of postTone as exactly 0.
    target.saturation = 0.001f;
    // Easing from NaN would give NaN for ever, so a shown value that is not finite has to be
    // replaced.
    shown.curve = std::nanf("");
    // 2000 steps of 1/60 s are about 33 seconds, ample time to settle within 0.01 of the target.
    for (int i = 0; i < 2000; ++i) kr::script::easeTone(shown, target, 1 / 60.0);
    EXPECT_NEAR(shown.multiply[0], 2, 0.01);
    EXPECT_EQ(shown.curve, 0);
    // A time step of NaN must not spread into the tone either.
    kr::script::easeTone(shown, target, std::nan(""));
    EXPECT_TRUE(std::isfinite(shown.multiply[0]));
    EXPECT_EQ(kr::script::postTone(shown).saturation, 0);
    EXPECT_EQ(kr::script::postTone(shown).multiply[1], 1);
}

TEST_F(SceneFunctions, TagsKeepOneTagAModuleInFirstTaggedOrder) {
    // Id 0 is refused even when it comes from cutting 0.5. This matters because the scene uses the
    // key 0 for the player's own tags.
    run("kr.world.tag(42, { text = 'A', color = '#ff0000' })\n"
        "kr.world.tag(0, { text = 'never' })\n"
        "kr.world.tag(0.5, { text = 'truncates to 0' })",
        "a");
    run("kr.world.tag(42, { image = 'star', after = 'shield', color = 'red' })\n"
        "kr.world.tag(268435457, { text = 'me', color = '#abc' })",
        "b");
    // "a2" is a module of its own, so its tag joins the list as a third one and does not replace
    // the tag of "a".
    run("kr.world.tag(42, { text = 'A2', color = '#00ff0080' })", "a2");
    const int a = host.moduleId("a"), b = host.moduleId("b");
    // One entry is creature 42, the other the player.
    ASSERT_EQ(scene.worldTags().size(), 2u);
    const auto& tags = scene.worldTags().at(42);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].module, a);
    EXPECT_EQ(tags[0].color, 0xFF0000FFu);
    EXPECT_EQ(tags[1].module, b);
    EXPECT_EQ(tags[1].picture, "star");
    EXPECT_EQ(tags[1].after, "shield");
    EXPECT_EQ(tags[1].color, 0xFFFFCF5Cu) << "a word is no colour";
    EXPECT_EQ(tags[2].text, "A2");
    ASSERT_TRUE(scene.worldTags().contains(0)) << "the player's own id is kept under 0";
    // '#abc' is not a colour in this format, so the tag takes the default colour, as it does for a
    // word.
    EXPECT_EQ(scene.worldTags().at(0)[0].color, 0xFFFFCF5Cu);

    // A module tags again in place; nil removes its own only.
    load("again", "function tag(t) kr.world.tag(42, t) end");
    // A value that is neither nil nor a table still makes a tag, with every field at its default.
    callGlobal("again", "tag", {kw::script::Value("no table: every default")});
    const int again = host.moduleId("again");
    ASSERT_EQ(scene.worldTags().at(42).size(), 4u);
    EXPECT_EQ(scene.worldTags().at(42)[3].module, again);
    // An empty Value reaches Lua as nil.
    callGlobal("again", "tag", {kw::script::Value()});
    EXPECT_EQ(scene.worldTags().at(42).size(), 3u);
    run("kr.world.tag(268435457, nil)", "c");
    // Module "c" has no tag on the player, so its nil finds nothing to remove and the tag of "b"
    // stays.
    EXPECT_EQ(scene.worldTags().at(0).size(), 1u);
    run("kr.world.clearTexts()");
    EXPECT_EQ(cleared, 1);
}

// Ids take the whole unsigned 32-bit range, the player's own included (a
// server may number it from the top bit); a negative id tags nothing.
TEST_F(SceneFunctions, TagsTakeEveryCreatureId) {
    // This replaces the function after the offer. 0x80000000 is 2147483648, the first id that a
    // signed 32-bit number could not hold.
    site.ownId = [] { return 0x80000000u; };
    run("kr.world.tag(2147483648, { text = 'me' })\n"
        "kr.world.tag(4294967295, { text = 'last' })\n"
        "kr.world.tag(2147483649, { text = 'next' })\n"
        "kr.world.tag(-1, { text = 'never' })");
    // The three are the player under 0, the largest id, and the one just above the player's. The
    // -1 must not turn into 4294967295, where it would replace the text 'last'.
    ASSERT_EQ(scene.worldTags().size(), 3u);
    ASSERT_TRUE(scene.worldTags().contains(0)) << "the player's own id is kept under 0";
    EXPECT_EQ(scene.worldTags().at(0)[0].text, "me");
    ASSERT_TRUE(scene.worldTags().contains(0xFFFFFFFFu));
    EXPECT_EQ(scene.worldTags().at(0xFFFFFFFFu)[0].text, "last");
    ASSERT_TRUE(scene.worldTags().contains(0x80000001u));
    EXPECT_EQ(scene.worldTags().at(0x80000001u)[0].text, "next");
}

// The staying module keeps the going one's kr functions: their late calls
// put nothing of the going module back into the scene.
TEST_F(SceneFunctions, AnUnloadTakesTheModulesPicturesAndTagsAndLeavesOthers) {
    const std::string setAll = "kr.fx.ground({ { pos = { x = 1, y = 1, z = 7 }, image = 'g' } })\n"
                               "kr.fx.beside({ image = 'b' })\n"
                               "kr.world.tag(42, { text = 't' })\n"
                               "kr.world.tag(43, { text = 'u' })\n"
                               "kr.fx.look(5, {})\n";
    // Exporting its kr table lets another module go on calling functions that act for "going"
    // after that module has been unloaded.
    run(setAll + "kr.export({ kr = kr })", "going");
    // Taking back its own tag on 43 leaves only the tag of "going" there, so the unload has to
    // empty that entry.
    run(setAll + "kr.world.tag(43, nil) kept = kr.use('going').kr\n"
                 "function late()\n"
                 "  kept.fx.ground({ { pos = { x = 2, y = 2, z = 7 }, image = 'g' } })\n"
                 "  kept.fx.beside({ image = 'b' }) kept.world.tag(44, { text = 'late' })\n"
                 "end",
        "staying");
    // Both ids are read while both modules are loaded, since the checks need the id of "going"
    // after it has left.
    const int going = host.moduleId("going"), staying = host.moduleId("staying");
    host.unloadModule("going");
    callGlobal("staying", "late", {});
    EXPECT_FALSE(scene.groundPictures().contains(going));
    EXPECT_FALSE(scene.besidePictures().contains(going));
    EXPECT_TRUE(scene.groundPictures().contains(staying));
    EXPECT_TRUE(scene.besidePictures().contains(staying));
    // Only creature 42 is left: 43 lost its last tag with the unload, and the late tag on 44 was
    // not accepted.
    ASSERT_EQ(scene.worldTags().size(), 1u) << "an emptied entry goes";
    EXPECT_EQ(scene.worldTags().at(42)[0].module, staying);
    EXPECT_TRUE(scene.looks().contains(5)) << "looks are the scene's, shared by all";
}

} // namespace
