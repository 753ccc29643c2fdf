// Drawing the world map level by level and writing it into a pack.
#include "tools/worldbuild/lib/world_map_builder.hpp"

#include "world/minimap.hpp"
#include "world/world_map.hpp"

#include <algorithm>

namespace kr::worldbuild {

namespace {

constexpr int kSide = world::WorldMap::kBlockSide;

std::vector<std::uint8_t>& blockOf(MapBlocks& blocks, int bx, int by) {
    auto [it, added] = blocks.try_emplace({bx, by});
    if (added) it->second.assign(world::WorldMap::kBlockBytes, 255);
    return it->second;
}

std::uint8_t mostFrequent(const std::uint8_t (&c)[4]) {
    std::uint8_t best = 255;
    int bestCount = 0;
    for (int i = 0; i < 4; ++i) {
        if (c[i] == 255) continue;
        int n = int(std::count(c, c + 4, c[i]));
        if (n > bestCount) best = c[i], bestCount = n;
    }
    return best;
}

// One level from the last: each block of the last fills a quarter of a block.
MapBlocks halve(const MapBlocks& last) {
    MapBlocks next;
    for (const auto& [at, cells] : last) {
        std::vector<std::uint8_t>& into = blockOf(next, at.first >> 1, at.second >> 1);
        int ox = (at.first & 1) * kSide / 2, oy = (at.second & 1) * kSide / 2;
        for (int y = 0; y < kSide / 2; ++y) {
            for (int x = 0; x < kSide / 2; ++x) {
                const std::uint8_t* p = &cells[std::size_t(2 * y * kSide + 2 * x)];
                const std::uint8_t four[4] = {p[0], p[1], p[kSide], p[kSide + 1]};
                into[std::size_t((oy + y) * kSide + ox + x)] = mostFrequent(four);
            }
        }
    }
    std::erase_if(next, [](const auto& b) {
        return std::all_of(b.second.begin(), b.second.end(), [](std::uint8_t c) { return c == 255; });
    });
    return next;
}

} // namespace

std::vector<WorldMapFloor> drawWorldMap(const World& world, const assets::ObjectTable& objects,
                                        int levels) {
    std::map<int, MapBlocks> base;
    world.forEach([&](int x, int y, int z, const World::Tile& t) {
        std::uint8_t c = world::mapColorOf(objects, t.items);
        if (c != 255) blockOf(base[z], x / kSide, y / kSide)[std::size_t(y % kSide * kSide + x % kSide)] = c;
    });
    std::vector<WorldMapFloor> floors;
    for (auto& [z, blocks] : base) {
        WorldMapFloor f{z, {std::move(blocks)}};
        while (int(f.levels.size()) < levels) f.levels.push_back(halve(f.levels.back()));
        floors.push_back(std::move(f));
    }
    return floors;
}

kw::Bytes worldMapIndex(int levels, const std::vector<WorldMapFloor>& floors) {
    kw::Bytes out = {'K', 'R', 'W', 'M'};
    kw::appendLE(out, 1, 2);
    out.push_back(8);
    out.push_back(std::uint8_t(levels));
    out.push_back(std::uint8_t(floors.size()));
    for (const WorldMapFloor& f : floors) {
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
    if (levels < 1 || levels > 8 || floors.size() > 255) {
        error = "a world map has 1 to 8 levels and at most 255 floors";
        return false;
    }
    kw::Bytes index = worldMapIndex(levels, floors);
    if (!pack.add("worldmap/index", 0, index, {}, error)) return false;
    for (const WorldMapFloor& f : floors)
        for (int level = 0; level < int(f.levels.size()); ++level)
            for (const auto& [at, cells] : f.levels[std::size_t(level)])
                if (!pack.add(world::WorldMap::blockName(level, f.floor, at.first, at.second), 0, cells, {}, error))
                    return false;
    return true;
}

} // namespace kr::worldbuild
