// The game the test server's world plays with its clients: inventories and
// containers that answer use and move, fights against the role's creatures,
// speech and chat channels, a shop, trades and a party between connected
// players, bridge texts and game-system messages echoed back. Each player's
// state is sent whole on every entry, a resume included.
#pragma once

#include "tools/testserver/core/world_role.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kr::testserver {

// Item types of the game: object types of the demo art, so that a client on
// the demo pack draws them (bag, chest, crate; gold coins, sword, apples).
inline constexpr std::uint16_t itemBag = 149, itemPouch = 148, itemDepot = 155;
inline constexpr std::uint16_t itemCoins = 140, itemSword = 150, itemApple = 142;

// A place as the client writes it.
struct PlaceRow {
    bool hasPos = false;
    std::uint8_t kind = 0;
    Pos pos;
    std::uint8_t stack = 0, slot = 0, window = 0;
    std::uint64_t index = 0;
};

struct ContainerRow {
    std::string title;
    std::uint16_t icon = 0;
    std::uint64_t capacity = 0;
    std::vector<Item> items;
    int parent = -1;    // index of the container it lies in
    bool paged = false; // shown a page at a time
};

struct Shown { // a container shown in a window
    int container = -1;
    std::uint64_t first = 0;
};

struct GamePlayer {
    std::array<std::optional<Item>, 11> inventory;
    std::array<Shown, 16> windows;
    std::vector<std::uint16_t> channels; // joined, in order
    std::uint64_t balance = 1000;
    bool shopOpen = false;
    std::vector<Item> offer; // the trade offer made, from one inventory slot
    std::uint8_t offerSlot = 0;
    std::uint32_t tradeWith = 0;
    bool accepted = false;
    StatsRow stats;
    std::uint32_t mana = 80, manaMax = 120;
    std::vector<Bytes> heldLines; // said to the player while it was away, sent on its return
};

struct Party {
    std::uint32_t leader = 0;
    std::vector<std::uint32_t> members; // the leader first
    std::vector<std::uint32_t> invited;
    std::map<std::uint32_t, bool> sharing;
};

class WorldGame {
  public:
    static constexpr std::size_t pageSize = 8;
    static constexpr std::uint64_t strikeDamage = 40;
    static constexpr std::uint32_t strikeMana = 5; // each strike's cost in mana

    // Takes over the role's action and entry hooks.
    explicit WorldGame(WorldRole& role);

    // Game-system messages the clients may send, each answered under its
    // paired server id with the same record.
    void echoSystem(std::uint32_t clientId, std::uint32_t serverId);
    // Things a test makes happen to one player.
    void kill(WorldPlayer& p, const std::string& text);
    void setLight(std::uint8_t level, std::uint8_t color);

    std::vector<ContainerRow> containers;
    std::map<std::uint32_t, GamePlayer> state; // by player id
    std::vector<std::pair<std::uint16_t, std::string>> channelNames;
    Party party;
    std::uint8_t lightLevel = 200, lightColor = 215;
    std::map<std::uint32_t, std::uint32_t> systemEcho;
    // Server id of the game-system message Mana {value u32, max u32}, sent on
    // entry and whenever a strike spends mana; 0: the world has no mana.
    std::uint32_t manaMessage = 0;

  private:
    GamePlayer& of(const WorldPlayer& p);
    void admit(WorldPlayer& p, Out& o);
    EntityRow playerRow(const WorldPlayer& p) const;
    void meet(WorldPlayer& p, Out& o);
    void act(Connection& c, WorldPlayer& p, const ClientRecord& m);
    void send(WorldPlayer& p, const Out& o);
    void mana(const GamePlayer& g, Out& o) const;
    // A line for the player: sent now, or held while it is away.
    void hear(WorldPlayer& p, const Out& o);
    void sendAll(const Out& o);
    WorldPlayer* player(std::uint32_t id);
    WorldPlayer* playerNamed(const std::string& name);

    void target(WorldPlayer& p, In& r);
    void showWindow(Out& o, std::uint8_t window, const Shown& s) const;
    void useItem(WorldPlayer& p, In& r);
    void containerUp(WorldPlayer& p, In& r);
    void containerSeek(WorldPlayer& p, In& r);
    void containerClose(WorldPlayer& p, In& r);
    void moveItem(WorldPlayer& p, In& r);
    std::optional<Item> takeFrom(WorldPlayer& p, const PlaceRow& from, Out& o);
    void putTo(WorldPlayer& p, const PlaceRow& to, Item item, Out& o);
    void look(WorldPlayer& p);
    void say(WorldPlayer& p, In& r);
    void npcAnswer(WorldPlayer& p, const std::string& message, Out& o);
    void channel(WorldPlayer& p, std::uint64_t id, In& r);
    void shop(WorldPlayer& p, std::uint64_t id, In& r);
    void goods(WorldPlayer& p, Out& o);
    void partyAction(WorldPlayer& p, std::uint64_t id, In& r);
    void sendParty();
    void partyTo(std::uint32_t id);
    void tradeRequest(WorldPlayer& p, In& r);
    void tradeAccept(WorldPlayer& p);
    void tradeClose(WorldPlayer& p);

    WorldRole& role_;
};

} // namespace kr::testserver
