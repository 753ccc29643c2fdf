// The world map's index and its blocks written into a pack.
#include "tools/worldbuild/lib/world_map_builder.hpp"

#include "world/world_map.hpp"

#include <algorithm>

namespace kr::worldbuild {

// The bounds come from level 0 alone, so each floor must hold at least one level. Rows are
// compared apart from columns, because the map's key order sorts by column first.
kw::Bytes worldMapIndex(int levels, const std::vector<WorldMapFloor>& floors) {
    kw::Bytes out = {'K', 'R', 'W', 'M'};
    kw::appendLE(out, 1, 2);
    out.push_back(8);
    out.push_back(std::uint8_t(levels));
    out.push_back(std::uint8_t(floors.size()));
    for (const WorldMapFloor& f : floors) {
        // Both starting corners lie outside the block range, so the first block replaces them. An
        // empty level 0 comes out as 0, 0, -1, -1, because the low 16 bits of 1 << 20 are zero.
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
        for (const auto& [at, cells] : f.levels.front()) {
            x0 = std::min(x0, at.first), y0 = std::min(y0, at.second);
            x1 = std::max(x1, at.first), y1 = std::max(y1, at.second);
        }
        out.push_back(std::uint8_t(f.floor));
        for (int v : {x0, y0, x1, y1}) kw::appendLE(out, std::uint16_t(std::int16_t(v)), 2);
    }
    return out;
}

bool addWorldMap(const std::vector<WorldMapFloor>& floors, int levels, kw::packer::PackWriter& pack,
                 std::string& error) {
    // The index stores both counts in one byte each, so this test has to come before it is built.
    if (levels < 1 || levels > 8 || floors.size() > 255) {
        error = "a world map has 1 to 8 levels and at most 255 floors";
        return false;
    }
    kw::Bytes index = worldMapIndex(levels, floors);
    if (!pack.add("worldmap/index", 0, index, {}, error)) return false;
    // Blocks go in floor by floor and level by level. When an add fails, the entries added before
    // it stay in the pack.
    for (const WorldMapFloor& f : floors)
        for (int level = 0; level < int(f.levels.size()); ++level)
            for (const auto& [at, cells] : f.levels[std::size_t(level)])
                if (!pack.add(world::WorldMap::blockName(level, f.floor, at.first, at.second), 0,
                              cells, {}, error))
                    return false;
    return true;
}

} // namespace kr::worldbuild
