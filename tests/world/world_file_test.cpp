// World files from the builder and damaged copies of them: which open, which
// are refused with which text, and what readChunk makes of each chunk datum.
#include "tools/worldbuild/lib/world_writer.hpp"
#include "world/world_file.hpp"
#include "world_test_util.hpp"

#include <gtest/gtest.h>

namespace kr::world {
namespace {

using namespace worldbuild;

// A file of one chunk (cx 3, cy 4, floor 7) whose data is `data`.
kw::Bytes oneChunkFile(const kw::Bytes& data, std::uint16_t tileCount = 1) {
    // The data goes straight after the 20-byte header, so the chunk offset is 20 and the index
    // starts at 20 + data.size(). The one index entry ends the file, and the damage cases below
    // count back from there.
    kw::Bytes out;
    appendHeader(out, 1, 20 + data.size());
    out.insert(out.end(), data.begin(), data.end());
    appendIndexEntry(out, 3, 4, 7, tileCount, 20, std::uint32_t(data.size()));
    return out;
}

kw::Bytes tileBytes(const TileRecord& t) {
    kw::Bytes out;
    appendTileRecord(out, t);
    return out;
}

TEST(WorldFile, OpensWhatTheBuilderWrites) {
    // Chunks are 32 tiles wide: 100 >> 5 is 3 and 131 >> 5 is 4, so these puts fall in chunks (3,
    // 3, 7), (4, 3, 7) and (3, 3, 8), hence the three counted below.
    World w;
    w.put(100, 100, 7, 102);
    w.put(100, 100, 7, 205, 7);
    w.put(131, 99, 7, 103);
    w.put(100, 100, 8, 110);
    WorldFile f;
    std::string error;
    kw::Bytes bytes = w.worldFile();
    ASSERT_TRUE(f.openBytes(bytes, "w", error)) << error;
    EXPECT_EQ(f.chunkCount(), 3u);
    Chunk c;
    ASSERT_TRUE(f.readChunk(3, 3, 7, c));
    // tileAt takes coordinates inside the chunk: 100 & 31 is 4.
    const Chunk::Tile* t = c.tileAt(100 & 31, 100 & 31);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->itemCount, 2);
    EXPECT_EQ(c.itemsOf(*t)[0].id, 102);
    // Item 102 was put without a value and has to read back as 0.
    EXPECT_EQ(c.itemsOf(*t)[0].value, 0);
    EXPECT_EQ(c.itemsOf(*t)[1].value, 7);
    EXPECT_TRUE(f.readChunk(4, 3, 7, c));
    EXPECT_TRUE(f.readChunk(3, 3, 8, c));
    EXPECT_FALSE(f.readChunk(3, 3, 6, c));
    for (auto [cx, cy, z] :
         {std::array{-1, 3, 7}, {3, -1, 7}, {3, 3, -1}, {3, 3, 16}, {65536, 3, 7}}) {
        // A stale tile goes in before each call, so the test sees that a refused read also empties
        // the chunk it was given. 65536 is one more than 16 bits can hold.
        c.tiles.push_back({});
        EXPECT_FALSE(f.readChunk(cx, cy, z, c));
        EXPECT_TRUE(c.tiles.empty());
    }
}

TEST(WorldFile, OpenFailuresAndTheirTexts) {
    test::TempDir dir;
    kw::Bytes good = oneChunkFile(tileBytes({1, 2, 0, {{100}}}));
    // Overwrites bytes of a copy from offset `at` on, so `good` stays whole for the next case.
    auto patched = [&](std::size_t at, std::initializer_list<int> b) {
        kw::Bytes out = good;
        for (int v : b) out[at++] = std::uint8_t(v);
        return out;
    };
    // The header alone, without data or index. The count at byte 8 was 1, so clearing its low byte
    // makes it 0, and the index offset must then not matter.
    kw::Bytes count0(good.begin(), good.begin() + 20);
    count0[8] = 0;
    for (int i = 12; i < 20; ++i) count0[i] = 0xEE;               // garbage index offset
    kw::Bytes manyEntries = patched(8, {0x00, 0x00, 0x00, 0x10}); // n = 2^28
    // Only the top byte of the little-endian offset is set, which makes it 2^63.
    kw::Bytes hugeIndexOffset = patched(12, {0, 0, 0, 0, 0, 0, 0, 0x80});
    // The last four bytes of the file are the length field of its only index entry, written here
    // low byte first.
    auto withLength = [&](std::uint64_t length) {
        kw::Bytes out = good;
        for (int i = 0; i < 4; ++i) out[out.size() - 4 + i] = std::uint8_t(length >> (8 * i));
        return out;
    };
    // The chunk starts at 20, so a length of good.size() - 20 reaches exactly the end of the file
    // and one more byte is too many. The exact length also covers the index entry, and the file is
    // still expected to open.
    kw::Bytes pastEnd = withLength(good.size() - 20 + 1);
    kw::Bytes toTheEnd = withLength(good.size() - 20);
    kw::Bytes offsetOverflow = good;
    // The eight bytes before the length are the chunk's offset. At 2^64 - 1, offset plus length
    // wraps in 64 bits to a small number, so a plain sum would pass the bounds check.
    for (int i = 0; i < 8; ++i) offsetOverflow[offsetOverflow.size() - 12 + i] = 0xFF;
    struct Case {
        const char* what;
        kw::Bytes bytes;
        const char* error; // null: opens; "$" stands for the path
    } cases[] = {
        {"19 bytes", kw::Bytes(good.begin(), good.begin() + 19), "cannot open the map $"},
        {"empty file", {}, "cannot open the map $"},
        {"another magic", patched(0, {'K', 'W', 'M', 'Q'}), "$ is not a world file"},
        {"version 2", patched(4, {2, 0}), "world file version 2 is not the one this reader knows"},
        {"version 1, byte 6 is 4", patched(6, {4}),
         "world file version 1 is not the one this reader knows"},
        {"count 0, index offset anywhere", count0, nullptr},
        {"index runs past the end", manyEntries, "world file has a broken index"},
        {"index offset past the end", hugeIndexOffset, "world file has a broken index"},
        {"chunk ends one byte past the end", pastEnd, "world file has a chunk outside the file"},
        {"chunk offset near 2^64", offsetOverflow, "world file has a chunk outside the file"},
        {"chunk ends exactly at the end", toTheEnd, nullptr},
    };
    for (const Case& c : cases) {
        std::string path = dir.write("case.kwmp", c.bytes);
        WorldFile f;
        std::string error;
        bool ok = f.open(path, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.what << ": " << error;
        if (c.error) {
            std::string expected = c.error;
            // The path lies in the temporary folder and is known only at run time, so the marker
            // is replaced here.
            if (auto at = expected.find('$'); at != std::string::npos)
                expected.replace(at, 1, path);
            EXPECT_EQ(error, expected) << c.what;
            EXPECT_EQ(f.chunkCount(), 0u) << c.what;
        }
    }
    // A file that does not exist gives the same text as one shorter than a header.
    WorldFile f;
    std::string error;
    EXPECT_FALSE(f.open(dir.file("missing.kwmp"), error));
    EXPECT_EQ(error, "cannot open the map " + dir.file("missing.kwmp"));
}

TEST(WorldFile, ChunkThatEndsExactlyAtTheFileEnd) {
    // The data sits at the very end, after the index.
    kw::Bytes data = tileBytes({0, 0, 0, {}});
    kw::Bytes file;
    // The index follows the header at 20, and its single 20-byte entry puts the data at 40, where
    // the last chunk byte is also the last byte of the file.
    appendHeader(file, 1, 20);
    appendIndexEntry(file, 0, 0, 7, 1, 40, std::uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    WorldFile f;
    std::string error;
    ASSERT_TRUE(f.openBytes(file, "x", error)) << error;
    Chunk c;
    EXPECT_TRUE(f.readChunk(0, 0, 7, c));
    EXPECT_EQ(c.tiles.size(), 1u);
}

TEST(WorldFile, ALaterIndexEntryReplacesAnEarlierOne) {
    kw::Bytes a = tileBytes({1, 1, 0, {{100}}}), b = tileBytes({2, 2, 0, {{101}}});
    kw::Bytes file;
    appendHeader(file, 2, 20 + a.size() + b.size());
    file.insert(file.end(), a.begin(), a.end());
    file.insert(file.end(), b.begin(), b.end());
    // Both entries name chunk (5, 5, 7) but point at different data: the first at tile (1, 1), the
    // second at tile (2, 2). Only the second tile may be found afterwards.
    appendIndexEntry(file, 5, 5, 7, 1, 20, std::uint32_t(a.size()));
    appendIndexEntry(file, 5, 5, 7, 1, 20 + a.size(), std::uint32_t(b.size()));
    WorldFile f;
    std::string error;
    ASSERT_TRUE(f.openBytes(file, "x", error));
    Chunk c;
    ASSERT_TRUE(f.readChunk(5, 5, 7, c));
    EXPECT_EQ(c.tileAt(1, 1), nullptr);
    ASSERT_NE(c.tileAt(2, 2), nullptr);
}

TEST(WorldFile, ChunkData) {
    // The flags under test sit on the first item, and item 301 follows it. If the reader skipped
    // too few or too many bytes for an optional part, 301 and its value 4 would not come out
    // right.
    auto flagged = [](std::uint8_t flags, std::uint16_t textLength = 0) {
        return tileBytes({0, 0, 0, {{300, 9, flags, textLength}, {301, 4, 0x01}}});
    };
    kw::Bytes dup = tileBytes({0, 0, 0, {{100}}});
    kw::Bytes second = tileBytes({0, 0, 0, {{101, 6, 0x01}}});
    dup.insert(dup.end(), second.begin(), second.end());
    kw::Bytes cutItem = tileBytes({0, 0, 0, {{100, 5, 0x01}}});
    cutItem.pop_back();
    kw::Bytes longText = tileBytes({0, 0, 0, {{300, 0, 0x10, 4}}});
    longText[7] = 5; // the 0x10 part announces 5 bytes where 4 follow
    kw::Bytes trailing = tileBytes({0, 0, 0, {}});
    // One byte after a whole record starts a second record that ends before its item count.
    trailing.push_back(0);
    struct Case {
        const char* what;
        kw::Bytes data;
        bool ok;
        int id, value; // the top item of tile (0, 0) when ok; id 0 no tile
    } cases[] = {
        {"no data", {}, true, 0, 0},
        {"an item without a value", flagged(0x00), true, 301, 4},
        {"every optional part", flagged(0xFF, 3), true, 301, 4},
        {"flags 0x02 and 0x40: 7 bytes skipped", flagged(0x42), true, 301, 4},
        {"a 0x10 part of length 0", flagged(0x10, 0), true, 301, 4},
        {"tile flag 0x10 with its four bytes", tileBytes({0, 0, 0x10, {{300, 2, 1}}}), true, 300,
         2},
        {"one tile twice: the later one", dup, true, 101, 6},
        {"cut inside an item", cutItem, false, 0, 0},
        {"a 0x10 length longer than what is left", longText, false, 0, 0},
        {"x of 32", tileBytes({32, 0, 0, {}}), false, 0, 0},
        {"y of 32", tileBytes({0, 32, 0, {}}), false, 0, 0},
        {"a tile record cut before its item count", trailing, false, 0, 0},
    };
    for (const Case& c : cases) {
        WorldFile f;
        std::string error;
        // The index entry says one tile in every case, also for no data and for two records, so
        // the results follow from the data bytes and not from that count.
        kw::Bytes file = oneChunkFile(c.data);
        ASSERT_TRUE(f.openBytes(file, "x", error)) << c.what;
        Chunk out;
        EXPECT_EQ(f.readChunk(3, 4, 7, out), c.ok) << c.what;
        const Chunk::Tile* t = out.tileAt(0, 0);
        if (c.id == 0) {
            EXPECT_EQ(t, nullptr) << c.what;
            // Id 0 covers both the empty chunk, which reads well, and the refused ones. A refusal
            // may leave nothing of the records read before the damage.
            if (!c.ok) {
                EXPECT_TRUE(out.tiles.empty() && out.items.empty()) << c.what;
            }
            continue;
        }
        ASSERT_NE(t, nullptr) << c.what;
        Chunk::Item top = out.itemsOf(*t).back();
        EXPECT_EQ(top.id, c.id) << c.what;
        EXPECT_EQ(top.value, c.value) << c.what;
    }
    // Without 0x01 the value is 0.
    WorldFile f;
    std::string error;
    // Item 300 is given the value 9, but flags 0x42 lack 0x01, so the 9 must not appear.
    kw::Bytes file = oneChunkFile(flagged(0x42));
    ASSERT_TRUE(f.openBytes(file, "x", error));
    Chunk out;
    ASSERT_TRUE(f.readChunk(3, 4, 7, out));
    EXPECT_EQ(out.items[0].id, 300);
    EXPECT_EQ(out.items[0].value, 0);
}

TEST(WorldFile, TooManyTilesForTheGrid) {
    // 32767 tile records fit; the 32768th refuses the chunk.
    for (int n : {32767, 32768}) {
        kw::Bytes data;
        // Only 1024 different cells exist, so record 1024 is at (0, 0) again. The limit therefore
        // counts records, repeated ones included, not distinct tiles.
        for (int i = 0; i < n; ++i)
            appendTileRecord(data, {std::uint8_t(i & 31), std::uint8_t(i >> 5 & 31), 0, {}});
        WorldFile f;
        std::string error;
        kw::Bytes file = oneChunkFile(data, 0xFFFF);
        ASSERT_TRUE(f.openBytes(file, "x", error));
        Chunk out;
        EXPECT_EQ(f.readChunk(3, 4, 7, out), n == 32767) << n;
    }
}

} // namespace
} // namespace kr::world
