// The interface of the application object over the demo world on a headless
// device: the failure line of each loading step, an empty interface that
// draws and counts its events, and modules that start, fail or report errors.
#include "app/view.hpp"
#include "base/pack.hpp"
#include "script/host.hpp"
#include "tests/app/demo_view_fixture.hpp"
#include "tools/packer/lib/pack_writer.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using kr::app::Arguments;
using kr::app::View;

using demoview::writeFile;

class InterfaceView : public demoview::Fixture {
  public:
    // The device keeps the fixture's default size, which the screen size test below expects to be
    // 640x360.
    InterfaceView() : Fixture({.scratch = "kr-view-ui"}) {}
};

// A failed load must leave exactly one line that names the step, and an interface not marked as
// loaded.
TEST_F(InterfaceView, EachFailingStepPrintsItsLine) {
    struct Case {
        const char* what;
        // A plain function pointer cannot hold captures, so each edit gets the fixture as its
        // parameter.
        void (*edit)(InterfaceView&);
        std::string line;
    };
    const Case cases[] = {
        {"no base.krss", [](InterfaceView& t) { t.args.files.ui = (t.root / "none").string(); },
         "ui: cannot read base.krss in "},
        {"bad base.krss",
         [](InterfaceView& t) {
             // The file can be read but its rule breaks off after the colon, so the line comes
             // from the parser and not from the reading step.
             writeFile(t.root / "bad" / "base.krss", "window { color: ");
             t.args.files.ui = (t.root / "bad").string();
         },
         "ui: base.krss, "},
        {"options file is a folder",
         [](InterfaceView& t) {
             // A folder stands at the options file's path, so the path exists but cannot be read
             // as a file.
             fs::create_directories(t.root / "folder.cfg");
             t.args.files.settings = (t.root / "folder.cfg").string();
         },
         "settings: "},
        {"missing module",
         [](InterfaceView& t) {
             // The first module is sound, which shows that one bad module later in the list is
             // enough to fail the load.
             t.args.files.modules = {t.module("good", ""), (t.root / "gone").string()};
         },
         "module " + (fs::temp_directory_path().string())},
    };
    for (const Case& c : cases) {
        // The edits change the shared arguments. They are put back at the end of the pass, so each
        // case fails for its own reason alone.
        const Arguments saved = args;
        c.edit(*this);
        view = std::make_unique<View>();
        std::string err;
        EXPECT_FALSE(load(err)) << c.what;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << c.what << ": " << err;
        // The first line break must be the last character. An empty text would pass here, as both
        // sides wrap to the same value, but the prefix check above catches it.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": one line: " << err;
        EXPECT_FALSE(view->uiLoaded) << c.what;
        args = saved;
    }
}

TEST_F(InterfaceView, AnEmptyInterfaceLoadsAndDraws) {
    std::string err;
    ASSERT_TRUE(load(err)) << err;
    EXPECT_TRUE(view->uiLoaded);
    ASSERT_TRUE(view->host);
    EXPECT_TRUE(view->scene);
    EXPECT_EQ(view->describeScene().find("stand-in"), std::string::npos);
    for (int frame = 0; frame < 3; ++frame) frameAt(frame / 60.0);
    EXPECT_EQ(view->scriptErrors, 0u);
    // Each drawn frame records one script time, even with no module loaded.
    EXPECT_EQ(view->phaseTimes.scripts.size(), 3u);

    // Without a world the interface still loads over the plain background.
    view = std::make_unique<View>();
    // Dropping the pack alone takes the scene away; the other arguments stay as they were.
    args.files.pack.clear();
    ASSERT_TRUE(load(err)) << err;
    EXPECT_TRUE(view->uiLoaded);
    EXPECT_FALSE(view->scene);
    frameAt(0);
}

// The demo core pack without its font "ui" at 16 pixels.
std::string coreWithoutUi16(const fs::path& folder) {
    kw::PackReader core;
    // Google Test's ASSERT macros return without a value, so a helper that returns a string has to
    // use EXPECT.
    EXPECT_TRUE(core.open(demoview::built("core.pack")));
    kw::packer::PackWriter w;
    std::string error;
    for (const kw::PackEntry& e : core.entries) {
        kw::Bytes bytes;
        // An entry that cannot be read is left out as well, without a failure of its own.
        if (e.name == "font/ui/16" || !core.readEntry(e, bytes)) continue;
        EXPECT_TRUE(w.add(e.name, e.kind, bytes, {}, error)) << error;
    }
    const std::string path = (folder / "core-no-ui16.pack").string();
    EXPECT_TRUE(w.write(path, false, error)) << error;
    return path;
}

// Screens without a world (no --pack, or --pack alone) open the core pack's
// fonts and pictures, and are refused without them.
TEST_F(InterfaceView, ScreensWithoutAWorldNeedTheCorePack) {
    const std::string noUi16 = coreWithoutUi16(root);
    // With no map and no creatures there is no world to build, so a pack given on its own still
    // leads to screens only.
    args.files.map.clear();
    args.world.creatures.clear();
    for (const bool withPack : {false, true}) {
        const char* what = withPack ? "--pack alone" : "no --pack";
        if (!withPack) args.files.pack.clear();
        view = std::make_unique<View>();
        std::string err;
        ASSERT_TRUE(load(err)) << what << ": " << err;
        EXPECT_FALSE(view->scene) << what;
        EXPECT_TRUE(view->fonts.find("ui", 16)) << what;
        EXPECT_TRUE(view->images.get("button", 100)) << what;
        frameAt(0);

        // The three bad values are no core pack, a pack of another kind, and a core pack that
        // lacks one needed size. All three must end in the same line.
        for (const std::string& core : {std::string(), demoview::built("data.pack"), noUi16}) {
            view = std::make_unique<View>();
            const std::string saved = args.files.core;
            args.files.core = core;
            EXPECT_FALSE(load(err)) << what << ", core " << core;
            // One string serves all these loads, so comparing it whole also shows that no earlier
            // line is left in it.
            EXPECT_EQ(err, "core: screens need the fonts of a core pack (--core)\n")
                << what << ", core " << core;
            EXPECT_FALSE(view->uiLoaded) << what;
            args.files.core = saved;
        }
        // The first pass cleared the pack. It is set again for the second pass and for the world
        // load after the loop.
        args.files.pack = demoview::built("demo.pack");
    }
    // A world needs the sizes the map draws with as well.
    args.files.map = demoview::built("demo.kwmp");
    // The same incomplete core pack now fails with another line, one that names the file, because
    // a world is asked for.
    args.files.core = noUi16;
    view = std::make_unique<View>();
    std::string err;
    EXPECT_FALSE(load(err));
    EXPECT_EQ(err, "core: cannot read the fonts of " + noUi16 + "\n");
}

TEST_F(InterfaceView, ModulesStartAndTheirErrorsAreCounted) {
    // The first module checks the offered functions while its entry script runs; the second raises
    // its error only in a frame, so both count as loaded.
    args.files.modules = {module("greeter",
                                 "kr.on('frame', function() greeted = true end)\n"
                                 "assert(kr.audio.play and kr.game.move, 'not offered')"),
                          module("faulty", "kr.on('frame', function() error('boom') end)")};
    std::string err;
    demoview::Output output;
    const bool ok = load(err);
    ASSERT_TRUE(ok) << err;
    ASSERT_TRUE(view->host->isLoaded("greeter"));
    ASSERT_TRUE(view->host->isLoaded("faulty"));
    frameAt(0);
    const std::string out = output.take();
    EXPECT_NE(out.find("script: [faulty] error: "), std::string::npos) << out;
    // One frame ran and one handler failed in it. The other module's handler adds nothing to the
    // count.
    EXPECT_EQ(view->scriptErrors, 1u) << out;
}

// kr.ui.screen gives the frame's size in interface units from the entry
// script on: at load, in a timer of the first frame and in its frame event.
TEST_F(InterfaceView, TheScreenSizeIsKnownFromTheEntryScript) {
    // The three globals hold the size at load, in the timer and in the frame event. The last keeps
    // its first value, so later frames could not hide a wrong one.
    args.files.modules = {module("sizes", R"(
        local function size() local s = kr.ui.screen() return ('%dx%d'):format(s.w, s.h) end
        atLoad = size()
        kr.after(0, function() atTimer = size() end)
        kr.on('frame', function() atFrame = atFrame or size() end)
    )")};
    for (const float scale : {1.0f, 2.0f}) {
        args.interface.uiScale = scale;
        // Interface units are pixels over the scale, so 640x360 at scale 2 gives 320x180.
        const std::string size = scale == 1 ? "640x360" : "320x180";
        view = std::make_unique<View>();
        std::string err;
        ASSERT_TRUE(load(err)) << err;
        frameAt(0);
        EXPECT_EQ(take("sizes", "atLoad"), size) << scale;
        EXPECT_EQ(take("sizes", "atTimer"), size) << scale;
        EXPECT_EQ(take("sizes", "atFrame"), size) << scale;
    }
}

TEST_F(InterfaceView, ClientOptionsAreDeclaredWithTheLaunchDefaults) {
    args.interface.lang = "en";
    // A launch zoom of 1 lies below the option's minimum of 2, so the option's value is raised to
    // 2.
    args.world.scale = 1;
    args.interface.noBlur = true;
    std::string err;
    ASSERT_TRUE(load(err)) << err;
    kr::script::Settings& s = view->host->settings;
    // Adding or removing a client option means changing this count.
    EXPECT_EQ(s.namesIn("client").size(), 32u);
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"lang", "en"},          {"zoom", "2"},
        {"blur", "false"},       {"fpsLimit", "144"},
        {"volumeVoice", "100"},  {"colorBlind", "off"},
        {"mapEnhance", "70"},    {"plateBarColor", "health"},
        {"otherEffects", "100"},
    };
    for (const Case& c : cases) EXPECT_EQ(s.get("client", c.name).text(), c.text) << c.name;
    const kr::script::Settings::Option* zoom = s.option("client", "zoom");
    // The pointer is read just below, so a missing option must end the test here.
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->label, "zoom");
    EXPECT_EQ(zoom->minimum, 2);
    EXPECT_EQ(zoom->maximum, 4);
    // The launch zoom of 1 holds although the option reads 2.
    EXPECT_EQ(view->scene->view().scale, 1);
    EXPECT_EQ(view->langOption, "en");
}

TEST_F(InterfaceView, ApplyingOptions) {
    std::string err;
    ASSERT_TRUE(load(err)) << err;
    kr::script::Settings& s = view->host->settings;
    // The store may refuse a value, so that is checked first. Applying the option by hand then
    // shows its effect without drawing a frame.
    auto set = [&](const char* name, kr::script::Value value) {
        std::string error;
        ASSERT_TRUE(s.set("client", name, value, error)) << name << ": " << error;
        view->applyOption(name);
    };
    set("colorBlindStrength", "50");
    // A strength alone turns no filter on. It is kept, and the 50 percent shows as 0.5 once a kind
    // is chosen.
    EXPECT_EQ(view->options.colorBlind, 0);
    set("colorBlind", "protanopia");
    EXPECT_EQ(view->options.colorBlind, 1);
    EXPECT_FLOAT_EQ(view->options.colorBlindStrength, 0.5f);
    set("colorBlind", "off");
    EXPECT_EQ(view->options.colorBlind, 0);

    set("textScale", "125");
    EXPECT_FLOAT_EQ(view->ui.textScale(), 1.25f);
    set("textScale", "90");
    EXPECT_FLOAT_EQ(view->ui.textScale(), 0.9f);

    EXPECT_EQ(view->scene->plateFont, view->fonts.find("ui-bold", 14));
    set("plateText", "250");
    // The percentage scales the font's base size: 14 at 250 percent is 35, and below 16 at 150
    // percent is 24.
    EXPECT_EQ(view->scene->plateFont, view->fonts.find("ui-bold", 35));
    set("numberText", "150");
    EXPECT_EQ(view->scene->numberFont(16), view->fonts.find("ui-bold", 24));

    set("plateBarColor", "red");
    EXPECT_EQ(view->options.plates.plateBarColor, kr::MapScene::barRed);
    set("minLight", 80.0);
    // The least light stays a whole percentage, while the map enhancement becomes a fraction: 40
    // turns into 0.4.
    EXPECT_EQ(view->options.minLight, 80);
    set("mapEnhance", 40.0);
    EXPECT_FLOAT_EQ(view->options.mapEnhance, 0.4f);

    set("volume", 50.0);
    set("volumeMusic", 25.0);
    // Index -1 is the overall volume and 2 the music. The music reads 0.25 and not 0.125, so the
    // two are kept apart and not multiplied here.
    EXPECT_FLOAT_EQ(view->audio.volume(-1), 0.5f);
    EXPECT_FLOAT_EQ(view->audio.volume(2), 0.25f);
    set("muteUnfocused", kr::script::Value::fromBool(true));
    // The flag is set directly, so the volumes must be applied by hand. Muting leaves the stored
    // option alone, which is why 0.5 comes back with the focus.
    view->focused = false;
    view->applyVolumes();
    EXPECT_FLOAT_EQ(view->audio.volume(-1), 0.0f);
    view->focused = true;
    view->applyVolumes();
    EXPECT_FLOAT_EQ(view->audio.volume(-1), 0.5f);

    // A change made through the store reaches the view on the next frame.
    std::string error;
    ASSERT_TRUE(s.set("client", "zoom", 3.0, error)) << error;
    frameAt(0);
    EXPECT_EQ(view->scene->view().scale, 3);
    view->setFullscreen(true);
    view->draw(device);
    EXPECT_TRUE(view->options.fullscreen);
}

// Reduced motion, from the launch option and from the Options toggle, reaches
// the scene whether it fills the frame or draws inside a map view.
TEST_F(InterfaceView, ReducedMotionReachesTheSceneOnEveryPath) {
    // The markup and style are written before the load, because the module opens them from its
    // entry script.
    writeFile(root / "mods/mapper/s.krui", "window#w x=0 y=0 { mapview }");
    writeFile(root / "mods/mapper/s.krss", "mapview { width: 200; height: 120; }");
    for (const bool mapView : {false, true}) {
        const char* what = mapView ? "map view" : "full frame";
        args.files.modules = {module("mapper", mapView ? "kr.ui.open('s')" : "")};
        args.interface.reduceMotion = true;
        view = std::make_unique<View>();
        std::string err;
        ASSERT_TRUE(load(err)) << what << ": " << err;
        frame();
        // This makes sure the pass really took the path it is meant to test.
        EXPECT_EQ(view->ui.hasMapView(), mapView) << what;
        EXPECT_TRUE(view->scene->view().reduceMotion) << what << ", --reduce-motion";
        view->scene->skyFlash(1);
        // A full flash of 1 is held to 0.3 under reduced motion.
        EXPECT_FLOAT_EQ(view->scene->flash(), 0.3f) << what << ": the lightning is dimmer";

        // The toggle reaches the scene by the frame after the one that applies it.
        for (const bool on : {false, true}) {
            // The launch option left reduced motion on, so starting with false makes both toggles
            // real changes.
            ASSERT_TRUE(view->host->settings.set("client", "reduceMotion",
                                                 kr::script::Value::fromBool(on), err))
                << err;
            frame();
            frame();
            EXPECT_EQ(view->scene->view().reduceMotion, on) << what << ", toggled " << on;
        }
    }
}

// A map view of any size in a module's style sheet draws the map, inside the
// largest rectangle the scene draws.
TEST_F(InterfaceView, AMapViewOfAnySizeDrawsTheMap) {
    writeFile(root / "mods/mapper/s.krui", "window#w x=0 y=0 { mapview }");
    // Both sizes fit in a float but are far beyond any integer pixel count. The second pairs an
    // ordinary width with a huge height, so each side has to be limited by itself.
    for (const char* size : {"width: 1e30; height: 1e30", "width: 300; height: 1e38"}) {
        writeFile(root / "mods/mapper/s.krss", std::string("mapview { ") + size + "; }");
        args.files.modules = {module("mapper", "kr.ui.open('s')")};
        view = std::make_unique<View>();
        std::string err;
        ASSERT_TRUE(load(err)) << size << ": " << err;
        frame();
        ASSERT_TRUE(view->ui.hasMapView()) << size;
        // Drawn tiles show that an oversized view is cut down, not skipped.
        EXPECT_GT(view->scene->counters().tiles, 0u) << size;
        // The last two values of the rectangle are its width and height; its position is not
        // limited here.
        for (const float side : view->scene->rect().last<2>())
            EXPECT_LE(side, kr::MapScene::kLargestRect) << size;
    }
}

TEST(MinimapMarks, ReachFromTheGrid) {
    struct Case {
        std::int32_t pixels, tiles, reach;
    };
    // The results fit a mark of 4 / pixels cells, at least one, reaching half its width in tiles,
    // all in whole division. One pixel and 3 tiles give 4 * 3 / 2 = 6; 8 pixels and 1 tile give 1
    // / 2 = 0. Zero pixels count as one, so nothing is divided by zero.
    const Case cases[] = {
        {1, 1, 2}, {0, 1, 2}, {2, 4, 4}, {3, 2, 1}, {4, 8, 4},
        {1, 3, 6}, {4, 2, 1}, {8, 1, 0}, {8, 6, 3},
    };
    for (const Case& c : cases) {
        kr::ui::View::MinimapGrid grid;
        grid.pixelsPerCell = c.pixels;
        grid.tilesPerCell = c.tiles;
        EXPECT_EQ(View::markReach(grid), c.reach) << c.pixels << " px, " << c.tiles << " tiles";
    }
}

TEST_F(InterfaceView, MinimapOnlyWithAScene) {
    std::string err;
    ASSERT_TRUE(load(err)) << err;
    EXPECT_TRUE(view->minimap);
    view = std::make_unique<View>();
    args.files.pack.clear();
    ASSERT_TRUE(load(err)) << err;
    EXPECT_FALSE(view->minimap);
    // The script host keeps its mark function without a minimap, so a caller must not take its
    // presence as a sign of one.
    EXPECT_TRUE(view->host->minimapMark);
}

} // namespace
