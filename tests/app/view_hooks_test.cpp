// What each kind of run gives interface modules: which kr functions and
// interface hooks exist (robot or windowed, with or without the asset pack,
// data pack and map), picture percents of the interface scale, frame capture
// names and files, the robot's queued input, the tokens flag against the
// blur, and the eased tone of the world.
#include "app/robot_run.hpp"
#include "app/view.hpp"
#include "gameapi/effect_functions.hpp"
#include "gameapi/game_api.hpp"
#include "gameapi/robot_functions.hpp"
#include "script/host.hpp"
#include "tests/app/demo_view_fixture.hpp"
#include "ui/thing.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using kr::app::Arguments;
using kr::app::View;
using kr::app::ViewRobot;

// Logs the names of this list that exist, as one "script: [probe] have ..." line.
constexpr const char* kProbe = R"(
local names = {'robot.click', 'robot.capture', 'data.item', 'data.matches', 'fx.look', 'fx.at',
  'fx.screen', 'sky.tone', 'world.tag', 'world.clearTexts', 'tr', 'setLang', 'game.move',
  'self', 'trade.request', 'audio.play'}
local have = {}
for _, n in ipairs(names) do
  local t, f = n:match('^(%a+)%.(%a+)$')
  local v
  if t then v = kr[t] and kr[t][f] else v = kr[n] end
  if v then have[#have + 1] = n end
end
kr.log('have ' .. table.concat(have, ' '))
)";

std::set<std::string> haveLine(const std::string& out) {
    const std::string mark = "script: [probe] have ";
    std::set<std::string> names;
    const std::size_t at = out.find(mark);
    if (at == std::string::npos) return names;
    std::istringstream words(out.substr(at + mark.size(), out.find('\n', at) - at - mark.size()));
    for (std::string w; words >> w;) names.insert(w);
    return names;
}

class ViewHooks : public demoview::Fixture {
  protected:
    ViewHooks() : Fixture({.width = 320, .height = 200, .scratch = "kr-view-hooks"}) {}

    // Loads a fresh view, its standard output into `out`; false (reported
    // with its error lines) when it fails.
    [[nodiscard]] bool loadFresh(std::string* out = nullptr) {
        view = std::make_unique<View>();
        demoview::Output output;
        std::string err;
        const bool ok = Fixture::load(err);
        if (out) *out = output.take();
        EXPECT_TRUE(ok) << err;
        return ok;
    }
};

TEST_F(ViewHooks, RunKindsGiveTheirFunctionsAndHooks) {
    const std::set<std::string> everyRun = {
        "fx.look",          "fx.at", "fx.screen", "sky.tone",  "world.tag", "data.matches",
        "world.clearTexts", "tr",    "setLang",   "game.move", "audio.play"};
    struct Case {
        const char* what;
        bool robot, pack, map, data;
        std::set<std::string> more; // beyond everyRun
    };
    const Case cases[] = {
        {"robot, map, data", true, true, true, true, {"robot.click", "robot.capture", "data.item"}},
        {"robot, map, no data", true, true, true, false, {"robot.click", "robot.capture"}},
        {"robot, pack, no map",
         true,
         true,
         false,
         true,
         {"robot.click", "robot.capture", "data.item"}},
        {"robot, screens only",
         true,
         false,
         false,
         true,
         {"robot.click", "robot.capture", "data.item"}},
        {"windowed, map, data", false, true, true, true, {"data.item"}},
    };
    const Arguments base = args;
    for (const Case& c : cases) {
        args = base;
        args.run.robot = c.robot;
        if (!c.pack) args.files.pack.clear();
        if (!c.map) args.files.map.clear();
        if (!c.data) args.files.data.clear();
        args.files.modules = {module("probe", kProbe)};
        std::set<std::string> expected = everyRun;
        expected.insert(c.more.begin(), c.more.end());
        std::string out;
        EXPECT_TRUE(loadFresh(&out)) << c.what;
        EXPECT_EQ(haveLine(out), expected) << c.what;
        ASSERT_TRUE(view->gameApi) << c.what;
        EXPECT_EQ(bool(view->ui.drawHooks.drawThing), c.pack) << c.what;
        EXPECT_EQ(bool(view->gameApi->objectInfo), c.pack) << c.what;
        EXPECT_EQ(bool(view->ui.hooks.itemText), c.data) << c.what;
        // A robot run keeps copies inside the interface view; a windowed run
        // goes to the system clipboard, which has no video to hold it here.
        std::string pasted;
        view->ui.hooks.writeClipboard("kept");
        EXPECT_EQ(view->ui.hooks.readClipboard(pasted) && pasted == "kept", c.robot) << c.what;
        EXPECT_EQ(bool(view->robotFlow.robotHands()), c.robot) << c.what;
        EXPECT_EQ(bool(view->gameApi->viewpoint), c.map) << c.what;
        EXPECT_EQ(bool(view->gameApi->tileQuery), c.map) << c.what;
        EXPECT_TRUE(view->ui.hooks.markers && view->ui.hooks.translate) << c.what;
        EXPECT_EQ(view->hooks.dataMatch(), -1) << c.what << ": offline";
    }
}

TEST(PicturePercent, FromTheInterfaceScale) {
    const std::pair<float, int> cases[] = {{1.0f, 100}, {1.25f, 125}, {1.333f, 133},
                                           {1.5f, 150}, {2.0f, 200},  {0.994f, 99}};
    for (auto [scale, percent] : cases) EXPECT_EQ(View::picturePercent(scale), percent) << scale;
}

TEST(CaptureNames, RelativeWithoutParentParts) {
    const std::pair<const char*, bool> cases[] = {
        {"a.krcp", true},       {"shots/a.krcp", true}, {"..a.krcp", true},     {"", false},
        {"/tmp/a.krcp", false}, {"../a.krcp", false},   {"a/../b.krcp", false}, {"shots/..", false},
        {"./a.krcp", true},
    };
    for (auto [name, allowed] : cases)
        EXPECT_EQ(ViewRobot::captureNameAllowed(name), allowed) << name;
}

// The whole robot run: two captures asked in one frame give two files of
// that frame; a refused name is a script error and writes nothing.
TEST_F(ViewHooks, TwoCapturesInOneFrame) {
    args.run.frames = 5;
    args.run.width = 160;
    args.run.height = 100;
    args.files.modules = {module("probe", R"(
local n = 0
kr.on('frame', function()
  n = n + 1
  if n == 3 then
    kr.robot.capture('one.krcp')
    kr.robot.capture('sub-two.krcp')
    kr.log('refused ' .. tostring(not pcall(kr.robot.capture, '../out.krcp')))
  end
end)
)")};
    // The run works one folder down, so that a capture let out by ".." would
    // still land in the scratch folder.
    const fs::path run = root / "run", was = fs::current_path();
    fs::create_directories(run);
    fs::current_path(run);
    testing::internal::CaptureStdout();
    const kr::app::ExitCode code = kr::app::runRobot(args);
    const std::string out = testing::internal::GetCapturedStdout();
    fs::current_path(was);
    EXPECT_EQ(code, kr::app::ExitCode::Success) << out;
    EXPECT_NE(out.find("robot: frame 2 kept in one.krcp\n"), std::string::npos) << out;
    EXPECT_NE(out.find("robot: frame 2 kept in sub-two.krcp\n"), std::string::npos) << out;
    EXPECT_NE(out.find("script: [probe] refused true"), std::string::npos) << out;
    std::size_t kept = 0;
    for (std::size_t at = 0; (at = out.find(" kept in ", at)) != std::string::npos; ++at) ++kept;
    EXPECT_EQ(kept, 2u) << "the list is empty for later frames";
    EXPECT_GT(fs::file_size(run / "one.krcp"), 0u);
    EXPECT_EQ(fs::file_size(run / "one.krcp"), fs::file_size(run / "sub-two.krcp"));
    EXPECT_FALSE(fs::exists(root / "out.krcp"));
}

TEST_F(ViewHooks, RobotHandsReachTheNextFrame) {
    args.files.modules = {module("probe", R"(
local n = 0
kr.on('frame', function()
  n = n + 1
  if n == 1 then kr.robot.arrows(1, 0, 'ctrl'); kr.robot.key('ctrl+a') end
  local m = kr.robot.map()
  if m then kr.log('map', m.firstFloor, m.progress, m.steps, kr.map.pointer() == nil)
  else kr.log('no map') end
end)
)")};
    ASSERT_TRUE(loadFresh());
    testing::internal::CaptureStdout();
    frameAt(0);
    frameAt(1 / 60.0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The map as the first frame drew it; offline the pointer names nothing.
    EXPECT_NE(
        out.find("script: [probe] map " + std::to_string(view->scene->firstFloor()) + " 1 0 true"),
        std::string::npos)
        << out;
    EXPECT_TRUE(view->robotFlow.robotInput.empty());
    view->robotFlow.takeRobotHands();
    ASSERT_EQ(view->robotFlow.robotInput.size(), 2u);
    EXPECT_EQ(view->robotFlow.robotInput[0].type, kr::input::EventType::KeyDown);
    EXPECT_EQ(view->robotFlow.robotInput[0].code, 'A');
    EXPECT_EQ(view->robotFlow.robotArrows.dx, 1);
    EXPECT_TRUE(view->robotFlow.robotArrows.ctrl);
    EXPECT_TRUE(view->robotFlow.robotHands()->queue.empty());
    view->robotFlow.robotInput.clear();
    view->robotFlow.takeRobotHands();
    EXPECT_TRUE(view->robotFlow.robotInput.empty()); // taken once

    args.files.pack.clear(); // no map: kr.robot.map gives nil
    ASSERT_TRUE(loadFresh());
    testing::internal::CaptureStdout();
    frameAt(0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("script: [probe] no map"),
              std::string::npos);
}

TEST_F(ViewHooks, TokensFlagHoldsTheBlurOff) {
    ASSERT_TRUE(loadFresh());
    std::string error;
    ASSERT_TRUE(
        view->host->settings.set("client", "blur", kr::script::Value::fromBool(true), error));
    view->applyOption("blur");
    EXPECT_TRUE(device.blur());
    view->host->onTokens(true);
    EXPECT_FALSE(device.blur());
    view->applyOption("blur"); // the option alone does not bring it back
    EXPECT_FALSE(device.blur());
    view->host->onTokens(false);
    EXPECT_TRUE(device.blur());
    ASSERT_TRUE(
        view->host->settings.set("client", "blur", kr::script::Value::fromBool(false), error));
    view->applyOption("blur");
    view->host->onTokens(false);
    EXPECT_FALSE(device.blur());
}

// A second load makes a new host; every function reaches the new contexts.
TEST_F(ViewHooks, ALoadAgainOffersOverTheNewHost) {
    args.files.modules = {module("probe", R"(
kr.on('frame', function()
  kr.robot.key('a')
  kr.fx.screen('flash')
  kr.sky.tone({ lift = 0.5 })
  kr.log('again', kr.tr('%d of %d', 3, 7), kr.lang(), kr.data.matches() == nil)
end)
)")};
    ASSERT_TRUE(loadFresh());
    frameAt(0);
    demoview::Output output;
    ASSERT_TRUE(view->loadInterface(args.files.ui, args.files.modules));
    frameAt(1);
    frameAt(2);
    const std::string out = output.take();
    EXPECT_NE(out.find("script: [probe] again 3 of 7 pt true"), std::string::npos) << out;
    EXPECT_EQ(view->scriptErrors, 0u) << out;
    ASSERT_TRUE(view->robotFlow.robotHands());
    EXPECT_EQ(view->robotFlow.robotHands()->queue.size(), 4u); // two frames of the new host
    EXPECT_FLOAT_EQ(view->hooks.sceneSite().tone.lift, 0.5f);
}

// The interface's game object hooks over the demo data and sprites.
TEST_F(ViewHooks, GameObjectsInTheInterface) {
    ASSERT_TRUE(loadFresh());
    struct Tip {
        unsigned id, count;
        std::string text;
    };
    const Tip tips[] = {
        {140, 2, "Gold coins (2)\nThe coin of the realm."},
        {100, 1, "Grass"},
        {9999, 1, ""},
    };
    for (const Tip& t : tips) EXPECT_EQ(view->ui.hooks.itemText(t.id, t.count), t.text) << t.id;

    // Quads of the frame that draws the thing (pages load as they are asked).
    auto quads = [&](kr::ui::Thing thing) {
        for (int i = 0; i < 3; ++i) {
            view->sprites.nextFrame();
            device.beginFrame(0xFF000000);
            view->ui.drawHooks.drawThing(device, thing, {10, 10, 64, 64});
            device.endFrame();
        }
        return device.frameStats().quads;
    };
    kr::ui::Thing coins;
    coins.id = 140;
    EXPECT_GT(quads(coins), 0u);
    coins.crop = true;
    EXPECT_GT(quads(coins), 0u);
    kr::ui::Thing unknown;
    unknown.id = 65000;
    EXPECT_EQ(quads(unknown), 0u);

    // No marks: the four shapes of the player's tile.
    std::vector<kr::ui::CanvasShape> shapes;
    view->ui.hooks.markers(shapes);
    EXPECT_EQ(shapes.size(), 4u);
}

// A creature in a slot is drawn in the cover effect it wears: here a look
// that veils it in green.
TEST_F(ViewHooks, ACreatureInASlotWearsItsCover) {
    args.files.modules = {module("probe", "kr.fx.look(77, { veil = '#00FF00' })")};
    ASSERT_TRUE(loadFresh());
    struct Drawn {
        std::uint64_t quads = 0;
        int green = 0; // pixels of the veil's colour
    };
    auto drawn = [&](std::uint16_t worn) {
        kr::ui::Thing walker;
        walker.kind = kr::ui::Thing::Kind::Creature;
        walker.id = 1;
        walker.worn = worn;
        for (int i = 0; i < 3; ++i) { // pages load as they are asked
            view->sprites.nextFrame();
            device.beginFrame(0xFF000000);
            view->ui.drawHooks.drawThing(device, walker, {10, 10, 64, 64});
            device.endFrame();
        }
        Drawn d{device.frameStats().quads, 0};
        std::vector<std::uint8_t> pixels;
        EXPECT_TRUE(device.readPixels(pixels));
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
            if (pixels[i] < 60 && pixels[i + 1] > 180 && pixels[i + 2] < 60) ++d.green;
        return d;
    };
    const Drawn bare = drawn(0), worn = drawn(77);
    ASSERT_GT(bare.quads, 0u);
    EXPECT_GT(worn.quads, bare.quads);
    EXPECT_GT(worn.green, bare.green + 50) << bare.green;
}

// kr.fx.screen's flash lies over the map at its level of the frame.
TEST_F(ViewHooks, TheFlashIsPaintedAtItsLevel) {
    ASSERT_TRUE(loadFresh());
    ASSERT_TRUE(view->hooks.effects());
    auto red = [&](double since) {
        view->now = 50;
        view->hooks.effects()->flashStart = 50 - since;
        view->hooks.effects()->flashMillis = 120;
        device.beginFrame(0xFF000000);
        view->hooks.paintFlash(device);
        device.endFrame();
        std::vector<std::uint8_t> pixels;
        EXPECT_TRUE(device.readPixels(pixels));
        return pixels.empty() ? -1 : int(pixels[0]);
    };
    EXPECT_NEAR(red(0.024), 220 * 71 / 255, 2); // the peak, alpha 71
    EXPECT_NEAR(red(0.012), 220 * 36 / 255, 2);
    EXPECT_EQ(red(0.2), 0);
}

TEST_F(ViewHooks, TheWorldToneEasesTowardTheScripts) {
    args.files.modules = {module("probe", "kr.sky.tone({ multiply = {2, 1, 1}, vignette = 0.5 })")};
    ASSERT_TRUE(loadFresh());
    EXPECT_FLOAT_EQ(view->hooks.sceneSite().tone.multiply[0], 2.0f);
    view->now = view->lastGrade = 100;
    view->now += 0.1;
    const kr::render::Device::Grade first = view->worldGrade(0, 0, 100, 100);
    EXPECT_NEAR(first.tone[0], 1.0f + 0.2f * 0.33f, 1e-4);
    EXPECT_NEAR(first.vignette, 0.5f * 0.2f * 0.33f, 1e-4);
    for (int i = 0; i < 200; ++i) {
        view->now += 0.5;
        view->worldGrade(0, 0, 100, 100);
    }
    const kr::render::Device::Grade settled = view->worldGrade(0, 0, 100, 100);
    EXPECT_FLOAT_EQ(settled.tone[0], 2.0f);
    EXPECT_FLOAT_EQ(settled.tone[1], 1.0f);
    EXPECT_NEAR(settled.vignette, 0.5f, 1e-5);
}

} // namespace
