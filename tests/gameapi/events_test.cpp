// Change events of the game API against the test server's world game: what
// fixture modules hear on entry, on changes of windows, entities and stats,
// on leaving and re-entering, across a drop with resume, and "self.move".
#include "tests/gameapi/api_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace gameapitest;
using kr::net::ScriptPlace;
namespace rec = ts::rec;

// Logs every event of the game API with its arguments whole.
const char* kWholeLogger = R"(
for _, e in ipairs({'game.entering', 'game.enter', 'game.leave', 'self.stats', 'self.condition',
                    'inventory.change', 'container.open', 'container.change', 'container.close',
                    'entity.health', 'entity.change', 'self.move'}) do
    kr.on(e, function(...) kr.record(e, ...) end)
end
)";

// Logs the parts of the events a row needs: window numbers and titles,
// creature ids and names.
const char* kShortLogger = R"(
kr.on('container.open', function(k, w) kr.record('open', k, w.title, w.first, #w.items) end)
kr.on('container.change', function(k, w) kr.record('change', k, w.first, w.items[1].count) end)
kr.on('container.close', function(k) kr.record('close', k) end)
kr.on('entity.health', function(c, was, now) kr.record('health', c.id, was, now) end)
kr.on('entity.change', function(c, keys) kr.record('change', c.id, c.name, c.colors, keys) end)
kr.on('self.stats', function(s, was) kr.record('stats', s.health, was.health) end)
kr.on('self.condition', function(now, was) kr.record('condition', now, was) end)
kr.on('game.leave', function() kr.record('leave') end)
kr.on('game.enter', function() kr.record('enter') end)
)";

// Kind 1 names a place by its slot number alone; window and index keep their defaults.
ScriptPlace slot(int n) {
    ScriptPlace p;
    p.kind = 1, p.slot = n;
    return p;
}
// Kind 2 names an item in an open window. The index counts from 0 here, while scripts see the
// first item as index 1.
ScriptPlace inWindow(int window, int index) {
    ScriptPlace p;
    p.kind = 2, p.window = window, p.index = index;
    return p;
}

TEST(GameApiEvents, EntryRaisesTheWorldAsItIsInOrder) {
    ApiWorld w;
    w.offer();
    // Loaded before entering, so that the module is already listening when the first events are
    // raised.
    w.module("log", kWholeLogger);
    ASSERT_TRUE(w.enter());
    // The bag is opened before the first notice, so one notice has to report the entry, the stats,
    // the inventory and the window together, and their order can be checked.
    ASSERT_TRUE(w.link.sendUseItem(slot(1), ts::itemBag, 0));
    w.settleAll();
    ASSERT_TRUE(w.link.windows()[0].open);
    // Events are raised here, by comparing the world with what was last reported. Nothing had been
    // reported yet, so the old stats are all 0 and every filled slot counts as changed.
    w.api->notice();
    EXPECT_TRUE(w.host.inGame());
    const char* expected = R"([
      ["game.entering"], ["game.enter"],
      ["self.stats",
       {"health": 150, "healthMax": 200, "level": 8, "experience": 4200, "levelPercent": 40,
        "speed": 220, "balance": 1000},
       {"health": 0, "healthMax": 0, "level": 0, "experience": 0, "levelPercent": 0,
        "speed": 0, "balance": 0}],
      ["inventory.change", [1, 2, 3, 4]],
      ["container.open", 0,
       {"title": "Bag", "icon": 149, "capacity": 8, "total": 3, "hasParent": false,
        "paged": false, "first": 1,
        "items": [{"type": 148, "count": 1, "tag": 0, "place": {"window": 0, "index": 1}},
                  {"type": 142, "count": 3, "tag": 0, "place": {"window": 0, "index": 2}},
                  {"type": 140, "count": 50, "tag": 0, "place": {"window": 0, "index": 3}}]}]
    ])";
    EXPECT_TRUE(sameJson(expected, w.logText())) << w.logText();

    // Nothing changed: the next notice raises nothing.
    w.log.clear();
    w.frame();
    EXPECT_EQ(w.logText(), "[]");
}

// One row: what happens between two notices, and what the modules hear.
struct Row {
    const char* name;
    // Runs after the log is cleared; the frame that follows raises the events that are compared
    // with the expected list.
    std::function<void(ApiWorld&)> act;
    const char* expected;
};

TEST(GameApiEvents, ChangesBetweenTwoNotices) {
    constexpr std::uint32_t wolf = 900;
    const Row rows[] = {
        {"a window reopened with another title is an open, not a close",
         [](ApiWorld& w) { w.link.sendUseItem(inWindow(0, 0), ts::itemPouch, 0); },
         R"([["open", 0, "Pouch", 1, 1]])"},
        {"paging changes the items",
         [](ApiWorld& w) {
             // This row needs a window with several pages, so it opens one first, lets the modules
             // hear of it and clears the log again. Only the paging is left to compare. The link
             // seeks from 0 and scripts count from 1, so a seek to 8 shows as first 9.
             w.link.sendUseItem(slot(1), ts::itemDepot, 2);
             w.frame();
             w.log.clear();
             w.link.sendContainerSeek(2, 8);
         },
         R"([["change", 2, 9, 9]])"},
        {"a closed window", [](ApiWorld& w) { w.link.sendContainerClose(0); }, R"([["close", 0]])"},
        {"health 100 to 40",
         [](ApiWorld& w) {
             ts::DeltaRow d;
             // The flag says which field the row carries, here the health. The old value 100 in
             // the event comes from what was last reported.
             d.id = wolf, d.flags = 0x01, d.health = 40;
             w.role.delta(d);
         },
         R"([["health", 900, 100, 40]])"},
        {"look and name in one change",
         [](ApiWorld& w) {
             ts::DeltaRow d;
             // Two flags in one row, one for the look and one for the name, must give a single
             // event that lists both keys. The colours 0x01020304 are 16909060 in decimal.
             d.id = wolf, d.flags = 0x02 | 0x40, d.name = "Grey wolf";
             d.look = {0, 7, 0x01020304, 0};
             w.role.delta(d);
         },
         R"([["change", 900, "Grey wolf", 16909060, ["look", "name"]]])"},
        {"a creature seen for the first time raises nothing",
         [](ApiWorld& w) { w.creature(901, w.east(w.here(), 2)); }, "[]"},
        {"stats and conditions",
         [](ApiWorld& w) {
             // Both records are taken up by the same notice, which reports the stats before the
             // conditions. The health was 150 on entry and the condition bits were 0.
             w.send([](ts::Out& o) {
                 rec::stats(o, {0x01, 90, 200, 0, 0, 0, 0, 0});
                 rec::conditions(o, 0x05);
             });
         },
         R"([["stats", 90, 150], ["condition", 5, 0]])"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets a world of its own, so windows and creatures of one row cannot reach the
        // next.
        ApiWorld w;
        w.offer();
        w.module("log", kShortLogger);
        ASSERT_TRUE(w.enter());
        w.link.sendUseItem(slot(1), ts::itemBag, 0);
        w.creature(wolf, w.east(w.here(), 1));
        w.frame();
        w.frame();
        // By now the entry, the bag and the wolf have been reported. Clearing the log leaves only
        // what the row itself causes.
        w.log.clear();
        row.act(w);
        w.frame();
        EXPECT_TRUE(sameJson(row.expected, w.logText())) << w.logText();
    }
}

TEST(GameApiEvents, LeavingResetsAndReEntryRaisesTheWorldAgain) {
    ApiWorld w;
    w.offer();
    w.module("log", kShortLogger);
    ASSERT_TRUE(w.enter());
    w.link.sendUseItem(slot(1), ts::itemBag, 0);
    w.frame();
    w.link.disconnect();
    // Dropping the link does not end the game for the scripts by itself; the next notice sees it
    // and raises the leaving, which the clear below removes from the log.
    w.api->notice();
    EXPECT_FALSE(w.host.inGame());
    w.log.clear();
    ASSERT_TRUE(w.enter());
    w.link.sendUseItem(slot(1), ts::itemBag, 0);
    w.frame();
    // The old health is 0 and not 150, which shows that the stats remembered from the first visit
    // were forgotten on leaving.
    EXPECT_TRUE(
        sameJson(R"([["enter"], ["stats", 150, 0], ["open", 0, "Bag", 1, 3]])", w.logText()))
        << w.logText();
}

TEST(GameApiEvents, ADropWithResumeKeepsTheInGameModulesAndTheirState) {
    ApiWorld w;
    w.offer();
    w.module("log", kShortLogger);
    // The last argument makes this an in-game module: it is loaded while in game and unloaded on
    // leaving. Its counter starts at 0 with each load, so it tells later whether the module was
    // kept.
    w.module("hud", "opened = 0\nkr.on('container.open', function() opened = opened + 1 end)\n",
             true);
    ASSERT_TRUE(w.enter());
    w.link.sendUseItem(slot(1), ts::itemBag, 0);
    w.frame();
    ASSERT_TRUE(w.host.isLoaded("hud"));
    w.log.clear();
    w.link.dropNow(false);
    w.round();
    ASSERT_NE(w.link.state(), kr::net::WorldLink::inWorld);
    ASSERT_TRUE(w.link.resuming());
    // While the link finds its way back, each notice must keep the scripts in game. The loop is
    // bounded, 50 steps of 0.2 seconds, so a resume that never comes fails the check below instead
    // of hanging.
    for (int i = 0; i < 50 && w.link.state() != kr::net::WorldLink::inWorld; ++i) {
        w.api->notice();
        EXPECT_TRUE(w.host.inGame());
        w.later(0.2);
    }
    ASSERT_EQ(w.link.state(), kr::net::WorldLink::inWorld);
    w.frame();
    EXPECT_TRUE(w.host.isLoaded("hud"));
    // Still 1: a reloaded module would have started from 0, and a second report of the bag would
    // have made it 2.
    EXPECT_EQ(w.host.engine().getPath(w.host.module("hud")->environment, "opened").number, 1);
    EXPECT_EQ(w.logText(), "[]"); // the world came back as it was

    // A way back that fails leaves the game.
    w.link.dropNow(false);
    // With the listener closed the link cannot get back in, so it gives up after a while and ends
    // as closed. Only then are the in-game modules unloaded.
    w.server.closeListener();
    for (int i = 0; i < 200 && w.link.state() != kr::net::WorldLink::closed; ++i)
        w.later(1.0), w.api->notice();
    ASSERT_EQ(w.link.state(), kr::net::WorldLink::closed);
    w.api->notice();
    EXPECT_FALSE(w.host.inGame());
    EXPECT_FALSE(w.host.isLoaded("hud"));
}

TEST(GameApiEvents, SelfMoveOncePerJumpAndNotOnTheFirstTick) {
    struct Case {
        bool online;
        const char* expected;
    };
    // The old position of the first event differs. Online, the tick at x 10 comes before the game
    // is entered and is not remembered, so the first known position is x 11. Offline, the tick at
    // 1.1 already records x 10.
    for (Case c : {Case{true, "[[15, 12, 7, 11, 10], [15, 12, 6, 15, 12]]"},
                   Case{false, "[[15, 12, 7, 10, 10], [15, 12, 6, 15, 12]]"}}) {
        SCOPED_TRACE(c.online ? "online" : "offline");
        ApiWorld w;
        int x = 10, y = 10, z = 7;
        w.module("log",
                 "kr.on('self.move', function(p, q) kr.record(p.x, p.y, p.z, q.x, q.y) end)");
        // A second API made here, with its own viewpoint, so the test moves the player by changing
        // x, y and z. They are captured by reference and have to outlive it.
        kr::script::GameApi api(w.host, c.online ? &w.link : nullptr, nullptr);
        api.viewpoint = [&](int& a, int& b, int& f) { a = x, b = y, f = z; };
        if (c.online) {
            ASSERT_TRUE(w.enter());
            api.tick(1.0); // not in game yet: nothing is known
            x = 11;
            // This notice puts the scripts in game; from then on ticks count.
            api.notice();
        }
        api.tick(1.1);
        // Both coordinates change before one tick, which gives one event. The next tick finds the
        // same position and gives none.
        x = 15, y = 12;
        api.tick(1.2);
        api.tick(1.3);
        // A change of floor alone is a move too, so the second event has the same x and y on both
        // sides.
        z = 6;
        api.tick(1.4);
        EXPECT_TRUE(sameJson(c.expected, w.logText())) << w.logText();
    }
}

TEST(GameApiEvents, WithoutALinkNoticeDoesNothing) {
    ApiWorld w;
    w.module("log", kShortLogger);
    kr::script::GameApi api(w.host, nullptr, nullptr);
    // The world is entered through the fixture's link, but this API was given none, so it must not
    // take the scripts into the game.
    ASSERT_TRUE(w.enter());
    api.notice();
    EXPECT_FALSE(w.host.inGame());
    EXPECT_EQ(w.logText(), "[]");
}

} // namespace
