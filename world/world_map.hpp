// The world map: the whole world drawn in advance, per floor and at several
// levels of detail, in blocks of 256 x 256 colour bytes inside a pack file.
// Blocks are read when first asked for and the most recent ones kept.
#pragma once

#include "base/pack.hpp"
#include "world/lru.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::world {

class WorldMap {
  public:
    static constexpr int kBlockSide = 256;
    static constexpr std::size_t kBlockBytes = 256 * 256;
    static constexpr std::uint64_t kMaxRectCells = std::uint64_t(1) << 24;

    struct IndexEntry {
        std::uint8_t floor = 0;
        std::array<std::int16_t, 4> numbers{}; // kept unchanged; the client reads nothing from them
    };

    // No pack, 4 levels, not loaded; a capacity of 0 counts as 1.
    explicit WorldMap(std::size_t capacity = 256) : cache_(capacity) {}

    // Opens the pack and reads its index entry "worldmap/index".
    bool open(std::string_view path, std::string& error);
    // Parses an index; on false nothing changes.
    bool readIndex(kw::ByteView bytes);
    // out becomes w x h bytes of that level and floor, 255 where nothing is
    // drawn; empty for a size of 0 or one beyond kMaxRectCells.
    void copyRect(int level, int floor, int x0, int y0, int w, int h,
                  std::vector<std::uint8_t>& out);
    // The cached or freshly read block; empty when the pack has none.
    const std::vector<std::uint8_t>& block(int level, int floor, int bx, int by);
    static std::string blockName(int level, int floor, int bx, int by);

    bool loaded() const { return loaded_; }
    int levels() const { return levels_; }
    const std::vector<IndexEntry>& entries() const { return entries_; }
    std::uint64_t pieces() const { return pieces_; }

  private:
    kw::PackReader pack_;
    int levels_ = 4;
    std::vector<IndexEntry> entries_;
    bool loaded_ = false;
    std::uint64_t pieces_ = 0;
    LruCache<std::vector<std::uint8_t>> cache_;
};

// The number of doublings from 1 up to tiles per cell: 1 gives level 0, 2
// level 1, 3 or 4 level 2, and so on.
int worldMapLevel(int tilesPerCell);

} // namespace kr::world
