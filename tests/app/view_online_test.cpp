// The application object online against the test server's world role on
// loopback, in one loop: the server steps, then the view ticks. Before the
// world is entered the tick stops after the light and drawing options and
// the map is a plain frame; once entered the camera goes to the player, and
// heard lines reach the debug overlay's list.
#include "app/view.hpp"
#include "base/pack.hpp"
#include "gameapi/world_events.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/server_records.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace ts = kr::testserver;
using kr::app::View;

std::string demo(const std::string& name) {
    const char* binary = std::getenv("KW_BINARY_DIR");
    return std::string(binary ? binary : ".") + "/content/demo/" + name;
}

struct Online : ::testing::Test {
    static ts::Key secret() {
        ts::Key k;
        for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(7 + 5 * i);
        return k;
    }
    Online() : server(secret(), "view test") {}

    void SetUp() override {
        const char* source = std::getenv("KW_SOURCE_DIR");
        std::string error;
        ASSERT_TRUE(
            kw::loadPackKey(std::string(source ? source : ".") + "/content/demo/pack.key", error))
            << error;
        ASSERT_TRUE(server.listen(0, error)) << error;
        role.attach(server);
        server.hooks.log = [](const std::string&) {};
        ASSERT_TRUE(device.open({nullptr, 640, 360, false, true}, error)) << error;
        args.run.robot = true;
        args.files.pack = demo("demo.pack");
        args.files.core = demo("core.pack");
        args.online.connect = "127.0.0.1:" + std::to_string(server.port());
        args.online.serverKey = kw::hexEncode(server.publicKey());
        args.online.say = "oi";
    }

    void frame() {
        server.step();
        role.step();
        now += 1.0 / 60;
        view.tick(now, 1.0 / 60, nullptr);
        device.beginFrame(0xff000000);
        view.draw(device);
        device.endFrame();
    }
    template <class Done>
    bool until(Done done) {
        // Generous: frames slow down on a loaded machine, and the condition
        // usually holds long before.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            frame();
            ::usleep(1000);
        }
        return done();
    }

    ts::Server server;
    ts::WorldRole role;
    kr::render::Device device;
    kr::app::Arguments args;
    View view;
    double now = 10;
};

TEST_F(Online, NotEnteredThenEntered) {
    role.knobs.ignoreEntry = true;
    std::string err;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(view.load(args, device));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(view.online);
    EXPECT_FALSE(view.worldShown);
    struct sigaction pipe {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipe), 0);
    EXPECT_EQ(pipe.sa_handler, SIG_IGN); // a reset connection must not end the process
    ASSERT_TRUE(view.scene);
    EXPECT_TRUE(view.scene->onStep && view.scene->mayStep);
    EXPECT_FALSE(view.scene->mayStep());
    view.options.minLight = 60;
    view.options.plates.plateBars = false;
    ASSERT_TRUE(until([&] { return view.link.state() == kr::net::WorldLink::entering; }));
    for (int i = 0; i < 10; ++i) frame();
    // Light and plates follow the options; the scene neither moves nor draws.
    EXPECT_EQ(view.scene->view().ambient, 60 * 255 / 100);
    EXPECT_FALSE(view.scene->plateOptions().plateBars);
    EXPECT_EQ(view.scene->x, 0);
    EXPECT_NE(view.describeScene().find(": 0 tiles, 0 things"), std::string::npos);
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(device.readPixels(pixels));
    EXPECT_EQ(pixels[0], 0x11);
    EXPECT_EQ(pixels[1], 0x13);
    EXPECT_EQ(pixels[2], 0x18);

    role.knobs.ignoreEntry = false;
    view.link.disconnect();
    std::string error;
    kr::net::WorldLink::Settings s = view.link.settings();
    s.character = "Viajante";
    ASSERT_TRUE(view.link.open(s, error)) << error;
    ASSERT_TRUE(until([&] { return view.worldShown; }));
    EXPECT_EQ(view.scene->x, role.map.start.x);
    EXPECT_EQ(view.scene->y, role.map.start.y);
    EXPECT_TRUE(view.scene->mayStep());
    ts::Out o;
    ts::rec::heard(o, 1, "Ana", 10, 0, std::nullopt, "bom dia");
    role.broadcast(o);
    ASSERT_TRUE(view.worldEvents);
    const auto& lines = view.worldEvents->recentLines;
    ASSERT_TRUE(until([&] { return !lines.empty(); }));
    EXPECT_EQ(lines.back(), "Ana: bom dia");
    EXPECT_TRUE(view.worldEvents->heldLines.empty()); // no script host: told at once
    // --say goes out two seconds after entering.
    const double entered = now;
    ASSERT_TRUE(until([&] { return view.sayText.empty(); }));
    EXPECT_GE(now - entered, 1.9);
}

} // namespace

// The interface of an online run: the world and social functions exist; a
// line and a game-system message that arrive before the host is in game
// are held and raised on its first frame in game, the line first; the data
// match answers once the server told its data identity.
TEST_F(Online, HeldLinesReachTheFirstFrameInGame) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("kr-view-held-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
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
    const char* source = std::getenv("KW_SOURCE_DIR");
    args.files.ui = std::string(source ? source : ".") + "/content/demo/ui/base";
    args.files.data = demo("data.pack");
    args.files.settings = (root / "options.cfg").string();
    args.files.modules = {(root / "ears").string()};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(view.load(args, device));
    role.knobs.dataId = view.data.digest;
    ASSERT_TRUE(view.host && view.worldEvents);
    EXPECT_EQ(view.dataMatch(), -1);
    kr::net::WorldLink::Line line;
    line.speaker = "Ana";
    line.text = "bom dia";
    view.link.onSystemMessage("ping", kw::Plain::fromNumber(5));
    view.link.onLine(line);
    EXPECT_EQ(view.worldEvents->heldLines.size(), 1u);
    EXPECT_EQ(view.worldEvents->heldMessages.size(), 1u);
    const bool entered = until([&] { return view.host->inGame(); });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(entered) << out;
    EXPECT_NE(out.find("script: [ears] have true true true"), std::string::npos) << out;
    const std::size_t heard = out.find("script: [ears] heard Ana bom dia");
    const std::size_t net = out.find("script: [ears] net 5");
    ASSERT_NE(heard, std::string::npos) << out;
    ASSERT_NE(net, std::string::npos) << out;
    EXPECT_LT(heard, net);
    EXPECT_TRUE(view.worldEvents->heldLines.empty());
    EXPECT_TRUE(view.worldEvents->heldMessages.empty());
    ASSERT_TRUE(until([&] { return view.link.manifestSeen(); }));
    EXPECT_EQ(view.dataMatch(), 1);

    // Over the map (no screen covers it) the pointer names a tile of the shown floor.
    view.pointerX = 200;
    view.pointerY = 120;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) frame();
    const std::string told = testing::internal::GetCapturedStdout();
    int x = 0, y = 0;
    ASSERT_TRUE(view.scene->tileAt(200, 120, x, y));
    EXPECT_NE(told.find("script: [ears] pointer " + std::to_string(x) + " " + std::to_string(y) +
                        " " + std::to_string(view.scene->position().floor)),
              std::string::npos)
        << told;
    std::filesystem::remove_all(root);
}
