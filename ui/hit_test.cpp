// Which root and which element take the pointer: the root hit test with its
// modal rule and window title bars, the element search, the pointer rules
// of "passive" and "through" roots and of stacks, and the hover change.
#include "ui/view.hpp"

#include <algorithm>
#include <array>

namespace kr::ui {

namespace {

// Lists, scrolls, combos and radios are in the stack set below but not here: in a "through" root
// they take the pointer only if a kind named here, paint or a visible gradient turns up on the way
// to the root.
constexpr std::array<std::string_view, 8> kRootTakers = {"slot",   "button",  "input",    "check",
                                                         "slider", "minimap", "worldmap", "globe"};
constexpr std::array<std::string_view, 12> kStackTakers = {
    "slot",   "button",  "input",    "check", "slider", "list",
    "scroll", "minimap", "worldmap", "globe", "combo",  "radio"};

template <std::size_t N>
bool kindIn(const Element& e, const std::array<std::string_view, N>& kinds) {
    return std::find(kinds.begin(), kinds.end(), std::string_view(e.kind)) != kinds.end();
}

// The top byte of a colour is its alpha: 0x01000000 counts as painted, 0x00FFFFFF does not.
bool painted(const Element& e) { return (e.style.background >> 24) != 0; }
bool visibleGradient(const Element& e) {
    return e.style.gradient && (e.style.gradientTop >> 24) != 0;
}

// The circle is inscribed in the box: a box 200 wide and 100 high gives a radius of 50 around its
// centre, so its left and right ends miss.
bool insideRoundMap(const Element& e, float x, float y) {
    const Rect& b = e.box;
    const float r = std::min(b.width, b.height) * 0.5f;
    const float dx = x - (b.x + b.width * 0.5f), dy = y - (b.y + b.height * 0.5f);
    return dx * dx + dy * dy <= r * r;
}

bool outsideViewport(const Element& scroll, float x, float y) {
    const Rect c = contentRect(scroll);
    return x < c.x || y < c.y || x >= c.x + c.width || y >= c.y + scroll.viewHeight;
}

} // namespace

Rect contentRect(const Element& e) {
    const Style& s = e.style;
    return {e.box.x + s.paddingLeft, e.box.y + s.paddingTop,
            e.box.width - s.paddingRight - s.paddingLeft,
            e.box.height - s.paddingTop - s.paddingBottom};
}

Element* View::elementAt(Element& e, float x, float y) const {
    if (!e.shown || !e.box.contains(x, y)) return nullptr;
    if (e.is("minimap") && e.flag("round") && !insideRoundMap(e, x, y)) return nullptr;
    // Children can lie beyond the viewport, so over the padding or past the view height the search
    // ends at the scroll and never reaches a clipped child.
    if (e.is("scroll") && outsideViewport(e, x, y)) return &e;
    if (e.is("stack")) return stackHit(e, x, y);
    // Later siblings are tried first, so where two overlap the last one wins.
    for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
        if (Element* hit = elementAt(**it, x, y)) return hit;
    return &e;
}

// Makes two passes, each from the last layer down. The first returns the deepest element if it or
// an ancestor inside the stack is a control; the second returns the nearest painted box itself.
// With neither, the stack is the hit.
Element* View::stackHit(Element& stack, float x, float y) const {
    // A control in any layer wins over a painted box in a layer above it.
    for (auto it = stack.children.rbegin(); it != stack.children.rend(); ++it) {
        Element* deepest = elementAt(**it, x, y);
        for (Element* up = deepest; up && up != &stack; up = up->parent)
            if (kindIn(*up, kStackTakers)) return deepest;
    }
    for (auto it = stack.children.rbegin(); it != stack.children.rend(); ++it)
        for (Element* up = elementAt(**it, x, y); up && up != &stack; up = up->parent)
            if (painted(*up)) return up;
    return &stack;
}

bool View::rootTakesPointer(Element& root, float x, float y) const {
    if (root.flag("passive")) return false;
    if (!root.flag("through")) return true;
    // The climb includes the root itself, so a plain label on a painted panel counts. Where
    // nothing on the way up qualifies, the point falls through to the roots behind.
    for (Element* up = elementAt(root, x, y); up; up = up->parent) {
        if (kindIn(*up, kRootTakers) || painted(*up) || visibleGradient(*up)) return true;
        if (up == &root) break;
    }
    return false;
}

Element* View::hitTest(float x, float y, bool& onTitle, bool& onClose) const {
    onTitle = onClose = false;
    Element* modal = nullptr;
    for (auto it = roots_.rbegin(); it != roots_.rend() && !modal; ++it)
        if ((*it)->shown && (*it)->is("window") && (*it)->has("modal")) modal = it->get();
    // A modal window takes every point of the screen outside itself.
    if (modal && !modal->box.contains(x, y)) return modal;
    Element* hit = nullptr;
    for (auto it = roots_.rbegin(); it != roots_.rend() && !hit; ++it) {
        Element& r = **it;
        if (!r.shown || (modal && &r != modal) || !r.box.contains(x, y)) continue;
        if (r.is("toast") || r.is("tooltip") || !rootTakesPointer(r, x, y)) continue;
        hit = &r;
    }
    if (hit && hit->is("window") && y < hit->box.y + titleHeight(*hit)) {
        onTitle = true;
        // At scale 1 the close zone is the last 28 units of the title bar: a window at 100 that is
        // 300 wide closes from x = 372 on.
        onClose = x >= hit->box.x + hit->box.width - scaled(16) - scaled(12);
    }
    return hit;
}

bool View::covers(float x, float y) const {
    bool onTitle = false, onClose = false;
    return hitTest(x, y, onTitle, onClose) != nullptr;
}

} // namespace kr::ui
