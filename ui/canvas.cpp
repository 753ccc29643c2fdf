// Canvas elements: replacing an element's shapes (label values of a globe
// carried over by label), drawing a canvas's rectangles, lines, paths,
// discs, rings, arcs, texts and pictures through the shape atlas, creatures
// through the application's drawThing hook, and the frame start of the shape
// painter.
#include "assets/ui_images.hpp"
#include "ui/numbers.hpp"
#include "ui/thing.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <unordered_map>

namespace kr::ui {

namespace {

constexpr std::size_t kMaxShapes = 4096;
constexpr Color kBlack = 0xFF000000u;

float rounded(float v) { return float(roundHalfAway(v)); }

// The label visibility of the old shapes handed to the new ones by label.
void carryLabels(Globe& globe, const std::vector<CanvasShape>& old,
                 const std::vector<CanvasShape>& shapes) {
    // The keys are views into the old shapes' texts, so the old list must stay unchanged during
    // the call. If old shapes share a label, the last one's value is used. Labels not seen before
    // start at 0.
    std::unordered_map<std::string_view, float> byLabel;
    for (std::size_t i = 0; i < old.size() && i < globe.labelShown.size(); ++i)
        if (!old[i].text.empty()) byLabel[old[i].text] = globe.labelShown[i];
    globe.labelShown.assign(shapes.size(), 0.0f);
    for (std::size_t i = 0; i < shapes.size(); ++i)
        if (auto it = byLabel.find(shapes[i].text); it != byLabel.end())
            globe.labelShown[i] = it->second;
    // These were gathered for the list being replaced, so they must not outlive it.
    globe.hits.clear();
    globe.hovered = -1;
}

} // namespace

bool View::setCanvas(std::int32_t module, std::string_view id, std::vector<CanvasShape> shapes) {
    Element* e = find(id, module);
    if (!e || (e->kind != "canvas" && e->kind != "globe")) return false;
    // A non-finite number would stay in the element for good.
    std::erase_if(shapes, [](const CanvasShape& s) { return !finiteShape(s); });
    if (shapes.size() > kMaxShapes) shapes.resize(kMaxShapes);
    if (e->globe) carryLabels(*e->globe, e->shapes, shapes);
    e->shapes = std::move(shapes);
    markDirty();
    return true;
}

void View::prepareShapes(render::Device& device) {
    // Queued textures are released first, then the atlas is created if it has no texture yet.
    for (render::Texture& t : *releaseList) device.releaseTexture(t);
    releaseList->clear();
    if (shapeAtlas.texture().id == 0) shapeAtlas.create(device);
    shapeAtlas.renew(device);
    std::vector<ElementRef> requests;
    // Swapping empties the member list, so a request made while a globe updates waits there
    // instead of altering the list being walked. Each element is looked up again by id, since it
    // may have gone or changed kind since the request.
    requests.swap(globeRequests);
    for (const ElementRef& r : requests)
        if (Element* e = find(r.id, r.module); e && e->kind == "globe") {
            globeOf(*e);
            updateGlobe(device, *e);
        }
}

void View::canvasLine(render::Device& device, float x1, float y1, float x2, float y2, float width,
                      Color color) {
    // The length is computed in double so that squaring large float differences does not overflow.
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    const auto length = float(std::sqrt(dx * dx + dy * dy));
    if (!(length > 0)) return;
    // The offset is half the width at right angles to the line. From (0,0) to (10,0) with width 4
    // it is (0,2), giving a quad from y -2 to y 2. The ends are flat and stop exactly at the two
    // points.
    const float nx = -(y2 - y1) / length * width / 2, ny = (x2 - x1) / length * width / 2;
    shapeAtlas.fillQuad(
        device, {{{x1 + nx, y1 + ny}, {x2 + nx, y2 + ny}, {x1 - nx, y1 - ny}, {x2 - nx, y2 - ny}}},
        color);
}

namespace {

// Draws the shapes of one canvas. It holds references only, so it must not outlive the drawCanvas
// call that makes it. Shape coordinates are multiplied by the scale and then moved to the canvas's
// inner corner.
struct CanvasPen {
    View& view;
    render::Device& device;
    const Style& style;
    float s, ex, ey;

    render::Point at(float x, float y) const { return {s * x + ex, s * y + ey}; }

    void path(const CanvasShape& shape, float v) {
        const std::vector<float>& n = shape.numbers;
        // Numbers are read in pairs, and an odd one left at the end is ignored.
        const std::size_t points = n.size() / 2;
        for (std::size_t i = 0; i + 1 < points; ++i) {
            const render::Point a = at(n[i * 2], n[i * 2 + 1]);
            const render::Point b = at(n[i * 2 + 2], n[i * 2 + 3]);
            view.canvasLine(device, a.x, a.y, b.x, b.y, v, shape.color);
            // Strokes wider than 2 pixels get a round box of the stroke's diameter at each inner
            // corner, because flat line ends would leave a notch there. Three points give one such
            // joint, and the path's own ends get none.
            if (v > 2 && i + 2 < points)
                view.shapeAtlas.roundBox(device, b.x - v / 2, b.y - v / 2, v, v, v / 2, shape.color,
                                         shape.color, 0, kAllCorners);
        }
    }

    void disc(const CanvasShape& shape, float v) {
        const std::vector<float>& n = shape.numbers;
        if (!(n[2] > 0)) return;
        // The radius is rounded to whole pixels but never falls below 1, so a tiny disc stays
        // visible at small scales. The centre is floored to whole pixels too.
        const float r = std::max(rounded(s * n[2]), 1.0f);
        const render::Point p = at(n[0], n[1]);
        const float cx = std::floor(p.x), cy = std::floor(p.y);
        // A circle passes 0 here; a ring passes its stroke width, limited to the radius.
        const float ring = shape.kind == ShapeKind::Circle ? 0 : std::min(r, v);
        view.shapeAtlas.dot(device, cx - r, cy - r, r, ring, shape.color);
    }

    // Solid steps of at most 6 degrees, clockwise from straight up, handed
    // to the device together.
    void arc(const CanvasShape& shape, float v) {
        const std::vector<float>& n = shape.numbers;
        if (!(n[2] > 0)) return;
        const render::Point c = at(n[0], n[1]);
        // A stroke wider than the radius brings the inner edge to 0, which turns the arc into a
        // pie slice.
        const float outer = s * n[2], inner = std::max(outer - v, 0.0f);
        float from = n[3], to = n[4];
        // Angles may come in either order, and a sweep beyond 360 degrees is cut to one full turn.
        // A sweep of 100 degrees needs 17 steps of about 5.9 degrees.
        if (from > to) std::swap(from, to);
        const float sweep = std::min(from + 360, to) - from;
        const int steps = clampToInt32(std::ceil(sweep / 6), 1, 60, 1);
        // Taking off 90 degrees moves angle 0 from the right to the top. Since y grows downwards,
        // rising angles turn clockwise.
        StepTurn turn(double(from) - 90, double(sweep) / steps);
        std::array<std::array<render::Point, 4>, 64> quads;
        std::size_t count = 0;
        for (int i = 0; i < steps; ++i) {
            // The turn is read before and after stepping, so each quad starts on the very edge
            // where the last one ended and no gap opens between them.
            const float c0 = float(turn.c), s0 = float(turn.s);
            turn.next();
            const float c1 = float(turn.c), s1 = float(turn.s);
            quads[count++] = {{{c.x + c0 * outer, c.y + s0 * outer},
                               {c.x + c1 * outer, c.y + s1 * outer},
                               {c.x + c0 * inner, c.y + s0 * inner},
                               {c.x + c1 * inner, c.y + s1 * inner}}};
            // At most 60 steps fit in the 64 places, so the quads go out in one call at the last
            // step.
            if (count == quads.size() || i + 1 == steps) {
                view.shapeAtlas.fillQuads(device, std::span(quads.data(), count), shape.color);
                count = 0;
            }
        }
    }

    void text(const CanvasShape& shape) {
        const text::Font* font = view.sizedFont(style.fontName, style.fontSize);
        if (!font) return;
        const render::Point p = at(shape.numbers[0], shape.numbers[1]);
        // The point is the left edge, the middle or the right edge of the text according to the
        // alignment. Position is floored after the shift, so text starts on a whole pixel.
        float shift = 0;
        if (style.textAlign == TextAlign::Center) shift = font->width(shape.text) / 2;
        if (style.textAlign == TextAlign::Right) shift = font->width(shape.text);
        const float x = std::floor(p.x - shift), y = std::floor(p.y);
        if (style.textOutline)
            font->drawOutlined(device, x, y, shape.text, shape.color, kBlack);
        else
            font->draw(device, x, y, shape.text, shape.color);
    }

    void image(const CanvasShape& shape) {
        if (!view.assets.image) return;
        const assets::UiImage* picture = view.assets.image(shape.text);
        if (!picture) return;
        // Only the position follows the scale: the picture keeps its own pixel size, with its top
        // left corner at the point.
        const render::Point p = at(shape.numbers[0], shape.numbers[1]);
        assets::drawUiImage(device, *picture, std::floor(p.x), std::floor(p.y),
                            float(picture->width), float(picture->height), shape.color);
    }

    // A creature through the application's hook, cropped into a square of
    // the scaled size around the point, facing the two lowest bits of the
    // width's integer part.
    void creature(const CanvasShape& shape) {
        const std::vector<float>& n = shape.numbers;
        // The fourth number is cut to an integer and must be at least 1. It is capped at the
        // largest 32-bit value because converting a bigger double to that type is undefined.
        const double look = std::trunc(double(n[3]));
        const float a = rounded(s * n[2]);
        if (!view.drawHooks.drawThing || !(look >= 1) || !(a > 0)) return;
        Thing t;
        t.kind = Thing::Kind::Creature;
        t.id = std::uint32_t(std::min(look, 4294967295.0));
        // The clamp keeps the conversion to 64 bits in range. A width of 6 gives direction 2, and
        // -1 gives 3.
        t.direction = std::int32_t(std::int64_t(std::clamp(double(shape.width), -1e15, 1e15)) & 3);
        t.crop = true;
        t.clock = view.now();
        t.alpha = std::uint8_t(shape.color >> 24);
        const render::Point p = at(n[0], n[1]);
        view.drawHooks.drawThing(device, t,
                                 {std::floor(p.x - a / 2), std::floor(p.y - a / 2), a, a});
    }

    void draw(const CanvasShape& shape) {
        const std::vector<float>& n = shape.numbers;
        // This check lets the drawing methods index their numbers directly, so a kind that reads
        // more numbers needs a higher count in leastNumbers.
        if (n.size() < leastNumbers(shape.kind)) return;
        // Thin strokes are raised to one screen pixel so that they do not vanish at small scales.
        const float v = std::max(s * shape.width, 1.0f);
        switch (shape.kind) {
        case ShapeKind::Rect: {
            const render::Point p = at(n[0], n[1]);
            view.shapeAtlas.fillBox(device, p.x, p.y, s * n[2], s * n[3], shape.color, shape.color);
            break;
        }
        case ShapeKind::Line: {
            const render::Point a = at(n[0], n[1]), b = at(n[2], n[3]);
            view.canvasLine(device, a.x, a.y, b.x, b.y, v, shape.color);
            break;
        }
        case ShapeKind::Path:
            path(shape, v);
            break;
        case ShapeKind::Circle:
        case ShapeKind::Ring:
            disc(shape, v);
            break;
        case ShapeKind::Arc:
            arc(shape, v);
            break;
        case ShapeKind::Text:
            text(shape);
            break;
        case ShapeKind::Image:
            image(shape);
            break;
        case ShapeKind::Creature:
            creature(shape);
            break;
        }
    }
};

} // namespace

void View::drawCanvas(render::Device& device, const Element& canvas, const Style& style) {
    const Rect& b = canvas.box;
    const float ex = b.x + style.paddingLeft, ey = b.y + style.paddingTop;
    const bool clip = canvas.flag("clip");
    if (clip)
        device.pushClip(ex, ey, std::max(b.width - style.paddingX(), 0.0f),
                        std::max(b.height - style.paddingY(), 0.0f));
    // Shapes are drawn in list order, so later ones cover earlier ones.
    CanvasPen pen{*this, device, style, scale_, ex, ey};
    for (const CanvasShape& shape : canvas.shapes) pen.draw(shape);
    if (clip) device.popClip();
}

} // namespace kr::ui
