// The world link's handlers and the state they build, without a socket: a
// fresh link enters with the fixture's entry, then takes the input's frames
// (world_link_input.hpp) through its message loop as the tick does, reading
// back what the map scene and the scripts read after each, and checking
// that what it keeps stays within its bounds. Run under a memory limit, so
// that records that make the link hold far more than they carry fail it.
// The chunk budget and the cache file's cap are small, and a cache file of
// this process is fresh for each input, so that chunks past the budget are
// forgotten and read back, and the file meets its bounds.
#include "fuzz/net/world_link_input.hpp"
#include "fuzz/seeds/scratch_folder.hpp"
#include "net/protocol.hpp"
#include "net/world_link.hpp"
#include "tools/databuild/lib/databuild.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kr::net {

// Drives the link's message loop the way `tick` does once frames are open.
struct WorldLinkProbe {
    static bool enter(WorldLink& link, const kw::Bytes& systems, const std::string& cache) {
        link.settings_.systems = systems;
        link.settings_.chunkMemory = kwfuzz::chunkMemory;
        link.settings_.tileChangeMemory = kwfuzz::tileChangeMemory;
        link.settings_.chunkCacheCap = kwfuzz::chunkCacheCap;
        std::string error;
        if (!link.loadSystems(error)) std::abort();
        std::remove(cache.c_str());
        link.cache_.open(cache, kwfuzz::chunkCacheCap);
        if (!link.cache_.isOpen()) std::abort();
        link.state_ = WorldLink::entering;
        link.now_ = link.startTime_ = 100.0;
        return frame(link, kwfuzz::worldEntry(link.systems_.identity()), 0) &&
               link.state_ == WorldLink::inWorld;
    }

    // One frame's messages, `seconds` after the last; false once the link ended.
    static bool frame(WorldLink& link, kw::ByteView messages, double seconds) {
        link.now_ += seconds;
        link.expireSteps();
        link.pruneVisuals();
        link.cache_.step();
        bool ok = link.runFrame(link.lastServerTick_ + 1, messages);
        while (ok && (link.offerPaused() || !link.backlog_.empty())) ok = link.runLeftOver();
        if (link.state_ != WorldLink::closed) link.sealPending();
        link.session_.clear(); // nothing is sent
        return link.state_ != WorldLink::closed;
    }

    // What the link keeps stays within its bounds.
    static bool bounded(const WorldLink& link) {
        auto longer = [](const std::string& text, std::size_t limit) {
            return text.size() > limit;
        };
        const Visuals& v = link.visuals_;
        bool ok = link.entities_.size() <= entityLimit && v.effects.size() <= visualLimit &&
                  v.missiles.size() <= visualLimit && v.texts.size() <= visualLimit &&
                  v.speeches.size() <= speechLimit && v.selfEffects.size() <= attachedEffectLimit &&
                  link.belongings_.channels.size() <= openChannelLimit;
        for (const auto& [id, e] : link.entities_)
            ok = ok && !longer(e.name, nameLimit) && e.effects.size() <= attachedEffectLimit;
        for (const auto& [id, name] : link.belongings_.channels)
            ok = ok && !longer(name, nameLimit);
        for (const kr::world::Speech& s : v.speeches)
            ok = ok && !longer(s.speaker, nameLimit) &&
                 !longer(s.line, nameLimit + 4 + speechLineLimit);
        for (const kr::world::FloatingText& t : v.texts) ok = ok && !longer(t.text, nameLimit);
        for (const WorldLink::Container& w : link.belongings_.windows)
            ok = ok && w.items.size() <= windowPlaceLimit;
        // The held counts follow what is held and keep to their bounds.
        std::uint64_t changes = 0;
        for (const auto& [key, o] : link.overrides_) changes += o.bytes();
        ok = ok && changes == link.overrideBytes_;
        ok = ok && (link.chunkBytes_ == 0) == (link.layers_.empty() && link.merged_.empty());
        const ChunkCache& cache = link.cache_;
        ok = ok && cache.appendPosition() <= cache.cap() && cache.records() <= cache.recordLimit();
        if (link.state_ != WorldLink::closed)
            ok = ok && link.chunkBytes_ <= link.settings_.chunkMemory &&
                 link.overrideBytes_ <= link.settings_.tileChangeMemory;
        return ok;
    }
};

} // namespace kr::net

namespace {

using kr::net::WorldLink;

const kw::Bytes& systems() {
    static const kw::Bytes bytes = [] {
        kw::Bytes out;
        std::string error;
        if (!kw::databuild::buildSystems("fuzz", kwfuzz::worldLinkSystems, out, error))
            std::abort();
        return out;
    }();
    return bytes;
}

// What the map scene and the scripts read around the player.
void readBack(WorldLink& link) {
    if (!kr::net::WorldLinkProbe::bounded(link)) std::abort();
    int x = link.ownX(), y = link.ownY(), z = link.ownFloor();
    kr::world::Chunk chunk;
    link.chunk(x >> 5, y >> 5, z, chunk);
    std::vector<kr::world::CreatureView> creatures;
    link.creaturesAt(x, y, z, creatures);
    std::vector<std::uint32_t> items;
    link.itemsAt(x, y, z, items);
    std::vector<kr::world::PlacedEffect> effects;
    link.effectsIn(z, x - 16, y - 16, x + 16, y + 16, effects);
    std::vector<WorldLink::EntitySummary> entities;
    link.listEntities(entities);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzzseeds::ScratchFolder folder{"kr-fuzz-world-link"};
    static const std::string cache = (folder.path / "chunks.kwcc").string();
    WorldLink link;
    if (!kr::net::WorldLinkProbe::enter(link, systems(), cache)) std::abort();
    kw::Reader in(data, size);
    kw::Bytes unpacked;
    while (!in.atEnd()) {
        std::uint8_t flags = in.readU8();
        kw::ByteView bytes = in.readSpan(in.readLength());
        if (in.failed()) break;
        if (flags & 1) {
            if (!kw::lzDecompress(bytes, unpacked, kr::net::maxBodySize)) continue;
            bytes = unpacked;
        }
        bool going =
            kr::net::WorldLinkProbe::frame(link, bytes, (flags >> 1) * kwfuzz::stepSeconds);
        readBack(link);
        if (!going) break;
    }
    return 0;
}
