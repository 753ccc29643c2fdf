// The memory the world link's chunks hold, against the test server's world
// role on loopback: dense chunks that pack small, streamed past the budget,
// leave the farthest to the cache file and come back from it, but not one
// the file holds other content of; without a cache file the link ends saying
// why; the held bytes go back to nothing when every chunk is dropped; a ping
// behind an offer of them is answered while the offer is read; small chunks
// past the cache file's bounds leave the least recently used. This program
// counts the live bytes of operator new.
#include "tests/net/chunk_samples.hpp"
#include "tests/net/heap_bytes.hpp"
#include "tests/net/temp_dir.hpp"
#include "tests/net/world_fixture.hpp"

#include <filesystem>

using kr::net::WorldLink;
using kr::world::Chunk;

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::size_t smallWorld = 9; // layers of the world role's small world

struct MemoryFixture : WorldFixture {
    DenseChunk dense;
    explicit MemoryFixture(const std::string& cache) {
        settings.viewWidth = 200, settings.viewHeight = 120;
        settings.cachePath = cache;
    }
    bool enterAndLoad() {
        return enter() && pump([&] { return link.counters().chunksFromServer >= smallWorld; });
    }
    // The dense chunk at 256 positions of floor 4 around the player's chunk
    // (100, 100), row by row from (92, 92), in frames of 32 messages; true
    // once the link has taken them all or has ended.
    bool stream() {
        ts::Out o;
        for (int i = 0; i < 256; ++i) {
            ts::rec::chunkData(o, position(92 + i % 16, 92 + i / 16), dense.hash, dense.packed);
            if (i % 32 == 31) role.broadcast(o), o = ts::Out();
        }
        // A sanitizer build decodes slowly: a minute of rounds, not the usual two seconds.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            round();
            if (link.counters().chunksFromServer == smallWorld + 256 ||
                link.state() == WorldLink::closed)
                return true;
        }
        return false;
    }
    static ts::ChunkPos position(int cx, int cy) {
        return {std::uint16_t(cx), std::uint16_t(cy), 4, 0};
    }
};

} // namespace

TEST(WorldLinkChunkMemory, PastTheBudgetTheFarthestChunksAreLeftToTheCacheFile) {
    TempDir dir;
    MemoryFixture w(dir.file("chunks.kwcc"));
    const std::uint64_t budget = w.settings.chunkMemory;
    ASSERT_EQ(budget, kr::net::defaultChunkMemory);
    ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
    const std::int64_t before = heap::live;
    heap::peak = before;
    ASSERT_TRUE(w.stream());
    ASSERT_EQ(w.link.state(), WorldLink::inWorld) << w.link.errorText();
    EXPECT_LE(w.link.chunkMemoryHeld(), budget);
    // beyond the budget, only the message in hand: its decoding and frames
    EXPECT_LT(heap::peak - before, std::int64_t(budget + 8 * MiB));

    Chunk c;
    for (int cx = 98; cx <= 102; ++cx)
        for (int cy = 98; cy <= 102; ++cy)
            EXPECT_TRUE(w.link.chunk(cx, cy, 4, c)) << cx << "," << cy;
    EXPECT_TRUE(w.link.chunk(100, 100, 7, c)); // the small world, nearer still
    ASSERT_FALSE(w.link.chunk(92, 92, 4, c));  // the first and farthest went
    ASSERT_TRUE(w.link.loadChunk(92, 92, 4, c));
    EXPECT_EQ(c.tiles.size(), 1024u);
    EXPECT_EQ(c.items.size(), 1024u * 255);

    // offered again, it comes back from the cache file
    const std::size_t needed = w.role.log.needed.size();
    ts::Out offer;
    ts::rec::chunkOffer(offer, {{MemoryFixture::position(92, 92), w.dense.hash}});
    w.role.broadcast(offer);
    ASSERT_TRUE(w.pump([&] { return w.link.chunk(92, 92, 4, c); }));
    EXPECT_EQ(w.link.counters().chunksFromCache, 1u);
    EXPECT_EQ(w.role.log.needed.size(), needed);
    EXPECT_LE(w.link.chunkMemoryHeld(), budget);
}

TEST(WorldLinkChunkMemory, WithNothingThatCanGoTheLinkEndsSayingWhy) {
    MemoryFixture w("");
    w.settings.chunkMemory = 16 * MiB;
    ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
    ASSERT_TRUE(w.stream());
    EXPECT_EQ(w.link.state(), WorldLink::closed);
    EXPECT_EQ(w.link.errorText(), "the server's chunks do not fit in 16 MiB and none of them can "
                                  "be read again from the cache file");
    EXPECT_LT(w.link.counters().chunksFromServer, smallWorld + 16);
}

TEST(WorldLinkChunkMemory, TheHeldBytesFollowEveryChangeAndDropsReturnThemAll) {
    MemoryFixture w("");
    ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
    const std::uint64_t loaded = w.link.chunkMemoryHeld();
    EXPECT_GT(loaded, smallWorld * sizeof(Chunk));
    w.role.changeTile({100, 100, 7, 0}, 5, 5, 0, std::vector<ts::TileItemRow>(300, {600, 1, 0}));
    std::vector<ts::OverlayRow> changed = w.role.map.find({101, 101, 7, 0})->tiles;
    changed.resize(10);
    w.role.replaceChunk({101, 101, 7, 0}, changed);
    ASSERT_TRUE(w.pump([&] { return w.link.counters().chunksFromServer == smallWorld + 1; }));
    w.settle();
    EXPECT_NE(w.link.chunkMemoryHeld(), loaded);
    std::vector<ts::ChunkKey> all;
    for (const auto& [key, chunk] : w.role.map.chunks()) all.push_back(key);
    w.role.dropChunks(all);
    ASSERT_TRUE(w.pump([&] { return w.link.chunkCount() == 0; }));
    EXPECT_EQ(w.link.chunkMemoryHeld(), 0u);
}

// Tile changes stay with their chunk's position until it is dropped, also for
// a chunk not held, so a server changing ever more tiles meets their bound.
TEST(WorldLinkChunkMemory, TileChangesHoldWhatTheirTileShowsWithinTheirBound) {
    MemoryFixture w("");
    w.settings.tileChangeMemory = MiB;
    ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
    EXPECT_EQ(w.link.tileChangeMemoryHeld(), 0u);
    // 300 items on one cell: a tile shows 255, and no more are kept
    w.role.changeTile({100, 100, 7, 0}, 5, 5, 0, std::vector<ts::TileItemRow>(300, {600, 1, 0}));
    ASSERT_TRUE(w.pump([&] { return w.link.counters().tilesChanged == 1; }));
    EXPECT_GT(w.link.tileChangeMemoryHeld(), 255 * 4u);
    EXPECT_LT(w.link.tileChangeMemoryHeld(), 300 * 4u);
    std::vector<ts::ChunkKey> all;
    for (const auto& [key, chunk] : w.role.map.chunks()) all.push_back(key);
    w.role.dropChunks(all);
    ASSERT_TRUE(w.pump([&] { return w.link.chunkCount() == 0; }));
    EXPECT_EQ(w.link.tileChangeMemoryHeld(), 0u);

    // one changed cell at each of 40,000 positions the link holds no chunk of
    const std::int64_t before = heap::live;
    heap::peak = before;
    for (int i = 0; i < 40; ++i) {
        ts::Out o;
        for (int j = 0; j < 1000; ++j) {
            const int n = i * 1000 + j;
            ts::rec::tileDelta(o, {std::uint16_t(n % 200), std::uint16_t(n / 200), 3, 0}, 1, 1, 0,
                               {{600, 1, 0}});
        }
        w.role.broadcast(o);
    }
    ASSERT_TRUE(w.pump([&] { return w.link.state() == WorldLink::closed; }));
    EXPECT_EQ(w.link.errorText(), "the server changed more tiles than the client keeps");
    EXPECT_LT(w.link.counters().tilesChanged, 1 + 20000u);
    EXPECT_LT(heap::peak - before, std::int64_t(4 * MiB));
}

// Small distinct chunks, many more than the cache file may index: the file
// and its index keep to their bounds, the heap beyond the held chunks stays
// within the index's, and a chunk the file let go is asked for again.
TEST(WorldLinkChunkMemory, SmallChunksPastTheCacheFileBoundsLeaveTheLeastRecentlyUsed) {
    TempDir dir;
    const std::string path = dir.file("chunks.kwcc");
    MemoryFixture w(path);
    w.settings.chunkMemory = 2 * MiB;
    w.settings.chunkCacheCap = 4 * MiB;
    ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
    const std::size_t bound = 2048; // a record for 2 KiB of the cap
    EXPECT_EQ(w.link.cache().recordLimit(), bound);
    const ts::Bytes plain = ts::encodeChunk({});
    const ts::Bytes packed = ts::lzPack(plain.data(), plain.size());
    const std::uint64_t hash = ts::contentHashOf(plain);
    auto at = [](int n) {
        return ts::ChunkPos{std::uint16_t(n % 200), std::uint16_t(n / 200), 3, 0};
    };
    const std::int64_t before = heap::live - std::int64_t(w.link.chunkMemoryHeld());
    constexpr int chunks = 20000;
    for (int sent = 0; sent < chunks;) {
        ts::Out o;
        for (int i = 0; i < 1000; ++i, ++sent) ts::rec::chunkData(o, at(sent), hash, packed);
        w.role.broadcast(o);
        // a minute at most for a sanitizer build on a busy machine
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (w.link.counters().chunksFromServer < smallWorld + std::uint64_t(sent) &&
               w.link.state() != WorldLink::closed && std::chrono::steady_clock::now() < end)
            w.round();
        ASSERT_EQ(w.link.state(), WorldLink::inWorld) << w.link.errorText();
        ASSERT_EQ(w.link.counters().chunksFromServer, smallWorld + std::uint64_t(sent));
        ASSERT_LE(w.link.cache().records(), bound);
        ASSERT_LE(std::filesystem::file_size(path), w.settings.chunkCacheCap);
    }
    const std::int64_t beyond = heap::live - std::int64_t(w.link.chunkMemoryHeld()) - before;
    EXPECT_LT(beyond, std::int64_t(bound * 64 + MiB / 2)); // 64 bytes an entry at most

    // the first is asked for again, the last comes from the file
    const std::size_t needed = w.role.log.needed.size();
    ts::Out offer;
    ts::rec::chunkOffer(offer, {{at(0), hash}, {at(chunks - 1), hash}});
    w.role.broadcast(offer);
    ASSERT_TRUE(w.pump([&] { return w.role.log.needed.size() > needed; }));
    EXPECT_EQ(w.role.log.needed.size(), needed + 1);
    EXPECT_EQ(w.link.counters().chunksFromCache, 1u);
}

// A ping behind an offer of dense chunks in the cache file, or behind a
// further offer of half of them that joins it, is answered while the offers
// are still being read, a tick's budget at a time.
TEST(WorldLinkChunkMemory, APingBehindAnOfferIsAnsweredWhileTheOfferIsRead) {
    TempDir dir;
    MemoryFixture w(dir.file("chunks.kwcc"));
    ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
    constexpr int chunks = 32;
    std::vector<std::pair<ts::ChunkPos, std::uint64_t>> offer;
    ts::Out data;
    for (int i = 0; i < chunks; ++i) {
        offer.push_back({MemoryFixture::position(96 + i % 8, 96 + i / 8), w.dense.hash});
        ts::rec::chunkData(data, offer.back().first, w.dense.hash, w.dense.packed);
    }
    w.role.broadcast(data);
    const auto& c = w.link.counters();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (c.chunksFromServer < smallWorld + chunks && std::chrono::steady_clock::now() < end)
        w.round();
    ASSERT_EQ(c.chunksFromServer, smallWorld + chunks);
    for (std::uint32_t further : {0, 1}) {
        SCOPED_TRACE(further ? "behind a further offer" : "behind one offer");
        const std::uint64_t fromCache = c.chunksFromCache, pongs = c.pongs;
        ts::Out o;
        ts::rec::chunkOffer(o, offer);
        if (further) ts::rec::chunkOffer(o, {offer.begin() + chunks / 2, offer.end()});
        ts::rec::ping(o, 4242 + further);
        w.role.broadcast(o);
        ASSERT_TRUE(w.pump([&] { return c.pongs > pongs; }));
        EXPECT_LT(c.chunksFromCache - fromCache, std::uint64_t(chunks));
        end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (c.chunksFromCache < fromCache + chunks && std::chrono::steady_clock::now() < end)
            w.round();
        EXPECT_EQ(c.chunksFromCache, fromCache + chunks); // each read once
        w.settle();
        EXPECT_EQ(c.chunksFromCache, fromCache + chunks);
        ASSERT_FALSE(w.role.log.pongs.empty());
        EXPECT_EQ(w.role.log.pongs.back().first, 4242u + further);
    }
    EXPECT_EQ(w.link.state(), WorldLink::inWorld);
}

// Past the budget a chunk goes only when the cache file gives it back as it
// is: here its record holds an older content under the same key, from the
// file of an earlier session, so it stays.
TEST(WorldLinkChunkMemory, OnlyAChunkTheCacheFileHoldsUnderItsOwnHashCanGo) {
    TempDir dir;
    const std::string file = dir.file("chunks.kwcc");
    const ts::ChunkPos far = MemoryFixture::position(20, 20);
    const SmallChunk older(900), held(901);
    {
        kr::net::ChunkCache earlier;
        earlier.open(file);
        earlier.write(kr::net::layerKeyOf({far.cx, far.cy, far.z, far.layer}), older.hash,
                      older.packed);
        ASSERT_EQ(earlier.records(), 1u);
    }
    MemoryFixture w("");
    w.settings.chunkMemory = 16 * MiB;
    ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
    ts::Out o;
    ts::rec::chunkData(o, far, held.hash, held.packed);
    w.role.broadcast(o);
    Chunk c;
    ASSERT_TRUE(w.pump([&] { return w.link.chunk(20, 20, 4, c); }));
    w.link.disconnect();
    w.settings.cachePath = file;
    ASSERT_TRUE(w.enter()) << w.link.errorText();

    const std::uint64_t fromServer = w.link.counters().chunksFromServer;
    constexpr int dense = 16; // 25 MB held, past the budget
    ts::Out data;
    for (int i = 0; i < dense; ++i)
        ts::rec::chunkData(data, MemoryFixture::position(98 + i % 4, 98 + i / 4), w.dense.hash,
                           w.dense.packed);
    w.role.broadcast(data);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (w.link.counters().chunksFromServer < fromServer + dense &&
           w.link.state() == WorldLink::inWorld && std::chrono::steady_clock::now() < end)
        w.round();
    ASSERT_EQ(w.link.state(), WorldLink::inWorld) << w.link.errorText();
    EXPECT_LE(w.link.chunkMemoryHeld(), w.settings.chunkMemory);
    EXPECT_LT(w.link.chunkCount(), 7u + dense + 1); // some went
    ASSERT_TRUE(w.link.chunk(20, 20, 4, c));
    std::vector<std::uint32_t> items;
    w.link.itemsAt(20 * 32, 20 * 32, 4, items);
    EXPECT_EQ(items, (std::vector<std::uint32_t>{901}));
}
