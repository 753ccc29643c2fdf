// The server's chunk encoding (all integers little-endian):
//
//   tile count n    LEB128, at most 1024; at least 4 x n bytes must follow
//   n tile records  byte x (0-31), byte y (0-31), byte flags, byte item count m,
//                   then m items
//   item            u16 item id, then its value as LEB128 (65536 or more is
//                   stored as 0xFFFF)
//
// No bytes may follow the last tile, and no tile may appear twice.
#include "world/chunk.hpp"

namespace kr::world {

void Chunk::clear() {
    tiles.clear();
    items.clear();
    grid.fill(-1);
}

namespace {

constexpr std::uint64_t kMaxWireTiles = 1024;

bool readWireTile(kw::Reader& in, Chunk& out) {
    Chunk::Tile tile;
    tile.x = in.readU8();
    tile.y = in.readU8();
    tile.flags = in.readU8();
    tile.itemCount = in.readU8();
    tile.firstItem = std::uint32_t(out.items.size());
    for (unsigned i = 0; i < tile.itemCount && !in.failed(); ++i) {
        Chunk::Item item;
        item.id = in.readU16();
        std::uint64_t value = in.readLeb128();
        item.value = value > 0xFFFF ? Chunk::Item::kTooLarge : std::uint16_t(value);
        out.items.push_back(item);
    }
    if (in.failed() || tile.x >= 32 || tile.y >= 32) return false;
    std::int16_t& cell = out.grid[std::size_t(tile.y) * 32 + tile.x];
    if (cell >= 0) return false;
    cell = std::int16_t(out.tiles.size());
    out.tiles.push_back(tile);
    return true;
}

} // namespace

bool Chunk::readWire(kw::ByteView bytes, Chunk& out) {
    out.clear();
    kw::Reader in(bytes);
    std::uint64_t n = in.readLeb128();
    bool ok = !in.failed() && n <= kMaxWireTiles && in.left() >= 4 * n;
    if (ok) out.tiles.reserve(std::size_t(n));
    for (std::uint64_t i = 0; ok && i < n; ++i) ok = readWireTile(in, out);
    if (ok && in.atEnd()) return true;
    out.clear();
    return false;
}

} // namespace kr::world
