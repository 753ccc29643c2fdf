// The link's listeners as module events over the test server's world game:
// a line and a game-system message held before game mode arrive on the
// first frame in game, line first; bridge ops reach number and text keys;
// strikes with and without hits; a channel closed that was never opened;
// the drop and return lines; what a return to the portal leaves held.
#include "gameapi/world_events.hpp"
#include "tests/gameapi/api_fixture.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <gtest/gtest.h>

namespace {

using namespace gameapitest;
namespace rec = ts::rec;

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
    ASSERT_TRUE(w.link.sendSystemMessage("Ask", a, error)) << error;
    w.settleAll();
}

struct EventWorld : ApiWorld {
    std::unique_ptr<kr::script::WorldEvents> events;
    std::vector<std::string> printed;

    EventWorld() {
        kw::Bytes bytes;
        std::string error;
        EXPECT_TRUE(kw::databuild::buildSystems("systems.txt", kDefinitions, bytes, error))
            << error;
        settings.systems = bytes;
        role.knobs.systemsId = ts::contentHashOf(ts::Bytes(bytes.begin(), bytes.end()));
        server.hooks.systemMessages = {0x9001};
        game.echoSystem(0x9001, 0x9002);
        offer();
        events = std::make_unique<kr::script::WorldEvents>(&host, link, nullptr);
        events->print = [this](const std::string& s) { printed.push_back(s); };
        events->install();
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
    ask(w);
    w.link.say("hello");
    w.settleAll();
    ASSERT_FALSE(w.host.inGame());
    EXPECT_TRUE(w.log.empty());
    ASSERT_EQ(w.events->heldMessages.size(), 1u);
    ASSERT_FALSE(w.events->heldLines.empty());
    w.frame();
    w.events->deliver();
    ASSERT_GE(w.log.size(), 2u);
    EXPECT_EQ(w.log[0].rfind("[\"heard\",\"Ana\",\"hello\",0,false,{", 0), 0u) << w.log[0];
    EXPECT_NE(w.log[0].find("\"kind\":\"say\""), std::string::npos) << w.log[0];
    EXPECT_EQ(w.log.back(), "[\"answer\",7,\"hey\"]");
    EXPECT_TRUE(w.events->heldLines.empty() && w.events->heldMessages.empty());
    EXPECT_EQ(w.events->recentLines.back(), "Ana: hello");
}

TEST(WorldEvents, BridgeStrikesChannelsAndTheDropLines) {
    EventWorld w;
    w.frame();
    w.link.sendBridge(7, "ping");
    w.settleAll();
    w.log.erase(
        std::remove_if(w.log.begin(), w.log.end(),
                       [](const std::string& l) { return l.find("bridge") == std::string::npos; }),
        w.log.end());
    EXPECT_EQ(w.log, (std::vector<std::string>{"[\"bridge number\",\"ping\"]",
                                               "[\"bridge text\",\"ping\"]"}));
    w.log.clear();
    const std::vector<ts::HitRow> three = {{0, 9, 5, 0, 80}, {0, 10, 0, 5, 0}, {0, 11, 1, 6, 40}};
    w.send([&](ts::Out& o) {
        rec::strike(o, 5, 2, w.here(), 1, 0, {}, 0);
        rec::strike(o, 6, 3, w.here(), 1, 0, three, 0);
        rec::channelClosed(o, 77);
    });
    EXPECT_EQ(w.log, (std::vector<std::string>{"[\"strike\",5,0,null,false]",
                                               "[\"strike\",6,3,\"normal\",false]",
                                               "[\"channel\",77,\"\",false]"}));
    w.log.clear();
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
    w.events->backFromWorld();
    w.frame();
    w.events->deliver();
    EXPECT_TRUE(w.log.empty()) << w.logText();
    EXPECT_TRUE(w.events->recentLines.empty());
}

} // namespace
