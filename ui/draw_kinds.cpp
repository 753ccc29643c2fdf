// What makes each kind of element look like itself, drawn after its box:
// window title bars, labels and buttons with icons, checks and switches,
// radios, combos, separators, menu items, tabs, header cells with sort
// arrows, tree twisties, pictures and strips, slots with their counts, and
// the clipped children of scroll areas and lists; canvases and globes go to
// their painters, map views and minimaps to the application's hooks.
#include "ui/thing.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kr::ui {

namespace {

// Paints an element in layers: drawKind lays down the box, then picks a painter by the kind
// string, then draws the children on top. Most painters are methods of Pen, a short-lived bundle
// of references that adds scaled lengths and simple shapes; the others belong to View or are
// application hooks. A painter's outcome is also a Children value, which decides whether the
// closing loop runs. That loop and the clipped areas go back through drawElement, which is how the
// whole tree gets drawn. Colours and paddings come from the style handed in, which drawElement has
// already resolved. A kind that no branch knows still gets its box and children.
constexpr std::uint32_t alphaOf(Color c) { return c >> 24; }
// The colour with its alpha a replaced by (a * p) / q.
constexpr Color alphaTimes(Color c, std::uint32_t p, std::uint32_t q) {
    // Multiplying before dividing matters in whole numbers, as p / q alone would be 0. Alpha 255
    // times 3/4 gives 191, and times 11/20 gives 140. Keep p at or below q, or the result can
    // outgrow its eight bits.
    return (c & 0x00FFFFFFu) | (((c >> 24) * p / q) << 24);
}
constexpr const char* kTimes = "\xC3\x97"; // U+00D7, the close glyph

// Skip is for kinds that have drawn their children themselves, or whose children are not to be
// drawn at all, such as the options of a combo.
enum class Children : std::uint8_t { Draw, Skip };

// One element being drawn: the view, the device, the element and its style.
struct Pen {
    // These refer to drawKind's own arguments, so a Pen must not outlive that call.
    View& view;
    render::Device& device;
    Element& e;
    const Style& s;

    float px(float k) const { return view.scaled(k); }
    const text::Font* font() const { return view.sizedFont(s.fontName, s.fontSize); }
    // Without a font the height falls back to a scaled 16, so check boxes, radios and menu marks
    // keep a usable size even when no text can be drawn.
    float lineHeight(const text::Font* f) const { return f ? float(f->lineHeight) : px(16); }
    void fill(float x, float y, float w, float h, Color c) const {
        view.shapeAtlas.fillBox(device, x, y, w, h, c, c);
    }
    void round(float x, float y, float w, float h, float r, Color c,
               std::uint8_t corners = kAllCorners) const {
        view.shapeAtlas.roundBox(device, x, y, w, h, r, c, c, 0, corners);
    }
    // Glyph triangles of e one-pixel rows (down, up) or columns (right).
    void down(float x, float y, std::int32_t size, Color c) const {
        // Size 4 gives rows 7, 5, 3 and 1 pixels wide, each starting one pixel further in: a
        // triangle 7 wide and 4 high with its top left at x, y.
        for (std::int32_t i = 0; i < size; ++i) fill(x + i, y + i, float((size - i) * 2 - 1), 1, c);
    }
    void up(float x, float y, std::int32_t size, Color c) const {
        for (std::int32_t i = 0; i < size; ++i)
            fill(x + i, y + float(size - 1 - i), float((size - i) * 2 - 1), 1, c);
    }
    void right(float x, float y, std::int32_t size, Color c) const {
        for (std::int32_t i = 0; i < size; ++i) fill(x + i, y + i, 1, float((size - i) * 2 - 1), c);
    }
    // Cut down to whole pixels, but never under 2, so that at a small scale the arrow still has a
    // row of 3 and a row of 1.
    std::int32_t glyphSize(float k) const { return std::int32_t(std::max(px(k), 2.0f)); }
    Color tint(Color fallback) const {
        // Starts as the fallback, which stands when the element has no "tint".
        Color c = fallback;
        if (const std::string* t = e.attributes.find("tint")) view.parseColor(*t, c);
        return c;
    }
    int alignment(bool centreByDefault) const {
        if (s.textAlign == TextAlign::Center) return kAlignCentre;
        if (s.textAlign == TextAlign::Right) return kAlignRight;
        // Only an unset alignment looks at the caller's default; an explicit one has been settled
        // above or falls through to left.
        if (s.textAlign == TextAlign::Default && centreByDefault) return kAlignCentre;
        return kAlignLeft;
    }
    const assets::UiImage* picture(const std::string& name) const {
        return view.assets.image && !name.empty() ? view.assets.image(name) : nullptr;
    }

    void window() const;
    void twisty() const;
    void header() const;
    void labelOrButton() const;
    Children check() const;
    void radio() const;
    void combo() const;
    void separator() const;
    void menuItem() const;
    void tabs() const;
    void inputIcon() const;
    void image() const;
    void slot() const;
    void slider() const;
    void clipped(float viewHeight) const;
    void bar(const View::ScrollBar& bar) const;
};

void Pen::window() const {
    const Rect& b = e.box;
    const float T = view.titleHeight(e), bw = s.borderWidth;
    if (alphaOf(s.titleBackground) > 0) {
        // The radius is limited as in drawBox, so the bar follows the same corner. Inside the
        // border the curve is tighter by the border's width: radius 8 with a border of 2 leaves 6.
        // When nothing is left, the inner corner is square and a plain fill will do.
        const float rt = std::min(std::floor(std::min(b.width, b.height) * 0.5f), s.radius);
        if (rt > bw)
            round(b.x + bw, b.y + bw, b.width - 2 * bw, T - bw, rt - bw, s.titleBackground,
                  kTopLeft | kTopRight);
        else
            fill(b.x + bw, b.y + bw, b.width - 2 * bw, T - bw, s.titleBackground);
    }
    const text::Font* f = view.sizedFont(s.titleFontName, s.titleFontSize);
    if (!f) return;
    float pen = b.x + px(12);
    if (const assets::UiImage* icon = view.iconOf(e)) {
        assets::drawUiImage(device, *icon, pen, std::floor((T - float(icon->height)) * 0.5f + b.y),
                            float(icon->width), float(icon->height), tint(s.titleColor));
        pen += float(icon->width) + px(9);
    }
    f->draw(device, pen, b.y + px(6), e.attribute("title"), s.titleColor);
    const float box = px(16);
    // The cross is centred in a 16-wide box that ends 8 before the right edge. At scale 1 in a
    // window 300 wide, the box runs from 276 to 292 and a glyph 10 wide starts at 279.
    f->draw(device, b.x + b.width - box - px(8) + (box - f->width(kTimes)) * 0.5f, b.y + px(6),
            kTimes, s.titleColor);
}

void Pen::twisty() const {
    const std::string* branch = e.attributes.find("branch");
    // A row without "branch" is a leaf and gets no arrow.
    if (!branch) return;
    const std::int32_t size = glyphSize(4);
    // Depth 2 with the default step of 16 indents by 32 before scaling.
    const float indent = px(e.number("depth", 0) * e.number("indent", 16));
    const float x0 = e.box.x + indent + px(4);
    const float yc = std::floor(e.box.height * 0.5f + e.box.y);
    // The offsets keep both arrows around one centre, so toggling does not make the mark jump. At
    // size 4 the open one spans x0 to x0 + 7 and yc - 2 to yc + 2, the closed one x0 + 2 to x0 + 6
    // and yc - 3 to yc + 4.
    if (*branch == "open")
        down(x0, yc - float(size) * 0.5f, size, s.color);
    else
        right(x0 + float(size) * 0.5f, yc - float(size) + 1, size, s.color);
}

// The first list among the children of the cell's grandparent (the table).
const Element* headerList(const Element& cell) {
    if (!cell.parent || !cell.parent->parent) return nullptr;
    for (const ElementPtr& c : cell.parent->parent->children)
        if (c->is("list")) return c.get();
    return nullptr;
}

void Pen::header() const {
    const text::Font* f = font();
    if (!f) return;
    const Rect R = contentRect(e);
    const float lh = lineHeight(f);
    const TextBlock& block = view.textBlock(e, *f, R.width);
    drawTextBlock(device, *f, R.x, std::floor((R.height - lh) * 0.5f + R.y), R.width, block,
                  block.lines, s.color, alignment(false), false);
    // The arrow appears only on the sortable cell whose "field" is the list's current sort key, so
    // the text above is drawn first for every cell.
    const Element* list = headerList(e);
    if (!list || !list->list || !e.isSortHeader() || list->list->sortKey != e.attribute("field"))
        return;
    const std::int32_t size = glyphSize(3);
    const float W = block.lines.empty() ? 0 : block.lines.front().width;
    // Right-aligned text has its free room on the left, so the arrow goes there: in a cell 100
    // wide with text 40 wide and size 3, at 48, before text that starts at 60. Otherwise it
    // follows the text, at 45. The min stops overlong text from pushing it more than 5 past the
    // content's edge.
    const float x = s.textAlign == TextAlign::Right ? R.x + R.width - W - px(6) - 2.0f * size
                                                    : R.x + std::min(W, R.width) + px(5);
    const float y = std::floor((R.height - float(size)) * 0.5f + R.y);
    if (list->list->descending)
        down(x, y, size, s.markColor);
    else
        up(x, y, size, s.markColor);
}

void Pen::labelOrButton() const {
    const Rect& b = e.box;
    const bool button = e.is("button");
    if (const text::Font* f = font()) {
        const float cw = b.width - s.paddingRight - s.paddingLeft;
        const float ch = b.height - s.paddingTop - s.paddingBottom;
        const assets::UiImage* icon = view.iconOf(e);
        const float gap = icon ? view.iconAdvance(e, *icon) : 0;
        // The icon's room is taken off before the text is broken into lines, so wrapped text never
        // runs under the icon.
        const TextBlock& block = view.textBlock(e, *f, cw - gap);
        float pen = b.x + s.paddingLeft, width = cw - gap;
        const int align = alignment(button);
        if (icon) {
            // Icon and text are placed as one group as wide as the longest line plus the gap. With
            // 100 of room, a gap of 20 and a line of 40, the group is 60 wide: centred, the icon
            // starts at 20 and the text at 40. The text width then shrinks to 40, so shorter lines
            // align within the group and not within the whole button.
            float widest = gap;
            for (const TextLine& l : block.lines) widest = std::max(widest, gap + l.width);
            if (align == kAlignCentre)
                pen = std::floor(pen + std::max(cw - widest, 0.0f) * 0.5f);
            else if (align == kAlignRight)
                pen = std::floor(pen + std::max(cw - widest, 0.0f));
            else
                pen = std::floor(pen);
            assets::drawUiImage(device, *icon, pen,
                                std::floor(s.paddingTop + b.y + (ch - float(icon->height)) * 0.5f),
                                float(icon->width), float(icon->height), tint(s.color));
            pen += gap;
            width = widest - gap;
        }
        const float lines = float(std::max<std::size_t>(block.lines.size(), 1));
        drawTextBlock(device, *f, pen, (ch - lines * lineHeight(f)) * 0.5f + s.paddingTop + b.y,
                      width, block, block.lines, s.color, align, s.textOutline);
    }
    // Outside the font check, so the arrow is drawn even when the text cannot be.
    if (button && e.flag("arrow")) {
        const std::int32_t size = glyphSize(4);
        down(b.x + b.width - px(11) - 2.0f * size,
             std::floor((b.height - float(size)) * 0.5f + b.y), size, s.color);
    }
}

Children Pen::check() const {
    const Rect& b = e.box;
    const text::Font* f = font();
    const float lh = lineHeight(f), x = b.x + s.paddingLeft;
    const std::string& label = view.displayText(e);
    const float textY = std::floor((b.height - lh) * 0.5f + b.y);
    if (s.switchStyle) {
        // At scale 1 the knob is 16 wide with a margin of 2, and its left edge moves from x + 2
        // when off to x + 18 when on.
        const float sw = px(36), sh = px(20), m = std::max(px(2), 2.0f), k = sh - 2 * m;
        const float y = std::floor((b.height - sh) * 0.5f + b.y);
        round(x, y, sw, sh, sh * 0.5f, e.on ? s.markColor : s.scrollbarColor);
        round(e.on ? x + sw - m - k : x + m, y + m, k, k, k * 0.5f, s.color);
        if (f && !label.empty()) f->draw(device, x + sw + px(6), textY, label, s.color);
        return Children::Skip;
    }
    const float c = std::round(lh * 0.8f), lw = std::max(px(1), 1.0f);
    const float y0 = std::floor((b.height - c) * 0.5f + b.y);
    const Color outline = alphaTimes(s.color, 3, 4);
    // The side strips start below the top one and stop above the bottom one. The outline is
    // translucent, so any overlap would show as darker corners.
    fill(x, y0, c, lw, outline);
    fill(x, y0 + c - lw, c, lw, outline);
    fill(x, y0 + lw, lw, c - 2 * lw, outline);
    fill(x + c - lw, y0 + lw, lw, c - 2 * lw, outline);
    if (e.on) {
        // The mark is inset by a fifth of the box, at least 2: a line height of 16 gives a box of
        // 13, an inset of 3 and a mark of 7.
        const float m = std::max(std::round(c / 5), 2.0f);
        fill(x + m, y0 + m, c - 2 * m, c - 2 * m, s.markColor);
    }
    if (f && !label.empty()) f->draw(device, x + c + px(6), textY, label, s.color);
    return Children::Draw;
}

void Pen::radio() const {
    const Rect& b = e.box;
    const text::Font* f = font();
    const float lh = lineHeight(f), x = b.x + s.paddingLeft;
    const float c = std::round(lh * 0.8f), lw = std::max(px(1), 1.0f);
    const float y0 = std::floor((b.height - c) * 0.5f + b.y);
    // A corner radius of half the side turns the square frame into a ring; the dot below is made
    // round the same way.
    view.shapeAtlas.frameBox(device, x, y0, c, c, c * 0.5f, lw, alphaTimes(s.color, 3, 4));
    if (e.on) {
        const float m = std::max(std::round(c * 0.25f), 2.0f), d = c - 2 * m;
        round(x + m, y0 + m, d, d, d * 0.5f, s.markColor);
    }
    const std::string& label = view.displayText(e);
    if (f && !label.empty())
        f->draw(device, x + c + px(6), std::floor((b.height - lh) * 0.5f + b.y), label, s.color);
}

// The first option child whose "value" equals the combo's.
const Element* chosenOption(const Element& combo) {
    const std::string* value = combo.attributes.find("value");
    // No value and a value that matches no option both come back as null, and combo() then shows
    // the placeholder for either.
    if (!value) return nullptr;
    for (const ElementPtr& c : combo.children)
        if (c->is("option") && c->attribute("value") == *value) return c.get();
    return nullptr;
}

void Pen::combo() const {
    const Rect R = contentRect(e);
    if (const text::Font* f = font()) {
        const float y = std::floor((R.height - lineHeight(f)) * 0.5f + R.y);
        if (const Element* option = chosenOption(e)) {
            const std::string* text = option->attributes.find("text");
            // An option without "text" shows its raw value.
            f->draw(device, R.x, y, text ? *text : option->attribute("value"), s.color);
        } else if (const std::string* placeholder = e.attributes.find("placeholder")) {
            f->draw(device, R.x, y, *placeholder, alphaTimes(s.color, 11, 20));
        }
    }
    const std::int32_t size = glyphSize(4);
    // The triangle is 2 * size - 1 wide, so the added 1 sets its right corner flush with the
    // content's edge.
    down(R.x + R.width - 2.0f * size + 1, std::floor((R.height - float(size)) * 0.5f + R.y), size,
         s.color);
}

void Pen::separator() const {
    const Rect R = contentRect(e);
    const float t = std::max(px(1), 1.0f);
    fill(R.x, std::floor((R.height - t) * 0.5f + R.y), R.width, t, s.scrollbarColor);
}

void Pen::menuItem() const {
    const Rect R = contentRect(e);
    const float lh = lineHeight(font());
    // Only the exact value "1" counts as checked. Just the marks at the two ends are drawn here;
    // drawKind draws the item's children afterwards.
    if (e.attribute("checked") == "1") {
        const float d = std::round(lh * 0.5f);
        round(R.x + px(2), std::floor((R.height - d) * 0.5f + R.y), d, d, px(2), s.markColor);
    }
    if (e.has("submenu")) {
        const std::int32_t size = glyphSize(4);
        right(R.x + R.width - float(size) - px(2),
              std::floor((R.height - 2.0f * size + 1) * 0.5f + R.y), size, s.color);
    }
}

void Pen::tabs() const {
    const Rect& b = e.box;
    const float lw = std::max(px(1), 1.0f);
    // The rule is the last part of the strip's height, not an addition below it.
    const float lineY = s.paddingTop + b.y + view.tabStripHeight(e) - lw;
    fill(b.x + s.paddingLeft, lineY, b.width - s.paddingRight - s.paddingLeft, lw,
         s.scrollbarColor);
    const std::vector<Rect> rects = view.tabRects(e);
    const std::int32_t chosen = view.selectedTab(e);
    const text::Font* f = font();
    // The i-th tab is titled by the i-th child.
    for (std::size_t i = 0; i < rects.size() && i < e.children.size(); ++i) {
        const Rect& t = rects[i];
        // The chosen tab is counted from 1, the loop from 0.
        const bool active = std::int32_t(i + 1) == chosen;
        if (f)
            f->draw(device, t.x + px(10), t.y + px(5), e.children[i]->attribute("title"),
                    active ? s.color : alphaTimes(s.color, 11, 20));
        if (active) {
            const float u = std::max(px(2), 1.0f);
            // The underline shares its bottom edge with the rule and covers it: with a rule of 1
            // and an underline of 2, it starts one pixel higher.
            fill(t.x, lineY + lw - u, t.width, u, s.markColor);
        }
    }
}

void Pen::inputIcon() const {
    const assets::UiImage* icon = view.iconOf(e);
    if (!icon) return;
    const Rect& b = e.box;
    // The icon is centred in the left padding, outside the text's clip: 16 wide in a padding of
    // 24, it starts 4 from the edge. A padding narrower than the icon lets it stick out to the
    // left.
    assets::drawUiImage(device, *icon,
                        b.x + std::floor((s.paddingLeft - float(icon->width)) * 0.5f),
                        std::floor((b.height - float(icon->height)) * 0.5f + b.y),
                        float(icon->width), float(icon->height), s.placeholderColor);
}

void Pen::image() const {
    const assets::UiImage* pic = picture(e.attribute("src"));
    if (!pic) return;
    const Rect R = contentRect(e);
    const Color color = tint(0xFFFFFFFFu);
    if (e.has("strip") && pic->height > 0) {
        // A strip is a row of square frames as tall as the picture, so 256 by 32 holds 8. The max
        // keeps one frame for a picture narrower than it is tall.
        const std::int32_t frames = std::max(pic->width / pic->height, 1);
        double frame = 0;
        if (!view.reduceMotion()) {
            // "strip" is the time per frame in milliseconds, at least 10, which also rules out
            // dividing by zero. At 1.25 seconds with 100 per frame and 8 frames, 12.5 wraps to
            // 4.5, so frame 4 shows, cut from x = 128 when the side is 32. Reduced motion stays on
            // frame 0.
            const double ms = std::max(double(e.number("strip", 0)), 10.0);
            frame = std::floor(std::fmod(view.now() * 1000.0 / ms, double(frames)));
            // Written as a negated test so that NaN is caught along with negative values.
            if (!(frame >= 0)) frame = 0;
        }
        const float side = float(pic->height);
        device.drawImage(pic->texture, R.x, R.y, R.width, R.height, float(frame) * side, 0, side,
                         side, color);
        return;
    }
    assets::drawUiImage(device, *pic, R.x, R.y, R.width, R.height, color);
}

void Pen::slot() const {
    const View::Interaction& in = view.interaction;
    // While its item is being dragged the slot shows it faintly, as View::draw paints the moving
    // copy at the pointer.
    const bool leaving = in.dragSource == &e && in.dragging;
    view.drawSlot(device, e, contentRect(e), leaving ? 90 : 255);
    // A sprite shares the picture but has no count.
    if (!e.is("slot")) return;
    const text::Font* f = font();
    const Thing thing = view.thingOf(e);
    if (!f || thing.id == 0 || thing.count <= 1) return;
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, thing.count).ptr;
    // to_chars writes no terminating zero, so the length has to come from the end pointer.
    const std::string_view count(digits, std::size_t(end - digits));
    const Rect& b = e.box;
    f->drawOutlined(device, b.x + b.width - s.paddingRight - f->width(count),
                    b.y + b.height - s.paddingBottom - float(f->lineHeight) + 1, count, s.color,
                    kOutlineBlack);
}

void Pen::slider() const {
    const Rect track = view.sliderTrack(e);
    const View::SliderRange r = view.sliderRange(e);
    // An empty or reversed range puts the thumb at the start instead of dividing by zero. A value
    // of 50 in 0 to 200 gives 0.25, which on a track 100 wide starting at 10 is x = 35.
    const double f = r.max > r.min ? (r.value - r.min) / (r.max - r.min) : 0;
    const float thumbX = std::round(track.width * float(f) + track.x);
    const float cy = std::floor(e.box.height * 0.5f + e.box.y);
    const float th = std::max(px(4), 2.0f);
    // The knob fits within a low element but is at least 6. It is centred on the thumb position,
    // so at either end half of it reaches past the track.
    const float knob = std::max(std::min(e.box.height, px(12)), 6.0f);
    round(track.x, cy - th * 0.5f, track.width, th, th * 0.5f, s.scrollbarColor);
    if (thumbX > track.x)
        round(track.x, cy - th * 0.5f, thumbX - track.x, th, th * 0.5f, s.markColor);
    round(thumbX - knob * 0.5f, cy - knob * 0.5f, knob, knob, knob * 0.5f, s.markColor);
}

void Pen::bar(const View::ScrollBar& b) const {
    if (!b.shown) return;
    fill(b.x, b.top, px(6), b.height, s.scrollbarColor);
    fill(b.x, b.thumbTop, px(6), b.thumbHeight, s.thumbColor);
}

void Pen::clipped(float viewHeight) const {
    const Rect R = contentRect(e);
    device.pushClip(R.x, R.y, R.width, viewHeight);
    // The same rectangle is used twice: the device's clip cuts pixels, while drawClipped uses its
    // copy to skip children wholly outside. The two must stay equal, or children that should show
    // could be dropped.
    view.drawClipped(device, e, {R.x, R.y, R.width, viewHeight});
    device.popClip();
}

} // namespace

void View::drawKind(render::Device& device, Element& e, const Style& s) {
    // The box goes first because everything after it is painted over it.
    drawBox(device, e, s);
    const Pen pen{*this, device, e, s};
    Children children = Children::Draw;
    const std::string_view k = e.kind;
    if (k == "window") {
        pen.window();
    } else if (k == "canvas") {
        drawCanvas(device, e, s);
    } else if (k == "painting") {
        drawPainting(device, e);
        children = Children::Skip;
    } else if (k == "cooldown") {
        drawCooldown(device, e, s);
    } else if (k == "gauge") {
        drawGauge(device, e, s);
    } else if (k == "globe") {
        drawGlobe(device, e, s);
        children = Children::Skip;
    } else if (k == "twisty") {
        pen.twisty();
    } else if (k == "th") {
        pen.header();
    } else if (k == "label" || k == "button") {
        pen.labelOrButton();
    } else if (k == "check") {
        children = pen.check();
    } else if (k == "radio") {
        pen.radio();
    } else if (k == "combo") {
        pen.combo();
        children = Children::Skip;
    } else if (k == "separator") {
        pen.separator();
        children = Children::Skip;
    } else if (k == "menuitem") {
        pen.menuItem();
    } else if (k == "slider") {
        pen.slider();
    } else if (k == "tabs") {
        pen.tabs();
    } else if (k == "input") {
        drawInput(device, e, s);
        // Comes after drawInput has popped its clip, which would otherwise cut off an icon in the
        // padding.
        pen.inputIcon();
    } else if (k == "mapview") {
        if (drawHooks.drawWorld) drawHooks.drawWorld(device, contentRect(e));
    } else if (k == "minimap" || k == "worldmap") {
        if (drawHooks.drawMinimap) drawHooks.drawMinimap(device, e, contentRect(e), minimapGrid(e));
    } else if (k == "image" || k == "icon") {
        pen.image();
    } else if (k == "sprite" || k == "slot") {
        pen.slot();
    } else if (k == "scroll") {
        pen.clipped(e.viewHeight);
        // The bar is drawn after the content and outside its clip, so rows cannot cover it.
        pen.bar(scrollBarOf(e, scale_));
        children = Children::Skip;
    } else if (k == "list") {
        // Without list data the view height is 0, which leaves no area to show rows in, and no bar
        // is drawn.
        pen.clipped(e.list ? e.list->viewHeight : 0);
        if (e.list) pen.bar(listBarOf(e, *e.list, scale_));
        children = Children::Skip;
    }
    // For tabs this draws the pages; drawElement passes over those not shown.
    if (children == Children::Draw)
        for (ElementPtr& c : e.children) drawElement(device, *c);
}

} // namespace kr::ui
