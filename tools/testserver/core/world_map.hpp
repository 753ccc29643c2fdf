// The test server's map: chunks of tiles in layers, each kept in the wire
// encoding the client decodes, with its content hash (libsodium's BLAKE2b)
// and its LZ form; the server's own walking rules read the same tiles. The
// small world built here is what the world role serves unless told otherwise.
#pragma once

#include "tools/testserver/core/server_records.hpp"

#include <map>
#include <tuple>

namespace kr::testserver {

// Tile flags the server's walking rules read.
inline constexpr std::uint8_t tileBlocked = 0x01;  // a wall or water: steps are refused
inline constexpr std::uint8_t tileSlide = 0x02;    // ice: a step lands one tile further
inline constexpr std::uint8_t tileTeleport = 0x04; // sends the walker to the map's target

struct ChunkKey {
    std::uint16_t cx = 0, cy = 0;
    std::uint8_t z = 0, layer = 0;
    auto tie() const { return std::tie(z, cx, cy, layer); }
    bool operator<(const ChunkKey& o) const { return tie() < o.tie(); }
    bool operator==(const ChunkKey& o) const { return tie() == o.tie(); }
    ChunkPos pos() const { return {cx, cy, z, layer}; }
};

struct ServedChunk {
    std::vector<OverlayRow> tiles;
    Bytes plain;  // the wire encoding
    Bytes packed; // its LZ form, as ChunkData carries it
    std::uint64_t hash = 0;
};

// Field table of a chunk's wire encoding: tile count as LEB128; per tile x,
// y, flags and item count as bytes, then per item its type as u16 and its
// value as LEB128.
Bytes encodeChunk(const std::vector<OverlayRow>& tiles);
// The first 8 bytes, little-endian, of the unkeyed 64-byte BLAKE2b digest.
std::uint64_t contentHashOf(const Bytes& bytes);

class WorldMap {
  public:
    // Adds or replaces a chunk layer; its data packed with matches, or as
    // literal runs only.
    void put(ChunkKey key, std::vector<OverlayRow> tiles, bool matches = true);
    void remove(ChunkKey key) { chunks_.erase(key); }
    const ServedChunk* find(ChunkKey key) const;
    const std::map<ChunkKey, ServedChunk>& chunks() const { return chunks_; }

    // The tile of layer 0 at a world position, or null.
    const OverlayRow* tileAt(int x, int y, int z) const;

    // The small world: six ground chunks of floor 7 around the start with a
    // wall, water, ice and a teleport tile; one chunk of floor 6; a roof in
    // layer 1; a chunk whose only layer is 2.
    void buildSmall();
    // A flat world of n ground chunks of floor 7, in rows of 50, for load
    // tests; their data is packed as literal runs, which is quick to make.
    void buildFlat(int n);

    Pos start{3210, 3210, 7};
    Pos teleportTarget{3250, 3250, 7};

  private:
    std::map<ChunkKey, ServedChunk> chunks_;
};

} // namespace kr::testserver
