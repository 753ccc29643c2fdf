// Server record encoders of the test server; ids are written as numbers here
// on purpose, apart from the client's table.
#include "tools/testserver/core/server_records.hpp"

namespace kr::testserver::rec {

namespace {

// Returns the Out so that calls chain: pos(o.num(26).u32(id), p).u16(step) writes the record
// number, the id, the position and then the step, since the inner call has to finish first.
Out& pos(Out& o, Pos p) { return o.u16(p.x).u16(p.y).u8(p.z); }
Out& chunk(Out& o, ChunkPos c) { return o.u16(c.cx).u16(c.cy).u8(c.z).u8(c.layer); }
// Shared by the character list, entityEnter and entityDelta; a change to the order here changes
// all three.
Out& look(Out& o, const Look& l) { return o.u16(l.base).u16(l.look).u32(l.colours).u8(l.addons); }
Out& item(Out& o, const Item& i) { return o.u16(i.type).num(i.count).u8(i.tag); }

// Writes the row count, then lets put write each row. Rows carry no length of their own, so put
// must write the exact fields the reader expects, or every later field shifts. An empty vector
// gives just a count of 0.
template <class T, class Put>
void list(Out& o, const std::vector<T>& rows, Put put) {
    o.num(rows.size());
    for (const T& r : rows) put(r);
}

void u16s(Out& o, const std::vector<std::uint16_t>& v) {
    list(o, v, [&](std::uint16_t x) { o.u16(x); });
}
void u32s(Out& o, const std::vector<std::uint32_t>& v) {
    list(o, v, [&](std::uint32_t x) { o.u32(x); });
}
void items(Out& o, const std::vector<Item>& v) {
    list(o, v, [&](const Item& i) { item(o, i); });
}
// Same order as item: type, number, tag. The number here is the row's value, not a count.
void tileItems(Out& o, const std::vector<TileItemRow>& v) {
    list(o, v, [&](const TileItemRow& i) { o.u16(i.type).num(i.value).u8(i.tag); });
}

} // namespace

// As in the encoders below, the record number goes first and the order of the calls is the order
// on the wire. Nothing marks the end of a record, so records can be appended to one Out back to
// back.
void welcome(Out& o, const Bytes& serverData, std::uint64_t tick, std::uint8_t tickMs,
             std::uint8_t extra) {
    o.num(1).blob(serverData).u64(tick).u8(tickMs).u8(extra);
}
void updateRequired(Out& o, std::string_view version, std::string_view note) {
    o.num(2).text(version).text(note);
}
void ping(Out& o, std::uint32_t value) { o.num(3).u32(value); }
void bye(Out& o, std::string_view reason) { o.num(5).text(reason); }
void serverNotice(Out& o, std::uint8_t kind, std::string_view text) {
    o.num(6).u8(kind).text(text);
}

// Two lists, each with its own count, then the account value, which is written even when both
// lists are empty. The team is a list inside the character row: a character without one still
// writes a count of 0 there.
void characterList(Out& o, const std::vector<CharacterRow>& characters,
                   const std::vector<WorldRow>& worlds, std::uint64_t accountValue) {
    o.num(17);
    list(o, characters, [&](const CharacterRow& c) {
        o.text(c.name).u16(c.world).u16(c.level);
        look(o, c.look).u64(c.lastLogin);
        u16s(o, c.team);
    });
    // The flags go before the id here.
    list(o, worlds, [&](const WorldRow& w) {
        o.u8(w.flags).u16(w.id).text(w.name).text(w.detail).u16(w.number);
    });
    o.u64(accountValue);
}

void actionResult(Out& o, std::uint8_t kind, std::uint8_t code, std::string_view text) {
    o.num(19).u8(kind).u8(code).text(text);
}
// An empty host is still written as an empty text, so the port and the ticket keep their places.
void ticket(Out& o, std::string_view host, std::uint16_t port, const Bytes& ticket) {
    o.num(21).text(host).u16(port).blob(ticket);
}
void loginRefused(Out& o, std::uint8_t code, std::string_view text) {
    o.num(22).u8(code).text(text);
}
// No row names its character, so only the place in the list can tie a row to one.
void characterDetails(Out& o, const std::vector<DetailRow>& rows) {
    o.num(23);
    list(o, rows, [&](const DetailRow& d) {
        o.u8(d.flags).u8(d.percent).text(d.guild).u16(d.fishing).u64(d.balance);
    });
}
void dataManifest(Out& o, std::uint64_t dataId, std::string_view label, std::uint64_t systemsId) {
    o.num(25).u64(dataId).text(label).u64(systemsId);
}
void selfState(Out& o, std::uint32_t id, Pos p, std::uint16_t step, std::uint64_t n, std::uint8_t a,
               std::uint8_t b) {
    pos(o.num(26).u32(id), p).u16(step).num(n).u8(a).u8(b);
}
void queueNotice(Out& o, std::uint16_t place, std::uint8_t code, std::string_view text) {
    o.num(27).u16(place).u8(code).text(text);
}
void resume(Out& o, const Bytes& token, std::uint16_t windowSeconds) {
    o.num(28).blob(token).u16(windowSeconds);
}

// Each row is a chunk position and a 64-bit value, the same pair that opens a chunkData record.
void chunkOffer(Out& o, const std::vector<std::pair<ChunkPos, std::uint64_t>>& chunks) {
    o.num(32);
    list(o, chunks, [&](const auto& c) { chunk(o, c.first).u64(c.second); });
}
void chunkData(Out& o, ChunkPos c, std::uint64_t hash, const Bytes& data) {
    chunk(o.num(34), c).u64(hash).blob(data);
}
// Lists within a list: one tile with two items writes a count of 1, then x, y and flags, then a
// count of 2 and the two item rows.
void chunkOverlay(Out& o, ChunkPos c, const std::vector<OverlayRow>& tiles) {
    chunk(o.num(35), c);
    list(o, tiles, [&](const OverlayRow& t) {
        o.u8(t.x).u8(t.y).u8(t.flags);
        tileItems(o, t.items);
    });
}
// Holds a single tile laid out like an overlay row, but with no tile count before it.
void tileDelta(Out& o, ChunkPos c, std::uint8_t x, std::uint8_t y, std::uint8_t flags,
               const std::vector<TileItemRow>& rows) {
    chunk(o.num(36), c).u8(x).u8(y).u8(flags);
    tileItems(o, rows);
}
void chunkDrop(Out& o, const std::vector<ChunkPos>& chunks) {
    o.num(37);
    list(o, chunks, [&](ChunkPos c) { chunk(o, c); });
}

// Every field but the owner is written for any flags; the unused one is kept because dropping it
// would shift all that follows.
void entityEnter(Out& o, const EntityRow& e) {
    o.num(48).u8(e.flags).u32(e.id).u8(e.kind).text(e.name);
    look(o, e.look);
    pos(o, e.pos).u8(e.dir).u8(e.health).u16(e.unused).u8(e.lightLevel).u8(e.lightColour);
    o.u32(e.speed);
    u16s(o, e.effects);
    // The caller must set this bit for the owner to be sent. Flags of 3 include it; flags of 5 do
    // not, and the record then ends with the effects.
    if (e.flags & 2) o.u32(e.owner);
}
void entityLeave(Out& o, std::uint32_t id) { o.num(49).u32(id); }
void entityMove(Out& o, std::uint32_t id, std::uint8_t dir, std::uint64_t ticksBefore,
                std::uint16_t durationMs) {
    o.num(50).u32(id).u8(dir).num(ticksBefore).u16(durationMs);
}
void entityTeleport(Out& o, std::uint32_t id, Pos p, std::uint8_t dir) {
    pos(o.num(51).u32(id), p).u8(dir);
}
void entityTurn(Out& o, std::uint32_t id, std::uint8_t dir) { o.num(52).u32(id).u8(dir); }

// The flags go out first and tell the reader which fields follow, in rising bit order. Flags of 9
// (8 + 1) give health, then light level and light colour; flags of 0 give only the id and the
// flags. A value set in the row without its bit is not sent.
void entityDelta(Out& o, const DeltaRow& d) {
    o.num(53).u32(d.id).u8(d.flags);
    if (d.flags & 1) o.u8(d.health);
    if (d.flags & 2) look(o, d.look);
    if (d.flags & 4) o.u16(d.unused16);
    if (d.flags & 8) o.u8(d.lightLevel).u8(d.lightColour);
    if (d.flags & 16) o.u32(d.speed);
    if (d.flags & 32) o.u8(d.unused8);
    if (d.flags & 64) o.text(d.name);
}

void walkReject(Out& o, std::uint16_t step, Pos p, std::uint8_t dir, std::uint8_t code) {
    pos(o.num(60).u16(step), p).u8(dir).u8(code);
}
// This record has no fields; the number is all of it.
void targetLost(Out& o) { o.num(65); }

// The colour belongs to the whole strike, not to a hit, and comes after the list, so a strike with
// no hits still has it right after the count of 0.
void strike(Out& o, std::uint32_t caster, std::uint16_t move, Pos origin, std::uint8_t facing,
            std::uint64_t ticksBefore, const std::vector<HitRow>& hits, std::uint8_t color) {
    pos(o.num(67).u32(caster).u16(move), origin).u8(facing).num(ticksBefore);
    list(o, hits, [&](const HitRow& h) {
        o.u8(h.flags).u32(h.target).num(h.damage).u8(h.kind).u8(h.healthAfter);
    });
    o.u8(color);
}
void effect(Out& o, Pos p, std::uint16_t effect, std::uint8_t variant) {
    pos(o.num(68), p).u16(effect).u8(variant);
}
void missile(Out& o, Pos from, Pos to, std::uint16_t missile, std::uint8_t variant) {
    // The inner call is the argument of the outer one and so runs first: from is written before
    // to.
    pos(pos(o.num(69), from), to).u16(missile).u8(variant);
}
void effectAttach(Out& o, std::uint8_t flags, std::uint32_t id, std::uint16_t effect) {
    o.num(70).u8(flags).u32(id).u16(effect);
}
void floatingText(Out& o, Pos p, std::string_view text, std::uint8_t color) {
    pos(o.num(71), p).text(text).u8(color);
}
void entitySquare(Out& o, std::uint32_t id, std::uint8_t color) { o.num(72).u32(id).u8(color); }

// The leading byte says whether an item follows. Without one it is 0 and the record ends after the
// slot.
void inventorySet(Out& o, std::uint8_t slot, const std::optional<Item>& it) {
    o.num(80).u8(it ? 1 : 0).u8(slot);
    if (it) item(o, *it);
}
void containerOpen(Out& o, std::uint8_t flags, std::uint8_t window, std::string_view title,
                   std::uint16_t icon, std::uint64_t capacity, std::uint64_t total,
                   std::uint64_t first, const std::vector<Item>& rows) {
    // total and first are sent as given and not checked against the rows, which bring their own
    // count. A page may have total 50, first 20 and ten rows.
    o.num(81).u8(flags).u8(window).text(title).u16(icon).num(capacity).num(total).num(first);
    items(o, rows);
}
void containerClose(Out& o, std::uint8_t window) { o.num(82).u8(window); }
void containerDelta(Out& o, std::uint8_t window, const std::vector<ChangeRow>& changes) {
    o.num(83).u8(window);
    list(o, changes, [&](const ChangeRow& c) {
        o.u8(c.flags).u8(c.op).num(c.index);
        // Op and index are in every row, the item only with bit 1, so a row without that bit ends
        // at the index.
        if (c.flags & 1) item(o, c.item);
    });
}
void lookResult(Out& o, std::string_view text) { o.num(90).text(text); }

// The position is optional and sits between channel and message, so the first byte has to announce
// it. Speaker, level and channel are written in either case, even when empty or 0.
void heard(Out& o, std::uint8_t kind, std::string_view speaker, std::uint16_t level,
           std::uint16_t channel, const std::optional<Pos>& p, std::string_view message) {
    o.num(97).u8(p ? 1 : 0).u8(kind).text(speaker).u16(level).u16(channel);
    if (p) pos(o, *p);
    o.text(message);
}
void channelList(Out& o, const std::vector<std::pair<std::uint16_t, std::string>>& channels) {
    o.num(98);
    list(o, channels, [&](const auto& c) { o.u16(c.first).text(c.second); });
}
void channelOpened(Out& o, std::uint16_t id, std::string_view name) {
    o.num(102).u16(id).text(name);
}
void channelClosed(Out& o, std::uint16_t id) { o.num(103).u16(id); }
void privateOpen(Out& o, std::string_view name) { o.num(104).text(name); }
void textNotice(Out& o, std::uint8_t kind, std::string_view text) {
    o.num(105).u8(kind).text(text);
}

void shopOpen(Out& o, std::string_view name, const std::vector<GoodRow>& goods) {
    o.num(108).text(name);
    list(o, goods,
         [&](const GoodRow& g) { o.u16(g.type).u8(g.tag).text(g.name).num(g.buy).num(g.sell); });
}
// Sellable rows hold just a type and a number; unlike the goods of shopOpen they have no name or
// tag.
void shopGoods(Out& o, std::uint64_t balance,
               const std::vector<std::pair<std::uint16_t, std::uint64_t>>& sellable) {
    o.num(109).u64(balance);
    list(o, sellable, [&](const auto& s) { o.u16(s.first).num(s.second); });
}
void shopClose(Out& o) { o.num(112); }

// Three lists in a fixed order with nothing to label them. The two id lists have the same shape,
// so swapping them would still decode, with the wrong meaning.
void partyState(Out& o, const std::vector<MemberRow>& members,
                const std::vector<std::uint32_t>& invited,
                const std::vector<std::uint32_t>& invitedBy) {
    o.num(122);
    list(o, members, [&](const MemberRow& m) { o.u8(m.flags).u32(m.id).text(m.name); });
    u32s(o, invited);
    u32s(o, invitedBy);
}

// One bit can stand for a group: 1 brings both health numbers, 2 brings level, experience and
// percent. Flags of 5 (4 + 1) give health, maximum health and speed. The bits do not match those
// of entityDelta.
void stats(Out& o, const StatsRow& s) {
    o.num(124).u8(s.flags);
    if (s.flags & 1) o.u32(s.health).u32(s.healthMax);
    if (s.flags & 2) o.u16(s.level).u64(s.experience).u8(s.percent);
    if (s.flags & 4) o.u16(s.speed);
    if (s.flags & 8) o.u64(s.balance);
}
void conditions(Out& o, std::uint32_t bits) { o.num(125).u32(bits); }
void death(Out& o, std::string_view text) { o.num(126).text(text); }
void worldLight(Out& o, std::uint8_t level, std::uint8_t color) { o.num(127).u8(level).u8(color); }
// The own byte is the only mark of whose offer this is; an offer with no items still writes a
// count of 0.
void tradeOffer(Out& o, bool own, std::string_view name, const std::vector<Item>& rows) {
    o.num(129).u8(own ? 1 : 0).text(name);
    items(o, rows);
}
void tradeClose(Out& o) { o.num(132); }
void tradeAgreed(Out& o) { o.num(133); }
// Its number lies far from the other records here, which run from 1 to 133.
void bridgeText(Out& o, std::uint8_t op, std::string_view text) { o.num(32768).u8(op).text(text); }

} // namespace kr::testserver::rec
