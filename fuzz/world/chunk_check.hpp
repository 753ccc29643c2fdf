// What every decoded chunk must satisfy, checked by the fuzz targets: a
// refused chunk is empty; an accepted one has each tile's items inside the
// item list, contiguous in tile order, and a grid that points at its tiles.
#pragma once

#include "world/chunk.hpp"

#include <cstdlib>

namespace kr::world::fuzz {

inline void check(bool ok, const Chunk& c) {
    if (!ok) {
        if (!c.tiles.empty() || !c.items.empty()) std::abort();
        for (std::int16_t cell : c.grid)
            if (cell != -1) std::abort();
        return;
    }
    std::size_t next = 0;
    for (const Chunk::Tile& t : c.tiles) {
        if (t.x >= 32 || t.y >= 32 || t.firstItem != next) std::abort();
        next += t.itemCount;
        if (next > c.items.size()) std::abort();
    }
    if (next != c.items.size()) std::abort();
    for (int i = 0; i < Chunk::kCells; ++i) {
        std::int16_t cell = c.grid[std::size_t(i)];
        if (cell < 0) continue;
        if (std::size_t(cell) >= c.tiles.size()) std::abort();
        const Chunk::Tile& t = c.tiles[std::size_t(cell)];
        if (t.y * 32 + t.x != i) std::abort();
    }
}

} // namespace kr::world::fuzz
