// Placement and fitting arithmetic of sprites, in the rounding the drawing
// operations use: sizes and offsets in art pixels become screen pixels
// through zoom / art scale; fitted zooms are whole numbers when at least 1.
#include "assets/sprite_geometry.hpp"

#include <algorithm>
#include <cmath>

namespace kr::assets {

Box placeSprite(const ObjectInfo& o, const SpriteRect& r, float x, float y, float s) {
    return placeRows(o, r, x, y, s, 0, r.height);
}

// Rounds outwards, so a partly covered row belongs to the band: height 10 from 0.25 to 0.55 gives
// rows 2 to 5. Neighbouring bands can share a row.
bool bandRows(const SpriteRect& r, float from, float to, std::uint32_t& top, std::uint32_t& end) {
    const float a = std::clamp(from, 0.0f, 1.0f), b = std::clamp(to, 0.0f, 1.0f);
    top = static_cast<std::uint32_t>(std::floor(r.height * a));
    end = static_cast<std::uint32_t>(std::ceil(r.height * b));
    return top < end;
}

Box placeRows(const ObjectInfo& o, const SpriteRect& r, float x, float y, float s,
              std::uint32_t top, std::uint32_t end) {
    // The box measures 32 screen pixels a tile at zoom 1 whatever the art scale; only the sprite's
    // size and offset are divided by it.
    const float unit = s / static_cast<float>(o.scale());
    Box b;
    b.x = x - float(kTile * o.width) * s + float(r.offsetX) * unit;
    b.y = y - float(kTile * o.height) * s + float(r.offsetY + top) * unit;
    b.w = float(r.width) * unit;
    b.h = float(end - top) * unit;
    return b;
}

Box fitSprite(const ObjectInfo& o, const SpriteRect& r, const Box& box, float largest) {
    const float k = static_cast<float>(o.scale());
    // The zoom is rounded and capped in screen pixels per art pixel, then divided by the scale. A
    // 20 x 20 sprite of scale 2 in a box of 64 gives 6.4, then 6, capped at 4, and is drawn 40
    // pixels wide.
    float z = std::min(k * box.h / float(r.height), k * box.w / float(r.width));
    if (z >= 1) z = std::min(std::floor(z), largest);
    z /= k;
    Box b;
    b.w = z * float(r.width);
    b.h = z * float(r.height);
    b.x = std::floor((box.w - b.w) / 2 + box.x);
    b.y = std::floor((box.h - b.h) / 2 + box.y);
    return b;
}

bool fitTileBox(const ObjectInfo& o, const Box& box, Anchor& out) {
    const float w = float(kTile * o.width), h = float(kTile * o.height);
    float z = std::min(box.h / h, box.w / w);
    if (z >= 1) z = std::floor(z);
    // Written this way round so that NaN is refused as well as zero and negative zooms.
    if (!(z > 0)) return false;
    out.zoom = z;
    // Half the free space plus the object's size, giving the bottom-right anchor: a 32-pixel tile
    // in a box of 100 has zoom 3 and x = 98.
    out.x = std::floor((z * w + box.w) / 2 + box.x);
    out.y = std::floor((z * h + box.h) / 2 + box.y);
    return true;
}

bool measureInBox(const ObjectInfo& o, const SpriteRect& r, const Box& box, bool bySprite,
                  float largest, Anchor& out) {
    const float k = static_cast<float>(o.scale());
    const float A = bySprite ? float(r.width) / k : float(kTile * o.width);
    const float B = bySprite ? float(r.height) / k : float(kTile * o.height);
    float z = std::min(box.h / B, box.w / A);
    if (z >= 1) {
        z = std::floor(z);
        if (bySprite) z = std::min(z, largest);
    }
    if (!(z > 0)) return false;
    const float dx = bySprite ? float(r.offsetX) / k * z : 0;
    const float dy = bySprite ? float(r.offsetY) / k * z : 0;
    out.zoom = z;
    // Centres the measured area, then steps back by the offset and on by the tile box to reach the
    // anchor. Width 20, offset 6 and zoom 3 in a box of 64 give 2 - 18 + 96 = 80.
    out.x = std::floor((box.w - z * A) / 2 + box.x) - dx + z * float(kTile * o.width);
    out.y = std::floor((box.h - z * B) / 2 + box.y) - dy + z * float(kTile * o.height);
    return true;
}

Shift displacement(const ObjectInfo& o, unsigned direction) {
    Shift d{o.displaceX, o.displaceY};
    if (o.has(ObjectFlag::DirectionOffsets)) {
        d.x += o.directionOffsets[direction & 3].x;
        d.y += o.directionOffsets[direction & 3].y;
    }
    return d;
}

// The stack height stops at 24, and `Top` objects add nothing to it.
std::uint32_t addElevation(std::uint32_t below, const ObjectInfo& o) {
    if (o.has(ObjectFlag::Top)) return std::min<std::uint32_t>(below, 24);
    return std::min<std::uint32_t>(below + o.elevation, 24);
}

std::uint32_t applyTransparency(std::uint32_t color, std::uint8_t transparency) {
    if (transparency == 0) return color;
    // Multiplies before dividing, since the integer quotient alone would be 0 or 1: alpha 200 at
    // transparency 128 becomes 99.
    const std::uint32_t a = (color >> 24) * (255u - transparency) / 255u;
    return (color & 0x00FFFFFFu) | (a << 24);
}

} // namespace kr::assets
