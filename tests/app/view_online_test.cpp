// The application object online against the test server's world role on
// loopback, in one loop: the server steps, then the view ticks. Before the
// world is entered the tick stops after the light and drawing options and
// the map is a plain frame; once entered the camera goes to the player, and
// heard lines reach the debug overlay's list.
#include "app/view.hpp"
#include "gameapi/world_events.hpp"
#include "tests/app/online_view_fixture.hpp"
#include "tools/testserver/core/server_records.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace ts = kr::testserver;

struct Online : onlineview::Fixture {
    Online() : Fixture({}), server(onlineview::secretKey(7, 5), "view test") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Fixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(serve(server, role));
        connectTo(server);
        args.online.say = "oi";
    }
    void stepServers() override {
        server.step();
        role.step();
    }

    ts::Server server;
    ts::WorldRole role;
};

TEST_F(Online, NotEnteredThenEntered) {
    role.knobs.ignoreEntry = true;
    std::string err;
    {
        const demoview::Output quiet;
        ASSERT_TRUE(view->load(args, device));
    }
    EXPECT_TRUE(view->online);
    EXPECT_FALSE(view->worldShown);
    struct sigaction pipe {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipe), 0);
    EXPECT_EQ(pipe.sa_handler, SIG_IGN); // a reset connection must not end the process
    ASSERT_TRUE(view->scene);
    EXPECT_TRUE(view->scene->onStep && view->scene->mayStep);
    EXPECT_FALSE(view->scene->mayStep());
    view->options.minLight = 60;
    view->options.plates.plateBars = false;
    ASSERT_TRUE(until([&] { return view->link.state() == kr::net::WorldLink::entering; }));
    for (int i = 0; i < 10; ++i) frame();
    // Light and plates follow the options; the scene neither moves nor draws.
    EXPECT_EQ(view->scene->view().ambient, 60 * 255 / 100);
    EXPECT_FALSE(view->scene->plateOptions().plateBars);
    EXPECT_EQ(view->scene->camera().x, 0);
    EXPECT_NE(view->describeScene().find(": 0 tiles, 0 things"), std::string::npos);
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(device.readPixels(pixels));
    EXPECT_EQ(pixels[0], 0x11);
    EXPECT_EQ(pixels[1], 0x13);
    EXPECT_EQ(pixels[2], 0x18);

    role.knobs.ignoreEntry = false;
    view->link.disconnect();
    std::string error;
    kr::net::WorldLink::Settings s = view->link.settings();
    s.character = "Viajante";
    ASSERT_TRUE(view->link.open(s, error)) << error;
    ASSERT_TRUE(until([&] { return view->worldShown; }));
    EXPECT_EQ(view->scene->camera().x, role.map.start.x);
    EXPECT_EQ(view->scene->camera().y, role.map.start.y);
    EXPECT_TRUE(view->scene->mayStep());
    ts::Out o;
    ts::rec::heard(o, 1, "Ana", 10, 0, std::nullopt, "bom dia");
    role.broadcast(o);
    ASSERT_TRUE(view->hooks.worldEvents());
    const auto& lines = view->hooks.worldEvents()->recentLines;
    ASSERT_TRUE(until([&] { return !lines.empty(); }));
    EXPECT_EQ(lines.back(), "Ana: bom dia");
    EXPECT_TRUE(view->hooks.worldEvents()->heldLines.empty()); // no script host: told at once
    // --say goes out two seconds after entering.
    const double entered = now;
    ASSERT_TRUE(until([&] { return view->robotFlow.sayText().empty(); }));
    EXPECT_GE(now - entered, 1.9);
}

} // namespace

// The interface of an online run: the world and social functions exist; a
// line and a game-system message that arrive before the host is in game
// are held and raised on its first frame in game, the line first; the data
// match answers once the server told its data identity.
TEST_F(Online, HeldLinesReachTheFirstFrameInGame) {
    const sitetest::ScratchFolder scratch("kr-view-held");
    const std::filesystem::path root = scratch.path;
    std::filesystem::create_directories(root / "ears");
    std::ofstream(root / "ears" / "main.lua") << R"(
kr.log('have', kr.self ~= nil, kr.trade.request ~= nil, kr.robot.capture ~= nil)
kr.on('chat.heard', function(speaker, text) kr.log('heard', speaker, text) end)
kr.net.on('ping', function(value) kr.log('net', value) end)
kr.on('frame', function()
  local at = kr.map.pointer()
  if at and not told then told = true; kr.log('pointer', at.x, at.y, at.z) end
end)
)";
    args.files.ui = demoview::source("ui/base");
    args.files.data = demoview::built("data.pack");
    args.files.settings = (root / "options.cfg").string();
    args.files.modules = {(root / "ears").string()};
    demoview::Output output;
    ASSERT_TRUE(view->load(args, device));
    role.knobs.dataId = view->data.digest;
    ASSERT_TRUE(view->host && view->hooks.worldEvents());
    EXPECT_EQ(view->hooks.dataMatch(), -1);
    kr::net::WorldLink::Line line;
    line.speaker = "Ana";
    line.text = "bom dia";
    view->link.onSystemMessage("ping", kw::Plain::fromNumber(5));
    view->link.onLine(line);
    EXPECT_EQ(view->hooks.worldEvents()->heldLines.size(), 1u);
    EXPECT_EQ(view->hooks.worldEvents()->heldMessages.size(), 1u);
    const bool entered = until([&] { return view->host->inGame(); });
    const std::string out = output.take();
    ASSERT_TRUE(entered) << out;
    EXPECT_NE(out.find("script: [ears] have true true true"), std::string::npos) << out;
    const std::size_t heard = out.find("script: [ears] heard Ana bom dia");
    const std::size_t net = out.find("script: [ears] net 5");
    ASSERT_NE(heard, std::string::npos) << out;
    ASSERT_NE(net, std::string::npos) << out;
    EXPECT_LT(heard, net);
    EXPECT_TRUE(view->hooks.worldEvents()->heldLines.empty());
    EXPECT_TRUE(view->hooks.worldEvents()->heldMessages.empty());
    ASSERT_TRUE(until([&] { return view->link.manifestSeen(); }));
    EXPECT_EQ(view->hooks.dataMatch(), 1);

    // Over the map (no screen covers it) the pointer names a tile of the shown floor.
    view->pointerX = 200;
    view->pointerY = 120;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) frame();
    const std::string told = testing::internal::GetCapturedStdout();
    int x = 0, y = 0;
    ASSERT_TRUE(view->scene->tileAt(200, 120, x, y));
    EXPECT_NE(told.find("script: [ears] pointer " + std::to_string(x) + " " + std::to_string(y) +
                        " " + std::to_string(view->scene->position().floor)),
              std::string::npos)
        << told;
}

// The player's own look as modules read it: --look from the load on, then
// each look the server gives; the map draws the same one.
TEST_F(Online, TheOwnLookStartsAtTheLaunchLook) {
    const sitetest::ScratchFolder scratch("kr-view-look");
    const std::filesystem::path root = scratch.path;
    std::filesystem::create_directories(root / "eyes");
    std::ofstream(root / "eyes" / "main.lua") << R"(
kr.log('look at load', kr.self().look)
kr.on('self.look', function() kr.log('look now', kr.self().look) end)
)";
    args.files.ui = demoview::source("ui/base");
    args.files.settings = (root / "options.cfg").string();
    args.files.modules = {(root / "eyes").string()};
    args.world.look = 7;
    demoview::Output output;
    ASSERT_TRUE(view->load(args, device));
    ASSERT_TRUE(until([&] { return view->worldShown; }));
    EXPECT_EQ(view->scene->walker().look, 7);

    ts::DeltaRow d;
    d.id = view->link.ownId();
    d.flags = 0x02, d.look = {9, 0, 0, 0};
    role.delta(d);
    ASSERT_TRUE(until([&] { return view->link.ownLook().look == 9; }));
    frame();
    // A return to the world keeps the server's look.
    view->worldShown = false;
    frame();
    EXPECT_EQ(view->scene->walker().look, 9);
    const std::string out = output.take();
    EXPECT_NE(out.find("script: [eyes] look at load 7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("script: [eyes] look now 9\n"), std::string::npos) << out;
}
