// Script calls of the container, item and action functions against the test
// server's world game: each call with the messages the server decoded (none
// for a refused call) and the error texts in the order the checks run; the
// read-only world functions against what the server placed.
#include "tests/gameapi/api_fixture.hpp"
#include "tests/odd_numbers_probe.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <gtest/gtest.h>
#include <set>

namespace {

using namespace gameapitest;
using Lines = std::vector<std::string>;
namespace rec = ts::rec;

// One client message with a single text field, enough to exercise kr.net.send. Its number appears
// again in CallWorld's server hook and, as 36867, in the expected output, so the three change
// together.
constexpr char kDefinitions[] = R"(
message 0x9003 Tell client {
    text str
}
)";

// Places as the server prints them. Kind 1 is a slot, kind 2 a window with an index, and kind 0 a
// map position, which prints a pos part only when it has one.
const std::string kSlot1 = "{kind=1 stack=0 slot=1 window=0 index=0}";
const std::string kSlot2 = "{kind=1 stack=0 slot=2 window=0 index=0}";
const std::string kSlot3 = "{kind=1 stack=0 slot=3 window=0 index=0}";
const std::string kNowhere = "{kind=0 stack=0 slot=0 window=0 index=0}";
// Takes the index as it is sent, counted from 0, while scripts count from 1: a script's {window =
// 2, index = 5} is window(2, 4) here.
std::string window(int w, int i) {
    return "{kind=2 stack=0 slot=0 window=" + std::to_string(w) + " index=" + std::to_string(i) +
           "}";
}

// In the world and in the game, with the definitions of the game systems
// and the bag open in window 0.
struct CallWorld : ApiWorld {
    // Everything the connection depends on is set before enter(): the client's definitions, the
    // matching id on the server, the offered functions and the listening module. Loading 'act'
    // before entering means its self.target listener is there from the first change.
    CallWorld() {
        kw::Bytes bytes;
        std::string error;
        EXPECT_TRUE(kw::databuild::buildSystems("systems.txt", kDefinitions, bytes, error))
            << error;
        settings.systems = bytes;
        // The server's id is the hash of the very bytes given to the client, so both sides refer
        // to the same definitions.
        role.knobs.systemsId = ts::contentHashOf(ts::Bytes(bytes.begin(), bytes.end()));
        server.hooks.systemMessages = {0x9003};
        offer();
        module("act", "kr.on('self.target', function(id) kr.record('target', id) end)");
        EXPECT_TRUE(enter());
        // Opens the bag in slot 1 into window 0, which later tests rely on: window 0 is taken and
        // window 1 is the first free one.
        kr::net::ScriptPlace bag;
        bag.kind = 1, bag.slot = 1;
        link.sendUseItem(bag, ts::itemBag, 0);
        frame();
        // Reads and drops what the setup sent, so the first row of a test compares only its own
        // messages.
        sent();
    }
};

// One script call with its error text, without the position, and the messages the server decoded
// from it, in order. A refused call has an error and an empty list.
struct CallRow {
    std::string chunk;
    const char* error; // empty: the call succeeds
    Lines sent;
};

// Rows share one world and run in order, so a window opened by one row is still open for the next.
void runRows(CallWorld& w, const std::vector<CallRow>& rows) {
    for (const CallRow& row : rows) {
        SCOPED_TRACE(row.chunk);
        std::string error = w.run("act", row.chunk);
        // Cuts the chunk position, which ends at the first ": ". The npos test matters for
        // success: npos + 2 wraps round to 1, and substr(1) on an empty string throws.
        std::string tail =
            error.substr(error.find(": ") == std::string::npos ? 0 : error.find(": ") + 2);
        EXPECT_EQ(tail, row.error);
        // sent() lets the server settle and returns only what came since the last call, so a
        // message sent by a refused call would show up in its own row.
        EXPECT_EQ(w.sent(), row.sent);
    }
}

// The open rows build on each other. Window 0 holds the bag, so a call with no number takes 1; the
// text '3' is not a number, so the next takes the lowest free window, 2; and 7.9 is cut to 7. For
// seek, places count from 1 in scripts and from 0 when sent, so 1e300 is clamped to 4294967295 and
// goes out as 4294967294.
TEST(GameApiCalls, ContainersAndItems) {
    CallWorld w;
    const std::string apple = "type=142";
    // For a move the count is the third argument, else the item's own count, else 1. It is cut and
    // clamped: 2.9 sends 2, 1e20 sends 4294967295, and 0.5 becomes 0 and is refused. A source in a
    // window needs an index, while a target without one means the first place. A slot wins over a
    // window in the same table. Places are checked before the count, so window 16 with count 0
    // reports the place.
    runRows(
        w,
        {
            {"kr.game.move({type = 142, place = {window = 2, index = 5}}, {slot = 3}, 7)",
             "",
             {"MoveItem from=" + window(2, 4) + " to=" + kSlot3 + " " + apple + " count=7"}},
            {"kr.game.move({type = 142, slot = 1}, {window = 1})",
             "",
             {"MoveItem from=" + kSlot1 + " to=" + window(1, 0) + " " + apple + " count=1"}},
            {"kr.game.move({type = 142, slot = 1, count = 5}, {slot = 0, window = 3})",
             "",
             {"MoveItem from=" + kSlot1 + " to={kind=1 stack=0 slot=0 window=0 index=0} " + apple +
              " count=5"}},
            {"kr.game.move({slot = 1}, {slot = 2}, 1e20)",
             "",
             {"MoveItem from=" + kSlot1 + " to=" + kSlot2 + " type=0 count=4294967295"}},
            {"kr.game.move({x = 10, y = 20, z = 7, stack = 300}, {slot = 2}, 2.9)",
             "",
             {"MoveItem from={pos=10,20,7 kind=0 stack=255 slot=0 window=0 index=0} to=" + kSlot2 +
              " type=0 count=2"}},
            {"kr.game.move({window = 1}, {})",
             "kr.game.move(item, to [, count]): the item has no place",
             {}},
            {"kr.game.move({slot = 11}, {slot = 2})",
             "kr.game.move(item, to [, count]): the item has no place",
             {}},
            {"kr.game.move({x = 10, y = 20}, {slot = 2})",
             "kr.game.move(item, to [, count]): the item has no place",
             {}},
            {"kr.game.move({slot = 0/0}, {slot = 2})",
             "kr.game.move(item, to [, count]): the item has no place",
             {}},
            {"kr.game.move({slot = 1}, {window = 16}, 0)",
             "kr.game.move(item, to [, count]): no place to go to",
             {}},
            {"kr.game.move({slot = 1}, {slot = 2}, 0.5)",
             "kr.game.move: the count is at least 1",
             {}},
            {"kr.game.move({slot = 1}, {slot = 2}, 0/0)",
             "kr.game.move: the count is at least 1",
             {}},
            {"assert(kr.game.open({type = 149, slot = 1}) == 1)",
             "",
             {"UseItem place=" + kSlot1 + " type=149 window=1"}},
            {"assert(kr.game.open({type = 149, slot = 1}, '3') == 2)",
             "",
             {"UseItem place=" + kSlot1 + " type=149 window=2"}},
            {"assert(kr.game.open({type = 149, slot = 1}, 7.9) == 7)",
             "",
             {"UseItem place=" + kSlot1 + " type=149 window=7"}},
            {"kr.game.open({window = 0}, 16)",
             "kr.game.open(container [, window]): the container has no place",
             {}},
            {"kr.game.open({slot = 1}, 16)", "kr.game.open: windows go from 0 to 15", {}},
            {"kr.game.open({slot = 1}, 0/0)", "kr.game.open: windows go from 0 to 15", {}},
            {"kr.game.up(0)", "", {"ContainerUp window=0"}},
            {"kr.game.up(5)", "kr.game.up(window): no container is open there", {}},
            {"kr.game.up()", "kr.game.up(window): no container is open there", {}},
            {"kr.game.seek(0, 1)", "", {"ContainerSeek window=0 index=0"}},
            {"kr.game.seek(0, 1e300)", "", {"ContainerSeek window=0 index=4294967294"}},
            {"kr.game.seek(5, 0)", "kr.game.seek(window, first): no container is open there", {}},
            {"kr.game.seek(0, 0)", "kr.game.seek(window, first): the places go from 1", {}},
            {"kr.game.seek(0, 0/0)", "kr.game.seek(window, first): the places go from 1", {}},
        });
    // Every window open.
    for (int k = 0; k < 16; ++k)
        w.run("act", "kr.game.open({type = 149, slot = 1}, " + std::to_string(k) + ")");
    // The server answers the opens here, so the link knows all sixteen windows; their messages are
    // then dropped, as they are not what this case checks.
    w.frame();
    w.sent();
    // With windows 0 to 15 taken there is none left to pick, so a call without a number is refused
    // and nothing is sent.
    runRows(w,
            {{"kr.game.open({type = 149, slot = 1})", "kr.game.open: every window is open", {}}});
}

TEST(GameApiCalls, WindowAndTraits) {
    CallWorld w;
    kr::assets::ObjectInfo chest;
    // The traits in the chunk below are read from these bits. It checks those that come out true
    // as well as those that stay false, so the flags and the asserts change together.
    chest.flags = 1u << 18 | 1u << 15 | 1u << 21 | 0x4;
    // Knows only type 149, so 140 gives nil. The number is cut but not wrapped: 149.5 finds the
    // chest, while 65536 + 149 must not come round to 149 as a 16-bit value would.
    w.api->objectInfo = [&](int id) { return id == 149 ? &chest : nullptr; };
    std::string error = w.run("act", R"(
        local t = kr.world.traits(149)
        assert(t.container and not t.stackable and not t.moveable and t.usable and t.fixed)
        assert(not t.ground and not t.useWith and not t.pickupable)
        assert(kr.world.traits(149.5) and kr.world.traits(0) == nil)
        assert(kr.world.traits(65536 + 149) == nil and kr.world.traits(140) == nil)
        assert(kr.world.traits(0/0) == nil)
        local w = kr.world.window(0)
        assert(w.title == 'Bag' and w.first == 1 and w.items[2].place.index == 2)
        assert(kr.world.window(16) == nil and kr.world.window() == nil and kr.world.window(1) == nil)
    )");
    EXPECT_EQ(error, "");
    // Without a source of object data every type has nil traits, even the one found a moment ago.
    // This also drops the pointer to the local chest.
    w.api->objectInfo = nullptr;
    EXPECT_EQ(w.run("act", "assert(kr.world.traits(149) == nil)"), "");
}

TEST(GameApiCalls, OutsideTheWorldTheItemFunctionsRefuse) {
    ApiWorld w;
    // Built with no link, and w.offer() is not called, so the functions under test belong to an
    // API that has no world behind it.
    kr::script::GameApi api(w.host, nullptr, nullptr);
    api.offer();
    w.module("act", "");
    // Calls that act raise an error naming the function, while reading a window just returns nil,
    // so a module can ask at any time without guarding the call.
    const std::pair<const char*, const char*> rows[] = {
        {"kr.game.move({slot = 1}, {slot = 2})", "kr.game.move: not in the world"},
        {"kr.game.open({slot = 1})", "kr.game.open: not in the world"},
        {"kr.game.up(0)", "kr.game.up: not in the world"},
        {"kr.game.seek(0, 1)", "kr.game.seek: not in the world"},
        {"kr.game.walkTo({x = 1, y = 1})", "kr.game.walkTo: there is no map"},
        {"assert(kr.world.window(0) == nil)", ""},
    };
    for (const auto& [chunk, text] : rows) {
        std::string error = w.run("act", chunk);
        EXPECT_EQ(error.substr(error.find(": ") == std::string::npos ? 0 : error.find(": ") + 2),
                  text);
    }
}

// The second argument of say picks the kind. A number is a channel cut to 16 bits: 65537.5 becomes
// channel 1, and 65536 becomes 0, which is plain speech. Non-empty text is a recipient, and a
// table's voice gives whisper or yell. Anything else, such as NaN, '' or true, is plain speech
// too. An empty message sends nothing and is not an error.
TEST(GameApiCalls, ActionsAndMessages) {
    // CallWorld's definitions are what make 'Tell' known to kr.net.send; it goes out as number
    // 36867 (0x9003), and 'Nope' is refused because no definition names it.
    CallWorld w;
    // Item types and windows are clamped rather than wrapped: type 1e9 sends 65535, window 40
    // sends 15 and -1e30 sends 0. A target or thing with id 0 is dropped without an error, but a
    // missing place raises one, the item's before the target's. The bridge op is checked before it
    // is cut, so 255.5 passes as 255 while -0.5 is refused, although cutting it would give 0.
    runRows(
        w,
        {
            {"kr.game.say('hi', 3)", "", {"Say kind=4 channel=3 to=\"\" message=\"hi\""}},
            {"kr.game.say('hi', 65536)", "", {"Say kind=0 channel=0 to=\"\" message=\"hi\""}},
            {"kr.game.say('hi', 65537.5)", "", {"Say kind=4 channel=1 to=\"\" message=\"hi\""}},
            {"kr.game.say('hi', 0/0)", "", {"Say kind=0 channel=0 to=\"\" message=\"hi\""}},
            {"kr.game.say('hi', '')", "", {"Say kind=0 channel=0 to=\"\" message=\"hi\""}},
            {"kr.game.say('hi', 'Bea')", "", {"Say kind=3 channel=0 to=\"Bea\" message=\"hi\""}},
            {"kr.game.say('hi', {voice = 'whisper'})",
             "",
             {"Say kind=1 channel=0 to=\"\" message=\"hi\""}},
            {"kr.game.say('hi', {voice = 'yell'})",
             "",
             {"Say kind=2 channel=0 to=\"\" message=\"hi\""}},
            {"kr.game.say('hi', {})", "", {"Say kind=0 channel=0 to=\"\" message=\"hi\""}},
            {"kr.game.say(12, true)", "", {"Say kind=0 channel=0 to=\"\" message=\"12\""}},
            {"kr.game.say('', 3)", "", {}},
            {"kr.game.use({type = 100, place = {slot = 3}})",
             "",
             {"UseItem place=" + kSlot3 + " type=100 window=0"}},
            {"kr.game.use({type = 100, slot = 3}, 40)",
             "",
             {"UseItem place=" + kSlot3 + " type=100 window=15"}},
            {"kr.game.use({type = 1e9, slot = 3}, -1e30)",
             "",
             {"UseItem place=" + kSlot3 + " type=65535 window=0"}},
            {"kr.game.use({type = 100})", "kr.game.use(item): the item has no place", {}},
            {"kr.game.use({window = 1})", "kr.game.use(item): the item has no place", {}},
            {"kr.game.useWith({type = 5, slot = 2}, {id = 9})",
             "",
             {"UseWith hasEntity=1 item=" + kSlot2 + " type=5 target=" + kNowhere + " entity=9"}},
            {"kr.game.useWith({type = 5, slot = 2}, {x = 1, y = 2, z = 7})",
             "",
             {"UseWith hasEntity=0 item=" + kSlot2 +
              " type=5 target={pos=1,2,7 kind=0 stack=0 slot=0 window=0 index=0}"}},
            {"kr.game.useWith({type = 5, slot = 2}, {id = 0})", "", {}},
            {"kr.game.useWith({type = 5}, 5)",
             "kr.game.useWith(item, target): the item has no place",
             {}},
            {"kr.game.useWith({slot = 2}, 5)", "kr.game.useWith(item, target): no target", {}},
            {"kr.game.useWith({slot = 2}, {window = 3})",
             "kr.game.useWith(item, target): the target has no place",
             {}},
            {"kr.game.look({id = 9})", "", {"Look hasEntity=1 place=" + kNowhere + " entity=9"}},
            {"kr.game.look({x = 1, y = 2, z = 7, stack = 1})",
             "",
             {"Look hasEntity=0 place={pos=1,2,7 kind=0 stack=1 slot=0 window=0 index=0}"}},
            {"kr.game.look({})", "", {}},
            {"kr.game.look({id = 0})", "", {}},
            {"kr.game.look(5)", "kr.game.look(thing)", {}},
            {"kr.game.close(3)", "", {"ContainerClose window=3"}},
            {"kr.game.close(16) kr.game.close(-1) kr.game.close(1e99)", "", {}},
            {"kr.net.sendBridge(7, 'x')", "", {"Bridge.Text op=7 text=\"x\""}},
            {"kr.net.sendBridge(255.5, 'y')", "", {"Bridge.Text op=255 text=\"y\""}},
            {"kr.net.sendBridge(0)", "", {"Bridge.Text op=0 text=\"\""}},
            {"kr.net.sendBridge(256, 't')", "kr.net.sendBridge(op, text): op from 0 to 255", {}},
            {"kr.net.sendBridge(nil, 't')", "kr.net.sendBridge(op, text): op from 0 to 255", {}},
            {"kr.net.sendBridge(0/0)", "kr.net.sendBridge(op, text): op from 0 to 255", {}},
            {"kr.net.sendBridge(-0.5)", "kr.net.sendBridge(op, text): op from 0 to 255", {}},
            {"assert(kr.net.send('Tell', {text = 'hey'}) == true)",
             "",
             {"System id=36867 bytes=4"}},
            {"kr.net.send('Tell', 5)", "kr.net.send(name, table): the message is a table", {}},
            {"kr.net.send('Tell', {text = print})",
             "kr.net.send Tell: field 'text' is a function, which cannot be copied",
             {}},
            {"kr.net.send('Nope', {})", "kr.net.send: there is no message 'Nope'", {}},
        });
}

TEST(GameApiCalls, TargetAndFollowRaiseSelfTargetOnChange) {
    CallWorld w;
    // The creature that the rows target and follow, one tile east of the player.
    w.creature(7, w.east(w.here(), 1));
    runRows(w, {
                   {"kr.game.target({id = 7})", "", {"Target id=7"}},
                   {"kr.game.target(7)", "", {"Target id=7"}},
                   {"kr.game.follow(7)", "", {"Follow id=7"}},
                   {"kr.game.target('x')", "", {"Target id=0"}},
               });
    // Four calls give only two events. Targeting 7 again and following 7 still send their messages
    // but leave the target as it was; 'x' is no id, so it sends 0 and clears the target.
    EXPECT_TRUE(sameJson(R"([["target", 7], ["target", 0]])", w.logText())) << w.logText();
}

TEST(GameApiCalls, ListenersTakeTheirKeysAsText) {
    CallWorld w;
    // The number 12 and the text 'ping' both become part of an event name, "net:12" and
    // "bridge:ping", which is how the emits below reach these listeners.
    EXPECT_EQ(w.run("act", "kr.net.on(12, function(v) kr.record('net', v.n) end)"
                           "kr.net.bridge('ping', function(t) kr.record('bridge', t) end)"),
              "");
    w.host.emit("net:12", {Value(3)});
    w.host.emit("bridge:ping", {Value("pong")});
    std::string error = w.run("act", "kr.net.on(5)");
    // Looks for the usage text inside the error, because the chunk position stands in front of it.
    // A missing function and a nil key are both refused when registering, not later when an event
    // arrives.
    EXPECT_NE(error.find("kr.net.on(key, function)"), std::string::npos) << error;
    error = w.run("act", "kr.net.bridge(nil, print)");
    EXPECT_NE(error.find("kr.net.bridge(key, function)"), std::string::npos) << error;
}

} // namespace

namespace {

// Every world and game function with numbers at the ends of a double, in
// the world with a bag open; the link and the server go on.
TEST(GameApiCalls, OddNumbersAreTakenOrRefusedSafely) {
    CallWorld w;
    EXPECT_EQ(w.run("act", krtest::oddNumbersProbe), "");
    // Thirty frames give the server time to answer whatever the probe sent, so a connection lost
    // because of one of those messages shows in the state check below.
    for (int i = 0; i < 30; ++i) w.frame();
    EXPECT_EQ(w.link.state(), kr::net::WorldLink::inWorld) << w.link.errorText();
    // the 77 functions take most of the calls
    EXPECT_EQ(w.run("act", "assert(functions > 70 and succeeded > 2000, functions .. ' ' .. "
                           "succeeded)"),
              "");
}

TEST(GameApiWorldTables, ReadWhatTheServerPlaced) {
    CallWorld w;
    // Comes back as s.look in the 'self' record below; the world context supplies it, not the
    // server.
    w.context.look = 77;
    ts::Pos at = w.here();
    w.creature(7, w.east(at, 1));
    w.creature(8, {at.x, std::uint16_t(at.y - 1), at.z}); // as near as 7
    // Owned by the player and given a name, so its owner equals kr.self().id, while the wild
    // creature 7 has no owner.
    w.creature(9, w.east(at, 3), true, "Pup");
    // One floor away, so it must be missing from the plain near() list and be the only one found
    // when the chunk asks for z - 1.
    w.creature(10, {at.x, at.y, std::uint8_t(at.z - 1)});
    // Nine tiles away, just past the default range of 8. Seen from x + 9 the picture turns round:
    // this one is at 0, creature 9 at 6 and creature 7 at 8, still inside, while creature 8 is at
    // 9 and drops out.
    w.creature(11, w.east(at, 9));
    // A tile is addressed by its chunk and its place in the chunk, 32 tiles a side: x = 100 would
    // be chunk 3, place 4. Scripts read the things back in reverse, so 502, the last one here,
    // comes first with stack 0.
    w.role.changeTile({std::uint16_t(at.x / 32), std::uint16_t(at.y / 32), at.z, 0},
                      std::uint8_t(at.x % 32), std::uint8_t(at.y % 32), 0,
                      {{500, 7, 0}, {501, 8, 0}, {502, 65535, 0}});
    // The two effects differ in their last number: 0 gives a table without an origin and 2 gives
    // origin "other".
    w.send([&](ts::Out& o) {
        rec::effect(o, at, 5, 0);
        rec::effect(o, at, 6, 2);
        rec::channelOpened(o, 5, "World");
    });
    // Written as a Lua table, so the chunk uses the server's position and no fixed coordinates.
    std::string pos = "{x = " + std::to_string(at.x) + ", y = " + std::to_string(at.y) +
                      ", z = " + std::to_string(at.z) + "}";
    // Each kr.record call adds one entry to the log, in this order, and the checks below depend on
    // it. Numbers are cut before the lookup: entity(9.5) is 9 and slot(3.9) is 3. A NaN range
    // falls back to the default, while a range of 0 finds nobody, as the player is not listed.
    // Unknown ids, empty slots and slots outside 1 to 10 give nil.
    std::string error = w.run("act", "local here = " + pos + R"(
        local function ids(list) local out = {} for i, c in ipairs(list) do out[i] = c.id end return out end
        kr.record('near', ids(kr.world.near()))
        kr.record('near2', ids(kr.world.near(here, 2)), ids(kr.world.near(here, 0)))
        kr.record('near floor', ids(kr.world.near({z = here.z - 1})), ids(kr.world.near({x = here.x + 9}, 0/0)))
        local wolf, pup = kr.world.entity(7), kr.world.entity(9.5)
        kr.record('entity', wolf.kind, wolf.name, wolf.owner, pup.owner == kr.self().id, pup.name,
                  kr.world.entity(123), kr.world.entity(), kr.world.entity(-7))
        kr.record('tile', kr.world.tile(here))
        kr.record('no chunk', kr.world.tile({x = 60000, y = 60000}))
        kr.record('slots', kr.world.slot(2), kr.world.slot(3.9).type, kr.world.slot(0),
                  kr.world.slot(11), kr.world.slot(-1), kr.world.slot(5), kr.world.slot(0/0))
        kr.record('effects', kr.world.effects(here), #kr.world.effects({x = here.x + 1}))
        kr.record('channels', kr.world.channels())
        local s = kr.self()
        kr.record('self', s.name, s.look, s.facing, s.health, s.healthMax, s.level, s.speed,
                  s.pos.x == here.x and s.pos.y == here.y and s.pos.z == here.z, s.target, s.following)
        local c = kr.net.clock()
        kr.record('clock', c.known, c.tickMillis, c.tick > 0, c.viewDelayMs)
    )");
    // Stops here on a script error, because the log entries read by index below would not exist.
    ASSERT_EQ(error, "");
    // Entities at the same distance come in either order.
    std::string near = w.log[0];
    EXPECT_TRUE(near == R"(["near",[7,8,9]])" || near == R"(["near",[8,7,9]])") << near;
    std::string near2 = w.log[1];
    EXPECT_TRUE(near2 == R"(["near2",[7,8],{}])" || near2 == R"(["near2",[8,7],{}])") << near2;
    // The two entries with a free order are checked by hand and removed, so the rest can be
    // compared as a whole.
    w.log.erase(w.log.begin(), w.log.begin() + 2);
    // Empty tables are JSON objects; a call with no value last in a list adds nothing.
    std::string place = "\"x\": " + std::to_string(at.x) + ", \"y\": " + std::to_string(at.y) +
                        ", \"z\": " + std::to_string(int(at.z));
    std::string expected = R"([
      ["near floor", [10], [11, 9, 7]],
      ["entity", "wild", "Wolf", null, true, "Pup", null, null],
      ["tile", [{"type": 502, "count": 65535, "tag": 0, "place": {)" +
                           place + R"(, "stack": 0}},
                {"type": 501, "count": 8, "tag": 0, "place": {)" +
                           place + R"(, "stack": 1}},
                {"type": 500, "count": 7, "tag": 0, "place": {)" +
                           place + R"(, "stack": 2}}]],
      ["no chunk", {}],
      ["slots", {"type": 140, "count": 100, "tag": 0, "place": {"slot": 2}}, 150,
       null, null, null, null],
      ["effects", [{"effect": 5}, {"effect": 6, "origin": "other"}], 0],
      ["channels", [{"id": 5, "name": "World"}]],
      ["self", "Ana", 77, "south", 150, 200, 8, 220, true, 0, 0],
      ["clock", true, 50, true, 0]
    ])";
    // Compared as values, not text, since the order of keys in a Lua table is not fixed and the
    // spacing differs.
    EXPECT_TRUE(sameJson(expected, w.logText())) << w.logText();
}

TEST(GameApiWorldTables, SwitchesForSpeechAndTheJoinClaim) {
    CallWorld w;
    w.module("b", "");
    std::int32_t a = w.host.moduleId("act"), b = w.host.moduleId("b");
    struct Step {
        const char* module;
        const char* chunk;
        std::int32_t owner;
    };
    // The claim belongs to one module at a time. The false from b does not release what a holds;
    // a's own nil does, leaving owner 0. Any true value claims, so 'yes' makes b the owner.
    const Step steps[] = {
        {"act", "kr.world.joinNumbers(true)", a},
        {"b", "kr.world.joinNumbers(false)", a},
        {"act", "kr.world.joinNumbers(nil)", 0},
        {"b", "kr.world.joinNumbers('yes')", b},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.chunk);
        EXPECT_EQ(w.run(s.module, s.chunk), "");
        EXPECT_EQ(w.context.joinOwner, s.owner);
        // The link's option follows the claim: on while some module holds it, off at owner 0.
        EXPECT_EQ(w.link.textOptions().joinNumbers, s.owner != 0);
    }
    // The claim goes with its module.
    w.host.unloadModule("b");
    EXPECT_EQ(w.context.joinOwner, 0);
    EXPECT_FALSE(w.link.textOptions().joinNumbers);

    w.send([&](ts::Out& o) { rec::heard(o, 1, "Bea", 0, 0, w.here(), "hello"); });
    // There has to be a speech on show first, or finding the list empty after the switch would
    // prove nothing.
    ASSERT_FALSE(w.link.speeches()->empty());
    EXPECT_EQ(w.run("act", "kr.world.showSpeech(false)"), "");
    EXPECT_FALSE(w.link.textOptions().showSpeech);
    // Switching speech off also removes what was already shown, not just what is heard later.
    EXPECT_TRUE(w.link.speeches()->empty());
    EXPECT_EQ(w.run("act", "kr.world.showSpeech(1)"), "");
    EXPECT_TRUE(w.link.textOptions().showSpeech);
}

} // namespace

namespace {

// Positions and places read out of script tables made by a chunk.
TEST(GameApiReaders, PositionsAndPlaces) {
    ApiWorld w;
    // Never offered to the host; the readers are called directly from C++, and the module only
    // serves to build the tables.
    kr::script::GameApi api(w.host, nullptr, nullptr);
    w.module("act", "");
    // Stores the table in the module's global "probe" and fetches it from there, which gives the
    // readers a value made by real Lua code.
    auto value = [&](const std::string& chunk) {
        std::string error = w.run("act", "probe = " + chunk);
        EXPECT_EQ(error, "") << chunk;
        return w.host.engine().getPath(w.host.module("act")->environment, "probe");
    };
    struct PosCase {
        const char* chunk;
        bool viewpoint, ok;
        int x, y, z;
    };
    // Coordinates are cut toward zero (-2.5 gives -2) and clamped to int. A missing or NaN z takes
    // the viewpoint's floor, 9 here, or 7 without a viewpoint. A nested pos wins over x beside it.
    // x and y have to be real numbers: the text '4' and NaN are refused.
    const PosCase positions[] = {
        {"{x = 3.9, y = -2.5}", true, true, 3, -2, 9},
        {"{x = 3.9, y = -2.5}", false, true, 3, -2, 7},
        {"{pos = {x = 1, y = 2, z = 3}, x = 50}", false, true, 1, 2, 3},
        {"{x = 1e20, y = -1e20, z = 0/0}", true, true, 2147483647, -2147483648, 9},
        {"{x = '4', y = 2}", false, false, 0, 0, 0},
        {"{x = 0/0, y = 2}", false, false, 0, 0, 0},
        {"5", false, false, 0, 0, 0},
    };
    for (const PosCase& c : positions) {
        SCOPED_TRACE(c.chunk);
        // One API serves all rows, so the viewpoint is reset each time; otherwise floor 9 would
        // carry over into rows that expect 7.
        api.viewpoint = nullptr;
        if (c.viewpoint) api.viewpoint = [](int& x, int& y, int& f) { x = 1, y = 1, f = 9; };
        int x = -99, y = -99, z = -99;
        EXPECT_EQ(api.readPos(value(c.chunk), x, y, z), c.ok);
        // Written only on success.
        std::vector<int> want =
            c.ok ? std::vector<int>{c.x, c.y, c.z} : std::vector<int>{-99, -99, -99};
        EXPECT_EQ((std::vector<int>{x, y, z}), want);
    }
    struct PlaceCase {
        const char* chunk;
        int defaultIndex;
        bool ok;
        int kind, a, b; // slot; window, index; x, y
    };
    // A nested place is read first, then slot, then window, then a map position. Slots run from 0
    // to 10 after cutting, so 10.9 and -0.5 pass. A default index of 0 makes the index required,
    // while 1 means the first place, stored as 0. The default does not rescue a bad index: 0.5 is
    // cut to 0 and refused. A map position needs its z here, unlike in readPos.
    const PlaceCase places[] = {
        {"{slot = 0}", 0, true, 1, 0, 0},
        {"{slot = 10.9, window = 3}", 0, true, 1, 10, 0},
        {"{slot = 11}", 0, false, 0, 0, 0},
        {"{slot = -0.5}", 0, true, 1, 0, 0},
        {"{window = 2, index = 5}", 0, true, 2, 2, 4},
        {"{window = 2}", 0, false, 0, 0, 0},
        {"{window = 2}", 1, true, 2, 2, 0},
        {"{window = 15.5, index = 0.5}", 1, false, 0, 0, 0},
        {"{window = 16, index = 1}", 1, false, 0, 0, 0},
        {"{place = {x = 4, y = 5, z = 6}, slot = 1}", 0, true, 0, 4, 5},
        {"{x = 10, y = 20}", 0, false, 0, 0, 0},
        {"{}", 0, false, 0, 0, 0},
    };
    for (const PlaceCase& c : places) {
        SCOPED_TRACE(c.chunk);
        kr::net::ScriptPlace p;
        EXPECT_EQ(api.readPlace(value(c.chunk).ref, p, c.defaultIndex), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(p.kind, c.kind);
        // Picks the fields that matter for the kind, so one pair of numbers in the table can
        // describe a slot, a window place or a map position.
        int first = c.kind == 1 ? p.slot : c.kind == 2 ? p.window : p.x;
        int second = c.kind == 1 ? 0 : c.kind == 2 ? p.index : p.y;
        EXPECT_EQ((std::vector<int>{p.kind, first, second}), (std::vector<int>{c.kind, c.a, c.b}));
        // Only a map position sets the floor, 6 from the row's z; a slot or window place leaves it
        // at 7.
        EXPECT_EQ(p.floor, c.kind == 0 ? 6 : 7);
    }
    kr::net::ScriptPlace none;
    EXPECT_FALSE(api.readPlace({}, none, 1)); // no table at all
}

} // namespace
