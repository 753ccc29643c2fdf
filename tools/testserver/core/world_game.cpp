// The world game's answers, one client message at a time: fights, items and
// containers, speech and channels, the shop, the party and trades, bridge
// texts and echoed game-system messages; and the whole state on entry.
#include "tools/testserver/core/world_game.hpp"

#include <algorithm>

namespace kr::testserver {

namespace {

// Plays the server's part of the game for connected players: act picks a handler by message id,
// the handler reads the record, changes the state and sends what changed. State comes in two
// kinds: a GamePlayer per player id, made on first use by of(), and things shared by the players,
// such as containers, the party and the light. Handlers collect records in an Out and pass it to
// send for one player or to sendAll. On entry admit rebuilds the client's picture from that same
// state, so whatever a handler must have survive a reconnect has to be stored and not just sent.
PlaceRow readPlace(In& r) {
    PlaceRow p;
    p.hasPos = r.get(1) == 1;
    p.kind = static_cast<std::uint8_t>(r.get(1));
    // Braces evaluate from left to right, so x, y and z are read in wire order; plain function
    // arguments would not promise that. These five bytes are there only if the first byte was 1.
    if (p.hasPos)
        p.pos = {static_cast<std::uint16_t>(r.get(2)), static_cast<std::uint16_t>(r.get(2)),
                 static_cast<std::uint8_t>(r.get(1))};
    p.stack = static_cast<std::uint8_t>(r.get(1));
    p.slot = static_cast<std::uint8_t>(r.get(1));
    p.window = static_cast<std::uint8_t>(r.get(1));
    p.index = r.num();
    return p;
}

std::uint32_t u32Of(In& r) { return static_cast<std::uint32_t>(r.get(4)); }

// Seen from the player: buy is what one piece costs him, sell what he gets for it.
struct Price {
    std::uint16_t type;
    const char* name;
    std::uint64_t buy, sell;
};
constexpr Price prices[] = {{itemApple, "apple", 5, 2}, {itemSword, "sword", 400, 150}};

// Null means the shop doesn't deal in that type.
const Price* priceOf(std::uint16_t type) {
    for (const Price& p : prices)
        if (p.type == type) return &p;
    return nullptr;
}

} // namespace

WorldGame::WorldGame(WorldRole& role) : role_(role) {
    // The order matters: useItem opens containers by position, 0 for the bag, 1 for the pouch and
    // 2 for the depot, and the pouch names the bag as parent 0.
    containers.push_back(
        {"Bag", itemBag, 8, {{itemPouch, 1, 0}, {itemApple, 3, 0}, {itemCoins, 50, 0}}, -1, false});
    containers.push_back({"Pouch", itemPouch, 4, {{itemSword, 1, 0}}, 0, false});
    ContainerRow depot{"Depot", itemDepot, 30, {}, -1, true};
    // The stacks count 1 to 30, so each one shows its original place, and a page that starts at
    // the wrong item is easy to spot.
    for (std::uint64_t i = 1; i <= 30; ++i) depot.items.push_back({itemApple, i, 0});
    containers.push_back(depot);
    channelNames = {{1, "Help"}, {2, "Trade"}, {5, "World"}};
    // Both callbacks hold `this`, so the role must not call them once this object is moved or
    // gone.
    role.onAction = [this](Connection& c, WorldPlayer& p, const ClientRecord& m) { act(c, p, m); };
    role.onAdmit = [this](WorldPlayer& p, Out& o) { admit(p, o); };
}

// Registering the same client id again replaces the earlier answer.
void WorldGame::echoSystem(std::uint32_t clientId, std::uint32_t serverId) {
    systemEcho[clientId] = serverId;
}

GamePlayer& WorldGame::of(const WorldPlayer& p) {
    // An entry is made and given its starting items only the first time an id is seen; later
    // calls, even after a reconnect under that id, find the state as it was left.
    auto [it, fresh] = state.try_emplace(p.id);
    GamePlayer& g = it->second;
    if (fresh) {
        g.inventory[1] = Item{itemBag, 1, 0};
        g.inventory[2] = Item{itemCoins, 100, 0};
        g.inventory[3] = Item{itemSword, 1, 0};
        g.inventory[4] = Item{itemApple, 5, 0};
        g.stats = {0x0F, 150, 200, 8, 4200, 40, 220, 1000};
    }
    return g;
}

WorldPlayer* WorldGame::player(std::uint32_t id) {
    for (WorldPlayer& p : role_.players)
        if (p.id == id) return &p;
    return nullptr;
}

// The name must match exactly, upper and lower case included.
WorldPlayer* WorldGame::playerNamed(const std::string& name) {
    for (WorldPlayer& p : role_.players)
        if (p.character == name) return &p;
    return nullptr;
}

void WorldGame::send(WorldPlayer& p, const Out& o) {
    // Without a connection the record is dropped. State is resent by admit, so this loses nothing
    // that is stored.
    if (p.connection) role_.sendTo(*p.connection, o);
}

void WorldGame::sendAll(const Out& o) { role_.broadcast(o); }

// Unlike send, this keeps the encoded line for a player who is away; admit delivers it when he
// returns.
void WorldGame::hear(WorldPlayer& p, const Out& o) {
    if (p.connection)
        role_.sendTo(*p.connection, o);
    else
        of(p).heldLines.push_back(o.bytes);
}

// A player as the others see it.
EntityRow WorldGame::playerRow(const WorldPlayer& p) const {
    EntityRow row;
    row.id = p.id;
    row.kind = 0;
    row.name = p.character;
    row.look.look = 1;
    row.pos = p.pos;
    row.health = 100;
    row.speed = 220;
    return row;
}

// The players already in the world for the newcomer, and the newcomer for
// them, so that players can see each other to trade and talk.
void WorldGame::meet(WorldPlayer& p, Out& o) {
    // Encoded once and sent to each of the others, while their rows collect in o for the newcomer.
    Out seen;
    rec::entityEnter(seen, playerRow(p));
    for (WorldPlayer& q : role_.players) {
        if (q.id == p.id || !q.connection) continue;
        rec::entityEnter(o, playerRow(q));
        send(q, seen);
    }
}

// The player's whole state, as a fresh entry and a resume both need it.
void WorldGame::admit(WorldPlayer& p, Out& o) {
    GamePlayer& g = of(p);
    meet(p, o);
    // Empty slots are sent as well, so a client that resumes drops items it lost meanwhile.
    for (std::uint8_t slot = 1; slot <= 10; ++slot) rec::inventorySet(o, slot, g.inventory[slot]);
    // Works on a copy, so the flags kept in the player's state don't change.
    StatsRow all = g.stats;
    all.flags = 0x0F;
    rec::stats(o, all);
    rec::worldLight(o, lightLevel, lightColor);
    mana(g, o);
    for (std::uint8_t w = 0; w < 16; ++w)
        if (g.windows[w].container >= 0) showWindow(o, w, g.windows[w]);
    for (std::uint16_t id : g.channels)
        for (const auto& [cid, name] : channelNames)
            if (cid == id) rec::channelOpened(o, id, name);
    // A trade may have ended while the player was away, and the close sent then was dropped; this
    // clears a trade window the client still shows.
    if (g.tradeWith == 0) rec::tradeClose(o);
    // partyTo sends its record by itself and does not append it to o.
    if (std::count(party.members.begin(), party.members.end(), p.id)) partyTo(p.id);
    // The held lines are complete records already, so they go in as raw bytes. Clearing them keeps
    // the next entry from repeating them.
    for (const Bytes& line : g.heldLines) o.raw(line.data(), line.size());
    g.heldLines.clear();
}

void WorldGame::mana(const GamePlayer& g, Out& o) const {
    // The message id is set from outside, and 0 turns mana off: nothing is written.
    if (manaMessage != 0) o.num(manaMessage).u32(g.mana).u32(g.manaMax);
}

void WorldGame::act(Connection&, WorldPlayer& p, const ClientRecord& m) {
    In r(m.record);
    // Looked up before the switch, so an echo registered for an id the switch also handles takes
    // its place.
    if (auto echo = systemEcho.find(static_cast<std::uint32_t>(m.id)); echo != systemEcho.end()) {
        Out o;
        // The record goes back byte for byte under the server's id, without being parsed.
        o.num(echo->second).raw(m.record.data(), m.record.size());
        return send(p, o);
    }
    switch (m.id) {
    case 64:
        return target(p, r);
    case 82:
        return containerClose(p, r);
    case 84:
        return containerUp(p, r);
    case 85:
        return containerSeek(p, r);
    case 86:
        return moveItem(p, r);
    case 87:
        return useItem(p, r);
    case 89:
        return look(p);
    case 96:
        return say(p, r);
    case 99:
    case 100:
    case 101:
    case 104:
    case 106:
    case 107:
        return channel(p, m.id, r);
    case 110:
    case 111:
    case 112:
        return shop(p, m.id, r);
    case 116:
    case 117:
    case 118:
    case 119:
    case 120:
    case 121:
        return partyAction(p, m.id, r);
    case 128:
        return tradeRequest(p, r);
    case 131:
        return tradeAccept(p);
    case 132:
        return tradeClose(p);
    case 32768: {
        // Read in a statement of its own, because op stands before the text on the wire.
        std::uint8_t op = static_cast<std::uint8_t>(r.get(1));
        Out o;
        rec::bridgeText(o, op, r.text());
        return send(p, o);
    }
    // Unknown ids are ignored and the connection stays as it is.
    default:
        return;
    }
}

// A strike of fixed damage on a creature of the role, with its number, an
// effect, a missile, an attached effect and the creature's cry; a creature
// that falls ends the fight with TargetLost and experience.
void WorldGame::target(WorldPlayer& p, In& r) {
    std::uint32_t id = u32Of(r);
    // Id 0 names no creature and gets no answer, while an unknown id is answered with TargetLost.
    if (id == 0) return;
    Out o;
    auto it = role_.creatures.find(id);
    if (it == role_.creatures.end()) {
        rec::targetLost(o);
        return send(p, o);
    }
    // A reference, so the damage stays on the role's creature for the next strike.
    EntityRow& e = it->second;
    std::uint8_t after =
        static_cast<std::uint8_t>(e.health > strikeDamage ? e.health - strikeDamage : 0);
    e.health = after;
    bool fell = after == 0;
    rec::missile(o, p.pos, e.pos, 4, 0);
    rec::strike(o, p.id, 1, p.pos, 2, 2, {{std::uint8_t(fell ? 1 : 0), id, strikeDamage, 0, after}},
                180);
    rec::effect(o, e.pos, 1, 0);
    rec::heard(o, 7, e.name, 0, 0, e.pos, "STUNNED");
    rec::conditions(o, 0x01);
    GamePlayer& striker = of(p);
    // A player short of mana strikes all the same, just without paying. The new value goes to the
    // striker alone, and before the strike itself, which is sent at the end.
    if (manaMessage != 0 && striker.mana >= strikeMana) {
        striker.mana -= strikeMana;
        Out spent;
        mana(striker, spent);
        send(p, spent);
    }
    if (fell) {
        GamePlayer& g = of(p);
        g.stats.experience += 100;
        // The copy carries only the experience group; setting the flags on g.stats itself would
        // alter the stored row.
        StatsRow xp = g.stats;
        xp.flags = 0x02;
        rec::stats(o, xp);
        rec::floatingText(o, p.pos, "100", 215);
        rec::effectAttach(o, 0, id, 7);
        rec::targetLost(o);
        // Follows the 0x01 written above in the same Out, so the client ends up with no condition
        // set.
        rec::conditions(o, 0);
    } else {
        rec::effectAttach(o, 1, id, 7);
    }
    sendAll(o);
}

// Only tells the player; his stored health and items are left alone.
void WorldGame::kill(WorldPlayer& p, const std::string& text) {
    Out o;
    rec::death(o, text);
    send(p, o);
}

void WorldGame::setLight(std::uint8_t level, std::uint8_t color) {
    // Kept so that admit can show the same light to players who enter later.
    lightLevel = level, lightColor = color;
    Out o;
    rec::worldLight(o, level, color);
    sendAll(o);
}

// The window must be open: s.container is used as an index without a check, so callers rule out
// negative values first.
void WorldGame::showWindow(Out& o, std::uint8_t window, const Shown& s) const {
    const ContainerRow& c = containers[static_cast<std::size_t>(s.container)];
    std::uint8_t flags = (c.parent >= 0 ? 1 : 0) | (c.paged ? 2 : 0);
    std::vector<Item> shown = c.items;
    if (c.paged) {
        // Clamped at both ends, so a page past the end is empty. With 30 items and first at 28, at
        // most two are shown, while the record still reports 30 in total.
        std::size_t from = std::min<std::size_t>(s.first, c.items.size());
        std::size_t to = std::min(from + pageSize, c.items.size());
        shown.assign(c.items.begin() + static_cast<std::ptrdiff_t>(from),
                     c.items.begin() + static_cast<std::ptrdiff_t>(to));
    }
    rec::containerOpen(o, flags, window, c.title, c.icon, c.capacity, c.items.size(), s.first,
                       shown);
}

void WorldGame::useItem(WorldPlayer& p, In& r) {
    // The place isn't used, but it has to be read to reach the type behind it.
    readPlace(r);
    std::uint16_t type = static_cast<std::uint16_t>(r.get(2));
    // Keeps the low four bits, which always fit the 16 windows: 17 becomes 1.
    std::uint8_t window = static_cast<std::uint8_t>(r.get(1) & 15);
    int container = type == itemBag ? 0 : type == itemPouch ? 1 : type == itemDepot ? 2 : -1;
    if (container < 0) return;
    GamePlayer& g = of(p);
    // Replaces whatever the window showed and starts at the first item.
    g.windows[window] = {container, 0};
    Out o;
    showWindow(o, window, g.windows[window]);
    send(p, o);
}

void WorldGame::containerUp(WorldPlayer& p, In& r) {
    std::uint8_t window = static_cast<std::uint8_t>(r.get(1) & 15);
    Shown& s = of(p).windows[window];
    // A closed window or a container at the top has nowhere to go, and no answer is sent.
    if (s.container < 0 || containers[static_cast<std::size_t>(s.container)].parent < 0) return;
    s = {containers[static_cast<std::size_t>(s.container)].parent, 0};
    Out o;
    showWindow(o, window, s);
    send(p, o);
}

void WorldGame::containerSeek(WorldPlayer& p, In& r) {
    std::uint8_t window = static_cast<std::uint8_t>(r.get(1) & 15);
    std::uint64_t index = r.num();
    Shown& s = of(p).windows[window];
    if (s.container < 0) return;
    // Seeking past the end lands just behind the last item: 99 in a depot of 30 becomes 30 and
    // shows an empty page.
    s.first = std::min<std::uint64_t>(
        index, containers[static_cast<std::size_t>(s.container)].items.size());
    Out o;
    showWindow(o, window, s);
    send(p, o);
}

void WorldGame::containerClose(WorldPlayer& p, In& r) {
    std::uint8_t window = static_cast<std::uint8_t>(r.get(1) & 15);
    // The default value marks the window closed. The client gets its answer even if nothing was
    // open.
    of(p).windows[window] = {};
    Out o;
    rec::containerClose(o, window);
    send(p, o);
}

// Takes the stack (or count of it) at a place: a container's item leaves
// with a remove (or replace) delta, an inventory slot is set anew.
std::optional<Item> WorldGame::takeFrom(WorldPlayer& p, const PlaceRow& from, Out& o) {
    GamePlayer& g = of(p);
    // Kind 1 is an inventory slot, counted from 1 to 10, and kind 2 a container window.
    if (from.kind == 1 && from.slot >= 1 && from.slot <= 10 && g.inventory[from.slot]) {
        Item item = *g.inventory[from.slot];
        g.inventory[from.slot].reset();
        rec::inventorySet(o, from.slot, std::nullopt);
        return item;
    }
    if (from.kind != 2 || from.window >= 16) return std::nullopt;
    const Shown& s = g.windows[from.window];
    if (s.container < 0) return std::nullopt;
    ContainerRow& c = containers[static_cast<std::size_t>(s.container)];
    // The client counts from the first item it sees: index 3 in a window that starts at 10 is item
    // 13.
    std::uint64_t at = s.first + from.index;
    if (at >= c.items.size()) return std::nullopt;
    // Copied before the erase, which would leave a reference pointing at another item.
    Item item = c.items[at];
    c.items.erase(c.items.begin() + static_cast<std::ptrdiff_t>(at));
    // Op 2 removes. Flag bit 0 is clear, so no item follows, and the index is the client's own.
    rec::containerDelta(o, from.window, {{0, 2, from.index, {}}});
    return item;
}

// Puts a stack at a place: onto the same type it joins the stack (replace),
// else it is inserted (container) or takes the slot (inventory).
void WorldGame::putTo(WorldPlayer& p, const PlaceRow& to, Item item, Out& o) {
    GamePlayer& g = of(p);
    if (to.kind == 1 && to.slot >= 1 && to.slot <= 10) {
        std::optional<Item>& slot = g.inventory[to.slot];
        // Same type, so the counts add up: 3 apples put onto 5 make 8.
        if (slot && slot->type == item.type) item.count += slot->count;
        slot = item;
        return rec::inventorySet(o, to.slot, item);
    }
    if (to.kind != 2 || to.window >= 16 || g.windows[to.window].container < 0) return;
    const Shown& s = g.windows[to.window];
    ContainerRow& c = containers[static_cast<std::size_t>(s.container)];
    // An index behind the end becomes the end, which turns the insert into an append.
    std::uint64_t at = std::min<std::uint64_t>(s.first + to.index, c.items.size());
    if (at < c.items.size() && c.items[at].type == item.type) {
        c.items[at].count += item.count;
        // Op 1 replaces the stack with its new total, at an index counted from the window's first
        // item.
        return rec::containerDelta(o, to.window, {{1, 1, at - s.first, c.items[at]}});
    }
    // Items from this position on move back by one.
    c.items.insert(c.items.begin() + static_cast<std::ptrdiff_t>(at), item);
    rec::containerDelta(o, to.window, {{1, 0, to.index, item}});
}

void WorldGame::moveItem(WorldPlayer& p, In& r) {
    // The two declarations run in order, so the source is read before the target, as on the wire.
    PlaceRow from = readPlace(r), to = readPlace(r);
    Out o;
    // The source is already out when the target index is applied. Moving the first of three
    // different items to index 2 leaves two, so it is appended as the last. Both changes travel in
    // one Out.
    if (std::optional<Item> item = takeFrom(p, from, o)) putTo(p, to, *item, o);
    send(p, o);
}

void WorldGame::look(WorldPlayer& p) {
    Out o;
    rec::lookResult(o, "You see yourself.");
    rec::textNotice(o, 20, "You see yourself.");
    send(p, o);
}

// Say, whisper and yell reach everyone with the speaker's position; a
// private line reaches the named player; a channel line its members.
void WorldGame::say(WorldPlayer& p, In& r) {
    std::uint8_t kind = static_cast<std::uint8_t>(r.get(1));
    std::uint16_t channel = static_cast<std::uint16_t>(r.get(2));
    // Both texts are read for every kind, even where the name is not used.
    std::string to = r.text(), message = r.text();
    Out o;
    if (kind == 3) {
        WorldPlayer* other = playerNamed(to);
        // The refusal goes to the speaker only. A player who is known but disconnected still
        // counts as found, and hear keeps the line for him.
        if (!other) {
            rec::textNotice(o, 21, "nobody by that name is here");
            return send(p, o);
        }
        rec::heard(o, 3, p.character, 8, 0, std::nullopt, message);
        return hear(*other, o);
    }
    if (kind == 4) {
        rec::heard(o, 4, p.character, 8, channel, std::nullopt, message);
        // Membership is stored in the game state, so its entries are walked and matched to
        // players. The speaker gets his own line back only as a member.
        for (auto& [id, g] : state)
            if (WorldPlayer* member = player(id);
                member && std::count(g.channels.begin(), g.channels.end(), channel))
                hear(*member, o);
        return;
    }
    rec::heard(o, kind, p.character, 8, 0, p.pos, message);
    for (WorldPlayer& other : role_.players) hear(other, o);
    Out answer;
    // Sent after the player's own line, so he reads the question before the trader's answer, which
    // goes to him alone.
    npcAnswer(p, message, answer);
    send(p, answer);
}

// The trader next to the start answers "shop" and "bye".
void WorldGame::npcAnswer(WorldPlayer& p, const std::string& message, Out& o) {
    // The trader has no entity here; his lines are placed one tile from wherever the speaker
    // stands.
    Pos trader{static_cast<std::uint16_t>(p.pos.x + 1), p.pos.y, p.pos.z};
    GamePlayer& g = of(p);
    if (message == "shop") {
        rec::heard(o, 6, "Trader", 0, 0, trader, "Here are my wares.");
        std::vector<GoodRow> rows;
        for (const Price& pr : prices) rows.push_back({pr.type, 0, pr.name, pr.buy, pr.sell});
        rec::shopOpen(o, "Trader", rows);
        // shop() refuses to trade until this is set, so the word "shop" has to come first.
        g.shopOpen = true;
        goods(p, o);
    } else if (message == "bye" && g.shopOpen) {
        rec::heard(o, 6, "Trader", 0, 0, trader, "Come again.");
        rec::shopClose(o);
        g.shopOpen = false;
    }
}

void WorldGame::channel(WorldPlayer& p, std::uint64_t id, In& r) {
    GamePlayer& g = of(p);
    Out o;
    if (id == 99) {
        rec::channelList(o, channelNames);
    } else if (id == 100 || id == 101) {
        std::uint16_t channel = static_cast<std::uint16_t>(r.get(2));
        // Removed first in both cases, so opening a channel twice doesn't list it twice.
        std::erase(g.channels, channel);
        if (id == 101) {
            rec::channelClosed(o, channel);
        } else {
            g.channels.push_back(channel);
            // Stands in for a channel without a listed name: 9 opens as "Channel 9".
            std::string name = "Channel " + std::to_string(channel);
            for (const auto& [cid, n] : channelNames)
                if (cid == channel) name = n;
            rec::channelOpened(o, channel, name);
        }
    } else if (id == 104) {
        rec::privateOpen(o, r.text());
    } else if (id == 106) {
        // Answered with a fixed id and not stored, so a later entry doesn't open it again.
        rec::channelOpened(o, 200, p.character + "'s channel");
    } else if (id == 107) {
        // Skips one byte to reach the name.
        r.get(1);
        rec::textNotice(o, 22, r.text() + " is invited");
    }
    send(p, o);
}

void WorldGame::goods(WorldPlayer& p, Out& o) {
    GamePlayer& g = of(p);
    std::vector<std::pair<std::uint16_t, std::uint64_t>> sellable;
    for (const Price& pr : prices) {
        // Adds up the type over the whole inventory, so 5 apples in one slot and 2 in another are
        // offered as 7. Types the player doesn't hold are left out.
        std::uint64_t held = 0;
        for (const auto& slot : g.inventory)
            if (slot && slot->type == pr.type) held += slot->count;
        if (held) sellable.emplace_back(pr.type, held);
    }
    rec::shopGoods(o, g.balance, sellable);
}

// Buying puts the goods in the first slot holding that type, else the first
// empty one; selling takes them from the first slot holding them.
void WorldGame::shop(WorldPlayer& p, std::uint64_t id, In& r) {
    GamePlayer& g = of(p);
    if (id == 112) {
        g.shopOpen = false;
        return;
    }
    r.get(1);
    std::uint16_t type = static_cast<std::uint16_t>(r.get(2));
    r.get(1);
    std::uint64_t count = r.num();
    const Price* price = priceOf(type);
    // A record cut short counts as bad, so a count that failed to read can't trade.
    if (!g.shopOpen || !price || r.bad) return;
    Out o;
    for (std::uint8_t slot = 1; slot <= 10; ++slot) {
        std::optional<Item>& s = g.inventory[slot];
        bool buying = id == 110;
        if (buying && (s ? s->type != type : false)) continue;
        // One slot must hold the full count: with 5 and 2 apples, selling 6 finds none and changes
        // nothing.
        if (!buying && !(s && s->type == type && s->count >= count)) continue;
        if (buying) {
            // Too little money ends the search with nothing changed. Three apples cost 15.
            if (g.balance < price->buy * count) break;
            g.balance -= price->buy * count;
            s = Item{type, (s ? s->count : 0) + count, 0};
        } else {
            g.balance += price->sell * count;
            s->count -= count;
            // A stack sold out becomes an empty slot, and the record below then clears it on the
            // client.
            if (s->count == 0) s.reset();
        }
        rec::inventorySet(o, slot, s);
        break;
    }
    // Sent even when nothing was traded, so the client's balance and goods match the server's
    // again.
    goods(p, o);
    send(p, o);
}

void WorldGame::partyTo(std::uint32_t id) {
    WorldPlayer* p = player(id);
    if (!p) return;
    std::vector<MemberRow> members;
    bool in = std::count(party.members.begin(), party.members.end(), id) > 0;
    if (in)
        for (std::uint32_t m : party.members) {
            WorldPlayer* mp = player(m);
            std::uint8_t flags = (m == party.leader ? 1 : 0) | (party.sharing[m] ? 2 : 0);
            // A member who is no longer among the role's players keeps his row, with an empty
            // name.
            members.push_back({flags, m, mp ? mp->character : std::string()});
        }
    std::vector<std::uint32_t> invited =
        in && id == party.leader ? party.invited : std::vector<std::uint32_t>{};
    std::vector<std::uint32_t> invitedBy;
    if (std::count(party.invited.begin(), party.invited.end(), id))
        invitedBy.push_back(party.leader);
    Out o;
    rec::partyState(o, members, invited, invitedBy);
    send(*p, o);
}

void WorldGame::sendParty() {
    // Everyone gets his own view, because someone who just left or was invited isn't in the member
    // list but must still hear of it.
    for (WorldPlayer& p : role_.players) partyTo(p.id);
}

// One party in the world, led by whoever invites first.
void WorldGame::partyAction(WorldPlayer& p, std::uint64_t id, In& r) {
    // Messages 116 to 119 begin with a player id, the two after them don't.
    std::uint32_t other = id <= 119 ? u32Of(r) : 0;
    if (id == 116) {
        // The first invitation founds the party with the inviter as leader and first member. Later
        // ones count only from the leader, and each player is listed once.
        if (party.members.empty()) party.leader = p.id, party.members = {p.id};
        if (p.id == party.leader && !std::count(party.invited.begin(), party.invited.end(), other))
            party.invited.push_back(other);
    } else if (id == 117) {
        // The player must name the current leader and hold an invitation; otherwise nothing
        // changes and nothing is sent.
        if (other != party.leader || !std::count(party.invited.begin(), party.invited.end(), p.id))
            return;
        std::erase(party.invited, p.id);
        party.members.push_back(p.id);
    } else if (id == 118 && p.id == party.leader) {
        std::erase(party.invited, other);
    } else if (id == 119 && p.id == party.leader &&
               std::count(party.members.begin(), party.members.end(), other)) {
        party.leader = other;
    } else if (id == 120) {
        std::erase(party.members, p.id);
        // A party of one is dissolved, which clears its invitations and sharing as well. In a
        // larger one the earliest remaining member takes over: if A leads A, B and C and leaves, B
        // leads.
        if (party.members.size() < 2)
            party = Party();
        else if (party.leader == p.id)
            party.leader = party.members.front();
    } else if (id == 121) {
        party.sharing[p.id] = r.get(1) == 1;
    }
    sendParty();
}

// The offer is the stack at an inventory place; both players see it, the
// offering player as its own side.
void WorldGame::tradeRequest(WorldPlayer& p, In& r) {
    PlaceRow place = readPlace(r);
    // Skips two bytes to reach the partner's id.
    r.get(2);
    std::uint32_t with = u32Of(r);
    WorldPlayer* other = player(with);
    GamePlayer& g = of(p);
    if (!other || place.kind != 1 || place.slot < 1 || place.slot > 10 || !g.inventory[place.slot])
        return;
    // A copy for display: the stack stays in its slot until both have accepted.
    g.offer = {*g.inventory[place.slot]};
    g.offerSlot = place.slot;
    g.tradeWith = with;
    // A new offer takes back the player's own earlier consent.
    g.accepted = false;
    Out mine, theirs;
    rec::tradeOffer(mine, true, p.character, g.offer);
    rec::tradeOffer(theirs, false, p.character, g.offer);
    send(p, mine);
    send(*other, theirs);
}

void WorldGame::tradeAccept(WorldPlayer& p) {
    GamePlayer& g = of(p);
    WorldPlayer* other = player(g.tradeWith);
    if (!other) return;
    GamePlayer& h = of(*other);
    g.accepted = true;
    // The first to accept stops here without an answer. The trade goes through on the second
    // consent, and only if each names the other as partner.
    if (!h.accepted || h.tradeWith != p.id) return;
    Out agreed;
    rec::tradeAgreed(agreed);
    send(p, agreed);
    send(*other, agreed);
    // Swaps the contents of the two slots: a sword in slot 3 against apples in slot 4 leaves the
    // apples in the first player's 3 and the sword in the other's 4.
    std::swap(g.inventory[g.offerSlot], h.inventory[h.offerSlot]);
    Out forP, forOther;
    rec::inventorySet(forP, g.offerSlot, g.inventory[g.offerSlot]);
    rec::inventorySet(forOther, h.offerSlot, h.inventory[h.offerSlot]);
    send(p, forP);
    send(*other, forOther);
    // Comes last, because it wipes the partner and consent on both sides that the steps above rely
    // on.
    tradeClose(p);
}

void WorldGame::tradeClose(WorldPlayer& p) {
    GamePlayer& g = of(p);
    Out o;
    rec::tradeClose(o);
    // The partner is looked up before tradeWith is reset below. If he is gone, only this player's
    // side is cleared and told.
    if (WorldPlayer* other = player(g.tradeWith)) {
        GamePlayer& h = of(*other);
        h.offer.clear(), h.tradeWith = 0, h.accepted = false;
        send(*other, o);
    }
    g.offer.clear(), g.tradeWith = 0, g.accepted = false;
    send(p, o);
}

} // namespace kr::testserver
