// Trade, shop, party and chat: tables built from the link's state, actions
// handed to its senders (which send only in the world and check what the
// server needs). Checks come first; a refused call sends nothing.
#include "gameapi/social_functions.hpp"

#include "gameapi/tables.hpp"

namespace kr::script {
namespace {

using kw::script::toInteger;

// A player argument: a number, or a table's number field id; 0 otherwise.
std::uint32_t playerArg(WorldContext& c, const Call& call, int i) {
    const Value v = call.arg(i);
    double n = 0;
    if (v.kind == Value::Number) n = v.number;
    // A table whose id is absent, NaN or not a number returns at once. An argument of any other
    // kind falls through with n still 0, so callers get the same 0 for everything that names no
    // player.
    if (v.kind == Value::Table && !v.ref.empty() && !numberField(c.host.engine(), v.ref, "id", n))
        return 0;
    // The bounds keep the value inside 32 bits before the cast. A negative id comes out as 0, the
    // same as no player.
    return std::uint32_t(toInteger(n, 0, kw::script::kUint32Max, 0));
}

// Builds a new script array with one table per stack, in the vector's order. No stacks give an
// empty table rather than nil, so a script can loop over the result without a test.
Ref itemList(Engine& e, const std::vector<kr::net::ItemStack>& items) {
    Ref list = e.newTable(int(items.size()), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        Ref item = e.newTable(0, 3);
        e.set(item, "type", Value(double(items[i].type)));
        e.set(item, "count", Value(double(items[i].count)));
        e.set(item, "tag", Value(double(items[i].tag)));
        // Script arrays count from 1: items[0] is stored at 1.
        e.setRefAt(list, std::int64_t(i) + 1, item);
    }
    return list;
}

// The ids pass through double, which holds every 32-bit integer exactly, so an id taken from this
// list and handed back through playerArg is unchanged.
Ref idList(Engine& e, const std::vector<std::uint32_t>& ids) {
    Ref list = e.newTable(int(ids.size()), 0);
    for (std::size_t i = 0; i < ids.size(); ++i)
        e.setAt(list, std::int64_t(i) + 1, Value(double(ids[i])));
    return list;
}

void tradeRequest(WorldContext& c, Call& call) {
    const Ref item = call.ref(1);
    kr::net::ScriptPlace place;
    // The default index 0 is below the smallest index readPlace accepts, so a container place must
    // name its index here: {window = 2} is refused, while {window = 2, index = 1} passes.
    if (!readPlace(c.host.engine(), item, place, 0))
        return call.fail("kr.trade.request(item, player): the item has no place");
    double type = 0;
    // The result is not checked: without a usable type the preset 0 stays and the request still
    // goes out. Only a missing place or player refuses the call.
    numberField(c.host.engine(), item, "type", type);
    const std::uint32_t player = playerArg(c, call, 2);
    if (player == 0) return call.fail("kr.trade.request(item, player): no player");
    c.link.requestTrade(place, std::uint16_t(toInteger(type, 0, 65535, 0)), player);
}

void tradeLook(WorldContext& c, Call& call) {
    // Index 1..256 becomes 0..255; anything else (NaN too) sends nothing.
    const std::int64_t index = toInteger(call.number(2, 1), 0, 257, 0);
    if (index >= 1 && index <= 256) c.link.lookInTrade(call.boolean(1), std::uint32_t(index - 1));
}

// Pushes nothing while neither side has offered. Otherwise the table holds only the sides that
// have, so a script must test own and other separately.
void tradeState(WorldContext& c, Call& call) {
    const auto& own = c.link.ownTrade();
    const auto& other = c.link.otherTrade();
    if (!own.offered && !other.offered) return;
    Engine& e = c.host.engine();
    Ref t = e.newTable(0, 2);
    auto side = [&](const char* key, const kr::net::TradeSide& s) {
        if (!s.offered) return;
        Ref st = e.newTable(0, 2);
        e.set(st, "name", Value(s.name));
        e.setRef(st, "items", itemList(e, s.items));
        e.setRef(t, key, st);
    };
    side("own", own);
    side("other", other);
    call.pushRef(t);
}

// Pushes nothing while the shop is closed. The tables are built anew on each call, so what a
// script keeps is a snapshot that does not follow later changes in the link's state.
void shop(WorldContext& c, Call& call) {
    const kr::net::Shop& s = c.link.shop();
    if (!s.open) return;
    Engine& e = c.host.engine();
    Ref t = e.newTable(0, 3);
    Ref goods = e.newTable(int(s.goods.size()), 0);
    for (std::size_t i = 0; i < s.goods.size(); ++i) {
        const auto& g = s.goods[i];
        Ref r = e.newTable(0, 5);
        e.set(r, "type", Value(double(g.type)));
        e.set(r, "tag", Value(double(g.tag)));
        e.set(r, "name", Value(g.name));
        // Script numbers are doubles: prices, counts and the balance are exact up to 2^53 and
        // rounded beyond that.
        e.set(r, "buy", Value(double(std::int64_t(g.buy))));
        e.set(r, "sell", Value(double(std::int64_t(g.sell))));
        e.setRefAt(goods, std::int64_t(i) + 1, r);
    }
    Ref sellable = e.newTable(int(s.sellable.size()), 0);
    for (std::size_t i = 0; i < s.sellable.size(); ++i) {
        Ref r = e.newTable(0, 2);
        e.set(r, "type", Value(double(s.sellable[i].type)));
        e.set(r, "count", Value(double(std::int64_t(s.sellable[i].count))));
        e.setRefAt(sellable, std::int64_t(i) + 1, r);
    }
    e.setRef(t, "goods", goods);
    e.setRef(t, "sellable", sellable);
    e.set(t, "balance", Value(double(std::int64_t(s.balance))));
    call.pushRef(t);
}

enum class Deal { Buy, Sell };

// Serves both buy and sell, so the two share one set of checks; deal picks only the error text and
// the sender.
void trade(WorldContext& c, Call& call, Deal deal) {
    const Ref good = call.ref(1);
    double type = 0, tag = 0;
    const bool table = call.arg(1).kind == Value::Table && !good.empty();
    if (table) {
        numberField(c.host.engine(), good, "type", type);
        numberField(c.host.engine(), good, "tag", tag);
    }
    // The low 16 bits of the type, the low 8 of the tag.
    const auto type16 =
        std::uint16_t(toInteger(type, kw::script::kInt32Min, kw::script::kInt32Max, 0));
    // The zero test comes after the narrowing, so a type of 65536, whose low 16 bits are 0, is
    // refused like a missing one, while 65537 goes out as type 1.
    if (!table || type16 == 0)
        return call.fail(deal == Deal::Buy ? "kr.game.buy(good, count): no good"
                                           : "kr.game.sell(good, count): no good");
    // A missing tag stays 0 and is no reason to refuse. Narrowing turns 256 into 0 and -1 into
    // 255.
    const auto tag8 = std::uint8_t(toInteger(tag, kw::script::kInt32Min, kw::script::kInt32Max, 0));
    // A count outside 1..2^32 - 1 after truncation (NaN too) sends nothing,
    // as 0 does; a negative count would otherwise ask for billions.
    const std::int64_t count = toInteger(call.number(2, 1), 0, kw::script::kUint32Max + 1, 0);
    // Returns quietly, where a missing good raises an error. An omitted count has already become 1
    // and passes.
    if (count < 1 || count > std::int64_t(kw::script::kUint32Max)) return;
    const bool flag = call.boolean(3);
    if (deal == Deal::Buy)
        c.link.buy(type16, tag8, std::uint64_t(count), flag);
    else
        c.link.sell(type16, tag8, std::uint64_t(count), flag);
}

// Pushes a table even when there is no party: the three lists are then empty, so scripts need no
// nil test.
void party(WorldContext& c, Call& call) {
    const kr::net::Party& p = c.link.party();
    Engine& e = c.host.engine();
    Ref t = e.newTable(0, 3);
    Ref members = e.newTable(int(p.members.size()), 0);
    for (std::size_t i = 0; i < p.members.size(); ++i) {
        const auto& m = p.members[i];
        Ref r = e.newTable(0, 4);
        e.set(r, "id", Value(double(m.id)));
        e.set(r, "name", Value(m.name));
        e.set(r, "leader", Value::fromBool(m.leader));
        e.set(r, "sharing", Value::fromBool(m.sharing));
        e.setRefAt(members, std::int64_t(i) + 1, r);
    }
    e.setRef(t, "members", members);
    e.setRef(t, "invited", idList(e, p.invited));
    e.setRef(t, "invitedBy", idList(e, p.invitedBy));
    call.pushRef(t);
}

// The low 16 bits of a channel argument (default 0).
std::uint16_t channelArg(const Call& call) {
    // The signed range lets negative arguments through to the narrowing: -1 becomes channel 65535,
    // and 65536 becomes 0.
    return std::uint16_t(
        toInteger(call.number(1, 0), kw::script::kInt32Min, kw::script::kInt32Max, 0));
}

} // namespace

// The registered functions keep a reference to c, not a copy, so the context must outlive every
// call the host can still make to them.
void offerSocial(WorldContext& c) {
    Host& h = c.host;
    auto plain = [&](const char* table, const char* name, void (*f)(WorldContext&, Call&)) {
        h.offer(table, name, [&c, f](Call& call) { f(c, call); });
    };
    // Takes any callable and copies it into the registered function, so the lambdas written inline
    // below may end with their statement. plain does the same for ordinary functions.
    auto act = [&](const char* table, const char* name, auto f) {
        h.offer(table, name, [&c, f](Call& call) { f(c, call); });
    };
    plain("trade", "request", tradeRequest);
    plain("trade", "look", tradeLook);
    act("trade", "accept", [](WorldContext& w, Call&) { w.link.acceptTrade(); });
    act("trade", "close", [](WorldContext& w, Call&) { w.link.closeTrade(); });
    plain("trade", "state", tradeState);
    plain("world", "shop", shop);
    act("game", "buy", [](WorldContext& w, Call& call) { trade(w, call, Deal::Buy); });
    act("game", "sell", [](WorldContext& w, Call& call) { trade(w, call, Deal::Sell); });
    act("game", "closeShop", [](WorldContext& w, Call&) { w.link.closeShop(); });
    plain("world", "party", party);
    // The position in this array is the action number handed to partyAction, from partyInvite as 0
    // to partyLeader as 3. Reordering the names would make each script call perform another
    // action.
    static constexpr const char* kPartyActions[] = {"partyInvite", "partyJoin", "partyRevoke",
                                                    "partyLeader"};
    for (int action = 0; action < 4; ++action)
        h.offer("game", kPartyActions[action],
                [&c, action](Call& call) { c.link.partyAction(action, playerArg(c, call, 1)); });
    act("game", "partyLeave", [](WorldContext& w, Call&) { w.link.leaveParty(); });
    act("game", "partyShare",
        [](WorldContext& w, Call& call) { w.link.shareParty(call.boolean(1)); });
    act("game", "channels", [](WorldContext& w, Call&) { w.link.askChannelList(); });
    act("game", "join", [](WorldContext& w, Call& call) { w.link.joinChannel(channelArg(call)); });
    act("game", "leave",
        [](WorldContext& w, Call& call) { w.link.leaveChannel(channelArg(call)); });
    act("game", "openPrivate",
        [](WorldContext& w, Call& call) { w.link.openPrivate(call.text(1)); });
    act("game", "ownChannel", [](WorldContext& w, Call&) { w.link.openOwnChannel(); });
    act("game", "inviteToChannel", [](WorldContext& w, Call& call) {
        // Only a literal false takes the invitation back. A missing second argument, nil or a
        // number such as 0 counts as an invitation.
        const Value on = call.arg(2);
        const bool invite = !(on.kind == Value::Boolean && !on.boolean);
        w.link.inviteToOwnChannel(invite, call.text(1));
    });
}

} // namespace kr::script
