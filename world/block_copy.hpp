// Copying a rectangle of cells out of square blocks of cells, shared by the
// explored map (blocks of 32) and the world map (blocks of 256): block rows
// and columns are found rounding towards minus infinity, negative ones are
// skipped, and so are those past the last block that can hold anything.
#pragma once

#include "world/keys.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kr::world {

// out becomes w x h cells of `fill`; empty for a size of 0 or above `limit`.
inline bool sizeRect(int w, int h, std::uint64_t limit, std::uint8_t fill,
                     std::vector<std::uint8_t>& out) {
    std::uint64_t cells = std::uint64_t(std::max(w, 0)) * std::uint64_t(std::max(h, 0));
    out.assign(cells <= limit ? std::size_t(cells) : 0, fill);
    return !out.empty();
}

// blockAt (bx, by) gives the block's side x side cells row by row, or null.
template <class BlockAt>
void copyBlocks(int x0, int y0, int w, int h, std::int64_t side, std::int64_t lastBlock,
                std::vector<std::uint8_t>& out, BlockAt blockAt) {
    const std::int64_t xe = std::int64_t(x0) + w, ye = std::int64_t(y0) + h; // exclusive
    const std::int64_t bx0 = std::max<std::int64_t>(floorDiv(x0, side), 0);
    const std::int64_t bx1 = std::min<std::int64_t>(floorDiv(xe - 1, side), lastBlock);
    const std::int64_t by0 = std::max<std::int64_t>(floorDiv(y0, side), 0);
    const std::int64_t by1 = std::min<std::int64_t>(floorDiv(ye - 1, side), lastBlock);
    for (std::int64_t by = by0; by <= by1; ++by) {
        for (std::int64_t bx = bx0; bx <= bx1; ++bx) {
            const std::uint8_t* b = blockAt(bx, by);
            if (!b) continue;
            std::int64_t cx0 = std::max(bx * side, std::int64_t(x0)),
                         cx1 = std::min(bx * side + side, xe);
            std::int64_t cy0 = std::max(by * side, std::int64_t(y0)),
                         cy1 = std::min(by * side + side, ye);
            for (std::int64_t y = cy0; y < cy1; ++y)
                std::memcpy(&out[std::size_t((y - y0) * w + (cx0 - x0))],
                            b + (y - by * side) * side + (cx0 - bx * side), std::size_t(cx1 - cx0));
        }
    }
}

} // namespace kr::world
