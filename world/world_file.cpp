// Reader of the world file. All integers are little-endian.
//
// Header, 20 bytes:
//   0  4  magic "KWMP"
//   4  2  u16 version, 1
//   6  1  byte, 5
//   7  1  ignored
//   8  4  u32 chunk count n
//   12 8  u64 offset of the index
// Index, n entries of 20 bytes at the index offset:
//   0 u16 cx, 2 u16 cy, 4 byte floor, 5 ignored, 6 u16 tile count,
//   8 u64 offset of the chunk data, 16 u32 length of the chunk data
// Chunk data: tile records until the length is used up:
//   byte x, byte y, byte flags, 4 ignored bytes only when flags & 0x10,
//   byte item count m, m item records
// Item record: u16 id, byte item flags, then the parts the flags announce, in
// this order: 0x01 u16 value; 0x02 5 bytes; 0x04 2 bytes; 0x08 2 bytes;
// 0x10 u16 length L and L bytes; 0x20 1 byte; 0x40 2 bytes; 0x80 nothing.
#include "world/world_file.hpp"

#include <algorithm>
#include <charconv>

namespace kr::world {

namespace {

constexpr std::uint64_t kHeaderSize = 20;
constexpr std::uint64_t kEntrySize = 20;
constexpr int kMaxFileTiles = 32767; // the grid holds 16-bit indices

std::string decimal(std::uint64_t n) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    return std::string(buf, end);
}

// Skips the ignored parts an item's flags announce; the value comes first.
void readItemParts(kw::Reader& in, std::uint8_t flags, Chunk::Item& item) {
    if (flags & 0x01) item.value = in.readU16();
    if (flags & 0x02) in.skip(5);
    if (flags & 0x04) in.skip(2);
    if (flags & 0x08) in.skip(2);
    if (flags & 0x10) in.skip(in.readU16());
    if (flags & 0x20) in.skip(1);
    if (flags & 0x40) in.skip(2);
}

bool readFileTile(kw::Reader& in, Chunk& out) {
    Chunk::Tile tile;
    tile.x = in.readU8();
    tile.y = in.readU8();
    tile.flags = in.readU8();
    if (tile.flags & 0x10) in.skip(4);
    tile.itemCount = in.readU8();
    tile.firstItem = std::uint32_t(out.items.size());
    for (unsigned i = 0; i < tile.itemCount && !in.failed(); ++i) {
        Chunk::Item item;
        item.id = in.readU16();
        readItemParts(in, in.readU8(), item);
        out.items.push_back(item);
    }
    if (in.failed() || tile.x >= 32 || tile.y >= 32 || out.tiles.size() >= kMaxFileTiles)
        return false;
    out.grid[std::size_t(tile.y) * 32 + tile.x] = std::int16_t(out.tiles.size());
    out.tiles.push_back(tile);
    return true;
}

} // namespace

bool readChunkData(kw::ByteView data, std::size_t tileHint, Chunk& out) {
    out.clear();
    out.tiles.reserve(std::min(tileHint, data.size() / 4));
    kw::Reader in(data);
    while (!in.atEnd()) {
        if (!readFileTile(in, out)) {
            out.clear();
            return false;
        }
    }
    return true;
}

bool WorldFile::open(std::string_view path, std::string& error) {
    index_.clear();
    bytes_ = {};
    if (!file_.open(path) || file_.size() < kHeaderSize) {
        file_.close();
        error = "cannot open the map " + std::string(path);
        return false;
    }
    bytes_ = file_.bytes();
    return readIndex(path, error);
}

bool WorldFile::openBytes(kw::ByteView bytes, std::string_view name, std::string& error) {
    index_.clear();
    file_.close();
    bytes_ = bytes;
    if (bytes.size() < kHeaderSize) {
        bytes_ = {};
        error = "cannot open the map " + std::string(name);
        return false;
    }
    return readIndex(name, error);
}

bool WorldFile::readIndex(std::string_view name, std::string& error) {
    kw::Reader in(bytes_);
    if (kw::asText(in.readSpan(4)) != "KWMP") {
        error = std::string(name) + " is not a world file";
        return false;
    }
    std::uint16_t version = in.readU16();
    std::uint8_t form = in.readU8();
    in.skip(1);
    std::uint64_t n = in.readU32();
    std::uint64_t indexOffset = in.readU64();
    if (version != 1 || form != 5) {
        error = "world file version " + decimal(version) + " is not the one this reader knows";
        return false;
    }
    // Both sides of each comparison stay within 64 bits: n < 2^32, so n x 20
    // cannot overflow, and each subtraction is made only once it is known
    // not to go below zero.
    const std::uint64_t size = bytes_.size();
    if (indexOffset > size || n * kEntrySize > size - indexOffset) {
        if (n == 0) return true;
        error = "world file has a broken index";
        return false;
    }
    index_.reserve(std::size_t(n));
    kw::Reader entries(bytes_.data() + indexOffset, std::size_t(n * kEntrySize));
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint16_t cx = entries.readU16(), cy = entries.readU16();
        std::uint8_t floor = entries.readU8();
        entries.skip(1);
        Entry e;
        e.tileCount = entries.readU16();
        e.offset = entries.readU64();
        e.length = entries.readU32();
        if (e.offset > size || e.length > size - e.offset) {
            error = "world file has a chunk outside the file";
            return false;
        }
        index_[chunkKey(cx, cy, floor)] = e;
    }
    return true;
}

bool WorldFile::readChunk(int cx, int cy, int z, Chunk& out) const {
    out.clear();
    if (cx < 0 || cy < 0 || cx > 0xFFFF || cy > 0xFFFF || z < 0 || z >= kFloors) return false;
    auto it = index_.find(chunkKey(cx, cy, z));
    if (it == index_.end()) return false;
    const Entry& e = it->second;
    kw::ByteView data = bytes_.subspan(std::size_t(e.offset), e.length);
    return readChunkData(data, e.tileCount, out);
}

} // namespace kr::world
