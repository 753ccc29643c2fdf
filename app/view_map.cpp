// The application's share in the map functions and the interface's map
// elements: kr.map and kr.minimap over the scene and the explored map, the
// palette table, the minimap and world-map pictures with their marks and the
// player's arrow, the host's minimap spot, mark and module release hooks,
// and the tile and creature under the pointer.
#include "app/view_map.hpp"

#include "app/view.hpp"
#include "gameapi/map_functions.hpp"
#include "gameapi/tables.hpp"
#include "script/host.hpp"
#include "world/keys.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kr::app {

namespace {

constexpr render::Color kMarkOutline = 0xE6161210;
constexpr render::Color kArrowFill = 0xFFFFFFFF;

// A whole decimal number filling the attribute's text.
bool wholeAttribute(const ui::Element& element, std::string_view name, std::int32_t& out) {
    // Text such as "-7" passes, while "", "+5", "12a" or a number too large for 32 bits fails. On
    // failure `out` keeps its value, so callers can put a default there first and ignore the
    // result.
    const std::string& text = element.attribute(name);
    std::int32_t value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    out = value;
    return true;
}

void fillRuns(render::Device& device, const std::vector<PixelRun>& runs, render::Color color) {
    for (const PixelRun& r : runs) device.fillRect(r.x, r.y, r.width, r.height, color);
}

} // namespace

ViewMap::ViewMap(View& view) : view_(view) {}

// Defined here because the header only forward-declares script::MapContext, and the unique_ptr
// that owns it needs the complete type to delete it.
ViewMap::~ViewMap() = default;

void ViewMap::provideMap() {
    // The old context goes first, so an early return leaves none behind. The new one gets the
    // minimap as a plain pointer it does not own, so it must not be used after that minimap is
    // gone.
    mapContext.reset();
    if (!view_.scene || !view_.host) return;
    mapContext.reset(
        new script::MapContext{*view_.host, *view_.scene, view_.minimap.get(), view_.followId, {}});
    // Read through `this` at the time of the call, so the numbers are current ones and not those
    // from when the context was made.
    mapContext->counters = [this] {
        return script::MapCounters{minimapPlace_.uploads, worldMapPlace.uploads,
                                   view_.worldMap.pieces(),
                                   view_.online ? view_.link.counters().cacheReads : 0};
    };
    script::offerMap(*mapContext);
}

void ViewMap::mapColors() { minimapColors = mapColorsOf(view_.dataLoaded ? &view_.data : nullptr); }

// Needs an existing host, which is used unchecked here. The hooks capture `this`, so they must not
// be called after this object is gone.
void ViewMap::hookMapElements() {
    view_.ui.drawHooks.drawMinimap =
        [this](render::Device& target, const ui::Element& element, const ui::Rect& rect,
               const ui::View::MinimapGrid& grid) { minimapPicture(target, element, rect, grid); };
    view_.host->minimapSpot = [this](const ui::Element& element, std::int32_t& x, std::int32_t& y,
                                     std::int32_t& z) { return pickAt(element, x, y, z); };
    view_.host->minimapMark = [this](const ui::Element& element, std::int32_t x, std::int32_t y,
                                     std::int32_t z) { return markUnder(element, x, y, z); };
    view_.host->addCallback([this](std::int32_t module) { releaseMapModule(module); });
}

bool ViewMap::pickAt(const ui::Element& element, std::int32_t& x, std::int32_t& y,
                     std::int32_t& z) const {
    if (!view_.scene) return false;
    const MapScene::Position p = view_.scene->position();
    // The player's tile is the default. A pair x="100" y="12a" leaves both coordinates at the
    // player's, yet z="7" beside it still changes the floor.
    x = p.x, y = p.y, z = p.floor;
    std::int32_t ax = 0, ay = 0, az = 0;
    if (wholeAttribute(element, "x", ax) && wholeAttribute(element, "y", ay)) x = ax, y = ay;
    if (wholeAttribute(element, "z", az)) z = az;
    return true;
}

std::int32_t ViewMap::markUnder(const ui::Element& element, std::int32_t x, std::int32_t y,
                                std::int32_t z) const {
    // The reach comes from the element's current grid, so how near a mark must be follows the
    // scale at which that element is drawn.
    if (!view_.minimap) return 0;
    return static_cast<std::int32_t>(
        view_.minimap->markNear(x, y, z, View::markReach(view_.ui.minimapGrid(element))));
}

void ViewMap::releaseMapModule(std::int32_t module) {
    // The marks and the scene's share are released independently, as either the minimap or the
    // scene may be absent.
    if (view_.minimap) view_.minimap->unmarkOwner(module);
    if (view_.scene) view_.scene->releaseModule(module);
}

void ViewMap::minimapPicture(render::Device& target, const ui::Element& e, const ui::Rect& r,
                             const ui::View::MinimapGrid& g) {
    if (!view_.minimap || !view_.scene) return;
    const bool world = e.is("worldmap");
    if (world && !view_.worldMap.loaded()) return;
    // Each kind has its own picture, so drawing one does not overwrite the cells and texture of
    // the other.
    MapPicture& picture = world ? worldMapPlace : minimapPlace_;
    const MapScene::Position centre = view_.scene->position();
    std::int32_t x = centre.x, y = centre.y, z = centre.floor, ax = 0, ay = 0;
    if (e.has("x") && e.has("y") && wholeAttribute(e, "x", ax) && wholeAttribute(e, "y", ay))
        x = ax, y = ay;
    wholeAttribute(e, "z", z);
    // At least 1 each, since t is a divisor below and p scales every cell.
    const std::int32_t t = std::max(g.tilesPerCell, 1), p = std::max(g.pixelsPerCell, 1);
    // Floor division keeps cells even across zero: with t = 4, tile -1 falls in cell -1, where
    // plain division would put it in cell 0 with tiles 0 to 3.
    const auto cx = std::int32_t(world::floorDiv(x, t)), cy = std::int32_t(world::floorDiv(y, t));
    const CellWindow w = cellWindow(r, g, picture.side);
    picture.columns = w.columns;
    picture.rows = w.rows;
    // The world map is addressed in cells at the level chosen for t, the explored map in tiles,
    // hence the different origins cx - w.left and x - w.left.
    if (world)
        view_.worldMap.copyRect(world::worldMapLevel(t), z, cx - w.left, cy - w.up, w.columns,
                                w.rows, picture.cells);
    else
        view_.minimap->copyRect(x - w.left, y - w.up, z, w.columns, w.rows, picture.cells);
    // Leaves before the clip is pushed, so each pushClip below keeps its matching popClip.
    if (!picture.ready(target)) return;
    picture.upload(target, minimapColors);
    target.pushClip(r.x, r.y, r.width, r.height);
    // The picture starts w.left cells before the centre cell, whose corner is at g.x. With g.x =
    // 100, w.left = 12 and p = 4 it starts at 52, and column 12 lands on 100 again.
    const float qx = g.x - float(w.left) * float(p), qy = g.y - float(w.up) * float(p);
    const float qw = float(p) * float(w.columns), qh = float(p) * float(w.rows);
    auto drawMap = [&] {
        target.drawImage(picture.texture, qx, qy, qw, qh, 0, 0, float(w.columns), float(w.rows),
                         0xFFFFFFFF);
    };
    const std::string& round = e.attribute("round");
    if (!world && e.has("round") && round != "false") {
        // Row by row within the circle; rows of the same span go as one.
        const float radius = std::min(r.width, r.height) / 2;
        const float mx = r.x + r.width / 2, my = r.y + r.height / 2;
        float spanX0 = 0, spanX1 = 0, spanY = 0, spanRows = 0;
        // Draws the whole picture at its usual place under a narrow clip, so the spans join
        // without a shift. Zeroing the row count keeps a finished span from being drawn twice.
        auto drawSpan = [&] {
            if (spanRows == 0) return;
            target.pushClip(spanX0, spanY, spanX1 - spanX0, spanRows);
            drawMap();
            target.popClip();
            spanRows = 0;
        };
        for (float row = std::floor(my - radius); row < my + radius; ++row) {
            // Measured at the middle of the pixel row. The first row can lie just outside the
            // circle: with my = 50.7 and radius 50, row 0 gives d = -50.2, and the max keeps the
            // root from a negative number. Such a row has no width and starts no span.
            const float d = row + 0.5f - my;
            const float c = std::sqrt(std::max(0.0f, radius * radius - d * d));
            const float x0 = std::round(mx - c), x1 = std::round(mx + c);
            if (spanRows > 0 && x0 == spanX0 && x1 == spanX1) {
                ++spanRows;
                continue;
            }
            drawSpan();
            if (x1 > x0) spanX0 = x0, spanX1 = x1, spanY = row, spanRows = 1;
        }
        // The last span is still pending when the loop ends.
        drawSpan();
    } else {
        drawMap();
    }
    // Drawn after the map and inside the element's clip, the arrow last so that it lies over the
    // marks.
    drawMapMarks(target, r, g, e, cx, cy, z);
    drawPlayerArrow(target, g, cx, cy, z);
    target.popClip();
}

void ViewMap::drawMapMarks(render::Device& target, const ui::Rect& r,
                           const ui::View::MinimapGrid& g, const ui::Element& e, std::int32_t cx,
                           std::int32_t cy, std::int32_t floor) {
    const std::int32_t p = std::max(g.pixelsPerCell, 1), t = std::max(g.tilesPerCell, 1);
    // k is the half size of a mark with its outline: s = 6 gives 4.
    const std::int32_t s = markSize(p), k = s / 2 + 1;
    const bool round = e.is("minimap") && e.has("round") && e.attribute("round") != "false";
    const float radius = std::min(r.width, r.height) / 2;
    const float mx = r.x + r.width / 2, my = r.y + r.height / 2;
    for (const world::Minimap::Mark& m : view_.minimap->marks()) {
        if (m.z != floor) continue;
        // The middle of the mark's cell: 5 cells right of the centre with p = 4 and g.x = 80 gives
        // 5 * 4 + 80 + 2 = 102.
        float x = float(world::floorDiv(m.x, t) - cx) * float(p) + g.x + float(p) / 2;
        float y = float(world::floorDiv(m.y, t) - cy) * float(p) + g.y + float(p) / 2;
        if (round) {
            // The clip is only rectangular, so the circle is kept here. With radius 50 and k = 4
            // the reach is 46, and an edge mark 92 pixels to the right is pulled back along its
            // line to 46.
            const float reach = radius - float(k), dx = x - mx, dy = y - my;
            const float away = std::sqrt(dx * dx + dy * dy);
            if (away > reach) {
                if (!m.edge) continue;
                x = mx + dx * reach / away;
                y = my + dy * reach / away;
            }
        } else if (m.edge) {
            // The inner max keeps the upper bound from falling below the lower one in a very small
            // element, which std::clamp does not allow.
            x = std::clamp(x, r.x + float(k), std::max(r.x + float(k), r.x + r.width - float(k)));
            y = std::clamp(y, r.y + float(k), std::max(r.y + float(k), r.y + r.height - float(k)));
        } else if (x < r.x - float(k) || y < r.y - float(k) || x > r.x + r.width + float(k) ||
                   y > r.y + r.height + float(k)) {
            continue;
        }
        // The larger outline goes first and the fill covers its middle, leaving a rim: s = 6 gives
        // half sizes 4 and 3. `| 1` makes the size odd, so the diamond has a middle pixel.
        mapRuns_.clear();
        diamondRows(std::floor(x), std::floor(y), ((s + 2) | 1) / 2, mapRuns_);
        fillRuns(target, mapRuns_, kMarkOutline);
        mapRuns_.clear();
        diamondRows(std::floor(x), std::floor(y), (s | 1) / 2, mapRuns_);
        fillRuns(target, mapRuns_, paletteColor(m.color));
    }
}

void ViewMap::drawPlayerArrow(render::Device& target, const ui::View::MinimapGrid& g,
                              std::int32_t cx, std::int32_t cy, std::int32_t floor) {
    // The arrow follows the scene's camera and not the element's x and y, so a picture centred
    // elsewhere shows it off centre, or not at all once outside the clip.
    const MapScene::Position at = view_.scene->camera();
    if (at.floor != floor) return;
    const std::int32_t p = std::max(g.pixelsPerCell, 1), t = std::max(g.tilesPerCell, 1);
    const float x =
        std::floor(float(world::floorDiv(at.x, t) - cx) * float(p) + g.x + float(p) / 2);
    const float y =
        std::floor(float(world::floorDiv(at.y, t) - cy) * float(p) + g.y + float(p) / 2);
    // Always odd and at least 9: scale 1 gives 9, scale 1.5 gives 13.
    const std::int32_t n = std::max(1 + 2 * std::int32_t(4 * view_.ui.scale()), 9);
    mapRuns_.clear();
    arrowRows(x, y, n, view_.scene->walker().direction, 1, false, mapRuns_);
    fillRuns(target, mapRuns_, kMarkOutline);
    mapRuns_.clear();
    arrowRows(x, y, n, view_.scene->walker().direction, 0, true, mapRuns_);
    fillRuns(target, mapRuns_, kArrowFill);
}

void ViewMap::mapPointer(script::Call& call) {
    std::int32_t x = 0, y = 0;
    // The scene is tested before tileAt uses it, and the pointer's sign before the interface is
    // asked. Returning here pushes no result.
    if (!view_.online || !view_.scene || view_.pointerX < 0 ||
        view_.ui.covers(float(view_.pointerX), float(view_.pointerY)) ||
        !view_.scene->tileAt(float(view_.pointerX), float(view_.pointerY), x, y))
        return;
    const std::int32_t floor = view_.scene->position().floor;
    script::Engine& engine = view_.host->engine();
    // The tile is the first result, and a creature found below becomes the second; without one the
    // tile stands alone.
    call.pushRef(script::posTable(engine, x, y, floor));
    // The vector is kept between calls to reuse its memory, so the last call's creatures must be
    // cleared out.
    pointerEntities.clear();
    view_.link.listEntities(pointerEntities);
    for (const net::WorldLink::EntitySummary& e : pointerEntities)
        if (e.x == x && e.y == y && e.floor == floor)
            return call.pushRef(script::entityTable(engine, e));
}

} // namespace kr::app
