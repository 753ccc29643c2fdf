// Drawing objects through the sprite store: plain sprites, creatures with
// their addon rows and dress, sprites fitted into interface boxes, and bands
// of rows as silhouettes or rims. A draw answers false when its sprite is
// outside the table, empty, or on a page that is not resident yet.
#include "assets/sprite_geometry.hpp"
#include "assets/sprites.hpp"

#include <algorithm>

namespace kr::assets {

namespace {

// Takes 64 bits so that a sprite number is compared with the table size before anything could cut
// it short.
const SpriteRect* drawable(const std::vector<SpriteRect>& rects, std::uint64_t sprite) {
    return sprite < rects.size() && !rects[sprite].empty() ? &rects[sprite] : nullptr;
}

// Row `row` (depth 0) of a creature facing `direction` at a phase.
std::uint64_t creatureSprite(const ObjectInfo& o, std::uint32_t direction, std::uint32_t phase,
                             std::uint32_t row) {
    // Same cell order as `ObjectInfo::spriteIndex`, with patternZ left at 0. With 2 layers,
    // patternX 4 and the other patterns 1, phase 1 and direction 2 give firstSprite + 2 * (4 + 2)
    // = firstSprite + 12. `phases` and patternX must not be 0, which the table reader ensures, and
    // `row` must be below patternY.
    const std::uint64_t X = o.patternX, Y = o.patternY, Z = o.patternZ;
    return o.firstSprite +
           std::uint64_t(o.layers) * (((phase % o.phases) * Z * Y + row) * X + direction % X);
}

// Where the device put one quad, added to the caller's record when it asked
// for one: `place()` goes to the device, the device's answer to `operator()`.
struct QuadNote {
    explicit QuadNote(SpriteDrawn* to) : drawn(to) {}
    SpriteDrawn* drawn;
    render::Rect rect;
    render::Rect* place() { return drawn ? &rect : nullptr; }
    // A quad the device did not queue leaves the caller's record as it was.
    void operator()(bool queued) {
        if (queued && drawn) drawn->add(rect);
    }
};

} // namespace

void SpriteDrawn::add(const render::Rect& r) {
    if (!drawn) {
        drawn = true;
        rect = r;
        return;
    }
    // The right and bottom edges are taken before `rect.x` and `rect.y` move, since the old width
    // counts from the old left edge. Joining 10 to 30 with 5 to 15 gives x = 5, w = 25.
    const float x1 = std::max(rect.x + rect.w, r.x + r.w),
                y1 = std::max(rect.y + rect.h, r.y + r.h);
    rect.x = std::min(rect.x, r.x);
    rect.y = std::min(rect.y, r.y);
    rect.w = x1 - rect.x;
    rect.h = y1 - rect.y;
}

bool Sprites::draw(render::Device& device, const ObjectInfo& o, std::uint32_t sprite, float x,
                   float y, float zoom, render::Color color, SpriteDrawn* drawn) {
    const SpriteRect* r = drawable(table_.rects, sprite);
    if (!r) return false;
    const render::Color c = applyTransparency(color, o.transparency);
    // A fully transparent sprite counts as drawn: the page is not asked for and `drawn` is not
    // extended.
    if ((c >> 24) == 0) return true;
    const std::int32_t slot = pageSlot(device, r->page);
    if (slot < 0) return false;
    const Box b = placeSprite(o, *r, x, y, zoom);
    QuadNote note{drawn};
    // The device's answer reaches only the note; `draw` returns true even when the quad was not
    // queued.
    note(device.drawSprite(slot, b.x, b.y, b.w, b.h, r->x, r->y, r->width, r->height, c,
                           note.place()));
    return true;
}

bool Sprites::drawLayers(render::Device& device, const ObjectInfo& o, std::uint32_t direction,
                         std::uint32_t phase, const Outfit& outfit, float x, float y, float zoom,
                         render::Color color, SpriteDrawn* drawn) {
    bool any = false;
    const float unit = zoom / float(o.scale());
    // The anchor (x, y) is the bottom-right corner of the object's box, so this is its top-left
    // corner on screen.
    const float left = x - float(kTile * o.width) * zoom, top = y - float(kTile * o.height) * zoom;
    for (std::uint32_t row = 0; row < o.patternY && row <= 8; ++row) {
        // Row 0 is the creature itself and needs no bit. Addons 5 shows rows 1 and 3; the eight
        // bits are why the loop ends at row 8.
        if (row >= 1 && !(outfit.addons & (1u << (row - 1)))) continue;
        const std::uint64_t n = creatureSprite(o, direction, phase, row);
        any |= draw(device, o, std::uint32_t(n), x, y, zoom, color, drawn);
        if (o.layers < 2) continue;
        // Layer 0 is the picture and layer 1, the next sprite number, its mask.
        const SpriteRect* b = drawable(table_.rects, n);
        const SpriteRect* m = drawable(table_.rects, n + 1);
        if (!b || !m) continue;
        // The two may be cut to different rectangles, so only their overlap in box coordinates is
        // dressed: a picture from 4 to 24 and a mask from 10 to 40 give 10 to 24.
        const int x0 = std::max(b->offsetX, m->offsetX),
                  x1 = std::min(b->offsetX + b->width, m->offsetX + m->width);
        const int y0 = std::max(b->offsetY, m->offsetY),
                  y1 = std::min(b->offsetY + b->height, m->offsetY + m->height);
        if (x0 >= x1 || y0 >= y1) continue;
        const std::int32_t maskSlot = pageSlot(device, m->page);
        const std::int32_t picSlot = pageSlot(device, b->page);
        // The mask's slot was fetched before the picture's page was asked for, so it is compared
        // again; if it changed, the row stays undressed for this draw. The result of `drawLayers`
        // does not show that.
        if (maskSlot < 0 || picSlot < 0 || pageState(m->page) != maskSlot) continue;
        QuadNote note{drawn};
        // Box coordinates become page coordinates by taking off the sprite's offset and adding its
        // place on the page: x0 = 10, offset 4 and page x 100 give 106.
        note(device.drawSpriteDressed(
            picSlot, left + float(x0) * unit, top + float(y0) * unit, float(x1 - x0) * unit,
            float(y1 - y0) * unit, float(b->x + x0 - b->offsetX), float(b->y + y0 - b->offsetY),
            float(x1 - x0), float(y1 - y0), maskSlot, float(m->x + x0 - m->offsetX),
            float(m->y + y0 - m->offsetY), outfit.colors, applyTransparency(color, o.transparency),
            note.place()));
    }
    return any;
}

// Fits the sprite's own rectangle and ignores its place in the tile box. Unlike `draw`, it needs
// the page even when the colour ends up fully transparent.
bool Sprites::drawSpriteFitted(render::Device& device, const ObjectInfo& o, std::uint32_t sprite,
                               float boxX, float boxY, float boxW, float boxH, render::Color color,
                               float largestZoom, SpriteDrawn* drawn) {
    const SpriteRect* r = drawable(table_.rects, sprite);
    if (!r) return false;
    const std::int32_t slot = pageSlot(device, r->page);
    if (slot < 0) return false;
    const Box b = fitSprite(o, *r, Box{boxX, boxY, boxW, boxH}, largestZoom);
    QuadNote note{drawn};
    note(device.drawSprite(slot, b.x, b.y, b.w, b.h, r->x, r->y, r->width, r->height,
                           applyTransparency(color, o.transparency), note.place()));
    return true;
}

// Fits the whole tile box, so the sprite keeps its offset within it and sprites of one object stay
// aligned with each other.
bool Sprites::drawFitted(render::Device& device, const ObjectInfo& o, std::uint32_t sprite,
                         float boxX, float boxY, float boxW, float boxH, render::Color color,
                         SpriteDrawn* drawn) {
    Anchor a;
    if (!fitTileBox(o, Box{boxX, boxY, boxW, boxH}, a)) return false;
    return draw(device, o, sprite, a.x, a.y, a.zoom, color, drawn);
}

// Measures row 0 only and asks for no page, so it can succeed before anything is drawable. The
// outputs are written only on success, as the anchor and zoom `drawLayers` takes.
bool Sprites::measure(const ObjectInfo& o, std::uint32_t direction, std::uint32_t phase, float boxX,
                      float boxY, float boxW, float boxH, bool bySprite, float largestZoom,
                      float& anchorX, float& anchorY, float& zoom) const {
    const SpriteRect* r = drawable(table_.rects, creatureSprite(o, direction, phase, 0));
    Anchor a;
    if (!r || !measureInBox(o, *r, Box{boxX, boxY, boxW, boxH}, bySprite, largestZoom, a))
        return false;
    anchorX = a.x;
    anchorY = a.y;
    zoom = a.zoom;
    return true;
}

bool Sprites::drawThing(render::Device& device, const ObjectInfo& o, std::uint32_t direction,
                        std::uint32_t phase, const Outfit& outfit, float boxX, float boxY,
                        float boxW, float boxH, bool bySprite, render::Color color,
                        float largestZoom, SpriteDrawn* drawn) {
    float x = 0, y = 0, zoom = 0;
    // All rows share the fit of row 0; with `bySprite`, an addon row larger than row 0 can
    // therefore reach outside the box.
    if (!measure(o, direction, phase, boxX, boxY, boxW, boxH, bySprite, largestZoom, x, y, zoom))
        return false;
    return drawLayers(device, o, direction, phase, outfit, x, y, zoom, color, drawn);
}

bool Sprites::drawBand(render::Device& device, const ObjectInfo& o, std::uint32_t sprite, float x,
                       float y, float zoom, const std::array<render::Color, 4>& corners, bool rim,
                       float from, float to, SpriteDrawn* drawn) {
    const SpriteRect* r = drawable(table_.rects, sprite);
    if (!r) return false;
    const std::int32_t slot = pageSlot(device, r->page);
    std::uint32_t top = 0, end = 0;
    // `bandRows` stands first because it fills `top` and `end`. The page has been asked for by
    // then, even if the band is empty.
    if (!bandRows(*r, from, to, top, end) || slot < 0) return false;
    const Box b = placeRows(o, *r, x, y, zoom, top, end);
    QuadNote note{drawn};
    // The source starts `top` rows down and `placeRows` shifts the target equally, so a band
    // covers exactly its rows of the whole sprite. The corner colours are passed on without the
    // object's transparency.
    note(device.drawSpriteShape(slot, b.x, b.y, b.w, b.h, r->x, float(r->y + top), r->width,
                                float(end - top), corners, rim, note.place()));
    return true;
}

} // namespace kr::assets
