// Game-system messages between the world link and the test server, with the
// definitions built from text by the data builder and the server's identity
// of them made with its own hash: a round trip with matching definitions,
// refusals when they differ or are absent; and bridge texts both ways.
#include "tests/net/game_fixture.hpp"
#include "tools/databuild/lib/databuild.hpp"
#include "tools/testserver/core/server_records.hpp"

using kr::net::WorldLink;

namespace {

// Builds one small set of definitions, hands it to the client link, the server or both, and checks
// the messages that pass between them by link state, error text, counters and received values. The
// fixture fills the settings and the server's knobs in its constructor, so each test enters or
// opens the connection only afterwards. From then on a test sends through the link and lets the
// server answer, or has the server push a raw message. An accepted system message lands in `got`;
// a refused one from the server closes the link, which is why such a step comes last in a test or
// gets a fixture of its own.
constexpr char definitions[] = R"(
message 0x9001 Ask client {
    n u32
    text str
}
message 0x9002 Answer server {
    n u32
    text str
}
message 0x9003 Tell client {
    text str
}
message 0x9004 Heap server {
    b u8 list
}
)";

const std::string noDefinition =
    "the server sent a game system's message this client has no definition for";
const std::string unreadable = "a message from the server could not be read";
const std::string notTheServers =
    "the server's definitions of the game systems are not this client's";

// A failed build is only recorded here, since a fatal gtest assertion cannot be used in a function
// that returns a value; the caller then goes on with whatever is in `out`.
kw::Bytes systemsBytes() {
    kw::Bytes out;
    std::string error;
    EXPECT_TRUE(kw::databuild::buildSystems("systems.txt", definitions, out, error)) << error;
    return out;
}

// The table fits both Ask and Answer, which declare the same fields. Sending it as Answer is
// therefore refused for its direction, not for its shape.
kw::Plain ask(double n, std::string text) {
    kw::Plain v = kw::Plain::makeTable();
    v.set("n", kw::Plain::fromNumber(n));
    v.set("text", kw::Plain(std::move(text)));
    return v;
}

// client: the link holds the definitions; server: what DataManifest names.
struct SystemsFixture : GameFixture {
    std::vector<std::pair<std::string, kw::Plain>> got;
    SystemsFixture(bool client, bool serverSame) {
        kw::Bytes bytes = systemsBytes();
        if (client) settings.systems = bytes;
        ts::Bytes copy(bytes.begin(), bytes.end());
        // The hash is taken over the very bytes the client may hold, so equal ids mean equal
        // definitions; 0x1234 merely has to differ from that hash.
        role.knobs.systemsId = serverSame ? ts::contentHashOf(copy) : 0x1234;
        role.knobs.dataId = 0xD47A;
        server.hooks.systemMessages = {0x9001, 0x9003};
        // Echoing under another id works because the two records have the same layout.
        game.echoSystem(0x9001, 0x9002);
        link.onSystemMessage = [this](const std::string& name, const kw::Plain& v) {
            got.emplace_back(name, v);
        };
    }
    // A game-system message of the server, raw: id, then the record.
    void serverSends(std::uint32_t id) {
        send([&](ts::Out& o) {
            o.num(id);
            // Tell declares no number. Leaving it out keeps the record well formed, so that only
            // the sending side is wrong.
            if (id != 0x9003) o.u32(5);
            o.text("from the server");
        });
    }
};

} // namespace

TEST(WorldLinkSystems, MatchingDefinitionsRoundTripThroughTheServer) {
    SystemsFixture w(true, true);
    ASSERT_TRUE(w.enter());
    EXPECT_TRUE(w.link.manifestSeen());
    EXPECT_TRUE(w.link.systemsMatch());
    EXPECT_EQ(w.link.serverDataId(), 0xD47Au);
    // Starts out filled to show that a successful send clears the text of an earlier failure.
    std::string error = "old";
    ASSERT_TRUE(w.link.sendSystemMessage("Ask", ask(7, "hello there"), error)) << error;
    EXPECT_EQ(error, "");
    w.settleAll();
    ASSERT_EQ(w.got.size(), 1u);
    EXPECT_EQ(w.got[0].first, "Answer");
    EXPECT_EQ(w.got[0].second.find("n")->number, 7);
    EXPECT_EQ(w.got[0].second.find("text")->text, "hello there");
    EXPECT_EQ(w.link.counters().systemsOut, 1u);
    EXPECT_EQ(w.link.counters().systemsIn, 1u);
    EXPECT_EQ(w.link.counters().byMessage.at(0x9002).count, 1u);

    EXPECT_FALSE(w.link.sendSystemMessage("Answer", ask(1, "x"), error)); // the server's own
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(w.link.sendSystemMessage("Ask", kw::Plain(std::string("not a table")), error));
    EXPECT_FALSE(error.empty());
    // Still 1: the two refused sends were not counted.
    EXPECT_EQ(w.link.counters().systemsOut, 1u);

    w.serverSends(0x9003); // declared, but only the client sends it
    EXPECT_EQ(w.link.state(), WorldLink::closed);
    EXPECT_EQ(w.link.errorText(), unreadable);
}

// A message of more values than one decode may hold does not decode: the
// list field and its items, one a byte.
TEST(WorldLinkSystems, AMessageOverTheValueLimitIsUnreadable) {
    for (std::uint64_t items :
         {kw::data::Systems::decodedValueLimit - 1, kw::data::Systems::decodedValueLimit}) {
        SCOPED_TRACE(items);
        SystemsFixture w(true, true);
        ASSERT_TRUE(w.enter());
        w.send([&](ts::Out& o) {
            o.num(0x9004).num(items);
            o.bytes.resize(o.bytes.size() + items, 7);
        });
        // The list itself counts as one value. With limit - 1 items the total is exactly the limit
        // and still decodes; with as many items as the limit it is one too many.
        bool fits = items < kw::data::Systems::decodedValueLimit;
        EXPECT_EQ(w.link.state(), fits ? WorldLink::inWorld : WorldLink::closed);
        EXPECT_EQ(w.link.errorText(), fits ? "" : unreadable);
        ASSERT_EQ(w.got.size(), fits ? 1u : 0u);
    }
}

TEST(WorldLinkSystems, DifferentOrAbsentDefinitionsAreRefused) {
    const struct {
        const char* name;
        bool client, serverSame;
        std::string sendError;
    } cases[] = {
        {"different", true, false, notTheServers},
        {"none here", false, true, "this client has no definitions of the game systems"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemsFixture w(c.client, c.serverSame);
        ASSERT_TRUE(w.enter());
        EXPECT_TRUE(w.link.manifestSeen());
        EXPECT_FALSE(w.link.systemsMatch());
        std::string error;
        EXPECT_FALSE(w.link.sendSystemMessage("Ask", ask(1, "x"), error));
        EXPECT_EQ(error, c.sendError);
        EXPECT_EQ(w.link.counters().systemsOut, 0u);
        // In the "different" case the client does hold a definition of 0x9002, yet it must not
        // decode with it, as the server's layout may be another.
        w.serverSends(0x9002);
        EXPECT_EQ(w.link.state(), WorldLink::closed);
        EXPECT_EQ(w.link.errorText(), noDefinition);
        EXPECT_TRUE(w.got.empty());
    }
}

TEST(WorldLinkSystems, TheEncoderSpeaksBeforeTheStateIsChecked) {
    SystemsFixture w(true, true);
    ASSERT_TRUE(w.open()); // connecting, not yet in the world
    std::string error;
    // Both the name and the state are wrong here, so the error shows which is looked at first; the
    // valid Ask below leaves only the state to complain about.
    EXPECT_FALSE(w.link.sendSystemMessage("Nothing", ask(1, "x"), error));
    EXPECT_NE(error, "not in the world");
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(w.link.sendSystemMessage("Ask", ask(1, "x"), error));
    EXPECT_EQ(error, "not in the world");
}

TEST(WorldLinkBridge, TextsGoOutCountedAndComeBackByOp) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    std::vector<std::pair<int, std::string>> got;
    // The op is widened to int so that it compares, and prints on failure, as a number rather than
    // a character.
    w.link.onBridge = [&](std::uint8_t op, const std::string& t) { got.emplace_back(op, t); };
    ASSERT_TRUE(w.link.sendBridge(300, "echo me")); // the op's low 8 bits: 44
    w.settleAll();
    w.send([](ts::Out& o) { ts::rec::bridgeText(o, 255, ""); });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::pair<int, std::string>{44, "echo me"}));
    EXPECT_EQ(got[1], (std::pair<int, std::string>{255, ""}));
    EXPECT_EQ(w.link.counters().bridgeOut, 1u);
    EXPECT_EQ(w.link.counters().bridgeIn, 2u);
    // "echo me" is 7 bytes. The text went both ways under op 44, but its bytes are counted here
    // once.
    EXPECT_EQ(w.link.counters().byBridgeOp.at(44).bytes, 7u);
    EXPECT_EQ(w.link.counters().byBridgeOp.at(255).count, 1u);
    EXPECT_EQ(w.link.counters().byBridgeOp.at(255).bytes, 0u);
}
