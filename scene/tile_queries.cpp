// The map scene's chunk cache and the queries on it: tiles, whether a tile
// can be entered, floor-change codes, the screen point of a tile and the
// tile under a screen point, door states, and the covering and roof tests
// that decide which floors show and where the sky is open.
#include "scene/map_scene.hpp"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

using assets::ObjectFlag;
// Answers questions about the map from a cache of chunks that is filled from the source on demand.
// Tile queries go through tile and chunk, then walk the items of the tile in stack order, and many
// stop at the first item that decides. Door states and sky tables set here are read back when
// phases and masks are worked out. The screen conversions use the shown position and the view
// rectangle instead of the map. kindMaskFrom joins roof tests and item kinds into a mask for an
// area, and also leaves the share of each kind and whether the sky is open over the given
// position.
constexpr std::uint32_t kBottomKinds =
    ObjectFlag::Ground | ObjectFlag::GroundBorder | ObjectFlag::Bottom | ObjectFlag::Top;

// Holds x from bit 32, y from bit 8 and the floor in the low byte. Only 16 bits of each coordinate
// are kept, so places 65536 tiles apart share a key.
std::uint64_t doorKey(int x, int y, int floor) {
    return (std::uint64_t(x) & 0xFFFF) << 32 | (std::uint64_t(y) & 0xFFFF) << 8 |
           (std::uint64_t(floor) & 0xFF);
}

} // namespace

// An absent chunk is asked again when the chunk revision moves; a present
// one when either revision moves, so that a chunk the source replaced is
// never drawn stale.
const world::Chunk* MapScene::chunk(int cx, int cy, int floor) {
    // Places outside the map are refused before the lookup, so they take up no cache entries.
    if (cx < 0 || cy < 0 || floor < 0 || floor >= world::kFloors) return nullptr;
    const std::uint64_t key = world::chunkKey(cx, cy, floor);
    CacheEntry* e = cache_.find(key);
    const std::uint64_t chunkRev = source_.chunkRevision(), tileRev = source_.tileRevision();
    bool fill = false;
    if (!e) {
        bool fresh = false;
        e = &cache_.insert(key, fresh);
        fill = true;
    } else if (e->present) {
        fill = e->tileRevision != tileRev || e->chunkRevision != chunkRev;
    } else {
        fill = e->chunkRevision != chunkRev;
    }
    if (fill) {
        e->chunk.clear();
        e->present = source_.chunk(cx, cy, floor, e->chunk);
        // A source that reports failure may already have written into the chunk, so it is emptied
        // again.
        if (!e->present) e->chunk.clear();
        // These are the revisions read before the source was asked. If one moves during that call,
        // the next lookup sees a difference and fills the entry again.
        e->chunkRevision = chunkRev;
        e->tileRevision = tileRev;
    }
    return e->present ? &e->chunk : nullptr;
}

// A null result can mean a missing chunk or no tile within it. The chunk is handed out as soon as
// it is found, so callers must test the tile and not the chunk pointer.
const world::Chunk::Tile* MapScene::tile(int tx, int ty, int floor, const world::Chunk** out) {
    const std::int64_t cx = world::floorDiv(tx, world::kChunkSize);
    const std::int64_t cy = world::floorDiv(ty, world::kChunkSize);
    // The upper limit is tested while the indexes are still 64 bits wide, before they are narrowed
    // to int.
    if (cx < 0 || cy < 0 || cx > 0xFFFF || cy > 0xFFFF) return nullptr;
    const world::Chunk* c = chunk(int(cx), int(cy), floor);
    if (!c) return nullptr;
    if (out) *out = c;
    return c->tileAt(int(tx - cx * world::kChunkSize), int(ty - cy * world::kChunkSize));
}

// A tile needs ground, no blocking item and no creature. groundSpeed is written only on success.
// If several ground items lie there, the last one with a positive speed counts, and 100 stands in
// when none has one.
bool MapScene::walkable(int tx, int ty, int floor, std::uint16_t& groundSpeed) {
    const world::Chunk* c = nullptr;
    const world::Chunk::Tile* t = tile(tx, ty, floor, &c);
    if (!t) return false;
    std::uint16_t pace = 100;
    bool ground = false;
    for (const world::Chunk::Item& it : c->itemsOf(*t)) {
        const assets::ObjectInfo* info = item(it.id);
        if (!info) continue;
        if (info->has(ObjectFlag::BlocksWalking)) return false;
        if (info->has(ObjectFlag::Ground)) {
            ground = true;
            // A speed of 0 or below is none: it would make a step that never ends.
            if (info->groundSpeed > 0) pace = std::uint16_t(info->groundSpeed);
        }
    }
    if (!ground) return false;
    // The list is a member reused between calls. Without clearing it, creatures left from an
    // earlier query could make a free tile look taken.
    scratchCreatures_.clear();
    source_.creaturesAt(tx, ty, floor, scratchCreatures_);
    if (!scratchCreatures_.empty()) return false;
    groundSpeed = pace;
    return true;
}

std::uint8_t MapScene::floorChangeAt(int tx, int ty, int floor) {
    if (floorChanges_.empty()) return 0;
    const world::Chunk* c = nullptr;
    const world::Chunk::Tile* t = tile(tx, ty, floor, &c);
    if (!t) return 0;
    for (const world::Chunk::Item& it : c->itemsOf(*t)) {
        // Numbers beyond the end of the table have no code. The first code other than 0 in stack
        // order wins.
        const std::uint8_t code = it.id < floorChanges_.size() ? floorChanges_[it.id] : 0;
        if (code) return code;
    }
    return 0;
}

// Gives the centre of the tile. At scale 1 with a view 480 wide at the left edge and a shown x of
// 100, the origin is 3216 - 240 = 2976, so tile 100 lands at 3200 - 2976 + 16 = 240.
void MapScene::screenOf(int tx, int ty, float& sx, float& sy) const {
    const Position p = position();
    const double s = 32.0 * scale;
    const double ox = std::floor((p.shownX() + 0.5) * s) - std::floor(rect_[2] / 2) - rect_[0];
    const double oy = std::floor((p.shownY() + 0.5) * s) - std::floor(rect_[3] / 2) - rect_[1];
    sx = float(tx * s - ox + s / 2);
    sy = float(ty * s - oy + s / 2);
}

bool MapScene::tileAt(float px, float py, int& tx, int& ty) const {
    const float rx = rect_[0], ry = rect_[1], w = rect_[2], h = rect_[3];
    // The right and bottom edges lie outside, and tx and ty stay untouched on failure.
    if (w <= 0 || h <= 0 || px < rx || py < ry || px >= rx + w || py >= ry + h) return false;
    const Position p = position();
    const double s = 32.0 * scale;
    // This undoes screenOf and must use the same rounding, or points near a tile's edge would land
    // on its neighbour. In the example given there, point 240 leads to 3216 / 32 = 100.5 and so to
    // tile 100.
    tx = int(std::floor((px + std::floor((p.shownX() + 0.5) * s) - std::floor(w / 2) - rx) / s));
    ty = int(std::floor((py + std::floor((p.shownY() + 0.5) * s) - std::floor(h / 2) - ry) / s));
    return true;
}

void MapScene::setDoors(const std::vector<std::uint16_t>& numbers) {
    doorIds_.clear();
    doorIds_.insert(numbers.begin(), numbers.end());
    // Forgets the state of every door, so states have to be set again after the numbers change.
    doors_.clear();
}

void MapScene::setDoor(int tx, int ty, int floor, bool open, bool instant) {
    DoorState& d = doors_[doorKey(tx, ty, floor)];
    // Repeating the present state must not restart a movement that is still running.
    if (open == d.open && !instant) return;
    d.instant = instant;
    d.open = open;
    d.changed = now_;
    // The movement starts from the frame last stored, so a door turned round halfway goes back
    // from there without a jump.
    d.startFrame = d.frame;
}

// Gives the frame stored when the door's phase was last worked out, not one for the present
// moment, and -1 for a door without a state.
int MapScene::doorPicture(int tx, int ty, int floor) const {
    auto it = doors_.find(doorKey(tx, ty, floor));
    return it == doors_.end() ? -1 : it->second.frame;
}

// The door frame of an item drawn at a position; stored as the current frame.
static std::uint32_t doorFrame(MapScene::DoorState* d, int phases, double now) {
    if (!d) return 0;
    const int last = std::max(phases - 1, 0);
    const double periods = std::floor((now - d->changed) / 0.09);
    // A frame lasts 0.09 seconds. With 4 phases, a door opening from frame 0 stands at frame 2
    // after 0.2 seconds. The count is clamped before it becomes an int, since a long wait could
    // exceed the int range.
    const int steps = d->instant ? last : int(std::clamp(periods, 0.0, double(last)));
    d->frame = std::clamp(d->open ? d->startFrame + steps : d->startFrame - steps, 0, last);
    return std::uint32_t(d->frame);
}

std::uint32_t MapScene::thingPhase(const assets::ObjectInfo& info, std::uint16_t number, int tx,
                                   int ty, int floor) {
    const std::uint32_t phases = info.phases;
    if (phases <= 1) return 0;
    // Listed doors leave the clock animation entirely: they show frame 0 until setDoor gives them
    // a state.
    if (!doorIds_.empty() && doorIds_.count(number)) {
        auto it = doors_.find(doorKey(tx, ty, floor));
        return doorFrame(it == doors_.end() ? nullptr : &it->second, int(phases), now_);
    }
    if (now_ < 0) return 0;
    std::uint32_t r = 0;
    if (info.animFlags & 1) {
        // The offset is hashed from the tile, so it is the same at every draw while equal items on
        // different tiles can run out of step. The floor takes no part in it.
        std::uint32_t h = (std::uint32_t(tx) * 73856093u) ^ (std::uint32_t(ty) * 19349663u);
        h ^= h >> 13;
        h *= 1540483477u;
        h ^= h >> 15;
        r = h % phases;
    }
    const double length =
        info.frameMs ? double(info.frameMs)
                     : double(std::clamp(std::lround(std::sqrt(14.0 / phases) * 180), 60L, 500L));
    const double frames = std::floor(now_ * 1000 / length);
    // Wrapping at 2 to the 32nd keeps the frame count within integer range before the offset is
    // added.
    return std::uint32_t((std::uint64_t(std::fmod(frames, 4294967296.0)) + r) % phases);
}

void MapScene::setSkyKinds(std::vector<std::uint8_t> ground, std::vector<std::uint8_t> items,
                           std::unordered_map<std::uint16_t, std::uint8_t> numbers) {
    groundKinds_ = std::move(ground);
    itemKinds_ = std::move(items);
    numberKinds_ = std::move(numbers);
    maskTime_ = -1.0;
}

void MapScene::setSky(const Sky& state, bool instant) {
    skyTarget_ = checkedSky(state);
    // Without instant only the target changes here, and sky_ keeps its value.
    if (instant) sky_ = skyTarget_;
}

// Tests the sprite for value, phase and hooks of 0 at this tile. An item whose rectangle there is
// empty does not count as cover or roof.
bool MapScene::itemSpriteExists(const assets::ObjectInfo& info, int tx, int ty, int floor) const {
    const std::uint32_t sprite =
        info.spriteIndex(0, std::uint32_t(tx), std::uint32_t(ty), std::uint32_t(floor), 0, 0);
    const std::vector<assets::SpriteRect>& rects = sprites_.rects();
    return sprite < rects.size() && !rects[sprite].empty();
}

bool MapScene::hasMarker(int tx, int ty, int floor) {
    const world::Chunk* c = nullptr;
    const world::Chunk::Tile* t = tile(tx, ty, floor, &c);
    if (!t) return false;
    for (const world::Chunk::Item& it : c->itemsOf(*t)) {
        const assets::ObjectInfo* info = item(it.id);
        if (info && info->has(ObjectFlag::ViewMark)) return true;
    }
    return false;
}

bool MapScene::covers(int tx, int ty, int floor, bool straight, bool marked) {
    const world::Chunk* c = nullptr;
    const world::Chunk::Tile* t = tile(tx, ty, floor, &c);
    if (!t) return false;
    for (const world::Chunk::Item& it : c->itemsOf(*t)) {
        const assets::ObjectInfo* info = item(it.id);
        if (!info) continue;
        // The first item of none of the bottom kinds ends the search, so anything after it in the
        // stack cannot cover.
        if (!(info->flags & kBottomKinds)) return false;
        if (info->has(ObjectFlag::NeverCovers)) continue;
        // When straight and marked agree, any Bottom item counts; when they differ, it also needs
        // ViewMark. Ground counts either way.
        const bool bottom = info->has(ObjectFlag::Bottom) &&
                            (straight == marked || info->has(ObjectFlag::ViewMark));
        if ((info->has(ObjectFlag::Ground) || bottom) && itemSpriteExists(*info, tx, ty, floor))
            return true;
    }
    return false;
}

// Looser than covers: it looks through the whole stack and ignores NeverCovers and the view marks.
bool MapScene::roofed(int tx, int ty, int floor) {
    const world::Chunk* c = nullptr;
    const world::Chunk::Tile* t = tile(tx, ty, floor, &c);
    if (!t) return false;
    for (const world::Chunk::Item& it : c->itemsOf(*t)) {
        const assets::ObjectInfo* info = item(it.id);
        if (info && (info->flags & (ObjectFlag::Ground | ObjectFlag::Bottom)) &&
            itemSpriteExists(*info, tx, ty, floor))
            return true;
    }
    return false;
}

// Walks up from the floor above n to firstFloor_, moving one tile right and down per floor. For
// tile 10, 10 with n = 7 and firstFloor_ = 5 it looks at 11, 11 on floor 6 and 12, 12 on floor 5.
bool MapScene::plateHidden(int tx, int ty, int n) {
    if (n <= 0 || firstFloor_ >= n) return false;
    for (int k = 0; n - 1 - k >= firstFloor_; ++k) {
        const world::Chunk* c = nullptr;
        const world::Chunk::Tile* t = tile(tx + 1 + k, ty + 1 + k, n - 1 - k, &c);
        if (!t) continue;
        for (const world::Chunk::Item& it : c->itemsOf(*t)) {
            const assets::ObjectInfo* info = item(it.id);
            if (info && info->has(ObjectFlag::HidesBelow)) return true;
        }
    }
    return false;
}

void MapScene::kindMask(int x0, int y0, int width, int height) {
    kindMaskFrom(camera(), x0, y0, width, height);
}

void MapScene::kindMaskFrom(const Position& at, int x0, int y0, int width, int height) {
    const int x = at.x, y = at.y, z = at.floor;
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Each cell has four bytes: the first is 255 under open sky, the others mark kinds 1 to 3.
    // Kinds 4 and 5 enter only the shares.
    mask_.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    std::uint32_t counts[6] = {};
    std::uint32_t tiles = 0;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const int tx = x0 + i, ty = y0 + j;
            std::uint8_t* cell = &mask_[(std::size_t(j) * std::size_t(width) + std::size_t(i)) * 4];
            bool open = z <= world::kGroundFloor;
            // Only floors above the first shown one are tested here, while skyOpen_ below tests
            // every floor above the position.
            for (int f = firstFloor_ - 1; open && f >= 0; --f)
                if (roofed(tx, ty, f)) open = false;
            cell[0] = open ? 255 : 0;
            const world::Chunk* c = nullptr;
            const world::Chunk::Tile* t = tile(tx, ty, z, &c);
            if (!t) continue;
            ++tiles;
            std::uint8_t kind = 0;
            for (const world::Chunk::Item& it : c->itemsOf(*t)) {
                auto n = numberKinds_.find(it.id);
                // A kind given for the item's own number is final, even if it is 0. Otherwise
                // later items replace the kind of earlier ones, unless their table entry is 0.
                if (n != numberKinds_.end()) {
                    kind = n->second;
                    break;
                }
                const assets::ObjectInfo* info = item(it.id);
                if (!info || info->mapColor == 0) continue;
                const std::vector<std::uint8_t>& table =
                    info->has(ObjectFlag::Ground) ? groundKinds_ : itemKinds_;
                if (info->mapColor < table.size() && table[info->mapColor])
                    kind = table[info->mapColor];
            }
            // The bound keeps larger table values from writing past counts. Such tiles still
            // belong to the total.
            if (kind <= 5) ++counts[kind];
            if (kind >= 1 && kind <= 3) cell[kind] = 255;
        }
    }
    // Shares are parts of the tiles found, not of the whole area: 50 of kind 2 among 200 tiles put
    // 0.25 in kindShares_[1]. The minimum of 1 avoids dividing by zero when no tile was found.
    for (int k = 1; k <= 5; ++k) kindShares_[k - 1] = float(counts[k]) / float(std::max(tiles, 1u));
    skyOpen_ = z <= world::kGroundFloor;
    for (int f = z - 1; skyOpen_ && f >= 0; --f)
        if (roofed(x, y, f)) skyOpen_ = false;
}

} // namespace kr
