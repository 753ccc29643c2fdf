// The game data a test server program announces: the data pack's digest and
// its game-system definitions' identity in the world's DataManifest, so that
// a client on the same pack finds them equal; the world game learns which of
// the definitions' messages it echoes and which carries the player's mana.
#pragma once

#include "tools/testserver/core/world_game.hpp"
#include "tools/testserver/core/world_role.hpp"

#include <string>

namespace kr::testserver {

// Reads the data pack at path; false with the reason. game may be null.
bool serveDataPack(const std::string& path, WorldRole& world, WorldGame* game, std::string& error);

} // namespace kr::testserver
