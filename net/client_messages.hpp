// Writers of the messages the client sends: each appends the message id as
// LEB128 and its record to a pending byte run. Writers whose message has a
// precondition of its own return false and write nothing when it fails; the
// link's senders add the checks that depend on its state.
#pragma once

#include "base/bytes.hpp"
#include "net/records.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kr::net {

// An item's place as the game script interface gives it.
struct ScriptPlace {
    std::int32_t kind = 0; // 0 ground, 1 inventory, 2 container
    std::int32_t x = 0, y = 0, floor = 0, stack = 0, slot = 0, window = 0, index = 0;
};

// Field table of a place on the wire: hasPosition u8; kind u8; x u16, y u16,
// floor u8 (only when hasPosition is 1); stack u8; slot u8; window u8;
// index LEB128. Stack, slot, window and index are always written.
struct WirePlace {
    std::uint8_t hasPosition = 0, kind = 0;
    std::uint16_t x = 0, y = 0;
    std::uint8_t floor = 0, stack = 0, slot = 0, window = 0;
    std::uint64_t index = 0;
};

WirePlace placeOf(const ScriptPlace& place);
void writePlace(kw::Bytes& out, const WirePlace& place);

// Portal messages.
void writeLogin(kw::Bytes& out, std::string_view account, std::string_view password,
                std::string_view version);
// Kind 1 (create) takes exactly 5 texts; kinds 2 (password) and 3 (e-mail) one.
bool writeAccountAction(kw::Bytes& out, std::uint8_t kind, std::span<const std::string> texts);
void writeEnterWorld(kw::Bytes& out, std::string_view character);

// What WorldEnter identifies itself with, in the order it is chosen.
struct EntryCredentials {
    const kw::Bytes* resumeToken = nullptr; // set while coming back after a drop
    const kw::Bytes* ticket = nullptr;      // from the portal
    std::string_view account, character, password;
};
// The login bytes: the resume token, else the ticket, else
// "account\ncharacter\npassword" with an account, else the character name.
// Names holding a line break are refused, since the server splits on them.
bool entryLogin(const EntryCredentials& credentials, kw::Bytes& out, std::string& error);
void writeWorldEnter(kw::Bytes& out, kw::ByteView login, std::uint8_t viewWidth,
                     std::uint8_t viewHeight, std::uint64_t dataId, std::uint64_t systemsId);

// World messages.
void writePong(kw::Bytes& out, std::uint32_t value, std::uint64_t tick);
void writeBye(kw::Bytes& out, std::string_view reason);
bool writeChunkNeed(kw::Bytes& out, std::span<const wire::ChunkPosition> chunks);
// Direction byte of a step by dx, dy (-1, 0 or 1); a step of 0, 0 is south.
std::uint8_t walkDirection(int dx, int dy);
void writeWalk(kw::Bytes& out, std::uint16_t step, std::uint8_t direction);
bool writeTurn(kw::Bytes& out, std::uint8_t direction); // 0..3 only
void writeFollow(kw::Bytes& out, std::uint32_t entity);
void writeTarget(kw::Bytes& out, std::uint32_t entity);
bool writeContainerClose(kw::Bytes& out, int window); // windows 0..15 only
bool writeContainerUp(kw::Bytes& out, int window);
bool writeContainerSeek(kw::Bytes& out, int window, std::uint64_t index);
bool writeMoveItem(kw::Bytes& out, const WirePlace& from, const WirePlace& to, std::uint16_t type,
                   std::uint64_t count);
void writeUseItem(kw::Bytes& out, const WirePlace& place, std::uint16_t type, int window);
bool writeUseWith(kw::Bytes& out, const WirePlace& item, std::uint16_t type,
                  const std::optional<WirePlace>& targetItem,
                  std::optional<std::uint32_t> targetEntity);
bool writeLook(kw::Bytes& out, const std::optional<WirePlace>& item,
               std::optional<std::uint32_t> entity);

inline constexpr std::uint8_t sayNormal = 0, sayWhisper = 1, sayYell = 2, sayPrivate = 3,
                              sayChannel = 4;
// Kind of a line said to a channel or a player: private with a name, channel
// with a channel, else normal.
std::uint8_t sayToKind(std::uint32_t channel, std::string_view to);
// Whisper and yell are kept; anything else is normal.
std::uint8_t sayAsKind(int kind);
bool writeSay(kw::Bytes& out, std::uint8_t kind, std::uint32_t channel, std::string_view to,
              std::string_view message);

void writeChannelJoin(kw::Bytes& out, std::uint16_t channel);
void writeChannelLeave(kw::Bytes& out, std::uint16_t channel);
bool writePrivateOpen(kw::Bytes& out, std::string_view name);
bool writeChannelOwnInvite(kw::Bytes& out, bool invite, std::string_view name);
// ShopBuy or ShopSell; a count of 0 writes nothing.
bool writeShopTrade(kw::Bytes& out, MessageId id, bool flag, std::uint16_t type, std::uint8_t tag,
                    std::uint64_t count);
// Kind 0 invite, 1 join, 2 revoke, 3 leader; a player of 0 writes nothing.
bool writePartyAction(kw::Bytes& out, int kind, std::uint32_t player);
void writePartyShare(kw::Bytes& out, bool on);
bool writeTradeRequest(kw::Bytes& out, const WirePlace& place, std::uint16_t type,
                       std::uint32_t player);
bool writeTradeLook(kw::Bytes& out, bool side, std::uint32_t index); // index below 256
void writeBridgeText(kw::Bytes& out, std::uint32_t op, std::string_view text);
// Messages without a record: ChannelListAsk, ChannelOwnOpen, ShopClose,
// PartyLeave, TradeAccept, TradeClose.
void writeBare(kw::Bytes& out, MessageId id);

} // namespace kr::net
