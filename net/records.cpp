// Readers of the server records. Field order follows the wire exactly; lists
// are cleared first and stop at the first failed element, which is not kept.
#include "net/records.hpp"

namespace kr::net {

// The bound is inclusive: with a bound of 7, a byte of 7 passes and 8 fails the reader. The 0
// returned on failure is also a legal value, so only the reader's flag tells a refused byte from a
// real 0.
std::uint8_t readSmallEnum(kw::Reader& r, std::uint8_t bound) {
    std::uint8_t v = r.readU8();
    return v <= bound ? v : static_cast<std::uint8_t>(r.fail());
}

// The value is read at 64 bits first, so that an id too wide for 32 bits is seen and refused
// instead of being cut down to some other valid id.
bool readMessageId(kw::Reader& r, std::uint32_t& id) {
    std::uint64_t v = r.readLeb128();
    // 4294967295 still passes; 4294967296 fails the reader, where a bare cast would have turned it
    // into id 0.
    if (v > UINT32_MAX) r.fail();
    // The flag is sticky, so a reader that had failed before this call also gives id 0 and false.
    id = r.failed() ? 0 : static_cast<std::uint32_t>(v);
    return !r.failed();
}

} // namespace kr::net

namespace kr::net::wire {

namespace {

// Directions run from 0 to 7; a byte of 8 or more fails the whole record.
std::uint8_t readDirection(kw::Reader& r) { return readSmallEnum(r, 7); }
std::uint8_t readQuarter(kw::Reader& r) { return readSmallEnum(r, 3); }

// A count followed by that many elements, each read by `one`.
template <class T, class ReadOne>
void readList(kw::Reader& r, std::vector<T>& out, ReadOne one) {
    // Clearing comes before the count is read, so a list reached after an earlier failure ends up
    // empty instead of keeping old elements.
    out.clear();
    // The count goes through readVarint, while numeric fields use readLeb128; keep the two calls
    // apart when adding fields. No space is reserved from the count, so a large number ahead of a
    // short buffer costs only the elements really read.
    std::uint64_t n = r.readVarint();
    // Testing the flag on each pass ends the loop early. With a count of 3 and bytes for two
    // elements, the third read fails, two elements stay in the list and the reader is left failed.
    for (std::uint64_t i = 0; i < n && !r.failed(); ++i) {
        // A fresh zeroed element for each pass lets a reader skip its optional fields without
        // leaking values from the element before.
        T element{};
        one(r, element);
        if (!r.failed()) out.push_back(std::move(element));
    }
}

// For element types that have their own readRecord overload, which is picked by the element's
// type. Other elements need the three-argument form with an explicit reader.
template <class T>
void readList(kw::Reader& r, std::vector<T>& out) {
    readList(r, out, [](kw::Reader& in, T& e) { readRecord(in, e); });
}

// Plain integers have no readRecord overload, so the element width is fixed here: two bytes for
// each entry after the count.
void readU16List(kw::Reader& r, std::vector<std::uint16_t>& out) {
    readList(r, out, [](kw::Reader& in, std::uint16_t& v) { v = in.readU16(); });
}

void readU32List(kw::Reader& r, std::vector<std::uint32_t>& out) {
    readList(r, out, [](kw::Reader& in, std::uint32_t& v) { v = in.readU32(); });
}

// Same wire shape as an ItemStack, but TileItem has no readRecord overload, so lists of it must be
// given this function by name.
void readTileItem(kw::Reader& r, TileItem& out) {
    out.type = r.readU16();
    out.value = r.readLeb128();
    out.tag = r.readU8();
}

} // namespace

void readRecord(kw::Reader& r, Position& out) {
    out.x = r.readU16();
    out.y = r.readU16();
    out.floor = r.readU8();
}

void readRecord(kw::Reader& r, ChunkPosition& out) {
    out.chunkX = r.readU16();
    out.chunkY = r.readU16();
    out.floor = r.readU8();
    out.layer = r.readU8();
}

void readRecord(kw::Reader& r, Outfit& out) {
    out.baseLook = r.readU16();
    out.look = r.readU16();
    out.colours = r.readU32();
    out.addons = r.readU8();
}

void readRecord(kw::Reader& r, ItemStack& out) {
    out.type = r.readU16();
    out.count = r.readLeb128();
    out.tag = r.readU8();
}

void readRecord(kw::Reader& r, Hit& out) {
    out.flags = r.readU8();
    out.target = r.readU32();
    out.damage = r.readLeb128();
    // A kind above 7 fails the reader, so the hit is dropped from the list of its Strike and the
    // Strike itself is refused.
    out.kind = readSmallEnum(r, 7);
    out.healthAfter = r.readU8();
}

void readRecord(kw::Reader& r, Welcome& out) {
    out.serverData = r.readBytes();
    out.tick = r.readU64();
    out.tickMs = r.readU8();
    out.extra = r.readU8();
}

void readRecord(kw::Reader& r, UpdateRequired& out) {
    out.version = r.readText();
    out.note = r.readText();
}

void readRecord(kw::Reader& r, Ping& out) { out.value = r.readU32(); }
void readRecord(kw::Reader& r, Bye& out) { out.reason = r.readText(); }

void readRecord(kw::Reader& r, ServerNotice& out) {
    out.kind = r.readU8();
    out.text = r.readText();
}

// Reads two counted lists one after the other, then a fixed number. If the characters fail, the
// worlds list is still cleared but takes no elements, because readList sees the flag before its
// first element.
void readRecord(kw::Reader& r, CharacterList& out) {
    readList(r, out.characters, [](kw::Reader& in, CharacterEntry& c) {
        c.name = in.readText();
        c.world = in.readU16();
        c.level = in.readU16();
        readRecord(in, c.outfit);
        c.lastLogin = in.readU64();
        // A list inside a list element shares the same reader, so a bad team entry also drops the
        // character that holds it.
        readU16List(in, c.team);
    });
    readList(r, out.worlds, [](kw::Reader& in, WorldEntry& w) {
        w.flags = in.readU8();
        w.id = in.readU16();
        w.name = in.readText();
        w.detail = in.readText();
        w.number = in.readU16();
    });
    out.accountValue = r.readU64();
}

void readRecord(kw::Reader& r, ActionResult& out) {
    out.kind = r.readU8();
    out.code = r.readU8();
    out.text = r.readText();
}

void readRecord(kw::Reader& r, Ticket& out) {
    out.host = r.readText();
    out.port = r.readU16();
    out.ticket = r.readBytes();
}

void readRecord(kw::Reader& r, LoginRefused& out) {
    out.code = r.readU8();
    out.text = r.readText();
}

void readRecord(kw::Reader& r, CharacterDetails& out) {
    readList(r, out.entries, [](kw::Reader& in, DetailEntry& d) {
        d.flags = in.readU8();
        d.percent = in.readU8();
        d.guild = in.readText();
        d.fishing = in.readU16();
        d.balance = in.readU64();
    });
}

void readRecord(kw::Reader& r, DataManifest& out) {
    out.dataId = r.readU64();
    out.label = r.readText();
    out.systemsId = r.readU64();
}

void readRecord(kw::Reader& r, SelfState& out) {
    out.entity = r.readU32();
    readRecord(r, out.position);
    out.step = r.readU16();
    // The three values are dropped, but the reads must stay: they move the reader to the end of
    // the record, and a message cut short here still sets the flag.
    r.readLeb128();
    r.readU8();
    r.readU8();
}

void readRecord(kw::Reader& r, QueueNotice& out) {
    out.place = r.readU16();
    out.code = r.readU8();
    out.text = r.readText();
}

void readRecord(kw::Reader& r, Resume& out) {
    out.token = r.readBytes();
    out.windowSeconds = r.readU16();
}

void readRecord(kw::Reader& r, ChunkOffer& out) {
    readList(r, out.chunks, [](kw::Reader& in, ChunkHash& c) {
        readRecord(in, c.chunk);
        c.hash = in.readU64();
    });
}

void readRecord(kw::Reader& r, ChunkData& out) {
    readRecord(r, out.chunk);
    out.hash = r.readU64();
    out.data = r.readBytes();
}

void readRecord(kw::Reader& r, ChunkOverlay& out) {
    readRecord(r, out.chunk);
    readList(r, out.tiles, [](kw::Reader& in, OverlayTile& t) {
        t.x = in.readU8();
        t.y = in.readU8();
        t.flags = in.readU8();
        // The items have their own count inside the tile, so the next tile starts only where this
        // inner list ends.
        readList(in, t.items, readTileItem);
    });
}

void readRecord(kw::Reader& r, TileDelta& out) {
    readRecord(r, out.chunk);
    out.x = r.readU8();
    out.y = r.readU8();
    out.flags = r.readU8();
    readList(r, out.items, readTileItem);
}

void readRecord(kw::Reader& r, ChunkDrop& out) { readList(r, out.chunks); }

void readRecord(kw::Reader& r, EntityEnter& out) {
    out.flags = r.readU8();
    out.entity = r.readU32();
    out.kind = readQuarter(r);
    out.name = r.readText();
    readRecord(r, out.outfit);
    readRecord(r, out.position);
    out.direction = readDirection(r);
    out.healthPercent = r.readU8();
    // Two bytes with no member to hold them. Without this read the light level and all fields
    // after it would be taken from the wrong place.
    r.readU16();
    out.lightLevel = r.readU8();
    out.lightColour = r.readU8();
    out.speed = r.readU32();
    readU16List(r, out.effects);
    // The owner is on the wire only when bit 1 is set: flags 2 or 3 read four more bytes, flags 1
    // reads none and gives 0.
    out.owner = (out.flags & 2) ? r.readU32() : 0;
}

void readRecord(kw::Reader& r, EntityLeave& out) { out.entity = r.readU32(); }

void readRecord(kw::Reader& r, EntityMove& out) {
    out.entity = r.readU32();
    out.direction = readDirection(r);
    out.ticksBefore = r.readLeb128();
    out.durationMs = r.readU16();
}

void readRecord(kw::Reader& r, EntityTeleport& out) {
    out.entity = r.readU32();
    readRecord(r, out.position);
    out.direction = readDirection(r);
}

void readRecord(kw::Reader& r, EntityTurn& out) {
    out.entity = r.readU32();
    out.direction = readDirection(r);
}

// The flags byte decides which groups follow, and they are read from the lowest bit up. Flags 37
// (1 + 4 + 32) mean a health byte, two skipped bytes and one skipped byte, so four bytes after the
// flags. Absent groups are set to 0 or empty, so `out` never keeps values of an earlier delta.
void readRecord(kw::Reader& r, EntityDelta& out) {
    out.entity = r.readU32();
    out.flags = r.readU8();
    std::uint8_t f = out.flags;
    out.healthPercent = (f & 1) ? r.readU8() : 0;
    // Reset first, because the outfit is filled in by a call that runs only when its bit is set.
    out.outfit = {};
    if (f & 2) readRecord(r, out.outfit);
    // Bits 2 and 5 announce values that are not kept. They still have to be read, or the groups of
    // the higher bits would start too early.
    if (f & 4) r.readU16();
    out.lightLevel = (f & 8) ? r.readU8() : 0;
    out.lightColour = (f & 8) ? r.readU8() : 0;
    out.speed = (f & 16) ? r.readU32() : 0;
    if (f & 32) r.readU8();
    out.name = (f & 64) ? r.readText() : std::string();
}

void readRecord(kw::Reader& r, WalkReject& out) {
    out.step = r.readU16();
    readRecord(r, out.position);
    out.direction = readDirection(r);
    out.code = readQuarter(r);
}

// The message has no body, but the overload must exist, since readAlternative calls readRecord for
// whichever alternative matches.
void readRecord(kw::Reader&, TargetLost&) {}

void readRecord(kw::Reader& r, Strike& out) {
    out.caster = r.readU32();
    out.move = r.readU16();
    readRecord(r, out.origin);
    out.facing = readDirection(r);
    out.ticksBefore = r.readLeb128();
    readList(r, out.hits);
    out.color = r.readU8();
}

void readRecord(kw::Reader& r, Effect& out) {
    readRecord(r, out.position);
    out.effect = r.readU16();
    out.variant = readQuarter(r);
}

void readRecord(kw::Reader& r, Missile& out) {
    readRecord(r, out.from);
    readRecord(r, out.to);
    out.missile = r.readU16();
    out.variant = readQuarter(r);
}

void readRecord(kw::Reader& r, EffectAttach& out) {
    out.flags = r.readU8();
    out.entity = r.readU32();
    out.effect = r.readU16();
}

void readRecord(kw::Reader& r, FloatingText& out) {
    readRecord(r, out.position);
    out.text = r.readText();
    out.color = r.readU8();
}

void readRecord(kw::Reader& r, EntitySquare& out) {
    out.entity = r.readU32();
    out.color = r.readU8();
}

void readRecord(kw::Reader& r, InventorySet& out) {
    out.flags = r.readU8();
    out.slot = r.readU8();
    // An empty slot message carries no item, so the old one is replaced by a zeroed stack before
    // the bit is tested.
    out.item = {};
    if (out.flags & 1) readRecord(r, out.item);
}

void readRecord(kw::Reader& r, ContainerOpen& out) {
    out.flags = r.readU8();
    out.window = r.readU8();
    out.title = r.readText();
    out.icon = r.readU16();
    out.capacity = r.readLeb128();
    out.total = r.readLeb128();
    out.first = r.readLeb128();
    readList(r, out.items);
}

void readRecord(kw::Reader& r, ContainerClose& out) { out.window = r.readU8(); }

void readRecord(kw::Reader& r, ContainerDelta& out) {
    out.window = r.readU8();
    readList(r, out.changes, [](kw::Reader& in, ContainerChange& c) {
        c.flags = in.readU8();
        c.op = in.readU8();
        c.index = in.readLeb128();
        // No reset is needed when the bit is clear, since readList hands over a newly made change
        // whose item is already zeroed.
        if (c.flags & 1) readRecord(in, c.item);
    });
}

void readRecord(kw::Reader& r, LookResult& out) { out.text = r.readText(); }

void readRecord(kw::Reader& r, Heard& out) {
    out.flags = r.readU8();
    out.kind = readSmallEnum(r, 7);
    out.speaker = r.readText();
    out.level = r.readU16();
    out.channel = r.readU16();
    // The position sits between the channel and the message and is optional. It is zeroed first,
    // so a line heard without one does not keep the place of an earlier speaker.
    out.position = {};
    if (out.flags & 1) readRecord(r, out.position);
    out.message = r.readText();
}

void readRecord(kw::Reader& r, ChannelList& out) {
    readList(r, out.channels, [](kw::Reader& in, Channel& c) {
        c.id = in.readU16();
        c.name = in.readText();
    });
}

void readRecord(kw::Reader& r, ChannelOpened& out) {
    out.channel = r.readU16();
    out.name = r.readText();
}

void readRecord(kw::Reader& r, ChannelClosed& out) { out.channel = r.readU16(); }
void readRecord(kw::Reader& r, PrivateOpen& out) { out.name = r.readText(); }

void readRecord(kw::Reader& r, TextNotice& out) {
    out.kind = r.readU8();
    out.text = r.readText();
}

void readRecord(kw::Reader& r, ShopOpen& out) {
    out.name = r.readText();
    readList(r, out.goods, [](kw::Reader& in, ShopItem& g) {
        g.type = in.readU16();
        g.tag = in.readU8();
        g.name = in.readText();
        g.buy = in.readLeb128();
        g.sell = in.readLeb128();
    });
}

void readRecord(kw::Reader& r, ShopGoods& out) {
    out.balance = r.readU64();
    readList(r, out.sellable, [](kw::Reader& in, Sellable& s) {
        s.type = in.readU16();
        s.count = in.readLeb128();
    });
}

void readRecord(kw::Reader&, ShopClose&) {}

void readRecord(kw::Reader& r, PartyState& out) {
    readList(r, out.members, [](kw::Reader& in, PartyMember& m) {
        m.flags = in.readU8();
        m.entity = in.readU32();
        m.name = in.readText();
    });
    readU32List(r, out.invited);
    readU32List(r, out.invitedBy);
}

// One bit can cover several fields, which then come or stay away together. Flags 5 read health,
// healthMax and speed, 4 + 4 + 2 bytes; flags 2 read level, experience and percent, 2 + 8 + 1
// bytes.
void readRecord(kw::Reader& r, Stats& out) {
    out.flags = r.readU8();
    std::uint8_t f = out.flags;
    out.health = (f & 1) ? r.readU32() : 0;
    out.healthMax = (f & 1) ? r.readU32() : 0;
    out.level = (f & 2) ? r.readU16() : 0;
    out.experience = (f & 2) ? r.readU64() : 0;
    out.levelPercent = (f & 2) ? r.readU8() : 0;
    out.speed = (f & 4) ? r.readU16() : 0;
    out.balance = (f & 8) ? r.readU64() : 0;
}

void readRecord(kw::Reader& r, Conditions& out) { out.bits = r.readU32(); }
void readRecord(kw::Reader& r, Death& out) { out.text = r.readText(); }

void readRecord(kw::Reader& r, WorldLight& out) {
    out.level = r.readU8();
    out.color = r.readU8();
}

void readRecord(kw::Reader& r, TradeOffer& out) {
    out.flags = r.readU8();
    out.name = r.readText();
    readList(r, out.items);
}

void readRecord(kw::Reader&, TradeClose&) {}
void readRecord(kw::Reader&, TradeAgreed&) {}

void readRecord(kw::Reader& r, BridgeText& out) {
    out.op = r.readU8();
    out.text = r.readText();
}

namespace {

// Walks the alternatives of ServerRecord in their listed order at compile time, comparing each
// type's id with the wanted one. For idPing it passes Welcome and UpdateRequired and stops at the
// third type.
template <std::size_t I = 0>
bool readAlternative(std::uint32_t id, kw::Reader& r, ServerRecord& out) {
    // The end of the walk must be a compile-time branch, because asking the variant for an
    // alternative at this index would not compile.
    if constexpr (I == std::variant_size_v<ServerRecord>) {
        return false;
    } else {
        using T = std::variant_alternative_t<I, ServerRecord>;
        if (T::id != id) return readAlternative<I + 1>(id, r, out);
        // emplace destroys the record held before and builds a zeroed T, and the reader fills that
        // object in place. The type of the reference selects the readRecord overload.
        readRecord(r, out.emplace<T>());
        // On failure `out` already holds a partly read T, so the caller must not use it unless the
        // result is true.
        return !r.failed();
    }
}

} // namespace

// An unknown id touches neither `r` nor `out`. With a reader that was good on entry, r.failed()
// after a false result therefore tells a bad body from an unknown id.
bool readServerRecord(std::uint32_t id, kw::Reader& r, ServerRecord& out) {
    return readAlternative(id, r, out);
}

} // namespace kr::net::wire
