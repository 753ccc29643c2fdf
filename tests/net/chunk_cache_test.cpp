// The chunk cache file: made when missing, indexed at open, damaged tails and
// oversized headers survived, the last record of a key winning, a stored hash
// that does not match its bytes refused, a foreign file left alone.
#include "base/hash.hpp"
#include "base/lz.hpp"
#include "net/chunk_cache.hpp"
#include "tests/net/temp_dir.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using kr::net::ChunkCache;

namespace {

// A chunk's plain bytes, different for each n.
kw::Bytes plainOf(int n) {
    kw::Bytes b;
    for (int i = 0; i < 200 + n; ++i) b.push_back(static_cast<std::uint8_t>(i * n % 7));
    return b;
}

void put(ChunkCache& cache, std::uint64_t key, int n) {
    kw::Bytes plain = plainOf(n);
    cache.write(key, kw::contentHash(plain), kw::lzCompress(plain));
}

bool readsBack(ChunkCache& cache, std::uint64_t key, int n) {
    const ChunkCache::Entry* e = cache.find(key);
    kw::Bytes plain;
    return e && cache.read(*e, kw::contentHash(plainOf(n)), plain) && plain == plainOf(n);
}

} // namespace

TEST(ChunkCache, ANewFileHoldsTheMagicAndRecordsReadBackAfterReopening) {
    TempDir dir;
    std::string path = dir.file("chunks.kwcc");
    ChunkCache cache;
    cache.open(path);
    ASSERT_TRUE(cache.isOpen());
    EXPECT_EQ(cache.appendPosition(), 4u);
    EXPECT_EQ(fileBytes(path), (kw::Bytes{'K', 'W', 'C', 'C'}));
    put(cache, 0x0000'0064'0064'07ull, 1);
    put(cache, 0x0100'0064'0064'07ull, 2);
    EXPECT_TRUE(readsBack(cache, 0x0000'0064'0064'07ull, 1));
    std::uint64_t end = cache.appendPosition();
    EXPECT_EQ(end, fileBytes(path).size());

    ChunkCache again;
    again.open(path);
    EXPECT_EQ(again.records(), 2u);
    EXPECT_EQ(again.appendPosition(), end);
    EXPECT_TRUE(readsBack(again, 0x0000'0064'0064'07ull, 1));
    EXPECT_TRUE(readsBack(again, 0x0100'0064'0064'07ull, 2));
}

TEST(ChunkCache, TheLastRecordOfAKeyWins) {
    TempDir dir;
    std::string path = dir.file("c");
    {
        ChunkCache cache;
        cache.open(path);
        put(cache, 9, 1);
        put(cache, 9, 2);
        EXPECT_TRUE(readsBack(cache, 9, 2));
    }
    ChunkCache cache;
    cache.open(path);
    EXPECT_EQ(cache.records(), 1u);
    EXPECT_TRUE(readsBack(cache, 9, 2));
    EXPECT_FALSE(readsBack(cache, 9, 1));
}

TEST(ChunkCache, DamagedRecordsEndTheScanAndAreWrittenOver) {
    TempDir dir;
    std::string path = dir.file("c");
    std::uint64_t secondStart = 0;
    {
        ChunkCache cache;
        cache.open(path);
        put(cache, 1, 1);
        secondStart = cache.appendPosition();
        put(cache, 2, 2);
        put(cache, 3, 3);
    }
    kw::Bytes whole = fileBytes(path);
    struct Case {
        const char* name;
        std::function<void(kw::Bytes&)> damage;
        std::size_t records;
        std::uint64_t append;
    };
    std::uint64_t thirdStart = secondStart + 20 + kw::lzCompress(plainOf(2)).size();
    const Case cases[] = {
        {"cut in the last record", [](kw::Bytes& b) { b.resize(b.size() - 5); }, 2, thirdStart},
        {"cut in the last header", [&](kw::Bytes& b) { b.resize(thirdStart + 7); }, 2, thirdStart},
        {"second header claims 2,000,000 bytes",
         [&](kw::Bytes& b) {
             std::uint32_t n = 2'000'000;
             std::memcpy(b.data() + secondStart + 16, &n, 4);
         },
         1, secondStart},
        {"second header runs past the end",
         [&](kw::Bytes& b) {
             std::uint32_t n = 900'000;
             std::memcpy(b.data() + secondStart + 16, &n, 4);
         },
         1, secondStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kw::Bytes damaged = whole;
        c.damage(damaged);
        writeFile(path, damaged);
        ChunkCache cache;
        cache.open(path);
        EXPECT_EQ(cache.records(), c.records);
        EXPECT_EQ(cache.appendPosition(), c.append);
        EXPECT_TRUE(readsBack(cache, 1, 1));
        put(cache, 4, 4); // written where the damage began
        ChunkCache again; // what lay behind the damage may come back into the scan
        again.open(path);
        EXPECT_GE(again.records(), c.records + 1);
        EXPECT_TRUE(readsBack(again, 4, 4));
    }
}

TEST(ChunkCache, BytesThatDoNotHashToTheRecordedHashAreAMiss) {
    TempDir dir;
    std::string path = dir.file("c");
    ChunkCache cache;
    cache.open(path);
    kw::Bytes plain = plainOf(5);
    std::uint64_t hash = kw::contentHash(plain);
    cache.write(7, hash, kw::lzCompress(plainOf(6)));  // the stored hash belongs to other bytes
    cache.write(8, hash, kw::Bytes{0xFF, 0xFF, 0xFF}); // not LZ at all
    kw::Bytes out;
    ASSERT_NE(cache.find(7), nullptr);
    EXPECT_EQ(cache.find(7)->hash, hash);
    EXPECT_FALSE(cache.read(*cache.find(7), hash, out));
    EXPECT_FALSE(cache.read(*cache.find(8), hash, out));
}

TEST(ChunkCache, FilesThatCannotServeLeaveNoCache) {
    TempDir dir;
    std::string foreign = dir.file("foreign");
    kw::Bytes other = {'K', 'W', 'C', 'X', 1, 2, 3};
    writeFile(foreign, other);
    std::string shortFile = dir.file("short");
    writeFile(shortFile, {'K', 'W'});
    for (const std::string& path :
         {std::string(), foreign, shortFile, dir.path.string(), dir.file("missing/dir/c")}) {
        SCOPED_TRACE(path);
        ChunkCache cache;
        cache.open(path);
        EXPECT_FALSE(cache.isOpen());
        EXPECT_EQ(cache.appendPosition(), 0u);
        put(cache, 1, 1); // nothing to write to
        EXPECT_EQ(cache.records(), 0u);
    }
    EXPECT_EQ(fileBytes(foreign), other);
    EXPECT_EQ(fileBytes(shortFile), (kw::Bytes{'K', 'W'}));
}
