// Drawing the world map level by level from a world and the object table's
// map colours.
#include "assets/object_table.hpp"
#include "tools/worldbuild/lib/world_map_builder.hpp"
#include "world/minimap.hpp"
#include "world/world_map.hpp"

#include <algorithm>

namespace kr::worldbuild {

namespace {

constexpr int kSide = world::WorldMap::kBlockSide;

// A new block starts with 255, meaning no colour, in every cell, so callers write only the cells
// they have a colour for.
std::vector<std::uint8_t>& blockOf(MapBlocks& blocks, int bx, int by) {
    auto [it, added] = blocks.try_emplace({bx, by});
    if (added) it->second.assign(world::WorldMap::kBlockBytes, 255);
    return it->second;
}

// Cells of 255 take no part in the count, so a single coloured cell wins over three blank ones.
// Only a strictly greater count replaces the best: 5, 9, 9, 5 gives 5, since 9 also occurs twice
// but comes later.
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
        // Four neighbouring blocks share one target: block (5, 4) goes into block (2, 2).
        std::vector<std::uint8_t>& into = blockOf(next, at.first >> 1, at.second >> 1);
        // An odd column fills the right half and an odd row the lower half. With a side of 256,
        // block (5, 4) starts at ox = 128, oy = 0.
        int ox = (at.first & 1) * kSide / 2, oy = (at.second & 1) * kSide / 2;
        for (int y = 0; y < kSide / 2; ++y) {
            for (int x = 0; x < kSide / 2; ++x) {
                const std::uint8_t* p = &cells[std::size_t(2 * y * kSide + 2 * x)];
                // Left to right, then top to bottom; this order decides which colour wins a tie.
                const std::uint8_t four[4] = {p[0], p[1], p[kSide], p[kSide + 1]};
                into[std::size_t((oy + y) * kSide + ox + x)] = mostFrequent(four);
            }
        }
    }
    std::erase_if(next, [](const auto& b) {
        return std::all_of(b.second.begin(), b.second.end(),
                           [](std::uint8_t c) { return c == 255; });
    });
    return next;
}

} // namespace

std::vector<WorldMapFloor> drawWorldMap(const World& world, const assets::ObjectTable& objects,
                                        int levels) {
    // Sorted by floor, so the result is in ascending floor order. A floor without a coloured tile
    // gets no entry.
    std::map<int, MapBlocks> base;
    world.forEach([&](int x, int y, int z, const World::Tile& t) {
        std::uint8_t c = world::mapColorOf(objects, t.items);
        // Testing the colour first keeps blocks without any colour from being created. With a side
        // of 256, tile (1056, 1056) goes to block (4, 4), cell 32 * 256 + 32 = 8224.
        if (c != 255)
            blockOf(base[z], x / kSide, y / kSide)[std::size_t(y % kSide * kSide + x % kSide)] = c;
    });
    std::vector<WorldMapFloor> floors;
    for (auto& [z, blocks] : base) {
        WorldMapFloor f{z, {std::move(blocks)}};
        while (int(f.levels.size()) < levels) f.levels.push_back(halve(f.levels.back()));
        floors.push_back(std::move(f));
    }
    return floors;
}

} // namespace kr::worldbuild
