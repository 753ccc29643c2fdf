// Inputs of the world link target: the test server's runs of records (each
// alone, and all in turn, plain and packed), real chunks with their drops and
// tile deltas, a repeated offer with the messages behind it, game-system
// messages of the fixture's definitions, container windows with their
// deltas, and packed bursts that a link must not let grow: 100,000 inserts
// into one window, a list of four million values, and a frame past the
// bounds on channels, creatures' names and the visuals.
#include "base/hash.hpp"
#include "fuzz/net/server_runs.hpp"
#include "fuzz/net/world_link_input.hpp"
#include "fuzz/seeds/seeds.hpp"
#include "net/protocol.hpp"
#include "net/world_link_state.hpp"
#include "tools/databuild/lib/databuild.hpp"
#include "tools/worldbuild/lib/world_writer.hpp"

namespace {

namespace ts = kr::testserver;
namespace rec = ts::rec;

kw::Bytes oneStep(kw::ByteView messages, bool packed) {
    kw::Bytes input;
    kwfuzz::addStep(input, messages, packed);
    return input;
}

const ts::ChunkPos here{std::uint16_t(kwfuzz::ownPos.x >> 5), std::uint16_t(kwfuzz::ownPos.y >> 5),
                        7, 0};
const ts::ChunkPos east{std::uint16_t(here.cx + 1), here.cy, 7, 0};

// A chunk of two tiles at both positions; its content hash.
std::uint64_t twoChunks(ts::Out& o) {
    const kw::Bytes plain =
        kr::worldbuild::encodeWire({{3, 4, 0, {{100, 0}, {205, 7}}}, {4, 8, 0x04, {{101, 0}}}});
    const std::uint64_t hash = kw::contentHash(plain);
    for (const ts::ChunkPos& at : {here, east}) rec::chunkData(o, at, hash, kw::lzCompress(plain));
    return hash;
}

// Two chunks around the player, a tile delta in one, the other dropped.
kw::Bytes chunkRun() {
    ts::Out o;
    twoChunks(o);
    rec::tileDelta(o, here, 3, 4, 1, {{200, 0, 0}, {206, 70000, 1}});
    rec::chunkOffer(o, {{here, 1}, {east, 2}});
    rec::chunkDrop(o, {east});
    return o.bytes;
}

// A chunk the cache file holds, offered 2,000 times with a ping behind; then
// an offer of both with the data of one, a drop of the other and a further
// offer behind it.
kw::Bytes offerRun() {
    ts::Out o;
    const std::uint64_t hash = twoChunks(o);
    rec::chunkOffer(o, std::vector<std::pair<ts::ChunkPos, std::uint64_t>>(2000, {here, hash}));
    rec::ping(o, 7);
    rec::chunkOffer(o, {{here, hash}, {east, hash}, {here, hash}});
    const kw::Bytes other = kr::worldbuild::encodeWire({{5, 5, 0, {{102, 0}}}});
    rec::chunkData(o, here, kw::contentHash(other), kw::lzCompress(other));
    rec::chunkDrop(o, {east});
    rec::chunkOffer(o, {{east, hash}});
    return o.bytes;
}

// Dense chunks on a ring around the player, past the target's chunk budget,
// the farthest offered again (from the cache file) and two dropped.
kw::Bytes chunkBudgetRun() {
    ts::Out o;
    std::vector<kr::worldbuild::WireTile> tiles;
    for (int i = 0; i < 1024; ++i)
        tiles.push_back({std::uint8_t(i % 32), std::uint8_t(i / 32), 0,
                         std::vector<kr::worldbuild::WireItem>(8, {100, 0})});
    const kw::Bytes plain = kr::worldbuild::encodeWire(tiles);
    const std::uint64_t hash = kw::contentHash(plain);
    const kw::Bytes packed = kw::lzCompress(plain);
    const int cx = kwfuzz::ownPos.x >> 5, cy = kwfuzz::ownPos.y >> 5;
    std::vector<ts::ChunkPos> ring;
    for (int d = 3; d >= 0; --d)
        for (int dx : {-d, d})
            for (int dy : {-d, d})
                ring.push_back({std::uint16_t(cx + dx), std::uint16_t(cy + dy), 7, 0});
    for (const ts::ChunkPos& at : ring) rec::chunkData(o, at, hash, packed);
    rec::chunkOffer(o, {{ring.front(), hash}});
    rec::tileDelta(o, ring.front(), 1, 2, 0, {{101, 0, 0}});
    rec::chunkDrop(o, {ring[1], ring[2]});
    return o.bytes;
}

// Past the target's cache file bounds, a frame at a time: 24 empty chunks
// (past its record count), then 18 chunks of items that do not pack (past its
// cap), the first and the last of them offered again with the next frames.
kw::Bytes cacheCapRun() {
    kw::Bytes input;
    const kw::Bytes empty = kr::worldbuild::encodeWire(std::vector<kr::worldbuild::WireTile>());
    ts::Out o;
    for (int n = 0; n < 24; ++n) {
        rec::chunkData(o, {std::uint16_t(n % 16), std::uint16_t(40 + n / 16), 5, 0},
                       kw::contentHash(empty), kw::lzCompress(empty));
        if (n % 8 == 7) kwfuzz::addStep(input, o.bytes, true), o = ts::Out();
    }
    std::uint32_t x = 2463534242u;
    std::vector<std::pair<ts::ChunkPos, std::uint64_t>> sent;
    for (int n = 0; n < 18; ++n) {
        std::vector<kr::worldbuild::WireTile> tiles;
        for (int t = 0; t < 96; ++t) {
            kr::worldbuild::WireTile tile{std::uint8_t(t % 32), std::uint8_t(t / 32), 0, {}};
            for (int i = 0; i < 4; ++i) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                tile.items.push_back({std::uint16_t(x), x >> 16});
            }
            tiles.push_back(std::move(tile));
        }
        const kw::Bytes plain = kr::worldbuild::encodeWire(tiles);
        sent.push_back({{std::uint16_t(20 + n), 20, 5, 0}, kw::contentHash(plain)});
        rec::chunkData(o, sent.back().first, sent.back().second, kw::lzCompress(plain));
        if (n % 3 == 2) {
            kwfuzz::addStep(input, o.bytes, true), o = ts::Out();
            rec::chunkOffer(o, {sent.front(), sent.back()});
        }
    }
    kwfuzz::addStep(input, o.bytes, true);
    return input;
}

// One changed cell at each of thousands of positions no chunk is held of.
kw::Bytes tileFlood() {
    ts::Out o;
    for (int n = 0; n < 4000; ++n)
        rec::tileDelta(o, {std::uint16_t(n % 64), std::uint16_t(n / 64), 3, 0}, 1, 1, 0,
                       {{600, 1, 0}});
    return o.bytes;
}

kw::Bytes systemsRun(kw::Bytes& definitions) {
    std::string error;
    kw::data::Systems s;
    if (!kw::databuild::buildSystems("fuzz", kwfuzz::worldLinkSystems, definitions, error) ||
        !s.parse(definitions, error))
        return {};
    kw::Plain scores = kw::Plain::makeTable(), list = kw::Plain::makeTable();
    scores.set("page", kw::Plain::fromNumber(2));
    for (int i = 0; i < 3; ++i) {
        kw::Plain one = kw::Plain::makeTable(), marks = kw::Plain::makeTable();
        one.set("id", kw::Plain::fromNumber(40 + i));
        one.set("name", kw::Plain("Lobo " + std::to_string(i)));
        one.set("rank", kw::Plain(i % 2 ? "high" : "low"));
        for (int m = 0; m < i; ++m) marks.items.push_back(kw::Plain::fromNumber(m));
        one.set("marks", std::move(marks));
        list.items.push_back(std::move(one));
    }
    scores.set("scores", std::move(list));
    scores.set("note", kw::Plain("top three"));
    kw::Plain blob = kw::Plain::makeTable(), parts = kw::Plain::makeTable();
    blob.set("data", kw::Plain("\x01\x02\x03"));
    parts.items.push_back(kw::Plain::fromNumber(-5));
    blob.set("parts", std::move(parts));
    kw::Bytes out;
    if (!s.encode("Scores", kw::data::Systems::Server, scores, out, error) ||
        !s.encode("Blob", kw::data::Systems::Server, blob, out, error))
        return {};
    return out;
}

kw::Bytes containerRun() {
    ts::Out o;
    std::vector<ts::Item> bag = {{301, 2, 0}, {302, 100, 1}, {303, 1, 0}};
    rec::containerOpen(o, 0, 0, "bag", 300, 8, 3, 0, bag);
    rec::containerOpen(o, 2, 3, "depot", 400, 30, 30, 8, bag);
    std::vector<ts::ChangeRow> changes;
    for (int i = 0; i < 40; ++i) changes.push_back({1, 0, std::uint64_t(i % 5), {310, 1, 0}});
    changes.push_back({1, 1, 2, {311, 3, 0}});
    changes.push_back({0, 2, 0, {}});
    rec::containerDelta(o, 0, changes);
    rec::containerDelta(o, 3, {{0, 2, 1, {}}, {1, 0, 99, {312, 1ull << 33, 0}}});
    rec::containerClose(o, 3);
    return o.bytes;
}

kw::Bytes insertBurst() {
    ts::Out o;
    rec::containerOpen(o, 0, 0, "bag", 300, 8, 0, 0, {});
    rec::containerDelta(o, 0, std::vector<ts::ChangeRow>(100000, {1, 0, 0, {310, 1, 0}}));
    return o.bytes;
}

// Blob: no data, then a list of varints of one byte each.
kw::Bytes valueBurst() {
    ts::Out o;
    o.num(0x9001).num(0).num(4000000);
    o.bytes.resize(o.bytes.size() + 4000000, 0);
    return o.bytes;
}

// Past each bound on what the link keeps, in one packed frame: channels with
// fresh ids and long names, creatures with long names and attached effect
// lists, and tile effects, missiles, floating texts and long speech lines at
// one moment.
kw::Bytes channelFlood() {
    ts::Out o;
    const std::string name(kr::net::nameLimit + 40, 'c');
    for (std::size_t i = 0; i < kr::net::openChannelLimit + 8; ++i)
        rec::channelOpened(o, std::uint16_t(i), name);
    return o.bytes;
}

// The entity limit itself is left to the tests: a frame past it takes the
// target a quarter of a second, too slow for a seed.
kw::Bytes creatureNames() {
    ts::Out o;
    const std::string name(kr::net::nameLimit + 40, 'n');
    ts::EntityRow e;
    e.id = 1000, e.kind = 2, e.pos = {105, 200, 7}, e.name = name;
    e.effects.assign(kr::net::attachedEffectLimit + 8, 3);
    rec::entityEnter(o, e);
    e.id = 1001, e.name = "w", e.effects.clear();
    rec::entityEnter(o, e);
    ts::DeltaRow d;
    d.id = 1001, d.flags = 0x40, d.name = name;
    rec::entityDelta(o, d);
    for (std::uint16_t effect = 1; effect <= kr::net::attachedEffectLimit + 8; ++effect)
        rec::effectAttach(o, 1, 1001, effect);
    return o.bytes;
}

kw::Bytes visualFlood() {
    ts::Out o;
    const ts::Pos spot{105, 200, 7}, far{140, 230, 7};
    const std::string line(kr::net::speechLineLimit + 40, 'h');
    for (std::size_t i = 0; i < kr::net::visualLimit + 8; ++i) {
        rec::effect(o, spot, 9, 1);
        rec::missile(o, spot, far, 4, 0);
        rec::floatingText(o, spot, "x", 180);
    }
    for (std::size_t i = 0; i < kr::net::speechLimit + 8; ++i)
        rec::heard(o, 0, "s" + std::to_string(i), 1, 0, spot, i < 8 ? line : "hi");
    for (std::uint16_t e = 1; e <= kr::net::attachedEffectLimit + 8; ++e)
        rec::effectAttach(o, 1, kwfuzz::ownId, e);
    return o.bytes;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    // All runs in turn, with real chunks in place of the made-up chunk data
    // of the second run, which ends the link.
    const auto runs = kwfuzz::serverRuns();
    kw::Bytes all, allPacked;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        seeds.put("run-" + std::to_string(i), oneStep(runs[i], false));
        kw::Bytes run = i == 1 ? chunkRun() : runs[i];
        kwfuzz::addStep(all, run, false, std::uint8_t(i * 7));
        kwfuzz::addStep(allPacked, run, true);
    }
    seeds.put("runs", all);
    seeds.put("runs-packed", allPacked);
    seeds.put("chunks", oneStep(chunkRun(), false));
    kw::Bytes definitions, systems = systemsRun(definitions);
    if (systems.empty()) seeds.fail("the game-system messages did not encode");
    seeds.put("systems", oneStep(systems, false));
    kw::Bytes windows;
    kwfuzz::addStep(windows, containerRun(), false);
    kwfuzz::addStep(windows, containerRun(), true, 40);
    seeds.put("containers", windows);
    seeds.put("insert-burst", oneStep(insertBurst(), true));
    kw::Bytes values = valueBurst();
    if (values.size() > kr::net::maxBodySize) seeds.fail("the value burst passes a frame body");
    seeds.put("value-burst", oneStep(values, true));
    seeds.put("channel-flood", oneStep(channelFlood(), true));
    seeds.put("creature-names", oneStep(creatureNames(), true));
    seeds.put("visual-flood", oneStep(visualFlood(), true));
    seeds.put("chunk-budget", oneStep(chunkBudgetRun(), true));
    seeds.put("tile-flood", oneStep(tileFlood(), true));
    seeds.put("cache-cap", cacheCapRun());
    seeds.put("repeated-offer", oneStep(offerRun(), true));
}
