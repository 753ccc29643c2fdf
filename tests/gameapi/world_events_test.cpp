// The link's listeners as module events over the test server's world game:
// a line and a game-system message held before game mode arrive on the
// first frame in game, line first; bridge ops reach number and text keys;
// strikes with and without hits; a channel closed that was never opened;
// the drop and return lines; what a return to the portal leaves held; the
// whole strike and line tables, number kinds included, as handlers see them;
// the bounds on what is held and on the recent lines.
#include "gameapi/world_events.hpp"
#include "tests/gameapi/api_fixture.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <gtest/gtest.h>

namespace {

using namespace gameapitest;
namespace rec = ts::rec;

// Ask goes to the server and Answer to the client, with the same two fields, so the test server
// can send a body straight back. The ids are repeated in EventWorld and must stay the same in both
// places.
constexpr char kDefinitions[] = R"(
message 0x9001 Ask client {
    n u32
    text str
}
message 0x9002 Answer server {
    n u32
    text str
}
)";

// Ana asks; the server's game answers with Answer { n, text }.
void ask(ApiWorld& w) {
    kw::Plain a = kw::Plain::makeTable();
    a.set("n", kw::Plain::fromNumber(7));
    a.set("text", kw::Plain("hey"));
    std::string error;
    // In a helper a fatal check leaves just the helper; the calling test goes on.
    ASSERT_TRUE(w.link.sendSystemMessage("Ask", a, error)) << error;
    w.settleAll();
}

// A world whose link reports to WorldEvents, with a "log" module that records each event it hears.
// The listeners are installed before entering, so what arrives on the way in is caught too. After
// construction the link is in the world but the host is not yet in game; the first frame() changes
// that, and until then lines and messages are held.
struct EventWorld : ApiWorld {
    std::unique_ptr<kr::script::WorldEvents> events;
    std::vector<std::string> printed;

    EventWorld() {
        kw::Bytes bytes;
        std::string error;
        EXPECT_TRUE(kw::databuild::buildSystems("systems.txt", kDefinitions, bytes, error))
            << error;
        // The client gets the built definitions and the server their content hash, taken from the
        // same bytes, so both sides speak of the same set.
        settings.systems = bytes;
        role.knobs.systemsId = ts::contentHashOf(ts::Bytes(bytes.begin(), bytes.end()));
        server.hooks.systemMessages = {0x9001};
        // An incoming 0x9001 is answered with 0x9002, which is how ask() gets its Answer.
        game.echoSystem(0x9001, 0x9002);
        offer();
        events = std::make_unique<kr::script::WorldEvents>(&host, link, nullptr);
        events->print = [this](const std::string& s) { printed.push_back(s); };
        events->install();
        // Each handler records its name and arguments as one JSON line. The two bridge handlers
        // tell the number 7 from the text '7'. The strike handler gives null for the first kind
        // when there are no hits, and its last value is false when the origin has an x.
        module("log", R"(
kr.on('chat.heard', function(speaker, text, kind, notice, t)
  kr.record('heard', speaker, text, kind, notice, t) end)
kr.net.on('Answer', function(v) kr.record('answer', v.n, v.text) end)
kr.net.bridge(7, function(t) kr.record('bridge number', t) end)
kr.net.bridge('7', function(t) kr.record('bridge text', t) end)
kr.on('strike', function(s) kr.record('strike', s.caster, #s.hits, s.hits[1] and s.hits[1].kind,
  s.origin.x == nil) end)
kr.on('chat.channel', function(...) kr.record('channel', ...) end)
kr.on('net.lost', function(...) kr.record('lost', ...) end)
kr.on('net.resumed', function(...) kr.record('resumed', ...) end)
)");
        EXPECT_TRUE(enter());
    }
};

TEST(WorldEvents, HeldLinesAndMessagesArriveOnTheFirstFrameInGameLineFirst) {
    EventWorld w;
    // The question goes out before the spoken line, yet the line must come first in the log:
    // deliver() empties the held lines before the held messages, whatever the order of arrival.
    ask(w);
    w.link.say("hello");
    w.settleAll();
    ASSERT_FALSE(w.host.inGame());
    EXPECT_TRUE(w.log.empty());
    ASSERT_EQ(w.events->heldMessages.size(), 1u);
    ASSERT_FALSE(w.events->heldLines.empty());
    const std::size_t heldLines = w.events->heldLines.size();
    w.events->deliver(); // not yet in game: nothing goes out
    EXPECT_TRUE(w.log.empty()) << w.logText();
    EXPECT_EQ(w.events->heldLines.size(), heldLines);
    EXPECT_EQ(w.events->heldMessages.size(), 1u);
    w.frame();
    // Being in game releases nothing that is held by itself; deliver() hands it out.
    w.events->deliver();
    ASSERT_GE(w.log.size(), 2u);
    // rfind with position 0 tests for a beginning. The table at the end is searched for its kind
    // instead of being compared whole.
    EXPECT_EQ(w.log[0].rfind("[\"heard\",\"Ana\",\"hello\",0,false,{", 0), 0u) << w.log[0];
    EXPECT_NE(w.log[0].find("\"kind\":\"say\""), std::string::npos) << w.log[0];
    EXPECT_EQ(w.log.back(), "[\"answer\",7,\"hey\"]");
    EXPECT_TRUE(w.events->heldLines.empty() && w.events->heldMessages.empty());
    EXPECT_EQ(w.events->recentLines.back(), "Ana: hello");
}

TEST(WorldEvents, BridgeStrikesChannelsAndTheDropLines) {
    EventWorld w;
    // With the host in game from here on, events reach the module at once and no deliver() is
    // needed.
    w.frame();
    w.link.sendBridge(7, "ping");
    w.settleAll();
    // Settling can bring other events along, so all but the bridge lines are removed before the
    // exact comparison.
    w.log.erase(
        std::remove_if(w.log.begin(), w.log.end(),
                       [](const std::string& l) { return l.find("bridge") == std::string::npos; }),
        w.log.end());
    // One op reaches both handlers, the one under the number key first.
    EXPECT_EQ(w.log, (std::vector<std::string>{"[\"bridge number\",\"ping\"]",
                                               "[\"bridge text\",\"ping\"]"}));
    w.log.clear();
    const std::vector<ts::HitRow> three = {{0, 9, 5, 0, 80}, {0, 10, 0, 5, 0}, {0, 11, 1, 6, 40}};
    // These records come straight from the server: a strike without hits, one with three, and the
    // closing of channel 77. That channel was never opened here, so the event carries an empty
    // name.
    w.send([&](ts::Out& o) {
        rec::strike(o, 5, 2, w.here(), 1, 0, {}, 0);
        rec::strike(o, 6, 3, w.here(), 1, 0, three, 0);
        rec::channelClosed(o, 77);
    });
    EXPECT_EQ(w.log, (std::vector<std::string>{"[\"strike\",5,0,null,false]",
                                               "[\"strike\",6,3,\"normal\",false]",
                                               "[\"channel\",77,\"\",false]"}));
    w.log.clear();
    // The link's listeners are called directly, so no connection really drops. The event keeps the
    // time in seconds, 2.5, while the printed line gives 2500 ms.
    w.link.onDrop("the server closed the connection");
    w.link.onResumed(2.5);
    EXPECT_EQ(w.printed,
              (std::vector<std::string>{"net: the connection dropped (the server closed the "
                                        "connection); coming back with the world's ticket\n",
                                        "net: back in the world 2500 ms after the drop\n"}));
    EXPECT_EQ(w.log, (std::vector<std::string>{"[\"lost\",\"the server closed the connection\"]",
                                               "[\"resumed\",2.5]"}));
}

TEST(WorldEvents, AReturnToThePortalDropsWhatIsHeld) {
    EventWorld w;
    w.link.say("hello");
    ask(w);
    ASSERT_FALSE(w.events->heldMessages.empty());
    // Empties the held lines and messages and also the recent lines, so nothing from the old visit
    // shows up when the game starts afterwards.
    w.events->backFromWorld();
    w.frame();
    w.events->deliver();
    EXPECT_TRUE(w.log.empty()) << w.logText();
    EXPECT_TRUE(w.events->recentLines.empty());
}

// Every field of the tables, with the kind of each number, in one text per
// event; a second module's handler must see the same.
constexpr char kDump[] = R"(
local function dump(v)
  if type(v) ~= 'table' then
    return (math.type(v) or type(v)) .. ' ' .. tostring(v)
  end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. dump(v[k]) end
  return '{' .. table.concat(parts, ',') .. '}'
end
seen = ''
kr.on('strike', function(s) seen = seen .. dump(s) .. '\n' end)
kr.on('chat.heard', function(speaker, text, kind, notice, t)
  seen = seen .. dump({speaker, text, kind, notice, t}) .. '\n' end)
)";

// A host and a link without any server: tests call the link's listeners directly and read what
// modules "a" and "b" gathered. Both run the same script. The events come after the host and link
// they are given, so they are destroyed first.
struct Tables {
    Folder root;
    Host host;
    kr::net::WorldLink link;
    kr::script::WorldEvents events{&host, link, nullptr};

    explicit Tables(const char* script = kDump, bool inGame = true) {
        events.install();
        for (const char* name : {"a", "b"}) {
            std::filesystem::create_directories(root.path / name);
            std::ofstream(root.path / name / "main.lua") << script;
            std::string error;
            EXPECT_TRUE(host.addModule((root.path / name).string(), error) &&
                        host.loadWith(name, error))
                << error;
        }
        // Without game mode, lines and messages are held, which is what the queue test needs.
        if (inGame) host.enterGame();
    }
    // Reads the module's global "seen", one entry per line. The newline that ends each dump adds
    // no empty entry at the end.
    std::vector<std::string> seen(const char* module) {
        std::vector<std::string> out;
        std::istringstream all(host.engine().getPath(host.module(module)->environment, "seen").str);
        for (std::string line; std::getline(all, line);) out.push_back(line);
        return out;
    }
};

TEST(WorldEvents, StrikeAndLineTablesHoldEveryField) {
    Tables t;
    using Blow = kr::net::WorldLink::Blow;
    Blow none;
    none.caster = 5, none.move = 2, none.x = 100, none.y = 200, none.floor = 7;
    // The -1 reaches scripts as 4294967295, its unsigned 32-bit reading.
    none.facing = 3, none.ticksBefore = -1, none.color = 9;
    Blow three = none;
    three.ticksBefore = 250;
    // Damage has 64 bits: 2 to the 40th arrives whole as 1099511627776, and the largest unsigned
    // value arrives as -1, because Lua's integers are signed. The kinds 5, 9 and 6 become "miss",
    // "critical" and "heal".
    three.hits = {{9, 0, 5, 80, false}, {10, 1ull << 40, 9, 0, true}, {11, ~0ull, 6, 255, false}};
    t.link.onBlow(none);
    t.link.onBlow(three);
    kr::net::WorldLink::Line said;
    said.speaker = "Ana", said.text = "hi", said.kind = 4, said.channel = 5, said.level = 30;
    said.hasPosition = true, said.x = 1000, said.y = 1001, said.floor = 7;
    kr::net::WorldLink::Line notice;
    // A line with no position and kind -1 must give a table without pos and without a kind name,
    // while channel and level stay as 0.
    notice.text = "notice", notice.notice = true, notice.kind = -1;
    t.link.onLine(said);
    t.link.onLine(notice);
    // The dump sorts keys by their text, so the order is fixed, and it names the number kind, so a
    // value turned into a float would fail here even if it were equal.
    const std::vector<std::string> expected = {
        "{caster=integer 5,color=integer 9,facing=integer 3,hits={},move=integer 2,"
        "origin={x=integer 100,y=integer 200,z=integer 7},ticksBefore=integer 4294967295}",
        "{caster=integer 5,color=integer 9,facing=integer 3,hits={"
        "1={damage=integer 0,fell=boolean false,healthAfter=integer 80,kind=string miss,"
        "target=integer 9},"
        "2={damage=integer 1099511627776,fell=boolean true,healthAfter=integer 0,"
        "kind=string critical,target=integer 10},"
        "3={damage=integer -1,fell=boolean false,healthAfter=integer 255,kind=string heal,"
        "target=integer 11}},"
        "move=integer 2,origin={x=integer 100,y=integer 200,z=integer 7},"
        "ticksBefore=integer 250}",
        "{1=string Ana,2=string hi,3=integer 4,4=boolean false,5={channel=integer 5,"
        "kind=string channel,level=integer 30,pos={x=integer 1000,y=integer 1001,"
        "z=integer 7}}}",
        "{1=string ,2=string notice,3=integer -1,4=boolean true,5={channel=integer 0,"
        "level=integer 0}}"};
    EXPECT_EQ(t.seen("a"), expected);
    // Both modules must see the full tables; the first handler does not use up the event.
    EXPECT_EQ(t.seen("b"), expected);
}

// What a module hears of lines and messages "Big" {n, items...}: the
// length and number of each line, the number and item count of each message.
constexpr char kHeard[] = R"(
local list = {}
kr.on('chat.heard', function(speaker, text) list[#list + 1] = #text .. ' ' .. text:match('^%d+') end)
kr.on('net:Big', function(v) list[#list + 1] = 'm ' .. v.n .. ' ' .. #v end)
function done() seen = table.concat(list, '\n') end
)";

// Each queue held before the game keeps its first entries, in order, within
// its bounds in entries and bytes; the first entry is kept whatever its size;
// one line per queue tells that later ones were dropped.
TEST(WorldEvents, HeldQueuesKeepTheirFirstEntriesWithinTheirBounds) {
    using Events = kr::script::WorldEvents;
    struct Case {
        const char* what;
        std::size_t lines, lineBytes, messages, messageItems;
    };
    // The first case goes past the entry limit with tiny entries, the second past the byte budgets
    // with 12 entries, such as 12 lines of 1 MiB each. The third has a single entry one step over
    // its budget, which must still be kept.
    const Case cases[] = {
        {"many small", Events::kHeldLimit + 5, 1, Events::kHeldLimit + 5, 1},
        {"a few large", 12, 1u << 20, 12, 1u << 16},
        {"one past the budget", 1, Events::kHeldLineBytes + 1, 1,
         Events::kHeldMessageBytes / sizeof(kw::Plain) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tables t(kHeard, false);
        std::vector<std::string> printed;
        t.events.print = [&](const std::string& s) { printed.push_back(s); };
        for (std::size_t i = 0; i < c.lines; ++i) {
            kr::net::WorldLink::Line line;
            line.speaker = "Ana";
            // The number marks the entry and the bar ends its digits for the module's pattern. The
            // resize below never shortens the text, so entry 10 with a size of 1 stays "10|", 3
            // bytes long.
            line.text = std::to_string(i) + "|";
            line.text.resize(std::max(line.text.size(), c.lineBytes), 'x');
            t.link.onLine(line);
        }
        for (std::size_t i = 0; i < c.messages; ++i) {
            // The number is a named field and the rest are list items, so the handler can read v.n
            // and count the items with #v.
            kw::Plain big = kw::Plain::makeTable();
            big.set("n", kw::Plain::fromNumber(double(i)));
            for (std::size_t k = 0; k < c.messageItems; ++k)
                big.items.push_back(kw::Plain::fromNumber(1));
            t.link.onSystemMessage("Big", big);
        }
        // References to the live queues, not copies, so the last check of the loop sees them
        // emptied by deliver().
        const auto& lines = t.events.heldLines;
        const auto& messages = t.events.heldMessages;
        ASSERT_GE(lines.size(), 1u);
        ASSERT_GE(messages.size(), 1u);
        EXPECT_LE(lines.size(), Events::kHeldLimit);
        EXPECT_LE(messages.size(), Events::kHeldLimit);
        std::size_t lineBytes = 0, messageBytes = 0;
        for (const auto& l : lines) lineBytes += l.text.size();
        for (const auto& m : messages) messageBytes += m.second.items.size() * sizeof(kw::Plain);
        // A sole entry may exceed the budget, since the first one is kept whatever its size.
        EXPECT_TRUE(lines.size() == 1 || lineBytes <= Events::kHeldLineBytes);
        EXPECT_TRUE(messages.size() == 1 || messageBytes <= Events::kHeldMessageBytes);
        std::vector<std::string> told;
        if (lines.size() < c.lines)
            told.push_back("net: more chat lines arrived before the game started than are held; "
                           "the later ones are dropped\n");
        if (messages.size() < c.messages)
            told.push_back("net: more game-system messages arrived before the game started than "
                           "are held; the later ones are dropped\n");
        // The exact comparison also shows that each notice is printed once, not once per dropped
        // entry, with the one for lines first because the lines were sent first.
        EXPECT_EQ(printed, told);
        // Cases with several entries must overflow and the single entry must not; otherwise a
        // limit raised later could leave the test checking nothing.
        EXPECT_EQ(lines.size() < c.lines, c.lines > 1);
        EXPECT_EQ(messages.size() < c.messages, c.messages > 1);

        // Built before deliver() empties the queues. Entry i must carry number i, so a gap, a swap
        // or a dropped first entry would show.
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < lines.size(); ++i)
            expected.push_back(std::to_string(lines[i].text.size()) + " " + std::to_string(i));
        for (std::size_t i = 0; i < messages.size(); ++i)
            expected.push_back("m " + std::to_string(i) + " " + std::to_string(c.messageItems));
        t.host.enterGame();
        t.events.deliver();
        std::string error;
        // The module gathers its lines in a local table, and done() joins them into the "seen"
        // that seen() reads.
        ASSERT_TRUE(t.host.engine().run(t.host.module("a")->environment, "done()", "test", error))
            << error;
        EXPECT_EQ(t.seen("a"), expected);
        EXPECT_TRUE(lines.empty() && messages.empty());
    }
}

// A recent line keeps what its row shows: the speaker's name cut as the link
// cuts names, the text as it cuts a speech line, neither inside a character.
TEST(WorldEvents, RecentLinesKeepWhatTheirRowShows) {
    // After the one-byte "x" each character takes two bytes, so characters end at odd lengths: 1,
    // 3, 5. A cut at the limit would split a character, and the kept text is therefore one byte
    // shorter.
    std::string accents = "x";
    while (accents.size() < (2u << 20)) accents += "\xc3\xa9";
    const std::string cutAccents = accents.substr(0, kr::net::speechLineLimit - 1);
    // Longer than a name may be, so the row keeps its first nameLimit bytes, then ": " and the
    // text. With no speaker at all, the separator is left out as well.
    const std::string longName(300, 'a');
    struct Case {
        std::string speaker, text, kept;
    } const cases[] = {
        {"Ana", "hello", "Ana: hello"},
        {"", "a notice", "a notice"},
        {"Ana", accents, "Ana: " + cutAccents},
        {longName, "hi", longName.substr(0, kr::net::nameLimit) + ": hi"},
    };
    kr::net::WorldLink link;
    // Recent lines are gathered without a host, so none is given here.
    kr::script::WorldEvents events{nullptr, link, nullptr};
    events.install();
    for (const Case& c : cases) {
        kr::net::WorldLink::Line line;
        line.speaker = c.speaker, line.text = c.text;
        link.onLine(line);
        const std::string& kept = events.recentLines.back();
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of text; the sizes
        // and the first 16 bytes are shown instead.
        EXPECT_TRUE(kept == c.kept)
            << kept.size() << " bytes kept of " << c.kept.size() << ": " << kept.substr(0, 16);
    }
}

} // namespace
