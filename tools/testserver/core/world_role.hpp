// The test server's world role: entry by ticket, by account or by a resume
// token (taken over while the old connection is still open), the entry
// sequence, chunk offers and the chunks asked for, walks answered by the
// map's rules, creatures that a test moves, Ping, Bye, and knobs for silence,
// drops, refused reconnects and broken chunks.
#pragma once

#include "tools/testserver/core/server.hpp"
#include "tools/testserver/core/world_map.hpp"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace kr::testserver {

enum class ChunkFault { none, wrongHash, brokenPacking, oversize, tileTwice };
enum class WalkAnswer { rules, refuse, mismatch, silent };

struct WorldKnobs {
    std::uint8_t tickMs = 50;
    std::uint16_t resumeWindow = 30;    // seconds, sent with every Resume
    std::uint64_t pingEvery = 100;      // ticks between pings; 0 none
    bool bareNames = true;              // a character name alone may enter
    bool offerAll = false;              // offer every chunk, not only those in view
    bool silent = false;                // send nothing at all (sockets stay open)
    bool closeNew = false;              // close every connection once its hello is in
    bool ignoreEntry = false;           // take WorldEnter and never answer it
    bool closeAfterResumeEntry = false; // close a connection whose WorldEnter resumes
    bool repeatAck = false;             // after each answered step, an own state with an older ack
    bool sendResume = true;             // hand out a resume token on entry
    std::string byeOnEntry;             // answer WorldEnter with Bye and this reason
    ChunkFault chunkFault = ChunkFault::none;
    WalkAnswer walks = WalkAnswer::rules;
    std::uint64_t dataId = 0, systemsId = 0; // DataManifest's identities
    Packing packing = Packing::asClient;     // of the frames sent
};

struct WorldPlayer {
    std::uint32_t id = 0;
    std::string character;
    Pos pos;
    std::uint16_t lastStep = 0;
    std::uint8_t viewWidth = 32, viewHeight = 20;
    Bytes token;
    Connection* connection = nullptr; // null while the player is away
    std::uint64_t awaySince = 0;      // tick the connection was lost
    std::set<ChunkKey> offered;       // chunks offered on the current connection
    std::set<ChunkKey> asked;         // chunks the client asked for on it
};

// What the server saw of its clients, for tests to compare with the link.
struct WorldLog {
    std::vector<ChunkPos> needed; // ChunkNeed positions, in order
    std::uint64_t chunkNeeds = 0, unofferedNeeds = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> pongs; // value, tick carried
    std::vector<std::uint16_t> steps;                           // Walk step numbers, in order
    std::uint64_t entries = 0, resumes = 0, refusals = 0, byes = 0;
    std::uint64_t tickWentBack = 0; // frames whose tick was below an earlier one
};

class WorldRole {
  public:
    explicit WorldRole(std::string seed = "world");

    // Makes the server answer as this world (its onOpen and onFrame hooks).
    void attach(Server& server);
    // Once after each server step: lost connections, the resume windows and
    // the pings.
    void step();
    void advance(std::uint64_t ticks) { tick_ += ticks; }
    std::uint64_t tick() const { return tick_; }

    void addAccount(std::string name, std::string password) {
        accounts_[std::move(name)] = std::move(password);
    }
    void addTicket(Bytes ticket, std::string character) {
        tickets_[std::move(ticket)] = std::move(character);
    }

    // Creatures, shown to every player.
    void enter(const EntityRow& creature);
    void leave(std::uint32_t id);
    void move(std::uint32_t id, std::uint8_t dir, std::uint64_t ticksBefore,
              std::uint16_t durationMs);
    void turn(std::uint32_t id, std::uint8_t dir);
    void teleport(std::uint32_t id, Pos pos, std::uint8_t dir);
    void square(std::uint32_t id, std::uint8_t color);
    void delta(const DeltaRow& d);

    // The map as it changes.
    void changeTile(ChunkKey key, std::uint8_t x, std::uint8_t y, std::uint8_t flags,
                    const std::vector<TileItemRow>& items);
    void replaceChunk(ChunkKey key, std::vector<OverlayRow> tiles); // and offer it again
    void dropChunks(const std::vector<ChunkKey>& keys);

    void ping(std::uint32_t value);
    void bye(const std::string& reason);
    // Closes every player's connection at once (FIN); the players stay.
    void dropConnections();
    // The players' connections stay open and hear nothing more; later
    // connections are not touched.
    void muteConnections();
    // Sends the messages to every connected player in one frame.
    void broadcast(const Out& o);

    // Answers to the client's other messages and extra entry messages, set
    // by the game played in this world (world_game.hpp).
    std::function<void(Connection&, WorldPlayer&, const ClientRecord&)> onAction;
    std::function<void(WorldPlayer&, Out&)> onAdmit;
    // Sends to one connection, as the role's own answers go (knobs apply).
    void sendTo(Connection& c, const Out& o) { send(c, o); }

    WorldMap map;
    WorldKnobs knobs;
    WorldLog log;
    std::deque<WorldPlayer> players; // never shrinks, so references stay good
    std::map<std::uint32_t, EntityRow> creatures;

  private:
    void greet(Connection& c);
    void answer(Connection& c, const Received& frame);
    void worldEnter(Connection& c, const Bytes& record);
    void admit(Connection& c, WorldPlayer& p);
    void walk(Connection& c, WorldPlayer& p, const Bytes& record);
    void chunkNeed(Connection& c, WorldPlayer& p, const Bytes& record);
    void sendChunks(Connection& c, const std::vector<ChunkKey>& keys);
    void chunkData(Out& o, ChunkKey key, const ServedChunk& chunk) const;
    void refreshView(WorldPlayer& p, Out& o);
    bool inView(const WorldPlayer& p, ChunkKey key, int margin) const;
    void send(Connection& c, const Out& o);
    void refuse(Connection& c, std::uint8_t code, const std::string& text);
    WorldPlayer* playerOf(const Connection* c);
    Bytes nextToken();
    void expireAway();

    std::string seed_;
    Server* server_ = nullptr;
    std::uint64_t tick_ = 1000, lastPing_ = 1000, tokens_ = 0;
    std::uint32_t nextId_ = 0x10000001;
    std::map<std::string, std::string> accounts_;
    std::map<Bytes, std::string> tickets_; // unused tickets
    std::set<Bytes> spent_;                // tickets and tokens no longer valid
    std::map<const Connection*, std::uint64_t> lastTickSeen_;
    std::set<const Connection*> muted_;
};

} // namespace kr::testserver
