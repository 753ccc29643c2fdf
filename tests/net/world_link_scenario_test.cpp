// One session in the test server's world, two players, every handler of the
// world's contents reached by the players' own actions where the game has
// one: a fight, speech, containers, the shop, a trade, the party, chat, the
// own state, bridge texts; after each step the world source's answers (the
// map scene's view of the link) and the link's records are checked.
#include "tests/net/game_fixture.hpp"
#include "tools/testserver/core/server_records.hpp"

#include <set>

using kr::net::ScriptPlace;
using kr::net::WorldLink;
namespace rec = ts::rec;

namespace {

ScriptPlace inventorySlot(int n) {
    ScriptPlace p;
    p.kind = 1, p.slot = n;
    return p;
}
ScriptPlace containerPlace(int window, int index) {
    ScriptPlace p;
    p.kind = 2, p.window = window, p.index = index;
    return p;
}

struct Scenario : GameFixture {
    kr::world::Source& src = link;
    std::uint32_t wolf = 0;
    ts::Pos wolfAt;

    std::vector<kr::world::CreatureView> creaturesOn(ts::Pos p) {
        std::vector<kr::world::CreatureView> out;
        src.creaturesAt(p.x, p.y, p.z, out);
        return out;
    }
    std::vector<kr::world::TileEffect> effectsOn(ts::Pos p) {
        std::vector<kr::world::TileEffect> out;
        src.effectsAt(p.x, p.y, p.z, out);
        return out;
    }
    void act(bool sent) {
        ASSERT_TRUE(sent);
        settleAll();
    }
};

} // namespace

TEST(WorldLinkScenario, EveryHandlerOfTheWorldsContents) {
    Scenario w;
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.enterBea());
    w.link.effectLength = [](std::uint16_t) { return 0.6; };
    std::vector<std::string> events;
    w.link.onBlow = [&](const WorldLink::Blow& b) {
        events.push_back("blow " + std::to_string(b.hits.size()));
    };
    w.link.onTargetLost = [&] { events.push_back("target lost"); };

    // Entry: the own state and empty visuals.
    w.settleAll();
    EXPECT_EQ(w.src.selfHealthPercent(), 75);
    std::uint8_t color = 0;
    EXPECT_EQ(w.src.selfLight(color), 0);
    EXPECT_EQ(color, 215);
    ASSERT_NE(w.src.missiles(), nullptr);
    EXPECT_TRUE(w.src.missiles()->empty() && w.src.texts()->empty() && w.src.speeches()->empty());
    EXPECT_TRUE(w.src.selfEffects()->empty());
    EXPECT_GT(w.src.chunkRevision(), 1u);
    EXPECT_EQ(w.link.worldLight().level, 200);

    // A fight: missile, strike, number, effect, the creature's cry, an
    // attached effect; a second strike merges its number into the first.
    w.wolfAt = w.east(w.here(), 1);
    w.wolf = w.creature(940, w.wolfAt);
    w.act(w.link.sendTarget(w.wolf));
    EXPECT_EQ(w.src.targetId(), w.wolf);
    ASSERT_EQ(w.src.missiles()->size(), 1u);
    ASSERT_EQ(w.src.texts()->size(), 1u);
    EXPECT_EQ(w.src.texts()->front().value, ts::WorldGame::strikeDamage);
    ASSERT_EQ(w.effectsOn(w.wolfAt).size(), 1u);
    ASSERT_EQ(w.src.speeches()->size(), 1u);
    EXPECT_EQ(w.src.speeches()->front().line, "STUNNED");
    EXPECT_EQ(w.src.speeches()->front().label, 1);
    auto seen = w.creaturesOn(w.wolfAt);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].healthPercent, 60);
    ASSERT_NE(seen[0].effects, nullptr);
    EXPECT_EQ(*seen[0].effects, (std::vector<std::uint16_t>{7}));
    w.act(w.link.sendTarget(w.wolf));
    ASSERT_EQ(w.src.texts()->size(), 1u);
    EXPECT_EQ(w.src.texts()->front().value, 2 * ts::WorldGame::strikeDamage);
    EXPECT_EQ(w.effectsOn(w.wolfAt).size(), 1u); // asked again while playing: one record

    // On time: the missile and the number go first, the effect 4 s after its end.
    w.later(1.5);
    EXPECT_TRUE(w.src.missiles()->empty());
    EXPECT_TRUE(w.src.texts()->empty());
    EXPECT_TRUE(w.src.speeches()->empty());
    EXPECT_EQ(w.effectsOn(w.wolfAt).size(), 1u);
    w.later(3.5);
    EXPECT_TRUE(w.effectsOn(w.wolfAt).empty());
    std::vector<kr::world::PlacedEffect> placed;
    w.src.effectsIn(7, 0, 0, 65535, 65535, placed);
    EXPECT_TRUE(placed.empty());

    // The third strike fells it: health 0, the target lost, experience.
    w.act(w.link.sendTarget(w.wolf));
    EXPECT_EQ(w.creaturesOn(w.wolfAt)[0].healthPercent, 0);
    EXPECT_EQ(w.src.targetId(), 0u);
    EXPECT_EQ(w.link.stats().experience, 4300u);
    EXPECT_EQ(events, (std::vector<std::string>{"blow 1", "blow 1", "blow 1", "target lost"}));
    ASSERT_EQ(w.src.texts()->size(), 2u); // the wolf's 40 and the player's 100 experience
    EXPECT_EQ(w.src.texts()->back().kind, 3);

    // Speech: what Ana says shows over her for both players.
    w.act(w.link.say("hello"));
    ASSERT_FALSE(w.src.speeches()->empty());
    EXPECT_EQ(w.src.speeches()->back().line, "Ana: hello");
    ASSERT_FALSE(w.bea->speeches()->empty());
    EXPECT_EQ(w.bea->speeches()->back().x, w.here().x);

    // Containers: the bag inside the inventory, the paged depot a page at a time.
    w.act(w.link.sendUseItem(inventorySlot(1), ts::itemBag, 0));
    ScriptPlace depot;
    depot.x = w.here().x, depot.y = w.here().y, depot.floor = w.here().z;
    w.act(w.link.sendUseItem(depot, ts::itemDepot, 1));
    EXPECT_EQ(w.link.windows()[1].items.size(), ts::WorldGame::pageSize);
    w.act(w.link.sendContainerSeek(1, 24));
    EXPECT_EQ(w.link.windows()[1].first, 24u);
    EXPECT_EQ(w.link.windows()[1].items.size(), 6u);
    EXPECT_EQ(w.link.windows()[1].total, 30u);
    w.act(w.link.sendMoveItem(containerPlace(1, 5), containerPlace(0, 0), ts::itemApple, 30));
    EXPECT_EQ(w.link.windows()[1].items.size(), 5u);
    EXPECT_EQ(w.link.windows()[1].total, 30u); // paged: the open's total stands
    EXPECT_EQ(w.link.windows()[0].items.size(), 4u);
    EXPECT_EQ(w.link.windows()[0].total, 4u);
    w.act(w.link.sendContainerClose(1));
    EXPECT_FALSE(w.link.windows()[1].open);

    // The shop.
    w.act(w.link.say("shop"));
    EXPECT_TRUE(w.link.shop().open);
    w.act(w.link.buy(ts::itemSword, 0, 1, false));
    EXPECT_EQ(w.link.shop().balance, 600u);
    w.act(w.link.say("bye"));
    EXPECT_FALSE(w.link.shop().open);

    // A trade completes: Ana's coins for Bea's apples.
    std::uint32_t anaId = w.link.ownId(), beaId = w.bea->ownId();
    w.act(w.link.requestTrade(inventorySlot(2), ts::itemCoins, beaId));
    w.act(w.bea->requestTrade(inventorySlot(4), ts::itemApple, anaId));
    EXPECT_TRUE(w.link.ownTrade().offered && w.link.otherTrade().offered);
    w.act(w.link.acceptTrade());
    w.act(w.bea->acceptTrade());
    EXPECT_EQ(w.link.inventory()[2].type, ts::itemApple);
    EXPECT_EQ(w.bea->inventory()[4].type, ts::itemCoins);
    EXPECT_EQ(w.bea->inventory()[4].count, 100);
    EXPECT_FALSE(w.link.ownTrade().offered);

    // The party forms and is left.
    w.act(w.link.partyAction(0, beaId));
    w.act(w.bea->partyAction(1, anaId));
    EXPECT_EQ(w.link.party().members.size(), 2u);
    EXPECT_EQ(w.bea->party().members.size(), 2u);
    w.act(w.link.partyAction(3, beaId)); // Bea leads
    EXPECT_TRUE(w.link.party().members[1].leader);
    w.act(w.link.leaveParty());
    EXPECT_TRUE(w.link.party().members.empty());

    // Chat: channels, a channel line, a private line and a private window.
    std::vector<WorldLink::Line> beaLines;
    w.bea->onLine = [&](const WorldLink::Line& l) { beaLines.push_back(l); };
    w.act(w.link.askChannelList());
    w.act(w.link.joinChannel(5));
    w.act(w.bea->joinChannel(5));
    w.act(w.link.sayTo("anyone?", 5, ""));
    w.act(w.link.sayTo("hi Bea", 0, "Bea"));
    w.act(w.link.openPrivate("Bea"));
    w.act(w.link.openOwnChannel());
    w.act(w.link.inviteToOwnChannel(true, "Bea"));
    ASSERT_EQ(w.link.channels().size(), 2u);
    w.act(w.link.leaveChannel(5));
    EXPECT_EQ(w.link.channels().size(), 1u);
    ASSERT_EQ(beaLines.size(), 2u);
    EXPECT_EQ(beaLines[0].channel, 5);
    EXPECT_EQ(beaLines[1].kind, 3);
    w.act(w.link.sendLook(std::nullopt, beaId));

    // The own state: world light, own light, conditions, death.
    w.game.setLight(30, 40);
    ts::DeltaRow own;
    own.id = anaId, own.flags = 0x0A, own.look = {128, 136, 0, 0}, own.lightLevel = 4,
    own.lightColour = 180;
    w.send([&](ts::Out& o) { rec::entityDelta(o, own); });
    EXPECT_EQ(w.src.selfLight(color), 4);
    EXPECT_EQ(color, 180);
    EXPECT_EQ(w.link.ownLook().look, 136);
    EXPECT_EQ(w.link.worldLight().level, 30);
    w.act(w.link.sendFollow(beaId));
    EXPECT_EQ(w.src.followId(), beaId);
    w.game.kill(w.me(), "You are dead.");
    w.settleAll();
    EXPECT_EQ(w.src.followId(), beaId);
    w.act(w.link.sendBridge(9, "ping"));
    EXPECT_EQ(w.link.counters().bridgeIn, 1u);

    // Every message of the world's contents was handled at least once.
    const std::uint32_t ids[] = {
        kr::net::idTargetLost,     kr::net::idStrike,        kr::net::idEffect,
        kr::net::idMissile,        kr::net::idEffectAttach,  kr::net::idFloatingText,
        kr::net::idInventorySet,   kr::net::idContainerOpen, kr::net::idContainerClose,
        kr::net::idContainerDelta, kr::net::idHeard,         kr::net::idChannelList,
        kr::net::idChannelOpened,  kr::net::idChannelClosed, kr::net::idPrivateOpen,
        kr::net::idTextNotice,     kr::net::idShopOpen,      kr::net::idShopGoods,
        kr::net::idShopClose,      kr::net::idPartyState,    kr::net::idStats,
        kr::net::idConditions,     kr::net::idDeath,         kr::net::idWorldLight,
        kr::net::idTradeOffer,     kr::net::idTradeClose,    kr::net::idTradeAgreed,
        kr::net::idBridgeText,     kr::net::idEntityDelta};
    for (std::uint32_t id : ids) EXPECT_EQ(w.link.counters().byMessage.count(id), 1u) << id;
    EXPECT_EQ(w.link.state(), WorldLink::inWorld) << w.link.errorText();
    EXPECT_EQ(w.bea->state(), WorldLink::inWorld) << w.bea->errorText();
}

// Lines said while a player is away reach it once, after it came back.
TEST(WorldLinkScenario, LinesAcrossADropHeardOnce) {
    Scenario w;
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.enterBea());
    std::vector<std::string> heard;
    w.link.onLine = [&](const WorldLink::Line& l) {
        if (l.speaker == "Bea") heard.push_back(l.text);
    };
    w.act(w.bea->say("before"));
    w.link.dropNow(false);
    ASSERT_TRUE(w.pump([&] { return w.link.counters().drops == 1 && !w.me().connection; }));
    w.act(w.bea->say("while away"));
    w.act(w.bea->sayTo("privately", 0, "Ana"));
    ASSERT_TRUE(w.pump([&] { return w.link.state() == WorldLink::inWorld; }, 0.5));
    w.settleAll();
    w.act(w.bea->say("after"));
    EXPECT_EQ(heard, (std::vector<std::string>{"before", "while away", "privately", "after"}));
    EXPECT_EQ(w.link.counters().backIn, 1u);
}
