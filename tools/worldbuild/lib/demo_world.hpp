// The demo world: terrain made by code (grass, roads, a river with a bridge,
// lakes, a desert, forests, rocks and caves) under the maps and creatures of
// its readable source, content/demo/world/demo.txt. The same source gives
// the same world, byte for byte, on every run.
#pragma once

#include "tools/worldbuild/lib/world_text.hpp"

#include <string>
#include <string_view>

namespace kr::worldbuild {

// The square of the ground floor the demo covers, and where a walker starts:
// the crossing of the two roads in the middle of the town.
constexpr int kDemoX0 = 896, kDemoY0 = 896, kDemoSize = 320;
constexpr int kDemoStartX = 1056, kDemoStartY = 1056, kDemoStartFloor = 7;

// Builds the demo world from its readable source.
bool makeDemoWorld(std::string_view source, WorldSource& out, std::string& error);

// Reads the source file and writes "<name>.kwmp" and "<name>.creatures"
// into the folder.
bool writeDemoWorld(const std::string& sourcePath, const std::string& folder,
                    const std::string& name, std::string& error);

} // namespace kr::worldbuild
