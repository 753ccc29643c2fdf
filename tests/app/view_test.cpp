// The application object over the demo content on a headless device:
// loading failures, connection settings, the tick's walking and its online
// steps, grading records, the language and the robot run's helpers.
#include "app/frame_statistics.hpp"
#include "app/robot_run.hpp"
#include "app/view.hpp"
#include "app/windowed_run.hpp"
#include "tests/app/demo_view_fixture.hpp"
#include "tests/assets/asset_fixture.hpp"
#include "tests/thread_count.hpp"
#include "tools/assetbuild/object_table_writer.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using kr::app::Arguments;
using kr::app::View;

using demoview::built;

// The tests share one pattern: change args, call load, then look at view. A test that loads more
// than once puts a fresh View in place before each load, while args keeps its changes unless the
// test restores them.
class DemoView : public demoview::Fixture {
  protected:
    DemoView() : Fixture({}) {}
};

// A pack of 4,000 pages (their objects only): as many slots as it asks for
// are more than a page array holds.
std::string manyPagesPack() {
    const std::string path = krtest::outputPath("app-many-pages.pack");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. After a failed write the path is still returned.
    EXPECT_TRUE(krtest::writePack(
        path, {{"objects", kr::assetbuild::writeObjectTable(krtest::itemPerPage(4000))}}));
    return path;
}

// Each case breaks one launch option of an otherwise good set, so the prefix of the message shows
// which step of loading refused it.
TEST_F(DemoView, FailuresPrintTheirLine) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to a plain function pointer; an edit that
        // captured a local would not compile here.
        void (*edit)(Arguments&);
        const char* line;
    };
    const Case cases[] = {
        {"damaged data", [](Arguments& a) { a.files.data = built("demo.kwmp"); }, "data: "},
        {"damaged assets", [](Arguments& a) { a.files.pack = built("data.pack"); }, "assets: "},
        {"missing map", [](Arguments& a) { a.files.map = built("none.kwmp"); }, "map: "},
        {"bad world map", [](Arguments& a) { a.files.worldmap = built("demo.kwmp"); },
         "worldmap: "},
        {"core without fonts", [](Arguments& a) { a.files.core = built("demo.pack"); },
         "core: cannot read the fonts of "},
        {"short server key",
         [](Arguments& a) {
             a.online.connect = "127.0.0.1:7374";
             a.online.serverKey = "abcd";
         },
         "connect: --server-key takes the 64 hex digits of the server's public key\n"},
        {"port past 65535",
         [](Arguments& a) {
             a.online.connect = "127.0.0.1:65536";
             // A key of full length gets past the key's own check, so the port is what fails.
             // 65536 is one more than 16 bits can hold.
             a.online.serverKey = std::string(64, 'a');
         },
         "connect: the port of --connect is not 0 to 65535\n"},
        {"more pages than the device makes",
         [](Arguments& a) {
             a.files.pack = manyPagesPack();
             // The page count has to be raised along with the pack: 4000 pages are asked for, and
             // the message repeats that number.
             a.world.pages = 4000;
         },
         "assets: no video memory for 4000 sprite pages\n"},
    };
    for (const Case& c : cases) {
        // The edits write straight into the fixture's args, so the copy is put back at the end of
        // the round; otherwise one case's bad path would fail the next.
        Arguments saved = args;
        c.edit(args);
        view = std::make_unique<View>();
        std::string err;
        EXPECT_FALSE(load(err)) << c.what;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(err.rfind(c.line, 0), 0u) << c.what << ": " << err;
        // The first newline must also be the last character. An empty err would pass here, since
        // both sides become npos, but the prefix check above catches it.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.what << ": one line";
        EXPECT_FALSE(view->scene && view->gallery);
        args = saved;
    }
}

// Three loads show what the options choose: a map gives the scene, a pack without a map gives the
// gallery, and neither gives the idle ground. The changes to args add up, so the third load has no
// map either.
TEST_F(DemoView, WhatLoadingMakes) {
    std::string err;
    ASSERT_TRUE(load(err)) << err;
    ASSERT_TRUE(view->scene);
    EXPECT_FALSE(view->gallery);
    EXPECT_EQ(view->scene->view().scale, 2);
    EXPECT_TRUE(view->scene->plateFont);
    EXPECT_TRUE(view->scene->speechFont);
    EXPECT_EQ(view->scene->numberFont(20), view->fonts.find("ui-bold", 20));
    EXPECT_FALSE(view->scene->floorChanges().empty());

    view = std::make_unique<View>();
    args.files.map.clear();
    ASSERT_TRUE(load(err)) << err;
    EXPECT_TRUE(view->gallery);
    EXPECT_FALSE(view->scene);
    EXPECT_EQ(view->describeScene().rfind("items 100-", 0), 0u);

    view = std::make_unique<View>();
    args.files.pack.clear();
    ASSERT_TRUE(load(err)) << err;
    EXPECT_TRUE(view->idle.atlas.id != 0);
    EXPECT_EQ(view->describeScene(), "stand-in scene");
}

TEST_F(DemoView, OfflineKeys) {
    // Sends a key the way a frame does offline: routeEvent records it in robotKeys but returns
    // false, as nothing took it, and offlineKey then acts on it.
    auto press = [&](std::int32_t code) {
        kr::input::InputEvent e;
        e.type = kr::input::EventType::KeyDown;
        e.code = code;
        EXPECT_FALSE(view->routeEvent(e));
        EXPECT_TRUE(view->robotFlow.robotKeys.test(std::size_t(code)));
        view->offlineKey(e);
    };
    std::string err;
    ASSERT_TRUE(load(err)) << err;
    // A smaller floor number is higher up, so Page Up goes from 7 to 6.
    press(kr::input::key::kPageUp);
    EXPECT_EQ(view->scene->camera().floor, 6);
    press(kr::input::key::kPageDown);
    EXPECT_EQ(view->scene->camera().floor, 7);
    // Tab steps through the three modes and wraps round: 0 to 1, 2 and back to 0.
    for (std::uint8_t mode : {1, 2, 0}) {
        press(kr::input::key::kTab);
        EXPECT_EQ(view->scene->view().upperFloors, mode);
    }
    // Without an interface the run's own option holds the fullscreen choice.
    view->setFullscreen(true);
    EXPECT_TRUE(view->options.fullscreen);
    view->setFullscreen(false);
    EXPECT_FALSE(view->options.fullscreen);

    view = std::make_unique<View>();
    args.files.map.clear();
    ASSERT_TRUE(load(err)) << err;
    const std::int32_t first = view->gallery->first();
    press(kr::input::key::kDown);
    // Down scrolls by a whole row, so the first object shown moves on by the number of columns.
    EXPECT_EQ(view->gallery->first(), first + view->gallery->columns());
    press(kr::input::key::kUp);
    EXPECT_EQ(view->gallery->first(), first);
    press(kr::input::key::kRight);
    EXPECT_EQ(view->gallery->kind(), kr::assets::ObjectKind::Creatures);
    press(kr::input::key::kLeft);
    EXPECT_EQ(view->gallery->kind(), kr::assets::ObjectKind::Items);
}

TEST_F(DemoView, ScaleZoomAndLightFromTheOptions) {
    struct Case {
        std::int32_t scale, light;
        std::int32_t zoom;
        std::uint8_t ambient, colour;
    };
    // Values out of range are brought to the nearest limit rather than refused: scale 0 becomes 1
    // and 7 becomes 4, and light 300 becomes 255, while 40 is kept.
    for (const Case c : {Case{0, 300, 1, 255, 215}, Case{7, 40, 4, 40, 215}}) {
        view = std::make_unique<View>();
        args.world.scale = c.scale;
        args.world.light = c.light;
        std::string err;
        ASSERT_TRUE(load(err)) << err;
        EXPECT_EQ(view->scene->view().scale, c.zoom);
        EXPECT_EQ(view->scene->view().ambient, c.ambient);
        EXPECT_EQ(view->scene->view().ambientColour, c.colour);
        // Offline ticks leave the light alone.
        view->tick(1.0, 1.0 / 60, nullptr);
        EXPECT_EQ(view->scene->view().ambient, c.ambient);
    }
}

TEST_F(DemoView, WalkLettersTakeOneStepEach) {
    args.run.walk = "nes";
    args.world.look = 1;
    std::string err;
    ASSERT_TRUE(load(err)) << err;
    const int x0 = view->scene->camera().x, y0 = view->scene->camera().y;
    std::vector<std::pair<int, int>> tiles;
    // 400 ticks of a sixtieth are over six seconds, time enough for all three letters to be
    // walked.
    for (int i = 1; i <= 400; ++i) {
        view->tick(i / 60.0, 1.0 / 60, nullptr);
        // A tile counts once the step onto it is complete, and standing still does not add it
        // again. The empty test comes first because back() on an empty vector is undefined.
        if (view->scene->camera().progress >= 1.0 &&
            (tiles.empty() ||
             tiles.back() != std::pair{view->scene->camera().x, view->scene->camera().y}))
            tiles.emplace_back(view->scene->camera().x, view->scene->camera().y);
    }
    // A letter is used up whether its step was made or refused, so the sum is checked and not the
    // steps alone.
    EXPECT_EQ(view->scene->counters().steps + view->scene->counters().refused, 3u);
    EXPECT_EQ(view->robotFlow.walkPos(), 3u);
    // North and south cancel out, which leaves the one step east.
    EXPECT_EQ(tiles.back(), (std::pair{x0 + 1, y0}));
}

TEST_F(DemoView, DrawsTheWorld) {
    std::string err;
    ASSERT_TRUE(load(err)) << err;
    for (int i = 1; i <= 3; ++i) frameAt(i / 60.0);
    EXPECT_GT(device.frameStats().quads, 100u);
    EXPECT_GT(view->scene->counters().tiles, 100u);
    // One time is kept for each frame drawn.
    EXPECT_EQ(view->phaseTimes.map.size(), 3u);
    EXPECT_EQ(view->describeScene().rfind("map 1056,1056,7, floors 7-", 0), 0u);
}

TEST(Connect, SettingsFromTheLaunchOptions) {
    struct Case {
        const char* connect;
        std::int32_t width, height, scale;
        const char* host;
        std::uint16_t port;
        std::uint32_t columns, rows;
        bool ok;
    };
    // Without a colon the port is 7373; a colon with nothing after it gives 0. The sizes fit width
    // / (32 * scale) + 4, rounded down, and at most 40 by 24: at 1280 by 720 and scale 2, 20 + 4
    // is 24 and 11 + 4 is 15. Scale 0 counts as 1, but 7 is used as it is. 4294967297 is 2^32 + 1,
    // which would pass as port 1 if it wrapped in 32 bits.
    const Case cases[] = {
        {"example.org", 1280, 720, 2, "example.org", 7373, 24, 15, true},
        {"10.0.0.1:", 3840, 2160, 1, "10.0.0.1", 0, 40, 24, true},
        {"h:7374", 1280, 720, 0, "h", 7374, 40, 24, true},
        {"h:65535", 640, 360, 7, "h", 65535, 6, 5, true},
        {"h:65536", 640, 360, 2, "", 0, 0, 0, false},
        {"h:4294967297", 640, 360, 2, "", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        Arguments a;
        a.online.connect = c.connect;
        a.online.serverKey = std::string(64, '0');
        a.world.scale = c.scale;
        kr::net::WorldLink::Settings s;
        std::string error;
        ASSERT_EQ(kr::app::connectSettings(a, c.width, c.height, s, error), c.ok) << c.connect;
        if (!c.ok) {
            // No newline here, though the line that load gives for the same failure ends with one.
            EXPECT_EQ(error, "connect: the port of --connect is not 0 to 65535");
            continue;
        }
        EXPECT_EQ(s.host, c.host);
        EXPECT_EQ(s.port, c.port) << c.connect;
        EXPECT_EQ(s.viewWidth, c.columns) << c.connect;
        EXPECT_EQ(s.viewHeight, c.rows) << c.connect;
    }
}

TEST(Grading, NeutralAtDefaultTonesAndColourBlindByStrength) {
    // The grades depend on the options and the clock, so no load is needed.
    View view;
    view.now = 3.0;
    const auto g = view.worldGrade(0, 0, 64, 32);
    EXPECT_FALSE(g.colorBlind);
    for (float t : g.tone) EXPECT_EQ(t, 1.0f);
    for (float v : {g.vibrance, g.contrast, g.saturation, g.mistAmount, g.lift, g.darker,
                    g.vignette, g.toneCurve})
        EXPECT_EQ(v, 0.0f);
    kr::render::Device::Grade cb;
    EXPECT_FALSE(view.colorBlindGrade(64, 32, cb));
    view.options.colorBlind = 2;
    view.options.colorBlindStrength = 0;
    // A chosen type at strength 0 changes no colour, so it reports no grade, just as when the
    // option is off.
    EXPECT_FALSE(view.colorBlindGrade(64, 32, cb));
    view.options.colorBlindStrength = 0.5f;
    ASSERT_TRUE(view.colorBlindGrade(64, 32, cb));
    EXPECT_TRUE(cb.colorBlind);
    // Strength blends from the identity matrix to the full correction. At 0.5 the diagonal entry
    // goes halfway from 1 to 0.9058, giving 0.9529, and the entry beside it halfway from 0 to
    // 0.3335.
    EXPECT_FLOAT_EQ(cb.matrix[0], 1 + (0.9058f - 1) * 0.5f);
    EXPECT_FLOAT_EQ(cb.matrix[1], 0.3335f * 0.5f);
    view.options.colorBlind = 3;
    view.options.colorBlindStrength = 1;
    ASSERT_TRUE(view.colorBlindGrade(64, 32, cb));
    // At full strength the entry is the table's own value.
    EXPECT_FLOAT_EQ(cb.matrix[4], 2.1521f);
    view.options.vivid = true;
    const auto vivid = view.worldGrade(0, 0, 64, 32);
    EXPECT_FLOAT_EQ(vivid.vibrance, 0.35f);
    EXPECT_FLOAT_EQ(vivid.contrast, 0.21f);
}

TEST(Tick, FramesPerSecondAfterTheFirstFullSecond) {
    View view;
    int i = 1;
    // 59 ticks end at 59/60 s, just short of a full second, so no rate is known yet. The counter i
    // carries on into the next loop, which keeps the times rising.
    for (; i < 60; ++i) view.tick(i / 60.0, 1 / 60.0, nullptr);
    EXPECT_EQ(view.stats.rate, 0);
    for (; i <= 61; ++i) view.tick(i / 60.0, 1 / 60.0, nullptr);
    EXPECT_EQ(view.stats.rate, 60);
    EXPECT_EQ(view.ticks, 61);
    // The idle ground drifts by itself until the arrows move it.
    EXPECT_FALSE(view.idleMoved);
    EXPECT_NE(view.idle.camX, 2048.0);
}

TEST(Drawing, FitScales) {
    struct Case {
        float width, height, scale;
    };
    // The tighter of the two ratios counts, rounded down to a step and held to 2: 1920 / 640 is 3
    // but gives 2, and 1000 / 640 is 1.5625 but gives 1.5. The expected scales are exact in
    // binary, so they can be compared with EXPECT_EQ.
    for (const Case c : {Case{1920, 1080, 2}, Case{1280, 720, 2}, Case{1000, 600, 1.5f},
                         Case{800, 450, 1.25f}, Case{700, 400, 1}})
        EXPECT_EQ(View::fitScale(c.width, c.height, 640, 360), c.scale) << c.width;
    View view;
    view.uiScale = 1.5f;
    view.relayout(); // no fit: the scale in effect
    EXPECT_EQ(view.ui.scale(), 1.5f);
}

// The Portuguese text is its own key, hashed as UTF-8 bytes. BLAKE2b mixes the digest size into
// its start state, so cutting a longer digest to eight bytes would give other keys.
TEST(Language, KeysAreEightByteBlake2b) {
    // hashlib.blake2b(text.encode(), digest_size=8).hexdigest()
    EXPECT_EQ(kr::app::Language::keyOf("Posição"), "9daf35e62acd3d3e");
    EXPECT_EQ(kr::app::Language::keyOf("Sair"), "900c7f05ca8b9b2b");
    EXPECT_EQ(kr::app::Language::keyOf(""), "e4a6a0577479b2b4");
    EXPECT_EQ(kr::app::Language::keyOf("Olá, mundo"), "72215930a1bec539");
}

TEST(Language, TranslatesThroughTheDemoTablesAndCachesMisses) {
    kw::data::Pack pack;
    std::string error;
    ASSERT_TRUE(pack.open(built("data.pack"), error, true)) << error;
    kr::app::Language language;
    language.reset(&pack);
    EXPECT_EQ(language.translate("Sair"), "Sair"); // Portuguese: itself, nothing cached
    EXPECT_EQ(language.cached(), 0u);
    EXPECT_FALSE(language.set("de"));
    ASSERT_TRUE(language.set("en"));
    EXPECT_EQ(language.translate("Sair"), "Quit");
    EXPECT_EQ(language.translate("Nada disto"), "Nada disto");
    // Asked twice on purpose: the second miss is answered without adding an entry, so the counts
    // below are one found and two cached.
    EXPECT_EQ(language.translate("Nada disto"), "Nada disto");
    EXPECT_EQ(language.found(), 1u);
    EXPECT_EQ(language.cached(), 2u);
    EXPECT_TRUE(language.set("en")); // the same code keeps the cache
    EXPECT_EQ(language.cached(), 2u);
    ASSERT_TRUE(language.set("es"));
    // The cache holds texts of one language, so a real change has to empty it.
    EXPECT_EQ(language.cached(), 0u);
    // Without a pack each text comes back untranslated.
    language.reset(nullptr);
    EXPECT_EQ(language.translate("Sair"), "Sair");

    View view;
    view.changeLanguage("en");
    EXPECT_EQ(view.langOption, "en");
    EXPECT_EQ(view.ui.decimalSeparator(), '.');
    view.changeLanguage("pl");
    EXPECT_EQ(view.ui.decimalSeparator(), ',');
}

TEST(Robot, ClicksAndFrameStatistics) {
    using kr::app::Click;
    EXPECT_EQ(kr::app::parseClicks("100,200;300,400"),
              (std::vector<Click>{{100, 200}, {300, 400}}));
    // A pair that does not parse is dropped and the rest are kept; a closing semicolon adds
    // nothing.
    EXPECT_EQ(kr::app::parseClicks("a,b;5,6;"), (std::vector<Click>{{5, 6}}));
    // Spaces and minus signs are accepted, while an empty part and a lone number are skipped.
    EXPECT_EQ(kr::app::parseClicks(" -1, 2;;7"), (std::vector<Click>{{-1, 2}}));
    EXPECT_TRUE(kr::app::parseClicks("").empty());

    // One frame short of 100 gives no line at all.
    std::vector<float> times(99, 1.0f);
    EXPECT_EQ(kr::app::frameStatisticsLine(times, "x"), "");
    times.clear();
    // The first ten frames are left out, which the 1000 ms values prove by being missing from the
    // worst. The other 90 run from 90 down to 1: their sum of 4095 gives the mean 45.50, and in
    // sorted order index 45 is 46 and index 89 is 90.
    for (int i = 0; i < 100; ++i) times.push_back(float(i < 10 ? 1000 : 100 - i));
    EXPECT_EQ(kr::app::frameStatisticsLine(times, "robot:   draw"),
              "robot:   draw: 90 frames, mean 45.50 ms, median 46.00, p99 90.00, worst 90.00\n");
}

TEST(Windowed, PacingFollowsTheLimit) {
    kr::app::Pacing p{0};
    double sleep = 0;
    const std::int64_t interval = 16'666'666; // 60 per second
    // Times are in nanoseconds and the sleep in milliseconds. The deadline moves from 0 to 16.67
    // ms and it is now 1 ms, so about 15.67 ms are left to sleep.
    EXPECT_TRUE(kr::app::paceFrame(p, false, 60, 1'000'000, sleep));
    EXPECT_NEAR(sleep, (interval - 1'000'000) / 1e6, 1e-6);
    // 10 ms late keeps the deadline; the next frames catch up.
    p.deadline = 0;
    EXPECT_FALSE(kr::app::paceFrame(p, false, 60, interval + 10'000'000, sleep));
    EXPECT_EQ(p.deadline, interval);
    // 50 ms late starts again from now.
    p.deadline = 0;
    EXPECT_FALSE(kr::app::paceFrame(p, false, 60, 50'000'000 + interval, sleep));
    EXPECT_EQ(p.deadline, 50'000'000 + interval);
    // Vsync, or no limit: no sleep, the deadline is now.
    EXPECT_FALSE(kr::app::paceFrame(p, true, 60, 5, sleep));
    EXPECT_EQ(p.deadline, 5);
    EXPECT_FALSE(kr::app::paceFrame(p, false, 0, 9, sleep));
    EXPECT_EQ(sleep, 0);
    // The wait is what remains of one refresh after the last one: 16.67 - 4 ms. Past a whole
    // refresh, as with 20 ms below, it is 0 and not negative.
    EXPECT_NEAR(kr::app::vsyncWait(0, 4'000'000, 1.0 / 60), 1000.0 / 60 - 4, 1e-9);
    EXPECT_EQ(kr::app::vsyncWait(0, 20'000'000, 1.0 / 60), 0);
}

long threads() { return kwtest::threadCount(); }

TEST_F(DemoView, TeardownLeavesNoThread) {
    // The fixture's own view goes first, so that the starting count holds no thread of a view.
    view.reset();
    const int before = threads();
    args.run.background = true; // the sprite loaders run
    view = std::make_unique<View>();
    std::string err;
    ASSERT_TRUE(load(err)) << err;
    frameAt(1.0);
    EXPECT_GT(threads(), before);
    view.reset();
    // The count is read straight after the reset, so the destructor has to wait for its threads to
    // end and not merely tell them to stop.
    EXPECT_EQ(threads(), before);
}

TEST(Lifetime, AViewWithoutLoadStartsNoThread) {
    const int before = threads();
    {
        // The inner scope destroys the view before the last count, which also covers tearing down
        // a view that was never loaded.
        View view;
        EXPECT_EQ(threads(), before);
    }
    EXPECT_EQ(threads(), before);
}

} // namespace
