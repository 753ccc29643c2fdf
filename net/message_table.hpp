// The fixed table of the protocol's own messages: id, name and the side that
// sends each. Every id outside it is a game-system message.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kr::net {

inline constexpr std::uint8_t fromClient = 0, fromServer = 1, fromBoth = 2;

struct MessageInfo {
    std::uint32_t id;
    std::string_view name;
    std::uint8_t direction; // fromClient, fromServer or fromBoth
};

constexpr std::size_t messageCount = 93;
extern const std::array<MessageInfo, messageCount> messageTable; // ascending ids

// The row of an id, or null.
const MessageInfo* findMessage(std::uint32_t id);
// True for the ids a server may send: rows of direction server or both.
bool isServerMessage(std::uint32_t id);

// Ids the transport and the links name directly.
enum MessageId : std::uint32_t {
    idHello = 0,
    idWelcome = 1,
    idUpdateRequired = 2,
    idPing = 3,
    idPong = 4,
    idBye = 5,
    idServerNotice = 6,
    idLogin = 16,
    idCharacterList = 17,
    idAccountAction = 18,
    idActionResult = 19,
    idEnterWorld = 20,
    idTicket = 21,
    idLoginRefused = 22,
    idCharacterDetails = 23,
    idWorldEnter = 24,
    idDataManifest = 25,
    idSelfState = 26,
    idQueueNotice = 27,
    idResume = 28,
    idChunkOffer = 32,
    idChunkNeed = 33,
    idChunkData = 34,
    idChunkOverlay = 35,
    idTileDelta = 36,
    idChunkDrop = 37,
    idEntityEnter = 48,
    idEntityLeave = 49,
    idEntityMove = 50,
    idEntityTeleport = 51,
    idEntityTurn = 52,
    idEntityDelta = 53,
    idWalk = 56,
    idWalkPath = 57,
    idTurn = 58,
    idStop = 59,
    idWalkReject = 60,
    idFollow = 61,
    idTarget = 64,
    idTargetLost = 65,
    idFightModes = 66,
    idStrike = 67,
    idEffect = 68,
    idMissile = 69,
    idEffectAttach = 70,
    idFloatingText = 71,
    idEntitySquare = 72,
    idInventorySet = 80,
    idContainerOpen = 81,
    idContainerClose = 82,
    idContainerDelta = 83,
    idContainerUp = 84,
    idContainerSeek = 85,
    idMoveItem = 86,
    idUseItem = 87,
    idUseWith = 88,
    idLook = 89,
    idLookResult = 90,
    idSay = 96,
    idHeard = 97,
    idChannelList = 98,
    idChannelListAsk = 99,
    idChannelJoin = 100,
    idChannelLeave = 101,
    idChannelOpened = 102,
    idChannelClosed = 103,
    idPrivateOpen = 104,
    idTextNotice = 105,
    idChannelOwnOpen = 106,
    idChannelOwnInvite = 107,
    idShopOpen = 108,
    idShopGoods = 109,
    idShopBuy = 110,
    idShopSell = 111,
    idShopClose = 112,
    idPartyInvite = 116,
    idPartyJoin = 117,
    idPartyRevoke = 118,
    idPartyLeader = 119,
    idPartyLeave = 120,
    idPartyShare = 121,
    idPartyState = 122,
    idStats = 124,
    idConditions = 125,
    idDeath = 126,
    idWorldLight = 127,
    idTradeRequest = 128,
    idTradeOffer = 129,
    idTradeLook = 130,
    idTradeAccept = 131,
    idTradeClose = 132,
    idTradeAgreed = 133,
    idBridgeText = 32768,
};

} // namespace kr::net
