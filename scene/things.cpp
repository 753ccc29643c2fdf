// How the things of a floor are drawn: the sprite and place of an item on a
// tile, the frames and fading of effects, picture strips of scripts, and
// missiles in flight with their direction, arc and shadow.
#include "scene/map_scene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kr {

namespace {

using assets::ObjectFlag;
using assets::ObjectInfo;

// Turns things of the scene into sprite draws for one floor at a time. Items, effects and missiles
// each get a frame and pattern cell, which give a sprite index, and an anchor at the far corner of
// their tile, which is pulled up and left by displacement and height before drawing. The scene
// clock now_ decides frames and flight, while fade classes set the opacity of effects and
// missiles. Draws are counted in counters_ and noted through record, which also gets the place the
// sprite took. Script pictures stand apart: they come from a texture of their own and leave
// counters and records alone.
constexpr render::Color kWhite = 0xFFFFFFFF;

// The alpha must lie in 0 to 255, since higher bits are shifted out: 128 gives 0x80FFFFFF for
// white, but 256 would give an alpha of 0.
render::Color withAlpha(render::Color c, std::uint32_t a) { return (c & 0x00FFFFFF) | a << 24; }

// Pattern cells of the eight directions of flight, east first, counter-clockwise.
constexpr std::uint8_t kMissileCells[8][2] = {{2, 1}, {2, 0}, {1, 0}, {0, 0},
                                              {0, 1}, {0, 2}, {1, 2}, {2, 2}};

} // namespace

// Class 0 is drawn in full, class 1 follows ownEffects and other classes follow otherEffects. The
// result stays within 0 to 1, so callers can scale it by 255 and have it fit the alpha byte.
float MapScene::effectOpacity(std::uint8_t fadeClass) {
    const float v = fadeClass == 0 ? 1.0f : fadeClass == 1 ? ownEffects : otherEffects;
    return v >= 0 ? std::min(v, 1.0f) : 0.0f; // NaN counts as hidden
}

void MapScene::drawThing(render::Device& device, const Geometry& g, const ObjectInfo& info,
                         const world::Chunk::Item& it, const Stack& st, std::uint32_t elevation,
                         DrawCall::What what) {
    // Only a hanging item looks at its neighbours. The bits are gathered over the whole stack, so
    // a tile with both hook kinds passes 3 to spriteIndex.
    std::uint32_t hooks = 0;
    if (info.has(ObjectFlag::Hanging)) {
        for (const world::Chunk::Item& other : st.items) {
            const ObjectInfo* o = item(other.id);
            if (!o) continue;
            if (o->has(ObjectFlag::HookFirst)) hooks |= 1;
            if (o->has(ObjectFlag::HookSecond)) hooks |= 2;
        }
    }
    const std::uint32_t phase = thingPhase(info, it.id, st.x, st.y, g.floor);
    const std::uint32_t sprite = info.spriteIndex(
        it.value, std::uint32_t(st.x), std::uint32_t(st.y), std::uint32_t(g.floor), phase, hooks);
    const float s = float(scale);
    // The anchor is the lower right corner of the tile box. Elevation is subtracted on both axes,
    // so a raised item moves up and left by the same amount.
    const float ax = g.boxX(st.x) + float(g.s) - s * float(info.displaceX + int(elevation));
    const float ay = g.boxY(st.y) + float(g.s) - s * float(info.displaceY + int(elevation));
    assets::SpriteDrawn drawn;
    if (sprites_.draw(device, info, sprite, ax, ay, s, kWhite, noting(drawn))) ++counters_.things;
    record(what, g.floor, st.x, st.y, it.id, 0, sprite, drawn);
}

void MapScene::drawTopItems(render::Device& device, const Geometry& g, const Stack& st,
                            DrawCall::What what) {
    for (const world::Chunk::Item& it : st.items) {
        const ObjectInfo* info = item(it.id);
        if (info && info->has(ObjectFlag::Top)) drawThing(device, g, *info, it, st, 0, what);
    }
}

// Gives -1 when there is nothing to show. With an end time the frames loop until that time;
// without one they play once. At 0.075 seconds a frame, an age of 0.2 gives frame 2, and an effect
// of 8 phases ends at 0.6.
std::int32_t MapScene::effectFrame(const world::TileEffect& e, const ObjectInfo& info,
                                   double time) const {
    const double l = e.effect == 33 ? 0.3 : 0.075;
    const double a = time - e.start;
    if (!(a >= 0)) return -1;
    if (e.until > 0) {
        if (time >= e.until) return -1;
        const double frames = std::max<double>(info.phases, 1);
        // With 4 phases the loop lasts 0.3 seconds, so an age of 0.4 wraps to 0.1 and gives frame
        // 1.
        return std::int32_t(std::floor(std::fmod(a, frames * l) / l));
    }
    const double f = std::floor(a / l);
    return f >= info.phases ? -1 : std::int32_t(f);
}

void MapScene::drawEffect(render::Device& device, const Geometry& g,
                          const world::PlacedEffect& pe) {
    const ObjectInfo* info = sprites_.table().find(assets::ObjectKind::Effects, pe.effect.effect);
    if (!info || pe.effect.start > now_) return;
    const std::int32_t frame = effectFrame(pe.effect, *info, now_);
    if (frame < 0) return;
    const int pxn = info->patternX, pyn = info->patternY;
    // The remainder is taken twice because it is negative for effects left of the view: an offset
    // of -1 with 4 columns becomes 3.
    const std::uint32_t px = pxn < 2 ? 0 : std::uint32_t(((pe.x - view_.x) % pxn + pxn) % pxn);
    const std::uint32_t py = pyn < 2 ? 0 : std::uint32_t(((pe.y - view_.y) % pyn + pyn) % pyn);
    // This comes before the opacity test, so an effect that is faded out entirely still has its
    // sprites prefetched.
    if (frame == 0) sprites_.prefetch(device, *info, px, py, std::uint32_t(g.floor));
    std::uint32_t e = 0;
    const world::Chunk* c = nullptr;
    if (const world::Chunk::Tile* t = tile(pe.x, pe.y, g.floor, &c)) {
        for (const world::Chunk::Item& it : c->itemsOf(*t)) {
            const ObjectInfo* o = item(it.id);
            if (o && !o->has(ObjectFlag::Top)) e += o->elevation;
        }
        // Effects stand on top of the stack's height, without its Top items, and the lift ends at
        // 24 however high the stack is.
        e = std::min<std::uint32_t>(e, 24);
    }
    const std::uint32_t a =
        std::uint32_t(std::floor(effectOpacity(pe.effect.fadeClass) * 255 + 0.5f));
    if (a == 0) {
        ++counters_.hiddenEffects;
        return;
    }
    if (pe.effect.fadeClass != 0) ++counters_.ownedEffects;
    const std::uint64_t phases = std::max<std::uint8_t>(info->phases, 1);
    // The index nests phase, floor pattern, row, column and layers, from slowest to fastest. With
    // one layer, one floor pattern and a 4 by 4 pattern, frame 2, row 1, column 3 lies 39 past
    // firstSprite. The 64-bit sum lets the test below refuse an index beyond 32 bits instead of
    // drawing a wrapped one.
    const std::uint64_t sprite =
        info->firstSprite +
        std::uint64_t(info->layers) * ((((std::uint64_t(frame) % phases) * info->patternZ +
                                         std::uint32_t(g.floor) % info->patternZ) *
                                            std::uint64_t(pyn) +
                                        py) *
                                           std::uint64_t(pxn) +
                                       px);
    const float s = float(scale);
    const float ax = g.boxX(pe.x) + float(g.s) - s * float(int(e) + info->displaceX);
    const float ay = g.boxY(pe.y) + float(g.s) - s * float(int(e) + info->displaceY);
    assets::SpriteDrawn drawn;
    if (sprite <= 0xFFFFFFFFu && sprites_.draw(device, *info, std::uint32_t(sprite), ax, ay, s,
                                               withAlpha(kWhite, a), noting(drawn)))
        ++counters_.effects;
    record(DrawCall::Effect, g.floor, pe.x, pe.y, pe.effect.effect, layerOf(pe.effect.effect),
           std::uint32_t(sprite), drawn);
}

bool MapScene::drawPicture(render::Device& device, const Picture& p, float px, float py) {
    const render::Texture* tex = pictureOf ? pictureOf(p) : nullptr;
    if (!tex || tex->height <= 0 || tex->width <= 0) return false;
    int frames = p.frames;
    // Without a frame count the strip is taken as square frames side by side, so 128 by 32 pixels
    // makes 4.
    if (frames < 1) frames = std::max(tex->width / tex->height, 1);
    const float frameWidth = float(tex->width) / float(frames);
    // A negative start loops forever on the scene clock; any other start plays once and then
    // returns false. Frames last at least 10 ms, which also keeps the divisor above zero.
    const double elapsed = (p.start < 0 ? now_ : now_ - p.start) * 1000 / std::max(p.frameMs, 10);
    if (!(elapsed >= 0) || (p.start >= 0 && elapsed >= frames)) return false;
    const double frame = std::floor(std::fmod(elapsed, double(frames)));
    const float s = float(scale);
    device.drawImage(*tex, px, py, s * frameWidth, s * float(tex->height),
                     float(frame) * frameWidth, 0, frameWidth, float(tex->height), kWhite);
    return true;
}

void MapScene::drawMissiles(render::Device& device, const Geometry& g) {
    const std::vector<world::Missile>* list = source_.missiles();
    if (!list) return;
    const float s = float(scale);
    for (const world::Missile& m : *list) {
        if (m.fromFloor != g.floor) continue;
        const ObjectInfo* info = sprites_.table().find(assets::ObjectKind::Missiles, m.missile);
        // The duration must be positive because the flight's progress is divided by it. A missile
        // past its duration is not skipped: progress stops at 1 and it rests on its target while
        // the source still lists it.
        if (!info || !(m.duration > 0) || now_ < m.start) continue;
        const float opacity = effectOpacity(m.fadeClass);
        const std::uint32_t a = std::uint32_t(std::floor(opacity * 255 + 0.5f));
        if (a == 0) {
            ++counters_.hiddenEffects;
            continue;
        }
        if (m.fadeClass != 0) ++counters_.ownedEffects;
        const double t = std::clamp((now_ - m.start) / m.duration, 0.0, 1.0);
        const double px = m.fromX + (m.toX - m.fromX) * t, py = m.fromY + (m.toY - m.fromY) * t;
        std::uint32_t cellX = 1, cellY = 1;
        if (m.fromX != m.toX || m.fromY != m.toY) {
            // The y difference is negated because tile rows grow downwards. Adding 22.5 centres
            // each sector on its direction, and the remainder by 8 brings angles from 337.5 up
            // back to east. A flight one tile right and one up has 45 degrees, sector 1 and cell
            // 2, 0.
            double angle = std::atan2(-double(m.toY - m.fromY), double(m.toX - m.fromX)) * 180 /
                           std::numbers::pi;
            if (angle < 0) angle += 360;
            const int sector = int(std::floor((angle + 22.5) / 45)) % 8;
            cellX = kMissileCells[sector][0];
            cellY = kMissileCells[sector][1];
        }
        // Missiles with fewer pattern cells use their last column or row, so the index stays
        // inside their pattern.
        cellX = std::min<std::uint32_t>(cellX, info->patternX - 1u);
        cellY = std::min<std::uint32_t>(cellY, info->patternY - 1u);
        const bool arc = thrown_.count(m.missile) != 0;
        const std::uint64_t phases = std::max<std::uint8_t>(info->phases, 1);
        const std::uint64_t frame =
            arc ? std::uint64_t(std::floor((now_ - m.start) / 0.075)) % phases : 0;
        const std::uint64_t sprite =
            info->firstSprite +
            std::uint64_t(info->layers) *
                (((frame * info->patternZ) * info->patternY + cellY) * info->patternX + cellX);
        if (sprite > 0xFFFFFFFFu) continue;
        const float ax = float(std::floor(px * g.s - g.originX) + g.s);
        const float ay = float(std::floor(py * g.s - g.originY) + g.s);
        float raise = 0;
        if (arc) {
            const std::uint32_t shade =
                std::uint32_t(std::floor((m.fadeClass ? opacity : 1.0f) * 90 + 0.5f));
            assets::SpriteDrawn shadow;
            // The shadow is drawn first so that the missile covers it. It is black, sits 2
            // unscaled pixels lower and leaves out the arc, so it follows the ground.
            sprites_.draw(device, *info, std::uint32_t(sprite), ax - s * float(info->displaceX),
                          ay - s * float(info->displaceY - 2), s, shade << 24, noting(shadow));
            record(DrawCall::Shadow, g.floor, m.toX, m.toY, m.missile, 0, std::uint32_t(sprite),
                   shadow);
            const double distance = std::hypot(double(m.toX - m.fromX), double(m.toY - m.fromY));
            // The height follows half a sine wave, zero at both ends. A throw over 3 tiles peaks
            // at 22 unscaled pixels, and from 5 tiles on the peak stays at 28.
            raise = s * float(std::floor(std::min(std::floor(distance) * 4 + 10, 28.0) *
                                         std::sin(std::numbers::pi * t)));
        }
        const render::Color tint = m.fadeClass ? withAlpha(kWhite, a) : kWhite;
        assets::SpriteDrawn drawn;
        if (sprites_.draw(device, *info, std::uint32_t(sprite), ax - s * float(info->displaceX),
                          ay - s * float(info->displaceY) - raise, s, tint, noting(drawn)))
            ++counters_.effects;
        record(DrawCall::Missile, g.floor, m.toX, m.toY, m.missile, 0, std::uint32_t(sprite),
               drawn);
    }
}

} // namespace kr
