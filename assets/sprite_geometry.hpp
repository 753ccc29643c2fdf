// Where a sprite lands on the screen: placement from its object's box anchor
// with zoom and art scale, fitting into interface boxes, the placement of a
// creature in a slot, and the displacement and elevation the map scene adds.
// Pure arithmetic; the drawing operations of the sprite store use it.
#pragma once

#include "assets/object_table.hpp"

namespace kr::assets {

struct Box {
    float x = 0, y = 0, w = 0, h = 0;
};

// The screen rectangle of sprite r of object o whose box has its bottom-right
// corner at (x, y), at zoom s.
Box placeSprite(const ObjectInfo& o, const SpriteRect& r, float x, float y, float s);

// The rows of sprite r from fraction `from` to fraction `to` of its height
// (each clamped to 0..1): top = floor(height x from), end = ceil(height x to);
// false when no row is left.
bool bandRows(const SpriteRect& r, float from, float to, std::uint32_t& top, std::uint32_t& end);
// Rows top to end of sprite r, placed as `placeSprite` places the whole sprite.
Box placeRows(const ObjectInfo& o, const SpriteRect& r, float x, float y, float s,
              std::uint32_t top, std::uint32_t end);

// A sprite fitted into a box by its own size: whole zooms up to `largest`
// when it fits at least once, else shrunk; centred.
Box fitSprite(const ObjectInfo& o, const SpriteRect& r, const Box& box, float largest);

struct Anchor {
    float x = 0, y = 0, zoom = 0;
};

// An object fitted into a box by its tile box; false when it does not fit
// at any zoom above 0.
bool fitTileBox(const ObjectInfo& o, const Box& box, Anchor& out);

// A creature placed in a box, by its tile box or by its sprite `r` (the
// sprite of row 0); false when the zoom comes out 0 or below.
bool measureInBox(const ObjectInfo& o, const SpriteRect& r, const Box& box, bool bySprite,
                  float largest, Anchor& out);

// Pixels an object is drawn left of and above its place when facing
// `direction` (0 to 3): its displacement plus, with `DirectionOffsets`, the
// facing's entry.
struct Shift {
    std::int32_t x = 0, y = 0;
};
Shift displacement(const ObjectInfo& o, unsigned direction);

// The elevation under the next thing of a tile after `o`: the sum so far
// plus the object's elevation, stopped at 24 pixels; `Top` things add none.
std::uint32_t addElevation(std::uint32_t below, const ObjectInfo& o);

// Alpha of a colour (red in the lowest byte) with the object's transparency.
std::uint32_t applyTransparency(std::uint32_t color, std::uint8_t transparency);

} // namespace kr::assets
