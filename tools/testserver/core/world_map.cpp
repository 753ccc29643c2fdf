// Chunks of the test server's map: their wire encoding, content hash and LZ
// form, and the small world with the tiles its walking rules need.
#include "tools/testserver/core/world_map.hpp"

#include "tools/testserver/core/lz.hpp"

#include <sodium.h>

namespace kr::testserver {

namespace {

// Turns lists of tiles into the forms a client is served and builds two ready-made worlds from
// generated ground. Both builders pass their tiles to put, the one place where wire bytes, packed
// form and hash are derived, so the three agree with the tiles they came from. Walking rules query
// those same tiles through tileAt.
constexpr std::uint16_t groundItem = 102, wallItem = 1050, waterItem = 490, iceItem = 670,
                        portalItem = 1387, roofItem = 1200;

// Takes coordinates inside a chunk, 0 to 31, not world positions. The item value varies from 0 to
// 4 by place: x 10, y 6 gives 76 % 5 = 1.
OverlayRow ground(int x, int y, std::uint16_t item = groundItem, std::uint8_t flags = 0) {
    OverlayRow t;
    t.x = static_cast<std::uint8_t>(x), t.y = static_cast<std::uint8_t>(y), t.flags = flags;
    t.items.push_back({item, static_cast<std::uint64_t>((x * 7 + y) % 5), 0});
    return t;
}

std::vector<OverlayRow> fullGround(int cx, int cy) {
    std::vector<OverlayRow> tiles;
    tiles.reserve(1024);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            OverlayRow t = ground(x, y);
            // Chunk numbers shift the pattern: in chunk 100, 100 the sum starts at 200, so the
            // first stone lies where x + y is 9, as 209 is 19 * 11.
            if ((x + y + cx + cy) % 11 == 0) t.items.push_back({2100, 3, 0}); // a stone on top
            tiles.push_back(std::move(t));
        }
    return tiles;
}

} // namespace

// Keeps the order of tiles and items, so the same tiles in another order give other bytes and
// another hash. A tile's item count has one byte, which limits it to 255 items.
Bytes encodeChunk(const std::vector<OverlayRow>& tiles) {
    Out o;
    o.num(tiles.size());
    for (const OverlayRow& t : tiles) {
        o.u8(t.x).u8(t.y).u8(t.flags).u8(t.items.size());
        for (const TileItemRow& item : t.items) o.u16(item.type).num(item.value);
    }
    return o.bytes;
}

std::uint64_t contentHashOf(const Bytes& bytes) {
    std::uint8_t digest[64];
    crypto_generichash(digest, sizeof digest, bytes.data(), bytes.size(), nullptr, 0);
    std::uint64_t h = 0;
    // Assembled by shifts, so the result is the same on any host: a digest starting 01 02 ends the
    // number in 0x0201.
    for (int i = 0; i < 8; ++i) h |= std::uint64_t(digest[i]) << (8 * i);
    return h;
}

void WorldMap::put(ChunkKey key, std::vector<OverlayRow> tiles, bool matches) {
    ServedChunk& c = chunks_[key];
    c.tiles = std::move(tiles);
    // Encodes the stored copy, since the parameter has been moved from. The hash below covers
    // these plain bytes, so the choice of packing does not change it.
    c.plain = encodeChunk(c.tiles);
    c.packed = matches ? lzPack(c.plain.data(), c.plain.size())
                       : lzLiterals(c.plain.data(), c.plain.size());
    c.hash = contentHashOf(c.plain);
}

const ServedChunk* WorldMap::find(ChunkKey key) const {
    auto it = chunks_.find(key);
    return it == chunks_.end() ? nullptr : &it->second;
}

const OverlayRow* WorldMap::tileAt(int x, int y, int z) const {
    if (x < 0 || y < 0 || z < 0) return nullptr;
    // World position 3212 splits into chunk 100 (3212 >> 5) and tile 12 (3212 & 31).
    const ServedChunk* c =
        find({static_cast<std::uint16_t>(x >> 5), static_cast<std::uint16_t>(y >> 5),
              static_cast<std::uint8_t>(z), 0});
    if (!c) return nullptr;
    for (const OverlayRow& t : c->tiles)
        if (t.x == (x & 31) && t.y == (y & 31)) return &t;
    return nullptr;
}

void WorldMap::buildSmall() {
    for (int cy = 100; cy <= 101; ++cy)
        for (int cx = 100; cx <= 102; ++cx) {
            std::vector<OverlayRow> tiles = fullGround(cx, cy);
            if (cx == 100 && cy == 100) {
                for (OverlayRow& t : tiles) {
                    // Each replacement keeps x and y, so the later tests still hold, and it drops
                    // any stone. The start is tile 10, 10 here: the wall stands two tiles east,
                    // ice two tiles north and the teleport four.
                    if (t.x == 12) t = ground(t.x, t.y, wallItem, tileBlocked); // x 3212
                    if (t.y == 14 && t.x < 12) t = ground(t.x, t.y, waterItem, tileBlocked);
                    if (t.y == 8 && t.x == 10) t = ground(t.x, t.y, iceItem, tileSlide);
                    if (t.y == 6 && t.x == 10) t = ground(t.x, t.y, portalItem, tileTeleport);
                }
            }
            put({std::uint16_t(cx), std::uint16_t(cy), 7, 0}, std::move(tiles));
        }
    // Just three tiles: tileAt returns null for the rest of this chunk, and a walk there is
    // refused.
    put({100, 100, 6, 0}, {ground(9, 9), ground(10, 9), ground(11, 9)});
    std::vector<OverlayRow> roof;
    for (int x = 0; x < 8; ++x) roof.push_back(ground(x, 0, roofItem));
    put({101, 100, 7, 1}, std::move(roof));
    put({102, 101, 7, 2}, {ground(5, 5, roofItem)});
}

void WorldMap::buildFlat(int n) {
    for (int i = 0; i < n; ++i) {
        // Chunk 120 lands at cx 120, cy 102. Nothing is cleared first, so other chunks already in
        // the map stay.
        int cx = 100 + i % 50, cy = 100 + i / 50;
        put({std::uint16_t(cx), std::uint16_t(cy), 7, 0}, fullGround(cx, cy), false);
    }
}

} // namespace kr::testserver
