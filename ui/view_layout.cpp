// Layout: every shown root is styled and measured bottom-up, placed by its
// kind (windows, toasts, menus, the tooltip, docked and plain roots) and
// arranged top-down: columns and rows with gaps, growing children, justify
// and align; grids, lists, scroll areas, stacks and tabs.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

constexpr std::int32_t kMaxColumns = 4096;
constexpr std::int32_t kMaxLines = 10000;

bool isOneOf(std::string_view kind, std::initializer_list<std::string_view> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Kinds whose arranging places no children.
bool isLeafKind(std::string_view kind) {
    return isOneOf(kind,
                   {"label",     "button",  "spacer",   "sprite", "slot",     "image",    "icon",
                    "mapview",   "minimap", "worldmap", "check",  "slider",   "radio",    "combo",
                    "separator", "th",      "canvas",   "gauge",  "cooldown", "painting", "globe"});
}

struct Size {
    float w = 0, h = 0;
};

} // namespace

// The passes, kept out of the view's header.
struct Layouter {
    View& v;

    float px(float k) const { return v.scaled(k); }
    const text::Font* fontOf(const Element& e) const {
        return v.sizedFont(e.style.fontName, e.style.fontSize);
    }
    float lineHeight(const Element& e) const {
        const text::Font* f = fontOf(e);
        return f ? float(f->lineHeight) : px(16);
    }

    Size textSize(Element& e);
    Size imageSize(const Element& e);
    Size gridSize(Element& e);
    Size listSize(Element& e);
    Size scrollSize(Element& e);
    Size tabsSize(Element& e);
    Size stackSize(Element& e);
    Size flowSize(Element& e);
    Size checkSize(Element& e);
    Size radioSize(Element& e);
    Size comboSize(Element& e);
    Size content(Element& e);
    void measure(Element& e);

    void flow(Element& e);
    void grid(Element& e);
    void list(Element& e);
    void scrollArea(Element& e);
    void tabs(Element& e);

    void placeWindow(Element& root, bool changed);
    void placeToast(Element& root);
    void placeTooltip(Element& root);
    void placeRoot(Element& root, bool changed);
};

Size Layouter::textSize(Element& e) {
    const text::Font* font = fontOf(e);
    if (!font) return {};
    const Style& s = e.style;
    float w = s.width >= 0 ? s.width : s.maxWidth;
    if (w < 0 && e.parent && e.parent->kind == "tooltip") w = px(320);
    if (w >= 0) w = std::max(w - s.paddingRight - s.paddingLeft, 1.0f);
    const assets::UiImage* icon = v.iconOf(e);
    float advance = icon ? v.iconAdvance(e, *icon) : 0;
    if (icon) w = w > 0 ? std::max(w - advance, 1.0f) : 0;
    if (!(e.has("wrap") || e.has("ellipsis")) || w <= 0) w = 0;
    const TextBlock& block = v.textBlock(e, *font, w);
    Size out;
    for (const TextLine& line : block.lines) out.w = std::max(out.w, line.width);
    out.h = float(std::max<std::size_t>(block.lines.size(), 1)) * float(font->lineHeight);
    if (icon) {
        out.w += advance;
        out.h = std::max(out.h, float(icon->height));
    }
    return out;
}

Size Layouter::imageSize(const Element& e) {
    const std::string* src = e.attributes.find("src");
    const assets::UiImage* pic = v.assets.image && src ? v.assets.image(*src) : nullptr;
    if (!pic) return {};
    float w = float(e.has("strip") ? pic->height : pic->width), h = float(pic->height);
    const Style& s = e.style;
    if (s.width >= 0 && s.height < 0 && w > 0) return {w, std::round(h * s.width / w)};
    if (s.height >= 0 && s.width < 0 && h > 0) return {std::round(w * s.height / h), h};
    return {w, h};
}

Size Layouter::gridSize(Element& e) {
    std::int32_t columns = clampToInt32(std::floor(e.number("columns", 4)), 1, kMaxColumns, 4);
    Size cell;
    std::int64_t count = 0;
    if (e.list) {
        if (Element* t = e.list->rowTemplate.get()) {
            v.applyStyle(*t, &e.style);
            measure(*t);
            cell = {t->measuredWidth, t->measuredHeight};
        }
        count = e.list->length;
    } else {
        for (ElementPtr& c : e.children) {
            if (!c->shown) continue;
            measure(*c);
            cell.w = std::max(cell.w, c->measuredWidth);
            cell.h = std::max(cell.h, c->measuredHeight);
            ++count;
        }
    }
    std::int64_t rows = (count + columns - 1) / columns;
    float gap = e.style.gap;
    Size out;
    out.w = float(columns - 1) * gap + float(columns) * cell.w;
    out.h = rows ? float(rows - 1) * gap + float(rows) * cell.h : 0;
    return out;
}

Size Layouter::listSize(Element& e) {
    Size row;
    if (e.list && e.list->rowTemplate) {
        Element& t = *e.list->rowTemplate;
        v.applyStyle(t, &e.style);
        measure(t);
        row = {t.measuredWidth, t.measuredHeight};
    }
    float rowHeight = e.has("row-height") ? px(e.number("row-height", 0)) : row.h;
    rowHeight = std::max(rowHeight, 1.0f);
    if (e.list) e.list->rowHeight = rowHeight;
    std::int32_t rows = clampToInt32(e.number("rows", 6), 1, kMaxLines, 6);
    return {px(6) + row.w + px(4), float(rows) * rowHeight};
}

Size Layouter::scrollSize(Element& e) {
    float widest = 0, total = 0;
    int n = 0;
    for (ElementPtr& c : e.children) {
        if (!c->shown) continue;
        measure(*c);
        widest = std::max(widest, c->measuredWidth);
        total += c->measuredHeight;
        ++n;
    }
    e.contentHeight = total + float(std::max(n - 1, 0)) * e.style.gap;
    return {widest + px(6) + px(4), px(160)};
}

Size Layouter::tabsSize(Element& e) {
    std::int32_t active = v.selectedTab(e);
    float widest = 0, tallest = 0;
    for (std::size_t i = 0; i < e.children.size(); ++i) {
        Element& c = *e.children[i];
        c.shown = std::int32_t(i) + 1 == active;
        measure(c);
        widest = std::max(widest, c.measuredWidth);
        tallest = std::max(tallest, c.measuredHeight);
    }
    float titles = 0;
    for (const Rect& r : v.tabRects(e)) titles += r.width;
    return {std::max(widest, titles), tallest + v.tabStripHeight(e)};
}

Size Layouter::stackSize(Element& e) {
    if (e.list) v.showRows(e, 0, e.list->length);
    Size out;
    for (ElementPtr& c : e.children) {
        if (!c->shown) continue;
        measure(*c);
        if (c->attribute("at") == "fill") continue;
        out.w = std::max(out.w, c->measuredWidth);
        out.h = std::max(out.h, c->measuredHeight);
    }
    return out;
}

Size Layouter::flowSize(Element& e) {
    if (e.list) v.showRows(e, 0, e.list->length);
    bool vertical = e.isVertical();
    float along = 0, across = 0;
    int n = 0;
    for (ElementPtr& c : e.children) {
        if (!c->shown) continue;
        measure(*c);
        along += vertical ? c->measuredHeight : c->measuredWidth;
        across = std::max(across, vertical ? c->measuredWidth : c->measuredHeight);
        ++n;
    }
    along += float(std::max(n - 1, 0)) * e.style.gap;
    return vertical ? Size{across, along} : Size{along, across};
}

Size Layouter::checkSize(Element& e) {
    const text::Font* font = fontOf(e);
    float h = font ? float(font->lineHeight) : px(16);
    float box = e.style.switchStyle ? px(36) : std::round(h * 0.8f);
    const std::string& text = v.displayText(e);
    Size out{box + (font && !text.empty() ? font->width(text) + px(6) : 0), h};
    if (e.style.switchStyle) out.h = std::max(out.h, px(20));
    return out;
}

Size Layouter::radioSize(Element& e) {
    const text::Font* font = fontOf(e);
    float h = font ? float(font->lineHeight) : px(16);
    const std::string& text = v.displayText(e);
    return {std::round(h * 0.8f) + (font && !text.empty() ? font->width(text) + px(6) : 0), h};
}

Size Layouter::comboSize(Element& e) {
    const text::Font* font = fontOf(e);
    float pad = px(8) + px(10);
    if (!font) return {pad, 0};
    float widest = font->width(e.attribute("placeholder"));
    for (const ElementPtr& c : e.children) {
        if (c->kind != "option") continue;
        const std::string& t = c->has("text") ? c->attribute("text") : c->attribute("value");
        widest = std::max(widest, font->width(t));
    }
    return {widest + pad, float(font->lineHeight)};
}

Size Layouter::content(Element& e) {
    std::string_view k = e.kind;
    if (k == "label" || k == "button" || k == "th") return textSize(e);
    if (k == "input")
        return {px(160),
                lineHeight(e) * float(clampToInt32(e.number("lines", 1), 1, kMaxLines, 1))};
    if (k == "sprite") {
        float side = px(e.number("size", 32));
        return {side, side};
    }
    if (k == "slot") return {px(32), px(32)};
    if (k == "mapview") return {px(320), px(240)};
    if (k == "minimap") return {px(160), px(160)};
    if (k == "worldmap" || k == "globe") return {px(480), px(320)};
    if (k == "image" || k == "icon") return imageSize(e);
    if (k == "grid") return gridSize(e);
    if (k == "list") return listSize(e);
    if (k == "scroll") return scrollSize(e);
    if (k == "check") return checkSize(e);
    if (k == "radio") return radioSize(e);
    if (k == "combo") return comboSize(e);
    if (k == "separator") return {0, px(7)};
    if (k == "painting") return {px(320), px(180)};
    if (k == "canvas") return {px(200), px(100)};
    if (k == "gauge" || k == "cooldown") {
        // Its children lie over the meter; they do not make it larger.
        for (ElementPtr& c : e.children)
            if (c->shown) measure(*c);
        return e.flag("bar") ? Size{px(120), px(6)} : Size{px(48), px(48)};
    }
    if (k == "stack") return stackSize(e);
    if (k == "twisty") return {0, px(16)};
    if (k == "slider") return {px(160), px(16)};
    if (k == "tabs") return tabsSize(e);
    if (k == "spacer") return {};
    return flowSize(e);
}

void Layouter::measure(Element& e) {
    Size c = content(e);
    const Style& s = e.style;
    float w = c.w + s.paddingLeft + s.paddingRight;
    float h = c.h + s.paddingTop + s.paddingBottom;
    if (std::string_view(e.kind) == "window") {
        const text::Font* title = v.sizedFont(s.titleFontName, s.titleFontSize);
        float titleWidth = title ? title->width(e.attribute("title")) : 0;
        w = std::max(w, px(16) + titleWidth + px(24));
        h += v.titleHeight(e);
    }
    float width = s.width >= 0 ? s.width : (s.maxWidth >= 0 && s.maxWidth < w ? s.maxWidth : w);
    float height = s.height >= 0 ? s.height : h;
    e.measuredWidth = std::max(s.minWidth, width);
    e.measuredHeight = std::max(s.minHeight, height);
}

void Layouter::flow(Element& e) {
    const Style& s = e.style;
    float x = e.box.x + s.paddingLeft, y = e.box.y + s.paddingTop;
    float w = e.box.width - s.paddingX(), h = e.box.height - s.paddingY();
    if (e.kind == "window") {
        float t = v.titleHeight(e);
        y += t;
        h -= t;
    }
    bool vertical = e.isVertical();
    float mainSize = vertical ? h : w, crossSize = vertical ? w : h;
    float sum = 0;
    int n = 0, growing = 0;
    for (const ElementPtr& c : e.children) {
        if (!c->shown) continue;
        sum += vertical ? c->measuredHeight : c->measuredWidth;
        ++n;
        growing += c->has("grow");
    }
    float free = std::max(mainSize - (sum + float(std::max(n - 1, 0)) * s.gap), 0.0f);
    float pos = 0;
    if (!growing && s.justify == Placement::Center) pos = free / 2;
    if (!growing && s.justify == Placement::End) pos = free;
    float share = growing ? free / float(growing) : 0;
    for (ElementPtr& cp : e.children) {
        Element& c = *cp;
        if (!c.shown) continue;
        float along = (vertical ? c.measuredHeight : c.measuredWidth) + (c.has("grow") ? share : 0);
        float measuredCross = vertical ? c.measuredWidth : c.measuredHeight;
        float cross = measuredCross, offset = 0;
        switch (s.align) {
        case Placement::Stretch:
            if (std::string_view(c.kind) != "label") cross = crossSize;
            break;
        case Placement::Center:
            offset = (crossSize - measuredCross) / 2;
            break;
        case Placement::End:
            offset = crossSize - measuredCross;
            break;
        default:
            break;
        }
        if (vertical)
            v.arrange(c, x + offset, y + pos, cross, along);
        else
            v.arrange(c, x + pos, y + offset, along, cross);
        pos += along + s.gap;
    }
    if (e.kind == "table") v.alignTableHeader(e);
}

void Layouter::grid(Element& e) {
    if (e.list) v.showRows(e, 0, e.list->length);
    std::int32_t columns = clampToInt32(std::floor(e.number("columns", 4)), 1, kMaxColumns, 4);
    Size cell;
    for (const ElementPtr& c : e.children) {
        if (!c->shown) continue;
        cell.w = std::max(cell.w, c->measuredWidth);
        cell.h = std::max(cell.h, c->measuredHeight);
    }
    const Style& s = e.style;
    std::int64_t k = 0;
    for (ElementPtr& c : e.children) {
        if (!c->shown) continue;
        float col = float(k % columns), row = float(k / columns);
        v.arrange(*c, e.box.x + s.paddingLeft + (cell.w + s.gap) * col,
                  e.box.y + s.paddingTop + (cell.h + s.gap) * row, cell.w, cell.h);
        ++k;
    }
}

void Layouter::list(Element& e) {
    if (!e.list) return;
    ListState& l = *e.list;
    const Style& s = e.style;
    l.viewHeight = std::max(e.box.height - s.paddingY(), 0.0f);
    float content = float(l.length) * l.rowHeight;
    float rowWidth = e.box.width - s.paddingX();
    if (l.viewHeight < content) rowWidth -= px(4) + px(6);
    float largest = std::max(content - l.viewHeight, 0.0f);
    if (e.has("tail") && l.stickToEnd)
        l.scroll = largest;
    else
        l.scroll = std::clamp(l.scroll, 0.0f, largest);
    std::int32_t first = clampToInt32(std::floor(l.scroll / l.rowHeight), 0, l.length, 0);
    if (first >= l.length) {
        v.showRows(e, 0, 0);
        return;
    }
    float into = l.scroll - float(first) * l.rowHeight;
    std::int32_t count =
        clampToInt32(std::ceil((into + l.viewHeight) / l.rowHeight), 0, l.length - first, 0);
    v.showRows(e, first, count);
    std::int32_t i = 0;
    for (ElementPtr& c : e.children) {
        if (!c->shown) continue;
        v.arrange(*c, e.box.x + s.paddingLeft,
                  e.box.y + s.paddingTop + float(i) * l.rowHeight - into, rowWidth, l.rowHeight);
        ++i;
    }
}

void Layouter::scrollArea(Element& e) {
    const Style& s = e.style;
    e.viewHeight = std::max(e.box.height - s.paddingY(), 0.0f);
    float childWidth = e.box.width - s.paddingX();
    if (e.contentHeight > e.viewHeight) childWidth -= px(6) + px(4);
    e.scroll = std::clamp(e.scroll, 0.0f, std::max(e.contentHeight - e.viewHeight, 0.0f));
    float y = std::floor(e.box.y + s.paddingTop - e.scroll);
    for (ElementPtr& c : e.children) {
        if (!c->shown) continue;
        float w = c->kind == "label" ? std::min(c->measuredWidth, childWidth) : childWidth;
        v.arrange(*c, e.box.x + s.paddingLeft, y, w, c->measuredHeight);
        y += c->measuredHeight + s.gap;
    }
}

void Layouter::tabs(Element& e) {
    const Style& s = e.style;
    float strip = v.tabStripHeight(e);
    for (ElementPtr& c : e.children) {
        if (!c->shown) continue;
        v.arrange(*c, e.box.x + s.paddingLeft, e.box.y + s.paddingTop + strip,
                  e.box.width - s.paddingX(), e.box.height - s.paddingY() - strip);
    }
}

void Layouter::placeWindow(Element& root, bool changed) {
    float W = v.layoutWidth_, H = v.layoutHeight_;
    float w = root.measuredWidth, h = root.measuredHeight;
    float& x = root.windowX;
    float& y = root.windowY;
    if (!root.placed) {
        x = root.has("x") ? px(root.number("x", 0)) : (W - w) / 2;
        y = root.has("y") ? px(root.number("y", 0)) : (H - h) / 2;
        float px0 = 0, py0 = 0;
        if (root.has("remember") && v.hooks.placeOf && v.hooks.placeOf(root, px0, py0)) {
            x = px(px0);
            y = px(py0);
        }
        root.placed = true;
    }
    if (changed) {
        x = std::floor(std::max(std::min(x, std::max(W - w, 0.0f)), 0.0f));
        y = std::floor(std::max(std::min(y, std::max(H - h, 0.0f)), 0.0f));
    }
    float right = std::max(W - px(40), 0.0f);
    x = x > right ? right : std::max(x, px(40) - w);
    float bottom = std::max(H - v.titleHeight(root), 0.0f);
    y = y > bottom ? bottom : std::max(y, 0.0f);
    v.arrange(root, x, y, w, h);
}

void Layouter::placeToast(Element& root) {
    float y = v.layoutHeight_ - px(72);
    auto self = std::find_if(v.toasts.begin(), v.toasts.end(),
                             [&](const View::Toast& t) { return t.root == &root; });
    if (self != v.toasts.end())
        for (auto it = self + 1; it != v.toasts.end(); ++it)
            if (it->root) y -= px(6) + it->root->measuredHeight;
    float x = std::floor((v.layoutWidth_ - root.measuredWidth) / 2);
    v.arrange(root, x, y - root.measuredHeight, root.measuredWidth, root.measuredHeight);
}

void Layouter::placeTooltip(Element& root) {
    const View::Interaction& in = v.interaction;
    float w = root.measuredWidth, h = root.measuredHeight;
    float x = in.tooltipX + px(14), y = in.tooltipY + px(20);
    if (x + w > v.layoutWidth_ - px(4)) x = in.tooltipX - w - px(6);
    if (y + h > v.layoutHeight_ - px(4)) y = in.tooltipY - h - px(6);
    v.arrange(root, std::floor(std::max(x, px(4))), std::floor(std::max(y, px(4))), w, h);
}

void Layouter::placeRoot(Element& root, bool changed) {
    if (root.has("dock")) return v.placeDocked(root);
    if (root.kind == "window") return placeWindow(root, changed);
    if (root.kind == "toast") return placeToast(root);
    if (root.kind == "tooltip") return placeTooltip(root);
    if (root.kind == "menu") {
        for (std::size_t i = 0; i < v.menus.size(); ++i)
            if (v.menus[i].root == &root) v.placeMenu(i, root.measuredWidth, root.measuredHeight);
        return;
    }
    v.arrange(root, px(root.number("x", 0)), px(root.number("y", 0)), root.measuredWidth,
              root.measuredHeight);
}

void View::setScreenSize(float width, float height) {
    layoutWidth_ = width;
    layoutHeight_ = height;
    dirty_ = true;
}

void View::layout(float width, float height) {
    bool changed = layoutCount_ == 0 || width != layoutWidth_ || height != layoutHeight_ ||
                   scale_ != layoutScale_;
    layoutWidth_ = width;
    layoutHeight_ = height;
    layoutScale_ = scale_;
    Layouter l{*this};
    // Every root is measured before any is placed, so that a toast can stack
    // above the newer toasts whatever their order in the stack.
    for (std::size_t i = 0; i < roots_.size(); ++i) {
        Element& root = *roots_[i];
        if (!root.shown) continue;
        applyStyle(root, nullptr);
        l.measure(root);
    }
    for (std::size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i]->shown) l.placeRoot(*roots_[i], changed);
    dirty_ = false;
    ++layoutCount_;
}

void View::measure(Element& element) { Layouter{*this}.measure(element); }

void View::arrange(Element& e, float x, float y, float width, float height) {
    e.box = {std::floor(x), std::floor(y), std::floor(width), std::floor(height)};
    Layouter l{*this};
    std::string_view k = e.kind;
    if (k == "list") return l.list(e);
    if (k == "grid") return l.grid(e);
    if (k == "input") return ensureCaretVisible(e);
    if (k == "scroll") return l.scrollArea(e);
    if (k == "gauge" || k == "cooldown") return arrangeStack(e);
    if (isLeafKind(k) || e.keepsChildren()) return;
    if (k == "stack") return arrangeStack(e);
    if (k == "tabs") return l.tabs(e);
    l.flow(e);
}

void View::placeDocked(Element& root) {
    float W = layoutWidth_, H = layoutHeight_;
    float w = root.measuredWidth, h = root.measuredHeight;
    const std::string& dock = root.attribute("dock");
    if (dock == "fill") return arrange(root, 0, 0, W, H);
    if (!root.placed) {
        root.windowX = scaled(float(root.strictNumber("x", 0)));
        root.windowY = scaled(float(root.strictNumber("y", 0)));
        float px0 = 0, py0 = 0;
        if (root.has("remember") && hooks.placeOf && hooks.placeOf(root, px0, py0)) {
            root.placed = true;
            root.windowX = scaled(px0);
            root.windowY = scaled(py0);
        }
    }
    auto along = [&](std::string_view first, std::string_view second, float screen, float size,
                     float offset) {
        if (dock.find(first) != std::string::npos) return offset;
        if (dock.find(second) != std::string::npos) return screen - size - offset;
        return (screen - size) / 2 + offset;
    };
    float x = along("left", "right", W, w, root.windowX);
    float y = along("top", "bottom", H, h, root.windowY);
    x = std::clamp(x, 0.0f, std::max(W - w, 0.0f));
    y = std::clamp(y, 0.0f, std::max(H - h, 0.0f));
    arrange(root, x, y, w, h);
}

void View::arrangeStack(Element& stack) {
    const Style& s = stack.style;
    float bx = stack.box.x + s.paddingLeft, by = stack.box.y + s.paddingTop;
    float bw = stack.box.width - s.paddingX(), bh = stack.box.height - s.paddingY();
    for (ElementPtr& cp : stack.children) {
        Element& c = *cp;
        if (!c.shown) continue;
        const std::string& at = c.attribute("at");
        if (at == "fill") {
            arrange(c, bx, by, bw, bh);
            continue;
        }
        float w = c.measuredWidth, h = c.measuredHeight;
        auto place = [&](std::string_view first, std::string_view second, float b, float size,
                         float extent) {
            if (at.find(first) != std::string::npos) return b;
            if (at.find(second) != std::string::npos) return b + extent - size;
            return b + (extent - size) / 2;
        };
        float x = place("left", "right", bx, w, bw) + scaled(float(c.strictNumber("dx", 0)));
        float y = place("top", "bottom", by, h, bh) + scaled(float(c.strictNumber("dy", 0)));
        arrange(c, x, y, w, h);
    }
}

std::int32_t View::selectedTab(const Element& tabs) const {
    std::int32_t count = std::max<std::int32_t>(std::int32_t(tabs.children.size()), 1);
    return clampToInt32(tabs.number("selected", 1), 1, count, 1);
}

float View::tabStripHeight(const Element& tabs) const {
    const text::Font* f = sizedFont(tabs.style.fontName, tabs.style.fontSize);
    return (f ? float(f->lineHeight) : scaled(16)) + scaled(10);
}

std::vector<Rect> View::tabRects(const Element& tabs) const {
    const text::Font* f = sizedFont(tabs.style.fontName, tabs.style.fontSize);
    std::vector<Rect> out;
    float x = tabs.box.x + tabs.style.paddingLeft, y = tabs.box.y + tabs.style.paddingTop;
    float h = tabStripHeight(tabs);
    for (const ElementPtr& c : tabs.children) {
        float w = (f ? f->width(c->attribute("title")) : 0) + scaled(20);
        out.push_back({x, y, w, h});
        x += w;
    }
    return out;
}

} // namespace kr::ui
