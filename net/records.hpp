// Records of the messages a server sends, one plain structure per message with
// its id, and their readers. A reader reads every field in wire order and never
// fails by itself: a short or bad field reads as 0 or empty and sets the
// reader's sticky flag, which the caller tests once after the record.
#pragma once

#include "base/bytes.hpp"
#include "net/message_table.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kr::net {

// One byte no larger than `bound`; a larger one fails the reader and yields 0.
std::uint8_t readSmallEnum(kw::Reader& r, std::uint8_t bound);
// A message id: LEB128 of at most 32 bits. False (reader failed) otherwise.
bool readMessageId(kw::Reader& r, std::uint32_t& id);

} // namespace kr::net

namespace kr::net::wire {

// Groups shared by several records. Field tables: Position x u16, y u16,
// floor u8; ChunkPosition chunkX u16, chunkY u16, floor u8, layer u8; Outfit
// baseLook u16, look u16, colours u32, addons u8; ItemStack type u16, count
// LEB128, tag u8; Hit flags u8, target u32, damage LEB128, kind 0..7,
// healthAfter u8.
struct Position {
    // Five bytes on the wire. The readers copy the fields one by one, so the padding and layout of
    // the structure do not matter.
    std::uint16_t x = 0, y = 0;
    std::uint8_t floor = 0;
    // Compares all the fields, floor included, so the same x and y on two floors are different
    // positions.
    bool operator==(const Position&) const = default;
};
// Six bytes on the wire, used wherever a message names a chunk. Equality takes in the layer too,
// so two layers of one chunk count as different places.
struct ChunkPosition {
    std::uint16_t chunkX = 0, chunkY = 0;
    std::uint8_t floor = 0, layer = 0;
    bool operator==(const ChunkPosition&) const = default;
};
struct Outfit {
    std::uint16_t baseLook = 0, look = 0;
    // For example 0x04030201 has 1 in the first place, found by masking with 0xFF.
    std::uint32_t colours = 0; // first palette place in the lowest byte
    std::uint8_t addons = 0;
    bool operator==(const Outfit&) const = default;
};
struct ItemStack {
    std::uint16_t type = 0;
    // Variable length on the wire, seven bits to a byte: 127 takes one byte, 128 takes two (0x80
    // 0x01).
    std::uint64_t count = 0;
    std::uint8_t tag = 0;
    bool operator==(const ItemStack&) const = default;
};
// Read only as an element of Strike; it has no message id and is not an alternative of
// ServerRecord.
struct Hit {
    std::uint8_t flags = 0; // bit 0: the target fell
    std::uint32_t target = 0;
    std::uint64_t damage = 0;
    // The reader refuses values above 7, so code that receives a kept hit can rely on the range.
    std::uint8_t kind = 0; // 0 normal .. 7 status
    std::uint8_t healthAfter = 0;
    bool operator==(const Hit&) const = default;
};

struct Welcome {
    // Static, so it is a property of the type and not a field of the message. readServerRecord
    // gets the id as an argument and matches it against this constant; the body that readRecord
    // consumes starts after it.
    static constexpr std::uint32_t id = idWelcome;
    kw::Bytes serverData;
    std::uint64_t tick = 0;
    std::uint8_t tickMs = 0, extra = 0;
};
struct UpdateRequired {
    static constexpr std::uint32_t id = idUpdateRequired;
    std::string version, note;
};
struct Ping {
    static constexpr std::uint32_t id = idPing;
    std::uint32_t value = 0;
};
struct Bye {
    static constexpr std::uint32_t id = idBye;
    std::string reason;
};
struct ServerNotice {
    static constexpr std::uint32_t id = idServerNotice;
    std::uint8_t kind = 0;
    std::string text;
};
struct CharacterEntry {
    std::string name;
    std::uint16_t world = 0, level = 0;
    Outfit outfit;
    std::uint64_t lastLogin = 0;
    // A counted list of two-byte numbers, and the last field of the entry on the wire.
    std::vector<std::uint16_t> team;
};
struct WorldEntry {
    std::uint8_t flags = 0; // bit 0: open
    // An ordinary field read from the wire, unlike the static `id` of the message structures.
    std::uint16_t id = 0;
    std::string name, detail;
    std::uint16_t number = 0;
};
// The two lists have separate counts and either may be empty; accountValue comes after both.
struct CharacterList {
    static constexpr std::uint32_t id = idCharacterList;
    std::vector<CharacterEntry> characters;
    std::vector<WorldEntry> worlds;
    std::uint64_t accountValue = 0;
};
struct ActionResult {
    static constexpr std::uint32_t id = idActionResult;
    std::uint8_t kind = 0, code = 0;
    std::string text;
};
struct Ticket {
    static constexpr std::uint32_t id = idTicket;
    std::string host;
    std::uint16_t port = 0;
    // Raw bytes, kept as they came; the reader does not look inside them.
    kw::Bytes ticket;
};
struct LoginRefused {
    static constexpr std::uint32_t id = idLoginRefused;
    std::uint8_t code = 0;
    std::string text;
};
// Carries no name or id of its character, so the order within `entries`, which the reader keeps,
// is all this record offers for matching.
struct DetailEntry {
    std::uint8_t flags = 0; // bit 0: online, bit 1: for sale
    std::uint8_t percent = 0;
    std::string guild;
    std::uint16_t fishing = 0;
    std::uint64_t balance = 0;
};
struct CharacterDetails {
    static constexpr std::uint32_t id = idCharacterDetails;
    std::vector<DetailEntry> entries;
};
struct DataManifest {
    static constexpr std::uint32_t id = idDataManifest;
    std::uint64_t dataId = 0;
    std::string label;
    std::uint64_t systemsId = 0;
};
struct SelfState { // followed on the wire by a number and two bytes that are skipped
    static constexpr std::uint32_t id = idSelfState;
    std::uint32_t entity = 0;
    Position position;
    // The last field kept; the reader still has to pass the skipped values for the record to count
    // as read.
    std::uint16_t step = 0;
};
struct QueueNotice {
    static constexpr std::uint32_t id = idQueueNotice;
    std::uint16_t place = 0;
    std::uint8_t code = 0;
    std::string text;
};
struct Resume {
    static constexpr std::uint32_t id = idResume;
    kw::Bytes token;
    std::uint16_t windowSeconds = 0;
};
// The same two fields that open ChunkData, here without the data bytes.
struct ChunkHash {
    ChunkPosition chunk;
    std::uint64_t hash = 0;
};
struct ChunkOffer {
    static constexpr std::uint32_t id = idChunkOffer;
    std::vector<ChunkHash> chunks;
};
struct ChunkData {
    static constexpr std::uint32_t id = idChunkData;
    ChunkPosition chunk;
    // Stored as received. The reader does not compare it with `data`, so any check of the two
    // belongs to the caller.
    std::uint64_t hash = 0;
    kw::Bytes data;
};
// Alike in shape to ItemStack, but a separate type with `value` in place of `count`; its reader is
// a private function of the source file.
struct TileItem {
    std::uint16_t type = 0;
    std::uint64_t value = 0;
    std::uint8_t tag = 0;
};
// One tile within the chunk named by the enclosing ChunkOverlay, so x and y mean nothing without
// that chunk.
struct OverlayTile {
    std::uint8_t x = 0, y = 0, flags = 0;
    std::vector<TileItem> items;
};
struct ChunkOverlay {
    static constexpr std::uint32_t id = idChunkOverlay;
    ChunkPosition chunk;
    std::vector<OverlayTile> tiles;
};
// The same tile fields as OverlayTile, but for a single tile and with the chunk in the message
// itself.
struct TileDelta {
    static constexpr std::uint32_t id = idTileDelta;
    ChunkPosition chunk;
    std::uint8_t x = 0, y = 0, flags = 0;
    std::vector<TileItem> items;
};
struct ChunkDrop {
    static constexpr std::uint32_t id = idChunkDrop;
    std::vector<ChunkPosition> chunks;
};
// The wire has a two-byte value between healthPercent and lightLevel that has no member here, so
// this list of fields is not the full layout.
struct EntityEnter {
    static constexpr std::uint32_t id = idEntityEnter;
    std::uint8_t flags = 0; // bit 1: owner follows
    std::uint32_t entity = 0;
    // Values above 3 fail the reader.
    std::uint8_t kind = 0; // 0 player, 1 companion, 2 wild, 3 npc
    std::string name;
    Outfit outfit;
    Position position;
    std::uint8_t direction = 0, healthPercent = 0;
    std::uint8_t lightLevel = 0, lightColour = 0;
    std::uint32_t speed = 0;
    std::vector<std::uint16_t> effects;
    // 0 when bit 1 of the flags is clear; test the flag and not the value to learn whether an
    // owner was sent.
    std::uint32_t owner = 0;
};
struct EntityLeave {
    static constexpr std::uint32_t id = idEntityLeave;
    std::uint32_t entity = 0;
};
// Field widths differ: ticksBefore is of variable length, durationMs is always two bytes, and the
// direction is limited to 0..7.
struct EntityMove {
    static constexpr std::uint32_t id = idEntityMove;
    std::uint32_t entity = 0;
    std::uint8_t direction = 0;
    std::uint64_t ticksBefore = 0;
    std::uint16_t durationMs = 0;
};
struct EntityTeleport {
    static constexpr std::uint32_t id = idEntityTeleport;
    std::uint32_t entity = 0;
    Position position;
    std::uint8_t direction = 0;
};
struct EntityTurn {
    static constexpr std::uint32_t id = idEntityTurn;
    std::uint32_t entity = 0;
    std::uint8_t direction = 0;
};
// A member whose bit is clear reads as 0 or empty, which looks the same as a sent 0. Code that
// applies a delta must therefore test the flags before copying a member. Bits 2 and 5 also stand
// for bytes on the wire, which the reader skips.
struct EntityDelta { // groups present by flag bit, in bit order
    static constexpr std::uint32_t id = idEntityDelta;
    std::uint32_t entity = 0;
    std::uint8_t flags = 0;
    std::uint8_t healthPercent = 0; // bit 0
    Outfit outfit;                  // bit 1
    std::uint8_t lightLevel = 0;    // bit 3, with the colour
    std::uint8_t lightColour = 0;
    std::uint32_t speed = 0; // bit 4
    std::string name;        // bit 6
};
struct WalkReject {
    static constexpr std::uint32_t id = idWalkReject;
    std::uint16_t step = 0;
    Position position;
    // Both are range-checked by the reader: direction 0..7, code 0..3.
    std::uint8_t direction = 0, code = 0;
};
// Has no fields, so the arrival of this alternative is the whole message.
struct TargetLost {
    static constexpr std::uint32_t id = idTargetLost;
};
struct Strike {
    static constexpr std::uint32_t id = idStrike;
    std::uint32_t caster = 0;
    std::uint16_t move = 0;
    Position origin;
    std::uint8_t facing = 0;
    std::uint64_t ticksBefore = 0;
    // May be empty: a count of 0 is a valid strike, and the color byte still follows it.
    std::vector<Hit> hits;
    std::uint8_t color = 0;
};
struct Effect {
    static constexpr std::uint32_t id = idEffect;
    Position position;
    std::uint16_t effect = 0;
    std::uint8_t variant = 0;
};
struct Missile {
    static constexpr std::uint32_t id = idMissile;
    // Two full positions, each with its own floor, so the ends may lie on different floors.
    Position from, to;
    std::uint16_t missile = 0;
    std::uint8_t variant = 0;
};
struct EffectAttach {
    static constexpr std::uint32_t id = idEffectAttach;
    // The bit does not change the layout: entity and effect are on the wire both for attaching and
    // for detaching.
    std::uint8_t flags = 0; // bit 0: attach, clear: detach
    std::uint32_t entity = 0;
    std::uint16_t effect = 0;
};
struct FloatingText {
    static constexpr std::uint32_t id = idFloatingText;
    Position position;
    std::string text;
    std::uint8_t color = 0;
};
struct EntitySquare {
    static constexpr std::uint32_t id = idEntitySquare;
    std::uint32_t entity = 0;
    std::uint8_t color = 0;
};
struct InventorySet {
    static constexpr std::uint32_t id = idInventorySet;
    std::uint8_t flags = 0; // bit 0: an item follows
    std::uint8_t slot = 0;
    // Zeroed when bit 0 is clear, so the flag, not a type of 0, says that no item was sent.
    ItemStack item;
};
struct ContainerOpen {
    static constexpr std::uint32_t id = idContainerOpen;
    // These bits gate no fields; all the members below are read whatever the flags say.
    std::uint8_t flags = 0; // bit 0: has a parent, bit 1: paged
    std::uint8_t window = 0;
    std::string title;
    std::uint16_t icon = 0;
    // Three variable-length numbers. None of them sets the length of `items`, which has a count of
    // its own on the wire.
    std::uint64_t capacity = 0, total = 0, first = 0;
    std::vector<ItemStack> items;
};
struct ContainerClose {
    static constexpr std::uint32_t id = idContainerClose;
    std::uint8_t window = 0;
};
// The index is always present; only the item depends on the flags, and it stays zeroed without bit
// 0.
struct ContainerChange {
    std::uint8_t flags = 0; // bit 0: an item follows
    std::uint8_t op = 0;    // 0 insert, 1 replace, 2 remove
    std::uint64_t index = 0;
    ItemStack item;
};
struct ContainerDelta {
    static constexpr std::uint32_t id = idContainerDelta;
    std::uint8_t window = 0;
    // Kept in the order they were sent.
    std::vector<ContainerChange> changes;
};
struct LookResult {
    static constexpr std::uint32_t id = idLookResult;
    std::string text;
};
struct Heard {
    static constexpr std::uint32_t id = idHeard;
    std::uint8_t flags = 0; // bit 0: a position follows
    // Checked by the reader; a value above 7 fails the record.
    std::uint8_t kind = 0;  // 0 say .. 7 creature
    std::string speaker;
    // Both are read for any kind and any flags; only the position is optional.
    std::uint16_t level = 0, channel = 0;
    Position position;
    std::string message;
};
struct Channel {
    // A field of the channel itself, not a message id; Channel is only an element of ChannelList.
    std::uint16_t id = 0;
    std::string name;
};
struct ChannelList {
    static constexpr std::uint32_t id = idChannelList;
    std::vector<Channel> channels;
};
struct ChannelOpened {
    static constexpr std::uint32_t id = idChannelOpened;
    std::uint16_t channel = 0;
    std::string name;
};
struct ChannelClosed {
    static constexpr std::uint32_t id = idChannelClosed;
    std::uint16_t channel = 0;
};
struct PrivateOpen {
    static constexpr std::uint32_t id = idPrivateOpen;
    std::string name;
};
struct TextNotice {
    static constexpr std::uint32_t id = idTextNotice;
    std::uint8_t kind = 0;
    std::string text;
};
// The tag follows the type directly, whereas in ItemStack it comes last, so the two layouts cannot
// share a reader.
struct ShopItem {
    std::uint16_t type = 0;
    std::uint8_t tag = 0;
    std::string name;
    std::uint64_t buy = 0, sell = 0;
};
struct ShopOpen {
    static constexpr std::uint32_t id = idShopOpen;
    std::string name;
    std::vector<ShopItem> goods;
};
struct Sellable {
    std::uint16_t type = 0;
    std::uint64_t count = 0;
};
struct ShopGoods {
    static constexpr std::uint32_t id = idShopGoods;
    // Comes ahead of the list on the wire and is present even when nothing is sellable.
    std::uint64_t balance = 0;
    std::vector<Sellable> sellable;
};
struct ShopClose {
    static constexpr std::uint32_t id = idShopClose;
};
struct PartyMember {
    std::uint8_t flags = 0; // bit 0: leader, bit 1: sharing
    std::uint32_t entity = 0;
    std::string name;
};
struct PartyState {
    static constexpr std::uint32_t id = idPartyState;
    std::vector<PartyMember> members;
    // Two lists of bare four-byte numbers with separate counts, unlike `members`, whose entries
    // also carry flags and a name.
    std::vector<std::uint32_t> invited, invitedBy;
};
struct Stats { // groups present by flag bit, in bit order
    static constexpr std::uint32_t id = idStats;
    // Tells a group that was not sent from one sent as 0, so it must be tested before these values
    // replace known ones.
    std::uint8_t flags = 0;
    std::uint32_t health = 0, healthMax = 0; // bit 0
    std::uint16_t level = 0;                 // bit 1, with experience and percent
    std::uint64_t experience = 0;
    std::uint8_t levelPercent = 0;
    // Two bytes here, but four in EntityEnter and EntityDelta.
    std::uint16_t speed = 0;   // bit 2
    std::uint64_t balance = 0; // bit 3
};
struct Conditions {
    static constexpr std::uint32_t id = idConditions;
    std::uint32_t bits = 0;
};
struct Death {
    static constexpr std::uint32_t id = idDeath;
    std::string text;
};
struct WorldLight {
    static constexpr std::uint32_t id = idWorldLight;
    std::uint8_t level = 0, color = 0;
};
struct TradeOffer {
    static constexpr std::uint32_t id = idTradeOffer;
    std::uint8_t flags = 0; // bit 0: the player's own offer
    std::string name;
    // Ordinary item stacks, read by the same overload as the contents of a container.
    std::vector<ItemStack> items;
};
struct TradeClose {
    static constexpr std::uint32_t id = idTradeClose;
};
struct TradeAgreed {
    static constexpr std::uint32_t id = idTradeAgreed;
};
struct BridgeText {
    static constexpr std::uint32_t id = idBridgeText;
    std::uint8_t op = 0;
    std::string text;
};

// Overloads for the shared groups. They are called from inside other readers and lists, and are
// not reached through a message id.
void readRecord(kw::Reader& r, Position& out);
void readRecord(kw::Reader& r, ChunkPosition& out);
void readRecord(kw::Reader& r, Outfit& out);
void readRecord(kw::Reader& r, ItemStack& out);
void readRecord(kw::Reader& r, Hit& out);

// From here on there is one overload for each alternative of ServerRecord. A new message needs
// three things that agree: a structure with its static id, an overload here, and an entry in the
// variant. Without the entry its id is reported as unknown; without the overload the dispatch does
// not compile.
void readRecord(kw::Reader& r, Welcome& out);
void readRecord(kw::Reader& r, UpdateRequired& out);
void readRecord(kw::Reader& r, Ping& out);
void readRecord(kw::Reader& r, Bye& out);
void readRecord(kw::Reader& r, ServerNotice& out);
void readRecord(kw::Reader& r, CharacterList& out);
void readRecord(kw::Reader& r, ActionResult& out);
void readRecord(kw::Reader& r, Ticket& out);
void readRecord(kw::Reader& r, LoginRefused& out);
void readRecord(kw::Reader& r, CharacterDetails& out);
void readRecord(kw::Reader& r, DataManifest& out);
void readRecord(kw::Reader& r, SelfState& out);
void readRecord(kw::Reader& r, QueueNotice& out);
void readRecord(kw::Reader& r, Resume& out);
void readRecord(kw::Reader& r, ChunkOffer& out);
void readRecord(kw::Reader& r, ChunkData& out);
void readRecord(kw::Reader& r, ChunkOverlay& out);
void readRecord(kw::Reader& r, TileDelta& out);
void readRecord(kw::Reader& r, ChunkDrop& out);
void readRecord(kw::Reader& r, EntityEnter& out);
void readRecord(kw::Reader& r, EntityLeave& out);
void readRecord(kw::Reader& r, EntityMove& out);
void readRecord(kw::Reader& r, EntityTeleport& out);
void readRecord(kw::Reader& r, EntityTurn& out);
void readRecord(kw::Reader& r, EntityDelta& out);
void readRecord(kw::Reader& r, WalkReject& out);
void readRecord(kw::Reader& r, TargetLost& out);
void readRecord(kw::Reader& r, Strike& out);
void readRecord(kw::Reader& r, Effect& out);
void readRecord(kw::Reader& r, Missile& out);
void readRecord(kw::Reader& r, EffectAttach& out);
void readRecord(kw::Reader& r, FloatingText& out);
void readRecord(kw::Reader& r, EntitySquare& out);
void readRecord(kw::Reader& r, InventorySet& out);
void readRecord(kw::Reader& r, ContainerOpen& out);
void readRecord(kw::Reader& r, ContainerClose& out);
void readRecord(kw::Reader& r, ContainerDelta& out);
void readRecord(kw::Reader& r, LookResult& out);
void readRecord(kw::Reader& r, Heard& out);
void readRecord(kw::Reader& r, ChannelList& out);
void readRecord(kw::Reader& r, ChannelOpened& out);
void readRecord(kw::Reader& r, ChannelClosed& out);
void readRecord(kw::Reader& r, PrivateOpen& out);
void readRecord(kw::Reader& r, TextNotice& out);
void readRecord(kw::Reader& r, ShopOpen& out);
void readRecord(kw::Reader& r, ShopGoods& out);
void readRecord(kw::Reader& r, ShopClose& out);
void readRecord(kw::Reader& r, PartyState& out);
void readRecord(kw::Reader& r, Stats& out);
void readRecord(kw::Reader& r, Conditions& out);
void readRecord(kw::Reader& r, Death& out);
void readRecord(kw::Reader& r, WorldLight& out);
void readRecord(kw::Reader& r, TradeOffer& out);
void readRecord(kw::Reader& r, TradeClose& out);
void readRecord(kw::Reader& r, TradeAgreed& out);
void readRecord(kw::Reader& r, BridgeText& out);

// Every record a server may send, one alternative per id of the server set.
using ServerRecord =
    std::variant<Welcome, UpdateRequired, Ping, Bye, ServerNotice, CharacterList, ActionResult,
                 Ticket, LoginRefused, CharacterDetails, DataManifest, SelfState, QueueNotice,
                 Resume, ChunkOffer, ChunkData, ChunkOverlay, TileDelta, ChunkDrop, EntityEnter,
                 EntityLeave, EntityMove, EntityTeleport, EntityTurn, EntityDelta, WalkReject,
                 TargetLost, Strike, Effect, Missile, EffectAttach, FloatingText, EntitySquare,
                 InventorySet, ContainerOpen, ContainerClose, ContainerDelta, LookResult, Heard,
                 ChannelList, ChannelOpened, ChannelClosed, PrivateOpen, TextNotice, ShopOpen,
                 ShopGoods, ShopClose, PartyState, Stats, Conditions, Death, WorldLight, TradeOffer,
                 TradeClose, TradeAgreed, BridgeText>;

// Reads the record of a server message id into `out`; false for an id outside
// the server set or when the reader failed.
bool readServerRecord(std::uint32_t id, kw::Reader& r, ServerRecord& out);

} // namespace kr::net::wire
