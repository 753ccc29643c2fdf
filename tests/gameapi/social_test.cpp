// Trade, shop, party and chat through script calls of one player over the
// test server's world game, with a second player acting through its link:
// the tables the functions return (as JSON), every message the calls send as
// the server decodes it, the refused arguments and what the link refuses.
#include "tests/gameapi/api_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace gameapitest;
using Lines = std::vector<std::string>;

// A world with Ana, who acts through scripts, and Bea, who acts through her own link, both already
// in. Tests give call() and json() chunks that run in module "act", then compare sent() with the
// messages they expect.
struct SocialWorld : ApiWorld {
    SocialWorld() {
        offer();
        // The module has no code of its own; it lends its environment to the chunks that call()
        // runs.
        module("act", "");
        EXPECT_TRUE(enter());
        EXPECT_TRUE(enterBea());
        settleAll();
        // Reading and discarding the list drops the messages of entering, so the first row of a
        // test compares just what its own chunk sent.
        sent();
    }
    // Runs a chunk; its error text without the position.
    std::string call(const std::string& chunk) {
        std::string e = run("act", chunk);
        // The first ": " ends the position, as in "test:1: kr.trade.request(item, player): no
        // player". Cutting at the last one would lose the function's name from the message. A
        // chunk without an error gives an empty text, which passes through whole.
        const std::size_t at = e.find(": ");
        return at == std::string::npos ? e : e.substr(at + 2);
    }
    // The JSON of the value a chunk's expression gives, or "none".
    std::string json(const std::string& expression) {
        // Without the clearing, a chunk that fails before it records would hand back the value of
        // an earlier call. This way it gives an empty text, beside the failed expectation.
        log.clear();
        // The recorder writes its arguments as a JSON array, so results carry one outer pair of
        // brackets: nil comes back as ["none"], and a list as [[...]].
        EXPECT_EQ(call("local v = " + expression +
                       " if v == nil then kr.record('none') else "
                       "kr.record(v) end"),
                  "");
        return log.empty() ? "" : log.back();
    }
};

// One script call with the error and the exact messages it must give, in order. An empty error
// together with no messages means that the call is quietly ignored.
struct Row {
    std::string chunk;
    std::string error;
    Lines sent;
};

// Rows share one world and run in order, so a row may rely on what the rows before it did. Reading
// sent() after each one ties a message to the chunk that caused it.
void runRows(SocialWorld& w, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.chunk);
        EXPECT_EQ(w.call(row.chunk), row.error);
        EXPECT_EQ(w.sent(), row.sent);
    }
}

const std::string kSlot2 = "{kind=1 stack=0 slot=2 window=0 index=0}";

TEST(GameApiSocial, TwoPlayersTradeAnItem) {
    SocialWorld w;
    const std::string bea = std::to_string(w.bea->ownId());
    EXPECT_EQ(w.json("kr.trade.state()"), "[\"none\"]");
    // The player may be an id or a table with an id, but not an id given as text. Accepting sends
    // nothing before the request, and still nothing right after it, because Bea has not offered
    // anything yet.
    runRows(
        w,
        {
            {"kr.trade.request({ slot = 2 }, {})", "kr.trade.request(item, player): no player", {}},
            {"kr.trade.request({ slot = 2 }, 0)", "kr.trade.request(item, player): no player", {}},
            {"kr.trade.request({ slot = 2 }, '" + bea + "')",
             "kr.trade.request(item, player): no player",
             {}},
            {"kr.trade.request(5, " + bea + ")",
             "kr.trade.request(item, player): the item has no place",
             {}},
            {"kr.trade.accept()", "", {}},
            {"kr.trade.request({ slot = 2, type = " + std::to_string(ts::itemCoins) +
                 " }, { id = " + bea + " })",
             "",
             {"TradeRequest place=" + kSlot2 + " type=" + std::to_string(ts::itemCoins) +
              " player=" + bea}},
            {"kr.trade.accept()", "", {}},
        });
    // Until Bea offers, the state has just the "own" part, with the whole pile of 100 coins from
    // slot 2.
    EXPECT_TRUE(sameJson("[{\"own\":{\"name\":\"Ana\",\"items\":[{\"type\":" +
                             std::to_string(ts::itemCoins) + ",\"count\":100,\"tag\":0}]}}]",
                         w.json("kr.trade.state()")))
        << w.json("kr.trade.state()");
    kr::net::ScriptPlace apples;
    apples.kind = 1, apples.slot = 4;
    w.bea->requestTrade(apples, ts::itemApple, w.link.ownId());
    w.settleAll();
    // An accept goes out once the other side's offer is known here, so the last row below depends
    // on this.
    ASSERT_TRUE(w.link.otherTrade().offered);
    // Scripts count items from 1 and the message from 0: 1 is sent as index 0 and 256 as 255, the
    // last that fits a byte. 0, 257, -1 and the not-a-number 0/0 are dropped without an error.
    runRows(w, {
                   {"kr.trade.look(true, 1)", "", {"TradeLook side=1 index=0"}},
                   {"kr.trade.look(false, 256)", "", {"TradeLook side=0 index=255"}},
                   {"kr.trade.look(true, 0)", "", {}},
                   {"kr.trade.look(true, 257)", "", {}},
                   {"kr.trade.look(true, -1)", "", {}},
                   {"kr.trade.look(true, 0/0)", "", {}},
                   {"kr.trade.accept()", "", {"TradeAccept"}},
               });
    // Ana accepted in the last row, so Bea's answer completes the trade: the apple lands in slot
    // 2, which the coins have left.
    w.bea->acceptTrade();
    w.settleAll();
    EXPECT_EQ(w.link.inventory()[2].type, ts::itemApple);
    EXPECT_EQ(w.json("kr.trade.state()"), "[\"none\"]");
    // Closing is sent even with no trade open, unlike accepting.
    runRows(w, {{"kr.trade.close()", "", {"TradeClose"}}});
}

TEST(GameApiSocial, AShopBuysAndSellsWithCheckedCounts) {
    SocialWorld w;
    const std::string sword = std::to_string(ts::itemSword);
    // No shop is open yet. A proper good is ignored quietly, while type 0, a plain number and
    // 65536, one past 16 bits, still raise errors: the argument is checked whether or not there is
    // a shop.
    runRows(w, {
                   {"kr.game.buy({ type = " + sword + " }, 3)", "", {}},
                   {"kr.game.buy({ type = 0 })", "kr.game.buy(good, count): no good", {}},
                   {"kr.game.buy(5)", "kr.game.buy(good, count): no good", {}},
                   {"kr.game.sell({ type = 65536 })", "kr.game.sell(good, count): no good", {}},
               });
    EXPECT_EQ(w.json("kr.world.shop()"), "[\"none\"]");
    // Saying "shop" makes the test server open one. The chat message is then taken off the sent
    // list, so the rows below start clean.
    ASSERT_EQ(w.call("kr.game.say('shop')"), "");
    w.settleAll();
    w.sent();
    const std::string balance = w.json("kr.world.shop().balance");
    EXPECT_EQ(w.json("#kr.world.shop().goods > 0 and type(kr.world.shop().goods[1].name)"),
              "[\"string\"]");
    const std::string buy = "ShopBuy flag=0 type=" + sword + " tag=0 count=";
    // A count is cut to a whole number, 127.9 to 127, and must lie from 1 to 4294967295, the
    // largest 32-bit value. 0, -1, 0/0 and 4294967296 send nothing rather than wrap round. A
    // missing count is 1, and a true third argument sets the flag.
    runRows(w, {
                   {"kr.game.buy({ type = " + sword + ", tag = 256 + 7 }, 0)", "", {}},
                   {"kr.game.buy({ type = " + sword + " }, -1)", "", {}},
                   {"kr.game.buy({ type = " + sword + " }, 0/0)", "", {}},
                   {"kr.game.buy({ type = " + sword + " }, 4294967296)", "", {}},
                   {"kr.game.buy({ type = " + sword + " }, 127.9)", "", {buy + "127"}},
                   {"kr.game.buy({ type = " + sword + " }, 128)", "", {buy + "128"}},
                   {"kr.game.buy({ type = " + sword + " }, 4294967295)", "", {buy + "4294967295"}},
                   {"kr.game.buy({ type = " + sword + " }, 1, 1)",
                    "",
                    {"ShopBuy flag=1 type=" + sword + " tag=0 count=1"}},
                   {"kr.game.sell({ type = " + sword + ", tag = 3 })",
                    "",
                    {"ShopSell flag=0 type=" + sword + " tag=3 count=1"}},
               });
    EXPECT_NE(w.json("kr.world.shop().balance"), balance) << "the deals change the balance";
    // Once the shop is closed, buying and a second close are both silent.
    runRows(w, {
                   {"kr.game.closeShop()", "", {"ShopClose"}},
                   {"kr.game.buy({ type = " + sword + " })", "", {}},
                   {"kr.game.closeShop()", "", {}},
               });
    EXPECT_EQ(w.json("kr.world.shop()"), "[\"none\"]");
}

TEST(GameApiSocial, APartyFormsChangesLeaderSharesAndIsLeft) {
    SocialWorld w;
    const std::string ana = std::to_string(w.link.ownId()), bea = std::to_string(w.bea->ownId());
    // Empty lists come back as empty tables.
    EXPECT_TRUE(
        sameJson("[{\"members\":{},\"invited\":{},\"invitedBy\":{}}]", w.json("kr.world.party()")));
    // A missing player is ignored here, where kr.trade.request raises an error for the same
    // arguments.
    runRows(w, {
                   {"kr.game.partyInvite(0)", "", {}},
                   {"kr.game.partyInvite({})", "", {}},
                   {"kr.game.partyInvite({ id = " + bea + " })", "", {"PartyInvite player=" + bea}},
               });
    EXPECT_EQ(w.json("kr.world.party().invited"), "[[" + bea + "]]");
    // Bea joins from her own link. Both must be members before the leadership can pass to her in
    // the rows below.
    w.bea->partyAction(1, w.link.ownId());
    w.settleAll();
    // A missing argument to partyShare counts as off, so sharing ends off after these rows. The
    // revoke and the join go out although Bea is already a member.
    runRows(w, {
                   {"kr.game.partyLeader(" + bea + ")", "", {"PartyLeader player=" + bea}},
                   {"kr.game.partyShare(true)", "", {"PartyShare on=1"}},
                   {"kr.game.partyShare()", "", {"PartyShare on=0"}},
                   {"kr.game.partyRevoke(" + bea + ")", "", {"PartyRevoke player=" + bea}},
                   {"kr.game.partyJoin(" + bea + ")", "", {"PartyJoin player=" + bea}},
               });
    const std::string party = w.json("kr.world.party().members");
    EXPECT_TRUE(sameJson("[[{\"id\":" + ana +
                             ",\"name\":\"Ana\",\"leader\":false,\"sharing\":false},{\"id\":" +
                             bea + ",\"name\":\"Bea\",\"leader\":true,\"sharing\":false}]]",
                         party))
        << party;
    runRows(w, {{"kr.game.partyLeave()", "", {"PartyLeave"}}});
    // Leaving gives an empty member list, not nil, so scripts may take its length without a check.
    EXPECT_EQ(w.json("#kr.world.party().members"), "[0]");
}

TEST(GameApiSocial, ChannelsAreJoinedLeftAndPrivateLinesOpened) {
    SocialWorld w;
    // A channel number keeps its low 16 bits, so 65537 is sent as 1, and 0/0 becomes 0; shop
    // counts out of range are dropped instead. An empty name sends nothing. For inviteToChannel a
    // missing or nil second argument means invite, and false takes the invitation back.
    runRows(
        w,
        {
            {"kr.game.channels()", "", {"ChannelListAsk"}},
            {"kr.game.join(65537)", "", {"ChannelJoin channel=1"}},
            {"kr.game.join(5)", "", {"ChannelJoin channel=5"}},
            {"kr.game.join(0/0)", "", {"ChannelJoin channel=0"}},
            {"kr.game.openPrivate('')", "", {}},
            {"kr.game.openPrivate('Bea')", "", {"PrivateOpen name=\"Bea\""}},
            {"kr.game.ownChannel()", "", {"ChannelOwnOpen"}},
            {"kr.game.inviteToChannel('Bea')", "", {"ChannelOwnInvite invite=1 name=\"Bea\""}},
            {"kr.game.inviteToChannel('Bea', nil)", "", {"ChannelOwnInvite invite=1 name=\"Bea\""}},
            {"kr.game.inviteToChannel('Bea', false)",
             "",
             {"ChannelOwnInvite invite=0 name=\"Bea\""}},
            {"kr.game.inviteToChannel('')", "", {}},
        });
    const std::string before = w.json("kr.world.channels()");
    // The text search ignores the other channels joined above, but it would also match an id that
    // merely begins with 5, such as 50. Keep such ids out of this test.
    EXPECT_NE(before.find("\"id\":5"), std::string::npos) << before;
    runRows(w, {{"kr.game.leave(5)", "", {"ChannelLeave channel=5"}}});
    const std::string after = w.json("kr.world.channels()");
    EXPECT_EQ(after.find("\"id\":5"), std::string::npos) << after;
}

} // namespace
