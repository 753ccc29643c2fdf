// Map input online against the test server's world role on loopback: a
// click on a tile with two creatures names the first the link lists (a
// creature on another floor of the same x, y is not on the tile), and
// Ctrl+Up turns the player with a Turn to the server and "self.turn".
#include "app/view.hpp"
#include "base/bytes.hpp"
#include "base/pack.hpp"
#include "script/host.hpp"
#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/server_records.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace ts = kr::testserver;

std::string demo(const std::string& name, const char* variable) {
    const char* dir = std::getenv(variable);
    return std::string(dir ? dir : ".") + "/content/demo/" + name;
}

struct MapOnline : ::testing::Test {
    static ts::Key secret() {
        ts::Key k;
        for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(3 + 7 * i);
        return k;
    }
    MapOnline() : server(secret(), "map test") {}

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(kw::loadPackKey(demo("pack.key", "KW_SOURCE_DIR"), error)) << error;
        ASSERT_TRUE(server.listen(0, error)) << error;
        role.attach(server);
        server.hooks.log = [](const std::string&) {};
        ASSERT_TRUE(device.open({nullptr, 640, 360, false, true}, error)) << error;
        root = fs::temp_directory_path() / ("kr-map-online-" + std::to_string(::getpid()));
        fs::create_directories(root / "mods/clicks");
        std::ofstream(root / "mods/clicks/main.lua") << R"(
            log = ''
            kr.on('world.click', function(t, b, c)
              log = log .. b .. ' ' .. t.z .. ' ' .. (c and c.name or 'nil') .. ';'
            end)
            kr.on('self.turn', function(d) log = log .. 'turn ' .. d .. ';' end))";
        args.run.robot = true;
        args.files.pack = demo("demo.pack", "KW_BINARY_DIR");
        args.files.core = demo("core.pack", "KW_BINARY_DIR");
        args.files.ui = demo("ui/base", "KW_SOURCE_DIR");
        args.files.settings = (root / "options.cfg").string();
        args.files.modules = {(root / "mods/clicks").string()};
        args.online.connect = "127.0.0.1:" + std::to_string(server.port());
        args.online.serverKey = kw::hexEncode(server.publicKey());
    }
    void TearDown() override {
        view.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    void frame() {
        server.step();
        role.step();
        now += 1.0 / 60;
        view->tick(now, 1.0 / 60, nullptr);
        device.beginFrame(0xff000000);
        view->draw(device);
        device.endFrame();
    }
    template <class Done>
    bool until(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            frame();
            ::usleep(1000);
        }
        return done();
    }
    std::string takeLog() {
        kw::script::Engine& e = view->host->engine();
        const kw::script::Ref env = view->host->module("clicks")->environment;
        std::string text = e.getPath(env, "log").text();
        std::string error;
        e.setPath(env, "log", kw::script::Value(""), error);
        return text;
    }
    bool serverHeard(const std::string& prefix) {
        for (const auto& f : server.connections()[0]->received())
            for (const std::string& l : f.lines)
                if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

    ts::Server server;
    ts::WorldRole role;
    kr::render::Device device;
    kr::app::Arguments args;
    fs::path root;
    std::unique_ptr<kr::app::View> view = std::make_unique<kr::app::View>();
    double now = 10;
};

TEST_F(MapOnline, ClicksNameTheFirstCreatureOnTheTileAndCtrlArrowsTurn) {
    testing::internal::CaptureStdout();
    const bool loaded = view->load(args, device);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(until([&] { return view->worldShown && view->host->inGame(); }));
    const ts::Pos start = role.map.start;
    const ts::Pos beside{std::uint16_t(start.x + 2), start.y, start.z};
    const ts::Pos below{beside.x, beside.y, std::uint8_t(start.z + 1)};
    std::uint32_t id = 0x40000001;
    for (const auto& [name, pos] :
         {std::pair{"Below", below}, std::pair{"Rato", beside}, std::pair{"Gato", beside}}) {
        ts::EntityRow row;
        row.id = id++;
        row.kind = 2;
        row.name = name;
        row.pos = pos;
        row.health = 100;
        role.enter(row);
    }
    ASSERT_TRUE(until([&] { return view->link.entityCount() >= 3; }));
    float sx = 0, sy = 0;
    view->scene->screenOf(beside.x, beside.y, sx, sy);
    std::vector<kr::net::WorldLink::EntitySummary> listed;
    view->link.listEntities(listed);
    std::string first;
    for (const auto& e : listed)
        if (e.x == beside.x && e.y == beside.y && e.floor == beside.z && first.empty())
            first = std::string(e.name);
    ASSERT_FALSE(first.empty());
    kr::app::InputEvent e;
    e.x = int(sx), e.y = int(sy), e.code = 1;
    e.type = kr::app::EventType::ButtonDown;
    EXPECT_TRUE(view->routeEvent(e));
    e.type = kr::app::EventType::ButtonUp;
    EXPECT_TRUE(view->routeEvent(e));
    EXPECT_EQ(takeLog(), "right " + std::to_string(start.z) + " " + first + ";");

    kr::app::InputEvent up;
    up.type = kr::app::EventType::KeyDown;
    up.code = kr::app::key::kUp;
    up.modifiers = kr::app::kCtrl;
    EXPECT_TRUE(view->routeEvent(up));
    EXPECT_EQ(takeLog(), "turn 0;");
    ASSERT_TRUE(until([&] { return serverHeard("Turn"); }));
}

} // namespace
