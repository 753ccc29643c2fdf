// The explored map: one colour byte for every tile the client has seen, taken
// from the topmost item with a map colour, computed from the world source in
// blocks of one chunk, cached and refilled when the source's revisions say
// the world changed; and the marks that interface modules put on the map.
#pragma once

#include "assets/object_table.hpp"
#include "world/chunk.hpp"
#include "world/lru.hpp"
#include "world/source.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kr::world {

// The explored-map colour of a stack of items, bottom first: the topmost item
// whose object has a map colour decides, that colour when it is a palette
// index (below 216), else none (255).
std::uint8_t mapColorOf(const assets::ObjectTable& objects, std::span<const Chunk::Item> items);

class Minimap {
  public:
    static constexpr std::uint8_t kNoColor = 255;
    static constexpr std::size_t kMaxOwnerMarks = 256;
    static constexpr double kRefillSeconds = 0.25;
    // Rectangles of more cells than this are refused (left empty).
    static constexpr std::uint64_t kMaxRectCells = std::uint64_t(1) << 24;

    struct Block {
        std::array<std::uint8_t, Chunk::kCells> colors; // index (y & 31) * 32 + (x & 31)
        bool present = false; // whether the source had the chunk at the fill
        std::uint64_t chunkRevision = 0, tileRevision = 0;
        double filledAt = 0;
    };
    struct Mark {
        std::int64_t id = 0;
        std::int32_t owner = 0;
        std::int32_t x = 0, y = 0, z = 0;
        std::uint8_t color = 0; // 0 to 215
        std::uint8_t edge = 0;
        std::string label;
    };

    Minimap(const assets::ObjectTable& objects, Source& source, std::size_t capacity);

    // The application sets it each frame before drawing.
    double clock = 0;
    // Raised whenever a refill changes a block; raised by every fill.
    std::uint64_t version = 1;
    std::uint64_t made = 0;
    std::size_t blocks() const { return cache_.size(); }

    // 255 for negative x or y and floors outside 0 to 15.
    std::uint8_t colorAt(int x, int y, int z);
    // out becomes w x h colours, row by row, 255 where there is none; empty
    // for a size of 0 or one beyond kMaxRectCells.
    void copyRect(int x0, int y0, int z, int w, int h, std::vector<std::uint8_t>& out);
    // The block of a chunk (cx, cy >= 0, z 0 to 15), filled or refilled as
    // needed; the reference lasts until a later call drops the block.
    Block& block(int cx, int cy, int z);

    // Adds a mark; 0 when the owner already has 256.
    std::int64_t mark(int owner, int x, int y, int z, std::uint8_t color, std::uint8_t edge,
                      std::string_view label);
    bool unmark(std::int64_t id, int owner);
    void unmarkOwner(int owner);
    // The newest mark on floor z within distance of (x, y) on both axes; 0 none.
    std::int64_t markNear(int x, int y, int z, int distance) const;
    const std::vector<Mark>& marks() const { return marks_; }

  private:
    void fill(Block& b, int cx, int cy, int z, bool counting);

    const assets::ObjectTable& objects_;
    Source& source_;
    LruCache<Block> cache_;
    Chunk scratch_;
    std::vector<Mark> marks_;
    std::int64_t nextMark_ = 1;
};

} // namespace kr::world
