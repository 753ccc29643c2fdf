// The client, input and turn functions over their context: the photo
// request, the stats table and its rounded ping, copy only with a writer,
// the hide rule, the frame fit owned by one module, the walking table, the
// pointer in interface units and the checked turn direction; and the web
// picture request (allowed addresses, sizes in pixels, the name).
#include "gameapi/client_functions.hpp"
#include "gameapi/site_functions.hpp"
#include "tests/script/host_fixture.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using kr::script::RunKind;
using kr::script::test::HostTest;

// The fixture keeps each input and result in a plain member and hands them to one context, so a
// test sets a member, runs a chunk and reads the result back from a member. Everything runs on the
// host from the base class.
class ClientTest : public HostTest {
  protected:
    std::string photoRequest;
    bool quit = false, hidden = false;
    // Starts as "old" rather than empty, so that a call which clears the notice can be told from
    // one that leaves it alone.
    std::string notice = "old";
    double until = 0, now = 100;
    float fitWidth = 0, fitHeight = 0, scale = 1;
    std::int32_t fitOwner = 0, fps = 58, pointerX = 300, pointerY = 150;
    std::array<bool, 4> walking{true, false, false, true};
    // In microseconds. A negative value stands for no measurement yet, see the hook in the
    // constructor.
    std::int64_t roundTrip = -1;
    int relayouts = 0;
    std::vector<std::int32_t> turns;
    std::vector<std::string> copied;
    // Has to stay below the members it is built from: members are initialised in the order of
    // their declaration, and scripts write their results back into these very variables.
    kr::script::ClientContext context{host,
                                      photoRequest,
                                      quit,
                                      {hidden, notice, until},
                                      {fitWidth, fitHeight, fitOwner},
                                      now,
                                      fps,
                                      walking,
                                      pointerX,
                                      pointerY};

    // The hooks capture this and read the members when called, so a test can change scale or
    // roundTrip after construction. The copy hook is left unset here; the copy test sets it
    // itself.
    ClientTest() {
        context.scale = [this] { return scale; };
        context.roundTrip = [this](std::int64_t& us) {
            us = roundTrip;
            return us >= 0;
        };
        context.relayout = [this] { ++relayouts; };
        context.turn = [this](std::int32_t d) { turns.push_back(d); };
        kr::script::offerClientInput(context);
        kr::script::offerClientControls(context);
        kr::script::offerClientEnd(context);
        // Runs with a module's id when that module is unloaded, which is how a fit is given back
        // without the script doing anything.
        host.addCallback([this](std::int32_t module) { kr::script::releaseFit(context, module); });
    }
    // Runs a chunk in module "m" (loaded on first use).
    void run(const std::string& chunk) {
        // The module is loaded once per test, so its globals last from one run to the next. A
        // failed ASSERT here leaves only this helper, not the test that called it.
        if (!host.module("m")) load("m", "");
        std::string error;
        ASSERT_TRUE(host.engine().run(host.module("m")->environment, chunk, "t", error)) << error;
    }
};

// A missing name and an empty one both give the default folder, a number is taken as its text, and
// of two requests in one chunk the later one replaces the earlier.
TEST_F(ClientTest, PhotoRequestKeepsTheLastFolder) {
    for (const auto& [call, folder] : std::vector<std::pair<std::string, std::string>>{
             {"kr.client.capture()", "DODavadi"},
             {"kr.client.capture('')", "DODavadi"},
             {"kr.client.capture('shots') kr.client.capture('later')", "later"},
             {"kr.client.capture(5)", "5"}}) {
        run(call);
        EXPECT_EQ(photoRequest, folder) << call;
    }
}

TEST_F(ClientTest, StatsHavePingOnlyWhenMeasured) {
    // Microseconds become milliseconds rounded to the nearest: 1499 gives 1, 1500 gives 2 and
    // 250400 gives 250. Zero is a real measurement and shows as 0, while -1 makes the hook answer
    // false and leaves ping nil.
    struct Case {
        std::int64_t us;
        const char* seen;
    } cases[] = {{-1, "58 nil"}, {0, "58 0"}, {1499, "58 1"}, {1500, "58 2"}, {250400, "58 250"}};
    for (const Case& c : cases) {
        roundTrip = c.us;
        run("local s = kr.client.stats() seen = s.fps .. ' ' .. tostring(s.ping)");
        EXPECT_EQ(text("m", "seen"), c.seen) << c.us;
    }
}

TEST_F(ClientTest, CopyNeedsAWriter) {
    // With no writer the call must still run without a script error, and its text is dropped:
    // "lost" does not turn up once a writer is set.
    run("kr.client.copy('lost')");
    context.copy = [this](const std::string& t) { copied.push_back(t); };
    run("kr.client.copy('kept') kr.client.copy(12)");
    EXPECT_EQ(copied, (std::vector<std::string>{"kept", "12"}));
}

TEST_F(ClientTest, OnlyTheBooleanTrueHides) {
    // The values 1 and 'yes' count as true in Lua but must not hide anything. The notice is
    // replaced even when nothing is hidden, as in the third row. A hide lasts 2.5 seconds from
    // now, so 100 gives 102.5.
    struct Case {
        const char* call;
        bool hidden;
        const char* notice;
        double until;
    } cases[] = {
        {"kr.client.hideInterface(true)", true, "", 102.5},
        {"kr.client.hideInterface(true, 'Foto')", true, "Foto", 102.5},
        {"kr.client.hideInterface(1, 'x')", false, "x", 0},
        {"kr.client.hideInterface('yes')", false, "", 0},
        {"kr.client.hideInterface(true, nil)", true, "", 102.5},
        {"kr.client.hideInterface()", false, "", 0},
    };
    for (const Case& c : cases) {
        // Only the notice is reset. The hidden flag and the end time carry over, so a row that
        // expects false after a hiding row also proves that the earlier hide is undone.
        notice = "old";
        run(std::string(c.call) + " shown = kr.client.interfaceHidden()");
        EXPECT_EQ(hidden, c.hidden) << c.call;
        EXPECT_EQ(global("m", "shown").boolean, c.hidden) << c.call;
        EXPECT_EQ(notice, c.notice) << c.call;
        EXPECT_DOUBLE_EQ(until, c.until) << c.call;
    }
}

TEST_F(ClientTest, FitBelongsToTheModuleThatSetIt) {
    load("a", "kr.client.fit(800, 600)");
    const std::int32_t a = host.moduleId("a");
    EXPECT_EQ(fitWidth, 800);
    EXPECT_EQ(fitHeight, 600);
    EXPECT_EQ(fitOwner, a);
    EXPECT_EQ(relayouts, 1);
    // Module b never set a fit, so its unload must neither clear the one a owns nor cause another
    // relayout.
    load("b", "");
    host.unloadModule("b");
    EXPECT_EQ(fitOwner, a);
    EXPECT_EQ(relayouts, 1);
    host.unloadModule("a");
    EXPECT_EQ(fitWidth, 0);
    EXPECT_EQ(fitOwner, 0);
    EXPECT_EQ(relayouts, 2);

    // A missing height, NaN, a negative width and infinity all clear the fit. It is set again
    // before each of them, so that the owner really goes from m back to 0.
    for (const char* clears : {"kr.client.fit(800)", "kr.client.fit(0/0, 600)",
                               "kr.client.fit(-5, 600)", "kr.client.fit(1/0, 600)"}) {
        run("kr.client.fit(640, 480)");
        EXPECT_EQ(fitOwner, host.moduleId("m"));
        run(clears);
        EXPECT_EQ(fitOwner, 0) << clears;
        // A comparison with NaN is false, so this also fails if the 0/0 width were stored as it
        // came.
        EXPECT_LE(fitWidth, 0) << clears;
    }
}

TEST_F(ClientTest, WalkingMouseAndQuit) {
    // The pointer is divided by the scale: 300 / 1.5 is 200 and 150 / 1.5 is 100.
    scale = 1.5f;
    run("local w = kr.input.walking() walk = tostring(w.north) .. tostring(w.east) .. "
        "tostring(w.south) .. tostring(w.west) mx, my = kr.map.mouse()");
    EXPECT_EQ(text("m", "walk"), "truefalsefalsetrue");
    EXPECT_DOUBLE_EQ(global("m", "mx").number, 200);
    EXPECT_DOUBLE_EQ(global("m", "my").number, 100);
    EXPECT_FALSE(quit);
    run("kr.client.quit()");
    EXPECT_TRUE(quit);
}

TEST_F(ClientTest, TurnTakesOnlyTheFourDirections) {
    // Fractions are cut towards zero, so 2.9 turns to 2 and -0.5 to 0; '3' is read as a number and
    // a missing argument means 0. The rest is dropped without an error. 2^40 has 32 zero low bits,
    // so a conversion that wrapped would show up as a third 0.
    run("kr.game.turn(2.9) kr.game.turn(-1) kr.game.turn(4) kr.game.turn(0/0) kr.game.turn(1/0) "
        "kr.game.turn(-1/0) kr.game.turn('3') kr.game.turn() kr.game.turn(-0.5) "
        "kr.game.turn(2^40)");
    EXPECT_EQ(turns, (std::vector<std::int32_t>{2, 3, 0, 0}));
}

TEST(PictureRequest, AddressSizeAndName) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Limits apply to the rounded pixel size: 7.4 becomes 7 and is refused, 7.6 becomes 8 and
    // passes. At scale 2, 800.2 by 600 becomes 1600 by 1200, the largest size accepted, and radius
    // 3.3 becomes 6.6, then 7. A negative radius counts as 0. The loopback address passes only in
    // a Robot run.
    struct Case {
        const char* address;
        double width, height, radius;
        float scale;
        RunKind run;
        const char* name; // empty: refused
        std::int32_t pixelRadius = 0;
    } cases[] = {
        {"https://i.imgur.com/a.png", 64, 32, 4, 1, RunKind::Windowed,
         "web/https://i.imgur.com/a.png/64x32", 4},
        {"https://i.imgur.com/a.png?x=1&y=2", 64, 32, 0, 1, RunKind::Windowed,
         "web/https://i.imgur.com/a.png/64x32"},
        {"https://i.imgur.com/a.png", 800.2, 600, 3.3, 2, RunKind::Windowed,
         "web/https://i.imgur.com/a.png/1600x1200", 7},
        {"https://i.imgur.com/a.png", 7.4, 32, 0, 1, RunKind::Windowed, ""},
        {"https://i.imgur.com/a.png", 7.6, 8, 0, 1, RunKind::Windowed,
         "web/https://i.imgur.com/a.png/8x8"},
        {"https://i.imgur.com/a.png", 1601, 32, 0, 1, RunKind::Windowed, ""},
        {"https://i.imgur.com/a.png", 64, 1201, 0, 1, RunKind::Windowed, ""},
        {"https://i.imgur.com/a.png", nan, 32, 0, 1, RunKind::Windowed, ""},
        {"https://i.imgur.com/a.png", 1e300, 32, 0, 1, RunKind::Windowed, ""},
        {"https://i.imgur.com/a.png", 64, 32, -9, 1, RunKind::Windowed,
         "web/https://i.imgur.com/a.png/64x32", 0},
        {"https://example.com/a.png", 64, 32, 0, 1, RunKind::Windowed, ""},
        {"http://i.imgur.com/a.png", 64, 32, 0, 1, RunKind::Windowed, ""},
        {"http://127.0.0.1:8000/p.png", 64, 32, 0, 1, RunKind::Windowed, ""},
        {"http://127.0.0.1:8000/p.png?v=2", 64, 32, 0, 1, RunKind::Robot,
         "web/http://127.0.0.1:8000/p.png/64x32"},
    };
    for (const Case& c : cases) {
        kr::script::PictureRequest r;
        const bool ok =
            kr::script::pictureRequest(c.address, c.width, c.height, c.radius, c.scale, c.run, r);
        EXPECT_EQ(ok ? r.name : "", c.name) << c.address << " " << c.width;
        if (!ok) continue;
        // The address keeps its query although the name drops it, so two addresses that differ
        // only in the query share a name at the same size.
        EXPECT_EQ(r.address, c.address);
        EXPECT_EQ(r.radius, c.pixelRadius) << c.address;
    }
}

TEST_F(ClientTest, PictureAnswersTheNameEvenWhenNoneStarts) {
    kr::net::SiteLink link;
    kr::script::SiteContext site{host, link, RunKind::Windowed};
    std::vector<std::string> started;
    site.picture = [&](kr::script::PictureRequest r) { started.push_back(r.name); };
    // At scale 2 the 40 by 30 picture is named 80x60. The second call asks for a width of 3, which
    // is 6 pixels and too small, so it returns no value at all, not even nil, and select counts 0.
    site.scale = [] { return 2.0f; };
    kr::script::offerSitePicture(site);
    run("a = kr.site.picture('https://i.imgur.com/b.jpg', 40, 30, 2) "
        "n = select('#', kr.site.picture('https://i.imgur.com/b.jpg', 3, 30))");
    EXPECT_EQ(text("m", "a"), "web/https://i.imgur.com/b.jpg/80x60");
    EXPECT_EQ(global("m", "n").number, 0);
    EXPECT_EQ(started, (std::vector<std::string>{"web/https://i.imgur.com/b.jpg/80x60"}));
}

} // namespace
