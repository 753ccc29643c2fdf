// Rows of the message table, in ascending id order.
#include "net/message_table.hpp"

#include <algorithm>

namespace kr::net {

namespace {
// Row shorthand for the three directions; the unnamed namespace keeps such short names out of
// other files.
constexpr std::uint8_t c = fromClient, s = fromServer, b = fromBoth;
} // namespace

// The ids must rise strictly from row to row, gaps allowed, because findMessage does a binary
// search on them. A new row goes in at its sorted place and messageCount grows with it: too many
// rows do not compile, while too few leave zeroed rows with id 0 at the end, which breaks the
// order.
const std::array<MessageInfo, messageCount> messageTable = {{
    {0, "Hello", c},
    {1, "Welcome", s},
    {2, "UpdateRequired", s},
    {3, "Ping", s},
    {4, "Pong", c},
    {5, "Bye", b},
    {6, "ServerNotice", s},
    {16, "Login", c},
    {17, "CharacterList", s},
    {18, "AccountAction", c},
    {19, "ActionResult", s},
    {20, "EnterWorld", c},
    {21, "Ticket", s},
    {22, "LoginRefused", s},
    {23, "CharacterDetails", s},
    {24, "WorldEnter", c},
    {25, "DataManifest", s},
    {26, "SelfState", s},
    {27, "QueueNotice", s},
    {28, "Resume", s},
    {32, "ChunkOffer", s},
    {33, "ChunkNeed", c},
    {34, "ChunkData", s},
    {35, "ChunkOverlay", s},
    {36, "TileDelta", s},
    {37, "ChunkDrop", s},
    {48, "EntityEnter", s},
    {49, "EntityLeave", s},
    {50, "EntityMove", s},
    {51, "EntityTeleport", s},
    {52, "EntityTurn", s},
    {53, "EntityDelta", s},
    {56, "Walk", c},
    {57, "WalkPath", c},
    {58, "Turn", c},
    {59, "Stop", c},
    {60, "WalkReject", s},
    {61, "Follow", c},
    {64, "Target", c},
    {65, "TargetLost", s},
    {66, "FightModes", c},
    {67, "Strike", s},
    {68, "Effect", s},
    {69, "Missile", s},
    {70, "EffectAttach", s},
    {71, "FloatingText", s},
    {72, "EntitySquare", s},
    {80, "InventorySet", s},
    {81, "ContainerOpen", s},
    {82, "ContainerClose", b},
    {83, "ContainerDelta", s},
    {84, "ContainerUp", c},
    {85, "ContainerSeek", c},
    {86, "MoveItem", c},
    {87, "UseItem", c},
    {88, "UseWith", c},
    {89, "Look", c},
    {90, "LookResult", s},
    {96, "Say", c},
    {97, "Heard", s},
    {98, "ChannelList", s},
    {99, "ChannelListAsk", c},
    {100, "ChannelJoin", c},
    {101, "ChannelLeave", c},
    {102, "ChannelOpened", s},
    {103, "ChannelClosed", s},
    {104, "PrivateOpen", b},
    {105, "TextNotice", s},
    {106, "ChannelOwnOpen", c},
    {107, "ChannelOwnInvite", c},
    {108, "ShopOpen", s},
    {109, "ShopGoods", s},
    {110, "ShopBuy", c},
    {111, "ShopSell", c},
    {112, "ShopClose", b},
    {116, "PartyInvite", c},
    {117, "PartyJoin", c},
    {118, "PartyRevoke", c},
    {119, "PartyLeader", c},
    {120, "PartyLeave", c},
    {121, "PartyShare", c},
    {122, "PartyState", s},
    {124, "Stats", s},
    {125, "Conditions", s},
    {126, "Death", s},
    {127, "WorldLight", s},
    {128, "TradeRequest", c},
    {129, "TradeOffer", s},
    {130, "TradeLook", c},
    {131, "TradeAccept", c},
    {132, "TradeClose", b},
    {133, "TradeAgreed", s},
    {32768, "Bridge.Text", b},
}};

// The result points into the static table, so it stays valid and the caller never frees it.
const MessageInfo* findMessage(std::uint32_t id) {
    // Finds the first row whose id is not below the one asked for, which may be a later id: 7
    // lands on the row of 16.
    auto it = std::lower_bound(messageTable.begin(), messageTable.end(), id,
                               [](const MessageInfo& row, std::uint32_t v) { return row.id < v; });
    // The end test comes first because an id above 32768 yields end(), which must not be
    // dereferenced.
    return it != messageTable.end() && it->id == id ? &*it : nullptr;
}

// An id without a row gives false, just like a client-only one.
bool isServerMessage(std::uint32_t id) {
    const MessageInfo* row = findMessage(id);
    // Testing against fromClient lets fromBoth rows through: 82 (ContainerClose) passes, 56 (Walk)
    // does not.
    return row && row->direction != fromClient;
}

} // namespace kr::net
