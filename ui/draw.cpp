// The frame of the interface: readying the shape atlas and globes, the
// per-frame step, the focus check, layout when needed, the roots bottom first
// with the glass backdrop switched for dock roots and the ghost of a dragged
// item; each element inside its opacity layer, and its box.
#include "ui/thing.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

constexpr std::uint8_t alphaOf(Color c) { return std::uint8_t(c >> 24); }
constexpr Color withAlpha(Color c, std::uint32_t a) { return (c & 0x00FFFFFFu) | (a << 24); }

bool shownWithAncestors(const Element& e) {
    for (const Element* x = &e; x; x = x->parent)
        if (!x->shown) return false;
    return true;
}

} // namespace

void View::draw(render::Device& device) {
    const float width = float(device.width()), height = float(device.height());
    prepareShapes(device);
    advance();
    Interaction& in = interaction;
    if (in.focus && !shownWithAncestors(*in.focus)) {
        in.focus->focused = false;
        in.focus = in.selecting = nullptr;
        in.caretBlinkOrigin = now_;
        dirty_ = true;
    }
    if (dirty_ || width != layoutWidth_ || height != layoutHeight_) layout(width, height);

    bool dock = false;
    for (const ElementPtr& root : roots_) {
        const bool rootDock = root->has("dock");
        if (rootDock != dock) device.setBackdropLayer(rootDock);
        dock = rootDock;
        drawElement(device, *root);
    }
    device.setBackdropLayer(false);

    if (in.dragSource && in.dragging && drawHooks.drawThing) {
        const Element& source = *in.dragSource;
        const float side = std::max(std::min(source.box.width, source.box.height) -
                                        source.style.paddingTop - source.style.paddingBottom,
                                    scaled(32));
        if (side > 0) {
            Thing thing = thingOf(source);
            thing.alpha = 230;
            if (thing.id != 0)
                drawHooks.drawThing(
                    device, thing,
                    {in.pointerX - side * 0.5f, in.pointerY - side * 0.5f, side, side});
        }
    }
}

namespace {

// Whether anything of the element (its box where its offsets move it, with
// the reach of its shadow and glow) can show inside the clip.
bool mayShow(const Element& e, const Rect& clip) {
    const Style& s = e.style;
    const float reach = std::fabs(s.shadowX) + std::fabs(s.shadowY) + s.shadowBlur + s.glowSize;
    const float x = e.box.x + e.offsetX - reach, y = e.box.y + e.offsetY - reach;
    const float w = e.box.width + 2 * reach, h = e.box.height + 2 * reach;
    return x < clip.x + clip.width && x + w > clip.x && y < clip.y + clip.height && y + h > clip.y;
}

Rect intersection(const Rect& a, const Rect& b) {
    const float x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const float r = std::min(a.x + a.width, b.x + b.width);
    const float bottom = std::min(a.y + a.height, b.y + b.height);
    return {x, y, std::max(r - x, 0.0f), std::max(bottom - y, 0.0f)};
}

} // namespace

void View::drawClipped(render::Device& device, Element& e, const Rect& clip) {
    // Rows scrolled wholly out of view are skipped: the device would clip
    // them away anyway.
    const std::optional<Rect> outer = drawClip_;
    drawClip_ = outer ? intersection(*outer, clip) : clip;
    for (ElementPtr& c : e.children) drawElement(device, *c);
    drawClip_ = outer;
}

void View::drawElement(render::Device& device, Element& e) {
    if (!e.shown || (drawClip_ && !mayShow(e, *drawClip_))) return;
    Style scratch;
    const Style& style = shownStyle(e, scratch);
    const float opacity = e.fade * style.opacity;
    if (!(opacity > 0)) return;
    if (opacity < 1 || e.offsetX != 0 || e.offsetY != 0) {
        device.pushLayer(e.offsetX, e.offsetY, opacity);
        drawKind(device, e, style);
        device.popLayer();
    } else {
        drawKind(device, e, style);
    }
}

namespace {

// A box taller than twice this many rows takes the sheen in one rounded box
// (its corners a little off) rather than row by row.
constexpr float kMostSheenRows = 2048;

// The glass sheen: a soft light over the top half, row by row where the
// corners take more than that half, and a highlight line under the border.
void drawSheen(ShapeAtlas& atlas, render::Device& device, const Rect& b, float r, float top) {
    const float m = std::floor(b.height * 0.5f);
    if (m >= 2 * r || m > kMostSheenRows) {
        atlas.roundBox(device, b.x, b.y, b.width, m, std::min(r, std::floor(m * 0.5f)), 0x1AFFFFFFu,
                       0x00FFFFFFu, 0, kTopLeft | kTopRight);
    } else {
        for (float o = 0; o < m; ++o) {
            const float t = r - o - 0.5f;
            const float u = t > 0 ? r - std::sqrt(std::max(r * r - t * t, 0.0f)) : 0;
            const auto alpha = std::uint32_t(std::lround((1 - o / m) * 26));
            if (b.width > 2 * u && alpha != 0) {
                const Color c = withAlpha(0x00FFFFFFu, alpha);
                atlas.fillBox(device, b.x + u, b.y + o, b.width - 2 * u, 1, c, c);
            }
        }
    }
    const float mx = std::max(top, r);
    if (b.width > 2 * mx)
        atlas.fillBox(device, b.x + mx, b.y + top, b.width - 2 * mx, 1, 0x2EFFFFFFu, 0x2EFFFFFFu);
}

void drawInnerGlow(render::Device& device, const Rect& b, float size, Color c) {
    const float t = std::min(std::min(b.width, b.height) * 0.5f, size);
    const Color o = withAlpha(c, 0);
    device.fillGradient(b.x, b.y, b.width, t, c, c, o, o);
    device.fillGradient(b.x, b.y + b.height - t, b.width, t, o, o, c, c);
    device.fillGradient(b.x, b.y, t, b.height, c, o, c, o);
    device.fillGradient(b.x + b.width - t, b.y, t, b.height, o, c, o, c);
}

} // namespace

void View::drawBox(render::Device& device, const Element& e, const Style& s) {
    const Rect& b = e.box;
    const float x = b.x, y = b.y, w = b.width, h = b.height;
    const float r = std::min(std::floor(std::min(w, h) * 0.5f), s.radius);
    if (alphaOf(s.shadowColor) != 0)
        shapeAtlas.roundBox(device, x + s.shadowX, y + s.shadowY, w, h, r, s.shadowColor,
                            s.shadowColor, s.shadowBlur, kAllCorners);
    if (alphaOf(s.glowColor) != 0 && s.glowSize > 0)
        shapeAtlas.roundBox(device, x, y, w, h, r, s.glowColor, s.glowColor, s.glowSize,
                            kAllCorners);
    const bool border = s.borderWidth > 0 && alphaOf(s.borderColor) != 0;
    if (s.backdropBlur > 0) device.drawBackdrop(x, y, w, h, r, s.backdropBlur);

    const Color top = s.gradient ? s.gradientTop : s.background;
    const Color bottom = s.gradient ? s.gradientBottom : s.background;
    if (alphaOf(top) > 0 || alphaOf(bottom) > 0) {
        if (r > 0) {
            const float m = border ? std::floor(s.borderWidth * 0.5f) : 0;
            shapeAtlas.roundBox(device, x + m, y + m, w - 2 * m, h - 2 * m, std::max(r - m, 0.0f),
                                top, bottom, 0, kAllCorners);
        } else {
            shapeAtlas.fillBox(device, x, y, w, h, top, bottom);
        }
    }
    if (s.glass) drawSheen(shapeAtlas, device, b, r, border ? s.borderWidth : 0);
    if (s.innerGlowSize > 0 && alphaOf(s.innerGlowColor) != 0)
        drawInnerGlow(device, b, s.innerGlowSize, s.innerGlowColor);
    if (!s.framePicture.empty() && assets.image)
        if (const assets::UiImage* frame = assets.image(s.framePicture))
            assets::drawUiImage(device, *frame, x, y, w, h, s.frameTint);
    if (border) shapeAtlas.frameBox(device, x, y, w, h, r, s.borderWidth, s.borderColor);
}

void View::drawSlot(render::Device& device, const Element& e, const Rect& rect,
                    std::uint8_t alpha) {
    if (!drawHooks.drawThing || rect.width <= 0 || rect.height <= 0) return;
    Thing thing = thingOf(e);
    if (thing.id == 0) return;
    thing.alpha = alpha;
    drawHooks.drawThing(device, thing, rect);
}

} // namespace kr::ui
