// kr::net::WorldLink: the connection to one world server, driven once a frame
// by `tick`. It connects, opens the sealed transport, enters the world, hands
// every message to its handler, keeps what the server shows of the world
// (entities with their steps, chunks in layers with tile overrides) and comes
// back with the server's resume token after a lost or silent connection.
// It reports to the application through its listeners and its counters.
#pragma once

#include "base/bytes.hpp"
#include "base/data/systems.hpp"
#include "base/fnv.hpp"
#include "base/plain.hpp"
#include "base/seal.hpp"
#include "net/chunk_cache.hpp"
#include "net/client_messages.hpp"
#include "net/records.hpp"
#include "net/server_clock.hpp"
#include "net/session.hpp"
#include "net/status.hpp"
#include "net/world_link_state.hpp"
#include "world/chunk.hpp"
#include "world/records.hpp"
#include "world/source.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kr::net {

// Keys of the link's maps. Coordinates are taken as the unsigned 16-bit
// values of the wire, so a step past the map's edge never reaches into the
// floor's bits.
constexpr std::uint64_t tileKeyOf(std::int64_t x, std::int64_t y, std::int64_t floor) {
    return std::uint64_t(std::uint16_t(x)) | std::uint64_t(std::uint16_t(y)) << 20 |
           std::uint64_t(std::uint8_t(floor)) << 40;
}
constexpr std::uint64_t chunkKeyOf(const wire::ChunkPosition& p) {
    return (std::uint64_t(p.chunkX) << 16 | p.chunkY) << 8 | p.floor;
}
constexpr std::uint64_t layerKeyOf(std::uint64_t chunkKey, std::uint64_t layer) {
    return chunkKey | layer << 40;
}
constexpr std::uint64_t layerKeyOf(const wire::ChunkPosition& p) {
    return layerKeyOf(chunkKeyOf(p), p.layer);
}
// The chunk key of a layer key.
constexpr std::uint64_t chunkKeyOfLayer(std::uint64_t layerKey) {
    return layerKey & ((std::uint64_t(1) << 40) - 1);
}

// What the chunk layers and merged chunks may hold by default. The demo
// world's chunks take about 11 KB each as a layer and again merged, and its
// view (at most 40 x 24 tiles, with the server's margin) keeps about 40 of
// them over all floors: under 1 MiB. A dense world with every floor in view
// stays near 15 MB; the default holds that many times over, the load tests'
// 2,000 chunks, or about 60 of the largest chunks the wire can carry.
inline constexpr std::uint64_t defaultChunkMemory = std::uint64_t(128) << 20;

// What the server's single-tile changes may hold. A real server changes the
// tiles in view a few at a time (doors, dropped items): some hundred cells of
// a few items, tens of KB; this holds well over 100,000 changed cells.
inline constexpr std::uint64_t defaultTileChangeMemory = std::uint64_t(16) << 20;

// The chunk layers one offer may name, a repeated entry counted once, with
// those of an earlier offer still to be read when it comes. The
// map scene keeps 400 chunks, more than a view of every floor shows; this is
// ten times that over their layers, and holds the load tests' world of 2,000
// chunks in one offer. Past it the link ends: an offered chunk is one the
// client must then hold, so none can be left out.
inline constexpr std::size_t offerLimit = 4096;

// FNV-1a 64 over the key's bytes, low byte first.
template <class Key>
struct Fnv1a {
    std::size_t operator()(Key key) const {
        return static_cast<std::size_t>(kw::fnv1aKey(std::uint64_t(key), sizeof(Key)));
    }
};

class WorldLink : public kr::world::Source {
  public:
    using ItemStack = net::ItemStack;
    using Container = net::Container;
    using Shop = net::Shop;
    using TradeSide = net::TradeSide;
    using Party = net::Party;
    using Stats = net::Stats;
    struct Settings {
        std::string host = "127.0.0.1";
        std::uint16_t port = 7373;
        kw::Key32 serverKey{};
        std::string character = "Viajante";
        // A direct entry without a ticket. The link keeps no copy of the
        // password here: the session holds it in wiped storage until the
        // first WorldEnter is sealed.
        std::string account;
        SecretBytes password;
        SecretBytes ticket; // from the portal; used once
        std::uint32_t viewWidth = 32, viewHeight = 20;
        std::string cachePath; // empty: no chunk cache
        // Bytes the chunk layers and merged chunks may hold; past it the
        // chunks farthest from the player that the cache file holds are
        // forgotten, and the link ends when none can be.
        std::uint64_t chunkMemory = defaultChunkMemory;
        // Bytes the cache file may hold, and so (a record for 2 KiB) the
        // records its index keeps; past three quarters of either, the chunks
        // least recently written or read leave it, to be asked for again.
        std::uint64_t chunkCacheCap = defaultChunkCacheCap;
        // Bytes the tile changes may hold; past it the link ends. They stay
        // with a forgotten chunk for its return, so its budget cannot free them.
        std::uint64_t tileChangeMemory = defaultTileChangeMemory;
        std::string systemsPath; // takes precedence over systems
        kw::Bytes systems;
        std::uint64_t dataId = 0;
        double viewDelayMs = 100.0;
    };

    enum State : std::int32_t {
        idle = 0,       // not opened, or left
        connecting = 1, // TCP connect under way
        opening = 2,    // hello sent, waiting for the plain reply
        entering = 3,   // WorldEnter sent, waiting for the first SelfState
        inWorld = 4,
        comingBack = 5, // connection lost, waiting for the next attempt
        closed = 6,     // ended with an error text
    };

    // A heard chat line or a notice.
    struct Line {
        std::string speaker, text;
        std::int32_t kind = 0;
        bool notice = false;
        std::uint16_t channel = 0;
        std::int32_t level = 0;
        bool hasPosition = false;
        std::int32_t x = 0, y = 0, floor = 0;
    };
    // A strike and its hits.
    struct Blow {
        struct Hit {
            std::uint32_t target = 0;
            std::uint64_t damage = 0;
            std::uint8_t kind = 0, healthAfter = 0;
            bool fell = false;
        };
        std::uint32_t caster = 0;
        std::uint16_t move = 0;
        std::int32_t x = 0, y = 0, floor = 0;
        std::uint8_t facing = 0;
        std::int32_t ticksBefore = 0; // -1 when the wire value does not fit
        std::uint8_t color = 0;
        std::vector<Hit> hits;
    };

    struct MessageCount {
        std::uint64_t count = 0, bytes = 0;
    };
    struct Counters {
        std::uint64_t bytesIn = 0, bytesOut = 0, framesIn = 0;
        std::map<std::uint32_t, MessageCount> byMessage; // bytes include the id
        std::map<std::uint8_t, MessageCount> byBridgeOp;
        std::uint64_t strikes = 0, hits = 0;
        std::uint64_t systemsIn = 0, systemsOut = 0;
        std::uint64_t overlayChunks = 0;
        std::uint64_t chunksOffered = 0, chunksFromCache = 0, chunksFromServer = 0;
        std::uint64_t chunkBytes = 0, cacheReads = 0;
        std::uint64_t stepsSent = 0, stepsRefused = 0, corrections = 0;
        std::uint64_t drops = 0, backIn = 0, tries = 0;
        std::uint64_t pongs = 0;
        double lastOutage = 0;
        std::uint64_t entities = 0;
        std::uint64_t tilesChanged = 0;
        std::uint64_t linesHeard = 0;
        std::uint64_t effects = 0, missiles = 0, numbers = 0;
        std::uint64_t bridgeIn = 0, bridgeOut = 0;
        std::uint64_t requests = 0;
        std::uint64_t windowsOpened = 0;
        double entryTime = 0;
    };

    // A sent step waiting for the server; a floor below 0 matches any floor.
    struct Prediction {
        std::uint16_t sequence = 0;
        std::int32_t x = 0, y = 0, floor = 0;
    };
    // One queued walking step of an entity, timed on the frame clock.
    struct Step {
        std::int32_t fromX = 0, fromY = 0, toX = 0, toY = 0;
        double start = 0, duration = 0;
        std::uint8_t facing = 2;
        bool turned = false;
        std::uint8_t facingAfter = 2; // taken when the step ends, if turned
    };
    struct Entity {
        std::uint16_t look = 0;
        std::uint32_t colors = 0;
        std::uint8_t addons = 0;
        std::uint32_t kind = 0; // 0 player, 1 companion, 2 wild, 3 non-player character
        std::uint32_t owner = 0;
        std::uint32_t speed = 0;
        std::string name;
        std::int32_t x = 0, y = 0, floor = 7; // where its last queued step ends
        std::uint8_t facing = 2;              // 0 north, 1 east, 2 south, 3 west
        std::uint32_t health = 100;
        std::deque<Step> steps; // at most 4
        std::vector<std::uint16_t> effects;
        std::uint8_t lightLevel = 0, lightColor = world::kWhiteLight;
        double squareUntil = 0;
        std::uint8_t squareColor = 0;
    };
    struct EntitySummary {
        std::uint32_t id = 0, kind = 0;
        std::string_view name;
        std::int32_t x = 0, y = 0, floor = 0;
        std::uint32_t health = 0;
        std::uint16_t look = 0;
        std::uint32_t owner = 0, colors = 0;
        std::uint8_t addons = 0;
    };

    // Listeners, set by the application; an unset one is skipped. Each runs
    // inside `tick` (onEntity also inside `disconnect`) after the link's own
    // state is updated.
    std::function<void(const std::string& reason)> onDrop;
    std::function<void(double outageSeconds)> onResumed;
    std::function<double(std::uint16_t effect)> effectLength;
    std::function<void(int x, int y, int floor)> onCorrection;
    std::function<void(int x, int y, int floor)> onTeleport;
    std::function<void(const Line&)> onLine;
    std::function<void(std::uint8_t op, const std::string& text)> onBridge;
    std::function<void(const std::string& name, const kw::Plain& value)> onSystemMessage;
    std::function<void(const Blow&)> onBlow;
    std::function<void(const std::string& text)> onDeath;
    std::function<void()> onTargetLost;
    std::function<void(std::uint32_t id, bool entered)> onEntity;
    std::function<void(std::string_view event)> onShop; // "open", "goods", "close"
    std::function<void()> onParty;
    std::function<void(const std::vector<std::pair<std::uint16_t, std::string>>&)> onChannels;
    std::function<void(std::uint16_t id, const std::string& name, bool opened)> onChannel;
    std::function<void(const std::string& name)> onPrivate;
    std::function<void()> onSelfLook;
    std::function<void(std::string_view event)> onTrade; // "offer", "close", "agreed"

    // The read side, for the application, the robot and scripts: counters,
    // state and the world as the server shows it, all through const
    // accessors; options through records; actions through the senders.
    // What the link did, for the robot's report and kr.net's statistics.
    const Counters& counters() const { return counters_; }

    WorldLink() = default;
    ~WorldLink() override;
    WorldLink(const WorldLink&) = delete;
    WorldLink& operator=(const WorldLink&) = delete;

    // Copies the settings, loads the definitions, opens the chunk cache and
    // starts connecting. False with the text filled when it cannot start.
    bool open(const Settings& settings, std::string& error);
    // The per-frame driver; now is the frame clock in seconds.
    void tick(double now);
    // Says Bye when in the world, closes the socket; state 0 unless closed.
    void leave();
    // leave, then forgets the session: world state, resume token, texts.
    void disconnect();
    // A test aid in the world: stop reading and sending (silent), or close
    // the socket at once, so that the silence check or the socket error
    // starts the way back.
    void dropNow(bool silent);
    // Counts a request, seals what is queued and sends: done when all went,
    // notYet when the socket would block or the link stopped reading,
    // failed when the connection is gone.
    Status flush();

    // Received bytes not yet opened as frames. The link reads no more while
    // `inboundLimit` wait, so that a server sending faster than the link
    // handles is slowed by the connection's window instead of growing this
    // buffer; the limit holds two frames of the largest size.
    static constexpr std::size_t inboundLimit = 2 * maxFrameLength + 6;
    std::size_t inboundWaiting() const { return session_.cipher().pendingInbound(); }

    State state() const { return state_; }
    // The connection's round trip in microseconds; -1 when unknown.
    std::int64_t roundTrip() const { return session_.roundTrip(); }
    const std::string& errorText() const { return error_; }
    const std::string& byeReason() const { return byeReason_; }
    const Settings& settings() const { return settings_; }
    const ServerClock& clock() const { return clock_; }
    std::uint64_t lastServerTick() const { return lastServerTick_; }
    bool resuming() const { return resuming_; }

    // Walking: sends a step towards the square the map scene predicts.
    void sendWalk(int dx, int dy, int x, int y, int floor);
    std::size_t unconfirmedSteps() const { return predictions_.size(); }
    std::uint32_t ownId() const { return ownId_; }
    std::int32_t ownX() const { return ownX_; }
    std::int32_t ownY() const { return ownY_; }
    std::int32_t ownFloor() const { return ownFloor_; }

    // Entities.
    void creaturesAt(int x, int y, int floor, std::vector<kr::world::CreatureView>& out) override;
    bool entityStep(std::uint32_t id, int& toX, int& toY, int& floor, double& fromX, double& fromY,
                    double& progress) const;
    void listEntities(std::vector<EntitySummary>& out) const;
    const Entity* entity(std::uint32_t id) const;
    std::size_t entityCount() const { return entities_.size(); }

    // Chunks: the merged chunk of a position, from memory, or (loadChunk) the
    // base layer from the cache file.
    bool chunk(int cx, int cy, int floor, kr::world::Chunk& out) override;
    bool loadChunk(int cx, int cy, int floor, kr::world::Chunk& out) override;
    std::uint64_t chunkRevision() override { return chunkRevision_; }
    std::uint64_t tileRevision() override { return tileRevision_; }
    // Appends the items of a tile, each item number | value << 16.
    void itemsAt(int x, int y, int floor, std::vector<std::uint32_t>& out) const;
    std::size_t chunkCount() const { return merged_.size(); }
    // Bytes the chunk layers and merged chunks hold, as the budget counts them.
    std::uint64_t chunkMemoryHeld() const { return chunkBytes_; }
    // Bytes the tile changes hold, as their bound counts them.
    std::uint64_t tileChangeMemoryHeld() const { return overrideBytes_; }
    const ChunkCache& cache() const { return cache_; }

    // Game-system definitions.
    const kw::data::Systems& systems() const { return systems_; }
    bool systemsMatch() const { return systemsMatch_; }
    bool manifestSeen() const { return manifestSeen_; }
    std::uint64_t serverDataId() const { return serverDataId_; }
    // Encodes a game-system message by name and sends it; false with the
    // text filled when it cannot (world_link_systems.cpp).
    bool sendSystemMessage(std::string_view name, const kw::Plain& value, std::string& error);

    // Effects, missiles, floating texts and speech (world_link_effects.cpp).
    // How the world's texts show, as the options set them.
    struct TextOptions {
        bool showSpeech = true;   // off: Heard lines make no speech
        bool joinNumbers = false; // on: the player's multi-hit strikes show no numbers
    };
    void setTextOptions(const TextOptions& options) { textOptions_ = options; }
    const TextOptions& textOptions() const { return textOptions_; }
    static bool isConditionLine(std::string_view text);
    // Adds the speech of a line that has a position.
    void onHeard(const Line& line);
    void effectsAt(int x, int y, int floor, std::vector<kr::world::TileEffect>& out) override;
    void effectsIn(int floor, int x0, int y0, int x1, int y1,
                   std::vector<kr::world::PlacedEffect>& out) override;
    const std::vector<kr::world::Missile>* missiles() override { return &visuals_.missiles; }
    const std::vector<kr::world::FloatingText>* texts() override { return &visuals_.texts; }
    const std::vector<kr::world::Speech>* speeches() override { return &visuals_.speeches; }
    const std::vector<std::uint16_t>* selfEffects() override { return &visuals_.selfEffects; }
    void clearSpeeches() { visuals_.speeches.clear(); }
    void clearTexts() {
        visuals_.texts.clear();
        visuals_.speeches.clear();
    }

    // The player's own state (world_link_self.cpp).
    const Stats& stats() const { return stats_; }
    const OwnLook& ownLook() const { return ownLook_; }
    const WorldLightLevel& worldLight() const { return worldLight_; }
    std::uint32_t targetId() override { return targetId_; }
    std::uint32_t followId() override { return followId_; }
    std::int32_t selfHealthPercent() override;
    std::uint8_t selfLight(std::uint8_t& color) override;

    // Belongings, party and channels (world_link_items.cpp, world_link_social.cpp).
    const std::array<ItemStack, inventorySlots>& inventory() const { return belongings_.inventory; }
    const std::array<Container, containerWindows>& windows() const { return belongings_.windows; }
    const Shop& shop() const { return belongings_.shop; }
    const TradeSide& ownTrade() const { return belongings_.own; }
    const TradeSide& otherTrade() const { return belongings_.other; }
    const Party& party() const { return belongings_.party; }
    const net::ChannelList& channels() const { return belongings_.channels; }

    // Senders of game actions (world_link_senders.cpp): each sends only in
    // the world and returns true when it queued its message and flushed.
    bool sendTurn(std::uint8_t direction);
    bool sendFollow(std::uint32_t entity);
    bool sendTarget(std::uint32_t entity);
    bool sendContainerClose(int window);
    bool sendContainerUp(int window);
    bool sendContainerSeek(int window, std::uint64_t index);
    bool sendMoveItem(const ScriptPlace& from, const ScriptPlace& to, std::uint16_t type,
                      std::uint64_t count);
    bool sendUseItem(const ScriptPlace& place, std::uint16_t type, int window);
    bool sendUseWith(const ScriptPlace& item, std::uint16_t type,
                     const std::optional<ScriptPlace>& targetItem,
                     std::optional<std::uint32_t> targetEntity);
    bool sendLook(const std::optional<ScriptPlace>& item, std::optional<std::uint32_t> entity);
    bool say(std::string_view message);
    bool sayTo(std::string_view message, std::uint32_t channel, std::string_view to);
    bool sayAs(std::string_view message, int kind);
    bool askChannelList();
    bool joinChannel(std::uint16_t channel);
    bool leaveChannel(std::uint16_t channel);
    bool openPrivate(std::string_view name);
    bool openOwnChannel();
    bool inviteToOwnChannel(bool invite, std::string_view name);
    bool buy(std::uint16_t type, std::uint8_t tag, std::uint64_t count, bool flag);
    bool sell(std::uint16_t type, std::uint8_t tag, std::uint64_t count, bool flag);
    bool closeShop();
    bool partyAction(int kind, std::uint32_t player);
    bool leaveParty();
    bool shareParty(bool on);
    bool requestTrade(const ScriptPlace& place, std::uint16_t type, std::uint32_t player);
    bool lookInTrade(bool side, std::uint32_t index);
    bool acceptTrade();
    bool closeTrade();
    bool sendBridge(std::uint32_t op, std::string_view text);

  private:
    struct Override {
        std::uint16_t cell = 0; // y * 32 + x
        std::uint8_t flags = 0;
        std::vector<std::uint32_t> items;
    };
    // The overrides of one chunk, in the order they were first made.
    struct Overrides {
        std::vector<Override> list;
        Override& at(std::uint16_t cell);
        // What they cost as the tile-change bound counts it.
        std::uint64_t bytes() const;
    };
    using Clock = std::chrono::steady_clock;
    // Work on received bytes in one tick; the rest waits for the next tick,
    // so that a burst (the whole map on entry) never holds up a frame.
    static constexpr auto tickBudget = std::chrono::milliseconds(8);

    // Connection (world_link.cpp).
    bool loadSystems(std::string& error);
    bool startAttempt();
    bool pollConnecting();
    bool takeReply(kw::Bytes& got);
    void queueWorldEnter();
    bool openFrames(kw::ByteView got);
    void sendAndWatch();
    void drop(const std::string& reason);
    void fail(const std::string& text);
    void end(const std::string& text);
    void resetSession();
    void clearConnection();
    void sealPending();
    void sendNow();
    void enterWorld();

    // Message loop (world_link_loop.cpp). The probe of the fuzz target feeds
    // frames' messages to runFrame without a socket.
    friend struct WorldLinkProbe;
    bool runLeftOver();
    bool runFrame(std::uint64_t tick, kw::ByteView messages);
    bool runMessages(kw::ByteView messages);
    bool runBacklog();
    bool overBudget() const { return Clock::now() > workUntil_; }
    bool dispatch(std::uint32_t id, kw::Reader& r);
    template <class Record>
    bool take(kw::Reader& r);
    void handle(const wire::Welcome& m);
    void handle(const wire::UpdateRequired& m);
    void handle(const wire::Ping& m);
    void handle(const wire::Bye& m);
    void handle(const wire::LoginRefused& m);
    void handle(wire::Resume&& m); // takes the token
    void handle(const wire::DataManifest& m);
    bool receiveSystemMessage(std::uint32_t id, kw::Reader& r);

    // Entities and walking (world_link_entities.cpp).
    void handle(const wire::SelfState& m);
    void handle(const wire::WalkReject& m);
    void handle(const wire::EntityEnter& m);
    void handle(const wire::EntityLeave& m);
    void handle(const wire::EntityMove& m);
    void handle(const wire::EntityTeleport& m);
    void handle(const wire::EntityTurn& m);
    void handle(const wire::EntityDelta& m);
    void handle(const wire::EntitySquare& m);
    void confirmStep(const wire::SelfState& m);
    void correct(int x, int y, int floor);
    void unplace(std::uint32_t id, const Entity& e);
    void place(std::uint32_t id, Entity& e, int x, int y, int floor);
    void expireSteps();
    void forgetEntities();
    double stepProgress(const Step& s) const;

    // Chunks (world_link_chunks.cpp).
    void handle(wire::ChunkOffer&& m);
    bool readOffer(Clock::time_point until);
    bool offerPaused() const { return offerNext_ < offer_.size(); }
    std::size_t offerIndex(std::uint64_t layerKey) const;
    void takeFromOffer(const wire::ChunkPosition& p);
    void dropOffer();
    void handle(const wire::ChunkData& m);
    void handle(const wire::ChunkDrop& m);
    void handle(const wire::TileDelta& m);
    static void applyOverride(kr::world::Chunk& chunk, const Override& o);
    void storeLayer(const wire::ChunkPosition& p, std::uint64_t hash, kr::world::Chunk&& chunk);
    void markChunkChanged(std::uint64_t baseKey);
    void setMerged(std::uint64_t baseKey, kr::world::Chunk&& chunk);
    void forgetMerged(std::uint64_t baseKey);
    void forgetLayer(std::uint64_t layerKey);
    std::vector<std::uint64_t> chunksThatCanGo() const;
    bool keepChunksInBudget();
    std::uint64_t distanceFromPlayer(std::uint64_t baseKey) const;
    void forgetOverrides();
    bool readCachedChunk(const ChunkCache::Entry& entry, std::uint64_t hash, kr::world::Chunk& out);
    void writeCachedChunk(std::uint64_t key, std::uint64_t hash, kw::ByteView data);

    // Effects, missiles, texts, strikes and speech (world_link_effects.cpp).
    void handle(const wire::Effect& m);
    void handle(const wire::Missile& m);
    void handle(const wire::EffectAttach& m);
    void handle(const wire::FloatingText& m);
    void handle(const wire::Strike& m);
    double serverTimeBefore(std::uint64_t ticksBefore) const;
    void addText(kr::world::FloatingText t, bool playersSide);
    bool playersTile(int x, int y, int floor) const;
    void pruneVisuals();
    // Belongings (world_link_items.cpp).
    void handle(const wire::InventorySet& m);
    void handle(const wire::ContainerOpen& m);
    void handle(const wire::ContainerClose& m);
    void handle(const wire::ContainerDelta& m);
    void handle(const wire::ShopOpen& m);
    void handle(const wire::ShopGoods& m);
    void handle(const wire::ShopClose& m);
    void handle(const wire::TradeOffer& m);
    void handle(const wire::TradeClose& m);
    void handle(const wire::TradeAgreed& m);
    // Party, lines and channels (world_link_social.cpp).
    void handle(const wire::PartyState& m);
    void handle(const wire::Heard& m);
    void handle(const wire::TextNotice& m);
    void handle(const wire::ChannelList& m);
    void handle(const wire::ChannelOpened& m);
    void handle(const wire::ChannelClosed& m);
    void handle(const wire::PrivateOpen& m);
    // The player's own state (world_link_self.cpp).
    void handle(const wire::Stats& m);
    void handle(const wire::Conditions& m);
    void handle(const wire::Death& m);
    void handle(const wire::WorldLight& m);
    void handle(const wire::TargetLost& m);
    void handleOwnDelta(const wire::EntityDelta& m);
    // The reset of what a session showed beyond entities and chunks.
    void forgetShown();
    // Bridge texts (world_link_systems.cpp).
    void handle(const wire::BridgeText& m);
    // Senders: what one sender queued after mark is sent (and counted as a
    // request when asked); a message too long for a frame is taken back.
    bool sendQueued(std::size_t mark, bool queued, bool counted = true);
    template <class Write>
    bool act(Write write, bool counted = true);

    Counters counters_;

    // Settings and connection.
    Settings settings_;
    State state_ = idle;
    std::string error_, byeReason_;
    SecretBytes resumeToken_;
    double resumeWindow_ = 0;
    bool resuming_ = false;
    double outageStart_ = 0, deadline_ = 0, nextAttempt_ = 0, lastFrame_ = 0;
    bool stopReading_ = false;
    bool peerClosed_ = false; // the socket reported the end; acted on once all is read

    // Transport.
    SealedSession session_;
    kw::Bytes received_;                   // one tick's receive
    PlainBuffer backlog_, backlogScratch_; // messages of a frame left for the next tick
    Clock::time_point workUntil_ = Clock::time_point::max(); // end of this tick's work on messages
    std::uint64_t lastServerTick_ = 0;
    ServerClock clock_;
    double now_ = 0, startTime_ = -1;
    bool ticking_ = false; // inside tick, for the misuse check
    TextOptions textOptions_;

    // The player.
    std::uint32_t ownId_ = 0;
    std::int32_t ownX_ = 0, ownY_ = 0, ownFloor_ = 7;
    std::uint16_t stepSequence_ = 0;
    std::deque<Prediction> predictions_;

    // Chunks; a layer keeps the content hash it came under, which tells
    // whether the cache file can give it back.
    struct Layer {
        kr::world::Chunk chunk;
        std::uint64_t hash = 0;
    };
    std::unordered_map<std::uint64_t, Layer, Fnv1a<std::uint64_t>> layers_;
    std::unordered_map<std::uint64_t, kr::world::Chunk, Fnv1a<std::uint64_t>> merged_;
    std::uint64_t chunkBytes_ = 0;    // held by layers_ and merged_
    std::uint64_t overrideBytes_ = 0; // held by overrides_
    std::uint32_t highestLayer_ = 0;
    std::uint64_t chunkRevision_ = 1;

    // Game systems.
    kw::data::Systems systems_;
    bool systemsMatch_ = false, manifestSeen_ = false;
    std::uint64_t serverDataId_ = 0;

    // Tile overrides and the cache file.
    std::unordered_map<std::uint64_t, Overrides, Fnv1a<std::uint64_t>> overrides_;
    std::uint64_t tileRevision_ = 0;
    ChunkCache cache_;
    kw::Bytes plainChunk_;                    // decompressed bytes of the chunk being taken
    std::vector<wire::ChunkHash> offer_;      // the offer being answered, each position once
    std::size_t offerNext_ = 0;               // its next entry; the rest waits for the next tick
    std::vector<std::uint64_t> offerKeys_;    // its layer keys, sorted
    std::vector<std::uint8_t> offerGone_;     // by key: 1 once not to be read (read, or changed)
    std::vector<wire::ChunkPosition> needed_; // offered chunks the cache could not give

    // Entities and the tile index.
    std::unordered_map<std::uint32_t, Entity, Fnv1a<std::uint32_t>> entities_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>, Fnv1a<std::uint64_t>> tileIndex_;

    // What the server shows besides entities and chunks.
    Visuals visuals_;
    Belongings belongings_;
    Stats stats_;
    OwnLook ownLook_;
    WorldLightLevel worldLight_;
    std::uint32_t targetId_ = 0, followId_ = 0;
};

} // namespace kr::net
