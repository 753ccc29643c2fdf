// Client message writers: ids and records as the server reads them.
#include "net/client_messages.hpp"

#include <algorithm>

namespace kr::net {

namespace {

// Builds client messages by appending to the caller's byte run: a varint id first, then
// fixed-width little-endian numbers, varint counts and texts. A writer with a precondition tests
// it before its first append, so a false return leaves earlier messages in the run untouched. No
// total length is written, so field order and width alone tell the reader where the next message
// starts. entryLogin works differently: it clears its output and fills it with the login bytes
// that writeWorldEnter then takes as one field.
void start(kw::Bytes& out, std::uint32_t id) { kw::appendVarint(out, id); }
void u16(kw::Bytes& out, std::uint32_t v) { kw::appendLE(out, v, 2); }
void u32(kw::Bytes& out, std::uint32_t v) { kw::appendLE(out, v, 4); }
void u64(kw::Bytes& out, std::uint64_t v) { kw::appendLE(out, v, 8); }
// Only the low 8 bits go out, so callers bound or mask a value first where a wrapped one would
// mean something else.
void byte(kw::Bytes& out, std::uint32_t v) { kw::appendByte(out, static_cast<std::uint8_t>(v)); }

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Tested as an int, before any cast: -1 would otherwise go out as window 255.
bool validWindow(int window) { return window >= 0 && window <= 15; }

void writeWindow(kw::Bytes& out, MessageId id, int window) {
    start(out, id);
    byte(out, static_cast<std::uint32_t>(window));
}

} // namespace

// Fields that do not belong to the place's kind stay zero, since writePlace sends stack, slot,
// window and index for every kind.
WirePlace placeOf(const ScriptPlace& place) {
    WirePlace w;
    switch (place.kind) {
    case 0:
        w.hasPosition = 1;
        w.x = static_cast<std::uint16_t>(place.x);
        w.y = static_cast<std::uint16_t>(place.y);
        w.floor = static_cast<std::uint8_t>(place.floor);
        // Clamped before the cast, so a stack of 300 goes as 255 and -1 as 0 instead of wrapping
        // to 44 and 255.
        w.stack = static_cast<std::uint8_t>(std::clamp(place.stack, 0, 255));
        break;
    case 1:
        w.kind = 1;
        w.slot = static_cast<std::uint8_t>(place.slot);
        break;
    case 2:
        w.kind = 2;
        w.window = static_cast<std::uint8_t>(place.window);
        // Raised to 0 while still signed: -1 cast straight to 64 bits would become the largest
        // index there is.
        w.index = static_cast<std::uint64_t>(std::max(place.index, 0));
        break;
    // An unknown kind yields the all-zero place, which differs from a ground place at 0, 0 by its
    // hasPosition of 0.
    default:
        break;
    }
    return w;
}

// The place has no length of its own; hasPosition tells the reader whether five more bytes follow
// kind. With an index below 128 it takes 11 bytes with a position and 6 without.
void writePlace(kw::Bytes& out, const WirePlace& p) {
    byte(out, p.hasPosition);
    byte(out, p.kind);
    if (p.hasPosition == 1) {
        u16(out, p.x);
        u16(out, p.y);
        byte(out, p.floor);
    }
    byte(out, p.stack);
    byte(out, p.slot);
    byte(out, p.window);
    kw::appendVarint(out, p.index);
}

void writeLogin(kw::Bytes& out, std::string_view account, std::string_view password,
                std::string_view version) {
    start(out, idLogin);
    kw::appendText(out, account);
    kw::appendText(out, password);
    kw::appendText(out, version);
}

bool writeAccountAction(kw::Bytes& out, std::uint8_t kind, std::span<const std::string> texts) {
    bool fits = (kind == 1 && texts.size() == 5) || ((kind == 2 || kind == 3) && texts.size() == 1);
    if (!fits) return false;
    start(out, idAccountAction);
    byte(out, kind);
    // The count goes out even though the kind already fixes it at 5 or 1, so the texts can be read
    // as a counted list.
    kw::appendVarint(out, texts.size());
    for (const std::string& t : texts) kw::appendText(out, t);
    return true;
}

void writeEnterWorld(kw::Bytes& out, std::string_view character) {
    start(out, idEnterWorld);
    kw::appendText(out, character);
}

bool entryLogin(const EntryCredentials& c, kw::Bytes& out, std::string& error) {
    out.clear();
    // The choice rests on the pointer, not on the content: a token that is set but empty still
    // wins over the ticket. Either is copied as it is, without the line break checks below.
    const kw::Bytes* given = c.resumeToken ? c.resumeToken : c.ticket;
    if (given) {
        out = *given;
        return true;
    }
    // Checked before the account is looked at, so the name is refused in the form without an
    // account too. By now out is already empty, and error is set only on a refusal.
    if (hasLineBreak(c.character)) {
        error = "the character name has a line break";
        return false;
    }
    if (c.account.empty()) {
        out.assign(c.character.begin(), c.character.end());
        return true;
    }
    if (hasLineBreak(c.account)) {
        error = "the account name has a line break";
        return false;
    }
    // The password comes last and is not checked: with both names free of breaks, the first two
    // "\n" are the separators, so a break inside the password cannot shift the names. Account "a",
    // character "b" and password "c" give the five bytes "a\nb\nc".
    for (std::string_view part :
         {c.account, std::string_view("\n"), c.character, std::string_view("\n"), c.password})
        out.insert(out.end(), part.begin(), part.end());
    return true;
}

void writeWorldEnter(kw::Bytes& out, kw::ByteView login, std::uint8_t viewWidth,
                     std::uint8_t viewHeight, std::uint64_t dataId, std::uint64_t systemsId) {
    start(out, idWorldEnter);
    // The login may be raw token bytes, so its length goes first and nothing in it can be taken
    // for the view size that follows.
    kw::appendVarint(out, login.size());
    out.insert(out.end(), login.begin(), login.end());
    byte(out, viewWidth);
    byte(out, viewHeight);
    u64(out, dataId);
    u64(out, systemsId);
}

void writePong(kw::Bytes& out, std::uint32_t value, std::uint64_t tick) {
    start(out, idPong);
    u32(out, value);
    u64(out, tick);
}

void writeBye(kw::Bytes& out, std::string_view reason) {
    start(out, idBye);
    kw::appendText(out, reason);
}

bool writeChunkNeed(kw::Bytes& out, std::span<const wire::ChunkPosition> chunks) {
    if (chunks.empty()) return false;
    start(out, idChunkNeed);
    // Each position then takes six bytes, so two chunks make one count byte and twelve bytes of
    // positions.
    kw::appendVarint(out, chunks.size());
    for (const wire::ChunkPosition& c : chunks) {
        u16(out, c.chunkX);
        u16(out, c.chunkY);
        byte(out, c.floor);
        byte(out, c.layer);
    }
    return true;
}

// Straight steps get 0 to 3, clockwise from north (dy below 0); diagonals get 4 to 7, clockwise
// from north-east. Only the signs count: dx -1 with dy 1 passes both zero tests and gives 6,
// south-west.
std::uint8_t walkDirection(int dx, int dy) {
    if (dx == 0) return dy < 0 ? 0 : 2;
    if (dy == 0) return dx < 0 ? 3 : 1;
    if (dx < 0) return dy < 0 ? 7 : 6;
    return dy < 0 ? 4 : 5;
}

void writeWalk(kw::Bytes& out, std::uint16_t step, std::uint8_t direction) {
    start(out, idWalk);
    u16(out, step);
    byte(out, direction);
}

bool writeTurn(kw::Bytes& out, std::uint8_t direction) {
    // A turn takes the four straight directions only; the diagonals 4 to 7 that walkDirection can
    // return are refused.
    if (direction > 3) return false;
    start(out, idTurn);
    byte(out, direction);
    return true;
}

void writeFollow(kw::Bytes& out, std::uint32_t entity) {
    start(out, idFollow);
    u32(out, entity);
}

void writeTarget(kw::Bytes& out, std::uint32_t entity) {
    start(out, idTarget);
    u32(out, entity);
}

bool writeContainerClose(kw::Bytes& out, int window) {
    if (!validWindow(window)) return false;
    writeWindow(out, idContainerClose, window);
    return true;
}

bool writeContainerUp(kw::Bytes& out, int window) {
    if (!validWindow(window)) return false;
    writeWindow(out, idContainerUp, window);
    return true;
}

bool writeContainerSeek(kw::Bytes& out, int window, std::uint64_t index) {
    if (!validWindow(window)) return false;
    writeWindow(out, idContainerSeek, window);
    kw::appendVarint(out, index);
    return true;
}

bool writeMoveItem(kw::Bytes& out, const WirePlace& from, const WirePlace& to, std::uint16_t type,
                   std::uint64_t count) {
    if (count == 0) return false;
    start(out, idMoveItem);
    writePlace(out, from);
    writePlace(out, to);
    u16(out, type);
    kw::appendVarint(out, count);
    return true;
}

void writeUseItem(kw::Bytes& out, const WirePlace& place, std::uint16_t type, int window) {
    start(out, idUseItem);
    writePlace(out, place);
    u16(out, type);
    // An out-of-range window is pulled to the nearest valid one here, not refused as in the
    // container writers: -1 goes as 0 and 99 as 15.
    byte(out, static_cast<std::uint32_t>(std::clamp(window, 0, 15)));
}

bool writeUseWith(kw::Bytes& out, const WirePlace& item, std::uint16_t type,
                  const std::optional<WirePlace>& targetItem,
                  std::optional<std::uint32_t> targetEntity) {
    if (!targetItem && !targetEntity) return false;
    start(out, idUseWith);
    // The entity decides the flag: with both targets given it is 1, and the item's place is still
    // written.
    byte(out, targetEntity ? 1 : 0);
    writePlace(out, item);
    u16(out, type);
    // A blank place fills in when there is only an entity, so the fields up to here keep their
    // order and only the trailing id depends on the flag.
    writePlace(out, targetItem.value_or(WirePlace{}));
    if (targetEntity) u32(out, *targetEntity);
    return true;
}

// Same scheme as writeUseWith: the flag follows the entity, the place is written in either case,
// and the entity id comes last.
bool writeLook(kw::Bytes& out, const std::optional<WirePlace>& item,
               std::optional<std::uint32_t> entity) {
    if (!item && !entity) return false;
    start(out, idLook);
    byte(out, entity ? 1 : 0);
    writePlace(out, item.value_or(WirePlace{}));
    if (entity) u32(out, *entity);
    return true;
}

std::uint8_t sayToKind(std::uint32_t channel, std::string_view to) {
    if (!to.empty()) return sayPrivate;
    // Masked just as writeSay masks the channel it writes, so the kind agrees with the bytes sent:
    // 0x10000 counts as no channel and gives a normal line.
    return (channel & 0xFFFF) != 0 ? sayChannel : sayNormal;
}

std::uint8_t sayAsKind(int kind) {
    // Compared as an int before the cast, so 257 becomes normal and not whisper. Private and
    // channel kinds fall to normal too; those come from sayToKind.
    return kind == sayWhisper || kind == sayYell ? static_cast<std::uint8_t>(kind) : sayNormal;
}

bool writeSay(kw::Bytes& out, std::uint8_t kind, std::uint32_t channel, std::string_view to,
              std::string_view message) {
    if (message.empty()) return false;
    start(out, idSay);
    byte(out, kind);
    u16(out, channel & 0xFFFF);
    // Channel and name are written for every kind, as 0 and an empty text where unused, so the
    // record has one layout.
    kw::appendText(out, to);
    kw::appendText(out, message);
    return true;
}

void writeChannelJoin(kw::Bytes& out, std::uint16_t channel) {
    start(out, idChannelJoin);
    u16(out, channel);
}

void writeChannelLeave(kw::Bytes& out, std::uint16_t channel) {
    start(out, idChannelLeave);
    u16(out, channel);
}

bool writePrivateOpen(kw::Bytes& out, std::string_view name) {
    if (name.empty()) return false;
    start(out, idPrivateOpen);
    kw::appendText(out, name);
    return true;
}

bool writeChannelOwnInvite(kw::Bytes& out, bool invite, std::string_view name) {
    if (name.empty()) return false;
    start(out, idChannelOwnInvite);
    byte(out, invite ? 1 : 0);
    kw::appendText(out, name);
    return true;
}

bool writeShopTrade(kw::Bytes& out, MessageId id, bool flag, std::uint16_t type, std::uint8_t tag,
                    std::uint64_t count) {
    // MessageId admits every message, so the id is checked: only these two share this record.
    if (count == 0 || (id != idShopBuy && id != idShopSell)) return false;
    start(out, id);
    byte(out, flag ? 1 : 0);
    u16(out, type);
    byte(out, tag);
    kw::appendVarint(out, count);
    return true;
}

bool writePartyAction(kw::Bytes& out, int kind, std::uint32_t player) {
    if (kind < 0 || kind > 3 || player == 0) return false;
    // Relies on the four party ids being consecutive in the order invite, join, revoke, leader:
    // kind 2 sends idPartyInvite + 2. Renumbering one of them breaks this sum.
    start(out, idPartyInvite + static_cast<std::uint32_t>(kind));
    u32(out, player);
    return true;
}

void writePartyShare(kw::Bytes& out, bool on) {
    start(out, idPartyShare);
    byte(out, on ? 1 : 0);
}

bool writeTradeRequest(kw::Bytes& out, const WirePlace& place, std::uint16_t type,
                       std::uint32_t player) {
    if (player == 0) return false;
    start(out, idTradeRequest);
    writePlace(out, place);
    u16(out, type);
    u32(out, player);
    return true;
}

bool writeTradeLook(kw::Bytes& out, bool side, std::uint32_t index) {
    // The index travels in one byte; without this check 256 would ask for item 0.
    if (index >= 256) return false;
    start(out, idTradeLook);
    byte(out, side ? 1 : 0);
    byte(out, index);
    return true;
}

void writeBridgeText(kw::Bytes& out, std::uint32_t op, std::string_view text) {
    start(out, idBridgeText);
    byte(out, op & 0xFF);
    kw::appendText(out, text);
}

// The id is not checked: sending a message that has a record this way would make the reader take
// the next message's bytes as its fields.
void writeBare(kw::Bytes& out, MessageId id) { start(out, id); }

} // namespace kr::net
