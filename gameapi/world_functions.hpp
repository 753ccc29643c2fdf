// The world functions of an online run over a small context (the host, the
// world link, the map scene, the player's look and the join owner): kr.self,
// the read-only kr.world and kr.net functions and the two switches
// (world_functions.cpp), and the player actions with the game-system and
// bridge messages (actions.cpp). The application keeps the context alive as
// long as its host.
#pragma once

#include "net/world_link.hpp"
#include "scene/map_scene.hpp"
#include "script/host.hpp"

#include <cstdint>

namespace kr::script {

struct WorldContext {
    Host& host;
    kr::net::WorldLink& link;
    kr::MapScene* scene = nullptr; // the player's tile and facing; null: the link's own tile
    std::uint16_t look = 0;        // the player's look as the application keeps it
    std::int32_t joinOwner = 0;    // the module that shows the player's hits itself; 0 none
};

// Offers the functions in their order and adds an unload listener that
// releases the join claim of a module that unloads.
void offerWorld(WorldContext& context);

// The join claim: `on` makes the module the owner; off releases it only when
// the module owns it. The link's join flag follows whether an owner exists.
void claimJoin(WorldContext& context, std::int32_t module, bool on);
// What an unloading module leaves: its join claim.
inline void releaseJoin(WorldContext& context, std::int32_t module) {
    claimJoin(context, module, false);
}

// The player's tile: the map scene's, else the link's own.
void playerTile(const WorldContext& context, int& x, int& y, int& floor);
// A position argument: the player's tile with each of the table's numbers
// x, y and z in place of its coordinate.
void positionFrom(const WorldContext& context, const Value& arg, int& x, int& y, int& floor);

} // namespace kr::script
