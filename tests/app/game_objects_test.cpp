// Strike, line and channel tables read back in Lua, and script id lists.
#include "app/game_objects.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace kr::app {
namespace {

using kw::script::Engine;
using kw::script::Ref;

// Runs `checks` (Lua asserts) with the table as global `t`.
void expectInLua(Engine& engine, const Ref& table, std::string_view checks) {
    // A new environment for each call, so that no global of one check is seen by the next.
    const Ref env = engine.newEnvironment();
    engine.setRef(env, "t", table);
    std::string error;
    // A failed Lua assert makes the run return false, and its message is printed with the failure.
    EXPECT_TRUE(engine.run(env, checks, "checks", error)) << error;
}

TEST(GameObjects, StrikeTable) {
    Engine engine;
    net::WorldLink::Blow blow;
    // The caster is above 2147483647, so it would turn negative in Lua if it went through a signed
    // 32-bit number.
    blow.caster = 4000000000u, blow.move = 7, blow.x = 100, blow.y = -3, blow.floor = 7;
    blow.facing = 2, blow.ticksBefore = -1, blow.color = 200;
    // The floor is read as `origin.z`, and -1 ticks as 4294967295, which is 2^32 - 1. Without hits
    // the table still has an empty `hits`, so scripts can take its length without a nil check.
    expectInLua(engine, strikeTable(engine, blow), R"(
        assert(t.caster == 4000000000 and t.move == 7 and t.facing == 2 and t.color == 200)
        assert(t.origin.x == 100 and t.origin.y == -3 and t.origin.z == 7)
        assert(t.ticksBefore == 4294967295)
        assert(type(t.hits) == "table" and #t.hits == 0 and next(t.hits) == nil))");
    blow.ticksBefore = 12;
    // The damage of -5 travels as an unsigned 64-bit value and must come back negative. The third
    // value gives the kind by its low three bits: 13 & 7 = 5 is a miss, beside 0 for normal, 1 for
    // critical and 6 for heal.
    blow.hits = {{1, 50, 0, 80, false},
                 {2, static_cast<std::uint64_t>(-5), 6, 100, false},
                 {3, 9, 1, 0, true},
                 {4, 0, 13, 3, false}};
    expectInLua(engine, strikeTable(engine, blow), R"(
        assert(t.ticksBefore == 12 and #t.hits == 4)
        local h = t.hits
        assert(h[1].target == 1 and h[1].damage == 50 and h[1].kind == "normal")
        assert(h[1].healthAfter == 80 and h[1].fell == false)
        assert(h[2].damage == -5 and h[2].kind == "heal")
        assert(h[3].kind == "critical" and h[3].fell == true)
        assert(h[4].kind == "miss"))"); // 13 & 7
}

TEST(GameObjects, LineTable) {
    Engine engine;
    struct Case {
        net::WorldLink::Line line;
        std::string_view checks;
    };
    net::WorldLink::Line said;
    said.kind = 2, said.channel = 5, said.level = -1;
    // Copies the yell, kind 2 included, to show that the notice flag wins: the table then has no
    // kind. The position is there only when the line has one.
    net::WorldLink::Line notice = said;
    notice.notice = true, notice.hasPosition = true, notice.x = 1, notice.y = 2, notice.floor = 3;
    net::WorldLink::Line creature;
    creature.kind = 15;
    const Case cases[] = {
        {said, "assert(t.kind == 'yell' and t.channel == 5 and t.level == -1 and t.pos == nil)"},
        {notice, "assert(t.kind == nil and t.pos.x == 1 and t.pos.y == 2 and t.pos.z == 3)"},
        {creature, "assert(t.kind == 'creature')"},
    };
    for (const Case& c : cases) expectInLua(engine, lineTable(engine, c.line), c.checks);
}

TEST(GameObjects, ChannelList) {
    Engine engine;
    const std::vector<net::wire::Channel> channels = {{3, "Trade"}, {9, "Help"}};
    // The list counts from 1 in the order given, apart from the channels' own ids.
    expectInLua(engine, channelList(engine, channels), R"(
        assert(#t == 2 and t[1].id == 3 and t[1].name == "Trade")
        assert(t[2].id == 9 and t[2].name == "Help"))");
    // An empty list is still a table; `next` would raise an error on nil.
    expectInLua(engine, channelList(engine, {}), "assert(next(t) == nil)");
}

// Takes doubles, so that a case can hold fractions and NaN as a script could.
kw::Plain listOf(std::initializer_list<double> numbers) {
    kw::Plain table = kw::Plain::makeTable();
    for (double n : numbers) table.items.push_back(kw::Plain::fromNumber(n));
    return table;
}

TEST(GameObjects, IdList) {
    struct Case {
        kw::Plain value;
        bool ok;
        std::vector<std::uint16_t> ids;
    };
    kw::Plain named = listOf({4});
    // Out of range for an id, so the case would fail if named fields were read.
    named.set("x", kw::Plain::fromNumber(70000));
    kw::Plain mixed = listOf({2});
    // Text that looks like a number is refused, not converted.
    mixed.items.push_back(kw::Plain("3"));
    // Ids run from 1 to 65535 and fractions are cut, 2.9 to 2. Reading stops at the first bad
    // item: {1, 65536} fails and leaves {1}. A value that is no table fails with no ids.
    const Case cases[] = {
        {listOf({}), true, {}},
        {listOf({1, 65535, 2.9}), true, {1, 65535, 2}},
        {listOf({1, 65536}), false, {1}},
        {listOf({0}), false, {}},
        {listOf({5, std::numeric_limits<double>::quiet_NaN()}), false, {5}},
        {mixed, false, {2}},
        {named, true, {4}}, // named fields are not read
        {kw::Plain::fromNumber(3), false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> ids;
        EXPECT_EQ(idList(c.value, ids), c.ok);
        // Checked on failure too, since the ids read before the bad item stay in the list.
        EXPECT_EQ(ids, c.ids);
    }
}

} // namespace
} // namespace kr::app
