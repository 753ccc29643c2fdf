// The world link's chunks: layers as the server sent them, merged per
// position into the chunk the map scene reads, single-tile overrides laid on
// top, offers answered from the cache file, the memory they hold kept within
// the budget, and the chunk queries.
#include "base/hash.hpp"
#include "base/lz.hpp"
#include "net/client_messages.hpp"
#include "net/world_link.hpp"
#include "world/keys.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kr::net {

namespace {

using kr::world::Chunk;

constexpr char badChunk[] = "the server sent a chunk that does not match its hash";

// What a held chunk costs: its lists as allocated, the grid and the map's node.
std::uint64_t heldBytes(const Chunk& c) {
    constexpr std::uint64_t node = 32;
    return sizeof(Chunk) + node + c.tiles.capacity() * sizeof(Chunk::Tile) +
           c.items.capacity() * sizeof(Chunk::Item);
}

std::uint64_t chunkKeyAt(int cx, int cy, int floor) {
    return chunkKeyOf({static_cast<std::uint16_t>(cx), static_cast<std::uint16_t>(cy),
                       static_cast<std::uint8_t>(floor), 0});
}

// Lays one layer's tiles over the merged chunk: a tile replaces the merged
// tile of its cell or joins the chunk; replaced items stay unreferenced.
void layOver(Chunk& merged, const Chunk& layer) {
    for (const Chunk::Tile& t : layer.tiles) {
        Chunk::Tile tile = t;
        tile.firstItem = static_cast<std::uint32_t>(merged.items.size());
        auto items = layer.itemsOf(t);
        merged.items.insert(merged.items.end(), items.begin(), items.end());
        std::int16_t& cell = merged.grid[std::size_t(t.y) * 32 + t.x];
        if (cell >= 0) {
            merged.tiles[std::size_t(cell)] = tile;
        } else {
            cell = static_cast<std::int16_t>(merged.tiles.size());
            merged.tiles.push_back(tile);
        }
    }
}

// Copies the items of every tile into a fresh list, dropping the ones no tile
// refers to any more.
void compactItems(Chunk& chunk) {
    std::vector<Chunk::Item> kept;
    kept.reserve(chunk.items.size() / 2);
    for (Chunk::Tile& t : chunk.tiles) {
        auto items = chunk.itemsOf(t);
        t.firstItem = static_cast<std::uint32_t>(kept.size());
        kept.insert(kept.end(), items.begin(), items.end());
    }
    chunk.items.swap(kept);
}

void compactIfSparse(Chunk& chunk) {
    std::size_t used = 0;
    for (const Chunk::Tile& t : chunk.tiles) used += t.itemCount;
    if (chunk.items.size() > 2 * used + 256) compactItems(chunk);
}

// The items a tile shows: a chunk's tile counts them in a byte.
constexpr std::size_t tileItemLimit = 255;
// The map's node of one chunk's overrides.
constexpr std::uint64_t overridesNode = 48;

} // namespace

std::uint64_t WorldLink::Overrides::bytes() const {
    std::uint64_t total = overridesNode + list.capacity() * sizeof(Override);
    for (const Override& o : list) total += o.items.capacity() * sizeof(std::uint32_t);
    return total;
}

WorldLink::Override& WorldLink::Overrides::at(std::uint16_t cell) {
    for (Override& o : list)
        if (o.cell == cell) return o;
    Override& o = list.emplace_back();
    o.cell = cell;
    return o;
}

// The override's tile takes its flags and items; an empty cell gets a tile
// only when the override has items.
void WorldLink::applyOverride(Chunk& chunk, const Override& o) {
    std::int16_t& cell = chunk.grid[o.cell];
    if (cell < 0) {
        if (o.items.empty()) return;
        cell = static_cast<std::int16_t>(chunk.tiles.size());
        Chunk::Tile& fresh = chunk.tiles.emplace_back();
        fresh.x = static_cast<std::uint8_t>(o.cell & 31);
        fresh.y = static_cast<std::uint8_t>(o.cell >> 5);
    }
    Chunk::Tile& t = chunk.tiles[std::size_t(cell)];
    t.flags = o.flags;
    t.firstItem = static_cast<std::uint32_t>(chunk.items.size());
    t.itemCount = static_cast<std::uint8_t>(std::min(o.items.size(), tileItemLimit));
    for (std::size_t i = 0; i < t.itemCount; ++i)
        chunk.items.push_back({static_cast<std::uint16_t>(o.items[i] & 0xFFFF),
                               static_cast<std::uint16_t>(o.items[i] >> 16)});
}

void WorldLink::markChunkChanged(std::uint64_t baseKey) {
    Chunk result;
    bool any = false;
    for (std::uint64_t layer = 0; layer <= highestLayer_; ++layer) {
        auto it = layers_.find(layerKeyOf(baseKey, layer));
        if (it == layers_.end()) continue;
        if (any)
            layOver(result, it->second.chunk);
        else
            result = it->second.chunk;
        any = true;
    }
    if (!any) {
        forgetMerged(baseKey);
        return;
    }
    auto o = overrides_.find(baseKey);
    if (o != overrides_.end())
        for (const Override& each : o->second.list) applyOverride(result, each);
    setMerged(baseKey, std::move(result));
    ++chunkRevision_;
}

// Every change to the two maps goes through these, which keep chunkBytes_.
void WorldLink::setMerged(std::uint64_t baseKey, Chunk&& chunk) {
    auto [it, fresh] = merged_.try_emplace(baseKey);
    if (!fresh) chunkBytes_ -= heldBytes(it->second);
    it->second = std::move(chunk);
    chunkBytes_ += heldBytes(it->second);
}

void WorldLink::forgetMerged(std::uint64_t baseKey) {
    auto it = merged_.find(baseKey);
    if (it == merged_.end()) return;
    chunkBytes_ -= heldBytes(it->second);
    merged_.erase(it);
}

void WorldLink::forgetLayer(std::uint64_t layerKey) {
    auto it = layers_.find(layerKey);
    if (it == layers_.end()) return;
    chunkBytes_ -= heldBytes(it->second.chunk);
    layers_.erase(it);
}

// A decoded item list grows by doubling; held for long, it is cut to size.
void WorldLink::storeLayer(const wire::ChunkPosition& p, std::uint64_t hash, Chunk&& chunk) {
    if (chunk.items.capacity() > chunk.items.size() + chunk.items.size() / 8)
        chunk.items.shrink_to_fit();
    auto [it, fresh] = layers_.try_emplace(layerKeyOf(p));
    if (!fresh) chunkBytes_ -= heldBytes(it->second.chunk);
    it->second.chunk = std::move(chunk);
    it->second.hash = hash;
    chunkBytes_ += heldBytes(it->second.chunk);
    highestLayer_ = std::max<std::uint32_t>(highestLayer_, p.layer);
    markChunkChanged(chunkKeyOf(p));
}

// Chunk distance from the player's chunk, the floors apart breaking ties.
std::uint64_t WorldLink::distanceFromPlayer(std::uint64_t baseKey) const {
    using namespace kr::world;
    std::int64_t dx = std::int64_t(chunkKeyX(baseKey)) - floorDiv(ownX_, kChunkSize);
    std::int64_t dy = std::int64_t(chunkKeyY(baseKey)) - floorDiv(ownY_, kChunkSize);
    std::int64_t dz = std::int64_t(chunkKeyZ(baseKey)) - ownFloor_;
    auto size = [](std::int64_t d) { return std::uint64_t(d < 0 ? -d : d); };
    return std::max(size(dx), size(dy)) << 16 | std::min<std::uint64_t>(size(dz), 0xFFFF);
}

// The base keys whose every held layer the cache file holds under the same
// hash, farthest from the player first.
std::vector<std::uint64_t> WorldLink::chunksThatCanGo() const {
    std::unordered_map<std::uint64_t, bool, Fnv1a<std::uint64_t>> cached; // base key: all layers
    for (const auto& [key, layer] : layers_) {
        const ChunkCache::Entry* entry = cache_.find(key);
        bool back = entry && entry->hash == layer.hash;
        auto [it, fresh] = cached.try_emplace(chunkKeyOfLayer(key), back);
        it->second = it->second && back;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> farthest; // distance, base key
    for (const auto& [base, back] : cached)
        if (back) farthest.emplace_back(distanceFromPlayer(base), base);
    std::sort(farthest.begin(), farthest.end(), std::greater<>());
    std::vector<std::uint64_t> keys;
    keys.reserve(farthest.size());
    for (const auto& each : farthest) keys.push_back(each.second);
    return keys;
}

// Past the budget, the chunks that can go are forgotten, farthest first,
// until a quarter of the budget is free (their overrides stay for their
// return); they come back with the next offer, and loadChunk reads their
// base layer meanwhile. False when the link ended because too little could go.
bool WorldLink::keepChunksInBudget() {
    if (chunkBytes_ <= settings_.chunkMemory) return true;
    const std::uint64_t target = settings_.chunkMemory - settings_.chunkMemory / 4;
    for (std::uint64_t base : chunksThatCanGo()) {
        if (chunkBytes_ <= target) break;
        for (std::uint64_t layer = 0; layer <= highestLayer_; ++layer)
            forgetLayer(layerKeyOf(base, layer));
        forgetMerged(base);
    }
    if (chunkBytes_ <= settings_.chunkMemory) return true;
    std::uint64_t mib = (settings_.chunkMemory + (1u << 20) - 1) >> 20;
    fail("the server's chunks do not fit in " + std::to_string(mib) +
         " MiB and none of them can be read again from the cache file");
    return false;
}

bool WorldLink::readCachedChunk(const ChunkCache::Entry& entry, std::uint64_t hash, Chunk& out) {
    return cache_.read(entry, hash, plainChunk_) && Chunk::readWire(plainChunk_, out);
}

void WorldLink::writeCachedChunk(std::uint64_t key, std::uint64_t hash, kw::ByteView data) {
    cache_.write(key, hash, data);
}

// An offer names each position once: a repeated entry is dropped. Its
// entries are read from the cache over the ticks that follow (readOffer),
// while the messages behind it are handled; those that change an offered
// position take it out of the offer, as they would replace what it read. A
// further offer joins the one being read: its entries come first, taking the
// place and the hash of the same positions still to be read, and the misses
// found so far are asked for at once.
void WorldLink::handle(wire::ChunkOffer&& m) {
    std::vector<wire::ChunkHash> entries = std::move(m.chunks);
    const std::size_t fresh = entries.size();
    if (offerPaused()) {
        if (!needed_.empty()) writeChunkNeed(session_.pending(), needed_);
        for (std::size_t i = offerNext_; i < offer_.size(); ++i)
            if (!offerGone_[offerIndex(layerKeyOf(offer_[i].chunk))]) entries.push_back(offer_[i]);
    }
    dropOffer();
    offer_ = std::move(entries);
    for (const wire::ChunkHash& c : offer_) offerKeys_.push_back(layerKeyOf(c.chunk));
    std::sort(offerKeys_.begin(), offerKeys_.end());
    offerKeys_.erase(std::unique(offerKeys_.begin(), offerKeys_.end()), offerKeys_.end());
    if (offerKeys_.size() > offerLimit) {
        dropOffer();
        return fail("the server offered more chunks at once than the client can use");
    }
    offerGone_.assign(offerKeys_.size(), 1);
    std::size_t kept = 0, keptFresh = 0;
    for (std::size_t i = 0; i < offer_.size(); ++i) {
        const wire::ChunkHash c = offer_[i];
        std::uint8_t& gone = offerGone_[offerIndex(layerKeyOf(c.chunk))];
        if (!gone) continue;
        gone = 0;
        offer_[kept++] = c;
        keptFresh += i < fresh;
    }
    offer_.resize(kept);
    counters_.chunksOffered += keptFresh;
}

// Offered chunks the cache holds with the same hash are read from it; the
// rest are asked for in one ChunkNeed, in offer order, once the offer is
// read. At least one entry is read; false when the link ended.
bool WorldLink::readOffer(Clock::time_point until) {
    if (!offerPaused()) return true;
    for (bool first = true; offerPaused() && (first || Clock::now() <= until); first = false) {
        const wire::ChunkHash& c = offer_[offerNext_++];
        std::uint8_t& gone = offerGone_[offerIndex(layerKeyOf(c.chunk))];
        if (gone) continue; // changed since
        gone = 1;
        const ChunkCache::Entry* entry = cache_.find(layerKeyOf(c.chunk));
        Chunk chunk;
        if (entry && entry->hash == c.hash && readCachedChunk(*entry, c.hash, chunk)) {
            storeLayer(c.chunk, c.hash, std::move(chunk));
            ++counters_.chunksFromCache;
            if (c.chunk.layer > 0) ++counters_.overlayChunks;
            if (!keepChunksInBudget()) {
                dropOffer();
                return false;
            }
        } else {
            needed_.push_back(c.chunk);
        }
    }
    if (offerPaused()) return true;
    if (!needed_.empty()) writeChunkNeed(session_.pending(), needed_);
    dropOffer();
    return true;
}

std::size_t WorldLink::offerIndex(std::uint64_t layerKey) const {
    return std::size_t(std::lower_bound(offerKeys_.begin(), offerKeys_.end(), layerKey) -
                       offerKeys_.begin());
}

// A chunk's data or drop: what the offer would read of it is replaced.
void WorldLink::takeFromOffer(const wire::ChunkPosition& p) {
    std::size_t i = offerIndex(layerKeyOf(p));
    if (i < offerKeys_.size() && offerKeys_[i] == layerKeyOf(p)) offerGone_[i] = 1;
}

// The lists keep their room for the next offer, up to the bound.
void WorldLink::dropOffer() {
    if (offerKeys_.capacity() > offerLimit) offer_ = {}, offerKeys_ = {};
    offer_.clear();
    offerNext_ = 0;
    offerKeys_.clear();
    offerGone_.clear();
    needed_.clear();
}

void WorldLink::handle(const wire::ChunkData& m) {
    takeFromOffer(m.chunk);
    Chunk chunk;
    if (!kw::lzDecompress(m.data, plainChunk_, maxCachedChunk) ||
        kw::contentHash(plainChunk_) != m.hash || !Chunk::readWire(plainChunk_, chunk))
        return fail(badChunk);
    storeLayer(m.chunk, m.hash, std::move(chunk));
    writeCachedChunk(layerKeyOf(m.chunk), m.hash, m.data);
    ++counters_.chunksFromServer;
    if (m.chunk.layer > 0) ++counters_.overlayChunks;
    counters_.chunkBytes += m.data.size();
    keepChunksInBudget();
}

void WorldLink::handle(const wire::ChunkDrop& m) {
    for (const wire::ChunkPosition& p : m.chunks) {
        takeFromOffer(p);
        forgetLayer(layerKeyOf(p));
        std::uint64_t base = chunkKeyOf(p);
        bool remains = false;
        for (std::uint64_t layer = 0; layer <= highestLayer_ && !remains; ++layer)
            remains = layers_.count(layerKeyOf(base, layer)) > 0;
        if (remains) {
            markChunkChanged(base);
        } else {
            forgetMerged(base);
            auto o = overrides_.find(base);
            if (o != overrides_.end()) {
                overrideBytes_ -= o->second.bytes();
                overrides_.erase(o);
            }
        }
    }
}

// Only the changed cell is laid on the merged chunk: the other overrides are
// on it already, and laying them again would append their items each time.
// An override keeps the items its tile can show. The overrides of chunks not
// held wait for their chunk, so a server changing ever more tiles ends the
// link at the tile-change bound.
void WorldLink::handle(const wire::TileDelta& m) {
    if (m.x >= 32 || m.y >= 32) return;
    std::uint64_t base = chunkKeyOf(m.chunk);
    auto [slot, fresh] = overrides_.try_emplace(base);
    Overrides& changes = slot->second;
    // Capacities only grow, so the cost rises by what this change allocated.
    const std::uint64_t listBefore = changes.list.capacity();
    Override& o = changes.at(static_cast<std::uint16_t>(m.y * 32 + m.x));
    const std::uint64_t itemsBefore = o.items.capacity();
    o.flags = m.flags;
    o.items.clear();
    const std::size_t kept = std::min(m.items.size(), tileItemLimit);
    o.items.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        const wire::TileItem& item = m.items[i];
        std::uint32_t value = item.value > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(item.value);
        o.items.push_back(item.type | value << 16);
    }
    overrideBytes_ += (fresh ? overridesNode : 0) +
                      (changes.list.capacity() - listBefore) * sizeof(Override) +
                      (o.items.capacity() - itemsBefore) * sizeof(std::uint32_t);
    if (overrideBytes_ > settings_.tileChangeMemory)
        return fail("the server changed more tiles than the client keeps");
    auto it = merged_.find(base);
    if (it != merged_.end()) {
        chunkBytes_ -= heldBytes(it->second);
        applyOverride(it->second, o);
        compactIfSparse(it->second);
        chunkBytes_ += heldBytes(it->second);
    }
    ++counters_.tilesChanged;
    ++tileRevision_;
    if (it != merged_.end()) keepChunksInBudget();
}

void WorldLink::forgetOverrides() {
    if (overrides_.empty()) return;
    std::vector<std::uint64_t> keys;
    for (const auto& [key, o] : overrides_) keys.push_back(key);
    overrides_.clear();
    overrideBytes_ = 0;
    for (std::uint64_t key : keys) markChunkChanged(key);
    ++tileRevision_;
}

bool WorldLink::chunk(int cx, int cy, int floor, Chunk& out) {
    auto it = merged_.find(chunkKeyAt(cx, cy, floor));
    if (it == merged_.end()) return false;
    out = it->second;
    return true;
}

bool WorldLink::loadChunk(int cx, int cy, int floor, Chunk& out) {
    if (chunk(cx, cy, floor, out)) return true;
    const ChunkCache::Entry* entry = cache_.find(chunkKeyAt(cx, cy, floor));
    if (!entry || !readCachedChunk(*entry, entry->hash, out)) return false;
    ++counters_.cacheReads;
    return true;
}

void WorldLink::itemsAt(int x, int y, int floor, std::vector<std::uint32_t>& out) const {
    std::int64_t cx = kr::world::floorDiv(x, 32), cy = kr::world::floorDiv(y, 32);
    auto it = merged_.find(chunkKeyAt(static_cast<int>(cx), static_cast<int>(cy), floor));
    if (it == merged_.end()) return;
    const Chunk::Tile* t =
        it->second.tileAt(static_cast<int>(x - cx * 32), static_cast<int>(y - cy * 32));
    if (!t) return;
    for (const Chunk::Item& item : it->second.itemsOf(*t))
        out.push_back(item.id | std::uint32_t(item.value) << 16);
}

} // namespace kr::net
