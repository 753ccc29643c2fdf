// Writers of the world's file forms: world files (`KWMP`), the server's chunk
// encoding and creature files, from records or from a sparse model of tiles.
// The raw pieces (header, index entry, tile record) are public so that tests
// can put damaged files together.
#pragma once

#include "base/bytes.hpp"
#include "world/chunk.hpp"
#include "world/world_file.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kr::worldbuild {

// Item flags of the world file: 0x01 announces the value; the other parts are
// filled with deterministic filler (0x10 with textLength bytes).
struct ItemRecord {
    std::uint16_t id = 0;
    std::uint16_t value = 0;
    std::uint8_t flags = 0;
    std::uint16_t textLength = 0;
};

struct TileRecord {
    std::uint8_t x = 0, y = 0, flags = 0; // flags & 0x10 writes four filler bytes
    std::vector<ItemRecord> items;
};

struct ChunkRecord {
    std::uint16_t cx = 0, cy = 0;
    std::uint8_t floor = 0;
    std::vector<TileRecord> tiles;
};

void appendHeader(kw::Bytes& out, std::uint32_t count, std::uint64_t indexOffset,
                  std::uint16_t version = 1, std::uint8_t form = 5);
void appendIndexEntry(kw::Bytes& out, std::uint16_t cx, std::uint16_t cy, std::uint8_t floor,
                      std::uint16_t tileCount, std::uint64_t offset, std::uint32_t length);
void appendItemRecord(kw::Bytes& out, const ItemRecord& item);
void appendTileRecord(kw::Bytes& out, const TileRecord& tile);
kw::Bytes chunkData(const ChunkRecord& chunk);

// A whole file: header, chunk data in the given order, the index last.
kw::Bytes writeWorldFile(const std::vector<ChunkRecord>& chunks);

// The server encoding; item values above 16 bits are allowed here.
struct WireItem {
    std::uint16_t id = 0;
    std::uint64_t value = 0;
};
struct WireTile {
    std::uint8_t x = 0, y = 0, flags = 0;
    std::vector<WireItem> items;
};
kw::Bytes encodeWire(const std::vector<WireTile>& tiles);
kw::Bytes encodeWire(const world::Chunk& chunk);

// A sparse world, tile by tile: what a builder fills and writes out.
class World {
  public:
    struct Tile {
        std::uint8_t flags = 0;
        std::vector<world::Chunk::Item> items; // bottom first
    };

    Tile& at(int x, int y, int z) { return tiles_[key(x, y, z)]; }
    const Tile* find(int x, int y, int z) const;
    // Puts an item on top of a tile's stack.
    void put(int x, int y, int z, std::uint16_t id, std::uint16_t value = 0);
    // Removes a tile and its items.
    void erase(int x, int y, int z) { tiles_.erase(key(x, y, z)); }
    std::size_t size() const { return tiles_.size(); }

    // Chunks in key order, tiles row by row; values written when not 0.
    std::vector<ChunkRecord> chunks() const;
    kw::Bytes worldFile() const { return writeWorldFile(chunks()); }
    // The chunk as a reader of the world file would give it.
    world::Chunk chunk(int cx, int cy, int z) const;

    template <class F>
    void forEach(F f) const {
        for (const auto& [k, tile] : tiles_) f(keyX(k), keyY(k), keyZ(k), tile);
    }

  private:
    // Ordered by floor, then chunk, then row, then column.
    static std::uint64_t key(int x, int y, int z) {
        std::uint64_t ux = std::uint64_t(x) & 0xFFFF, uy = std::uint64_t(y) & 0xFFFF;
        return (std::uint64_t(z) & 15) << 32 | (ux >> 5) << 21 | (uy >> 5) << 10 | (uy & 31) << 5 |
               (ux & 31);
    }
    static int keyX(std::uint64_t k) { return int((k >> 21 & 0x7FF) << 5 | (k & 31)); }
    static int keyY(std::uint64_t k) { return int((k >> 10 & 0x7FF) << 5 | (k >> 5 & 31)); }
    static int keyZ(std::uint64_t k) { return int(k >> 32 & 15); }
    std::map<std::uint64_t, Tile> tiles_;
};

// Every chunk of a world file back into a sparse world; false when a chunk
// of its index does not read.
bool readWorld(const world::WorldFile& file, World& out);

// A creature file from types and placements.
struct CreatureType {
    std::int64_t id = 0;
    std::string word = "wild"; // the kind word; read and not used by the client
    std::uint16_t look = 0;
    std::uint32_t colors = 0;
    std::uint8_t addons = 0;
    std::string name;
};
struct CreaturePlacement {
    std::int64_t type = 0;
    int x = 0, y = 0, z = 0;
    int facing = 2;
};
std::string creatureFile(const std::vector<CreatureType>& types,
                         const std::vector<CreaturePlacement>& placements);

} // namespace kr::worldbuild
