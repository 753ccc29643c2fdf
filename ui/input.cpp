// The interface's input entry: presses, moves and releases become clicks,
// right clicks, item drags between slots, window moves, map pans and globe
// drags, hover and tooltip candidates; the wheel, keys and typed characters
// reach the control under the pointer or the focus. Handlers run module
// code that may unload any module: after an emit, an element held from
// before is touched only while the view's unload count is unchanged.
#include "ui/input.hpp"

#include "app/input_event.hpp"
#include "ui/numbers.hpp"
#include "ui/thing.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

using app::EventType;

// Cells one pan step moves at most, so that the tiles it makes stay in range.
constexpr std::int32_t kMostCells = 1 << 24;

// The larger of the two axis distances, not the straight line: a move by 3 and 4 is 4 apart, so
// the thresholds form a square around the press.
float apart(float x, float y, float fromX, float fromY) {
    return std::max(std::fabs(x - fromX), std::fabs(y - fromY));
}

bool isControl(const Element& e) {
    return e.is("button") || e.is("slot") || e.is("check") || e.is("slider") || e.is("radio") ||
           e.is("combo") || e.isSortHeader();
}

} // namespace

// The result tells the caller whether elements it held before the call may still be used. On false
// it must return without touching them, the emitting element included.
bool Input::emit(Element& e, std::string_view attribute) {
    const std::uint64_t before = view.unloadCount();
    std::string handler = e.attribute(attribute); // the element may go with its module
    view.emitHandler(handler, e);
    return view.unloadCount() == before;
}

// Text selection ends with the focus, since a later move would otherwise still extend the
// selection in an input that has lost it.
void Input::dropFocus() {
    View::Interaction& in = view.interaction;
    if (!in.focus) return;
    in.focus->focused = false;
    in.focus = in.selecting = nullptr;
    in.caretBlinkOrigin = view.now();
    view.markDirty();
}

void Input::moveDock(Element& root, float x, float y) { view.moveWindow(root, x, y); }

// The grab is taken against the window's top-left on the screen: a docked
// root's offsets count from its anchor edge, and its moves ask for a top-left.
void Input::grab(Element& root, float x, float y) {
    View::Interaction& in = view.interaction;
    const bool docked = root.has("dock");
    in.movingRoot = &root;
    // The grab is the pointer's offset inside the window. Grabbed at 130 with the window at 100 it
    // is 30, and a move to 150 then puts the window at 120.
    in.grabX = x - (docked ? root.box.x : root.windowX);
    in.grabY = y - (docked ? root.box.y : root.windowY);
}

Element* Input::underPointer(float x, float y, Element** rootOut) {
    bool onTitle = false, onClose = false;
    Element* root = view.hitTest(x, y, onTitle, onClose);
    if (rootOut) *rootOut = root;
    // Over a title bar the root is still reported but the element is null, so nothing beneath the
    // bar is hovered or dropped on.
    return root && !onTitle ? view.elementAt(*root, x, y) : nullptr;
}

bool Input::handle(const app::InputEvent& ev) {
    View::Interaction& in = view.interaction;
    const bool pointer = ev.type == EventType::PointerMove || ev.type == EventType::ButtonDown ||
                         ev.type == EventType::ButtonUp || ev.type == EventType::Wheel;
    if (ev.type == EventType::KeyDown || ev.type == EventType::ButtonDown ||
        ev.type == EventType::Wheel) {
        view.dismissPopup();
        // The present candidate is noted as done by the press, key or wheel; hoverAndTooltip
        // clears the note once the candidate changes.
        in.tooltipDone = in.tooltipCandidate;
    }
    // Recorded before the menus see the event, so the last pointer position is current even when a
    // menu takes it.
    if (pointer) {
        in.lastPointerX = float(ev.x);
        in.lastPointerY = float(ev.y);
    }
    if (!view.menus.empty() && view.menuEvent(ev)) return true;
    const float x = float(ev.x), y = float(ev.y);
    switch (ev.type) {
    case EventType::PointerMove:
        return move(x, y);
    case EventType::ButtonDown:
        if (ev.code == 0) return leftDown(x, y, ev.modifiers);
        if (ev.code == 1) return rightDown(x, y);
        return false;
    case EventType::ButtonUp:
        if (ev.code == 0) return leftUp(x, y);
        if (ev.code == 1) return view.covers(x, y);
        return false;
    case EventType::Wheel:
        return wheel(x, y, ev.code);
    case EventType::KeyDown:
        return keyDown(ev);
    case EventType::KeyUp:
        // With a focus set, key releases are taken like the presses, except F1 to F24, which
        // keyDown passes on too.
        return in.focus && !(ev.code >= app::key::kF1 && ev.code <= app::key::kF24);
    case EventType::Character:
        return character(ev);
    default:
        return false;
    }
}

// Pointer move.

bool Input::pan(float x, float y) {
    View::Interaction& in = view.interaction;
    Element& e = *in.panElement;
    if (!in.panMoved) {
        // Below the threshold panLastX and panLastY stay at the press point, so the first real
        // step covers the whole distance from the press and no pixels are lost. A release before
        // that counts as a click in leftUp.
        if (!(apart(x, y, in.panPressX, in.panPressY) > view.scaled(4))) return true;
        in.panMoved = true;
        if (e.is("globe")) view.startGlobeDrag(e, in.panPressX, in.panPressY);
    }
    if (e.is("globe")) {
        view.dragGlobe(e, x, y);
        return true;
    }
    const View::MinimapGrid grid = view.minimapGrid(e);
    // Whole cells are taken out and the remainder is kept for the next move. With 8 pixels per
    // cell, two moves of 5 leave 5 and then 10: the second pans one cell and keeps 2. Truncation
    // treats both directions alike, so -10 pans one cell the other way and keeps -2.
    in.panRestX += x - in.panLastX;
    in.panRestY += y - in.panLastY;
    in.panLastX = x;
    in.panLastY = y;
    const float p = float(grid.pixelsPerCell);
    const float sx = std::trunc(in.panRestX / p), sy = std::trunc(in.panRestY / p);
    if (sx != 0 || sy != 0) {
        in.panRestX -= sx * p;
        in.panRestY -= sy * p;
        // The sign is turned because the map follows the pointer: dragging right by one cell gives
        // a panX of minus tilesPerCell. Both values are set before the handler runs, and the
        // element is not touched after it.
        e.map.panX = -clampToInt32(sx, -kMostCells, kMostCells, 0) * grid.tilesPerCell;
        e.map.panY = -clampToInt32(sy, -kMostCells, kMostCells, 0) * grid.tilesPerCell;
        emit(e, "on:pan");
    }
    return true;
}

// Keeps the target flag on one element at most, the one in dropTarget, by clearing the old one
// before the new one is stored.
void Input::setDropTarget(Element* target) {
    View::Interaction& in = view.interaction;
    if (target == in.dropTarget) return;
    if (in.dropTarget) in.dropTarget->target = false;
    if (target) target->target = true;
    in.dropTarget = target;
    view.markDirty();
}

bool Input::dragMove(float x, float y) {
    View::Interaction& in = view.interaction;
    Element& source = *in.dragSource;
    in.pointerX = x;
    in.pointerY = y;
    const float moved = apart(x, y, in.pressX, in.pressY);
    const bool ghost = &source == &view.dragGhost();
    // A slot marked "nodrag" in a movable docked root serves as a handle for the root. The grab is
    // taken at the press point, not here, so the window makes up the distance already moved. The
    // drag source is cleared so that no item gesture is left once the move ends.
    if (!in.dragging && !ghost && source.flag("nodrag") && moved > view.scaled(5)) {
        Element& root = source.root();
        if (root.has("dock") && root.flag("movable")) {
            in.dragSource = nullptr;
            grab(root, in.pressX, in.pressY);
            moveDock(root, x - in.grabX, y - in.grabY);
        }
        return true;
    }
    // Until the threshold is passed the gesture may still be a click. A slot whose thing has id 0
    // never starts a drag, so releasing over it stays a click however far the pointer went.
    if (!in.dragging && moved > view.scaled(4) && view.thingOf(source).id != 0 &&
        !source.flag("nodrag")) {
        in.dragging = true;
        view.markDirty();
    }
    if (in.dragging) {
        Element* el = underPointer(x, y, nullptr);
        // The source itself is no target, and leaving a valid slot clears the mark, because a null
        // result is passed on as well.
        setDropTarget(el && el->is("slot") && el != &source && el->acceptsDrop() ? el : nullptr);
    }
    return true;
}

void Input::hoverAndTooltip(float x, float y, Element* el) {
    View::Interaction& in = view.interaction;
    // An enabled control is hovered itself; for anything else the hover goes to the list row
    // around it, if there is one.
    if (el && isControl(*el) && !el->disabled)
        view.setHover(el);
    else
        view.setHover(listRowOf(el));
    // The enter and leave handlers may have unloaded the element's module.
    if (el && view.unloadCount() != unloadsAtStart_) el = underPointer(x, y, nullptr);
    const bool globe = el && el->is("globe");
    // A globe is its own candidate while one of its pins is hovered.
    Element* candidate =
        globe ? (view.globeOf(*el).hovered != -1 ? el : nullptr) : view.tooltipOwner(el);
    if (candidate != in.tooltipCandidate) {
        view.dismissPopup();
        in.tooltipCandidate = candidate;
        in.tooltipSince = view.now();
        in.tooltipDone = nullptr;
        in.tooltipX = x;
        in.tooltipY = y;
    } else if (!in.tooltip) {
        in.tooltipX = x;
        in.tooltipY = y;
    }
    if (!globe) return;
    view.pointGlobe(*el, x, y);
    const std::int32_t pin = view.globeHitAt(*el, x, y);
    // Going from one pin to another leaves the candidate the same globe, so the check above sees
    // no change. The popup, the start time and the position are therefore reset here for each
    // change of pin.
    Globe& state = view.globeOf(*el);
    if (pin == state.hovered) return;
    state.hovered = pin;
    view.dismissPopup();
    in.tooltipCandidate = pin == -1 ? nullptr : el;
    in.tooltipDone = nullptr;
    in.tooltipSince = view.now();
    in.tooltipX = x;
    in.tooltipY = y;
}

// A running gesture gets the move before any hover work, in the same order of precedence for each
// event; hover and tooltips stand still meanwhile. Without a gesture the move is taken if a root
// is under the pointer or a button is held down.
bool Input::move(float x, float y) {
    View::Interaction& in = view.interaction;
    if (in.panElement) return pan(x, y);
    if (in.sliderDrag) return sliderDrag(x);
    if (in.movingRoot) {
        Element& root = *in.movingRoot;
        if (root.has("dock")) {
            moveDock(root, x - in.grabX, y - in.grabY);
        } else {
            // An undocked window takes its new top-left directly; a docked one has to go through
            // moveWindow, as its offsets count from an anchor edge.
            root.windowX = x - in.grabX;
            root.windowY = y - in.grabY;
            view.markDirty();
        }
        return true;
    }
    if (in.dragSource) return dragMove(x, y);
    if (in.thumbScroll || in.thumbList) return thumbDrag(y);
    if (in.selecting) return selectTo(x, y);
    Element* root = nullptr;
    Element* el = underPointer(x, y, &root);
    hoverAndTooltip(x, y, el);
    return root != nullptr || in.pressed != nullptr;
}

// Left button.

bool Input::leftDown(float x, float y, std::uint8_t modifiers) {
    View::Interaction& in = view.interaction;
    bool onTitle = false, onClose = false;
    Element* root = view.hitTest(x, y, onTitle, onClose);
    // A press beside every root gives up the focus and is reported as not taken.
    if (!root) {
        dropFocus();
        return false;
    }
    view.raise(*root);
    if (onClose) {
        view.closeWindow(*root);
        return true;
    }
    if (onTitle) {
        grab(*root, x, y);
        return true;
    }
    Element* el = view.elementAt(*root, x, y);
    Element* list = listAncestor(el);
    // Bars come before the disabled check and before any control, so a disabled element under a
    // bar does not block scrolling, and a press on a bar never reaches a row beneath it.
    if (pressBars(el, list, x, y)) return true;
    if (el && !el->disabled) {
        if (pressControl(*el, x, y)) return true;
        if (pressMap(*el, x, y)) return true;
        if (el->is("slot")) {
            // The press only arms the gesture: dragMove turns it into a drag past the threshold,
            // and drop emits the click if that never happened.
            in.dragSource = el;
            in.dragging = false;
            in.pressX = in.pointerX = x;
            in.pressY = in.pointerY = y;
            return true;
        }
    }
    // A movable docked root has no need of a title bar: it can be grabbed anywhere but on these
    // four kinds. Inputs are excluded so that the press gets on to pressInput below.
    if (root->has("dock") && root->flag("movable") &&
        (!el || !(el->is("button") || el->is("input") || el->is("check") || el->is("slider")))) {
        grab(*root, x, y);
        return true;
    }
    if (el && el->is("input") && !el->disabled) return pressInput(*el, x, y, modifiers);
    if (list) return pressList(*list, el);
    view.setFocus(nullptr);
    return true;
}

bool Input::pressControl(Element& el, float x, float y) {
    View::Interaction& in = view.interaction;
    if (el.is("slider")) {
        view.setFocus(nullptr);
        in.sliderDrag = &el;
        return sliderDrag(x);
    }
    if (el.is("tabs")) {
        const std::vector<Rect> rects = view.tabRects(el);
        // Pages count from 1, so the second rectangle selects page 2. A press between the tabs is
        // taken but selects nothing.
        for (std::size_t i = 0; i < rects.size(); ++i)
            if (rects[i].contains(x, y)) selectTab(el, std::int32_t(i + 1));
        return true;
    }
    if (el.isSortHeader()) return sortBy(el);
    if (el.is("combo")) {
        view.setFocus(nullptr);
        return openCombo(el);
    }
    if (el.is("button") || el.is("check") || el.is("radio")) {
        // Nothing is emitted yet. leftUp acts only if the release is still inside the box, so
        // sliding off cancels the click.
        in.pressed = &el;
        el.pressed = true;
        view.markDirty();
        return true;
    }
    return false;
}

bool Input::pressMap(Element& el, float x, float y) {
    View::Interaction& in = view.interaction;
    if (el.is("worldmap") || el.is("globe")) {
        view.setFocus(nullptr);
        // A press on the world map's padding is taken without starting a pan, so its release gives
        // no click either.
        if (el.is("worldmap") && !contentRect(el).contains(x, y)) return true;
        in.panElement = &el;
        in.panMoved = false;
        in.panPressX = in.panLastX = x;
        in.panPressY = in.panLastY = y;
        in.panRestX = in.panRestY = 0;
        return true;
    }
    // A minimap acts on the press, while a world map or globe waits for the release to tell a
    // click from a pan. The cell is looked up first, ahead of the handler.
    if (el.is("minimap")) {
        view.setFocus(nullptr);
        if (!contentRect(el).contains(x, y)) return true;
        view.mapCellAt(el, x, y);
        emit(el, "on:click");
        return true;
    }
    return false;
}

bool Input::pressList(Element& list, Element* el) {
    View::Interaction& in = view.interaction;
    view.setFocus(&list);
    // Climbs from the hit element to the direct child of this list that has a row index above 0.
    // Row stays null on empty space, where the press only sets the focus.
    Element* row = el;
    while (row && !(row->rowIndex > 0 && row->parent == &list)) row = row->parent;
    if (list.disabled) return true;
    if (row && list.list->tree && el && el->is("twisty") && el->has("branch")) {
        toggleTreeRow(list, *row);
        return true;
    }
    if (!row) return true;
    const std::int32_t index = row->rowIndex;
    const bool again = in.lastClickElement == &list && in.lastClickRow == index &&
                       view.now() - in.lastClickTime < 0.4;
    // The view's state is settled before any handler runs.
    in.lastClickElement = &list;
    in.lastClickRow = index;
    // After a double click the time is set far back, so a third quick click starts a new pair
    // instead of activating again.
    in.lastClickTime = again ? -10.0 : view.now();
    // Both clicks select, and the second one then activates. If the select handler unloaded a
    // module the list may be gone, so the activation is left out.
    if (!selectRow(list, index)) return true;
    if (again) emit(list, "on:activate");
    return true;
}

bool Input::leftUp(float x, float y) {
    View::Interaction& in = view.interaction;
    if (in.panElement) {
        Element& e = *in.panElement;
        // The gesture is cleared before any handler runs, as the handler may unload the element
        // that panElement points to.
        in.panElement = nullptr;
        if (in.panMoved) {
            if (e.is("globe")) view.releaseGlobe(e);
            return true;
        }
        if (!e.shown) return true;
        // The press point is used, not the release point, since the pointer may have drifted
        // within the threshold. A click that clickGlobe takes does not reach the globe's own
        // handler.
        if (e.is("globe") && view.clickGlobe(e, in.panPressX, in.panPressY)) return true;
        if (e.is("worldmap")) view.mapCellAt(e, in.panPressX, in.panPressY);
        emit(e, "on:click");
        return true;
    }
    if (in.sliderDrag) {
        in.sliderDrag = nullptr;
        return true;
    }
    if (in.movingRoot) return endMove();
    if (in.dragSource) return drop(x, y);
    if (in.thumbList || in.selecting || in.thumbScroll) {
        in.thumbList = in.selecting = in.thumbScroll = nullptr;
        return true;
    }
    if (in.pressed) {
        Element& e = *in.pressed;
        e.pressed = false;
        // Both marks of the press are undone before the handler runs; nothing touches the element
        // after it.
        in.pressed = nullptr;
        view.markDirty();
        if (!e.shown || !e.box.contains(x, y)) return true;
        if (e.is("check"))
            toggleCheck(e);
        else if (e.is("radio"))
            chooseRadio(e);
        else
            emit(e, "on:click");
        return true;
    }
    return view.covers(x, y);
}

bool Input::endMove() {
    View::Interaction& in = view.interaction;
    Element& root = *in.movingRoot;
    in.movingRoot = nullptr;
    // A pending layout is run first, so that the offsets reported below are those it leaves
    // behind.
    if (view.dirty()) view.layout(view.layoutWidth(), view.layoutHeight());
    if (root.has("remember") && view.hooks.placed) {
        const float s = view.scale();
        // Offsets are reported free of the scale: 300 at a scale of 1.5 is passed on as 200.
        view.hooks.placed(root, std::round(root.windowX / s), std::round(root.windowY / s));
    }
    return true;
}

bool Input::drop(float x, float y) {
    View::Interaction& in = view.interaction;
    Element& source = *in.dragSource;
    // Target and drag state are copied first, because the next steps clear them. The hooks then
    // run with no gesture left in the interaction state.
    Element* target = in.dropTarget;
    const bool dragging = in.dragging;
    setDropTarget(nullptr);
    in.dragSource = nullptr;
    in.dragging = false;
    view.markDirty();
    if (!dragging) {
        // A ghost released without a drag is no click, and the release is reported as not taken.
        if (&source == &view.dragGhost()) return false;
        if (source.box.contains(x, y)) emit(source, "on:click");
        return true;
    }
    if (target) {
        if (view.hooks.dropped) view.hooks.dropped(source, *target);
        return true;
    }
    // Only a release clear of every root counts as outside. One over the interface but not on a
    // valid slot just ends the drag.
    if (!view.covers(x, y) && view.hooks.droppedOutside) view.hooks.droppedOutside(source, x, y);
    return true;
}

// Right button and wheel.

bool Input::rightDown(float x, float y) {
    bool onTitle = false, onClose = false;
    Element* root = view.hitTest(x, y, onTitle, onClose);
    if (!root) return false;
    if (onTitle) return true;
    Element* el = view.elementAt(*root, x, y);
    if (!el) return true;
    // With no module unloaded the search goes on, so a slot inside a list row can run its own
    // handler and then the row's.
    if ((el->is("slot") || el->is("button")) && !el->disabled && !emit(*el, "on:rightclick"))
        return true;
    // The nearest row of a list with a right-click handler (its own, or its table's).
    for (Element* r = el; r && r->parent; r = r->parent) {
        Element& list = *r->parent;
        if (!list.is("list")) continue;
        Element* owner = list.has("on:rightclick") ? &list : nullptr;
        if (!owner && list.parent && list.parent->is("table") && list.parent->has("on:rightclick"))
            owner = list.parent;
        if (!owner) continue;
        const std::uint64_t before = view.unloadCount();
        // The handler text comes from the list or table but is emitted for the row, which is why
        // emit, which uses one element for both, does not serve here.
        view.emitHandler(std::string(owner->attribute("on:rightclick")), *r);
        if (view.unloadCount() != before) return true;
        break;
    }
    // Checked only after the row search, so a disabled element in a row still lets the row's
    // handler run.
    if (el->disabled) return true;
    if (el->is("globe")) {
        view.pointGlobe(*el, x, y);
        emit(*el, "on:rightclick");
    } else if (View::isMapKind(*el) && contentRect(*el).contains(x, y)) {
        view.mapCellAt(*el, x, y);
        emit(*el, "on:rightclick");
    }
    return true;
}

bool Input::wheel(float x, float y, std::int32_t steps) {
    bool onTitle = false, onClose = false;
    Element* root = view.hitTest(x, y, onTitle, onClose);
    if (!root) return false;
    if (onTitle) return true;
    Element* el = view.elementAt(*root, x, y);
    if (!el) return true;
    if (el->is("slider") && !el->disabled) return wheelSlider(*el, steps);
    if (el->is("globe") && !el->disabled) {
        // Steps are held to 4 either way, so one event zooms by at most 1.28 to the fourth, about
        // 2.68, or its inverse.
        view.zoomGlobeAt(*el, x, y, std::pow(1.28, std::clamp(steps, -4, 4)));
        return true;
    }
    if (View::isMapKind(*el) && !el->disabled && el->has("on:wheel")) {
        el->map.wheelSteps = steps;
        view.mapCellAt(*el, x, y);
        emit(*el, "on:wheel");
        return true;
    }
    return wheelScroll(*el, steps);
}

// Keys and characters.

bool Input::keyDown(const app::InputEvent& ev) {
    View::Interaction& in = view.interaction;
    // Escape cancels an item drag before the focus is looked at, so it works with no focus and
    // does not reach a focused input.
    if (ev.code == app::key::kEscape && in.dragSource && in.dragging) {
        setDropTarget(nullptr);
        in.dragSource = nullptr;
        in.dragging = false;
        view.markDirty();
        return true;
    }
    if (!in.focus || (ev.code >= app::key::kF1 && ev.code <= app::key::kF24)) return false;
    // A focused element may have been hidden through any of its ancestors. The focus is then given
    // up and the key is reported as not taken.
    for (const Element* e = in.focus; e; e = e->parent)
        if (!e->shown) {
            view.setFocus(nullptr);
            return false;
        }
    return focusedKey(*in.focus, ev);
}

bool Input::character(const app::InputEvent& ev) {
    Element* focus = view.interaction.focus;
    if (!focus) return false;
    if (!focus->is("input")) return true;
    const std::uint32_t c = ev.character;
    const bool ctrlOnly = (ev.modifiers & app::kCtrl) && !(ev.modifiers & app::kAlt);
    // Control characters, surrogates and values past the Unicode range are taken but not typed.
    // Ctrl alone marks a shortcut; Ctrl with Alt passes, as AltGr arrives that way on some
    // keyboards.
    if (c < 32 || c == 127 || ctrlOnly || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return true;
    char bytes[4];
    std::size_t n = 0;
    if (c < 0x80) {
        bytes[n++] = char(c);
    } else if (c < 0x800) {
        bytes[n++] = char(0xC0 | (c >> 6));
        bytes[n++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // The character is written as UTF-8. U+20AC takes this branch and gives E2 82 AC: 2 from
        // the top bits, then 02 and 2C as the two groups of six.
        bytes[n++] = char(0xE0 | (c >> 12));
        bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = char(0x80 | (c & 0x3F));
    } else {
        bytes[n++] = char(0xF0 | (c >> 18));
        bytes[n++] = char(0x80 | ((c >> 12) & 0x3F));
        bytes[n++] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[n++] = char(0x80 | (c & 0x3F));
    }
    typeText(*focus, std::string_view(bytes, n));
    return true;
}

bool View::handleEvent(const app::InputEvent& event) {
    // A new Input for each event makes unloadsAtStart_ the count at the start of this event, which
    // hoverAndTooltip compares against.
    Input input{*this};
    return input.handle(event);
}

} // namespace kr::ui
