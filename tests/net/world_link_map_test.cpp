// The world link's map, walks and creatures against the test server's world
// role on loopback: chunks in layers, a cold and a warm chunk cache, damaged
// cache files, offers with repeats, with messages behind them and at their
// bound, tile deltas and drops with their revisions; walks confirmed,
// refused, corrected and teleported; creatures walking on the step timing.
#include "base/bytes.hpp"
#include "tests/net/chunk_samples.hpp"
#include "tests/net/temp_dir.hpp"
#include "tests/net/world_fixture.hpp"

#include <algorithm>
#include <functional>

using kr::net::WorldLink;
using kr::world::Chunk;

namespace {

constexpr std::size_t worldChunks = 9; // layers of the small world, all in a wide view

struct MapFixture : WorldFixture {
    explicit MapFixture(const std::string& cache = "") {
        settings.viewWidth = 200, settings.viewHeight = 120;
        settings.cachePath = cache;
    }
    bool enterAndLoad(std::size_t expected = worldChunks) {
        return enter() && pump([&] {
                   auto& c = link.counters();
                   return c.chunksFromServer + c.chunksFromCache >= expected;
               });
    }
    std::vector<std::uint32_t> items(int x, int y, int z) const {
        std::vector<std::uint32_t> out;
        link.itemsAt(x, y, z, out);
        return out;
    }
    // Sends a tile change of its own and waits until it shows, so that
    // everything sent before it has been handled.
    void sync() {
        std::uint16_t mark = ++syncs;
        role.changeTile({100, 100, 7, 0}, 31, 31, 0, {{102, mark, 0}});
        EXPECT_TRUE(pump([&] {
            auto shown = items(3231, 3231, 7);
            return shown.size() == 1 && shown[0] >> 16 == mark;
        }));
    }
    std::uint16_t syncs = 0;

    // Sends a chunk's data and waits until the link has taken it.
    void send(const ts::ChunkPos& at, const SampleChunk& c) {
        const std::uint64_t before = link.counters().chunksFromServer;
        ts::Out o;
        ts::rec::chunkData(o, at, c.hash, c.packed);
        role.broadcast(o);
        EXPECT_TRUE(pump([&] { return link.counters().chunksFromServer == before + 1; }));
    }
    // Offers a chunk the server does not hold and waits for the link to ask
    // for it: the offers before it have then been read.
    void markOffer() {
        const ts::ChunkPos mark{4000, std::uint16_t(4000 + ++marks), 4, 0};
        ts::Out o;
        ts::rec::chunkOffer(o, {{mark, 1}});
        role.broadcast(o);
        EXPECT_TRUE(
            pump([&] { return !role.log.needed.empty() && role.log.needed.back().cy == mark.cy; }));
    }
    std::uint16_t marks = 0;
};

ts::ChunkPos onFloor4(int cx, int cy) { return {std::uint16_t(cx), std::uint16_t(cy), 4, 0}; }

std::uint32_t item(std::uint16_t type, std::uint16_t value) {
    return type | std::uint32_t(value) << 16;
}

bool sameChunk(const Chunk& a, const Chunk& b) {
    if (a.tiles.size() != b.tiles.size() || a.grid != b.grid) return false;
    for (std::size_t i = 0; i < a.tiles.size(); ++i) {
        auto ia = a.itemsOf(a.tiles[i]), ib = b.itemsOf(b.tiles[i]);
        if (a.tiles[i].flags != b.tiles[i].flags || ia.size() != ib.size()) return false;
        for (std::size_t k = 0; k < ia.size(); ++k)
            if (ia[k].id != ib[k].id || ia[k].value != ib[k].value) return false;
    }
    return true;
}

// Offsets of the records of a cache file, read with the file's field table.
std::vector<std::size_t> recordStarts(const kw::Bytes& file) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 4; at + 20 <= file.size();) {
        starts.push_back(at);
        std::uint32_t n = file[at + 16] | file[at + 17] << 8 | file[at + 18] << 16 |
                          std::uint32_t(file[at + 19]) << 24;
        at += 20 + n;
    }
    return starts;
}

} // namespace

TEST(WorldLinkMap, TheMapArrivesInLayersAndAWarmCacheServesItAll) {
    TempDir dir;
    std::string cache = dir.file("chunks.kwcc");
    Chunk coldBase;
    {
        MapFixture w(cache);
        ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
        const auto& c = w.link.counters();
        EXPECT_EQ(c.chunksOffered, worldChunks);
        EXPECT_EQ(c.chunksFromServer, worldChunks);
        EXPECT_EQ(c.chunksFromCache, 0u);
        EXPECT_EQ(c.overlayChunks, 2u);
        EXPECT_EQ(w.role.log.needed.size(), worldChunks); // one ChunkNeed for every offer
        EXPECT_EQ(w.role.log.chunkNeeds, 1u);
        EXPECT_EQ(w.role.log.unofferedNeeds, 0u);
        EXPECT_EQ(w.link.chunkCount(), 7u); // six chunks of floor 7 and one of floor 6
        EXPECT_EQ(w.link.chunkRevision(), 1 + worldChunks);
        EXPECT_EQ(w.link.cache().records(), worldChunks);
        // the roof of layer 1 lies over the ground of chunk (101, 100)
        EXPECT_EQ(w.items(3232, 3200, 7), (std::vector<std::uint32_t>{item(1200, 0)}));
        // layer 2 alone over the ground of chunk (102, 101)
        EXPECT_EQ(w.items(3269, 3237, 7),
                  (std::vector<std::uint32_t>{item(1200, (5 * 7 + 5) % 5)}));
        ASSERT_TRUE(w.link.chunk(100, 100, 7, coldBase));
        EXPECT_EQ(coldBase.tiles.size(), 1024u);
    }
    MapFixture w(cache);
    ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
    EXPECT_EQ(w.link.counters().chunksFromCache, worldChunks);
    EXPECT_EQ(w.link.counters().chunksFromServer, 0u);
    EXPECT_EQ(w.link.counters().overlayChunks, 2u);
    Chunk warmBase;
    ASSERT_TRUE(w.link.chunk(100, 100, 7, warmBase));
    EXPECT_TRUE(sameChunk(coldBase, warmBase));
    w.sync();
    EXPECT_TRUE(w.role.log.needed.empty()); // no ChunkNeed at all

    // a chunk that changed on the server is the only one asked for
    std::vector<ts::OverlayRow> changed = w.role.map.find({101, 101, 7, 0})->tiles;
    changed[0].items[0].type = 103;
    w.role.replaceChunk({101, 101, 7, 0}, changed);
    ASSERT_TRUE(w.pump([&] { return w.link.counters().chunksFromServer == 1; }));
    ASSERT_EQ(w.role.log.needed.size(), 1u);
    EXPECT_EQ(w.role.log.needed[0].cx, 101);
    EXPECT_EQ(w.items(3232, 3232, 7)[0] & 0xFFFF, 103u);
}

TEST(WorldLinkMap, DamagedCacheFilesAreSurvived) {
    TempDir dir;
    std::string cache = dir.file("chunks.kwcc");
    {
        MapFixture w(cache);
        ASSERT_TRUE(w.enterAndLoad());
    }
    const kw::Bytes whole = fileBytes(cache);
    const std::vector<std::size_t> starts = recordStarts(whole);
    ASSERT_EQ(starts.size(), worldChunks);
    struct Case {
        const char* name;
        std::function<void(kw::Bytes&)> damage;
        std::size_t needed;
        bool unchanged; // the link must not touch the file
    };
    const Case cases[] = {
        {"tail cut", [](kw::Bytes& b) { b.resize(b.size() - 3); }, 1, false},
        {"a flipped data byte", [&](kw::Bytes& b) { b[starts[4] + 25] ^= 0x40; }, 1, false},
        {"a header claiming 2,000,000 bytes",
         [&](kw::Bytes& b) {
             b[starts[6] + 16] = 0x80, b[starts[6] + 17] = 0x84, b[starts[6] + 18] = 0x1E;
         },
         3, false},
        {"a foreign magic", [](kw::Bytes& b) { b[3] = 'X'; }, worldChunks, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kw::Bytes damaged = whole;
        c.damage(damaged);
        writeFile(cache, damaged);
        MapFixture w(cache);
        ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
        w.sync();
        EXPECT_EQ(w.role.log.needed.size(), c.needed);
        EXPECT_EQ(w.link.counters().chunksFromCache, worldChunks - c.needed);
        EXPECT_EQ(w.link.chunkCount(), 7u);
        if (c.unchanged) {
            EXPECT_EQ(fileBytes(cache), damaged);
        }
        writeFile(cache, whole);
    }
}

TEST(WorldLinkMap, ChunksThatDoNotMatchTheirHashEndTheLink) {
    for (ts::ChunkFault f : {ts::ChunkFault::wrongHash, ts::ChunkFault::brokenPacking,
                             ts::ChunkFault::oversize, ts::ChunkFault::tileTwice}) {
        SCOPED_TRACE(static_cast<int>(f));
        MapFixture w;
        w.role.knobs.chunkFault = f;
        ASSERT_TRUE(w.enter());
        ASSERT_TRUE(w.pump([&] { return w.link.state() == WorldLink::closed; }));
        EXPECT_EQ(w.link.errorText(), "the server sent a chunk that does not match its hash");
        EXPECT_EQ(w.link.counters().drops, 0u); // a fault, not a lost connection
    }
}

// An offer names each chunk layer once: a repeated entry is read or asked
// for once, whatever the offer repeats.
TEST(WorldLinkOffers, ARepeatedEntryIsTakenOnce) {
    TempDir dir;
    MapFixture w(dir.file("chunks.kwcc"));
    ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
    const SmallChunk cached(900);
    w.send(onFloor4(10, 10), cached);
    const auto& c = w.link.counters();
    const std::uint64_t fromCache = c.chunksFromCache, offered = c.chunksOffered;
    const std::size_t needed = w.role.log.needed.size();
    std::vector<std::pair<ts::ChunkPos, std::uint64_t>> entries(2000,
                                                                {onFloor4(10, 10), cached.hash});
    entries.insert(entries.begin() + 7, 3, {onFloor4(11, 10), 77}); // not in the cache
    ts::Out o;
    ts::rec::chunkOffer(o, entries);
    w.role.broadcast(o);
    ASSERT_TRUE(w.pump([&] { return w.role.log.needed.size() > needed; }));
    w.settle();
    EXPECT_EQ(c.chunksFromCache, fromCache + 1);
    EXPECT_EQ(c.chunksOffered, offered + 2);
    ASSERT_EQ(w.role.log.needed.size(), needed + 1);
    EXPECT_EQ(w.role.log.needed.back().cx, 11);
    EXPECT_EQ(w.link.state(), WorldLink::inWorld);
}

// The messages behind an offer are handled while it is read from the cache,
// and still act after it: a chunk's data or drop replaces what the offer
// would read (nothing is asked for again), and a further offer joins it, its
// hash winning for a position both name (here the first offer's is not in
// the cache file, the further one's is).
TEST(WorldLinkOffers, MessagesBehindAnOfferActAfterIt) {
    TempDir dir;
    MapFixture w(dir.file("chunks.kwcc"));
    ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
    const SmallChunk offered(900), later(901), other(902);
    struct Case {
        const char* name;
        std::function<void(ts::Out&, ts::ChunkPos at, ts::ChunkPos next)> behind;
        std::vector<std::uint32_t> atItems, nextItems; // tile (0, 0) of each, after all
        std::uint64_t firstHash = 0;                   // the offer's hash of `at`, else offered's
    };
    const Case cases[] = {
        {"chunk data",
         [&](ts::Out& o, ts::ChunkPos at, ts::ChunkPos) {
             ts::rec::chunkData(o, at, later.hash, later.packed);
         },
         {item(901, 0)},
         {}},
        {"a drop",
         [](ts::Out& o, ts::ChunkPos at, ts::ChunkPos) { ts::rec::chunkDrop(o, {at}); },
         {},
         {}},
        {"a further offer",
         [&](ts::Out& o, ts::ChunkPos, ts::ChunkPos next) {
             ts::rec::chunkOffer(o, {{next, other.hash}});
         },
         {item(900, 0)},
         {item(902, 0)}},
        {"a further offer of the same position",
         [&](ts::Out& o, ts::ChunkPos at, ts::ChunkPos) {
             ts::rec::chunkOffer(o, {{at, offered.hash}});
         },
         {item(900, 0)},
         {},
         77},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ts::ChunkPos at = onFloor4(20 + 2 * row, 20), next = onFloor4(21 + 2 * row, 20);
        ++row;
        w.send(at, offered);
        w.send(next, other);
        ts::Out drop;
        ts::rec::chunkDrop(drop, {at, next}); // the cache file still holds them
        w.role.broadcast(drop);
        w.markOffer();
        ASSERT_TRUE(w.items(at.cx * 32, at.cy * 32, 4).empty());
        const std::size_t needed = w.role.log.needed.size();
        ts::Out o;
        ts::rec::chunkOffer(o, {{at, c.firstHash ? c.firstHash : offered.hash}});
        c.behind(o, at, next);
        w.role.broadcast(o);
        w.markOffer();
        EXPECT_EQ(w.items(at.cx * 32, at.cy * 32, 4), c.atItems);
        EXPECT_EQ(w.items(next.cx * 32, next.cy * 32, 4), c.nextItems);
        EXPECT_EQ(w.role.log.needed.size(), needed + 1); // the mark alone
    }
    EXPECT_EQ(w.link.state(), WorldLink::inWorld);
}

// An offer may name as many chunk layers as the bound, a repeat counted
// once; one past it ends the link.
TEST(WorldLinkOffers, AnOfferNamesAtMostTheBound) {
    struct Case {
        const char* name;
        std::size_t layers, times;
        bool ends;
    };
    const Case cases[] = {
        {"the bound, each twice", kr::net::offerLimit, 2, false},
        {"one past the bound", kr::net::offerLimit + 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapFixture w;
        ASSERT_TRUE(w.enterAndLoad()) << w.link.errorText();
        const std::size_t needed = w.role.log.needed.size();
        std::vector<std::pair<ts::ChunkPos, std::uint64_t>> entries;
        for (std::size_t t = 0; t < c.times; ++t)
            for (std::size_t i = 0; i < c.layers; ++i)
                entries.push_back({{std::uint16_t(200 + i % 64), std::uint16_t(200 + i / 64), 3,
                                    std::uint8_t(i % 2)},
                                   i});
        ts::Out o;
        ts::rec::chunkOffer(o, entries);
        w.role.broadcast(o);
        if (c.ends) {
            ASSERT_TRUE(w.pump([&] { return w.link.state() == WorldLink::closed; }));
            EXPECT_EQ(w.link.errorText(),
                      "the server offered more chunks at once than the client can use");
            EXPECT_EQ(w.role.log.needed.size(), needed);
        } else {
            ASSERT_TRUE(w.pump([&] { return w.role.log.needed.size() > needed; }));
            EXPECT_EQ(w.role.log.needed.size(), needed + c.layers);
            EXPECT_EQ(w.link.state(), WorldLink::inWorld);
        }
    }
}

TEST(WorldLinkMap, TileDeltasOverrideTilesAndRaiseOnlyTheTileRevision) {
    MapFixture w;
    ASSERT_TRUE(w.enterAndLoad());
    const ts::ChunkKey base{100, 100, 7, 0};
    std::uint64_t chunks = w.link.chunkRevision(), tiles = w.link.tileRevision();

    w.role.changeTile(base, 3, 4, 0x10, {{500, 7, 0}, {501, 70000, 0}});
    w.role.changeTile(base, 40, 1, 0, {{500, 1, 0}}); // x past the chunk: ignored
    w.sync();
    EXPECT_EQ(w.link.counters().tilesChanged, 2u);
    EXPECT_EQ(w.link.tileRevision(), tiles + 2);
    EXPECT_EQ(w.link.chunkRevision(), chunks);
    EXPECT_EQ(w.items(3203, 3204, 7),
              (std::vector<std::uint32_t>{item(500, 7), item(501, 0xFFFF)}));

    std::vector<ts::TileItemRow> many(300, {600, 1, 0});
    w.role.changeTile(base, 5, 5, 0, many);
    w.role.changeTile(base, 6, 6, 0, {});             // an existing tile is emptied and kept
    w.role.changeTile({100, 100, 6, 0}, 0, 0, 0, {}); // a missing tile stays missing
    w.sync();
    EXPECT_EQ(w.items(3205, 3205, 7).size(), 255u);
    EXPECT_TRUE(w.items(3206, 3206, 7).empty());
    Chunk c;
    ASSERT_TRUE(w.link.chunk(100, 100, 7, c));
    EXPECT_NE(c.tileAt(6, 6), nullptr);
    ASSERT_TRUE(w.link.chunk(100, 100, 6, c));
    EXPECT_EQ(c.tiles.size(), 3u);
    EXPECT_EQ(c.tileAt(0, 0), nullptr);

    // an hour of changes to one tile, one a second, keeps the chunk's size
    ASSERT_TRUE(w.link.chunk(100, 100, 7, c));
    std::size_t before = c.items.size();
    ts::Out burst;
    for (int i = 0; i < 3600; ++i)
        ts::rec::tileDelta(burst, base.pos(), 7, 7, 0, {{700, std::uint64_t(i), 0}, {701, 1, 0}});
    w.role.broadcast(burst);
    w.sync();
    ASSERT_TRUE(w.link.chunk(100, 100, 7, c));
    EXPECT_LT(c.items.size(), 2 * before + 300); // laying every override again would add 936,000
    EXPECT_EQ(w.items(3207, 3207, 7), (std::vector<std::uint32_t>{item(700, 3599), item(701, 1)}));
}

TEST(WorldLinkMap, DropsForgetLayersAndTheirOverrides) {
    MapFixture w;
    ASSERT_TRUE(w.enterAndLoad());
    w.role.changeTile({101, 100, 7, 0}, 0, 1, 0, {{800, 1, 0}});
    w.sync();
    std::uint64_t chunks = w.link.chunkRevision(), tiles = w.link.tileRevision();

    w.role.dropChunks({{101, 100, 7, 0}}); // the base goes, the roof stays
    w.sync();
    Chunk c;
    ASSERT_TRUE(w.link.chunk(101, 100, 7, c));
    EXPECT_EQ(c.tiles.size(), 9u); // the roof's eight tiles and the override's
    EXPECT_EQ(w.items(3232, 3201, 7), (std::vector<std::uint32_t>{item(800, 1)}));
    EXPECT_EQ(w.link.chunkRevision(), chunks + 1);

    chunks = w.link.chunkRevision(), tiles = w.link.tileRevision();
    w.role.dropChunks({{101, 100, 7, 1}}); // the last layer
    w.sync();
    EXPECT_FALSE(w.link.chunk(101, 100, 7, c));
    EXPECT_TRUE(w.items(3232, 3201, 7).empty());
    EXPECT_EQ(w.link.chunkRevision(), chunks);
    EXPECT_EQ(w.link.tileRevision(), tiles + 1); // the sync's own delta only
    std::vector<std::uint32_t> none;
    w.link.itemsAt(-1, 5, 7, none); // chunk -1: nothing there
    EXPECT_TRUE(none.empty());
}

TEST(WorldLinkMap, AResumeForgetsTheOverridesAndKeepsTheChunks) {
    MapFixture w;
    ASSERT_TRUE(w.enterAndLoad());
    w.role.changeTile({100, 100, 7, 0}, 3, 4, 0, {{500, 7, 0}});
    w.sync();
    std::uint64_t tiles = w.link.tileRevision();
    w.role.dropConnections();
    ASSERT_TRUE(w.pump([&] { return w.link.counters().backIn == 1; }, 0.05));
    EXPECT_EQ(w.link.tileRevision(), tiles + 1);
    EXPECT_EQ(w.items(3203, 3204, 7)[0] & 0xFFFF, 102u); // the ground again
    EXPECT_EQ(w.link.chunkCount(), 7u);
}

TEST(WorldLinkWalk, StepsAreConfirmedRefusedCorrectedAndTeleported) {
    struct Step {
        int dx, dy;
        std::string event; // empty: confirmed
        bool refused = false;
        int floor = 7; // the floor the step is predicted to land on
    };
    struct Case {
        const char* name;
        bool teleportListener;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"east into the wall", true, {{1, 0, ""}, {1, 0, "correction 3211,3210,7", true}}},
        {"north over ice onto the teleport tile",
         true,
         {{0, -1, ""}, {0, -1, "correction 3210,3207,7"}, {0, -1, "teleport 3250,3250,7"}}},
        {"teleport without its listener",
         false,
         {{0, -1, ""}, {0, -1, "correction 3210,3207,7"}, {0, -1, "correction 3250,3250,7"}}},
        {"north, predicted a floor down, confirmed on the own floor",
         true,
         {{0, -1, "correction 3210,3209,7", false, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldFixture w;
        if (!c.teleportListener) w.link.onTeleport = nullptr;
        w.link.sendWalk(0, -1, 3210, 3209, 7); // outside the world: nothing
        EXPECT_EQ(w.link.counters().stepsSent, 0u);
        ASSERT_TRUE(w.enter());
        std::uint64_t corrections = 0, refused = 0;
        for (const Step& s : c.steps) {
            w.events.clear();
            int x = w.link.ownX() + s.dx, y = w.link.ownY() + s.dy;
            std::size_t answered = w.role.log.steps.size() + 1;
            w.link.sendWalk(s.dx, s.dy, x, y, s.floor);
            EXPECT_EQ(w.link.unconfirmedSteps(), 1u);
            ASSERT_TRUE(w.pump([&] { return w.link.unconfirmedSteps() == 0; }));
            w.settle();
            EXPECT_EQ(w.role.log.steps.size(), answered);
            EXPECT_EQ(w.events, s.event.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{s.event});
            refused += s.refused;
            corrections += !s.event.empty() && !s.refused;
        }
        EXPECT_EQ(w.link.counters().stepsSent, c.steps.size());
        EXPECT_EQ(w.link.counters().stepsRefused, refused);
        EXPECT_EQ(w.link.counters().corrections, corrections);
        const ts::WorldPlayer& p = w.role.players[0];
        EXPECT_EQ(w.link.ownX(), p.pos.x);
        EXPECT_EQ(w.link.ownY(), p.pos.y);
        for (std::size_t i = 0; i < w.role.log.steps.size(); ++i)
            EXPECT_EQ(w.role.log.steps[i], i + 1); // numbered from 1, one after another
    }
}

TEST(WorldLinkWalk, AnOwnStateRepeatingAnOlderStepKeepsTheNewerPredictions) {
    WorldFixture w;
    w.role.knobs.repeatAck = true; // every answer is followed by one for the step before
    ASSERT_TRUE(w.enter());
    w.link.sendWalk(0, -1, 3210, 3209, 7);
    w.link.sendWalk(0, -1, 3210, 3208, 7); // onto the ice: the server lands one tile further
    ASSERT_TRUE(w.pump([&] { return w.link.unconfirmedSteps() == 0; }));
    w.settle();
    EXPECT_EQ(w.events, (std::vector<std::string>{"correction 3210,3207,7"}));
    EXPECT_EQ(w.link.counters().corrections, 1u);
}

TEST(WorldLinkWalk, StepNumbersWrapAsSerialNumbers) {
    WorldFixture w;
    w.role.knobs.walks = ts::WalkAnswer::silent;
    w.role.knobs.pingEvery = 0;
    ASSERT_TRUE(w.enter());
    auto ack = [&](std::uint16_t step) { // lands on any floor: the predictions say -1
        ts::Out o;
        ts::rec::selfState(o, w.link.ownId(), {0, 0, 3}, step);
        w.role.broadcast(o);
        w.settle();
    };
    std::uint32_t sent = 0;
    while (sent < 65533) {
        for (int i = 0; i < 1000 && sent < 65533; ++i, ++sent) w.link.sendWalk(1, 0, 0, 0, -1);
        ack(static_cast<std::uint16_t>(sent));
        ASSERT_EQ(w.link.unconfirmedSteps(), 0u);
    }
    for (int i = 0; i < 3; ++i) w.link.sendWalk(1, 0, 0, 0, -1); // 65534, 65535 and 0
    ack(65535);
    EXPECT_EQ(w.link.unconfirmedSteps(), 1u);
    ack(65534); // an older step again: step 0 still waits
    EXPECT_EQ(w.link.unconfirmedSteps(), 1u);
    ack(0);
    EXPECT_EQ(w.link.unconfirmedSteps(), 0u);
    EXPECT_EQ(w.link.counters().corrections, 0u);
    ASSERT_TRUE(w.pump([&] { return w.role.log.steps.size() == 65536; }));
    EXPECT_EQ(w.role.log.steps.back(), 0);
}

struct CreatureFixture : WorldFixture {
    static constexpr std::uint32_t wolf = 501;
    bool SetUpWorld() {
        if (!enter()) return false;
        ts::EntityRow row;
        row.flags = 2, row.id = wolf, row.kind = 2, row.name = "Lobo";
        row.look = {130, 0, 0x01020304, 3};
        row.pos = {3215, 3215, 7}, row.dir = 2, row.health = 80;
        row.lightLevel = 3, row.lightColour = 200, row.speed = 220;
        row.effects = {12};
        row.owner = link.ownId();
        role.enter(row);
        return pump([&] { return link.entity(wolf) != nullptr; });
    }
    std::vector<kr::world::CreatureView> at(int x, int y) {
        std::vector<kr::world::CreatureView> out;
        link.creaturesAt(x, y, 7, out);
        return out;
    }
    // The local start of a step the server began `ticksBefore` ticks ago.
    double startOf(std::uint64_t ticksBefore) const {
        const auto& clock = link.clock();
        std::uint64_t tick = link.lastServerTick() - std::min(link.lastServerTick(), ticksBefore);
        return clock.toLocal(clock.serverSeconds(tick), now);
    }
};

TEST(WorldLinkCreatures, ACreatureEntersWithItsLookAndLeaves) {
    CreatureFixture w;
    ASSERT_TRUE(w.SetUpWorld());
    EXPECT_TRUE(w.heard("enter 501"));
    EXPECT_EQ(w.link.counters().entities, 1u);
    auto views = w.at(3215, 3215);
    ASSERT_EQ(views.size(), 1u);
    const auto& v = views[0];
    EXPECT_EQ(v.look, 130); // the base look when the look is 0
    EXPECT_EQ(v.outfit.colors, 0x01020304u);
    EXPECT_EQ(v.name, "Lobo");
    EXPECT_EQ(v.healthPercent, 80);
    EXPECT_EQ(v.stepProgress, 1.0f);
    EXPECT_EQ(v.offsetX, 0.0f);
    ASSERT_NE(v.effects, nullptr);
    EXPECT_EQ(*v.effects, (std::vector<std::uint16_t>{12}));
    EXPECT_EQ(v.person, 0);
    EXPECT_EQ(v.mine, 1);
    EXPECT_EQ(v.owned, 1);
    EXPECT_EQ(v.lightLevel, 3);
    EXPECT_EQ(v.squareColor, -1);

    ts::DeltaRow d;
    d.id = CreatureFixture::wolf, d.flags = 0x01 | 0x02 | 0x40, d.health = 10;
    d.look = {130, 140, 7, 1}, d.name = "Lobo Velho";
    w.role.delta(d);
    w.role.square(CreatureFixture::wolf, 180);
    ASSERT_TRUE(w.pump([&] { return w.link.entity(CreatureFixture::wolf)->health == 10; }));
    w.settle();
    const auto* e = w.link.entity(CreatureFixture::wolf);
    EXPECT_EQ(e->look, 140);
    EXPECT_EQ(e->name, "Lobo Velho");
    EXPECT_EQ(w.at(3215, 3215)[0].squareColor, 180);
    w.tickAt(w.now + 1.01);
    EXPECT_EQ(w.at(3215, 3215)[0].squareColor, -1);

    w.role.leave(CreatureFixture::wolf);
    ASSERT_TRUE(w.pump([&] { return w.link.entity(CreatureFixture::wolf) == nullptr; }));
    EXPECT_TRUE(w.heard("leave 501"));
    EXPECT_TRUE(w.at(3215, 3215).empty());
}

TEST(WorldLinkCreatures, StepsPlayOneAfterAnotherAndInterpolate) {
    CreatureFixture w;
    ASSERT_TRUE(w.SetUpWorld());
    const std::uint32_t id = CreatureFixture::wolf;
    w.role.move(id, 1, 0, 400); // east
    w.role.move(id, 1, 0, 400); // east again, begun at the same tick
    ASSERT_TRUE(w.pump([&] { return w.link.entity(id)->steps.size() == 2; }));
    double start = w.startOf(0);
    const auto& steps = w.link.entity(id)->steps;
    EXPECT_DOUBLE_EQ(steps[0].start, start);
    EXPECT_DOUBLE_EQ(steps[1].start, start + 0.4); // played after the first
    EXPECT_TRUE(w.at(3215, 3215).empty());         // the entity stands where its steps end

    struct Moment {
        double t;
        float offsetX, progress;
        std::size_t steps;
    };
    const Moment moments[] = {
        {0.1, 1.75f, 0.25f, 2}, {0.3, 1.25f, 0.75f, 2}, {0.5, 0.75f, 0.25f, 1}, {0.81, 0, 1, 0}};
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.t);
        w.tickAt(start + m.t);
        auto views = w.at(3217, 3215);
        ASSERT_EQ(views.size(), 1u);
        EXPECT_NEAR(views[0].offsetX, m.offsetX, 1e-4);
        EXPECT_NEAR(views[0].stepProgress, m.progress, 1e-4);
        EXPECT_EQ(w.link.entity(id)->steps.size(), m.steps);
        int toX, toY, floor;
        double fromX, fromY, progress;
        ASSERT_TRUE(w.link.entityStep(id, toX, toY, floor, fromX, fromY, progress));
        EXPECT_NEAR(progress, m.progress, 1e-4);
    }
    EXPECT_EQ(w.link.entity(id)->facing, 1);
}

TEST(WorldLinkCreatures, FiveMovesKeepFourStepsAndATurnWaitsForTheLastStep) {
    CreatureFixture w;
    ASSERT_TRUE(w.SetUpWorld());
    const std::uint32_t id = CreatureFixture::wolf;
    w.role.move(id, 3, 0, 300);                             // west: dropped with the fifth move
    for (int i = 0; i < 4; ++i) w.role.move(id, 2, 0, 300); // south
    w.role.turn(id, 0);                                     // north, once the walk is over
    ASSERT_TRUE(w.pump([&] { return w.link.entity(id)->steps.size() == 4; }));
    w.settle();
    const auto* e = w.link.entity(id);
    EXPECT_EQ(e->facing, 3); // the dropped step's facing
    EXPECT_TRUE(e->steps.back().turned);
    double start = e->steps.front().start;
    w.tickAt(start + 0.1);
    EXPECT_EQ(w.at(3214, 3219)[0].facing, 2); // the running step's facing
    w.tickAt(start + 1.0);
    EXPECT_EQ(w.link.entity(id)->facing, 2); // the turn waits for the last step
    w.tickAt(start + 1.21);
    EXPECT_EQ(w.link.entity(id)->facing, 0);
    EXPECT_TRUE(w.link.entity(id)->steps.empty());
}

TEST(WorldLinkCreatures, TeleportsReplacementsAndZeroLengthSteps) {
    CreatureFixture w;
    ASSERT_TRUE(w.SetUpWorld());
    const std::uint32_t id = CreatureFixture::wolf;
    w.role.move(id, 1, 0, 0); // a step of no length is shown finished
    ASSERT_TRUE(w.pump([&] { return !w.link.entity(id)->steps.empty(); }));
    ASSERT_EQ(w.at(3216, 3215).size(), 1u);
    EXPECT_EQ(w.at(3216, 3215)[0].stepProgress, 1.0f);

    w.role.move(id, 1, 0, 500);
    w.role.teleport(id, {3220, 3220, 7}, 3);
    ASSERT_TRUE(w.pump([&] { return w.link.entity(id)->x == 3220; }));
    EXPECT_TRUE(w.link.entity(id)->steps.empty());
    EXPECT_EQ(w.link.entity(id)->facing, 3);
    EXPECT_TRUE(w.at(3217, 3215).empty());

    w.role.square(id, 5);
    w.role.move(id, 2, 0, 500);
    ts::EntityRow again = w.role.creatures[id];
    again.pos = {3230, 3230, 7};
    w.role.enter(again); // a known id entering again is replaced whole
    ASSERT_TRUE(w.pump([&] { return w.link.entity(id)->x == 3230; }));
    EXPECT_TRUE(w.link.entity(id)->steps.empty());
    EXPECT_EQ(w.at(3230, 3230)[0].squareColor, -1);
    EXPECT_TRUE(w.at(3220, 3221).empty());
    EXPECT_EQ(w.link.counters().entities, 1u);
}

TEST(WorldLinkCreatures, AStepPastTheMapsEdgeStaysOnItsOwnTileAndFloor) {
    CreatureFixture w;
    ASSERT_TRUE(w.SetUpWorld());
    for (std::uint32_t id : {601u, 602u}) {
        ts::EntityRow row;
        row.id = id,
        row.pos = {0, std::uint16_t(id == 601 ? 5 : 9), std::uint8_t(id == 601 ? 7 : 6)};
        w.role.enter(row);
        w.role.move(id, 3, 0, 200); // west, off the map
    }
    ASSERT_TRUE(w.pump([&] {
        auto* a = w.link.entity(601);
        auto* b = w.link.entity(602);
        return a && b && !a->steps.empty() && !b->steps.empty();
    }));
    std::vector<kr::world::CreatureView> out;
    w.link.creaturesAt(-1, 5, 7, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 601u);
    out.clear();
    w.link.creaturesAt(-1, 9, 6, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 602u);
}

// Names are cut to the name limit and attached effects to theirs; the link
// holds the entity limit of creatures, still replaces a known one there, and
// ends with a line that says why when a server shows one more.
TEST(WorldLinkCreatures, TheLinkHoldsAtMostTheEntityLimit) {
    CreatureFixture w;
    ASSERT_TRUE(w.SetUpWorld());
    const std::size_t limit = kr::net::entityLimit;
    const std::string longName(kr::net::nameLimit + 50, 'n');
    // Sends the records and waits until the link has read `entered` EntityEnter.
    auto send = [&](const std::function<void(ts::Out&)>& build, std::uint64_t entered) {
        ts::Out o;
        build(o);
        w.role.broadcast(o);
        const auto& counts = w.link.counters().byMessage;
        return w.pump([&] {
            auto it = counts.find(kr::net::idEntityEnter);
            return it != counts.end() && it->second.count >= entered;
        });
    };
    ts::EntityRow row;
    row.id = 1000, row.kind = 2, row.name = longName, row.pos = {3215, 3216, 7};
    row.effects.assign(kr::net::attachedEffectLimit + 10, 3);
    ASSERT_TRUE(send(
        [&](ts::Out& o) {
            ts::rec::entityEnter(o, row);
            row.name = "w", row.effects.clear();
            for (row.id = 1001; row.id < 1000 + limit - 1; ++row.id) // and the wolf
                ts::rec::entityEnter(o, row);
        },
        limit));
    EXPECT_EQ(w.link.entityCount(), limit);
    const WorldLink::Entity* e = w.link.entity(1000);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, longName.substr(0, kr::net::nameLimit));
    EXPECT_EQ(e->effects.size(), kr::net::attachedEffectLimit);
    ts::DeltaRow d;
    d.id = CreatureFixture::wolf, d.flags = 0x40, d.name = longName;
    row.id = 1001, row.name = "Raposa";
    ASSERT_TRUE(send(
        [&](ts::Out& o) {
            ts::rec::entityDelta(o, d);
            ts::rec::entityEnter(o, row);
        },
        limit + 1));
    EXPECT_EQ(w.link.entity(CreatureFixture::wolf)->name.size(), kr::net::nameLimit);
    EXPECT_EQ(w.link.entity(1001)->name, "Raposa");
    ASSERT_EQ(w.link.state(), WorldLink::inWorld);
    row.id = 5;
    ASSERT_TRUE(send([&](ts::Out& o) { ts::rec::entityEnter(o, row); }, limit + 2));
    EXPECT_EQ(w.link.state(), WorldLink::closed);
    EXPECT_EQ(w.link.errorText(), "the server sent more creatures than the client keeps");
    EXPECT_EQ(w.link.entity(5), nullptr);
}
