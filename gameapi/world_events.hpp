// The world link's listeners as module events: heard lines, bridge texts,
// game-system messages, target loss, death, entities, shop, trade, party,
// channels, private chats, strikes, drops and returns, the own look. Heard
// lines and game-system messages that arrive before the host is in game are
// held and delivered on its first frame in game, lines first; what a server
// sends past the holding bounds is dropped. It also ties the map scene's step
// hooks and effect lengths to the link.
#pragma once

#include "base/plain.hpp"
#include "base/script/table_writer.hpp"
#include "net/world_link.hpp"
#include "scene/map_scene.hpp"
#include "script/host.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kr::script {

class WorldEvents {
  public:
    static constexpr std::size_t kRecentLines = 6;
    // Bounds on each queue held before the first frame in game. What comes
    // then is a welcome and the state the game systems send on entering the
    // world: some tens of lines and messages, kilobytes. The first of a queue
    // is held whatever its size, so that no line or message the link accepts
    // is lost for arriving early; past the bounds the newest are dropped
    // (see fits()).
    static constexpr std::size_t kHeldLimit = 4096;
    static constexpr std::size_t kHeldLineBytes = 4u << 20;
    static constexpr std::size_t kHeldMessageBytes = 16u << 20;

    // The lines drawn over the world when no interface is loaded, oldest
    // first; a speaker's name and a text are each cut as the link cuts a
    // speech bubble's, since a drawn row shows no more.
    std::vector<std::string> recentLines;
    std::vector<kr::net::WorldLink::Line> heldLines;
    std::vector<std::pair<std::string, kw::Plain>> heldMessages;
    // Where the drop and return lines go (standard output by default).
    std::function<void(const std::string&)> print;
    // Told the player's new look after the link stored it.
    std::function<void(std::uint16_t look)> lookChanged;
    // Cleared by a return after a drop, so that the next frame in the world
    // places the scene on the link's position again.
    bool inWorld = false;

    // `host` may be null (no interface): nothing is raised then.
    WorldEvents(Host* host, kr::net::WorldLink& link, MapScene* scene);
    WorldEvents(const WorldEvents&) = delete;
    WorldEvents& operator=(const WorldEvents&) = delete;

    // Sets the link's listeners and, with a scene, its step hooks.
    void install();
    // The host that events go to from now on (null: none); the application
    // makes the listeners at load and a host with each interface.
    void attach(Host* host) { host_ = host; }
    // Once a frame, after the game API's compare: the held lines, then the
    // held messages, when the host is in game.
    void deliver();
    // Back to the portal screens: nothing held reaches the next entry,
    // which may be another character's.
    void backFromWorld();

    // The tables of "chat.heard" and "strike".
    Value lineTable(const kr::net::WorldLink::Line& line);
    Value strikeTable(const kr::net::WorldLink::Blow& blow);

  private:
    void heard(const kr::net::WorldLink::Line& line);
    void hold(const kr::net::WorldLink::Line& line);
    void hold(const std::string& name, const kw::Plain& value);
    // Whether an entry of `bytes` fits a queue of `count` entries holding
    // `held` bytes; tells once per hold that `what` past the bounds is dropped.
    bool fits(std::size_t count, std::size_t held, std::size_t bytes, std::size_t limit, bool& told,
              const char* what);
    void heldEmptied();
    void raiseLine(const kr::net::WorldLink::Line& line);
    void raiseStrike(const kr::net::WorldLink::Blow& blow);
    void raiseMessage(const std::string& name, const kw::Plain& value);
    void emit(std::string_view event, const std::vector<Value>& args);
    // The names and texts of the tables, made in the host's engine.
    const kw::script::TableKeys& madeKeys();

    Host* host_;
    kr::net::WorldLink& link_;
    MapScene* scene_;
    kw::script::TableKeys keys_;
    std::size_t heldLineBytes_ = 0, heldMessageBytes_ = 0;
    bool toldLines_ = false, toldMessages_ = false;
};

} // namespace kr::script
