// The application's map elements and input over the demo world on a headless
// device with a module that opens a window and logs the world's events: the
// map buttons, world clicks, the pick-up and drop of a map item, drops
// between elements, turning, the Escape rule, the walk letters, minimap
// spots and marks, what an unloading module leaves, the minimap picture's
// uploads and the palette.
#include "app/map_buttons.hpp"
#include "app/view.hpp"
#include "base/data/pack.hpp"
#include "base/pack.hpp"
#include "script/host.hpp"
#include "tests/app/demo_view_fixture.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using kr::app::MapButtons;
using kr::app::View;
using kr::input::EventType;
using kr::input::InputEvent;
namespace key = kr::input::key;

using demoview::built;
using demoview::writeFile;

// Drives the map side of View without a server. The fixture writes two script modules to a scratch
// folder and loads them. The tests then send made-up events through routeEvent, or call the map
// flow and the ui hooks directly, and the hud script appends a text entry to its global log for
// what it hears. Reading the log also empties it, so an expected string covers what happened since
// the previous read, and the order of the checks matters. The button table and the palette are
// tested apart, with no view.
constexpr const char* kSheet = "window { width: 200; height: 200; } slot { width: 32; height: 32; "
                               "} input { width: 80; height: 20; } minimap { width: 100; height: "
                               "100; }";

// Logs the world's events into `log` and drops into `took`.
constexpr const char* kHud = R"(
log = ''
local function pos(t) return t.x .. ',' .. t.y .. ',' .. t.z end
kr.on('world.click', function(t, b, c, x, y)
  log = log .. 'click ' .. pos(t) .. ' ' .. b .. ' ' .. tostring(c) .. ' ' .. x .. ',' .. y .. ';'
end)
kr.on('world.drop', function(item, t)
  log = log .. string.format('drop %d %d %d %s,%d %s;', item.type, item.count, item.tag,
    pos(item.place), item.place.stack, pos(t))
end)
kr.on('self.turn', function(d) log = log .. 'turn ' .. d .. ';' end)
kr.on('input.escape', function() log = log .. 'escape;' end)
function took(d) log = log .. 'took ' .. d.item .. ' [' .. d.module .. '];' end
kr.ui.open('s')
)";

// The hud window covers 0,0 to 200,200 and the bag window starts at 400,0 with the same size. A
// point such as 400,250 therefore lies below both and reaches the map, while 50,50 hits the hud.
class MapInput : public demoview::Fixture {
  public:
    MapInput() : Fixture({.scratch = "kr-view-map"}) {}
    // The module files have to exist before load reads them. The load result is kept and asserted
    // after the capture has ended, so a failed load still hands standard output back to the test
    // runner.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Fixture::SetUp());
        writeFile(root / "mods/hud/main.lua", kHud);
        writeFile(root / "mods/hud/s.krui",
                  "window#w x=0 y=0 { slot#t on:drop=took\ninput#i\nminimap#mm }");
        writeFile(root / "mods/hud/s.krss", kSheet);
        writeFile(root / "mods/bag/main.lua", "kr.ui.open('s')");
        writeFile(root / "mods/bag/s.krui", "window#b x=400 y=0 { slot#s item=3031 count=2 }");
        writeFile(root / "mods/bag/s.krss", kSheet);
        args.files.modules = {(root / "mods/bag").string(), (root / "mods/hud").string()};
        testing::internal::CaptureStdout();
        const bool loaded = view->load(args, device);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(view->host && view->scene && view->minimap);
        frame();
    }

    // The hud's log since the last call.
    std::string log() { return take("hud", "log"); }
    // The module's id is part of the search, so an element is looked up among those of its own
    // module.
    kr::ui::Element& element(const std::string& module, const std::string& id) {
        kr::ui::Element* e = view->ui.find(id, view->host->moduleId(module));
        EXPECT_NE(e, nullptr) << id;
        return *e;
    }
    // The code is the button number for button events (0 left, 1 right, 2 middle) and the key for
    // key events.
    static InputEvent event(EventType type, std::int32_t x, std::int32_t y, std::int32_t code,
                            std::uint8_t modifiers = 0, std::uint8_t repeat = 0) {
        InputEvent e;
        e.type = type, e.x = x, e.y = y, e.code = code, e.modifiers = modifiers, e.repeat = repeat;
        return e;
    }
    static InputEvent keyDown(std::int32_t code, std::uint8_t modifiers = 0,
                              std::uint8_t repeat = 0) {
        return event(EventType::KeyDown, 0, 0, code, modifiers, repeat);
    }
    // The tile under a window point and its text as the events give it.
    std::string tileText(std::int32_t px, std::int32_t py) {
        // tileAt yields x and y without a floor, so the 7 is fixed here and the text holds while
        // the view stands on floor 7.
        int x = 0, y = 0;
        EXPECT_TRUE(view->scene->tileAt(float(px), float(py), x, y));
        return std::to_string(x) + "," + std::to_string(y) + ",7";
    }
};

TEST(MapButtonsTable, ClicksOfEachButtonSequence) {
    struct Step {
        // The letter picks the call: d is press, u is release, e is releasedElsewhere, which
        // returns nothing.
        char what; // d down, u up, e up taken by the interface
        std::int32_t button;
        bool taken;
        MapButtons::Click click;
    };
    using C = MapButtons::Click;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A left or right click is reported on release with taken false, since the caller still has to
    // act on it. With both buttons down, the first release is swallowed (taken, no click) and the
    // second reports Both. A release the interface took still counts as that first release, so
    // press 0, press 1, elsewhere 0, release 1 ends in Both and not in Right.
    const Case cases[] = {
        {"left", {{'d', 0, true, C::None}, {'u', 0, false, C::Left}}},
        {"right", {{'d', 1, true, C::None}, {'u', 1, false, C::Right}}},
        {"middle on the press", {{'d', 2, true, C::Middle}, {'u', 2, true, C::None}}},
        {"both at the second release",
         {{'d', 0, true, C::None},
          {'d', 1, true, C::None},
          {'u', 0, true, C::None},
          {'u', 1, false, C::Both}}},
        {"a release without its press", {{'u', 1, false, C::None}}},
        {"the interface took the release",
         {{'d', 1, true, C::None}, {'e', 1, false, C::None}, {'u', 1, false, C::None}}},
        {"both, the first release taken by the interface",
         {{'d', 0, true, C::None},
          {'d', 1, true, C::None},
          {'e', 0, false, C::None},
          {'u', 1, false, C::Both}}},
        {"both ended, then a plain left",
         {{'d', 0, true, C::None},
          {'d', 1, true, C::None},
          {'u', 1, true, C::None},
          {'u', 0, false, C::Both},
          {'d', 0, true, C::None},
          {'u', 0, false, C::Left}}},
    };
    for (const Case& c : cases) {
        MapButtons buttons;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // For an e step the outcome stays default-built, which is why those rows expect false
            // and None.
            MapButtons::Outcome o;
            if (s.what == 'd') o = buttons.press(s.button);
            if (s.what == 'u') o = buttons.release(s.button);
            if (s.what == 'e') buttons.releasedElsewhere(s.button);
            EXPECT_EQ(o.taken, s.taken) << c.name << " step " << i;
            EXPECT_EQ(o.click, s.click) << c.name << " step " << i;
        }
    }
}

TEST_F(MapInput, ButtonsReachTheMapOnlyOnlineAndClickOnce) {
    const InputEvent down = event(EventType::ButtonDown, 400, 250, 0);
    const InputEvent up = event(EventType::ButtonUp, 400, 250, 0);
    EXPECT_FALSE(view->routeEvent(down)) << "an offline map takes no clicks";
    EXPECT_FALSE(view->routeEvent(up));
    EXPECT_EQ(log(), "");
    // With the flag set but no link there is no creature to name, so the third event argument is
    // logged as nil.
    view->online = true; // the link stays closed: no creatures, no items
    const std::string tile = tileText(400, 250);
    EXPECT_TRUE(view->routeEvent(down));
    EXPECT_TRUE(view->routeEvent(up));
    EXPECT_EQ(log(), "click " + tile + " left nil 400,250;");
    // The presses overlap: left down, right down, left up, right up. Each of the four is taken,
    // yet the log gets a single entry, from the last release.
    for (const InputEvent& e : {down, event(EventType::ButtonDown, 400, 250, 1), up,
                                event(EventType::ButtonUp, 400, 250, 1)})
        EXPECT_TRUE(view->routeEvent(e));
    EXPECT_EQ(log(), "click " + tile + " both nil 400,250;");
    EXPECT_TRUE(view->routeEvent(event(EventType::ButtonDown, 400, 250, 2)));
    EXPECT_EQ(log(), "click " + tile + " middle nil 400,250;") << "middle on the press";
    // A right press the window took: its release on the map is no click.
    EXPECT_TRUE(view->routeEvent(event(EventType::ButtonDown, 50, 50, 1)));
    // The map's buttons did not see this press, so the release finds nothing to end and is not
    // taken.
    EXPECT_FALSE(view->routeEvent(event(EventType::ButtonUp, 400, 250, 1)));
    // Beside the scene's rectangle nothing is taken.
    EXPECT_TRUE(view->routeEvent(event(EventType::ButtonDown, 700, 250, 1)));
    EXPECT_FALSE(view->routeEvent(event(EventType::ButtonUp, 700, 250, 1)));
    EXPECT_EQ(log(), "");
    view->online = false;
}

TEST_F(MapInput, AMapItemIsPickedUpAndDroppedAsAStackOfTheWorld) {
    // A tile whose top item may move, and one near it whose top item may not.
    const kr::assets::ObjectTable& objects = view->sprites.table();
    // Gives the flags of the last item on the tile, which is the top one, or -1 when there is no
    // tile, no item or no table entry. The result is a signed 64-bit number so that -1 stays apart
    // from a flag word with its high bit set.
    auto topFlags = [&](int x, int y) -> std::int64_t {
        const kr::world::Chunk* chunk = nullptr;
        const kr::world::Chunk::Tile* t = view->scene->tile(x, y, 7, &chunk);
        if (!t || chunk->itemsOf(*t).empty()) return -1;
        const auto* info =
            objects.find(kr::assets::ObjectKind::Items, chunk->itemsOf(*t).back().id);
        return info ? std::int64_t(info->flags) : -1;
    };
    // An x of 0 means not found yet. The searches below use it as their stop condition, which
    // works because they look at tiles near 1000 and above.
    int movable[2] = {0, 0}, fixed[2] = {0, 0};
    for (int y = 1000; y < 1110 && movable[0] == 0; ++y)
        for (int x = 1000; x < 1110 && movable[0] == 0; ++x)
            if (topFlags(x, y) >= 0 && (topFlags(x, y) & 0x800f) == 0)
                movable[0] = x, movable[1] = y;
    // The second tile is sought within three tiles of the first, so that one jump brings both into
    // view.
    for (int y = movable[1] - 3; y <= movable[1] + 3 && fixed[0] == 0; ++y)
        for (int x = movable[0] - 3; x <= movable[0] + 3 && fixed[0] == 0; ++x)
            if (topFlags(x, y) >= 0 && (topFlags(x, y) & 0x800f) != 0) fixed[0] = x, fixed[1] = y;
    ASSERT_NE(movable[0], 0) << "the demo town has loose items";
    ASSERT_NE(fixed[0], 0);
    // The screen points are asked for after the jump and a frame, so that they belong to the new
    // position.
    view->scene->jumpTo(movable[0], movable[1], 7);
    frame();
    float sx = 0, sy = 0;
    view->scene->screenOf(fixed[0], fixed[1], sx, sy);
    // pressWorld is called directly because the view is offline here and routeEvent would not pass
    // the press on to the map.
    view->mapFlow.pressWorld(event(EventType::ButtonDown, int(sx), int(sy), 0));
    EXPECT_EQ(view->ui.interaction.dragSource, nullptr) << "ground stays";
    view->scene->screenOf(movable[0], movable[1], sx, sy);
    view->mapFlow.pressWorld(event(EventType::ButtonDown, int(sx), int(sy), 0));
    // An item on the map has no element of its own, so the ui's ghost element stands in as the
    // drag source, and worldDrag keeps the tile it came from.
    ASSERT_EQ(view->ui.interaction.dragSource, &view->ui.dragGhost());
    EXPECT_EQ(view->mapFlow.worldDrag().x, movable[0]);
    EXPECT_EQ(view->mapFlow.worldDrag().y, movable[1]);
    const std::uint32_t item = view->mapFlow.worldDrag().item;

    // The drop hooks take a mutable element while dragGhost returns a const one.
    auto& ghost = const_cast<kr::ui::Element&>(view->ui.dragGhost());
    struct Case {
        const char* what;
        std::function<void()> drop;
        std::string logged;
    };
    const std::string from = std::to_string(movable[0]) + "," + std::to_string(movable[1]) + ",7";
    // The item word packs the type in the low 16 bits and the count in the high 16. A stack of two
    // of type 3031 would be 2 * 65536 + 3031 = 134103.
    const std::string type = std::to_string(item & 0xFFFF), count = std::to_string(item >> 16);
    // The hooks are called as the ui would call them at the end of a drag. The ghost belongs to no
    // module, hence the empty brackets, while a slot names its owner. The drag must outlast a hook
    // call, since the second row drops the same ghost again and still expects its type, count and
    // source tile.
    const Case cases[] = {
        {"map to slot", [&] { view->ui.hooks.dropped(ghost, element("hud", "t")); },
         "took " + type + " [];"},
        {"map to outside", [&] { view->ui.hooks.droppedOutside(ghost, 400, 250); },
         "drop " + type + " " + count + " 0 " + from + ",0 " + tileText(400, 250) + ";"},
        {"slot to slot of another module",
         [&] { view->ui.hooks.dropped(element("bag", "s"), element("hud", "t")); },
         "took 3031 [bag];"},
        {"map to beside the scene", [&] { view->ui.hooks.droppedOutside(ghost, 700, 250); }, ""},
    };
    for (const Case& c : cases) {
        const std::uint32_t before = view->uiEvents;
        c.drop();
        EXPECT_EQ(log(), c.logged) << c.what;
        // Each drop counts as one ui event, even the one beside the scene that logs nothing.
        EXPECT_EQ(view->uiEvents, before + 1) << c.what;
    }
}

TEST_F(MapInput, CtrlArrowsTurnWhileNothingElseHasThem) {
    view->online = true;
    const InputEvent up = keyDown(key::kUp, kr::input::kCtrl);
    EXPECT_TRUE(view->routeEvent(up));
    // The walker's direction changes at once, with no server to confirm it. Up is 0 and left is 3;
    // the added Shift in the next press does not stop the turn.
    EXPECT_EQ(view->scene->walker().direction, 0);
    EXPECT_TRUE(view->routeEvent(keyDown(key::kLeft, kr::input::kCtrl | kr::input::kShift)));
    EXPECT_EQ(view->scene->walker().direction, 3);
    EXPECT_EQ(log(), "turn 0;turn 3;");
    EXPECT_FALSE(view->routeEvent(keyDown(key::kUp, kr::input::kCtrl, 1))) << "a repeat";
    EXPECT_FALSE(view->routeEvent(keyDown(key::kUp))) << "no Ctrl";
    // The focused input is checked through the log and not through the return value, because the
    // field may take the key itself.
    view->ui.setFocus(&element("hud", "i"));
    ASSERT_NE(view->ui.interaction.focus, nullptr);
    view->routeEvent(up);
    view->ui.setFocus(nullptr);
    EXPECT_EQ(log(), "") << "a text field has the keys";
    // Directions run from 0 to 3. Values just outside on either side are ignored: no event, and
    // the walker keeps facing 3.
    view->mapFlow.turnSelf(4);
    view->mapFlow.turnSelf(-1);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(view->scene->walker().direction, 3);
    view->online = false;
    EXPECT_FALSE(view->routeEvent(up)) << "offline nobody turns";
}

TEST_F(MapInput, TheHostHearsCapturesAndSteers) {
    kr::script::Host& host = *view->host;
    std::string error;
    // The code runs in the hud's own environment, so the log it appends to is the same global the
    // fixture reads.
    auto run = [&](const char* code) {
        ASSERT_TRUE(host.engine().run(host.module("hud")->environment, code, "test", error))
            << error;
    };
    // A capture takes the next press and characters; a button press ends it.
    run("kr.input.capture(function(k) log = log .. 'key ' .. tostring(k) .. ';' end)");
    // The key press is reported with its modifier as Ctrl+K and uses the capture up, so the
    // character that follows finds none and is not taken.
    EXPECT_TRUE(view->routeEvent(keyDown('K', kr::input::kCtrl)));
    InputEvent typed = event(EventType::Character, 0, 0, 0);
    typed.character = 'k';
    EXPECT_FALSE(view->routeEvent(typed)) << "no capture left";
    run("kr.input.capture(function(k) log = log .. 'key ' .. tostring(k) .. ';' end)");
    // With a fresh capture the character is swallowed without a report and the capture stays open.
    // The button press then ends it, and the callback gets nil.
    EXPECT_TRUE(view->routeEvent(typed));
    view->routeEvent(event(EventType::ButtonDown, 400, 250, 0));
    view->routeEvent(event(EventType::ButtonUp, 400, 250, 0));
    EXPECT_EQ(log(), "key Ctrl+K;key nil;");
    // A steering module hears the arrows and the player does not walk.
    run("kr.input.steer(function(way, ctrl) log = log .. 'way ' .. tostring(way) .. ' ' .. "
        "tostring(ctrl) .. ';' end)");
    const kr::MapScene::Position before = view->scene->position();
    // Twenty frames with the same arrow give one entry, because the steering callback is called on
    // a change of direction or Ctrl and not on each frame. Setting Ctrl adds a second entry and
    // clearing the arrows a third, with nil for no direction.
    view->robotFlow.robotArrows.dx = 1;
    for (int i = 0; i < 20; ++i) frame();
    view->robotFlow.robotArrows.ctrl = true;
    frame();
    view->robotFlow.robotArrows = {};
    frame();
    EXPECT_EQ(log(), "way 1 false;way 1 true;way nil false;");
    EXPECT_EQ(view->scene->position().x, before.x);
    // Held arrows steer, but not while a text input has the keyboard focus.
    view->robotFlow.robotKeys.set(std::size_t(key::kRight));
    // The key stays held while the focus changes. Nothing is heard during the focused frame, and
    // direction 1 is reported on the first frame after the focus is gone.
    view->ui.focus(element("hud", "i"));
    frame();
    EXPECT_EQ(log(), "") << "arrows in a focused input steer";
    view->ui.setFocus(nullptr);
    frame();
    view->robotFlow.robotKeys.reset();
    frame();
    EXPECT_EQ(log(), "way 1 false;way nil false;");
    view->online = true;
    // A steering module also takes the arrows away from turning, so Ctrl+Up is declined although
    // the view is online.
    EXPECT_FALSE(view->routeEvent(keyDown(key::kUp, kr::input::kCtrl))) << "steered arrows";
    view->online = false;
}

TEST_F(MapInput, EscapeClosesTheTopWindowElseTellsTheModules) {
    // The rows run in order on one view and build on each other. Shift+Escape and a repeat leave
    // both windows open, two plain presses close one each, and the third finds none left, so it
    // goes to the modules as the escape event. The key's release does nothing.
    const struct {
        InputEvent e;
        bool taken;
        const char* logged;
        int windowsShown;
    } cases[] = {
        {keyDown(key::kEscape, kr::input::kShift), false, "", 2},
        {keyDown(key::kEscape, 0, 1), false, "", 2},
        {keyDown(key::kEscape), true, "", 1},
        {keyDown(key::kEscape), true, "", 0},
        {keyDown(key::kEscape), true, "escape;", 0},
        {event(EventType::KeyUp, 0, 0, key::kEscape), false, "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view->escape(c.e), c.taken);
        EXPECT_EQ(log(), c.logged);
        EXPECT_EQ(int(element("hud", "w").shown) + int(element("bag", "b").shown), c.windowsShown);
    }
}

TEST_F(MapInput, WalkLettersGiveWayToOptionsActionsAndModifiers) {
    // Losing the focus makes the view forget its held keys, so each call starts from an empty set
    // and the listed keys are the ones held afterwards.
    auto hold = [&](std::initializer_list<std::int32_t> keys) {
        view->routeEvent(event(EventType::FocusLost, 0, 0, 0));
        for (std::int32_t k : keys) view->routeEvent(keyDown(k));
    };
    std::string error;
    auto setOption = [&](bool on) {
        ASSERT_TRUE(view->host->settings.set("client", "walkLetters",
                                             kw::script::Value::fromBool(on), error))
            << error;
    };
    hold({'W'});
    // The second argument is the direction asked about: W answers for 0, D for 1, S for 2 and A
    // for 3.
    EXPECT_TRUE(view->walkLetters(nullptr, 0));
    EXPECT_FALSE(view->walkLetters(nullptr, 1));
    hold({'D', key::kCtrl});
    EXPECT_FALSE(view->walkLetters(nullptr, 1));
    hold({'A', key::kAlt});
    EXPECT_FALSE(view->walkLetters(nullptr, 3));
    hold({key::kDown, key::kCtrl});
    EXPECT_TRUE(view->walkLetters(nullptr, 2)) << "the arrow walks in every case";
    setOption(false);
    hold({'S'});
    EXPECT_FALSE(view->walkLetters(nullptr, 2));
    // S is still held from before and is not pressed again. The answer turns true because the
    // option is read at each question, not when the key goes down.
    setOption(true);
    EXPECT_TRUE(view->walkLetters(nullptr, 2));
    // The action is bound to plain S with no modifiers. S is still held, so declaring the action
    // is the one change between true above and false below.
    kr::script::Actions::Action bound;
    bound.name = "sit";
    bound.defaultChord = {'S', 0};
    bound.slots[0] = {'S', 0};
    std::string warning;
    ASSERT_TRUE(view->host->actions.declare(bound, std::nullopt, error, warning)) << error;
    EXPECT_FALSE(view->walkLetters(nullptr, 2)) << "an action has the plain key";
}

TEST_F(MapInput, MinimapSpotsMarksAndWhatAnUnloadingModuleLeaves) {
    const kr::MapScene::Position p = view->scene->position();
    // The x and y attributes count only as a pair of whole numbers. If one is absent or has
    // trailing text, as in 100a, both fall back to the player's position. The floor is judged on
    // its own: 3 is kept beside a bad x, and the text x falls back to the player's floor. Negative
    // numbers are accepted.
    const struct {
        const char *x, *y, *z;
        std::int32_t wx, wy, wz;
    } spots[] = {
        {"100", "200", nullptr, 100, 200, p.floor},
        {"100", nullptr, nullptr, p.x, p.y, p.floor},
        {"100a", "200", "3", p.x, p.y, 3},
        {"-4", "0", "x", -4, 0, p.floor},
    };
    for (const auto& s : spots) {
        auto e = kr::ui::Element::make("minimap");
        if (s.x) e->attributes.set("x", s.x);
        if (s.y) e->attributes.set("y", s.y);
        if (s.z) e->attributes.set("z", s.z);
        std::int32_t x = 0, y = 0, z = 0;
        ASSERT_TRUE(view->mapFlow.pickAt(*e, x, y, z));
        EXPECT_EQ(x, s.wx) << s.x;
        EXPECT_EQ(y, s.wy) << s.x;
        EXPECT_EQ(z, s.wz) << s.x;
    }
    // The expected reach equals 2 * t / p cut to a whole number, for instance 2 * 4 / 3 = 2 and 2
    // * 1 / 8 = 0. A p of 0 gives the same as 1, so there is no division by zero.
    const struct {
        std::int32_t p, t, reach;
    } reaches[] = {{4, 2, 1}, {1, 1, 2}, {8, 1, 0}, {2, 8, 8}, {3, 4, 2}, {0, 1, 2}};
    for (const auto& r : reaches)
        EXPECT_EQ(View::markReach({r.p, r.t, 0, 0}), r.reach) << r.p << " " << r.t;

    kr::script::Host& host = *view->host;
    std::string error;
    // Each module sets two marks, the hud first and then the bag, so four exist before the unload.
    for (const char* module : {"hud", "bag"})
        ASSERT_TRUE(host.engine().run(host.module(module)->environment,
                                      "kr.minimap.mark({ x = 1060 }) kr.minimap.mark({})", "test",
                                      error))
            << error;
    // The ids are read while both modules are loaded, as the checks after the unload still need
    // the hud's.
    const std::int32_t hud = host.moduleId("hud"), bag = host.moduleId("bag");
    view->scene->setGroundPictures(hud, {kr::MapScene::GroundPicture{}});
    view->scene->setGroundPictures(bag, {kr::MapScene::GroundPicture{}});
    kr::ui::Element& mm = element("hud", "mm");
    EXPECT_EQ(view->mapFlow.markUnder(mm, 1060, 1056, 7), 3) << "the newest near";
    // Marks and ground pictures are kept by owner. Unloading the hud must drop its two marks and
    // its pictures and leave the bag's untouched.
    host.unloadModule("hud");
    ASSERT_EQ(view->minimap->marks().size(), 2u);
    for (const auto& m : view->minimap->marks()) EXPECT_EQ(m.owner, bag);
    EXPECT_EQ(view->scene->groundPictures().count(hud), 0u);
    EXPECT_EQ(view->scene->groundPictures().count(bag), 1u);
}

TEST_F(MapInput, AStillMinimapUploadsOnceAndAMoveUploadsAgain) {
    frame();
    // The starting count is a lower bound, since SetUp has already drawn a frame. What matters is
    // the difference from here on: none over three still frames, exactly one after the jump.
    const std::uint64_t first = view->mapFlow.minimapPlace().uploads;
    EXPECT_GE(first, 1u);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(view->mapFlow.minimapPlace().uploads, first);
    view->scene->jumpTo(1090, 1070, 7);
    frame();
    EXPECT_EQ(view->mapFlow.minimapPlace().uploads, first + 1);
}

TEST(MapPalette, TheMarkColoursAreTheWebSafeCube) {
    // The 216 colours of the cube listed red first, then green, then blue.
    const char* levels[6] = {"00", "33", "66", "99", "CC", "FF"};
    std::vector<std::string> webSafe;
    // Blue changes fastest, so the index is 36 * red + 6 * green + blue in levels. Index 10 is 0,
    // 1, 4, which gives 0033CC.
    for (const char* r : levels)
        for (const char* g : levels)
            for (const char* b : levels) webSafe.push_back(std::string(r) + g + b);
    const std::vector<kr::render::Color> colors = kr::app::mapColorsOf(nullptr);
    ASSERT_EQ(colors.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) {
        const kr::render::Color c = colors[i];
        char hex[8];
        // Red sits in the lowest byte of a colour and alpha in the highest, so the bytes are
        // printed from low to high to get the usual RRGGBB text.
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        // The cube has 216 entries and the table 256, so indices from 216 on start over at black:
        // 226 repeats 10.
        EXPECT_EQ(hex, webSafe[i % 216]) << i;
        EXPECT_EQ(c >> 24, 0xFFu) << i;
    }
    // The demo data's "mapcolor" table recolours some indices; the rest stay.
    std::string error;
    // The pack key is loaded before the pack is opened.
    ASSERT_TRUE(kw::loadPackKey(demoview::source("pack.key"), error)) << error;
    kw::data::Pack data;
    ASSERT_TRUE(data.open(built("data.pack"), error, true)) << error;
    const std::vector<kr::render::Color> demo = kr::app::mapColorsOf(&data);
    // The value reads as blue, green, red after the alpha byte, so 2a5c9a is stored as FF9A5C2A.
    EXPECT_EQ(demo[10], 0xFF9A5C2Au) << "#2a5c9a";
    EXPECT_EQ(demo[210], 0xFF4AD8E8u) << "#e8d84a";
    EXPECT_EQ(demo[11], colors[11]);
    // Index 226 shares its cube colour with the recoloured 10 and yet keeps it, so the table
    // applies to single indices and does not carry over to the repeated part.
    EXPECT_EQ(demo[226], colors[226]);
}

} // namespace
