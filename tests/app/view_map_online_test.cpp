// Map input online against the test server's world role on loopback: a
// click on a tile with two creatures names the first the link lists (a
// creature on another floor of the same x, y is not on the tile), and
// Ctrl+Up turns the player with a Turn to the server and "self.turn".
#include "app/view.hpp"
#include "base/bytes.hpp"
#include "script/host.hpp"
#include "tests/app/online_view_fixture.hpp"
#include "tools/testserver/core/server_records.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace ts = kr::testserver;

// Runs a real View against a test server and its world role, both stepped from within the test.
// SetUp starts the server, registers one script module that logs clicks and turns, and sets the
// connection up; the test loads the view and waits until it is in the game. Creatures are then
// entered on the server side, and mouse and key events go in through routeEvent. What the script
// heard is read from its log, and what the server heard from the lines it recorded.
struct MapOnline : onlineview::Fixture {
    MapOnline()
        : Fixture({.scratch = "kr-map-online"}), server(onlineview::secretKey(3, 7), "map test") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Fixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(serve(server, role));
        args.files.modules = {module("clicks", R"(
            log = ''
            kr.on('world.click', function(t, b, c)
              log = log .. b .. ' ' .. t.z .. ' ' .. (c and c.name or 'nil') .. ';'
            end)
            kr.on('self.turn', function(d) log = log .. 'turn ' .. d .. ';' end))")};
        connectTo(server);
    }
    void stepServers() override {
        server.step();
        role.step();
    }
    std::string takeLog() { return take("clicks", "log"); }
    // A match at position 0 is required, so the prefix has to open the line. It looks at the first
    // connection, which exists once the view is in the game.
    bool serverHeard(const std::string& prefix) {
        for (const auto& f : server.connections()[0]->received())
            for (const std::string& l : f.lines)
                if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }

    ts::Server server;
    ts::WorldRole role;
};

TEST_F(MapOnline, ClicksNameTheFirstCreatureOnTheTileAndCtrlArrowsTurn) {
    testing::internal::CaptureStdout();
    const bool loaded = view->load(args, device);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    // Loading returns before the login is through, so the test steps on until the world is shown
    // and the script host is in the game.
    ASSERT_TRUE(until([&] { return view->worldShown && view->host->inGame(); }));
    const ts::Pos start = role.map.start;
    const ts::Pos beside{std::uint16_t(start.x + 2), start.y, start.z};
    // Same x and y as the clicked tile but one floor number higher.
    const ts::Pos below{beside.x, beside.y, std::uint8_t(start.z + 1)};
    std::uint32_t id = 0x40000001;
    // The creature on the other floor enters first and gets the lowest id, so a lookup that
    // ignored the floor would be likely to name it.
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
    // The expected name is read from the link's own listing, so the test does not assume that
    // creatures are listed in the order they entered.
    std::vector<kr::net::WorldLink::EntitySummary> listed;
    view->link.listEntities(listed);
    std::string first;
    for (const auto& e : listed)
        if (e.x == beside.x && e.y == beside.y && e.floor == beside.z && first.empty())
            first = std::string(e.name);
    ASSERT_FALSE(first.empty());
    kr::input::InputEvent e;
    e.x = int(sx), e.y = int(sy), e.code = 1;
    e.type = kr::input::EventType::ButtonDown;
    EXPECT_TRUE(view->routeEvent(e));
    e.type = kr::input::EventType::ButtonUp;
    EXPECT_TRUE(view->routeEvent(e));
    EXPECT_EQ(takeLog(), "right " + std::to_string(start.z) + " " + first + ";");

    kr::input::InputEvent up;
    up.type = kr::input::EventType::KeyDown;
    up.code = kr::input::key::kUp;
    up.modifiers = kr::input::kCtrl;
    EXPECT_TRUE(view->routeEvent(up));
    EXPECT_EQ(takeLog(), "turn 0;");
    // The script event is logged at once, while the message needs some steps to reach the server,
    // hence the wait.
    ASSERT_TRUE(until([&] { return serverHeard("Turn"); }));
}

} // namespace
