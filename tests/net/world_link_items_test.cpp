// The world link's belongings and social state against the test server's
// world game: inventory, containers answering use and move, the shop, a trade
// between two players, the party, channels, private lines and notices, and
// the reset after a lost connection.
#include "tests/net/game_fixture.hpp"
#include "tools/testserver/core/server_records.hpp"

using kr::net::ScriptPlace;
using kr::net::WorldLink;
namespace rec = ts::rec;

namespace {

// Kind 1 addresses the own inventory by slot number. The window and map fields keep their
// defaults.
ScriptPlace slot(int n) {
    ScriptPlace p;
    p.kind = 1, p.slot = n;
    return p;
}
// Kind 2 addresses a place inside an open container. The index counts from 0 within the page the
// window holds, so in a paged window it is not an index into the whole container.
ScriptPlace inWindow(int window, int index) {
    ScriptPlace p;
    p.kind = 2, p.window = window, p.index = index;
    return p;
}
// The kind stays at its default, which stands for a map tile; only the coordinates are filled in,
// with the server's z as the floor.
ScriptPlace ground(ts::Pos at) {
    ScriptPlace p;
    p.x = at.x, p.y = at.y, p.floor = at.z;
    return p;
}

} // namespace

// The inventory is indexed directly by slot number, so entry 0 exists but stays empty whatever the
// server sends.
TEST(WorldLinkInventory, SlotsOneToTenFollowTheServer) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    // The starting items are awaited rather than assumed, as they need not be there when the entry
    // returns.
    ASSERT_TRUE(w.pump([&] { return w.link.inventory()[1].type == ts::itemBag; }));
    EXPECT_EQ(w.link.inventory()[2].count, 100);
    w.send([&](ts::Out& o) {
        // Slots 0 and 11 lie just outside the range on either side, so neither record may land
        // anywhere.
        rec::inventorySet(o, 0, ts::Item{ts::itemSword, 1, 0});
        rec::inventorySet(o, 11, ts::Item{ts::itemSword, 1, 0});
        rec::inventorySet(o, 3, std::nullopt);
        // A count of 4,294,967,296 is one more than 32 bits hold and is shown as -1, with type and
        // last field kept. The next record sends 4,294,967,295, the largest count that still comes
        // through unchanged.
        rec::inventorySet(o, 6, ts::Item{ts::itemCoins, 1ull << 32, 4});
        rec::inventorySet(o, 7, ts::Item{ts::itemCoins, 0xFFFFFFFFull, 0});
    });
    const auto& inv = w.link.inventory();
    EXPECT_EQ(inv[0], WorldLink::ItemStack{});
    EXPECT_EQ(inv[3], WorldLink::ItemStack{});
    EXPECT_EQ(inv[6], (WorldLink::ItemStack{ts::itemCoins, -1, 4}));
    EXPECT_EQ(inv[7].count, 0xFFFFFFFFll);
}

TEST(WorldLinkContainers, UseOpensWindowsAndUpAndSeekMoveThem) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    // The last argument picks the window the container opens into, here window 0. The tests use
    // different numbers to keep several containers open side by side.
    ASSERT_TRUE(w.link.sendUseItem(slot(1), ts::itemBag, 0));
    w.settleAll();
    // This reference is held across later messages, so the link has to update its windows in
    // place.
    const WorldLink::Container& bag = w.link.windows()[0];
    ASSERT_TRUE(bag.open);
    EXPECT_EQ(bag.title, "Bag");
    EXPECT_EQ(bag.icon, ts::itemBag);
    EXPECT_EQ(bag.capacity, 8u);
    EXPECT_EQ(bag.total, 3u);
    EXPECT_FALSE(bag.hasParent || bag.paged);
    ASSERT_EQ(bag.items.size(), 3u);
    EXPECT_EQ(bag.items[0].type, ts::itemPouch);

    // The pouch is the bag's first item, so it is addressed through window 0 but opened into
    // window 1, leaving the bag open.
    ASSERT_TRUE(w.link.sendUseItem(inWindow(0, 0), ts::itemPouch, 1));
    w.settleAll();
    EXPECT_EQ(w.link.windows()[1].title, "Pouch");
    EXPECT_TRUE(w.link.windows()[1].hasParent);
    // Going up reuses the same window: window 1 now shows the bag too, next to window 0.
    ASSERT_TRUE(w.link.sendContainerUp(1));
    w.settleAll();
    EXPECT_EQ(w.link.windows()[1].title, "Bag");

    ASSERT_TRUE(w.link.sendUseItem(ground(w.here()), ts::itemDepot, 2));
    w.settleAll();
    const WorldLink::Container& depot = w.link.windows()[2];
    EXPECT_TRUE(depot.paged);
    EXPECT_EQ(depot.total, 30u);
    EXPECT_EQ(depot.items.size(), 8u);
    // The depot shows 8 of its 30 items at a time. Seeking to 16 makes the item at index 16 the
    // first of the page, and that one has a count of 17.
    ASSERT_TRUE(w.link.sendContainerSeek(2, 16));
    w.settleAll();
    EXPECT_EQ(depot.first, 16u);
    EXPECT_EQ(depot.items.front().count, 17);
    // Each answer that shows a container counts, not just new windows: bag, pouch, the step up,
    // depot and the seek make 5.
    EXPECT_EQ(w.link.counters().windowsOpened, 5u);

    ASSERT_TRUE(w.link.sendContainerClose(1));
    w.settleAll();
    EXPECT_FALSE(w.link.windows()[1].open);
    EXPECT_TRUE(w.link.windows()[1].items.empty());
    EXPECT_FALSE(w.link.sendContainerClose(16)); // windows 0..15 only
}

TEST(WorldLinkContainers, MovesApplyDeltasAndOnlyUnpagedTotalsFollow) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    // The bag goes to window 0 and the depot to window 2; the bag is the unpaged case, the depot
    // the paged one.
    w.link.sendUseItem(slot(1), ts::itemBag, 0);
    w.link.sendUseItem(ground(w.here()), ts::itemDepot, 2);
    w.settleAll();
    // Depot to slot 5: a remove in the paged window, whose total stays.
    ASSERT_TRUE(w.link.sendMoveItem(inWindow(2, 0), slot(5), ts::itemApple, 1));
    w.settleAll();
    // The page shrinks from 8 items to 7, and the gap is not filled from the rest of the depot.
    EXPECT_EQ(w.link.windows()[2].items.size(), 7u);
    EXPECT_EQ(w.link.windows()[2].total, 30u);
    EXPECT_EQ(w.link.inventory()[5].type, ts::itemApple);
    // Apples onto the bag's apples: a replace; coins far past the end: an insert.
    w.link.sendMoveItem(slot(4), inWindow(0, 1), ts::itemApple, 5);
    w.link.sendMoveItem(slot(2), inWindow(0, 99), ts::itemCoins, 100);
    w.settleAll();
    const WorldLink::Container& bag = w.link.windows()[0];
    ASSERT_EQ(bag.items.size(), 4u);
    // The five apples from slot 4 join the three already in the bag, so the stack is replaced by
    // one of 8 and the bag gains no place.
    EXPECT_EQ(bag.items[1].count, 8);
    // Index 99 is far past the bag's three items, so the coins go to the end, at index 3.
    EXPECT_EQ(bag.items[3].type, ts::itemCoins);
    // In an unpaged window the total follows the items: 3 before, 4 after the coins are inserted.
    EXPECT_EQ(bag.total, 4u);
    EXPECT_EQ(w.link.inventory()[4].type, 0);
    EXPECT_FALSE(w.link.sendMoveItem(slot(3), slot(6), ts::itemSword, 0)); // a count of 0

    // Replace and remove past the end are ignored; so is a window of 16.
    w.send([&](ts::Out& o) {
        // In a change row the second value is the operation (0 insert, 1 replace, 2 remove) and
        // the third the index; the first is 1 when the row carries an item. The bag holds 4 items,
        // so index 4 is one past the last. The third row is an insert without an item and must
        // change nothing either.
        rec::containerDelta(o, 0, {{1, 1, 4, {ts::itemSword, 1, 0}}, {0, 2, 4, {}}, {0, 0, 0, {}}});
        rec::containerDelta(o, 16, {{0, 2, 0, {}}});
        rec::containerOpen(o, 0, 16, "Nowhere", 1, 1, 1, 0, {});
    });
    EXPECT_EQ(bag.items.size(), 4u);
    EXPECT_EQ(bag.items[3].type, ts::itemCoins);
}

// A window keeps at most its place limit, from an open or from inserts; the
// places it holds still change, and a remove makes room for one insert.
TEST(WorldLinkContainers, AWindowKeepsAtMostItsPlaceLimit) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    // The limit is taken from the link's own constant, so these counts follow it when it changes.
    const std::size_t limit = kr::net::windowPlaceLimit;
    const ts::Item apple{ts::itemApple, 1, 0}, sword{ts::itemSword, 1, 0};
    w.send([&](ts::Out& o) {
        rec::containerOpen(o, 0, 0, "Big", 1, 5000, 5000, 0,
                           std::vector<ts::Item>(limit + 5, apple));
        rec::containerOpen(o, 0, 1, "Small", 1, 5000, 0, 0, {apple});
        // Window 1 already holds one apple, so only limit - 1 of these inserts fit and the last 41
        // are dropped. All go in at index 0, which pushes the apple to the back.
        std::vector<ts::ChangeRow> inserts(limit + 40, {1, 0, 0, sword});
        rec::containerDelta(o, 1, inserts);
    });
    for (int window : {0, 1}) {
        const WorldLink::Container& c = w.link.windows()[window];
        EXPECT_EQ(c.items.size(), limit) << window;
        // Big was only opened, so it keeps the total the server sent although it holds fewer
        // places. Small had a delta, after which its total is the number of places held: the apple
        // and limit - 1 swords.
        EXPECT_EQ(c.total, window == 0 ? 5000u : limit) << window; // an unpaged delta counts
    }
    EXPECT_EQ(w.link.windows()[1].items.back().type, ts::itemApple); // the first place kept
    w.send([&](ts::Out& o) {
        // The rows act in order on a full window. Index 0 becomes a sword, that sword is removed
        // and leaves limit - 1 items, the first insert at 9 fills the window again, and the second
        // is dropped. Had it fitted, the first sword would have moved on to index 10.
        rec::containerDelta(o, 0,
                            {{1, 1, 0, sword}, {0, 2, 0, {}}, {1, 0, 9, sword}, {1, 0, 9, sword}});
    });
    const WorldLink::Container& big = w.link.windows()[0];
    ASSERT_EQ(big.items.size(), limit);
    EXPECT_EQ(big.items[0].type, ts::itemApple); // replaced, then removed
    EXPECT_EQ(big.items[9].type, ts::itemSword);
    EXPECT_EQ(big.items[10].type, ts::itemApple); // the second insert found no room
}

TEST(WorldLinkShop, OpensKeepsTheBalanceAcrossGoodsAndCloses) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    std::vector<std::string> events;
    // The events are recorded in order, so that the whole run can be compared at the end.
    w.link.onShop = [&](std::string_view e) { events.emplace_back(e); };
    EXPECT_FALSE(w.link.buy(ts::itemApple, 0, 1, false)); // no shop yet
    ASSERT_TRUE(w.link.say("shop"));
    w.settleAll();
    const WorldLink::Shop& shop = w.link.shop();
    ASSERT_TRUE(shop.open);
    ASSERT_EQ(shop.goods.size(), 2u);
    EXPECT_EQ(shop.goods[1].name, "sword");
    EXPECT_EQ(shop.goods[1].buy, 400u);
    EXPECT_EQ(shop.balance, 1000u);
    ASSERT_TRUE(w.link.buy(ts::itemApple, 0, 4, true));
    w.settleAll();
    // Four apples cost 20, so the price is 5 each: 1000 - 20 = 980.
    EXPECT_EQ(shop.balance, 980u);
    // The bought apples join the 5 in slot 4 instead of taking a new slot.
    EXPECT_EQ(w.link.inventory()[4].count, 9);
    ASSERT_FALSE(shop.sellable.empty());
    ASSERT_TRUE(w.link.sell(ts::itemSword, 0, 1, false));
    w.settleAll();
    // The sword brings 150: 980 + 150 = 1130.
    EXPECT_EQ(shop.balance, 1130u);

    // A second open without a close before it replaces the goods, but its record carries no
    // balance, so the last known one has to stay.
    w.send([&](ts::Out& o) { rec::shopOpen(o, "Other", {{ts::itemCoins, 0, "coins", 1, 1}}); });
    EXPECT_EQ(shop.goods.size(), 1u);
    EXPECT_EQ(shop.balance, 1130u);
    ASSERT_TRUE(w.link.say("bye"));
    w.settleAll();
    EXPECT_FALSE(shop.open);
    EXPECT_TRUE(shop.goods.empty() && shop.sellable.empty());
    EXPECT_EQ(shop.balance, 0u);
    // The first "goods" belongs to the opening, the next two to the purchase and the sale. The
    // second open brings no "goods" of its own.
    EXPECT_EQ(events,
              (std::vector<std::string>{"open", "goods", "goods", "goods", "open", "close"}));
    EXPECT_FALSE(w.link.closeShop());
}

TEST(WorldLinkTrade, TwoPlayersOfferAgreeAndSwap) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.enterBea());
    // Both links record their events separately, since the trade must look the same from either
    // side.
    std::vector<std::string> ana, bea;
    w.link.onTrade = [&](std::string_view e) { ana.emplace_back(e); };
    w.bea->onTrade = [&](std::string_view e) { bea.emplace_back(e); };
    std::uint32_t anaId = w.link.ownId(), beaId = w.bea->ownId();
    // The request names the own item's place and type and the partner's id. It already counts as
    // the first offer, which both sides see: as the own one here, as the other one at Bea's.
    ASSERT_TRUE(w.link.requestTrade(slot(3), ts::itemSword, beaId));
    w.settleAll();
    EXPECT_TRUE(w.link.ownTrade().offered);
    EXPECT_EQ(w.link.ownTrade().name, "Ana");
    EXPECT_EQ(w.bea->otherTrade().name, "Ana");
    ASSERT_EQ(w.bea->otherTrade().items.size(), 1u);
    EXPECT_EQ(w.bea->otherTrade().items[0].type, ts::itemSword);
    EXPECT_FALSE(w.link.acceptTrade()); // only one side offered
    // Bea answers with a request of the same kind aimed at Ana, which completes the pair of offers
    // and makes accepting possible.
    ASSERT_TRUE(w.bea->requestTrade(slot(4), ts::itemApple, anaId));
    w.settleAll();
    ASSERT_TRUE(w.link.acceptTrade());
    ASSERT_TRUE(w.bea->acceptTrade());
    w.settleAll();
    // Two offers, then a single "agreed" and a single "close", however many sides accept.
    EXPECT_EQ(ana, (std::vector<std::string>{"offer", "offer", "agreed", "close"}));
    EXPECT_EQ(bea, ana);
    // Each item lands in the slot its new owner's offer left empty: Ana's slot 3 and Bea's slot 4.
    EXPECT_EQ(w.link.inventory()[3].type, ts::itemApple);
    EXPECT_EQ(w.bea->inventory()[4].type, ts::itemSword);
    EXPECT_FALSE(w.link.ownTrade().offered || w.link.otherTrade().offered);
    // After the close this offer must start a fresh trade on the other side without bringing back
    // the own offer.
    w.send([&](ts::Out& o) { rec::tradeOffer(o, false, "Cid", {}); }); // flags 0: the other side
    EXPECT_TRUE(w.link.otherTrade().offered);
    EXPECT_FALSE(w.link.ownTrade().offered);
}

TEST(WorldLinkParty, FormsAndIsLeft) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.enterBea());
    int anaHeard = 0;
    w.link.onParty = [&] { ++anaHeard; };
    std::uint32_t anaId = w.link.ownId(), beaId = w.bea->ownId();
    // Action 0 invites the player with the given id. The invitation shows on both links, as
    // invited here and as invitedBy at Bea's.
    ASSERT_TRUE(w.link.partyAction(0, beaId));
    w.settleAll();
    EXPECT_EQ(w.link.party().invited, (std::vector<std::uint32_t>{beaId}));
    EXPECT_EQ(w.bea->party().invitedBy, (std::vector<std::uint32_t>{anaId}));
    // Action 1 accepts, and takes the id of the inviter, not of the one joining.
    ASSERT_TRUE(w.bea->partyAction(1, anaId));
    ASSERT_TRUE(w.bea->shareParty(true));
    w.settleAll();
    const WorldLink::Party& party = w.link.party();
    ASSERT_EQ(party.members.size(), 2u);
    EXPECT_TRUE(party.members[0].leader);
    EXPECT_EQ(party.members[1].name, "Bea");
    EXPECT_TRUE(party.members[1].sharing);
    // Joining turns the invitation into a membership, so it must not remain in both lists.
    EXPECT_TRUE(party.invited.empty());
    // A party of two does not outlive one of them leaving: both links end up without members.
    ASSERT_TRUE(w.bea->leaveParty());
    w.settleAll();
    EXPECT_TRUE(w.link.party().members.empty());
    EXPECT_TRUE(w.bea->party().members.empty());
    // The invitation, the joining, the sharing and the leaving each change Ana's view. It is a
    // lower bound, so further updates from the server do no harm.
    EXPECT_GE(anaHeard, 4);
    // An action of 4 and a player id of 0 are refused by the link itself.
    EXPECT_FALSE(w.link.partyAction(4, beaId));
    EXPECT_FALSE(w.link.partyAction(0, 0));
}

TEST(WorldLinkChannels, OpenMoveCloseAndLines) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.enterBea());
    std::vector<std::string> seen;
    w.link.onChannels = [&](const kr::net::ChannelList& l) {
        seen.push_back("list " + std::to_string(l.size()) + " " + l.front().second);
    };
    w.link.onChannel = [&](std::uint16_t id, const std::string& name, bool opened) {
        seen.push_back((opened ? "open " : "close ") + std::to_string(id) + " " + name);
    };
    w.link.onPrivate = [&](const std::string& name) { seen.push_back("private " + name); };
    std::vector<WorldLink::Line> beaLines;
    w.bea->onLine = [&](const WorldLink::Line& l) { beaLines.push_back(l); };
    w.link.askChannelList();
    w.link.joinChannel(1);
    w.link.joinChannel(2);
    w.bea->joinChannel(2);
    w.settleAll();
    // Opening a channel that is already open renames it and moves it to the end, so the list
    // becomes 2, 1 and its size stays 2.
    w.send([&](ts::Out& o) { rec::channelOpened(o, 1, "Help desk"); });
    ASSERT_EQ(w.link.channels().size(), 2u);
    EXPECT_EQ(w.link.channels()[1], (std::pair<std::uint16_t, std::string>{1, "Help desk"}));
    // With an empty name the line goes to the channel and arrives as kind 4; with a name and
    // channel 0 it goes to that player and arrives as kind 3.
    ASSERT_TRUE(w.link.sayTo("who trades?", 2, ""));
    ASSERT_TRUE(w.link.sayTo("psst", 0, "Bea"));
    ASSERT_TRUE(w.link.openPrivate("Bea"));
    w.settleAll();
    ASSERT_TRUE(w.link.leaveChannel(2));
    EXPECT_EQ(w.link.channels().size(), 1u); // gone before the answer
    w.settleAll();
    // The last entry has no name, because the channel had already left the list that holds the
    // names.
    EXPECT_EQ(seen, (std::vector<std::string>{"list 3 Help", "open 1 Help", "open 2 Trade",
                                              "open 1 Help desk", "private Bea", "close 2 "}));
    ASSERT_EQ(beaLines.size(), 2u);
    EXPECT_EQ(beaLines[0].kind, 4);
    EXPECT_EQ(beaLines[0].channel, 2);
    EXPECT_EQ(beaLines[0].speaker, "Ana");
    EXPECT_EQ(beaLines[1].kind, 3);
    EXPECT_EQ(beaLines[1].text, "psst");
    EXPECT_FALSE(w.link.openPrivate(""));
}

// Past the limit a new channel is neither kept nor reported, while an open
// one still moves and a closed one makes room; a long name is cut before a
// character that would not fit whole.
TEST(WorldLinkChannels, AtMostTheLimitAreOpenWithNamesCut) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    ASSERT_TRUE(w.link.channels().empty());
    const std::size_t limit = kr::net::openChannelLimit;
    std::vector<std::string> seen;
    w.link.onChannel = [&](std::uint16_t id, const std::string& name, bool opened) {
        seen.push_back((opened ? "open " : "close ") + std::to_string(id) + " " + name);
    };
    // One byte short of the limit, so the two-byte character that follows would end one byte past
    // it and is dropped whole.
    const std::string cut(kr::net::nameLimit - 1, 'a');
    w.send([&](ts::Out& o) {
        // A two-byte character across the limit, and more.
        rec::channelOpened(o, 100, cut + "\xC3\xA9" + std::string(4000, 'z'));
        // With channel 100 this offers limit + 5 channels, so the last five find no room.
        for (std::uint16_t id = 101; id < 100 + limit + 5; ++id) rec::channelOpened(o, id, "c");
    });
    const kr::net::ChannelList& open = w.link.channels();
    ASSERT_EQ(open.size(), limit);
    EXPECT_EQ(open.front().second, cut);
    EXPECT_EQ(open.back().first, std::uint16_t(100 + limit - 1));
    // The refused channels must not be reported either, or a listener would show channels the link
    // does not have.
    ASSERT_EQ(seen.size(), limit);
    EXPECT_EQ(seen.front(), "open 100 " + cut);
    // The order matters: 9000 arrives while the list is full and is lost for good, and only the
    // close of 101 makes room for 9001. Channel 100 is already open, so it needs no room.
    w.send([&](ts::Out& o) {
        rec::channelOpened(o, 100, "Again");
        rec::channelOpened(o, 9000, "Full");
        rec::channelClosed(o, 101);
        rec::channelOpened(o, 9001, "Room");
    });
    ASSERT_EQ(open.size(), limit);
    EXPECT_EQ(open[open.size() - 2], (std::pair<std::uint16_t, std::string>{100, "Again"}));
    EXPECT_EQ(open.back(), (std::pair<std::uint16_t, std::string>{9001, "Room"}));
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
              (std::vector<std::string>{"open 100 Again", "close 101 c", "open 9001 Room"}));
}

// A name cut at the limit keeps whole characters only: a character of three
// or four bytes that the limit falls inside goes, whichever of its bytes the
// limit falls before; one that ends at the limit stays.
TEST(WorldLinkChannels, ANameCutAtTheLimitKeepsWholeCharacters) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    struct Case {
        std::string name, kept;
    };
    std::vector<Case> cases;
    for (const std::string character : {"\xE2\x82\xAC", "\xF0\x9F\x90\xBA"}) {
        // The limit falls after `inside` bytes of the character. With three bytes and inside = 1,
        // one byte would fit and two would not, so the name ends at limit - 1. This gives two rows
        // for the shorter character and three for the longer.
        for (std::size_t inside = 1; inside < character.size(); ++inside) {
            const std::string before(kr::net::nameLimit - inside, 'a');
            cases.push_back({before + character + "zz", before});
        }
        // Here the character's last byte is the last one allowed, so it stays and only the "zz" is
        // cut.
        const std::string whole(kr::net::nameLimit - character.size(), 'a');
        cases.push_back({whole + character + "zz", whole + character});
    }
    w.send([&](ts::Out& o) {
        for (std::size_t i = 0; i < cases.size(); ++i)
            rec::channelOpened(o, std::uint16_t(100 + i), cases[i].name);
    });
    const kr::net::ChannelList& open = w.link.channels();
    ASSERT_EQ(open.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(open[i].second, cases[i].kept) << "row " << i;
}

TEST(WorldLinkChannels, NoticesAreLinesWithoutSpeaker) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    std::vector<WorldLink::Line> lines;
    w.link.onLine = [&](const WorldLink::Line& l) { lines.push_back(l); };
    // A look takes a place or a creature's id; with neither there is nothing to look at and
    // nothing is sent.
    ASSERT_TRUE(w.link.sendLook(std::nullopt, w.link.ownId()));
    EXPECT_FALSE(w.link.sendLook(std::nullopt, std::nullopt));
    w.settleAll();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].notice);
    EXPECT_EQ(lines[0].kind, 20);
    EXPECT_EQ(lines[0].text, "You see yourself.");
    EXPECT_TRUE(lines[0].speaker.empty());
    EXPECT_FALSE(lines[0].hasPosition);
    EXPECT_EQ(w.link.counters().linesHeard, 1u);
}

// A lost connection resets what the session showed, trade excepted; the
// entry after the resume brings the rest back.
TEST(WorldLinkBelongings, AResumeResetsThemAndTheEntryRefillsThem) {
    GameFixture w;
    ASSERT_TRUE(w.enter());
    // One thing of each sort is set up first, so that the reset has something to clear: a window,
    // a channel and a shop, then an offered trade.
    w.link.sendUseItem(slot(1), ts::itemBag, 0);
    w.link.joinChannel(5);
    w.link.say("shop");
    w.settleAll();
    w.send([&](ts::Out& o) { rec::tradeOffer(o, false, "Cid", {{ts::itemApple, 2, 0}}); });
    bool checked = false;
    // The checks run inside the callback because the state between the loss and the new entry is
    // visible only there; afterwards the entry has filled it again.
    w.link.onDrop = [&](const std::string&) {
        checked = true;
        EXPECT_EQ(w.link.inventory()[1], WorldLink::ItemStack{});
        EXPECT_FALSE(w.link.windows()[0].open);
        EXPECT_FALSE(w.link.shop().open);
        EXPECT_TRUE(w.link.channels().empty());
        EXPECT_TRUE(w.link.otherTrade().offered);
        EXPECT_EQ(w.link.stats().healthMax, 200u); // kept
    };
    w.role.dropConnections();
    ASSERT_TRUE(w.pump([&] { return w.link.counters().backIn == 1; }, 0.05));
    // Without this the test would pass even if the callback, and with it every check inside, never
    // ran.
    EXPECT_TRUE(checked);
    w.settleAll();
    EXPECT_EQ(w.link.inventory()[1].type, ts::itemBag);
    EXPECT_TRUE(w.link.windows()[0].open);
    ASSERT_EQ(w.link.channels().size(), 1u);
    EXPECT_FALSE(w.link.otherTrade().offered); // the entry closed the trade
}
