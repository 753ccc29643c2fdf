// Filling explored-map blocks from the source's chunks, copying rectangles
// across blocks, and the marks of interface modules.
#include "world/minimap.hpp"

#include "world/block_copy.hpp"
#include "world/records.hpp"

#include <algorithm>

namespace kr::world {

Minimap::Minimap(const assets::ObjectTable& objects, Source& source, std::size_t capacity)
    : objects_(objects), source_(source), cache_(capacity) {}

// Walks from the end of the span because items come bottom first, so the first hit is the topmost
// one.
std::uint8_t mapColorOf(const assets::ObjectTable& objects, std::span<const Chunk::Item> items) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const assets::ObjectInfo* info = objects.find(assets::ObjectKind::Items, it->id);
        // An id without an entry, or an object without the flag, is passed over and lets the item
        // beneath decide.
        if (!info || !info->has(assets::ObjectFlag::MapColor)) continue;
        // The first flagged item ends the search even when its colour is out of range: 216 or more
        // gives kNoColor, not the colour of an item further down.
        return info->mapColor < 216 ? std::uint8_t(info->mapColor) : Minimap::kNoColor;
    }
    return Minimap::kNoColor;
}

void Minimap::fill(Block& b, int cx, int cy, int z, bool counting) {
    // Read before the load, so that a change arriving during it leaves the older numbers in the
    // block and the next lookup sees a mismatch.
    std::uint64_t chunkRev = source_.chunkRevision(), tileRev = source_.tileRevision();
    std::array<std::uint8_t, Chunk::kCells> colors;
    colors.fill(kNoColor);
    bool present = source_.loadChunk(cx, cy, z, scratch_);
    // Without the chunk every cell keeps kNoColor and scratch_ is not read. A tile at x 5, y 3
    // lands in cell 3 * 32 + 5 = 101.
    if (present)
        for (const Chunk::Tile& t : scratch_.tiles)
            colors[std::size_t(t.y) * 32 + t.x] = mapColorOf(objects_, scratch_.itemsOf(t));
    // Must compare before the old contents are overwritten below. A refill that yields the same
    // colours leaves version alone.
    if (counting && (present != b.present || colors != b.colors)) ++version;
    b.colors = colors;
    b.present = present;
    b.chunkRevision = chunkRev;
    b.tileRevision = tileRev;
    b.filledAt = clock;
    ++made;
}

Minimap::Block& Minimap::block(int cx, int cy, int z) {
    std::uint64_t key = chunkKey(cx, cy, z);
    if (Block* b = cache_.find(key)) {
        bool same = source_.chunkRevision() == b->chunkRevision &&
                    source_.tileRevision() == b->tileRevision;
        // A stale block is still returned until kRefillSeconds have passed since its last fill:
        // filled at 10.0 and outdated at 10.1, it is refilled by the first lookup from 10.25 on.
        if (!same && clock - b->filledAt >= kRefillSeconds) fill(*b, cx, cy, z, true);
        return *b;
    }
    bool fresh;
    // The miss above meets insert's condition that the key is absent. fresh can be ignored, since
    // fill writes every field.
    Block& b = cache_.insert(key, fresh);
    b = Block();
    fill(b, cx, cy, z, false);
    return b;
}

std::uint8_t Minimap::colorAt(int x, int y, int z) {
    if (!validTile(x, y, z)) return kNoColor;
    // validTile has ruled out negatives, so the shift and mask split cleanly: x 100, y 70 is block
    // (3, 2), cell 6 * 32 + 4 = 196.
    return block(x >> 5, y >> 5, z).colors[std::size_t(y & 31) * 32 + std::size_t(x & 31)];
}

void Minimap::copyRect(int x0, int y0, int z, int w, int h, std::vector<std::uint8_t>& out) {
    if (!sizeRect(w, h, kMaxRectCells, kNoColor, out) || z < 0 || z >= kFloors) return;
    copyBlocks(x0, y0, w, h, 32, kMaxCoordinate >> 5, out, [&](std::int64_t bx, std::int64_t by) {
        const Block& b = block(int(bx), int(by), z);
        // The pointer aims into the cache and holds only until a later block call refills or
        // reuses that slot.
        return b.present ? b.colors.data() : nullptr;
    });
}

std::int64_t Minimap::mark(int owner, int x, int y, int z, std::uint8_t color, std::uint8_t edge,
                           std::string_view label) {
    auto held = std::count_if(marks_.begin(), marks_.end(),
                              [owner](const Mark& m) { return m.owner == owner; });
    // 0 can mean refusal because ids start at 1.
    if (std::size_t(held) >= kMaxOwnerMarks) return 0;
    Mark m;
    m.id = nextMark_++;
    m.owner = owner;
    m.x = x, m.y = y, m.z = z;
    m.color = std::min(color, kWhiteLight);
    m.edge = edge;
    m.label = std::string(label);
    marks_.push_back(std::move(m));
    return marks_.back().id;
}

bool Minimap::unmark(std::int64_t id, int owner) {
    auto it = std::find_if(marks_.begin(), marks_.end(),
                           [&](const Mark& m) { return m.id == id && m.owner == owner; });
    if (it == marks_.end()) return false;
    // erase keeps the remaining marks in order of creation, which markNear relies on to find the
    // newest.
    marks_.erase(it);
    return true;
}

void Minimap::unmarkOwner(int owner) {
    std::erase_if(marks_, [owner](const Mark& m) { return m.owner == owner; });
}

std::int64_t Minimap::markNear(int x, int y, int z, int distance) const {
    for (auto it = marks_.rbegin(); it != marks_.rend(); ++it) {
        // Widened to 64 bits before subtracting, so that far apart coordinates cannot overflow.
        std::int64_t dx = std::int64_t(it->x) - x, dy = std::int64_t(it->y) - y;
        if (it->z == z && std::abs(dx) <= distance && std::abs(dy) <= distance) return it->id;
    }
    return 0;
}

} // namespace kr::world
