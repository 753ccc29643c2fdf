// The demo world: terrain made by code (grass, roads, a river with a bridge,
// lakes, a desert, forests, rocks and caves) under the maps and creatures of
// its readable source, content/demo/world/demo.txt, over the items of the
// demo object table; and its world map. The same source gives the same
// world, byte for byte, on every run.
#pragma once

#include "assets/object_table.hpp"
#include "tools/worldbuild/lib/world_text.hpp"

#include <string>
#include <string_view>

namespace kr::worldbuild {

// The square of the ground floor the demo covers, and where a walker starts:
// the crossing of the two roads in the middle of the town.
constexpr int kDemoX0 = 896, kDemoY0 = 896, kDemoSize = 320;
constexpr int kDemoStartX = 1056, kDemoStartY = 1056, kDemoStartFloor = 7;

// The item types of the demo object table (tools/assetbuild's demo art):
// their names with blanks written as dashes, and a table of them.
struct DemoItems {
    std::map<std::string, std::uint16_t> names;
    assets::ObjectTable table; // items only
};
const DemoItems& demoItems();

// Builds the demo world from its readable source, whose item names are
// those of demoItems().
bool makeDemoWorld(std::string_view source, WorldSource& out, std::string& error);

// Reads the source file and writes "<name>.kwmp", "<name>.creatures" and the
// world map "<name>.worldmap" (4 levels) into the folder.
bool writeDemoWorld(const std::string& sourcePath, const std::string& folder,
                    const std::string& name, std::string& error);

} // namespace kr::worldbuild
