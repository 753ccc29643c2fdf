// Drawing one floor, tile by tile in a fixed order of layers: ground, effects
// under everything, flat items, then per tile its things, the creatures on
// it, solid and volume effects and top items; tall and spanning things draw
// their neighbours' creatures again over them. Effects over everything, the
// heat shimmer, missiles and the placing of texts close the floor.
#include "assets/sprite_geometry.hpp"
#include "scene/map_scene.hpp"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

using assets::ObjectFlag;
using assets::ObjectInfo;

// Items without one of these flags are the ordinary ones that flatCount counts. Top is included
// because those items are left to drawTopItems.
constexpr std::uint32_t kBottomKinds =
    ObjectFlag::Ground | ObjectFlag::GroundBorder | ObjectFlag::Bottom | ObjectFlag::Top;
constexpr std::uint32_t kGroundKinds = ObjectFlag::Ground | ObjectFlag::GroundBorder;

// Such an item stays within its own tile and raises nothing above it, so an early pass can draw it
// without regard to its neighbours.
bool plain1x1(const ObjectInfo& o) {
    return o.width == 1 && o.height == 1 && o.displaceX == 0 && o.displaceY == 0 &&
           o.elevation == 0;
}

// Row first, then column, the order in which the passes visit tiles. sortCreatures and the cursors
// of mainTile and drawTileEffects share it; if they differed, a cursor would step over entries not
// yet drawn.
bool placeBefore(int ay, int ax, int by, int bx) { return ay < by || (ay == by && ax < bx); }

// Stable sort by draw row, then column: insertion for short lists, merge
// through the scratch list otherwise; neither allocates once warm.
void sortCreatures(std::vector<MapScene::CreatureDraw>& list,
                   std::vector<MapScene::CreatureDraw>& scratch) {
    auto less = [](const MapScene::CreatureDraw& a, const MapScene::CreatureDraw& b) {
        return placeBefore(a.drawY, a.drawX, b.drawY, b.drawX);
    };
    // The comparison is strict, so creatures on the same draw tile are not swapped and keep the
    // order the source gave them.
    if (list.size() <= 32) {
        for (std::size_t i = 1; i < list.size(); ++i) {
            for (std::size_t j = i; j > 0 && less(list[j], list[j - 1]); --j)
                std::swap(list[j], list[j - 1]);
        }
        return;
    }
    scratch.resize(list.size());
    // Sorted runs double in length with each round: 40 creatures take six rounds, with widths 1 to
    // 32.
    for (std::size_t width = 1; width < list.size(); width *= 2) {
        for (std::size_t lo = 0; lo < list.size(); lo += 2 * width) {
            // The limits are cut at the end of the list. With 40 entries and width 16, the run
            // from 32 has mid and hi both at 40, so the merge just copies the last 8.
            const std::size_t mid = std::min(lo + width, list.size());
            const std::size_t hi = std::min(lo + 2 * width, list.size());
            std::merge(list.begin() + std::ptrdiff_t(lo), list.begin() + std::ptrdiff_t(mid),
                       list.begin() + std::ptrdiff_t(mid), list.begin() + std::ptrdiff_t(hi),
                       scratch.begin() + std::ptrdiff_t(lo), less);
        }
        // Swapped after each round, so the newest result is in list however many rounds were
        // needed.
        std::swap(list, scratch);
    }
}

} // namespace

// Keeps the last chunk and looks one up only when the tile lies in a different chunk, which suits
// passes that go along a row. out is set in every case, to null when there is no chunk.
const world::Chunk::Tile* MapScene::RowCursor::at(int tx, int ty, const world::Chunk*& out) {
    // Plain division would round tile -1 to chunk 0 and give a negative index inside it below.
    const int ncx = int(world::floorDiv(tx, world::kChunkSize));
    const int ncy = int(world::floorDiv(ty, world::kChunkSize));
    if (ncx != cx || ncy != cy) {
        cx = ncx;
        cy = ncy;
        // Negative chunks are not looked up. A null is remembered like a chunk, so a gap in the
        // map is not asked for again at each of its tiles.
        current = ncx < 0 || ncy < 0 ? nullptr : scene.chunk(ncx, ncy, floor);
    }
    out = current;
    if (!current) return nullptr;
    return current->tileAt(tx - cx * world::kChunkSize, ty - cy * world::kChunkSize);
}

// Layer 1 is drawn before the flat items, 2 by mainTile before a tile's creatures, 0 and 3 after
// them, and 4 by drawOverEffects. An effect without an entry is in layer 0.
std::uint8_t MapScene::layerOf(std::uint16_t effect) const {
    if (layers_.empty()) return 0;
    auto it = layers_.find(effect);
    return it == layers_.end() ? 0 : it->second;
}

// Items of the bottom of the stack that the ground pass draws; unknown items
// inside the run do not end it.
std::size_t MapScene::groundPrefix(const Stack& st) const {
    // The tests must stay the same as in groundPass. mainTile starts at this index, so a
    // difference would draw an item twice or leave it out.
    std::size_t i = 0;
    for (; i < st.items.size(); ++i) {
        const ObjectInfo* info = item(st.items[i].id);
        if (!info) continue;
        if (!(info->flags & kGroundKinds) || !plain1x1(*info)) break;
    }
    return i;
}

// How many of the first items without a bottom kind lie flat on the ground.
std::size_t MapScene::flatCount(const Stack& st) const {
    // Elevation of the bottom items met so far. Once it is above 0, the items after them are
    // raised and no longer lie flat.
    std::uint32_t sum = 0;
    std::size_t n = 0;
    for (const world::Chunk::Item& it : st.items) {
        const ObjectInfo* info = item(it.id);
        if (!info) continue;
        if (info->flags & kBottomKinds) {
            if (!info->has(ObjectFlag::Top)) sum += info->elevation;
            continue;
        }
        // Counting ends at the first item that does not qualify, even if flat ones follow: flat,
        // blocking, flat gives 1. flatPass draws that many and mainTile skips that many, both
        // passing over unknown items and bottom kinds as here.
        if (sum > 0 || !plain1x1(*info) ||
            (info->flags & (ObjectFlag::Spans | ObjectFlag::Hanging | ObjectFlag::BlocksWalking)))
            break;
        ++n;
    }
    return n;
}

// The lists of effects, creatures and ground pictures are members refilled for each floor, and the
// later passes read them, so each must be filled before the pass that uses it.
void MapScene::drawFloor(render::Device& device, int floor) {
    const Geometry g = geometry(floor);
    walkerDrawn_ = false;
    floorEffects_.clear();
    // The list reaches 8 tiles further up and left than the passes. drawTileEffects steps over
    // those extra entries, while the passes for layers 1 and 4 draw them too.
    source_.effectsIn(floor, g.x0 - 8, g.y0 - 8, g.x1, g.y1, floorEffects_);
    groundPass(device, g);
    collectCreatures(g);
    drawEffectsOfLayer(device, g, 1);
    if (floor == view_.floor && weather_.tiles.id != 0) {
        // A copy, so that the ground flag does not stay set in weather_.
        render::Device::Weather ground = weather_;
        ground.ground = true;
        record(DrawCall::Weather, floor, 0, 0, 0, 1);
        device.drawWeather(ground);
    }
    flatPass(device, g);
    // Holds pointers into groundPictures_, so that container must not change while the floor is
    // being drawn.
    floorPictures_.clear();
    for (const auto& [module, list] : groundPictures_)
        for (const GroundPicture& p : list)
            if (p.floor == floor) floorPictures_.push_back(&p);
    mainPass(device, g);
    // Must follow mainPass, which settles whether the walker has been drawn.
    drawWalkerOffPass(device, g);
    drawOverEffects(device, g);
    for (const GroundPicture* p : floorPictures_)
        if (p->picture.over) drawGroundPicture(device, g, *p);
    if (floor == view_.floor) heatPass(device, g);
    drawMissiles(device, g);
    if (floor == view_.floor) placeTexts(g);
}

// Ground is laid for the whole floor first; drawn tile by tile with the rest, the ground of a
// later tile would cover what reaches over from an earlier one.
void MapScene::groundPass(render::Device& device, const Geometry& g) {
    RowCursor rows{*this, g.floor};
    for (int ty = g.y0; ty <= g.y1; ++ty) {
        for (int tx = g.x0; tx <= g.x1; ++tx) {
            Stack st;
            st.tile = rows.at(tx, ty, st.chunk);
            if (!st.tile) continue;
            st.items = st.chunk->itemsOf(*st.tile);
            st.x = tx;
            st.y = ty;
            for (const world::Chunk::Item& it : st.items) {
                const ObjectInfo* info = item(it.id);
                if (!info) continue;
                // From the first item that is not plain ground on, the stack is left to flatPass
                // and mainTile.
                if (!(info->flags & kGroundKinds) || !plain1x1(*info)) break;
                drawThing(device, g, *info, it, st, 0, DrawCall::Ground);
            }
        }
    }
}

void MapScene::collectCreatures(const Geometry& g) {
    floorCreatures_.clear();
    // One tile more on each side, because a walking creature can belong to a tile outside the
    // range and still be drawn on one inside it.
    for (int ty = g.y0 - 1; ty <= g.y1 + 1; ++ty) {
        for (int tx = g.x0 - 1; tx <= g.x1 + 1; ++tx) {
            scratchCreatures_.clear();
            source_.creaturesAt(tx, ty, g.floor, scratchCreatures_);
            for (const world::CreatureView& v : scratchCreatures_) {
                CreatureDraw c;
                c.view = v;
                c.tileX = tx;
                c.tileY = ty;
                // The draw tile is where the creature takes its turn in the order. An offset of
                // 0.5 keeps its own tile, 1 gives the tile before it and -0.5 the tile after it.
                // The 0.001 absorbs rounding, so -0.0005 still counts as 0.
                c.drawX = tx - int(std::floor(v.offsetX + 0.001f));
                c.drawY = ty - int(std::floor(v.offsetY + 0.001f));
                floorCreatures_.push_back(c);
            }
        }
    }
    // mainTile walks this list with a cursor that only moves forward, so it must be in tile order.
    sortCreatures(floorCreatures_, sortScratch_);
}

void MapScene::flatPass(render::Device& device, const Geometry& g) {
    RowCursor rows{*this, g.floor};
    for (int ty = g.y0; ty <= g.y1; ++ty) {
        for (int tx = g.x0; tx <= g.x1; ++tx) {
            Stack st;
            st.tile = rows.at(tx, ty, st.chunk);
            if (!st.tile) continue;
            st.items = st.chunk->itemsOf(*st.tile);
            st.x = tx;
            st.y = ty;
            // n goes down only for items that flatCount counted, so the same items are drawn here
            // as were counted there.
            std::size_t n = flatCount(st);
            for (const world::Chunk::Item& it : st.items) {
                if (n == 0) break;
                const ObjectInfo* info = item(it.id);
                if (!info || (info->flags & kBottomKinds)) continue;
                drawThing(device, g, *info, it, st, 0, DrawCall::Flat);
                --n;
            }
        }
    }
}

void MapScene::mainPass(render::Device& device, const Geometry& g) {
    RowCursor rows{*this, g.floor};
    // Both cursors run on through the whole floor. That works because the tiles are visited in the
    // order of the lists; the entries of a tile skipped for having no data are stepped over at the
    // next one.
    std::size_t creatureCursor = 0, effectCursor = 0;
    for (int ty = g.y0; ty <= g.y1; ++ty) {
        for (int tx = g.x0; tx <= g.x1; ++tx) {
            Stack st;
            st.tile = rows.at(tx, ty, st.chunk);
            if (!st.tile) continue;
            ++counters_.tiles;
            st.items = st.chunk->itemsOf(*st.tile);
            st.x = tx;
            st.y = ty;
            mainTile(device, g, st, creatureCursor, effectCursor);
        }
    }
}

// The things of one tile, the creatures and effects on it and its top items.
void MapScene::mainTile(render::Device& device, const Geometry& g, const Stack& st,
                        std::size_t& creatureCursor, std::size_t& effectCursor) {
    const std::size_t prefix = groundPrefix(st);
    std::size_t flat = flatCount(st);
    // Elevation gathered from the things below; each thing is drawn at the value reached before
    // it, and the creatures stand on the final one.
    std::uint32_t e = 0;
    int reachX = 0, reachY = 0;
    const ObjectInfo* big = nullptr;
    const world::Chunk::Item* bigItem = nullptr;
    std::uint32_t bigE = 0;
    // True once the pictures lying on this tile are dealt with, which includes a floor that has
    // none.
    bool pictures = floorPictures_.empty();
    for (std::size_t i = prefix; i < st.items.size(); ++i) {
        const world::Chunk::Item& it = st.items[i];
        const ObjectInfo* info = item(it.id);
        if (!info) continue;
        // flatPass has drawn these already.
        if (!(info->flags & kBottomKinds) && flat > 0) {
            --flat;
            continue;
        }
        if (info->has(ObjectFlag::Top)) continue;
        // Ground pictures go above the ground items and below the first other thing. If no such
        // thing comes, they are drawn after the loop.
        if (!pictures && !(info->flags & kGroundKinds)) {
            drawGroundPictures(device, g, false, st.x, st.y);
            pictures = true;
        }
        if (info->has(ObjectFlag::Spans)) {
            // How many tiles a spanning thing covers to the left and upwards: one of width 2 and
            // height 1 gives 1 and 0.
            reachX = std::max(reachX, info->width - 1);
            reachY = std::max(reachY, info->height - 1);
        }
        // Only the first thing wide and high enough is kept, with the elevation it is drawn at, so
        // that its upper part can be drawn again over the creatures at the same place.
        if (!big && info->width > 1 && info->height > 1 &&
            !(info->flags & (kGroundKinds | ObjectFlag::BlocksWalking))) {
            big = info;
            bigItem = &it;
            bigE = e;
        }
        drawThing(device, g, *info, it, st, e, DrawCall::Thing);
        // Capped at 24: two things of 16 raise the next one by 24, not 32.
        e = std::min<std::uint32_t>(e + info->elevation, 24);
    }
    if (!pictures) drawGroundPictures(device, g, false, st.x, st.y);
    // Comes before this tile's own creatures, so that they end up over the neighbours drawn again.
    if (reachX > 0 || reachY > 0 || big)
        redrawNeighbours(device, g, st, reachX, reachY, big ? big->width : 0);
    drawTileEffects(device, g, effectCursor, st.x, st.y, 2, 2);
    const float lift = float(e) * float(scale);
    // Steps over creatures whose draw tile lies before this one, such as those from the extra
    // border or from tiles without data.
    while (creatureCursor < floorCreatures_.size() &&
           placeBefore(floorCreatures_[creatureCursor].drawY, floorCreatures_[creatureCursor].drawX,
                       st.y, st.x))
        ++creatureCursor;
    while (creatureCursor < floorCreatures_.size() &&
           floorCreatures_[creatureCursor].drawY == st.y &&
           floorCreatures_[creatureCursor].drawX == st.x)
        drawCreature(device, g, floorCreatures_[creatureCursor++], lift, false);
    int wx = 0, wy = 0;
    if (walkerHere(g, wx, wy) && wx == st.x && wy == st.y) drawWalker(device, g, lift, false, -1);
    if (big) {
        // The clip keeps what is above this row, so the lower part of the big thing stays behind
        // the creatures. With bigE = 8 at scale 2 the row is 8 pixels above the tile's box.
        const float row = g.boxY(st.y) + (4.0f - float(bigE)) * float(scale);
        // If the row is not below the top of the view, no part of the clip would be left.
        if (row > rect_[1]) {
            device.pushClip(rect_[0], rect_[1], rect_[2], row - rect_[1]);
            drawThing(device, g, *big, *bigItem, st, bigE, DrawCall::BigTop);
            device.popClip();
        }
    }
    drawTileEffects(device, g, effectCursor, st.x, st.y, 0, 3);
    drawTopItems(device, g, st, DrawCall::Top);
}

// Neighbours up and to the left that a spanning or big thing of this tile
// covers: their creatures (and the walker) and top items are drawn again.
void MapScene::redrawNeighbours(render::Device& device, const Geometry& g, const Stack& st,
                                int reachX, int reachY, int bigWidth) {
    const int reach = std::max(reachX, bigWidth > 0 ? bigWidth - 1 : 0);
    // Farthest tile first, so the neighbours are drawn again in the same row and column order as
    // in mainPass.
    for (int dy = reachY; dy >= 0; --dy) {
        for (int dx = reach; dx >= 0; --dx) {
            if (dx == 0 && dy == 0) continue;
            // A spanning thing claims its whole rectangle, a big one only tiles to the left in its
            // own row. With reachX 0, reachY 1 and bigWidth 2, the tiles above and to the left are
            // redrawn but the one diagonally between is not.
            const bool spans = dx <= reachX && (reachX > 0 || reachY > 0);
            if (!spans && !(bigWidth > 0 && dy == 0 && dx < bigWidth)) continue;
            Stack n;
            n.x = st.x - dx;
            n.y = st.y - dy;
            n.tile = tile(n.x, n.y, g.floor, &n.chunk);
            // The neighbour's elevation is added up again from its full stack, since mainTile does
            // not keep it. Without a tile it stays 0.
            std::uint32_t e = 0;
            if (n.tile) {
                n.items = n.chunk->itemsOf(*n.tile);
                for (const world::Chunk::Item& it : n.items)
                    if (const ObjectInfo* info = item(it.id)) e = assets::addElevation(e, *info);
            }
            const float lift = float(e) * float(scale);
            bool drew = false;
            // Searches the whole list, because these creatures lie behind mainTile's cursor, which
            // must not go back.
            for (const CreatureDraw& c : floorCreatures_) {
                if (c.drawX != n.x || c.drawY != n.y) continue;
                drawCreature(device, g, c, lift, true);
                drew = true;
            }
            int wx = 0, wy = 0;
            if (walkerHere(g, wx, wy) && wx == n.x && wy == n.y) {
                drawWalker(device, g, lift, true, -1);
                drew = true;
            }
            // Top items must lie over a body, so they are drawn again only where one was redrawn.
            if (drew && n.tile) drawTopItems(device, g, n, DrawCall::RedrawTop);
        }
    }
}

void MapScene::drawEffectsOfLayer(render::Device& device, const Geometry& g, std::uint8_t layer) {
    for (const world::PlacedEffect& e : floorEffects_)
        if (layerOf(e.effect.effect) == layer) drawEffect(device, g, e);
}

// Effects of tile (tx, ty) whose layer is a or b, found by a cursor over the
// floor's list, which is ordered by row, then column.
void MapScene::drawTileEffects(render::Device& device, const Geometry& g, std::size_t& cursor,
                               int tx, int ty, std::uint8_t a, std::uint8_t b) {
    while (cursor < floorEffects_.size() &&
           placeBefore(floorEffects_[cursor].y, floorEffects_[cursor].x, ty, tx))
        ++cursor;
    // Reads on with its own index and leaves the cursor at the tile's first effect, because
    // mainTile calls this twice for each tile with different layers.
    for (std::size_t i = cursor; i < floorEffects_.size(); ++i) {
        const world::PlacedEffect& e = floorEffects_[i];
        if (e.x != tx || e.y != ty) break;
        const std::uint8_t layer = layerOf(e.effect.effect);
        if (layer == a || layer == b) drawEffect(device, g, e);
    }
}

// Whether the walker is drawn on this floor, and its draw tile.
bool MapScene::walkerHere(const Geometry& g, int& drawX, int& drawY) const {
    // A look of 0 means there is no walker to draw. Whenever the result is false, drawX and drawY
    // are left as they were.
    if (walker_.look == 0) return false;
    const Position w = camera();
    if (w.floor != g.floor) return false;
    // The rule of collectCreatures, with the offset worked out from the step. Between 4 and 5 the
    // walker counts to 5 for nearly the whole step in either direction: at progress 0.25 going
    // right gives 5 - 0, going left 4 + 1.
    drawX = w.x - int(std::floor((w.x - w.fromX) * (1 - w.progress) + 0.001));
    drawY = w.y - int(std::floor((w.y - w.fromY) * (1 - w.progress) + 0.001));
    return true;
}

// Covers the case where mainPass passed over the walker's draw tile because it has no data. The
// walker is then drawn without elevation and in phase 0, provided its own tile is in the floor's
// range.
void MapScene::drawWalkerOffPass(render::Device& device, const Geometry& g) {
    int wx = 0, wy = 0;
    if (walkerDrawn_ || !walkerHere(g, wx, wy)) return;
    const Position w = camera();
    if (w.x < g.x0 || w.x > g.x1 || w.y < g.y0 || w.y > g.y1) return;
    drawWalker(device, g, 0, false, 0);
}

void MapScene::drawGroundPictures(render::Device& device, const Geometry& g, bool over, int tx,
                                  int ty) {
    // Several pictures on one tile are drawn in the order of the list, the later over the earlier.
    for (const GroundPicture* p : floorPictures_)
        if (p->picture.over == over && p->x == tx && p->y == ty) drawGroundPicture(device, g, *p);
}

void MapScene::drawGroundPicture(render::Device& device, const Geometry& g,
                                 const GroundPicture& p) {
    record(DrawCall::GroundPic, g.floor, p.x, p.y, 0, p.picture.over ? 1 : 0);
    // The picture's offsets are in unscaled units, so they are multiplied by the scale before
    // being added to the box's corner.
    drawPicture(device, p.picture, g.boxX(p.x) + float(scale) * p.picture.offsetX,
                g.boxY(p.y) + float(scale) * p.picture.offsetY);
}

} // namespace kr
