// kr::script::GameApi: the script-side game state of one interface. It offers
// the container, item and auto-walk functions, turns the world link's state
// into change events once a frame (`notice`: stats, conditions, inventory,
// windows, entity health and looks; entering and leaving game mode), raises
// "self.move" when the viewpoint tile changes (`tick`) and keeps the
// auto-walk path. Main thread only.
#pragma once

#include "assets/object_table.hpp"
#include "gameapi/tables.hpp"
#include "net/world_link.hpp"
#include "script/host.hpp"
#include "world/overlay.hpp"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kr::script {

class GameApi {
  public:
    // What notice remembers of one entity between two calls.
    struct EntityState {
        std::int32_t health = 0;
        std::uint16_t look = 0;
        std::uint32_t colors = 0;
        std::uint8_t addons = 0;
        std::string name;
    };
    using EntityMap = std::unordered_map<std::uint32_t, EntityState, kr::net::Fnv1a<std::uint32_t>>;

    // The world as one notice saw it. Inventory index 0 is always empty.
    struct Snapshot {
        bool inWorld = false;
        kr::net::Stats stats; // its condition bits are the snapshot's conditions
        std::array<kr::net::ItemStack, kr::net::inventorySlots> inventory{};
        std::array<kr::net::Container, kr::net::containerWindows> windows{};
        EntityMap entities;
    };

    // One auto-walk step; dx, dy in -1..1, never both 0.
    struct Step {
        std::int32_t dx = 0, dy = 0;
    };
    struct Goal {
        std::int32_t x = 0, y = 0, floor = 0, reach = 0;
    };
    struct Tile {
        std::int32_t x = 0, y = 0, floor = 0;
    };

    using Viewpoint = std::function<void(int& x, int& y, int& floor)>;
    using TileQuery = std::function<bool(int x, int y, int floor, std::uint16_t& groundSpeed)>;
    using ObjectInfoHook = std::function<const kr::assets::ObjectInfo*(int id)>;

    // Hooks set by the application; every use checks that the hook is set.
    Viewpoint viewpoint;
    TileQuery tileQuery;
    ObjectInfoHook objectInfo;

    Host& host;
    kr::net::WorldLink* link;    // null outside the online world
    kr::world::Overlay* overlay; // null when no map is shown
    bool reduceMotion = false;

    Snapshot last;
    Tile lastViewpoint;
    bool knowsViewpoint = false;
    std::vector<Step> path;
    Goal goal;
    bool pathStarted = false;
    std::uint32_t stepsSeen = 0, refusedSeen = 0, correctionsSeen = 0;
    std::int32_t searchesInRow = 0;
    double now = 0;

    // Registers with the host an unload listener that drops the module's
    // overlay attachments.
    GameApi(Host& host, kr::net::WorldLink* link, kr::world::Overlay* overlay);
    GameApi(const GameApi&) = delete;
    GameApi& operator=(const GameApi&) = delete;

    // Offers the functions to the modules installed afterwards.
    void offer();
    // The change events of one frame tick; see game_api.cpp.
    void notice();
    // Once a drawn frame: the overlay's clock and "self.move".
    void tick(double frameTime);
    void snapshot(Snapshot& out);

    // Tables (kept here for the game API's own callers).
    Ref statsTable(const kr::net::Stats& stats);
    Ref entityTable(const kr::net::WorldLink::EntitySummary& entity);
    // The current window of the link (a window number 0 to 15).
    Ref containerTable(int window);
    Ref posTable(int x, int y, int floor);

    // A position argument: a table with numbers x and y (and z, else the
    // viewpoint's floor or 7), or a table whose pos is one.
    bool readPos(const Value& arg, int& x, int& y, int& floor);
    bool readPlace(const Ref& table, kr::net::ScriptPlace& out, int defaultIndex);

    // Auto-walk (auto_walk.cpp).
    static bool findPath(int sx, int sy, int floor, int gx, int gy, int speed,
                         const TileQuery& query, std::vector<Step>& out, int reach);
    // Replaces the walking direction by the path's head while a path is
    // walked; a direction of the player's own drops the path.
    void walkStep(std::uint32_t steps, std::uint32_t refused, std::uint32_t corrections, int& dx,
                  int& dy);
    void searchAgain();
    // The player's walking speed; 220 without a link or with speed 0.
    int walkingSpeed() const;

  private:
    void compareStats(const Snapshot& s);
    void compareInventory(const Snapshot& s);
    void compareWindows(const Snapshot& s);
    void compareEntities();
    void fillEntities(Snapshot& out);

    // Script functions (containers.cpp, auto_walk.cpp).
    void move(Call& call);
    void open(Call& call);
    void up(Call& call);
    void seek(Call& call);
    void window(Call& call);
    void traits(Call& call);
    void walkTo(Call& call);
    void walking(Call& call);

    Snapshot next_; // filled by notice, then swapped with last
    std::vector<kr::net::WorldLink::EntitySummary> entities_;
    std::vector<std::uint32_t> staleIds_;
};

} // namespace kr::script
