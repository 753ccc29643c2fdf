// A world file served by the test server program: its chunks as the world
// role's ground layer, a tile blocked where an object type of the asset pack
// blocks walking, and the creatures of a creature file as the world's
// creatures. Read with the client's readers: this is the program's content,
// not a check of the client.
#pragma once

#include "tools/testserver/core/world_role.hpp"

#include <string>

namespace kr::testserver {

struct ServedWorld {
    std::string map, creatures, objects; // world file, creature file, asset pack
    Pos start{1056, 1056, 7};
};

// Replaces the role's map and creatures; false with the reason.
bool serveWorldFile(const ServedWorld& files, WorldRole& world, std::string& error);

} // namespace kr::testserver
