// One floor's 32 x 32 square of tiles as every world source hands it out, and
// the decoder of the compact encoding in which the server sends chunks.
#pragma once

#include "base/bytes.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kr::world {

struct Chunk {
    struct Tile {
        std::uint8_t x = 0, y = 0; // 0 to 31
        std::uint8_t flags = 0;    // stored unchanged
        std::uint8_t itemCount = 0;
        std::uint32_t firstItem = 0; // index in items of the bottom item
    };
    struct Item {
        static constexpr std::uint16_t kTooLarge = 0xFFFF; // a server value over 16 bits
        std::uint16_t id = 0;                              // item object number, from 100
        std::uint16_t value = 0;
    };
    static constexpr int kCells = 32 * 32;

    std::vector<Tile> tiles;
    std::vector<Item> items;               // each tile's items contiguous, bottom first
    std::array<std::int16_t, kCells> grid; // tile index at cell y * 32 + x; -1 none

    Chunk() { grid.fill(-1); }

    // Makes the chunk empty, keeping the capacity of its lists.
    void clear();
    bool empty() const { return tiles.empty(); }

    // The tile at (x, y) of the chunk (0 to 31), or null.
    const Tile* tileAt(int x, int y) const {
        std::int16_t i = grid[std::size_t(y) * 32 + std::size_t(x)];
        return i < 0 ? nullptr : &tiles[std::size_t(i)];
    }
    std::span<const Item> itemsOf(const Tile& tile) const {
        return {items.data() + tile.firstItem, tile.itemCount};
    }

    // Decodes the server encoding; false leaves out empty.
    static bool readWire(kw::ByteView bytes, Chunk& out);
};

} // namespace kr::world
