// Drawing a globe element: getting its pictures and the device's globe
// program ready, the veil upload, the record of the device's globe pass
// (axes, light of the hour, clouds, storms, night), then the element's
// shapes at map positions (discs, rings with pulses, labels that avoid one
// another and fade, marching paths) and the application's markers, leaving
// hit areas for the pointer.
#include "assets/ui_images.hpp"
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr Color kOpaqueBlack = 0xFF000000u;

double positiveMod(double a, double m) {
    // fmod keeps the sign of `a`, so -1 over 5 has to be lifted from -1 to 4. `m` must be above 0.
    const double r = std::fmod(a, m);
    return r < 0 ? r + m : r;
}

float roundedF(double v) { return float(roundHalfAway(v)); }

std::uint8_t alphaOf(Color c) { return std::uint8_t(c >> 24); }

// The colour as a layer of that opacity shows it (one picture needs no layer).
Color layerFaded(Color c, float opacity) {
    // Written as a negation so that an opacity that is not a number leaves the colour as it is.
    if (!(opacity < 1)) return c;
    const long a = std::lround(float(c >> 24) * std::max(opacity, 0.0f));
    return (c & 0x00FFFFFFu) | Color(a) << 24;
}

double distance(const GlobeScratch::Sample& a, const GlobeScratch::Sample& b) {
    // Widened to double before the squares, which would overflow in float for positions far off
    // the screen.
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The label rectangles placed so far, found through a grid of cells so that
// thousands of labels cost no pairwise test.
class LabelGrid {
  public:
    LabelGrid(GlobeScratch& s, const Rect& box) : s_(s), box_(box) {
        s.placed.clear();
        // One cell more than whole sides fit: a box 320 wide with cells of 32 gets 11 columns.
        // Past 256 columns the last one takes the rest.
        s.columns = clampToInt32(box.width / s.cellSide, 0, 255, 0) + 1;
        s.rows = clampToInt32(box.height / s.cellSide, 0, 255, 0) + 1;
        s.cells.resize(std::size_t(s.columns) * std::size_t(s.rows));
        // The lists hold indices into `placed`, which was just emptied, so last frame's entries
        // must go too. Clearing keeps their memory for reuse.
        for (auto& cell : s.cells) cell.clear();
    }
    // Places the rectangle unless it overlaps one placed before.
    bool place(const Rect& r) {
        int c0, c1, r0, r1;
        span(r, c0, c1, r0, r1);
        // Every covered cell is tested before anything is stored, so a refused rectangle leaves no
        // trace. One that spans several cells may be tested more than once against the same
        // neighbour.
        for (int row = r0; row <= r1; ++row)
            for (int col = c0; col <= c1; ++col)
                for (std::uint32_t i : s_.cells[std::size_t(row) * s_.columns + col])
                    if (overlap(r, s_.placed[i])) return false;
        const auto index = std::uint32_t(s_.placed.size());
        s_.placed.push_back(r);
        // Entered in all the cells it covers, so that a later rectangle meets it whichever of them
        // they share.
        for (int row = r0; row <= r1; ++row)
            for (int col = c0; col <= c1; ++col)
                s_.cells[std::size_t(row) * s_.columns + col].push_back(index);
        return true;
    }

  private:
    static bool overlap(const Rect& a, const Rect& b) {
        // Strict comparisons: rectangles that only touch do not overlap.
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    }
    // Held to the grid before the cut toward zero, which is then the floor.
    int cellOf(float v, float origin, int count) const {
        // Positions outside the box count to the border cells. The order of positions is kept, so
        // two overlapping rectangles still share a cell out there.
        return clampToInt32((v - origin) / s_.cellSide, 0, count - 1, 0);
    }
    void span(const Rect& r, int& c0, int& c1, int& r0, int& r1) const {
        c0 = cellOf(r.x, box_.x, s_.columns), c1 = cellOf(r.x + r.width, box_.x, s_.columns);
        r0 = cellOf(r.y, box_.y, s_.rows), r1 = cellOf(r.y + r.height, box_.y, s_.rows);
    }
    GlobeScratch& s_;
    Rect box_;
};

// Draws the shapes of one element for one frame. It holds references only, so style and projection
// must outlive it. The order of the calls to `shape` matters: later shapes cover earlier ones, and
// a label placed earlier keeps its room from later ones.
struct GlobePainter {
    View& view;
    render::Device& device;
    Element& element;
    Globe& globe;
    const Style& style;
    const GlobeProjection& projection;
    LabelGrid labels;
    double s, now;
    float ease; // the part of the way a label's visibility goes this frame
    bool still; // reduced motion

    void disc(double x, double y, double radius, Color color) {
        // A whole radius about a whole pixel keeps the disc symmetric, and the least radius of 1
        // keeps tiny dots visible.
        const float r = std::max(roundedF(radius), 1.0f);
        view.shapeAtlas.dot(device, std::floor(float(x)) - r, std::floor(float(y)) - r, r, 0,
                            color);
    }

    void hit(std::int32_t index, const GlobePin& pin, Rect r, bool label) {
        // Without a key or a tip the pointer has nothing to report, so no hit area is left.
        if (pin.key.empty() && pin.tip.empty()) return;
        globe.hits.push_back({index, r.x, r.y, r.width, r.height, label});
    }

    static double zoomFade(const GlobePin& pin, double zoom) {
        // With `from` 2 a shape appears from zoom 2 and is full at 2.36; with `to` 10 it starts to
        // fade at 8.4 and is gone at 10. A limit of 0 or less does not count.
        double f = 1;
        if (pin.from > 0) f = smoothstep01((zoom - pin.from) / (0.18 * pin.from));
        if (pin.to > 0) f *= 1 - smoothstep01((zoom - 0.84 * pin.to) / (0.16 * pin.to));
        return f;
    }

    bool farOutside(double x, double y) const {
        const Rect& b = element.box;
        // The margin lets a shape whose position lies just outside the box still reach into it.
        const double m = 120 * s;
        return x < b.x - m || y < b.y - m || x > b.x + b.width + m || y > b.y + b.height + m;
    }

    void shape(const CanvasShape& shape, const GlobePin& pin, float* label, std::int32_t index) {
        double f = zoomFade(pin, globe.zoom);
        if (!(f > 0.01)) { // an endless zoom range fades by not a number: hidden
            // Back to 0, so that the label fades in afresh when it returns instead of popping up.
            if (label) *label = 0;
            return;
        }
        // A path has no single position, so it leaves before the tests of one; its samples are
        // tested one by one instead.
        if (shape.kind == ShapeKind::Path) {
            path(shape, pin, f, index);
            return;
        }
        const std::vector<float>& n = shape.numbers;
        const auto spot = n.size() >= 2 ? toScreen(projection, n[0], n[1]) : std::nullopt;
        if (!spot || spot->weight < 0.06) {
            if (label) *label = 0;
            return;
        }
        // Fades shapes toward the rim of the sphere: weight 0.06 leaves about 0.04, and from about
        // 0.36 on they show in full.
        f *= std::clamp(3.2 * spot->weight - 0.15, 0.0, 1.0);
        // The pin's offset is in scaled screen pixels, not map units, so it stays the same at
        // every zoom.
        const double px = spot->x + s * pin.dx, py = spot->y + s * pin.dy;
        if (farOutside(px, py)) {
            if (label) *label = 0;
            return;
        }
        switch (shape.kind) {
        case ShapeKind::Circle:
        case ShapeKind::Ring:
            // dot reads the third number as the radius, so shorter lists draw nothing.
            if (n.size() >= 3) dot(shape, pin, f, index, px, py);
            break;
        case ShapeKind::Text:
        case ShapeKind::Image:
            labelShape(shape, pin, f, label, index, px, py);
            break;
        default:
            break;
        }
    }

    void dot(const CanvasShape& shape, const GlobePin& pin, double f, std::int32_t index, double px,
             double py) {
        // zoom * s is the number of pixels to a map unit, so `area` grows with the map while the
        // shape's own radius is the least size. At zoom 4 and scale 2, an area of 3 gives 24
        // pixels and beats a radius of 5, which gives 10.
        double o = std::max(globe.zoom * s * pin.area, s * shape.numbers[2]);
        if (shape.kind == ShapeKind::Circle) {
            if (alphaOf(pin.edge) > 0) {
                // Rounded before the edge is added, so that the edge meets the disc, whose radius
                // is rounded the same way, without a gap.
                o = std::max(roundHalfAway(o), 1.0);
                const float w = std::max(roundedF(s * shape.width), 1.0f);
                const float outer = float(o) + w;
                // When both colours are opaque, a full disc under the fill serves as the edge.
                // Otherwise only a ring is drawn, or the edge colour would show through the fill.
                if (alphaOf(pin.edge) == 255 && alphaOf(shape.color) == 255)
                    disc(px, py, outer, scaleAlpha(pin.edge, f));
                else
                    view.shapeAtlas.dot(device, std::floor(float(px)) - outer,
                                        std::floor(float(py)) - outer, outer, w,
                                        scaleAlpha(pin.edge, f));
            }
            disc(px, py, o, scaleAlpha(shape.color, f));
        } else {
            if (pin.pulse > 0) {
                // One pulse lasts 1.6 seconds. The index shifts its phase so that neighbours do
                // not beat together; markers have negative indices, hence the abs. Reduced motion
                // holds the ring at 0.35 of its way.
                const double q =
                    still ? 0.35 : positiveMod(std::abs(double(index)) * 0.13 + now / 1.6, 1);
                o += s * pin.pulse * q;
                // The ring fades as it widens and is gone when it reaches full size, which hides
                // the jump back to the start.
                f *= 1 - q;
            }
            const float r = std::max(roundedF(o), 1.0f);
            o = r;
            view.shapeAtlas.dot(device, std::floor(float(px)) - r, std::floor(float(py)) - r, r,
                                std::min(r, std::max(float(s) * shape.width, 1.0f)),
                                scaleAlpha(shape.color, f));
        }
        // `o` now holds the drawn radius, so a pulsing ring's hit area grows with it; one faded to
        // 0.3 or less takes no pointer.
        if (f > 0.3)
            hit(index, pin, {float(px - o), float(py - o), float(2 * o), float(2 * o)}, false);
    }

    const text::Font* labelFont(const GlobePin& pin) const {
        // A pin's font is a name, a space and a size: "body 12" at scale 2 asks for "body" at 24.
        // Without a space the element's own font serves; a size that is no number gives null and
        // the label is not drawn.
        const std::size_t space = pin.font.find(' ');
        if (space == std::string::npos) return view.sizedFont(style.fontName, style.fontSize);
        double size = 0;
        if (!leadingNumber(std::string_view(pin.font).substr(space + 1), size)) return nullptr;
        const std::int32_t scaled = clampToInt32(roundHalfAway(size * s), 1, 4096, 1);
        return view.sizedFont(pin.font.substr(0, space), scaled);
    }

    // The frame of a picture with N direction frames that keeps it facing
    // the map's north.
    int northFrame(const CanvasShape& shape, int frames, double px, double py) const {
        // A point 40 units up the map shows where north lies on the screen, since the turned
        // sphere tilts it from place to place.
        const auto north = toScreen(projection, shape.numbers[0], shape.numbers[1] - 40);
        if (!north) return 0;
        // The clockwise angle from screen up, rounded to the nearest frame step. With 8 frames and
        // north pointing right, k is 2 and the frame is 6.
        const double k =
            std::floor(std::atan2(north->x - px, py - north->y) / (2 * kPi) * frames + 0.5);
        const int km = clampToInt32(positiveMod(k, frames), 0, frames - 1, 0);
        return (frames - km) % frames;
    }

    void labelShape(const CanvasShape& shape, const GlobePin& pin, double f, float* label,
                    std::int32_t index, double px, double py) {
        const text::Font* font = nullptr;
        const assets::UiImage* picture = nullptr;
        float w = 0, h = 0, left = 0, top = 0;
        int frame = 0;
        if (shape.kind == ShapeKind::Text) {
            font = labelFont(pin);
            // A label without its font or picture leaves before its visibility is touched and
            // claims no room.
            if (!font) return;
            w = font->width(shape.text), h = float(font->lineHeight);
            // Text is centred on the position, while a picture stands on it with its lower edge.
            // Whole pixels keep both sharp.
            left = std::floor(float(px - w / 2)), top = std::floor(float(py - h / 2));
        } else {
            picture = view.assets.image ? view.assets.image(shape.text) : nullptr;
            if (!picture) return;
            const int frames = std::max(pin.frames, 1);
            // The direction frames lie side by side in one picture, so each takes an equal part of
            // its width.
            w = float(picture->width) / float(frames), h = float(picture->height);
            left = std::floor(float(px - w / 2)), top = std::floor(float(py - h));
            if (frames > 1) frame = northFrame(shape, frames, px, py);
        }
        const float sf = float(s);
        // A free label neither asks for room nor takes any, so it can overlap others and never
        // pushes one out.
        bool wish = pin.free;
        // Labels at a quarter of full strength or less claim no room, so that one about to vanish
        // does not block a clear one. The rectangle is wider by 2 scaled pixels on each side to
        // keep a gap.
        if (!pin.free && f > 0.25) wish = labels.place({left - 2 * sf, top, w + 4 * sf, h});
        // Markers hand in null: they have no visibility to ease, so they show even where the grid
        // refused them.
        if (label) {
            float& v = *label;
            const float target = wish ? 1.0f : 0.0f;
            v += (target - v) * ease;
            // Easing alone would only come near the target; the snap ends it.
            if (std::abs(target - v) < 0.02f) v = target;
            f *= v;
        }
        // Comes after the easing, so that a label now invisible still moves toward its target.
        if (f <= 0.01) return;
        if (font) {
            // Outline and letters overlap, so they are drawn opaque and faded together; fading
            // each by itself would let the outline show through.
            device.pushLayer(0, 0, float(f));
            font->drawOutlined(device, left, top, shape.text, shape.color, kOpaqueBlack);
            device.popLayer();
        } else {
            device.drawImage(picture->texture, left, top, w, h, float(frame) * w, 0, w, h,
                             layerFaded(shape.color, float(f)));
        }
        if (f > 0.4) hit(index, pin, {left, top, w, h}, true);
    }

    void sample(const std::vector<float>& n) {
        std::vector<GlobeScratch::Sample>& out = globe.scratch.samples;
        out.clear();
        // Screen pixels to one map unit at the centre of the view.
        const double perUnit = projection.radius / projection.unitsPerRadian;
        const std::size_t points = n.size() / 2;
        for (std::size_t i = 0; i + 1 < points; ++i) {
            const double ax = n[i * 2], ay = n[i * 2 + 1], bx = n[i * 2 + 2], by = n[i * 2 + 3];
            // About one sample for every 14 pixels, so a segment of 700 pixels gets 50 steps. The
            // bounds keep both ends and stop a huge zoom from costing more than 64.
            const double steps = std::clamp(std::hypot(bx - ax, by - ay) * perUnit / 14, 1.0, 64.0);
            const int c = clampToInt32(steps, 1, 64, 1);
            // Later segments leave out their first point, which is the last one of the segment
            // before.
            for (int j = i == 0 ? 0 : 1; j <= c; ++j) {
                const double t = double(j) / c;
                const auto p = toScreen(projection, ax + (bx - ax) * t, ay + (by - ay) * t);
                if (p && p->weight > 0.04)
                    out.push_back({float(p->x), float(p->y), float(p->weight), true});
                else
                    out.push_back({0, 0, 0, false});
            }
        }
    }

    void path(const CanvasShape& shape, const GlobePin& pin, double f, std::int32_t index) {
        if (shape.numbers.size() < 4) return;
        sample(shape.numbers);
        const std::vector<GlobeScratch::Sample>& sm = globe.scratch.samples;
        // Only stretches with both ends visible count, the same ones the loop below walks, so the
        // light's run fits what is shown.
        double total = 0;
        for (std::size_t i = 1; i < sm.size(); ++i)
            if (sm[i].visible && sm[i - 1].visible) total += distance(sm[i - 1], sm[i]);
        if (total < 2) return;
        const double every = std::max(7 * s, 5.0);
        const double g = std::max(s * shape.width / 2, 1.0);
        // The dots march 11 scaled pixels a second. Wrapping at the spacing is unseen, because
        // each dot then stands where the next one was.
        const double offset = still ? 0 : positiveMod(now * 11 * s, every);
        const bool lit = pin.run > 0 && !still;
        // The light takes `run` seconds for the visible length and then runs on for another 0.35
        // of it, which leaves a pause before the next round. The index sets paths apart in time.
        const double head = lit ? positiveMod(now / pin.run + 0.37 * index, 1.35) * total : 0;
        // `ahead` is the distance from the start of the current segment to
        // the next dot. Keeping it local to the segment (not a distance from
        // the path's start) keeps it exact however long the path grows.
        double walked = 0, ahead = offset;
        const ClipBox box = clipBox();
        const double room = box.dots(every);
        for (std::size_t i = 1; i < sm.size(); ++i) {
            if (!sm[i].visible || !sm[i - 1].visible) continue;
            const GlobeScratch::Sample &a = sm[i - 1], &b = sm[i];
            const double length = distance(a, b);
            // Dots lie every `every` pixels along the path; only the part of
            // the segment inside the element can show one, so skip ahead to it
            // (a far-flung segment would otherwise take a dot per step).
            double t0 = 0, t1 = 1;
            if (clipSegment(box, a, b, t0, t1)) {
                // One spacing more than the clipped part, but never past the end of the segment;
                // pathDot drops what falls outside the box.
                const double from = t0 * length, to = std::min(length, t1 * length + every);
                // The first dot at or after `from` that keeps the rhythm: with `from` 100, `ahead`
                // 3 and a spacing of 7 it is 3 + 14 * 7 = 101.
                const double first =
                    from > ahead ? ahead + std::ceil((from - ahead) / every) * every : ahead;
                // Counted, not summed: along a segment of astronomic length
                // `at + every` rounds back to `at`, and t0, t1 are only as
                // exact as its length allows, hence the bound.
                const double dots = std::min(std::ceil((to - first) / every), room);
                for (double k = 0; k < dots; ++k) {
                    const double at = first + k * every;
                    const double t = length > 0 ? at / length : 0;
                    // The distance behind the light is measured along the whole path; -1 stands
                    // for no light, as pathDot lights nothing at negative distances.
                    pathDot(shape.color, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                            a.weight + (b.weight - a.weight) * t, lit ? head - walked - at : -1, f,
                            g);
                }
            }
            // Carries the rhythm over the corner: with 3 ahead, a spacing of 7 and a length of 20,
            // dots stand at 3, 10 and 17 and the next is 4 into the following segment. An infinite
            // length would turn this into not a number for the rest of the path, so it starts
            // again at 0.
            ahead = std::isfinite(length) ? positiveMod(ahead - length, every) : 0;
            walked += length;
        }
    }

    // The element's box cut to the frame with a frame's room on every side
    // (layer offsets), so that a globe far larger than the frame takes no
    // more dots than one that fills it.
    struct ClipBox {
        double left, top, right, bottom;
        // The most dots a segment inside it can show, `every` apart.
        double dots(double every) const {
            // No segment inside the box is longer than its diagonal: 300 by 400 at a spacing of 7
            // gives 500 / 7 + 2, about 73.
            return std::hypot(std::max(right - left, 0.0), std::max(bottom - top, 0.0)) / every + 2;
        }
    };
    ClipBox clipBox() const {
        const double w = device.width(), h = device.height();
        const Rect& r = element.box;
        return {std::max<double>(r.x, -w), std::max<double>(r.y, -h),
                std::min<double>(double(r.x) + r.width, 2 * w),
                std::min<double>(double(r.y) + r.height, 2 * h)};
    }

    // The part t0..t1 of the segment a-b inside the box (Liang-Barsky);
    // false when none of it is.
    static bool clipSegment(const ClipBox& box, const GlobeScratch::Sample& a,
                            const GlobeScratch::Sample& b, double& t0, double& t1) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        // For each side, p below 0 means the segment is entering across it and above 0 that it is
        // leaving; q is how far `a` lies inside.
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x - box.left, box.right - a.x, a.y - box.top, box.bottom - a.y};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0) {
                // Parallel to this side and beyond it: no part can be inside.
                if (q[i] < 0) return false;
                continue;
            }
            // From x = -50 to 150 in a box from 0 to 100, the left side raises t0 to 0.25 and the
            // right side lowers t1 to 0.75. The caller must start them at 0 and 1, as they are
            // only narrowed here.
            const double t = q[i] / p[i];
            if (p[i] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
        return t0 <= t1;
    }

    void pathDot(Color color, double x, double y, double weight, double behind, double f,
                 double g) {
        const Rect& b = element.box;
        // The exact test against the element, since the clipping before it allows for an extra
        // spacing.
        if (x < b.x || y < b.y || x >= b.x + b.width || y >= b.y + b.height) return;
        const double reach = 70 * s;
        // The glow is 1 at the light and falls to 0 over 70 scaled pixels behind it; dots ahead of
        // it get none.
        const double h = behind >= 0 && behind < reach ? 1 - behind / reach : 0;
        const double w = f * std::clamp(4 * weight, 0.0, 1.0);
        const double r = std::max(roundHalfAway(1.4 * s * h + g), 1.0);
        // Unlit dots show at 0.62 of their strength, the one at the light at full strength and
        // slightly larger.
        disc(x, y, r, scaleAlpha(color, (0.38 * h + 0.62) * w));
        // A faint halo for the first quarter of the tail only, within 17.5 scaled pixels of the
        // light.
        if (h > 0.75) disc(x, y, roundHalfAway(r + 3 * s), scaleAlpha(color, 0.3 * h * w));
    }
};

const assets::UiImage* globePicture(const View& view, const Element& e, std::string_view name) {
    const std::string* text = e.attributes.find(name);
    if (!text || text->empty()) return nullptr;
    // imageLater takes precedence when the application sets it; `painting` is asked only without
    // it.
    if (view.assets.imageLater) return view.assets.imageLater(*text);
    return view.assets.painting ? view.assets.painting(*text) : nullptr;
}

void uploadVeil(View& view, render::Device& device, Globe& g) {
    if (!g.veilDirty) return;
    g.veilDirty = false;
    if (g.veilTexture.id != 0 &&
        (g.veilTexture.width != g.veilWide || g.veilTexture.height != g.veilHigh)) {
        // A texture of another size cannot be updated in place, so it goes to the release list and
        // a new one is made below.
        view.releaseList->push_back(g.veilTexture);
        g.veilTexture = {};
    }
    // An emptied veil ends here, after its old texture was handed over.
    if (g.veilWide <= 0) return;
    if (g.veilTexture.id != 0)
        device.updateTexture(g.veilTexture, 0, 0, g.veilWide, g.veilHigh, g.veilPixels);
    else
        g.veilTexture = device.createTexture(g.veilWide, g.veilHigh, g.veilPixels, true);
}

// The record of the device's globe pass: the pictures, the box, the
// projection, the light of the eased hour, the layers the attributes switch
// on, the night, the sea and the weather cells.
render::Device::Globe globeRecord(const View& view, const Element& e, const Globe& g,
                                  const GlobeProjection& p) {
    render::Device::Globe r{};
    // Used without a test for null, so this may run only after updateGlobe has answered true for
    // the same element.
    r.ground = globePicture(view, e, "src")->texture;
    r.marks = globePicture(view, e, "marks")->texture;
    r.x = e.box.x, r.y = e.box.y, r.w = e.box.width, r.h = e.box.height;
    const Vec3* axes[3] = {&p.right, &p.up, &p.forward};
    // The axes become the columns of a matrix stored row by row: multiplied by a direction in view
    // terms (right, up, toward the viewer) it gives the direction on the sphere.
    for (int col = 0; col < 3; ++col) {
        r.turn[col] = float(axes[col]->x);
        r.turn[3 + col] = float(axes[col]->y);
        r.turn[6 + col] = float(axes[col]->z);
    }
    r.radius = float(p.radius);
    // Measured from the corner of the element's box, unlike the projection's own centre, which is
    // on the screen.
    r.centreX = float(p.centreX - e.box.x), r.centreY = float(p.centreY - e.box.y);
    r.room = float(p.room);
    r.cell = globePixel(e.decimal("pixel", 1), view.scale());
    r.sphere = float(p.roundness), r.flat = float(p.flatness);
    r.landLeft = float(p.areaX), r.landTop = float(p.areaY);
    r.landWidth = float(p.areaWidth), r.landHeight = float(p.areaHeight);
    r.middleX = float(p.middleX), r.middleY = float(p.middleY);
    r.tilesPerRadian = float(p.unitsPerRadian);
    r.lookX = float(p.lookX), r.lookY = float(p.lookY);
    // 15 degrees an hour, counted from noon: 12 gives 0, with the light on the middle's side of
    // the sphere, and 18 gives a quarter turn, with the light from +x. The constant 0.32 lifts it
    // toward +y, and the vector keeps length 1.
    const double a = (g.hour - 12) / 24 * 2 * kPi;
    r.sun[0] = float(std::sin(a) * std::cos(0.32)), r.sun[1] = float(std::sin(0.32));
    r.sun[2] = float(std::cos(a) * std::cos(0.32));
    // Wrapped so that the time stays small enough for a float to hold fine steps; reduced motion
    // freezes it at one value.
    r.seconds = view.reduceMotion() ? 100.0f : float(positiveMod(view.now(), 7200));
    r.clouds = e.flagOr("clouds", true) ? 1 : 0;
    r.storms = e.flagOr("storms", true) && !g.weather.empty() ? 1 : 0;
    if (e.flagOr("veil", true) && g.veilTexture.id != 0 && g.veilWide > 0) {
        r.veilAmount = 1;
        r.veil = g.veilTexture;
        r.veilWidth = float(g.veilWide * g.veilSquare),
        r.veilHeight = float(g.veilHigh * g.veilSquare);
    }
    r.wall = e.flagOr("wall", true) ? 1 : 0;
    // Each weather cell adds 0.08, and the limit of 0.3 is reached with the fourth.
    r.clouded = float(std::min(0.08 * double(g.weather.size()), 0.3));
    r.wallStart = float(p.edge);
    // The night weakens as the globe grows, from full strength up to 1.5 rooms to 0.58 at 4.5, and
    // fades out wholly with the landing.
    r.night = float((1 - 0.42 * smoothstep01((p.radius / p.room - 1.5) / 3)) *
                    (1 - smoothstep01(g.land)));
    Color sea = kOpaqueBlack;
    if (const std::string* text = e.attributes.find("sea")) view.parseColor(*text, sea);
    // The lowest byte of the colour comes first; its alpha is not passed on.
    r.sea[0] = std::uint8_t(sea), r.sea[1] = std::uint8_t(sea >> 8),
    r.sea[2] = std::uint8_t(sea >> 16);
    globeStorms(g.weather, p, r.stormList);
    return r;
}

} // namespace

float globePixel(double pixel, double scale) {
    pixel = std::isfinite(pixel) ? std::clamp(pixel, 1.0, 8.0) : 1.0;
    // A pixel of 1 means the look is off and stays 1 at any scale, whereas 1.5 at scale 2 gives 3.
    if (pixel <= 1) return 1;
    return float(std::max(roundHalfAway(pixel * scale), 1.0));
}

int globeStorms(const std::vector<GlobeCell>& cells, const GlobeProjection& p, float (&out)[8][4]) {
    int n = 0;
    for (const GlobeCell& cell : cells) {
        if (n == 8) break;
        // Also passes over a radius that is not a number. Skipped cells take up none of the eight
        // places.
        if (!(cell.radius > 0)) continue;
        const double dx = cell.x - p.middleX, dy = cell.y - p.middleY, d = std::hypot(dx, dy);
        const double a = d / p.unitsPerRadian;
        double vx = 0, vy = 0, vz = 1;
        // The same mapping as toSphere, with the middle itself left pointing along +z.
        if (d >= 1e-9) vx = std::sin(a) * dx / d, vy = -std::sin(a) * dy / d, vz = std::cos(a);
        // The strength adds less than 1, so one length carries both values: kind 2 at strength 0.5
        // gives 2.45. Both are clamped first, or they would run into each other.
        const double length =
            std::clamp(cell.kind, 1, 3) + 0.9 * std::clamp(cell.strength, 0.0, 1.0);
        out[n][0] = float(vx * length), out[n][1] = float(vy * length);
        out[n][2] = float(vz * length), out[n][3] = float(cell.radius / p.unitsPerRadian);
        ++n;
    }
    // A full list has no end mark, so whoever reads it must also stop at eight.
    if (n < 8) out[n][3] = 0;
    return n;
}

Color scaleAlpha(Color color, double factor) {
    // Not a number counts as 0: a fade of a shape far out of range is hidden.
    const double a = double(color >> 24) * (factor > 0 ? std::min(factor, 1.0) : 0.0);
    return (color & 0x00FFFFFFu) | Color(roundHalfAway(a)) << 24;
}

bool View::updateGlobe(render::Device& device, Element& e) {
    Globe& g = globeOf(e);
    const assets::UiImage* ground = globePicture(*this, e, "src");
    const assets::UiImage* marks = globePicture(*this, e, "marks");
    // Pictures and program are all asked for before the results are joined, so one that is not
    // there yet does not hold up the others.
    const bool program = device.prepareGlobe();
    g.ready = ground && marks && program;
    return g.ready;
}

void View::drawGlobe(render::Device& device, Element& e, const Style& style) {
    Globe& g = globeOf(e);
    // The negated comparisons also turn away a box size that is not a number.
    if (!updateGlobe(device, e) || !(e.box.width > 0) || !(e.box.height > 0)) {
        g.lastStep = g.moveStart = now_; // time stands still while nothing is shown
        return;
    }
    // A move marked this way counts its time from the first frame that shows it, not from when it
    // was asked for.
    if (g.restartMove) {
        g.restartMove = false;
        g.lastStep = g.moveStart = now_;
    }
    // The step comes first, so that the projection, the globe and the shapes all show the same
    // moment.
    stepGlobe(e);
    const GlobeProjection p = globeProjection(e);
    // Must come before the record, which copies the veil's texture.
    uploadVeil(*this, device, g);

    render::Device::Globe r = globeRecord(*this, e, g, p);
    device.drawGlobe(r);
    drawGlobeShapes(device, e, style, p);
}

void View::drawGlobeShapes(render::Device& device, Element& e, const Style& style,
                           const GlobeProjection& p) {
    Globe& g = *e.globe;
    g.hits.clear();
    // Capped so that labels still ease after a long pause: a full 0.1 seconds moves them about
    // 0.67 of the way, a frame of 16 milliseconds about 0.16.
    const double dt = std::clamp(now_ - g.lastShapes, 0.0, 0.1);
    g.lastShapes = now_;
    // Visibilities belong to shapes by index alone, so when the number of shapes changes all of
    // them start again from 0.
    if (g.labelShown.size() != e.shapes.size()) g.labelShown.assign(e.shapes.size(), 0.0f);
    device.pushClip(e.box.x, e.box.y, e.box.width, e.box.height);
    // Building the grid here empties the last frame's label places. The element's shapes and the
    // markers share it.
    GlobePainter painter{*this,
                         device,
                         e,
                         g,
                         style,
                         p,
                         LabelGrid(g.scratch, e.box),
                         scale_,
                         now_,
                         float(1 - std::exp(-dt / 0.09)),
                         reduceMotion_};
    static const GlobePin kNoPin;
    // The element's own shapes go first: they lie under the markers, and their labels get the
    // first choice of room.
    for (std::size_t i = 0; i < e.shapes.size(); ++i) {
        const CanvasShape& shape = e.shapes[i];
        painter.shape(shape, shape.pin ? *shape.pin : kNoPin, &g.labelShown[i], std::int32_t(i));
    }
    // Markers are this frame's alone: a hook that draws none leaves none.
    g.markerShapes.clear();
    if (hooks.markers) hooks.markers(g.markerShapes);
    for (std::size_t i = 0; i < g.markerShapes.size(); ++i) {
        const CanvasShape& shape = g.markerShapes[i];
        // Counting down from -2 keeps markers apart from the element's shapes and leaves -1 free
        // to mean no hit.
        painter.shape(shape, shape.pin ? *shape.pin : kNoPin, nullptr, -std::int32_t(i) - 2);
    }
    device.popClip();
}

} // namespace kr::ui
