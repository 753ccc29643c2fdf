// Positions of the world and their packed 64-bit keys: chunk keys, tile keys
// and placement keys, the FNV-1a hasher of maps keyed by them, and division
// that rounds towards minus infinity for chunk coordinates of tile numbers.
#pragma once

#include "base/fnv.hpp"

#include <cstddef>
#include <cstdint>

namespace kr::world {

constexpr int kChunkSize = 32;  // tiles on a side of a chunk
constexpr int kFloors = 16;     // floors 0 (highest) to 15 (deepest)
constexpr int kGroundFloor = 7; // the lowest floor above ground
constexpr int kDeepestFloor = kFloors - 1;
constexpr int kFirstUnderground = kGroundFloor + 1;
// Floors shown above and below an underground camera.
constexpr int kUndergroundReach = 2;
constexpr int kMaxCoordinate = 65535;

inline bool validTile(long long x, long long y, long long z) {
    return x >= 0 && y >= 0 && x <= kMaxCoordinate && y <= kMaxCoordinate && z >= 0 && z < kFloors;
}

// Each field is masked to its width, so that an out-of-range coordinate can
// never spill into a neighbouring field and alias another position.
constexpr std::uint64_t chunkKey(std::int64_t cx, std::int64_t cy, std::int64_t z) {
    return (((std::uint64_t(cx) & 0xFFFF) << 16 | (std::uint64_t(cy) & 0xFFFF)) << 8) |
           (std::uint64_t(z) & 0xFF);
}

constexpr int chunkKeyX(std::uint64_t key) { return int(key >> 24 & 0xFFFF); }
constexpr int chunkKeyY(std::uint64_t key) { return int(key >> 8 & 0xFFFF); }
constexpr int chunkKeyZ(std::uint64_t key) { return int(key & 0xFF); }

// 20 bits for x and y, the floor above them; a negative coordinate becomes
// 0xFFFFF, which no tile of the world has.
constexpr std::uint64_t tileKey(std::int64_t x, std::int64_t y, std::int64_t z) {
    return (std::uint64_t(x) & 0xFFFFF) | (std::uint64_t(y) & 0xFFFFF) << 20 |
           (std::uint64_t(z) & 0xFFFFFF) << 40;
}
constexpr int tileKeyX(std::uint64_t key) { return int(key & 0xFFFFF); }
constexpr int tileKeyY(std::uint64_t key) { return int(key >> 20 & 0xFFFFF); }
constexpr int tileKeyZ(std::uint64_t key) { return int(key >> 40 & 0xFFFFFF); }

// The chunk key's packing applied to tile coordinates (the creature file's
// index); x and y are 0 to 65535 wherever it is used.
constexpr std::uint64_t placementKey(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return chunkKey(x, y, z);
}

// Division rounding towards minus infinity: tile -1 lies in chunk -1.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct KeyHash {
    std::size_t operator()(std::uint64_t key) const { return std::size_t(kw::fnv1aKey(key)); }
};

} // namespace kr::world
