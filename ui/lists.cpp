// Lists and scroll areas: the keys of a focused list, selecting and
// scrolling rows, following the end, scroll bar geometry, and the searches
// that find the list, scroll area or list row around an element.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

// At scale 1 the length passes unchanged; other scales round to a whole number, halves away from
// zero: 6 at 1.25 is 7.5 and becomes 8.
float barLength(float length, float scale) {
    return scale == 1.0f ? length : float(roundHalfAway(double(length) * scale));
}

// The bar of content C in a visible height V scrolled by S, at the right edge
// inside the element's padding.
View::ScrollBar barOf(const Element& e, float C, float V, float S, float scale) {
    View::ScrollBar bar;
    bar.height = V;
    // Content less than or equal to half a unit taller than the view gets no bar. Past this line C
    // - V is above 0 and V is positive, so the divisions below have nonzero divisors.
    if (V + 0.5f >= C || V <= 0) return bar;
    bar.shown = true;
    const Style& s = e.style;
    bar.x = e.box.x + e.box.width - s.paddingRight - barLength(6, scale);
    bar.top = e.box.y + s.paddingTop;
    // The thumb takes the view's share of the bar: V 100 of C 400 gives 25. For C 1000 the share
    // is 10, raised to 18 at scale 1 so that it stays big enough to grab.
    bar.thumbHeight = std::max(std::floor(V * V / C), barLength(18, scale));
    bar.range = C - V;
    // Maps a scroll of 0 to range onto the free part of the bar. With V 100, C 400 and a thumb of
    // 25, S 150 gives 150 / 300 * 75 = 37.5, floored to 37 below the top.
    bar.thumbTop = std::floor(S / bar.range * (V - bar.thumbHeight)) + bar.top;
    return bar;
}

// Negative when the rows do not fill the view: 3 rows of 20 in a view of 100 give -40. Callers
// that set a scroll from it must raise it to 0.
float largestScroll(const ListState& l) { return float(l.length) * l.rowHeight - l.viewHeight; }

} // namespace

// Strips only the space character, not tabs. The result points into the caller's text, so it lives
// no longer than that.
std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

Element* listAncestor(Element* e) {
    for (; e; e = e->parent)
        if (e->list && e->is("list")) return e;
    return nullptr;
}

Element* scrollAncestor(Element* e) {
    for (; e; e = e->parent)
        if (e->is("scroll")) return e;
    return nullptr;
}

// The search starts at the element itself, so a row passed in is its own answer.
Element* listRowOf(Element* e) {
    for (; e; e = e->parent)
        if (e->rowIndex > 0 && e->parent && e->parent->list) return e;
    return nullptr;
}

bool View::atEnd(const Element& e) { return !e.list || e.list->stickToEnd; }

bool View::updateStick(ListState& l) {
    // One unit of slack keeps a scroll that is a fraction short counted as the end.
    l.stickToEnd = l.scroll >= largestScroll(l) - 1;
    return l.stickToEnd;
}

View::ScrollBar View::listBarOf(const Element& list, const ListState& l, float scale) const {
    return barOf(list, float(l.length) * l.rowHeight, l.viewHeight, l.scroll, scale);
}

View::ScrollBar View::scrollBarOf(const Element& scroll, float scale) const {
    return barOf(scroll, scroll.contentHeight, scroll.viewHeight, scroll.scroll, scale);
}

// Rows count from 1, and a row out of range is clamped, so callers may pass targets such as 0 or
// length + 1.
void View::selectRow(Element& list, std::int32_t row, RowPick pick) {
    if (!list.list || list.list->length <= 0) return;
    ListState& l = *list.list;
    row = std::clamp(row, 1, l.length);
    // Only a key pick scrolls, and just far enough: row 6 of height 20 ends at 120, so a view of
    // 100 at scroll 0 moves to 20.
    if (pick == RowPick::Key) {
        float top = float(row - 1) * l.rowHeight;
        if (top < l.scroll)
            l.scroll = top;
        else if (top + l.rowHeight > l.scroll + l.viewHeight)
            l.scroll = top + l.rowHeight - l.viewHeight;
        updateStick(l);
    }
    dirty_ = true;
    // A key that stays on the selected row, such as Down on the last one, emits nothing; other
    // picks emit again for the same row.
    if (row == l.selected && pick == RowPick::Key) return;
    l.selected = row;
    emitHandler(list.attribute("on:select"), list);
}

bool View::scrollList(Element& list, float distance) {
    if (!list.list) return true;
    ListState& l = *list.list;
    float largest = largestScroll(l);
    // A distance that is NaN would pass through the clamp and stay in the scroll, so it counts as
    // 0, as infinities do.
    float moved = l.scroll + (std::isfinite(distance) ? distance : 0.0f);
    l.scroll = std::clamp(moved, 0.0f, std::max(largest, 0.0f));
    // Compares with the unraised limit, so a list shorter than its view is at the end at scroll 0.
    l.stickToEnd = l.scroll >= largest - 1;
    dirty_ = true;
    return l.stickToEnd;
}

void View::scrollToEnd(Element& list) {
    if (!list.list) return;
    ListState& l = *list.list;
    l.stickToEnd = true;
    l.scroll = std::max(largestScroll(l), 0.0f);
    dirty_ = true;
}

float View::scrollBy(Element& scroll, float distance) {
    float moved = scroll.scroll + (std::isfinite(distance) ? distance : 0.0f);
    scroll.scroll =
        std::clamp(moved, 0.0f, std::max(scroll.contentHeight - scroll.viewHeight, 0.0f));
    dirty_ = true;
    return scroll.scroll;
}

bool View::listKey(Element& list, const KeyPress& key) {
    if (!list.list) return true;
    ListState& l = *list.list;
    // A page is the whole rows that fit: 105 / 20 gives 5. A view lower than one row still moves
    // by 1.
    std::int32_t page =
        std::max(clampToInt32(std::floor(l.viewHeight / l.rowHeight), 0, 1 << 30, 0), 1);
    std::int32_t target = 0;
    switch (key.code) {
    case vk::kTab:
        focusNext(key.shift());
        return true;
    case vk::kEnter:
        if (l.selected >= 1) emitHandler(list.attribute("on:activate"), list);
        return true;
    // Escape gives up the focus and is the one key reported as not used.
    case vk::kEscape:
        list.focused = false;
        dropFocus();
        return false;
    case vk::kPageUp:
        target = l.selected - page;
        break;
    case vk::kPageDown:
        target = l.selected == 0 ? page : l.selected + page;
        break;
    case vk::kEnd:
        target = l.length;
        break;
    case vk::kHome:
        target = 1;
        break;
    case vk::kUp:
        target = l.selected == 0 ? 1 : l.selected - 1;
        break;
    case vk::kDown:
        target = l.selected + 1;
        break;
    default:
        return true; // used, so that typing in a list never reaches the game
    }
    // The targets above may lie outside the list; selectRow clamps them and ignores an empty list.
    selectRow(list, target, RowPick::Key);
    return true;
}

} // namespace kr::ui
