// The scene's light: the ambient darkness of the camera floor as a grid of
// one cell per tile, the circles of light stamped into it by ground
// pictures, lit items, creatures, the player, effects and missiles, and the
// light map texture that the device's light pass multiplies the frame by.
#include "scene/map_scene.hpp"

#include <algorithm>
#include <cmath>

namespace kr {

namespace {

using assets::ObjectFlag;
using assets::ObjectInfo;
using assets::ObjectKind;

// Caps each stamped circle and also sets how far outside the grid drawLight looks for lights; a
// larger cap without the wider search would make lights pop in at the edge.
constexpr int kLargestRadius = 8;
constexpr render::Color kGroundPictureLight = 0xFFFFEC96; // red 150, green 236, blue 255
// An index for paletteColor, unlike the packed colour above it.
constexpr std::uint8_t kWarmWhite = 214;

bool givesLight(const ObjectInfo* o) { return o && o->has(ObjectFlag::Light) && o->lightLevel > 0; }

} // namespace

void MapScene::releaseTextures() {
    lightTexture_.release();
    maskTexture_.release();
}

MapScene::Light MapScene::creatureLight(Light own, std::uint16_t type, int minimum,
                                        const std::vector<std::uint16_t>* effects) const {
    const ObjectInfo* t = sprites_.table().find(ObjectKind::Creatures, type);
    // The type's own light steps in when the creature has no light colour or a weaker level; after
    // that the minimum can replace both level and colour.
    if (givesLight(t) && (own.color == 0 || own.level < t->lightLevel))
        own = {t->lightLevel, t->lightColor};
    if (minimum > own.level) own = {minimum, kWarmWhite};
    if (!effects || looks_.empty()) return own;
    const Look* brightest = nullptr;
    for (std::uint16_t e : *effects) {
        auto it = looks_.find(e);
        // The strict comparison lets the first of several equally bright looks win.
        if (it != looks_.end() && (!brightest || it->second.light > brightest->light))
            brightest = &it->second;
    }
    if (brightest && brightest->light > 0) {
        // The brightest look sets the colour even when it is the weaker light: a creature at level
        // 6 with a look of light 3 stays at 6 but takes the look's colour.
        own.color = brightest->lightColor;
        own.level = std::max<int>(own.level, brightest->light);
    }
    return own;
}

void MapScene::stampLight(int tx, int ty, Light l) {
    if (l.level <= 0) return;
    // Turns map tiles into grid cells, so drawLight must have set the grid's origin and size
    // before any stamp.
    lightCircle(tx - lightX0_, ty - lightY0_, std::min(l.level, kLargestRadius),
                paletteColor(l.color));
}

void MapScene::lightItems(int z0, int x0, int y0, int x1, int y1) {
    for (int ty = y0; ty <= y1; ++ty) {
        RowCursor row{*this, z0};
        for (int tx = x0; tx <= x1; ++tx) {
            const world::Chunk* c = nullptr;
            const world::Chunk::Tile* t = row.at(tx, ty, c);
            if (!t) continue;
            // The items are reached through the chunk that the cursor hands back along with the
            // tile.
            for (const world::Chunk::Item& it : c->itemsOf(*t)) {
                const ObjectInfo* o = item(it.id);
                if (givesLight(o)) stampLight(tx, ty, {o->lightLevel, o->lightColor});
            }
        }
    }
}

void MapScene::lightCreatures(int z0, int x0, int y0, int x1, int y1, bool dark) {
    for (int ty = y0; ty <= y1; ++ty) {
        for (int tx = x0; tx <= x1; ++tx) {
            scratchCreatures_.clear();
            source_.creaturesAt(tx, ty, z0, scratchCreatures_);
            for (const world::CreatureView& v : scratchCreatures_) {
                // In the dark some creatures get a least light: 4 for npcs and the player's own, 3
                // for persons. The rest glow only by their own light, type or looks.
                const int m = !dark ? 0 : (v.npc || v.mine) ? 4 : v.person ? 3 : 0;
                const Light l = creatureLight({v.lightLevel, v.lightColor}, v.look, m, v.effects);
                // The offset moves the light along with a walking creature, to the nearest tile:
                // on tile 10 with an offset of 0.6 it falls at 9.4, so on tile 9.
                stampLight(int(std::round(tx - v.offsetX)), int(std::round(ty - v.offsetY)), l);
            }
        }
    }
}

void MapScene::lightSelf(int z0, bool dark) {
    std::uint8_t colour = world::kWhiteLight;
    const std::uint8_t level = source_.selfLight(colour);
    const Light l =
        creatureLight({level, colour}, walker_.look, dark ? 4 : 0, source_.selfEffects());
    if (l.level <= 0 || walker_.look == 0) return;
    // Counted before the floor test, so the value is kept even when the light is not stamped on
    // this floor.
    counters_.selfLit = std::uint32_t(l.level);
    // Uses camera() rather than view_, because a viewpoint set elsewhere must not drag the
    // player's light along.
    const Position p = camera();
    if (p.floor != z0) return;
    stampLight(int(std::round(p.shownX())), int(std::round(p.shownY())), l);
}

void MapScene::lightEffects(int z0, int x0, int y0, int x1, int y1) {
    lightEffects_.clear();
    source_.effectsIn(z0, x0, y0, x1, y1, lightEffects_);
    for (const world::PlacedEffect& pe : lightEffects_) {
        const ObjectInfo* o = sprites_.table().find(ObjectKind::Effects, pe.effect.effect);
        if (!givesLight(o) || pe.effect.start > now_ || effectFrame(pe.effect, *o, now_) < 0)
            continue;
        ++counters_.effectLights;
        stampLight(pe.x, pe.y, {o->lightLevel, o->lightColor});
    }
    const std::vector<world::Missile>* missiles = source_.missiles();
    if (!missiles) return;
    for (const world::Missile& m : *missiles) {
        // The duration test also protects the division below. A missile lights the floor it
        // started from for its whole flight.
        if (m.fromFloor != z0 || !(m.duration > 0) || m.start > now_ || now_ > m.start + m.duration)
            continue;
        const ObjectInfo* o = sprites_.table().find(ObjectKind::Missiles, m.missile);
        if (!givesLight(o)) continue;
        // Share of the flight done; halfway from x 10 to x 14 the light falls on tile 12.
        const double f = (now_ - m.start) / m.duration;
        ++counters_.effectLights;
        stampLight(int(std::round(m.fromX + (m.toX - m.fromX) * f)),
                   int(std::round(m.fromY + (m.toY - m.fromY) * f)),
                   {o->lightLevel, o->lightColor});
    }
}

void MapScene::drawLight(render::Device& device) {
    // Reset ahead of the early returns, so a bright frame does not report the lights of an earlier
    // one.
    counters_.lights = counters_.selfLit = counters_.effectLights = 0;
    // 250 counts as full daylight, where the light map would have nothing to darken.
    if (ambient >= 250) return;
    const int z = view_.floor;
    const Geometry g = geometry(z);
    // The grid covers the visible tiles plus a border cell on each side. For x0 = 88 and x1 = 121
    // it starts at 87, ends at 114 and is 28 cells wide.
    const int X0 = g.x0 - 1, Y0 = g.y0 - 1, X1 = g.x1 - 8, Y1 = g.y1 - 8;
    const int W = X1 - X0 + 2, H = Y1 - Y0 + 2;
    if (W <= 0 || H <= 0) return;
    lightX0_ = X0;
    lightY0_ = Y0;
    lightWidth_ = W;
    lightHeight_ = H;
    const render::Color base = paletteColor(ambientColour);
    const float t = float(ambient) / 250;
    const float cell[3] = {float(base & 0xFF) / 255 * t, float(base >> 8 & 0xFF) / 255 * t,
                           float(base >> 16 & 0xFF) / 255 * t};
    lightGrid_.resize(std::size_t(W) * std::size_t(H) * 3);
    // Resizing keeps old values, so every cell is refilled with the ambient colour before the
    // stamps, which can only raise it. At ambient 125 that is half the base colour.
    for (std::size_t i = 0; i < lightGrid_.size(); i += 3)
        std::copy(cell, cell + 3, &lightGrid_[i]);

    // Lights up to a full radius outside the grid can still reach into it, so the search area is
    // widened by that much.
    const int r = kLargestRadius, x0 = X0 - r, y0 = Y0 - r, x1 = X1 + r + 1, y1 = Y1 + r + 1;
    for (const auto& [module, list] : groundPictures_)
        for (const GroundPicture& p : list)
            if (p.floor == z && p.picture.light > 0 && p.x >= x0 && p.x <= x1 && p.y >= y0 &&
                p.y <= y1)
                lightCircle(p.x - X0, p.y - Y0, std::min<int>(p.picture.light, r),
                            kGroundPictureLight);
    lightItems(z, x0, y0, x1, y1);
    const bool dark = ambient < 150 || z > world::kGroundFloor;
    lightCreatures(z, x0, y0, x1, y1, dark);
    lightSelf(z, dark);
    lightEffects(z, x0, y0, x1, y1);
    uploadLight(device, g, X0, Y0, W, H);
}

void MapScene::uploadLight(render::Device& device, const Geometry& g, int X0, int Y0, int W,
                           int H) {
    // Each cell of three floats becomes one opaque pixel of four bytes, clamped before rounding.
    lightPixels_.resize(std::size_t(W) * std::size_t(H) * 4);
    for (std::size_t i = 0, n = std::size_t(W) * std::size_t(H); i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            lightPixels_[i * 4 + std::size_t(c)] = std::uint8_t(
                std::lround(std::clamp(lightGrid_[i * 3 + std::size_t(c)], 0.0f, 1.0f) * 255));
        lightPixels_[i * 4 + 3] = 255;
    }
    const render::Texture& texture = lightTexture_.upload(device, W, H, lightPixels_);
    const double s = g.s;
    // The small texture is stretched so that one texel covers one tile, using the origin of the
    // camera floor to line up with its tiles.
    device.drawLight(texture, float(X0 * s - g.originX), float(Y0 * s - g.originY), float(W * s),
                     float(H * s), 0, 0, float(W), float(H));
}

} // namespace kr
