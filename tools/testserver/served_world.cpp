// A world file served by the test server program.
#include "tools/testserver/served_world.hpp"

#include "assets/object_table.hpp"
#include "base/pack.hpp"
#include "world/file_source.hpp"
#include "world/keys.hpp"

#include <vector>

namespace kr::testserver {

namespace {

// Replaces the world role's map and creatures with those of a world file and a creature file. The
// object table and both files are read before anything is removed, so a failed load leaves the
// role as it was. Each chunk's tiles then become overlay rows, blocked where an item's type says
// so, and each placement becomes a creature with an id counted up from here.
constexpr std::uint32_t kFirstCreatureId = 0x20000000; // above the role's own ids
constexpr std::uint8_t kCreatureKind = 3;              // a non-player character

bool readObjects(const std::string& path, assets::ObjectTable& out, std::string& error) {
    kw::PackReader pack;
    kw::Bytes bytes;
    if (!pack.open(path) || !pack.read("objects", bytes)) {
        error = "cannot read the object types of " + path;
        return false;
    }
    if (!out.read(bytes, &error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// A type that the table lacks does not block, so without an asset pack the table is empty and
// every tile stays open.
bool blocks(const assets::ObjectTable& objects, std::uint16_t type) {
    const assets::ObjectInfo* info = objects.find(assets::ObjectKind::Items, type);
    return info && info->has(assets::ObjectFlag::BlocksWalking);
}

} // namespace

bool serveWorldFile(const ServedWorld& files, WorldRole& world, std::string& error) {
    assets::ObjectTable objects;
    if (!files.objects.empty() && !readObjects(files.objects, objects, error)) return false;
    world::FileSource source;
    if (!source.load(files.map, files.creatures, error)) return false;
    // The keys are copied first because removing chunks while walking the map could invalidate the
    // iteration.
    std::vector<ChunkKey> old;
    for (const auto& [key, chunk] : world.map.chunks()) old.push_back(key);
    for (const ChunkKey& key : old) world.map.remove(key);
    world::Chunk chunk;
    for (const auto& [key, entry] : source.worldFile().index()) {
        const int cx = world::chunkKeyX(key), cy = world::chunkKeyY(key), z = world::chunkKeyZ(key);
        // A chunk that cannot be read is left out and the rest is still served.
        if (!source.worldFile().readChunk(cx, cy, z, chunk)) continue;
        std::vector<OverlayRow> rows;
        rows.reserve(chunk.tiles.size());
        for (const world::Chunk::Tile& t : chunk.tiles) {
            OverlayRow row;
            row.x = t.x;
            row.y = t.y;
            for (const world::Chunk::Item& item : chunk.itemsOf(t)) {
                row.items.push_back({item.id, item.value, 0});
                // The flag is added, not assigned: one blocking item is enough, whatever lies
                // above or below it.
                if (blocks(objects, item.id)) row.flags |= tileBlocked;
            }
            rows.push_back(std::move(row));
        }
        world.map.put({std::uint16_t(cx), std::uint16_t(cy), std::uint8_t(z), 0}, std::move(rows));
    }
    world.map.start = files.start;
    world.creatures.clear();
    // Numbered in placement order, so the same creature file gives the same ids on every run.
    std::uint32_t id = kFirstCreatureId;
    for (const world::FileSource::Placement& p : source.placements()) {
        EntityRow row;
        row.id = id++;
        row.kind = kCreatureKind;
        row.name = std::string(source.name(p.name));
        row.look = {p.look, p.look, p.colors, p.addons};
        row.pos = {p.x, p.y, p.floor};
        row.dir = p.facing;
        row.health = 100;
        world.creatures[row.id] = row;
    }
    return true;
}

} // namespace kr::testserver
