// The test server's encoders of the records a server sends. Each appends the
// message id (LEB128) and the record, field by field in wire order.
#pragma once

#include "tools/testserver/core/wire.hpp"

#include <optional>

namespace kr::testserver {

// Declares plain row structs for the data of a record and, in rec, the encoders that append a
// record to the caller's Out. Because an encoder appends, a caller can chain several into one Out
// and send them together in the order of the calls; a strike in the world game is built that way.
// The rows hold no logic, and callers fill many of them by position, as in {itemApple, 3, 0} for
// an Item, so swapping two fields changes the meaning of those calls without a compile error.
// Optional parts hang on flag bits that the caller sets.
struct Pos {
    std::uint16_t x = 0, y = 0;
    std::uint8_t z = 0;
};
struct ChunkPos {
    std::uint16_t cx = 0, cy = 0;
    std::uint8_t z = 0, layer = 0;
};
struct Look {
    std::uint16_t base = 0, look = 0;
    std::uint32_t colours = 0;
    std::uint8_t addons = 0;
};
struct Item {
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    std::uint8_t tag = 0;
};
// The world game sets bit 0 of flags when the blow brings the target to 0. There healthAfter is
// what is left once the damage is off, while damage stays the full strike even if less health
// remained.
struct HitRow {
    std::uint8_t flags = 0;
    std::uint32_t target = 0;
    std::uint64_t damage = 0;
    std::uint8_t kind = 0, healthAfter = 0;
};
struct CharacterRow {
    std::string name;
    std::uint16_t world = 0, level = 0;
    Look look;
    std::uint64_t lastLogin = 0;
    std::vector<std::uint16_t> team;
};
struct WorldRow {
    std::uint8_t flags = 0;
    std::uint16_t id = 0;
    std::string name, detail;
    std::uint16_t number = 0;
};
struct DetailRow {
    std::uint8_t flags = 0, percent = 0;
    std::string guild;
    std::uint16_t fishing = 0;
    std::uint64_t balance = 0;
};
struct TileItemRow {
    std::uint16_t type = 0;
    std::uint64_t value = 0;
    std::uint8_t tag = 0;
};
struct OverlayRow {
    std::uint8_t x = 0, y = 0, flags = 0;
    std::vector<TileItemRow> items;
};
// Bit 1 is the mask 2, so an owner filled in without it stays off the wire. The world game sends
// players with kind 0 and flags 0, thus without an owner.
struct EntityRow { // EntityEnter
    std::uint8_t flags = 0;
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    std::string name;
    Look look;
    Pos pos;
    std::uint8_t dir = 0, health = 0;
    std::uint16_t unused = 0;
    std::uint8_t lightLevel = 0, lightColour = 0;
    std::uint32_t speed = 0;
    std::vector<std::uint16_t> effects;
    std::uint32_t owner = 0; // written when flags bit 1 is set
};
// A value set here without its flag bit is not sent, so flags must be filled in step with the
// data.
struct DeltaRow { // EntityDelta; groups written by flag bit
    std::uint32_t id = 0;
    std::uint8_t flags = 0;
    std::uint8_t health = 0;
    Look look;
    std::uint16_t unused16 = 0;
    std::uint8_t lightLevel = 0, lightColour = 0;
    std::uint32_t speed = 0;
    std::uint8_t unused8 = 0;
    std::string name;
};
// The world game uses op 0 to insert, 1 to replace and 2 to remove. There the index counts from
// the first item the window shows, not from the start of the container: item 13 in a window that
// starts at 10 has index 3.
struct ChangeRow {
    std::uint8_t flags = 0, op = 0;
    std::uint64_t index = 0;
    Item item; // written when flags bit 0 is set
};
struct GoodRow {
    std::uint16_t type = 0;
    std::uint8_t tag = 0;
    std::string name;
    std::uint64_t buy = 0, sell = 0;
};
// In flags the world game sets 1 for the leader and 2 for a member who shares, so a sharing leader
// is sent with 3.
struct MemberRow {
    std::uint8_t flags = 0;
    std::uint32_t id = 0;
    std::string name;
};
// The world game sends 0x0F for the whole state on entry and 0x02 alone after a gain of
// experience.
struct StatsRow { // groups written by flag bit
    std::uint8_t flags = 0;
    std::uint32_t health = 0, healthMax = 0;
    std::uint16_t level = 0;
    std::uint64_t experience = 0;
    std::uint8_t percent = 0;
    std::uint16_t speed = 0;
    std::uint64_t balance = 0;
};

namespace rec {

void welcome(Out& o, const Bytes& serverData, std::uint64_t tick, std::uint8_t tickMs,
             std::uint8_t extra);
void updateRequired(Out& o, std::string_view version, std::string_view note);
void ping(Out& o, std::uint32_t value);
void bye(Out& o, std::string_view reason);
void serverNotice(Out& o, std::uint8_t kind, std::string_view text);
void characterList(Out& o, const std::vector<CharacterRow>& characters,
                   const std::vector<WorldRow>& worlds, std::uint64_t accountValue);
void actionResult(Out& o, std::uint8_t kind, std::uint8_t code, std::string_view text);
void ticket(Out& o, std::string_view host, std::uint16_t port, const Bytes& ticket);
void loginRefused(Out& o, std::uint8_t code, std::string_view text);
void characterDetails(Out& o, const std::vector<DetailRow>& rows);
void dataManifest(Out& o, std::uint64_t dataId, std::string_view label, std::uint64_t systemsId);
void selfState(Out& o, std::uint32_t id, Pos pos, std::uint16_t step, std::uint64_t n = 0,
               std::uint8_t a = 0, std::uint8_t b = 0);
void queueNotice(Out& o, std::uint16_t place, std::uint8_t code, std::string_view text);
void resume(Out& o, const Bytes& token, std::uint16_t windowSeconds);
void chunkOffer(Out& o, const std::vector<std::pair<ChunkPos, std::uint64_t>>& chunks);
void chunkData(Out& o, ChunkPos c, std::uint64_t hash, const Bytes& data);
void chunkOverlay(Out& o, ChunkPos c, const std::vector<OverlayRow>& tiles);
void tileDelta(Out& o, ChunkPos c, std::uint8_t x, std::uint8_t y, std::uint8_t flags,
               const std::vector<TileItemRow>& items);
void chunkDrop(Out& o, const std::vector<ChunkPos>& chunks);
void entityEnter(Out& o, const EntityRow& e);
void entityLeave(Out& o, std::uint32_t id);
void entityMove(Out& o, std::uint32_t id, std::uint8_t dir, std::uint64_t ticksBefore,
                std::uint16_t durationMs);
void entityTeleport(Out& o, std::uint32_t id, Pos pos, std::uint8_t dir);
void entityTurn(Out& o, std::uint32_t id, std::uint8_t dir);
void entityDelta(Out& o, const DeltaRow& d);
void walkReject(Out& o, std::uint16_t step, Pos pos, std::uint8_t dir, std::uint8_t code);
void targetLost(Out& o);
void strike(Out& o, std::uint32_t caster, std::uint16_t move, Pos origin, std::uint8_t facing,
            std::uint64_t ticksBefore, const std::vector<HitRow>& hits, std::uint8_t color);
void effect(Out& o, Pos pos, std::uint16_t effect, std::uint8_t variant);
void missile(Out& o, Pos from, Pos to, std::uint16_t missile, std::uint8_t variant);
// The world game passes flags 1 while the struck creature still stands and 0 with the blow that
// fells it.
void effectAttach(Out& o, std::uint8_t flags, std::uint32_t id, std::uint16_t effect);
void floatingText(Out& o, Pos pos, std::string_view text, std::uint8_t color);
void entitySquare(Out& o, std::uint32_t id, std::uint8_t color);
// An empty optional clears the slot on the client; a present item replaces what the slot held.
void inventorySet(Out& o, std::uint8_t slot, const std::optional<Item>& item);
// Here total is the size of the whole container and first the position of the first item sent, so
// a paged window can pass fewer items than total. In flags the world game sets 1 for a container
// with a parent and 2 for a paged one.
void containerOpen(Out& o, std::uint8_t flags, std::uint8_t window, std::string_view title,
                   std::uint16_t icon, std::uint64_t capacity, std::uint64_t total,
                   std::uint64_t first, const std::vector<Item>& items);
void containerClose(Out& o, std::uint8_t window);
void containerDelta(Out& o, std::uint8_t window, const std::vector<ChangeRow>& changes);
void lookResult(Out& o, std::string_view text);
// The world game gives a position for speech heard around a speaker and leaves it out for private
// and channel lines.
void heard(Out& o, std::uint8_t kind, std::string_view speaker, std::uint16_t level,
           std::uint16_t channel, const std::optional<Pos>& pos, std::string_view message);
void channelList(Out& o, const std::vector<std::pair<std::uint16_t, std::string>>& channels);
void channelOpened(Out& o, std::uint16_t id, std::string_view name);
void channelClosed(Out& o, std::uint16_t id);
void privateOpen(Out& o, std::string_view name);
void textNotice(Out& o, std::uint8_t kind, std::string_view text);
void shopOpen(Out& o, std::string_view name, const std::vector<GoodRow>& goods);
// Each sellable pair is an item type and how many of it the player holds over the whole inventory.
void shopGoods(Out& o, std::uint64_t balance,
               const std::vector<std::pair<std::uint16_t, std::uint64_t>>& sellable);
void shopClose(Out& o);
// The lists depend on who receives them: invited is filled for the leader, invitedBy for a player
// with an open invitation. Three empty lists tell a player that he is in no party.
void partyState(Out& o, const std::vector<MemberRow>& members,
                const std::vector<std::uint32_t>& invited,
                const std::vector<std::uint32_t>& invitedBy);
void stats(Out& o, const StatsRow& s);
void conditions(Out& o, std::uint32_t bits);
void death(Out& o, std::string_view text);
void worldLight(Out& o, std::uint8_t level, std::uint8_t color);
// The same offer is encoded twice, with own true for the player who made it and false for the
// partner.
void tradeOffer(Out& o, bool own, std::string_view name, const std::vector<Item>& items);
void tradeClose(Out& o);
void tradeAgreed(Out& o);
void bridgeText(Out& o, std::uint8_t op, std::string_view text);

} // namespace rec
} // namespace kr::testserver
