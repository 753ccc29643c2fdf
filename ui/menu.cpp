// Popup menus: the element tree of a list of entries, the stack of open
// levels (submenus above their parent), their placement inside the screen
// and the keyboard and pointer handling that every event passes through
// first while a menu is open. Script menus report through menuDone; a
// combo's list picks the combo's option instead.
#include "input/input_event.hpp"
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kr::ui {

namespace {

Element& appendChild(Element& parent, std::string_view kind) {
    return parent.add(Element::make(kind));
}

// An empty width makes a spacer that grows; otherwise it has the fixed width given.
Element& appendSpacer(Element& item, std::string_view width) {
    Element& s = appendChild(item, "spacer");
    if (width.empty())
        s.attributes.set("grow", "");
    else
        s.attributes.set("width", width);
    return s;
}

// Gives -1 when the attribute is missing or is not a number through to its end, such as "12x".
std::int32_t indexOf(const Element& e) {
    const std::string* index = e.attributes.find("index");
    double n = 0;
    if (!index || !wholeNumber(*index, n)) return -1;
    return clampToInt32(n, -1, 1 << 30, -1);
}

} // namespace

// Maps an element back to its entry by the index buildMenu stored. The pointer leads into this
// level's items and must not be used after the level closes.
const View::MenuItem* View::OpenMenu::itemOf(const Element& e) const {
    const std::int32_t i = indexOf(e);
    return i >= 0 && std::size_t(i) < items.size() ? &items[std::size_t(i)] : nullptr;
}

ElementPtr View::buildMenu(const std::vector<MenuItem>& items, std::int32_t module) const {
    ElementPtr root = Element::make("menu");
    root->module = module;
    // If one entry needs the check or submenu column, every entry other than a separator reserves
    // it, so that the texts line up.
    const bool anyChecked =
        std::any_of(items.begin(), items.end(), [](const MenuItem& m) { return m.checked >= 0; });
    const bool anySubmenu = std::any_of(items.begin(), items.end(),
                                        [](const MenuItem& m) { return !m.submenu.empty(); });
    std::string index;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& m = items[i];
        // Separators get an index too, so an index is the position both in items and among the
        // root's children.
        Element& item = appendChild(*root, m.separator ? "separator" : "menuitem");
        index.clear();
        formatNumber(double(i), index);
        item.attributes.set("index", index);
        if (m.separator) continue;
        item.disabled = m.disabled;
        // A negative value means that the entry has no check mark at all; 0 is an unchecked one.
        if (m.checked >= 0) item.attributes.set("checked", m.checked > 0 ? "1" : "0");
        if (!m.submenu.empty()) item.attributes.set("submenu", "");
        if (anyChecked) appendSpacer(item, "18");
        Element& label = appendChild(item, "label");
        label.classes.emplace_back("menu");
        label.attributes.set("text", m.text);
        // The growing spacer takes the free width and pushes the shortcut to the right.
        appendSpacer(item, "");
        if (!m.shortcut.empty()) {
            appendSpacer(item, "24");
            Element& key = appendChild(item, "label");
            key.classes.emplace_back("shortcut");
            key.attributes.set("text", m.shortcut);
            key.attributes.set("plain", "");
        }
        if (anySubmenu) appendSpacer(item, "14");
        // The parts are elements of their own, so each needs the disabled state as well.
        for (ElementPtr& c : item.children) c->disabled = m.disabled;
    }
    return root;
}

// Returns the id under which menuDone later reports, or 0 for an empty list, which leaves an open
// menu alone. A negative x means at the pointer, and y is then ignored.
std::int32_t View::popupMenu(const std::vector<MenuItem>& items, float x, float y,
                             std::int32_t module) {
    if (items.empty()) return 0;
    // The menu already open is closed and reported first, so its hook call comes before the new id
    // is taken.
    closeMenu(MenuReport::Report);
    dismissPopup();
    // Hover, press and slider drag end here, since the events that would finish them go to the
    // menu while it is open.
    setHover(nullptr);
    if (interaction.pressed) {
        interaction.pressed->pressed = false;
        interaction.pressed = nullptr;
    }
    interaction.sliderDrag = nullptr;
    OpenMenu level;
    level.id = menuState.nextId++;
    level.module = module;
    if (x < 0) {
        x = interaction.lastPointerX;
        y = interaction.lastPointerY;
    }
    level.x = x;
    level.y = y;
    level.items = items;
    level.root = &addRoot(buildMenu(items, module));
    menus.push_back(std::move(level));
    // Until armed, releasing a button chooses nothing, so the click that opened the menu cannot
    // pick the entry under it. The pointer's position is kept rather than the menu's, because the
    // distance moved is measured from it.
    menuState.armed = false;
    menuState.openX = interaction.lastPointerX;
    menuState.openY = interaction.lastPointerY;
    dirty_ = true;
    return menus.back().id;
}

// Closes from the top down and keeps the levels below `level`: 0 closes everything, and a number
// not below the count does nothing.
void View::closeMenusFrom(std::size_t level) {
    while (menus.size() > level) {
        OpenMenu& top = menus.back();
        Element* hover = interaction.hover;
        // Must come before takeRoot, while the hovered item still stands in the view's tree.
        if (hover && top.root && hover->parent == top.root) setHover(nullptr);
        if (top.root) takeRoot(*top.root);
        menus.pop_back();
        dirty_ = true;
    }
}

void View::closeMenu(MenuReport report) {
    if (menus.empty()) return;
    // Copied out because closeMenusFrom removes menus[0].
    const std::int32_t module = menus[0].module, id = menus[0].id;
    const bool owned = menus[0].combo != nullptr;
    closeMenusFrom(0);
    menuState.armed = false;
    // Called last, when no level is left, so the hook finds the menu fully closed. The choice 0
    // means nothing was picked; positions count from 1.
    if (report == MenuReport::Report && !owned && hooks.menuDone) hooks.menuDone(module, id, 0);
}

// Searches the top level first, as submenus overlap their parents. Returns the level hit, or -1
// outside all of them; over a separator or the padding the level is valid but item stays null.
std::int32_t View::menuAt(float x, float y, Element*& item) const {
    item = nullptr;
    for (std::size_t i = menus.size(); i-- > 0;) {
        Element* root = menus[i].root;
        if (!root || !root->box.contains(x, y)) continue;
        // Climbs from the element hit, perhaps a label, to the direct child of the root that holds
        // it.
        for (Element* e = elementAt(*root, x, y); e && e != root; e = e->parent)
            if (e->parent == root && e->is("menuitem")) item = e;
        return std::int32_t(i);
    }
    return -1;
}

// A null item clears the whole level's highlight.
void View::highlightMenuItem(std::size_t level, const Element* item) {
    for (ElementPtr& c : menus[level].root->children) {
        const bool on = c.get() == item;
        if (c->hover != on) dirty_ = true;
        c->hover = on;
    }
}

void View::moveMenuHighlight(std::int32_t step) {
    Element& root = *menus.back().root;
    const std::int32_t n = std::int32_t(root.children.size());
    if (n == 0) return;
    // With nothing highlighted the start lies just outside the row: step 1 goes from -1 to 0, and
    // step -1 goes from n to n - 1.
    std::int32_t at = step < 1 ? n : -1;
    for (std::int32_t i = 0; i < n; ++i)
        if (root.children[std::size_t(i)]->hover) at = i;
    for (std::int32_t tries = 0; tries < n; ++tries) {
        // Adding n handles the negative remainder: from 0 of 5 entries, step -1 gives -1, then 4.
        at = ((at + step) % n + n) % n;
        Element& c = *root.children[std::size_t(at)];
        // Separators and disabled entries are passed over. After n tries without a usable one the
        // highlight stays as it was.
        if (c.is("menuitem") && !c.disabled) {
            highlightMenuItem(menus.size() - 1, &c);
            return;
        }
    }
}

void View::openSubmenu(std::size_t level, Element& item) {
    // Already open for this item: repeated pointer moves over it must not rebuild the submenu.
    if (level + 1 < menus.size() && menus[level + 1].parent == &item) return;
    // Closes a neighbour's submenu even when this item turns out to have none.
    closeMenusFrom(level + 1);
    const MenuItem* entry = menus[level].itemOf(item);
    if (!entry || entry->submenu.empty() || item.disabled) return;
    OpenMenu sub;
    // All levels share the id and module of the first, so a choice at any depth reports as one
    // menu.
    sub.id = menus[level].id;
    sub.module = menus[level].module;
    sub.parent = &item;
    sub.level = std::int32_t(level + 1);
    sub.items = entry->submenu;
    sub.root = &addRoot(buildMenu(sub.items, sub.module));
    // May move the levels in memory, so a reference to one of them must not be kept across this
    // call.
    menus.push_back(std::move(sub));
    dirty_ = true;
}

void View::chooseMenuItem(std::size_t level, Element& item) {
    const MenuItem* entry = menus[level].itemOf(item);
    if (!entry || entry->separator || entry->disabled || item.disabled) return;
    if (!entry->submenu.empty()) return openSubmenu(level, item);
    // An entry without an action reports its position from 1, separators counted: the third entry
    // gives 3.
    const std::int32_t choice = entry->action != 0 ? entry->action : indexOf(item) + 1;
    // Read before closing, which removes the levels along with `entry` and `item`; neither may be
    // used after closeMenusFrom.
    const std::int32_t module = menus[0].module, id = menus[0].id;
    Element* combo = menus[0].combo;
    closeMenusFrom(0);
    menuState.armed = false;
    if (combo) {
        // The pick: the combo's child at that position (every child counts).
        if (choice < 1 || std::size_t(choice) > combo->children.size()) return;
        const std::string value = combo->children[std::size_t(choice) - 1]->attribute("value");
        // Picking the current value changes nothing and emits nothing. A combo that has no value
        // yet still takes the pick.
        if (combo->has("value") && combo->attribute("value") == value) return;
        combo->attributes.set("value", value);
        dirty_ = true;
        // The attribute and the written value are both updated before on:change is emitted, so the
        // handler comes after the new value.
        writeValue(*combo, value);
        emitHandler(combo->attribute("on:change"), *combo);
        return;
    }
    if (hooks.menuDone) hooks.menuDone(module, id, choice);
}

void View::placeMenu(std::size_t index, float width, float height) {
    OpenMenu& m = menus[index];
    if (!m.root) return;
    const float W = layoutWidth_, H = layoutHeight_;
    const float g = scaled(4), o = scaled(2);
    float x = m.x, y = m.y;
    if (m.parent && index > 0 && menus[index - 1].root) {
        const Rect& below = menus[index - 1].root->box;
        // Raised by the root's padding, so that the first entry lines up with the parent item.
        y = m.parent->box.y - m.root->style.paddingTop;
        x = below.x + below.width - o;
        // Flips to the left when the right has no room. At scale 1, with W 800, a parent at 600 of
        // width 150 and a submenu of 120, 748 + 120 exceeds 796, so x becomes 600 - 120 + 2 = 482.
        if (x + width > W - g) x = below.x - width + o;
        if (y + height > H - g) y = H - g - height;
    } else if (m.combo) {
        const Rect& c = m.combo->box;
        x = c.x;
        y = c.y + c.height;
        // Goes above the combo only if the list fits there; otherwise it stays below and is pushed
        // up by the limits at the end.
        if (y + height > H - g && c.y - height >= g) y = c.y - height;
        width = std::max(width, c.width);
        if (x + width > W - g) x = W - g - width;
    } else {
        // Flips about the opening point: width 150 at x 700 on a screen of 800 moves to 550.
        if (x + width > W - g) x -= width;
        if (y + height > H - g) y -= height;
    }
    // The limit 0 is applied last, so a menu larger than the screen keeps its top left corner
    // visible.
    y = std::floor(std::max(std::min(y, H - height), 0.0f));
    x = std::floor(std::max(std::min(x, W - width), 0.0f));
    arrange(*m.root, x, y, width, height);
}

// Takes the first entry with this text, lowest level first. `rect` is left untouched when none
// matches, and holds the box of the last placeMenu.
bool View::menuItemRect(std::string_view text, Rect& rect) const {
    for (const OpenMenu& m : menus) {
        if (!m.root) continue;
        for (const ElementPtr& c : m.root->children) {
            const MenuItem* entry = m.itemOf(*c);
            if (entry && !entry->separator && entry->text == text) {
                rect = c->box;
                return true;
            }
        }
    }
    return false;
}

std::vector<std::string> View::menuTexts() const {
    std::vector<std::string> out;
    for (const OpenMenu& m : menus)
        for (const MenuItem& entry : m.items) out.push_back(entry.separator ? "-" : entry.text);
    return out;
}

namespace {

const Element* highlighted(const Element& root) {
    for (const ElementPtr& c : root.children)
        if (c->hover) return c.get();
    return nullptr;
}

} // namespace

// With a menu open, every event type handled here returns true, even when it changes nothing, so
// it goes no further.
bool View::menuEvent(const input::InputEvent& ev) {
    using input::EventType;
    if (menus.empty()) return false;
    const float g = scaled(4);
    const float x = float(ev.x), y = float(ev.y);
    switch (ev.type) {
    case EventType::KeyDown: {
        const std::size_t top = menus.size() - 1;
        Element* item = const_cast<Element*>(highlighted(*menus[top].root));
        // Escape closes one level at a time and finally the menu; Left closes submenus but never
        // the first level.
        if (ev.code == vk::kEscape || (ev.code == vk::kLeft && menus.size() > 1)) {
            if (menus.size() > 1)
                closeMenusFrom(top);
            else if (ev.code == vk::kEscape)
                closeMenu(MenuReport::Report);
        } else if (ev.code == vk::kUp || ev.code == vk::kDown) {
            moveMenuHighlight(ev.code == vk::kUp ? -1 : 1);
        } else if ((ev.code == vk::kRight && item && item->has("submenu")) ||
                   (ev.code == vk::kEnter && item)) {
            // The choice may close all levels and destroy `item`, so only the count is compared
            // afterwards. If it grew, a submenu opened, and its first usable entry is highlighted.
            const std::size_t before = menus.size();
            if (ev.code == vk::kRight)
                openSubmenu(top, *item);
            else
                chooseMenuItem(top, *item);
            if (menus.size() > before) moveMenuHighlight(1);
        }
        return true;
    }
    case EventType::KeyUp:
    case EventType::Character:
    case EventType::Wheel:
        return true;
    case EventType::PointerMove: {
        // Moving more than 4 scaled units along either axis arms the menu, which allows press,
        // drag and release as one gesture.
        if (!menuState.armed &&
            (std::fabs(x - menuState.openX) > g || std::fabs(y - menuState.openY) > g))
            menuState.armed = true;
        Element* item = nullptr;
        const std::int32_t level = menuAt(x, y, item);
        // Off the items nothing changes, so a submenu stays open while the pointer crosses a gap
        // or leaves the menu.
        if (level < 0 || !item) return true;
        const std::size_t l = std::size_t(level);
        // Moving to another item closes the levels above it; the parent of the open submenu keeps
        // its own level but not deeper ones only when reached through openSubmenu.
        if (!(l + 1 < menus.size() && menus[l + 1].parent == item)) closeMenusFrom(l + 1);
        highlightMenuItem(l, item->disabled ? nullptr : item);
        if (!item->disabled && item->has("submenu")) openSubmenu(l, *item);
        return true;
    }
    case EventType::ButtonDown: {
        Element* item = nullptr;
        // A press outside only closes the menu and is used up, so it does not also act on what
        // lies beneath.
        if (menuAt(x, y, item) < 0)
            closeMenu(MenuReport::Report);
        else
            menuState.armed = true;
        return true;
    }
    case EventType::ButtonUp: {
        Element* item = nullptr;
        const std::int32_t level = menuAt(x, y, item);
        if (level >= 0 && item && menuState.armed) chooseMenuItem(std::size_t(level), *item);
        return true;
    }
    default:
        return false;
    }
}

} // namespace kr::ui
