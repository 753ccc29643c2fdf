// The chunk cache file: made when missing (for the user alone), indexed at
// open, damaged tails and oversized headers survived, the last record of a
// key winning, repeats not written, dead records rewritten away (not below
// the slack) in steps that leave the old file whole when stopped, the cap and
// the record bound kept by letting the least recently used go, a stored hash
// that does not match its bytes refused, a foreign file and links left alone.
#include "base/hash.hpp"
#include "base/lz.hpp"
#include "net/chunk_cache.hpp"
#include "tests/net/temp_dir.hpp"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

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

// Plain bytes that do not pack: a chunk's worth of noise, different for each n.
kw::Bytes noiseOf(int n, std::size_t size = 200'000) {
    kw::Bytes b(size);
    std::uint32_t x = 2463534242u + std::uint32_t(n) * 7919u;
    for (auto& byte : b) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return b;
}

// One record as the file's field table lays it out.
void appendRecord(kw::Bytes& file, std::uint64_t key, const kw::Bytes& plain) {
    kw::Bytes data = kw::lzCompress(plain);
    kw::appendLE(file, key, 8);
    kw::appendLE(file, kw::contentHash(plain), 8);
    kw::appendLE(file, data.size(), 4);
    file.insert(file.end(), data.begin(), data.end());
}

bool holdsNoise(ChunkCache& cache, std::uint64_t key, int n) {
    const ChunkCache::Entry* e = cache.find(key);
    kw::Bytes plain;
    return e && cache.read(*e, kw::contentHash(noiseOf(n)), plain) && plain == noiseOf(n);
}

// Steps a rewrite under way to its end, as ticks would (its sync runs on a
// worker meanwhile); a minute at most.
void settle(ChunkCache& cache) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (cache.rewriting() && std::chrono::steady_clock::now() < end) {
        cache.step();
        if (cache.rewriting()) ::usleep(100);
    }
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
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

TEST(ChunkCache, ARepeatIsNotWrittenAndADamagedRecordIsWrittenAgain) {
    TempDir dir;
    std::string path = dir.file("c");
    std::uint64_t end = 0;
    {
        ChunkCache cache;
        cache.open(path);
        EXPECT_EQ(modeOf(path), 0600u); // it tells where the player has been
        put(cache, 1, 1);
        end = cache.appendPosition();
        for (int i = 0; i < 1000; ++i) put(cache, 1, 1);
        EXPECT_EQ(cache.appendPosition(), end);
        EXPECT_EQ(fileBytes(path).size(), end);
    }
    kw::Bytes damaged = fileBytes(path);
    damaged[30] ^= 0x40; // a data byte of the record
    writeFile(path, damaged);
    ChunkCache cache;
    cache.open(path);
    ASSERT_EQ(cache.records(), 1u);
    EXPECT_FALSE(readsBack(cache, 1, 1));
    put(cache, 1, 1); // the same key and hash, over bytes that differ on disk
    EXPECT_GT(cache.appendPosition(), end);
    EXPECT_TRUE(readsBack(cache, 1, 1));
}

TEST(ChunkCache, DeadRecordsPastTheLiveOnesAreRewrittenAway) {
    TempDir dir;
    std::string path = dir.file("c");
    const std::uint64_t record = 20 + kw::lzCompress(noiseOf(0)).size();
    {
        ChunkCache cache;
        cache.open(path);
        cache.write(2, kw::contentHash(noiseOf(-1)), kw::lzCompress(noiseOf(-1)));
        for (int i = 0; i < 30; ++i) { // one chunk that keeps changing
            cache.write(1, kw::contentHash(noiseOf(i)), kw::lzCompress(noiseOf(i)));
            settle(cache);
            ASSERT_EQ(cache.liveBytes(), 2 * record);
            EXPECT_LE(fileBytes(path).size(), 4 + std::max(cache.liveBytes(), kr::net::cacheSlack) +
                                                  cache.liveBytes() + record);
            EXPECT_EQ(fileBytes(path).size(), cache.appendPosition());
        }
        EXPECT_TRUE(holdsNoise(cache, 1, 29));
        EXPECT_TRUE(holdsNoise(cache, 2, -1));
        cache.write(3, kw::contentHash(noiseOf(99)), kw::lzCompress(noiseOf(99)));
        EXPECT_TRUE(holdsNoise(cache, 3, 99)); // the rewritten file is written on
    }
    ChunkCache again;
    again.open(path);
    EXPECT_EQ(again.records(), 3u);
    EXPECT_TRUE(holdsNoise(again, 1, 29));
    EXPECT_EQ(modeOf(path), 0600u);

    // a file that grew before (every change appended) shrinks when opened
    kw::Bytes grown = {'K', 'W', 'C', 'C'};
    for (int i = 0; i < 12; ++i) appendRecord(grown, 9, noiseOf(i));
    writeFile(path, grown);
    ChunkCache cache;
    cache.open(path);
    settle(cache);
    EXPECT_EQ(fileBytes(path).size(), 4 + record);
    EXPECT_EQ(cache.appendPosition(), 4 + record);
    EXPECT_TRUE(holdsNoise(cache, 9, 11));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              1); // no temporary file left beside it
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
        {"cut in the last record", [](kw::Bytes& b) { b.erase(b.end() - 5, b.end()); }, 2,
         thirdStart},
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
    std::string good = dir.file("good"), toGood = dir.file("to-good");
    ChunkCache().open(good);
    const kw::Bytes goodBytes = fileBytes(good);
    std::string nowhere = dir.file("nowhere"), toNowhere = dir.file("to-nowhere");
    ASSERT_EQ(::symlink(good.c_str(), toGood.c_str()), 0);
    ASSERT_EQ(::symlink(nowhere.c_str(), toNowhere.c_str()), 0);
    for (const std::string& path : {std::string(), foreign, shortFile, dir.path.string(),
                                    dir.file("missing/dir/c"), toGood, toNowhere}) {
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
    EXPECT_EQ(fileBytes(good), goodBytes);
    EXPECT_FALSE(std::filesystem::exists(nowhere)); // nothing made through the link
}

// The file keeps to its cap and the index to one record for 2 KiB of it, the
// least recently written or read going first: records of 2 KB meet the cap,
// records of a few bytes the count; a rewrite held back (no steps) leaves
// later records unwritten rather than pass either.
TEST(ChunkCache, PastItsBoundsTheLeastRecentlyUsedRecordsGo) {
    constexpr std::uint64_t cap = 64 << 10;
    struct Case {
        const char* name;
        std::function<kw::Bytes(int)> plain;
        bool stepped;
    };
    const Case cases[] = {
        {"records of 2 KB", [](int n) { return noiseOf(n, 2000); }, true},
        {"records of a few bytes", plainOf, true},
        {"records of 2 KB, the rewrite held back", [](int n) { return noiseOf(n, 2000); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.file("c");
        auto write = [&](ChunkCache& cache, int n) {
            kw::Bytes plain = c.plain(n);
            cache.write(std::uint64_t(n), kw::contentHash(plain), kw::lzCompress(plain));
        };
        auto holds = [&](ChunkCache& cache, int n) {
            const ChunkCache::Entry* e = cache.find(std::uint64_t(n));
            kw::Bytes plain;
            return e && cache.read(*e, kw::contentHash(c.plain(n)), plain) && plain == c.plain(n);
        };
        {
            ChunkCache cache;
            cache.open(path, cap);
            EXPECT_EQ(cache.recordLimit(), 32u);
            for (int n = 1; n <= 400; ++n) {
                write(cache, n);
                EXPECT_TRUE(holds(cache, 1)); // read at every turn, it stays
                if (c.stepped) settle(cache);
                ASSERT_LE(fileBytes(path).size(), cap);
                ASSERT_LE(cache.records(), cache.recordLimit());
            }
            settle(cache);
            EXPECT_EQ(cache.find(2), nullptr);       // the first never read again
            EXPECT_EQ(holds(cache, 400), c.stepped); // refused while the rewrite waited
            EXPECT_EQ(fileBytes(path).size(), cache.appendPosition());
        }
        ChunkCache again;
        again.open(path, cap);
        EXPECT_GT(again.records(), 4u);
        EXPECT_LE(again.records(), again.recordLimit());
        EXPECT_TRUE(holds(again, 1));
        EXPECT_EQ(holds(again, 400), c.stepped);
    }
    EXPECT_EQ(ChunkCache().recordLimit(), kr::net::maxCacheRecords); // at the default cap
}

// A rewrite copies a few MiB a step. Records written and read meanwhile are
// carried over; stopped midway, it leaves the old file whole and removes its
// own, and a temporary file a crash left is written over.
TEST(ChunkCache, ARewriteGoesInStepsAndAStopMidwayLeavesTheOldFileWhole) {
    TempDir dir;
    std::string path = dir.file("c"), temporary = path + ".tmp";
    std::map<int, int> latest; // key: noise
    auto write = [&](ChunkCache& cache, int key, int n) {
        cache.write(std::uint64_t(key), kw::contentHash(noiseOf(n)), kw::lzCompress(noiseOf(n)));
        latest[key] = n;
    };
    auto holdsAll = [&](ChunkCache& cache) {
        for (auto [key, n] : latest)
            if (!holdsNoise(cache, std::uint64_t(key), n)) return false;
        return cache.records() == latest.size();
    };
    ChunkCache cache;
    cache.open(path);
    for (int round = 0; round < 2; ++round)
        for (int key = 0; key < 50; ++key) write(cache, key, round * 100 + key); // 10 MB live
    ASSERT_FALSE(cache.rewriting());
    write(cache, 0, 200); // the dead records now pass the live ones
    ASSERT_TRUE(cache.rewriting());
    cache.step();
    ASSERT_TRUE(cache.rewriting());
    EXPECT_LT(std::filesystem::file_size(temporary), cache.liveBytes() / 2); // a step's worth
    write(cache, 40, 340);
    write(cache, 1, 301);
    EXPECT_TRUE(holdsAll(cache));
    const kw::Bytes old = fileBytes(path);
    {
        std::string killed = dir.file("killed"); // the old file as a crash now would leave it
        writeFile(killed, old);
        ChunkCache after;
        after.open(killed);
        EXPECT_TRUE(holdsAll(after));
    }
    cache.close(); // stopped midway
    EXPECT_EQ(fileBytes(path), old);
    EXPECT_FALSE(std::filesystem::exists(temporary));

    writeFile(temporary, kw::Bytes(100, 7)); // what a crash left
    cache.open(path);
    ASSERT_TRUE(cache.rewriting());
    cache.step();
    write(cache, 50, 450), write(cache, 2, 402), write(cache, 50, 451);
    EXPECT_TRUE(cache.rewriting());
    settle(cache);
    EXPECT_TRUE(holdsAll(cache));
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(fileBytes(path).size(), cache.appendPosition());
    EXPECT_LE(cache.appendPosition(), 4 + cache.liveBytes() + cache.liveBytes() / 8);
    ChunkCache again;
    again.open(path);
    EXPECT_FALSE(again.rewriting());
    EXPECT_TRUE(holdsAll(again));
}

TEST(ChunkCache, ASmallFileWithAFewKilobytesOfDeadRecordsIsNotRewritten) {
    TempDir dir;
    std::string path = dir.file("c");
    std::uint64_t end = 0;
    {
        ChunkCache cache;
        cache.open(path);
        for (int n = 1; n <= 40; ++n) put(cache, 1, n); // one chunk that keeps changing
        EXPECT_FALSE(cache.rewriting());
        EXPECT_GT(cache.appendPosition() - 4, 10 * cache.liveBytes());
        end = cache.appendPosition();
    }
    ChunkCache cache;
    cache.open(path);
    EXPECT_FALSE(cache.rewriting());
    EXPECT_EQ(cache.appendPosition(), end);
    EXPECT_EQ(fileBytes(path).size(), end);
    EXPECT_TRUE(readsBack(cache, 1, 40));
}
