// Finding elements, keyboard focus, closing windows, hover, the text and
// map queries the application and scripts ask, and the drag of a game item
// picked up in the world.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <cmath>

namespace kr::ui {

namespace {

Element* findIn(Element& e, std::string_view id) {
    if (e.id == id) return &e;
    for (ElementPtr& c : e.children)
        if (Element* hit = findIn(*c, id)) return hit;
    return nullptr;
}

Element* findShownIn(Element& e, std::string_view id, std::int32_t& left) {
    if (!e.shown) return nullptr;
    if (e.id == id && --left == 0) return &e;
    for (ElementPtr& c : e.children)
        if (Element* hit = findShownIn(*c, id, left)) return hit;
    return nullptr;
}

bool shownWithAncestors(const Element& e) {
    for (const Element* x = &e; x; x = x->parent)
        if (!x->shown) return false;
    return true;
}

void focusCandidates(Element& e, std::vector<Element*>& out) {
    if ((e.is("input") || e.is("list")) && !e.disabled && shownWithAncestors(e)) out.push_back(&e);
    if (e.list) return;
    for (ElementPtr& c : e.children) focusCandidates(*c, out);
}

} // namespace

Element* View::find(std::string_view id, std::int32_t module) const {
    for (const ElementPtr& r : roots_) {
        if (module >= 0 && r->module != module) continue;
        if (Element* hit = findIn(*r, id)) return hit;
    }
    return nullptr;
}

Element* View::findShown(std::string_view id, std::int32_t module, std::int32_t count) const {
    if (count <= 0) return nullptr;
    for (const ElementPtr& r : roots_)
        if (r->module == module)
            if (Element* hit = findShownIn(*r, id, count)) return hit;
    return nullptr;
}

void View::setFocus(Element* e) {
    if (e && e->is("table")) {
        Element* list = nullptr;
        for (ElementPtr& c : e->children)
            if (c->is("list")) {
                list = c.get();
                break;
            }
        e = list;
    }
    if (e && (!(e->is("input") || e->is("list")) || e->disabled || !shownWithAncestors(*e)))
        e = nullptr;
    if (e == interaction.focus) return;
    if (interaction.focus) interaction.focus->focused = false;
    interaction.focus = e;
    if (e) e->focused = true;
    interaction.caretBlinkOrigin = now_;
    interaction.selecting = nullptr;
    dirty_ = true;
}

void View::focus(Element& e) {
    setFocus(&e);
    if (interaction.focus != &e || !e.is("input")) return;
    e.anchor = 0;
    e.caret = e.attribute("value").size();
    ensureCaretVisible(e);
}

void View::focusNext(bool backward) {
    Element* current = interaction.focus;
    if (!current) return;
    std::vector<Element*> candidates;
    focusCandidates(current->root(), candidates);
    auto at = std::find(candidates.begin(), candidates.end(), current);
    if (at == candidates.end()) return;
    std::size_t n = candidates.size(), i = std::size_t(at - candidates.begin());
    setFocus(candidates[backward ? (i + n - 1) % n : (i + 1) % n]);
}

bool View::closeTopWindow() {
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
        if ((*it)->is("window") && (*it)->shown) {
            closeWindow(**it);
            return true;
        }
    return false;
}

void View::closeWindow(Element& window) {
    window.shown = false;
    Element* f = interaction.focus;
    if (f && !shownWithAncestors(*f)) {
        f->focused = false;
        interaction.focus = interaction.selecting = nullptr;
        interaction.caretBlinkOrigin = now_;
    }
    setHover(nullptr);
    dirty_ = true;
    if (hooks.emit) hooks.emit("window:close", window);
}

void View::setHover(Element* e) {
    Element* old = interaction.hover;
    if (e == old) return;
    if (old) old->hover = false;
    interaction.hover = e;
    if (e) e->hover = true;
    dirty_ = true;
    // The leave handler may move the hover or unload the module of either.
    const std::uint64_t unloads = unloadCount_;
    if (old) emitHandler(std::string(old->attribute("on:leave")), *old);
    if (e && unloads == unloadCount_ && interaction.hover == e)
        emitHandler(std::string(e->attribute("on:enter")), *e);
}

void View::dismissPopup() {
    Element* tip = interaction.tooltip;
    if (!tip) return;
    interaction.tooltip = nullptr;
    takeRoot(*tip);
    dirty_ = true;
}

bool View::overActive() const {
    for (const Element* x = interaction.hover; x; x = x->parent) {
        for (std::string_view k :
             {"button", "input", "slot", "combo", "option", "check", "radio", "slider"})
            if (x->is(k)) return true;
        if (x->has("on:click")) return true;
    }
    return false;
}

float View::measureText(std::string_view text, const std::string& fontName,
                        std::int32_t size) const {
    int sized = clampToInt32(roundHalfAway(double(size) * scale_), 1, 4096, 1);
    const text::Font* font = sizedFont(fontName, sized);
    return font ? font->width(text) / scale_ : 0.0f;
}

void View::dragItem(std::uint32_t item, std::uint32_t count, float x, float y) {
    dragGhost_.kind = "slot";
    dragGhost_.attributes.set("item", std::to_string(item));
    dragGhost_.attributes.set("count", std::to_string(count));
    float side = scaled(32);
    dragGhost_.box = {x, y, side, side};
    interaction.dragSource = &dragGhost_;
    interaction.dropTarget = nullptr;
    interaction.dragging = false;
    interaction.pressX = interaction.pointerX = x;
    interaction.pressY = interaction.pointerY = y;
}

View::MinimapGrid View::minimapGrid(const Element& map) const {
    MinimapGrid g;
    double cell = 1;
    if (map.is("worldmap")) {
        double zoom = std::clamp(double(map.number("zoom", 1)), 0.125, 8.0);
        int k = clampToInt32(roundHalfAway(std::log2(zoom)), -3, 3, 0);
        g.tilesPerCell = k < 0 ? 1 << -k : 1;
        cell = k > 0 ? double(1 << k) : 1.0;
    } else {
        cell = std::clamp(std::floor(double(map.number("zoom", 2))), 1.0, 8.0);
        g.tilesPerCell = 1;
    }
    if (scale_ != 1.0f) cell = roundHalfAway(cell * scale_);
    g.pixelsPerCell = clampToInt32(cell, 1, 1 << 16, 1);
    const Style& s = map.style;
    float p = float(g.pixelsPerCell);
    g.x = std::floor((map.box.width - s.paddingRight - s.paddingLeft - p) * 0.5f) + s.paddingLeft +
          map.box.x;
    g.y = std::floor((map.box.height - s.paddingBottom - s.paddingTop - p) * 0.5f) + s.paddingTop +
          map.box.y;
    return g;
}

void View::mapCellAt(Element& map, float x, float y) const {
    MinimapGrid g = minimapGrid(map);
    map.map.cellX =
        clampToInt32(std::floor((x - g.x) / float(g.pixelsPerCell)), INT32_MIN, INT32_MAX, 0);
    map.map.cellY =
        clampToInt32(std::floor((y - g.y) / float(g.pixelsPerCell)), INT32_MIN, INT32_MAX, 0);
}

} // namespace kr::ui
