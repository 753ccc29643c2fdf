// How creatures and the walker are drawn: their place with walking offset,
// elevation and body motion, the target and follow highlights, the timed
// square, the dressed body, and the name plate handed to the plate drawing.
#include "assets/sprite_geometry.hpp"
#include "scene/map_scene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kr {

namespace {

using assets::ObjectInfo;

constexpr render::Color kWhite = 0xFFFFFFFF;
constexpr render::Color kTargetColour = 0xFFFFCF5C; // -12452 as a 32-bit colour
constexpr render::Color kFollowColour = 0xFF8AE05F;

// The alpha is the top byte, so the old one is masked off first; or-ing 140 onto 0xFF would leave
// the colour opaque.
render::Color withAlpha(render::Color c, std::uint32_t a) { return (c & 0x00FFFFFF) | a << 24; }

// The plate icon of the last attached effect numbered 1021 to 1025.
std::int32_t plateIcon(const std::vector<std::uint16_t>* effects) {
    // 0 stands for no icon, and is also the answer for a null list; 1021 gives 1 and 1025 gives 5.
    // The loop does not stop at a match, so a later effect replaces an earlier one.
    std::int32_t icon = 0;
    if (effects)
        for (std::uint16_t e : *effects)
            if (e >= 1021 && e <= 1025) icon = e - 1020;
    return icon;
}

} // namespace

// Works out how far a running body motion moves a creature at now_. The outputs are zeroed first,
// so drawCreature can use them without looking at the result. A motion that is over is erased
// here, on the first draw after its end.
bool MapScene::bodyMotion(std::uint32_t id, float& ox, float& oy, float& lift) {
    ox = oy = lift = 0;
    auto it = bodies_.find(world::Bearer::creature(id).key());
    if (it == bodies_.end()) return false;
    const BodyMotion& m = it->second;
    const double t = now_ - m.start, total = m.up + m.stay + m.down;
    // A motion with a start later than now_ is dropped as well. Past this test total is above
    // zero, so the divisions below have a divisor: a phase of length zero is not entered.
    if (!(t < total) || t < 0) {
        bodies_.erase(it);
        return false;
    }
    // This kind ignores the three phases and runs on one progress g from 0 to 1. The sideways
    // share h rises to 1 at g = 0.28 and eases back to 0 at g = 1, being 0.5 at g = 0.64. The lift
    // is a parabola that reaches the full height at g = 0.5.
    if (m.ms) {
        const double g = t / total;
        const double h = g < 0.28 ? 1 - (1 - g / 0.28) * (1 - g / 0.28)
                                  : std::cos((g - 0.28) / 0.72 * std::numbers::pi) * 0.5 + 0.5;
        ox = float(h * m.offsetX);
        oy = float(h * m.offsetY);
        lift = float(m.height * 4 * g * (1 - g));
    } else if (t < m.up) {
        // Fast at first, then slowing: halfway through the rise the body is at 0.75 of its height.
        lift = float((1 - (1 - t / m.up) * (1 - t / m.up)) * m.height);
    } else if (t < m.up + m.stay) {
        // A small sway around the full height, starting at sine 0 so that it joins the rise
        // without a jump. The swing is 12% of the height but at most 1.5: a height of 10 sways by
        // 1.2, a height of 20 by 1.5.
        lift = float(std::sin((t - m.up) * 5) * std::min(m.height * 0.12, 1.5) + m.height);
    } else {
        const double d = (t - m.up - m.stay) / m.down;
        // The fall starts slowly and speeds up: at d = 0.5 the body still has 0.75 of its height.
        lift = float((1 - d * d) * m.height);
    }
    return true;
}

// The anchor (ax, ay) is the bottom right corner of the tile box. The frame runs from 30 to 2
// units left of and above it, and its edges lie inside that side of 28.
void MapScene::drawSquare(render::Device& device, float ax, float ay, int colour) {
    const float s = float(scale);
    const float left = std::floor(ax - 30 * s), top = std::floor(ay - 30 * s), side = 28 * s;
    // At least one pixel thick, or the frame would vanish at small scales: at 0.125 the rounding
    // alone gives 0.
    const float w = std::max(std::round(2 * s), 1.0f);
    const render::Color c = paletteColor(colour, 255);
    device.fillRect(left, top, side, w, c);
    device.fillRect(left, top + side - w, side, w, c);
    device.fillRect(left, top, w, side, c);
    device.fillRect(left + side - w, top, w, side, c);
}

// On the first draw the order is cover adjustment, square, glow, body, brackets. With redraw set
// only the body and its attached effects are drawn again, over a neighbour's thing that covered
// them.
void MapScene::drawCreature(render::Device& device, const Geometry& g, const CreatureDraw& c,
                            float lift, bool redraw) {
    const world::CreatureView& v = c.view;
    const ObjectInfo* type = sprites_.table().find(assets::ObjectKind::Creatures, v.look);
    const std::uint32_t phase = type ? type->phaseAt(now_, v.stepProgress) : 0;
    float ox = 0, oy = 0, h = 0;
    if (!bodies_.empty()) bodyMotion(v.id, ox, oy, h);
    const double s = g.s;
    // Adding s turns the tile's top left into the bottom right corner, which is the anchor.
    // Elevation pulls it equally left and up, while a body motion's height counts half across and
    // whole upwards: h = 8 at scale 2 moves it 8 pixels left and 16 up. Floor and round keep these
    // shifts in whole pixels.
    float X = float(c.tileX * s - g.originX + s - lift - std::floor(s * v.offsetX) +
                    std::round((ox - h * 0.5) * scale));
    float Y = float(c.tileY * s - g.originY + s - lift - std::floor(s * v.offsetY) +
                    std::round((oy - h) * scale));
    render::Color colour = 0;
    // An id of 0 means no target or nobody followed, so it must not match a creature whose own id
    // is 0. If one creature is both, the target colour wins.
    const std::uint32_t target = source_.targetId(), followed = source_.followId();
    if (target != 0 && target == v.id)
        colour = kTargetColour;
    else if (followed != 0 && followed == v.id)
        colour = kFollowColour;
    if (!redraw) {
        // This has to come before the square and the highlight, because it may move X and Y and
        // they must follow the body. Only the target's colour is passed on, so a body drawn again
        // above a cover shows the target highlight but not the follow one.
        if (!floorEffects_.empty() && type) {
            const CoveredBody who{type, v.facing, phase, {v.outfit.colors, v.outfit.addons},
                                  0,    0,        0,     v.id};
            coverAdjustment(who, c.tileX - v.offsetX, c.tileY - v.offsetY, v.person == 0,
                            target != 0 && target == v.id ? colour : 0, X, Y);
        }
        // A negative colour means no square; 0 is a colour like the others.
        if (v.squareColor >= 0) {
            record(DrawCall::Square, g.floor, c.drawX, c.drawY, std::uint32_t(v.squareColor));
            drawSquare(device, X, Y, v.squareColor);
        }
        if (colour && type) highlight(device, X, Y, *type, colour, true);
    }
    Body b;
    b.look = v.look;
    b.outfit = &v.outfit;
    b.facing = v.facing;
    b.phase = phase;
    b.x = X;
    b.y = Y;
    // drawBody makes no plate for an empty name, so a redraw does not add a second plate for the
    // same creature.
    if (!redraw) b.name = v.name;
    b.health = v.healthPercent;
    b.floor = g.floor;
    b.effects = v.effects;
    b.id = v.id;
    b.npc = v.npc;
    b.tileX = c.tileX;
    b.tileY = c.tileY;
    b.marks = v.marks;
    b.owned = v.owned;
    assets::SpriteDrawn drawn;
    drawBody(device, b, noting(drawn));
    record(redraw ? DrawCall::Redraw : DrawCall::Creature, g.floor, c.drawX, c.drawY, v.look, 0,
           phase, drawn);
    if (!redraw && colour && type) highlight(device, X, Y, *type, colour, false);
}

// The counterpart of drawCreature for the walker, with its place taken from camera(). A
// phaseOverride of 0 or more replaces the computed phase; -1 keeps it.
void MapScene::drawWalker(render::Device& device, const Geometry& g, float lift, bool redraw,
                          int phaseOverride) {
    // Tells drawWalkerOffPass that the walker needs no further drawing on this floor.
    walkerDrawn_ = true;
    const Position w = camera();
    const ObjectInfo* type = sprites_.table().find(assets::ObjectKind::Creatures, walker_.look);
    std::uint32_t phase = type ? type->phaseAt(now_, w.progress) : 0;
    if (phaseOverride >= 0) phase = std::uint32_t(phaseOverride);
    counters_.phase = phase;
    const double s = g.s;
    float X =
        float(w.x * s - g.originX + s - lift - std::floor(s * (w.x - w.fromX) * (1 - w.progress)));
    float Y =
        float(w.y * s - g.originY + s - lift - std::floor(s * (w.y - w.fromY) * (1 - w.progress)));
    if (!redraw && !floorEffects_.empty() && type)
        coverAdjustment({type, walker_.direction, phase, walker_.outfit, 0, 0, 0, 0}, w.shownX(),
                        w.shownY(), false, 0, X, Y);
    Body b;
    b.look = walker_.look;
    b.outfit = &walker_.outfit;
    b.facing = walker_.direction;
    b.phase = phase;
    b.x = X;
    b.y = Y;
    if (!redraw) b.name = walker_.name;
    b.health = source_.selfHealthPercent();
    b.floor = g.floor;
    b.effects = source_.selfEffects();
    b.tileX = w.x;
    b.tileY = w.y;
    // A value other than 0 keeps the plate's marked flag off, whatever the walker is called.
    b.owned = 1;
    b.self = true;
    assets::SpriteDrawn drawn;
    drawBody(device, b, noting(drawn));
    if (trace) {
        int dx = 0, dy = 0;
        walkerHere(g, dx, dy);
        record(redraw ? DrawCall::Redraw : DrawCall::Walker, g.floor, dx, dy, walker_.look,
               phaseOverride >= 0 ? 1 : 0, phase, drawn);
    }
    // The pictures beside the walker belong to the first draw alone; a redraw would paint them
    // twice.
    if (redraw) return;
    for (const auto& [module, list] : besidePictures_)
        for (const BesidePicture& p : list)
            drawPicture(device, p.picture, std::round(float(scale) * p.currentX) + X - float(s),
                        std::round(float(scale) * p.currentY) + Y - float(s));
}

// Draws from back to front: attached effects behind, the sprite layers, attached effects over. The
// plate is only queued in plateList_ here. An unknown look draws nothing and gets no plate.
void MapScene::drawBody(render::Device& device, const Body& b, assets::SpriteDrawn* drawn) {
    const ObjectInfo* type = sprites_.table().find(assets::ObjectKind::Creatures, b.look);
    if (!type) return;
    const assets::Shift d = assets::displacement(*type, b.facing);
    const float s = float(scale);
    const float cornerX = b.x - float(d.x) * s, cornerY = b.y - float(d.y) * s;
    drawAttached(device, b, *type, cornerX, cornerY, false);
    if (sprites_.drawLayers(device, *type, b.facing, b.phase, *b.outfit, cornerX, cornerY, s,
                            kWhite, drawn))
        ++counters_.creatures;
    drawAttached(device, b, *type, cornerX, cornerY, true);
    if (!plates || !plateFont || b.name.empty()) return;
    Plate p;
    // The middle of the tile box, then its top, both shifted by the type's displacement. The last
    // 12 are pixels that do not grow with the scale: anchor (100, 100) at scale 2 without
    // displacement gives (68, 20).
    p.x = b.x - 32 * s + float(16 - type->displaceX) * s;
    p.y = b.y - 32 * s + float(-type->displaceY - 2) * s - 12;
    p.name = b.name;
    p.health = b.health;
    // The player's own tags are kept under 0; other creatures of id 0
    // (offline ones) carry none.
    if (b.self || b.id != 0) {
        auto tags = worldTags_.find(b.self ? 0 : b.id);
        if (tags != worldTags_.end()) p.tags = &tags->second;
    }
    p.npc = b.npc;
    p.id = b.id;
    // plateHidden is asked only for bodies on a floor other than the viewed one.
    p.covered = b.floor != view_.floor && plateHidden(b.tileX, b.tileY, b.floor) ? 1 : 0;
    p.marks = b.marks;
    p.icon = plateIcon(b.effects);
    p.marked = b.owned == 0 && b.name.starts_with("Glint ") ? 1 : 0;
    p.self = b.self ? 1 : 0;
    plateList_.push_back(p);
}

// A glow under the type's box (before the body) or pulsing corner brackets
// around it (after).
void MapScene::highlight(render::Device& device, float ax, float ay, const ObjectInfo& type,
                         render::Color colour, bool before) {
    const float s = float(scale), w = 32 * s;
    // The box is 1 to 3 tiles a side: a width of 0 counts as 1 and a width of 5 as 3.
    const float bw = float(std::clamp<int>(type.width, 1, 3)) * w;
    const float bh = float(std::clamp<int>(type.height, 1, 3)) * w;
    const float right = ax - s * float(type.displaceX), bottom = ay - s * float(type.displaceY);
    const float left = right - bw, top = bottom - bh;
    record(DrawCall::Highlight, view_.floor, int(ax), int(ay), colour, before ? 0 : 1);
    if (before) {
        const assets::UiImage* glow = pictureByName ? pictureByName("marca/brilho") : nullptr;
        if (!glow) return;
        // The glow is 0.8 of the box's width but at least a tile, and a third as high but at least
        // 6 pixels. At scale 1 a box of one tile gets 32 wide, a box of two tiles 51.2.
        const float gw = std::max(bw * 0.8f, w), gh = std::max(gw / 3, 6.0f);
        assets::drawUiImage(device, *glow, std::floor(left + (bw - gw) / 2),
                            std::floor(bottom + 3 * s - gh), gw, gh, withAlpha(colour, 140));
        return;
    }
    // The brackets stand 1 to 3 units outside the box and swing once in about 1.6 seconds.
    const float grow = float(((std::sin(now_ * 1000 / 260) * 0.5 + 0.5) * 2 + 1) * s);
    const float L = std::floor(left - grow), T = std::floor(top - grow);
    const float R = std::floor(right + grow), B = std::floor(bottom + grow);
    const float t = std::max(std::round(2 * s), 1.0f);
    // An arm takes 24% of the shorter side, with a floor of 5 units so that small boxes keep
    // visible corners.
    const float a = std::floor(std::max(std::min(R - L, B - T) * 0.24f, 5 * s));
    // Two bars for each corner, one across and one down, in the order top left, top right, bottom
    // left, bottom right.
    const float arms[8][4] = {{L, T, a, t},         {L, T, t, a},        {R - a, T, a, t},
                              {R - t, T, t, a},     {L, B - t, a, t},    {L, B - a, t, a},
                              {R - a, B - t, a, t}, {R - t, B - a, t, a}};
    // The faint rims, one pixel wider on each side, are drawn for all arms before the solid bars;
    // in a single loop a later rim would tint an earlier bar.
    for (const auto& r : arms)
        device.fillRect(r[0] - 1, r[1] - 1, r[2] + 2, r[3] + 2, withAlpha(colour, 71));
    for (const auto& r : arms) device.fillRect(r[0], r[1], r[2], r[3], colour);
}

} // namespace kr
