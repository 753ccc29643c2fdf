// The player's own state against the test server's world game: statistics,
// conditions and light, the look and light of the player's own deltas,
// target and follow with a fight that ends in TargetLost, death, and the
// senders outside the world.
#include "tests/net/game_fixture.hpp"
#include "tools/testserver/core/server_records.hpp"

using kr::net::WorldLink;
namespace rec = ts::rec;

// Each stats row carries only the groups its flags name, and the link must merge them into what it
// already holds. The server's opening row gives 150 of 200, which the link reports as 75 percent.
TEST(WorldLinkSelf, StatsArriveByFlagGroupAndGiveTheHealthPercent) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    const WorldLink::Stats& s = w.link.stats();
    ASSERT_TRUE(w.pump([&] { return s.healthMax == 200; }));
    EXPECT_EQ(s.health, 150u);
    EXPECT_EQ(s.level, 8);
    EXPECT_EQ(s.experience, 4200u);
    EXPECT_EQ(s.levelPercent, 40);
    EXPECT_EQ(s.speed, 220);
    EXPECT_EQ(s.balance, 1000u);
    EXPECT_EQ(w.link.selfHealthPercent(), 75);
    // Only flag 0x04 is set, so the speed of 90 is taken. The health and balance also filled in on
    // this row must not arrive, and the earlier 150 and 1000 stay.
    w.send([](ts::Out& o) {
        ts::StatsRow r;
        r.flags = 0x04, r.speed = 90, r.health = 1, r.healthMax = 3, r.balance = 7;
        rec::stats(o, r);
    });
    EXPECT_EQ(s.speed, 90);
    EXPECT_EQ(s.health, 150u);
    EXPECT_EQ(s.balance, 1000u);
    const struct {
        std::uint32_t health, max;
        std::int32_t percent;
    } cases[] = {{1, 3, 33}, {5, 0, 100}, {0xFFFFFFFF, 0xFFFFFFFF, 100}, {0, 10, 0}};
    // The percentage rounds down, so 1 of 3 gives 33. A maximum of 0 must give 100 rather than a
    // division by zero. For 0xFFFFFFFF of 0xFFFFFFFF, health times 100 would wrap in 32 bits, so
    // the sum needs a wider type to reach 100.
    for (const auto& c : cases) {
        w.send([&](ts::Out& o) {
            ts::StatsRow r;
            r.flags = 0x01, r.health = c.health, r.healthMax = c.max;
            rec::stats(o, r);
        });
        EXPECT_EQ(w.link.selfHealthPercent(), c.percent) << c.health << "/" << c.max;
    }
    // The top bit is set, so the value comes through only if all 32 bits are kept unsigned.
    w.send([](ts::Out& o) { rec::conditions(o, 0x80000005); });
    EXPECT_EQ(s.conditions, 0x80000005u);
}

TEST(WorldLinkSelf, WorldLightAndTheOwnLookAndLight) {
    GameFixture w;
    std::uint8_t color = 0;
    // Before entry there is no own light. The level is 0, yet the colour is still written through
    // the reference, as 215.
    EXPECT_EQ(w.link.selfLight(color), 0);
    EXPECT_EQ(color, 215);
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.pump([&] { return w.link.worldLight().level == 200; }));
    w.game.setLight(40, 12);
    w.settleAll();
    EXPECT_EQ(w.link.worldLight().level, 40);
    EXPECT_EQ(w.link.worldLight().color, 12);

    int looks = 0;
    w.link.onSelfLook = [&] { ++looks; };
    // The row names the player's own id, but its flags leave out 0x02 (look) and 0x08 (light). The
    // look listener must therefore stay quiet and both values keep their defaults.
    ts::DeltaRow d;
    d.id = w.link.ownId();
    d.flags = 0x01 | 0x10 | 0x40, d.health = 5, d.speed = 1, d.name = "Other";
    w.send([&](ts::Out& o) { rec::entityDelta(o, d); });
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(w.link.selfLight(color), 0);
    EXPECT_EQ(w.link.ownLook().look, 0);
    d.flags = 0x02 | 0x08, d.look = {130, 0, 0x04030201, 3}, d.lightLevel = 6, d.lightColour = 99;
    w.send([&](ts::Out& o) { rec::entityDelta(o, d); });
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(w.link.ownLook().look, 130); // the base look when the second is 0
    EXPECT_EQ(w.link.ownLook().colors, 0x04030201u);
    EXPECT_EQ(w.link.ownLook().addons, 3);
    EXPECT_EQ(w.link.selfLight(color), 6);
    EXPECT_EQ(color, 99);
    // With both looks given, the second one wins, so 140 replaces 130.
    d.flags = 0x02, d.look = {130, 140, 0, 0};
    w.send([&](ts::Out& o) { rec::entityDelta(o, d); });
    EXPECT_EQ(w.link.ownLook().look, 140);
    EXPECT_EQ(w.link.selfLight(color), 6); // no bit 3: the light stays
}

TEST(WorldLinkSelf, TargetAndFollowExcludeEachOtherAndAFightEndsInTargetLost) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    std::uint32_t wolf = w.creature(920, w.east(w.here(), 1));
    int lost = 0;
    std::vector<std::string> deaths;
    w.link.onTargetLost = [&] { ++lost; };
    w.link.onDeath = [&](const std::string& t) { deaths.push_back(t); };
    // Following and targeting clear each other inside the send call. The ids are checked before
    // any round with the server has run.
    ASSERT_TRUE(w.link.sendFollow(wolf));
    EXPECT_EQ(w.link.followId(), wolf);
    ASSERT_TRUE(w.link.sendTarget(wolf));
    EXPECT_EQ(w.link.targetId(), wolf);
    EXPECT_EQ(w.link.followId(), 0u);
    // The server's reply to the first target request arrives here: one strike of 40 leaves the
    // wolf 60 of 100, with effect 7 on it and condition bit 1 on the player.
    w.settleAll();
    EXPECT_EQ(w.link.entity(wolf)->health, 60u);
    EXPECT_EQ(w.link.entity(wolf)->effects, (std::vector<std::uint16_t>{7}));
    EXPECT_EQ(w.link.stats().conditions, 1u);
    ASSERT_TRUE(w.link.sendFollow(wolf));
    EXPECT_EQ(w.link.targetId(), 0u);
    ASSERT_TRUE(w.link.sendFollow(0));
    EXPECT_EQ(w.link.followId(), 0u);

    // Each target request brings one more strike, even on the same creature. The wolf goes from 60
    // to 20, and the last strike stops at 0 instead of going below. TargetLost then clears the
    // target, and experience rises from 4200 to 4300.
    w.link.sendTarget(wolf);
    w.link.sendTarget(wolf); // 100 - 3 x 40: the third strike fells it
    w.settleAll();
    EXPECT_EQ(w.link.entity(wolf)->health, 0u);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(w.link.targetId(), 0u);
    EXPECT_EQ(w.link.stats().experience, 4300u);
    EXPECT_EQ(w.link.stats().conditions, 0u);
    // The six are follow, target, follow, follow with 0, and the two repeated targets. Clearing
    // with 0 counts as a request too.
    EXPECT_EQ(w.link.counters().requests, 6u);

    w.link.sendFollow(wolf);
    w.link.sendWalk(1, 0, w.here().x + 1, w.here().y, 7); // a step stops following
    EXPECT_EQ(w.link.followId(), 0u);
    w.link.sendFollow(wolf);
    w.game.kill(w.me(), "You are dead.");
    w.settleAll();
    EXPECT_EQ(deaths, (std::vector<std::string>{"You are dead."}));
    EXPECT_EQ(w.link.followId(), wolf); // death ends the target only
}

TEST(WorldLinkSenders, OutsideTheWorldNothingIsSentOrChanged) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    std::uint32_t wolf = w.creature(930, w.east(w.here(), 1));
    w.link.sendTarget(wolf);
    w.link.leave();
    ASSERT_EQ(w.link.state(), WorldLink::idle);
    // The counters are read after leave(), so whatever leaving sent is already in them and a later
    // change can come only from the refused calls.
    std::uint64_t requests = w.link.counters().requests, out = w.link.counters().bytesOut;
    EXPECT_FALSE(w.link.sendTarget(0));
    EXPECT_FALSE(w.link.sendFollow(wolf));
    EXPECT_FALSE(w.link.say("hello"));
    EXPECT_FALSE(w.link.leaveChannel(1));
    EXPECT_FALSE(w.link.sendBridge(1, "x"));
    std::string error;
    EXPECT_FALSE(w.link.sendSystemMessage("Ask", kw::Plain(), error));
    // A refused sender must not touch local state either: sendTarget(0) did not clear the wolf,
    // and sendFollow(wolf) did not set it.
    EXPECT_EQ(w.link.targetId(), wolf);
    EXPECT_EQ(w.link.followId(), 0u);
    EXPECT_EQ(w.link.counters().requests, requests);
    EXPECT_EQ(w.link.counters().bytesOut, out);
}

// A line too long for one frame is refused by its sender; the link stays.
TEST(WorldLinkSenders, ALineTooLongForAFrameIsRefusedAndTheLinkStays) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    std::string huge(2u << 20, 'x');
    // 7919 % 26 is 15, so the letters run a, p, e, t and so on through the whole alphabet, instead
    // of repeating one byte for 2 MiB.
    for (std::size_t i = 0; i < huge.size(); ++i) huge[i] = char('a' + (i * 7919 % 26));
    std::uint64_t requests = w.link.counters().requests;
    EXPECT_FALSE(w.link.say(huge));
    EXPECT_FALSE(w.link.sendBridge(2, huge));
    // A refused line must leave no trace in the request or bridge counters. The short line after
    // it shows that nothing half written was left to spoil the next frame.
    EXPECT_EQ(w.link.counters().requests, requests);
    EXPECT_EQ(w.link.counters().bridgeOut, 0u);
    EXPECT_TRUE(w.link.say("short"));
    w.settleAll();
    EXPECT_EQ(w.link.state(), WorldLink::inWorld) << w.link.errorText();
    EXPECT_TRUE(w.logged("  Say kind=0 channel=0 to=\"\" message=\"short\""));
}
