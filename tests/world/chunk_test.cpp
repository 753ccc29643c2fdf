// The server chunk encoding read back from the builder's encoder and from
// damaged byte strings, and the packed keys and their hash.
#include "tools/worldbuild/lib/world_writer.hpp"
#include "world/chunk.hpp"
#include "world/keys.hpp"
#include "world/records.hpp"

#include <gtest/gtest.h>

namespace kr::world {
namespace {

using worldbuild::encodeWire;
using worldbuild::WireTile;

// Taking ints lets a test write 0x80 in braces without a cast; a value is cut to its low eight
// bits.
kw::Bytes bytesOf(std::initializer_list<int> b) {
    kw::Bytes out;
    for (int v : b) out.push_back(std::uint8_t(v));
    return out;
}

// A cell of -1 means no tile there. The grid is checked along with both lists, since a stale cell
// would point at a tile that is gone.
bool isEmpty(const Chunk& c) {
    for (std::int16_t cell : c.grid)
        if (cell != -1) return false;
    return c.tiles.empty() && c.items.empty();
}

TEST(Wire, RoundTripOfTilesAndItems) {
    std::vector<WireTile> tiles = {
        {0, 0, 0x01, {{100, 0}, {205, 3}}},
        {31, 31, 0xFF, {}},
        {5, 9, 0, {{101, 65535}, {102, 65536}, {103, 1ull << 40}, {104, 127}, {105, 128}}},
    };
    Chunk c;
    ASSERT_TRUE(Chunk::readWire(encodeWire(tiles), c));
    ASSERT_EQ(c.tiles.size(), 3u);
    const Chunk::Tile* t = c.tileAt(5, 9);
    ASSERT_NE(t, nullptr);
    auto items = c.itemsOf(*t);
    ASSERT_EQ(items.size(), 5u);
    // Values are kept in 16 bits and held at the top, not wrapped: 65535 stays, while 65536 and
    // 2^40 both become 0xFFFF.
    EXPECT_EQ(items[0].value, 0xFFFF);
    EXPECT_EQ(items[1].value, 0xFFFF);
    EXPECT_EQ(items[2].value, 0xFFFF);
    // 127 is the largest value that fits one byte of seven bits; 128 is the first to need a second
    // byte.
    EXPECT_EQ(items[3].value, 127);
    EXPECT_EQ(items[4].value, 128);
    EXPECT_EQ(c.tileAt(31, 31)->flags, 0xFF);
    EXPECT_EQ(c.tileAt(31, 31)->itemCount, 0);
    EXPECT_EQ(c.itemsOf(*c.tileAt(0, 0))[1].id, 205);
    EXPECT_EQ(c.tileAt(1, 0), nullptr);
}

TEST(Wire, FullChunkOf1024TilesIsAccepted) {
    std::vector<WireTile> tiles;
    // Counts through the cells row by row: 0 is 0,0, then 32 is 0,1 and 1023 is 31,31, so no cell
    // comes twice.
    for (int i = 0; i < 1024; ++i)
        tiles.push_back({std::uint8_t(i % 32), std::uint8_t(i / 32), 0, {}});
    Chunk c;
    EXPECT_TRUE(Chunk::readWire(encodeWire(tiles), c));
    EXPECT_EQ(c.tiles.size(), 1024u);
}

TEST(Wire, RefusalsLeaveTheChunkEmpty) {
    std::vector<WireTile> tiles1025;
    // A chunk has 32 * 32 = 1024 cells, so 1025 is the first count that is too many.
    for (int i = 0; i < 1025; ++i) tiles1025.push_back({0, 0, 0, {}});
    kw::Bytes longCount =
        bytesOf({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
    // Nine bytes of seven bits fill bits 0 to 62, which leaves the tenth room for bit 63 alone. A
    // 2 there would be bit 64.
    kw::Bytes tenthTwo = bytesOf({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02});
    // A tile takes at least four bytes: x, y, flags and item count. Three tiles therefore need 12
    // bytes after the count, and 11 are refused.
    struct Case {
        const char* what;
        kw::Bytes bytes;
    } cases[] = {
        {"empty input", {}},
        {"a byte after the empty chunk", bytesOf({0, 0})},
        {"a count of 1025", encodeWire(tiles1025)},
        {"count 3 with 11 bytes after it", bytesOf({3, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0})},
        {"a tile at x 32", encodeWire({{32, 0, 0, {}}})},
        {"a tile at y 32", encodeWire({{0, 32, 0, {}}})},
        {"a second record of one tile", encodeWire({{3, 4, 0, {}}, {3, 4, 0, {}}})},
        {"an 11-byte count", longCount},
        {"a tenth count byte of 2", tenthTwo},
        {"a missing item count", bytesOf({1, 0, 0, 0, 0x00, 0x01, 0x02, 0x03})},
        {"an item cut in its id", bytesOf({1, 0, 0, 0, 1, 100})},
        {"a value that does not end", bytesOf({1, 0, 0, 0, 1, 100, 0, 0x80})},
        {"an 11-byte value", bytesOf({1, 0, 0, 0, 1, 100, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                      0x80, 0x80, 0x80, 0x80, 0x01})},
        {"fewer tiles than counted", bytesOf({2, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        Chunk out;
        // The chunk is made dirty first, so finding it empty proves that the refusal cleared it.
        out.tiles.push_back({});
        out.grid[5] = 0;
        EXPECT_FALSE(Chunk::readWire(c.bytes, out)) << c.what;
        EXPECT_TRUE(isEmpty(out)) << c.what;
    }
    Chunk out;
    // A lone zero count is a valid chunk without tiles, unlike input with no bytes at all.
    EXPECT_TRUE(Chunk::readWire(bytesOf({0}), out));
    EXPECT_TRUE(isEmpty(out));
}

TEST(Wire, ClearKeepsCapacity) {
    Chunk c;
    ASSERT_TRUE(Chunk::readWire(encodeWire({{1, 1, 0, {{100, 1}, {101, 2}}}}), c));
    // Clearing must keep the allocated memory, so a chunk that is reused need not allocate again.
    std::size_t capacity = c.items.capacity();
    c.clear();
    EXPECT_TRUE(isEmpty(c));
    EXPECT_EQ(c.items.capacity(), capacity);
}

TEST(Keys, PackingsAndTheirFields) {
    // x is in the highest bits and the floor in the lowest eight: 1, 2, 7 gives 65538 * 256 + 7 =
    // 16777735.
    EXPECT_EQ(chunkKey(1, 2, 7), ((1ull << 16 | 2) << 8) | 7);
    // Tile keys run the other way: x in bits 0 to 19, y in 20 to 39, the floor from bit 40.
    EXPECT_EQ(tileKey(100, 200, 7), 100ull | 200ull << 20 | 7ull << 40);
    EXPECT_EQ(placementKey(65535, 65535, 15), ((65535ull << 16 | 65535) << 8) | 15);
    std::uint64_t k = tileKey(65535, 1234, 15);
    EXPECT_EQ(tileKeyX(k), 65535);
    EXPECT_EQ(tileKeyY(k), 1234);
    EXPECT_EQ(tileKeyZ(k), 15);
    // A negative coordinate cannot alias a tile of the world.
    EXPECT_EQ(tileKeyX(tileKey(-1, 5, 7)), 0xFFFFF);
    // The -1 is masked to its own 20 bits and does not spill into y.
    EXPECT_EQ(tileKeyY(tileKey(-1, 5, 7)), 5);
    EXPECT_EQ(tileKeyZ(tileKey(3, 5, 7)), 7);
    // Plain division would round -1 / 32 to 0 and put a tile west of the edge into chunk 0; this
    // rounds down instead.
    EXPECT_EQ(floorDiv(-1, 32), -1);
    EXPECT_EQ(floorDiv(-32, 32), -1);
    EXPECT_EQ(floorDiv(-33, 32), -2);
    EXPECT_EQ(floorDiv(31, 32), 0);
}

TEST(Keys, Fnv1aOfTheKeysBytes) {
    // FNV-1a 64 of eight zero bytes and of the bytes 01..08, as an independent
    // three-line Python FNV-1a gives them.
    EXPECT_EQ(kw::fnv1aKey(0), 0xa8c7f832281a39c5ull);
    // The key is hashed from its lowest byte up, so this number feeds the bytes 01 to 08 in that
    // order.
    EXPECT_EQ(kw::fnv1aKey(0x0807060504030201ull), 0x7eb5108b368a78edull);
}

TEST(FloorChange, WordsAndRefusals) {
    struct {
        const char* word;
        int kind; // -1 refused
    } cases[] = {{"down", 1},     {"north", 2}, {"south", 3}, {"southalt", 3}, {"east", 4},
                 {"eastalt", 4},  {"west", 5},  {"Down", -1}, {"down ", -1},   {"northalt", -1},
                 {"westalt", -1}, {"", -1},     {"up", -1}};
    for (const auto& c : cases) {
        // 99 is no kind in the table, so finding it afterwards shows that a refused word left the
        // output alone. Case and trailing blanks matter, and southalt and eastalt share the kind
        // of the plain word.
        std::uint8_t kind = 99;
        EXPECT_EQ(parseFloorChange(c.word, kind), c.kind >= 0) << c.word;
        EXPECT_EQ(kind, c.kind >= 0 ? c.kind : 99) << c.word;
    }
}

} // namespace
} // namespace kr::world
