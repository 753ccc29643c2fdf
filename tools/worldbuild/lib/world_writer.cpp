// The world file, wire and creature file writers. Layouts are those the
// readers in world/ document above their code; the writer puts the chunk
// data right after the header and the index at the end of the file.
#include "tools/worldbuild/lib/world_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kr::worldbuild {

using kw::appendByte;
using kw::appendLE;

// The header is 20 bytes long, with the index offset in bytes 12 to 19; writeWorldFile fills that
// field in later by position, so the two must change together.
void appendHeader(kw::Bytes& out, std::uint32_t count, std::uint64_t indexOffset,
                  std::uint16_t version, std::uint8_t form) {
    out.insert(out.end(), {'K', 'W', 'M', 'P'});
    appendLE(out, version, 2);
    appendByte(out, form);
    appendByte(out, 0);
    appendLE(out, count, 4);
    appendLE(out, indexOffset, 8);
}

// Each entry takes 20 bytes. The offset counts from the start of the file, not from the end of the
// header.
void appendIndexEntry(kw::Bytes& out, std::uint16_t cx, std::uint16_t cy, std::uint8_t floor,
                      std::uint16_t tileCount, std::uint64_t offset, std::uint32_t length) {
    appendLE(out, cx, 2);
    appendLE(out, cy, 2);
    appendByte(out, floor);
    appendByte(out, 0);
    appendLE(out, tileCount, 2);
    appendLE(out, offset, 8);
    appendLE(out, length, 4);
}

namespace {

// Counts up from 0xA0 and wraps past 0xFF, so the same length gives the same bytes each time.
void appendFiller(kw::Bytes& out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) appendByte(out, std::uint8_t(0xA0 + i));
}

} // namespace

// Optional parts follow in the order of their flag bits, lowest first, and a part whose bit is
// clear takes no space. Flags 0x03 give 2 + 1 + 2 + 5 = 10 bytes. A value without bit 0x01 is not
// written.
void appendItemRecord(kw::Bytes& out, const ItemRecord& item) {
    appendLE(out, item.id, 2);
    appendByte(out, item.flags);
    if (item.flags & 0x01) appendLE(out, item.value, 2);
    if (item.flags & 0x02) appendFiller(out, 5);
    if (item.flags & 0x04) appendFiller(out, 2);
    if (item.flags & 0x08) appendFiller(out, 2);
    if (item.flags & 0x10) {
        // The length goes before the text bytes so that a reader knows how far to go.
        appendLE(out, item.textLength, 2);
        appendFiller(out, item.textLength);
    }
    if (item.flags & 0x20) appendFiller(out, 1);
    if (item.flags & 0x40) appendFiller(out, 2);
}

void appendTileRecord(kw::Bytes& out, const TileRecord& tile) {
    appendByte(out, tile.x);
    appendByte(out, tile.y);
    appendByte(out, tile.flags);
    if (tile.flags & 0x10) appendFiller(out, 4);
    // The count has one byte. Cutting the list to the same n keeps the count and the records that
    // follow in step.
    std::size_t n = std::min<std::size_t>(tile.items.size(), 255);
    appendByte(out, std::uint8_t(n));
    for (std::size_t i = 0; i < n; ++i) appendItemRecord(out, tile.items[i]);
}

kw::Bytes chunkData(const ChunkRecord& chunk) {
    kw::Bytes out;
    for (const TileRecord& t : chunk.tiles) appendTileRecord(out, t);
    return out;
}

kw::Bytes writeWorldFile(const std::vector<ChunkRecord>& chunks) {
    kw::Bytes out;
    // The index offset isn't known until all chunk data is written, so 0 holds its place.
    appendHeader(out, std::uint32_t(chunks.size()), 0);
    kw::Bytes index;
    for (const ChunkRecord& c : chunks) {
        kw::Bytes data = chunkData(c);
        // out.size() is read before the data is appended, so it is where this chunk begins; the
        // first one begins at 20, right after the header.
        appendIndexEntry(index, c.cx, c.cy, c.floor, std::uint16_t(c.tiles.size()), out.size(),
                         std::uint32_t(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    std::uint64_t indexOffset = out.size();
    // Writes the real offset over the zero, low byte first as appendLE would. Byte 12 follows the
    // magic (4), version (2), form and zero byte (2) and count (4).
    for (int i = 0; i < 8; ++i) out[12 + i] = std::uint8_t(indexOffset >> (8 * i));
    out.insert(out.end(), index.begin(), index.end());
    return out;
}

// Unlike the world file, an item here has no flags and its value is always present, as a varint. A
// tile's items must number at most 255, because their count is one byte.
kw::Bytes encodeWire(const std::vector<WireTile>& tiles) {
    kw::Bytes out;
    kw::appendVarint(out, tiles.size());
    for (const WireTile& t : tiles) {
        appendByte(out, t.x);
        appendByte(out, t.y);
        appendByte(out, t.flags);
        appendByte(out, std::uint8_t(t.items.size()));
        for (const WireItem& item : t.items) {
            appendLE(out, item.id, 2);
            kw::appendVarint(out, item.value);
        }
    }
    return out;
}

// Copies the chunk's tiles, in their order, into wire records, so both overloads share one
// encoding.
kw::Bytes encodeWire(const world::Chunk& chunk) {
    std::vector<WireTile> tiles;
    for (const world::Chunk::Tile& t : chunk.tiles) {
        WireTile w{t.x, t.y, t.flags, {}};
        for (const world::Chunk::Item& item : chunk.itemsOf(t))
            w.items.push_back({item.id, item.value});
        tiles.push_back(std::move(w));
    }
    return encodeWire(tiles);
}

// Gives null for a tile that isn't there and never adds one.
const World::Tile* World::find(int x, int y, int z) const {
    auto it = tiles_.find(key(x, y, z));
    return it == tiles_.end() ? nullptr : &it->second;
}

void World::put(int x, int y, int z, std::uint16_t id, std::uint16_t value) {
    at(x, y, z).items.push_back({id, value});
}

std::vector<ChunkRecord> World::chunks() const {
    std::vector<ChunkRecord> out;
    forEach([&](int x, int y, int z, const Tile& tile) {
        // A chunk is 32 tiles on a side: x = 1060 lies in chunk column 33 at place 4 within it.
        std::uint16_t cx = std::uint16_t(x >> 5), cy = std::uint16_t(y >> 5);
        // Only the last record is compared, so forEach must deliver a chunk's tiles one after
        // another; otherwise a chunk would be split over several records.
        if (out.empty() || out.back().cx != cx || out.back().cy != cy || out.back().floor != z)
            out.push_back({cx, cy, std::uint8_t(z), {}});
        TileRecord t{std::uint8_t(x & 31), std::uint8_t(y & 31), tile.flags, {}};
        // Bit 0x01 is set only for a value other than 0, so an item without one takes 3 bytes
        // instead of 5.
        for (const world::Chunk::Item& item : tile.items)
            t.items.push_back({item.id, item.value, std::uint8_t(item.value ? 0x01 : 0), 0});
        out.back().tiles.push_back(std::move(t));
    });
    return out;
}

// Looks up all 1024 places row by row, so tiles are ordered by y, then x. A chunk without tiles
// comes back with empty lists.
world::Chunk World::chunk(int cx, int cy, int z) const {
    world::Chunk c;
    for (int y = cy * 32; y < cy * 32 + 32; ++y) {
        for (int x = cx * 32; x < cx * 32 + 32; ++x) {
            const Tile* t = find(x, y, z);
            if (!t) continue;
            // The last number is where this tile's items begin in the shared list, so it must be
            // taken before they are appended.
            world::Chunk::Tile rec{std::uint8_t(x & 31), std::uint8_t(y & 31), t->flags,
                                   std::uint8_t(t->items.size()), std::uint32_t(c.items.size())};
            c.items.insert(c.items.end(), t->items.begin(), t->items.end());
            // The grid holds the tile's index in c.tiles, which is the list's size just before the
            // push.
            c.grid[std::size_t(rec.y) * 32 + rec.x] = std::int16_t(c.tiles.size());
            c.tiles.push_back(rec);
        }
    }
    return c;
}

// Adds the file's tiles to what the world already holds. If a chunk can't be read, those before it
// have already been put in.
bool readWorld(const world::WorldFile& file, World& out) {
    world::Chunk c;
    for (const auto& [key, entry] : file.index()) {
        int cx = world::chunkKeyX(key), cy = world::chunkKeyY(key), z = world::chunkKeyZ(key);
        if (!file.readChunk(cx, cy, z, c)) return false;
        for (const world::Chunk::Tile& t : c.tiles) {
            // Chunk and place within it become a world position: chunk 33 and place 4 give 33 * 32
            // + 4 = 1060.
            World::Tile& tile = out.at(cx * 32 + t.x, cy * 32 + t.y, z);
            tile.flags = t.flags;
            auto items = c.itemsOf(t);
            // Assigning, not appending, makes the file's items replace those of a tile already
            // present.
            tile.items.assign(items.begin(), items.end());
        }
    }
    return true;
}

namespace {

void appendNumber(std::string& out, std::int64_t n) {
    // The longest 64-bit number takes 20 characters with its sign, so 24 are enough; to_chars adds
    // no terminator, and none is needed.
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out.append(buf, end);
}

} // namespace

std::string creatureFile(const std::vector<CreatureType>& types,
                         const std::vector<CreaturePlacement>& placements) {
    std::string out = "# creature types: T id kind look colours(4) addons 0 0 0 0 0 name\n";
    for (const CreatureType& t : types) {
        out += "T ";
        appendNumber(out, t.id);
        out += ' ' + t.word;
        // Colours are written from the lowest byte up, which undoes the packing in typeLine:
        // 0x04030201 comes out as 1 2 3 4.
        for (std::int64_t n :
             {std::int64_t(t.look), std::int64_t(t.colors & 0xFF),
              std::int64_t(t.colors >> 8 & 0xFF), std::int64_t(t.colors >> 16 & 0xFF),
              std::int64_t(t.colors >> 24), std::int64_t(t.addons)}) {
            out += ' ';
            appendNumber(out, n);
        }
        // The name comes last because it may contain blanks.
        out += " 0 0 0 0 0 " + t.name + '\n';
    }
    out += "# placements: P type x y floor facing\n";
    for (const CreaturePlacement& p : placements) {
        out += "P";
        for (std::int64_t n : {p.type, std::int64_t(p.x), std::int64_t(p.y), std::int64_t(p.z),
                               std::int64_t(p.facing)}) {
            out += ' ';
            appendNumber(out, n);
        }
        out += '\n';
    }
    return out;
}

} // namespace kr::worldbuild
