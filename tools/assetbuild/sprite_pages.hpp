// Sprites of the asset builder: cutting sheet cells to their opaque bounds,
// and packing the cut sprites into 1024 x 1024 pages on shelves.
#pragma once

#include "tools/assetbuild/image.hpp"

#include <cstdint>
#include <vector>

namespace kr::assetbuild {

// A sheet cell cut to its opaque pixels; `empty` when it has none.
struct CutSprite {
    Image pixels;
    std::uint16_t offsetX = 0, offsetY = 0; // of the cut inside the cell
    bool empty = true;
};

// Cell `index` of a sheet of `columns` cells a row, each cellW x cellH; a
// cell outside the sheet reads as transparent.
CutSprite cutCell(const Image& sheet, std::uint32_t columns, std::uint32_t cellW,
                  std::uint32_t cellH, std::uint32_t index);

struct Placement {
    std::uint16_t page = 0, x = 0, y = 0;
};

// Shelf packing, tallest first (ties by width, then by order), one pixel
// between sprites; every size must be 1 to 1024 on both sides. Deterministic.
std::vector<Placement>
packSprites(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes,
            std::uint32_t& pageCount);

// Copies a sprite's pixels into a 1024 x 1024 RGBA page at (x, y).
void blit(std::vector<std::uint8_t>& page, const Image& sprite, std::uint32_t x, std::uint32_t y);

} // namespace kr::assetbuild
