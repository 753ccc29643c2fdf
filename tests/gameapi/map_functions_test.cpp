// kr.map and kr.minimap through a real script host over the demo world's map
// scene and explored map: screen points and tiles at every zoom mid-step,
// zoom and floor modes, door states and their phases at fixed clocks, the
// marks' texts, limits and owners, following and the counters.
#include "gameapi/map_functions.hpp"
#include "tests/scene/demo_content.hpp"
#include "tests/script/host_fixture.hpp"
#include "world/file_source.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using kr::script::MapContext;

// Joins a script host to a real map scene and minimap. The demo content on disk is built once for
// the suite, while sprites, map, scene, minimap and context are new for each test, so no marks,
// doors or zoom carry over. `eval` runs Lua against them, and the tests compare its answer with
// the C++ objects.
class MapFunctions : public kr::script::test::HostTest {
  protected:
    // Builds the content once for all tests of the suite. The process id in the directory name
    // keeps test processes that run at the same time apart.
    static void SetUpTestSuite() {
        content = new scenetest::DemoContent;
        std::string error;
        ASSERT_TRUE(scenetest::buildDemoContent(std::filesystem::temp_directory_path() /
                                                    ("kr-map-demo-" + std::to_string(::getpid())),
                                                *content, error))
            << error;
    }
    static void TearDownTestSuite() {
        // With an error code `remove_all` reports a failure instead of throwing, so cleaning up
        // cannot end the run. The path is taken from `content`, which is why the delete comes
        // last.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(content->pack).parent_path(), ec);
        delete content;
    }

    // The order matters: the scene and the minimap are built over the opened sprites and the
    // loaded map, and the context then refers to both.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sprites.open(content->pack, error)) << error;
        ASSERT_TRUE(file.load(content->map, content->creatures, error)) << error;
        scene = std::make_unique<kr::MapScene>(sprites, file);
        // Position 1056,1056,7 is what the map functions fill in for fields a script leaves out,
        // so `{ x = 5 }` in the tests below means 5,1056,7.
        scene->setCamera(1056, 1056, 7, 1, 220);
        minimap = std::make_unique<kr::world::Minimap>(sprites.table(), file, 64);
        context =
            std::make_unique<MapContext>(MapContext{host, *scene, minimap.get(), followId, {}});
        kr::script::offerMap(*context);
    }

    // Runs `code` in a new module and answers its global `out` as text.
    std::string eval(const std::string& code, const std::string& name = "") {
        // Without a name each call gets its own module (m1, m2 and so on), so globals do not leak
        // between calls. A given name is used again, which the mark tests need because marks
        // belong to a module.
        const std::string module = name.empty() ? "m" + std::to_string(++modules) : name;
        // Loading an empty source creates the module, so that the code below has an environment to
        // run in.
        if (!host.module(module)) load(module, "");
        std::string error;
        if (!host.engine().run(host.module(module)->environment, code, "test", error))
            return "error: " + error.substr(error.find(": ") + 2);
        // On failure the text up to the first ": " is cut off, and the rest is returned after
        // "error: ".
        return text(module, "out");
    }

    static inline scenetest::DemoContent* content = nullptr;
    // Members are destroyed in reverse order, so the context goes before the scene and minimap it
    // points to, and these go before the sprites and the map. Keep this order when adding members.
    kr::assets::Sprites sprites;
    kr::world::FileSource file;
    std::unique_ptr<kr::MapScene> scene;
    std::unique_ptr<kr::world::Minimap> minimap;
    // Bound into the context, so `kr.map.follow` writes its result here.
    std::uint32_t followId = 0;
    std::unique_ptr<MapContext> context;
    int modules = 0;
};

TEST_F(MapFunctions, TilesUnderTheirScreenPointsAtEveryZoomMidStep) {
    // The rectangle covers x from 13 up to but not including 654 and y from 7 up to but not
    // including 366. The offset and the odd sizes bring out errors that a rectangle at the origin
    // would hide.
    scene->setRect(13, 7, 641, 359);
    kr::MapScene::Position at = scene->camera(); // a step under way, seen from the viewpoint
    at.fromX = 1055, at.fromY = 1057, at.progress = 0.37;
    scene->setViewpoint(at);
    // Every tile whose centre lies in the rectangle: checked, wrong.
    const std::string walk = R"(
        local checked, wrong = 0, 0
        for dy = -8, 8 do for dx = -12, 12 do
          local p = kr.map.screenOf({ x = 1056 + dx, y = 1056 + dy, z = 3 })
          if p.x >= 13 and p.y >= 7 and p.x < 654 and p.y < 366 then
            checked = checked + 1
            local t = kr.map.tileAt(p.x, p.y)
            if not t or t.x ~= 1056 + dx or t.y ~= 1056 + dy or t.z ~= 7 then wrong = wrong + 1 end
          end
        end end
        out = (checked > 8 and 'checked' or 'few') .. ' ' .. wrong)";
    for (int zoom = 1; zoom <= 4; ++zoom) {
        EXPECT_EQ(eval("kr.map.setScale(" + std::to_string(zoom) + ")" + walk), "checked 0")
            << zoom;
        EXPECT_EQ(scene->view().scale, zoom);
    }
    // The floor of a position is not used; the empty table is the camera's centre.
    EXPECT_EQ(eval("local a, b = kr.map.screenOf({x = 10, y = 20, z = 3}), "
                   "kr.map.screenOf({x = 10, y = 20, z = 9})\n"
                   "out = tostring(a.x == b.x and a.y == b.y)"),
              "true");
    float cx = 0, cy = 0;
    scene->screenOf(1056, 1056, cx, cy);
    EXPECT_EQ(eval("local p = kr.map.screenOf({}) out = p.x .. ',' .. p.y"),
              kw::script::numberText(cx) + "," + kw::script::numberText(cy));
    // No argument, then the pixels just left of and above the rectangle, then the first one past
    // its right edge, then NaN, infinity and a text. All of them give nil and none raises an
    // error.
    for (const char* outside : {"", "12, 7", "13, 6", "654, 100", "0/0, 100", "100, 1/0", "'a'"})
        EXPECT_EQ(eval(std::string("out = tostring(kr.map.tileAt(") + outside + "))"), "nil")
            << outside;
    // The top left pixel itself belongs to the rectangle.
    EXPECT_EQ(eval("out = kr.map.tileAt(13, 7).z"), "7");
}

TEST_F(MapFunctions, ZoomAndUpperFloors) {
    // The zoom is cut to a whole number and kept within 1 to 4, so 3.7 gives 3 and 9 gives 4. A
    // numeric text counts as its number, and a missing argument or NaN gives the default of 2.
    const std::pair<const char*, int> zooms[] = {{"", 2},    {"0", 1},   {"9", 4},     {"3.7", 3},
                                                 {"'3'", 3}, {"0/0", 2}, {"-1e300", 1}};
    for (const auto& [arg, zoom] : zooms) {
        // Going to 1 first keeps the zoom of the previous row from passing as the result of this
        // one.
        eval("kr.map.setScale(1) kr.map.setScale(" + std::string(arg) + ")");
        EXPECT_EQ(scene->view().scale, zoom) << arg;
    }
    eval("kr.map.setScale()");
    EXPECT_EQ(eval("local s = kr.map.state() out = s.scale .. ' ' .. s.x .. ',' .. s.y .. ',' .. "
                   "s.z .. ' ' .. s.upperFloors .. ' ' .. s.creatures .. ' ' .. s.firstFloor"),
              "2 1056,1056,7 0 0 0");
    // The mode goes 0, 1, 2 and back to 0, so three calls from the start print 120.
    EXPECT_EQ(eval("out = ''\n"
                   "for i = 1, 3 do kr.map.cycleUpperFloors() out = out .. "
                   "kr.map.state().upperFloors end"),
              "120");
}

TEST_F(MapFunctions, DoorsChangeOnlyWhenTheyMustAndStepEveryNinetyMilliseconds) {
    // With four phases, 0 is the closed picture and 3 the fully open one.
    kr::assets::ObjectInfo door;
    door.phases = 4;
    // Moves the scene's clock to `now` and then asks for the phase of a door with item number 5000
    // on the tile that Lua calls `{ x = 1060 }`.
    auto phaseAt = [&](double now) {
        scene->tick(now, 0, 0, 0);
        return scene->thingPhase(door, 5000, 1060, 1056, 7);
    };
    // Naming the door items gives no door a state yet, so there is no picture number to answer.
    EXPECT_EQ(eval("kr.map.doors({ 5000, 5001 })\n"
                   "out = tostring(kr.map.doorPicture({ x = 1060 }))"),
              "nil");
    EXPECT_EQ(phaseAt(0), 0u) << "no state is closed";
    scene->tick(0, 0, 0, 0);
    eval("kr.map.door({ x = 1060 }, false)");
    EXPECT_EQ(eval("out = tostring(kr.map.doorPicture({ x = 1060 }))"), "0") << "made closed";
    eval("kr.map.door({ x = 1060 }, true)");
    scene->tick(0.05, 0, 0, 0);
    eval("kr.map.door({ x = 1060 }, true)"); // the same state: the change time stays 0
    struct Step {
        double now;
        const char* call; // run before the phase is read
        std::uint32_t phase;
    };
    // A phase lasts 0.09 seconds, counted from the change and stopping at the last one: 0.18 gives
    // 2, and 0.5 would be the fifth step but stays at 3. The opening at 0.6 has run 0.1 seconds at
    // 0.7, hence 1. A third argument of true skips the steps.
    const Step steps[] = {
        {0, "", 0},
        {0.09, "", 1},
        {0.18, "", 2},
        {0.5, "", 3},
        {0.5, "kr.map.door({ x = 1060 }, false, true)", 0}, // instant: at once
        {0.6, "kr.map.door({ x = 1060 }, true)", 0},
        {0.7, "", 1},
        {0.75, "kr.map.door({ x = 1060 }, true, true)", 3},
    };
    for (const Step& s : steps) {
        // The tick comes before the call, because the door takes its change time from the scene's
        // clock.
        scene->tick(s.now, 0, 0, 0);
        eval(s.call);
        EXPECT_EQ(phaseAt(s.now), s.phase) << s.now << " " << s.call;
        EXPECT_EQ(eval("out = kr.map.doorPicture({ x = 1060 })"), std::to_string(s.phase));
    }
    EXPECT_EQ(scene->doorIds().size(), 2u);
    // Called without a list it forgets both the door items and the states of the doors.
    eval("kr.map.doors()");
    EXPECT_TRUE(scene->doorIds().empty());
    EXPECT_TRUE(scene->doors().empty());
    EXPECT_EQ(eval("kr.map.doors({ 70000, 'x', -1 }) out = 1"), "1");
    // Item numbers are kept in 16 bits: 70000 becomes 70000 - 65536 = 4464 and -1 becomes 65535. A
    // text that is no number counts as 0.
    EXPECT_EQ(scene->doorIds(), (std::unordered_set<std::uint16_t>{4464, 0, 65535}));
    // A list whose index never ends stops after every item number there is.
    EXPECT_EQ(eval("kr.map.doors(setmetatable({}, { __index = function(_, i) return i end })) "
                   "out = 1"),
              "1");
    // This is every 16-bit number once, 0 included.
    EXPECT_EQ(scene->doorIds().size(), 65536u);
}

TEST_F(MapFunctions, MarksKeepTheirTextsLimitsAndOwners) {
    // Each row is a call and the message it must raise. The label limit counts bytes: 33 letters
    // of two bytes each are 66 and too long, although there are fewer than 64 characters.
    const std::pair<std::string, std::string> cases[] = {
        {"kr.minimap.mark()", "kr.minimap.mark(pos [, { color, edge, label }])"},
        {"kr.minimap.mark(5)", "kr.minimap.mark(pos [, { color, edge, label }])"},
        {"kr.minimap.mark({}, { color = 216 })",
         "kr.minimap.mark: color is a colour of the game's palette, 0 to 215"},
        {"kr.minimap.mark({}, { color = -1 })",
         "kr.minimap.mark: color is a colour of the game's palette, 0 to 215"},
        {"kr.minimap.mark({}, { color = 'red' })",
         "kr.minimap.mark: color is a colour of the game's palette, 0 to 215"},
        {"kr.minimap.mark({}, { color = 0/0 })",
         "kr.minimap.mark: color is a colour of the game's palette, 0 to 215"},
        {"kr.minimap.mark({}, { label = string.rep('a', 65) })",
         "kr.minimap.mark: label takes at most 64 bytes"},
        {"kr.minimap.mark({}, { label = string.rep('\\u{e9}', 33) })",
         "kr.minimap.mark: label takes at most 64 bytes"},
    };
    for (const auto& [call, text] : cases) {
        // Splits the call at its bracket so that `pcall` gets the function and its arguments
        // separately. A call without arguments must not get the comma. The `gsub` removes the
        // chunk name and line number that Lua puts before the message.
        const std::string args = call.substr(call.find('(') + 1);
        EXPECT_EQ(eval("local ok, e = pcall(" + call.substr(0, call.find('(')) +
                       (args == ")" ? "" : ", ") + args +
                       "\nout = tostring(e):gsub('^[^:]*:%d+: ', '')"),
                  text)
            << call;
    }
    EXPECT_TRUE(minimap->marks().empty()) << "a failing call adds nothing";
    // Fields left out come from the camera's position, and the colour is then 210. Lua counts 0 as
    // true, so `edge = 0` sets the edge. A label that is a number is ignored, which gives length
    // 0. Colour 215 and 64 bytes are the highest values accepted.
    EXPECT_EQ(eval("local a = kr.minimap.mark({ x = 5 })\n"
                   "local b = kr.minimap.mark({}, { color = 215, edge = 0, label = "
                   "string.rep('b', 64) })\n"
                   "local c = kr.minimap.mark({ z = 3 }, { edge = false, label = 7 })\n"
                   "out = ''\n"
                   "for _, m in ipairs(kr.minimap.marks()) do out = out .. string.format('%d,%d,%d "
                   "#%d %d %s %d;', m.x, m.y, m.z, m.id, m.color, tostring(m.edge), #m.label) end",
                   "a"),
              "5,1056,7 #1 210 false 0;1056,1056,7 #2 215 true 64;1056,1056,3 #3 210 false 0;");
    // 256 a module; another module still adds; an unmark frees one place.
    EXPECT_EQ(eval("for i = 4, 256 do kr.minimap.mark({}) end\n"
                   "local ok, e = pcall(kr.minimap.mark, {})\n"
                   "out = tostring(e):gsub('^[^:]*:%d+: ', '')",
                   "a"),
              "kr.minimap.mark: a module keeps at most 256 marks");
    // Ids run across all modules, and the refused call used none: the mark after 256 is 257.
    EXPECT_EQ(eval("out = kr.minimap.mark({})", "b"), "257");
    EXPECT_EQ(eval("out = tostring(kr.minimap.unmark(257))", "a"), "false") << "not a's";
    EXPECT_EQ(eval("out = tostring(kr.minimap.unmark(2)) .. tostring(kr.minimap.unmark(2))", "a"),
              "truefalse");
    EXPECT_EQ(eval("out = kr.minimap.mark({})", "a"), "258") << "ids are never reused";
    // A module sees only its own marks. One was removed and one added, so a is full again.
    EXPECT_EQ(eval("out = #kr.minimap.marks()", "a"), "256");
    EXPECT_EQ(eval("out = #kr.minimap.marks()", "b"), "1");
}

TEST_F(MapFunctions, TilesColoursFollowingAndCounters) {
    EXPECT_EQ(eval("out = tostring(kr.map.walkable({}))"), "true") << "the player's own tile is "
                                                                      "walkable: no creature";
    EXPECT_EQ(eval("out = tostring(kr.map.walkable({ z = 15 }))"), "false");
    // Reading the colour from the minimap itself gives the number that the script has to return
    // for the same tile.
    const std::uint8_t index = minimap->colorAt(1056, 1056, 7);
    ASSERT_NE(index, 255);
    EXPECT_EQ(eval("out = kr.minimap.color({})"), std::to_string(index));
    for (const char* pos : {"{ z = 16 }", "{ x = -1 }", "{ z = -1 }"})
        EXPECT_EQ(eval(std::string("out = tostring(kr.minimap.color(") + pos + "))"), "nil") << pos;
    // The id loses its fraction and a numeric text is accepted. Nothing, nil, other texts and
    // negative numbers all give 0.
    const std::pair<const char*, std::uint32_t> follows[] = {
        {"77", 77}, {"", 0}, {"88.9", 88}, {"nil", 0}, {"'12'", 12}, {"'x'", 0}, {"-5", 0}};
    for (const auto& [arg, id] : follows) {
        // Starting from 1 shows that the rows expecting 0 really write it.
        followId = 1;
        eval(std::string("kr.map.follow(") + arg + ")");
        EXPECT_EQ(followId, id) << arg;
    }
    // The context still has no `counters` callback, so uploads and fromDisk read 0, while chunks
    // and made already have values.
    EXPECT_EQ(eval("local s = kr.minimap.stats() out = s.chunks .. ' ' .. s.made .. ' ' .. "
                   "s.uploads .. ' ' .. s.fromDisk"),
              "1 1 0 0");
    // Four different numbers, so that two swapped fields would be noticed. Setting the callback
    // after `offerMap` is enough for the next call to use it.
    context->counters = [] { return kr::script::MapCounters{3, 4, 5, 6}; };
    EXPECT_EQ(eval("local s = kr.minimap.stats() out = s.uploads .. s.worldUploads .. "
                   "s.worldPieces .. s.fromDisk .. ' ' .. s.version"),
              "3456 1");
}

} // namespace
