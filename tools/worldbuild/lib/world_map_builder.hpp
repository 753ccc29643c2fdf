// The world-map pack's writer: the explored-map colours of a whole world,
// drawn in advance per floor at several levels of detail, each level half the
// last on a side, cut into blocks of 256 x 256 and put into a pack with the
// index "worldmap/index".
#pragma once

#include "tools/packer/lib/pack_writer.hpp"
#include "tools/worldbuild/lib/world_writer.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kr::assets {
struct ObjectTable;
}

namespace kr::worldbuild {

// The colour blocks of one floor at one level, by (bx, by).
using MapBlocks = std::map<std::pair<int, int>, std::vector<std::uint8_t>>;

struct WorldMapFloor {
    int floor = 0;
    std::vector<MapBlocks> levels; // level 0 first
};

// Level 0 is one cell a tile; a cell of level L is the most frequent colour
// of its four cells of level L - 1 (the first of them on a tie), 255 only
// when all four are. In world_map_draw.cpp, which needs the object table.
std::vector<WorldMapFloor> drawWorldMap(const World& world, const assets::ObjectTable& objects,
                                        int levels);

// The index entry: floors with their level-0 block bounds (first column,
// first row, last column, last row) as the four numbers.
kw::Bytes worldMapIndex(int levels, const std::vector<WorldMapFloor>& floors);

// Adds the index and every block to the pack.
bool addWorldMap(const std::vector<WorldMapFloor>& floors, int levels, kw::packer::PackWriter& pack,
                 std::string& error);

} // namespace kr::worldbuild
