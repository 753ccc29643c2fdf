// The controls' share of the input handling: presses on inputs, scroll bars
// and thumbs, sliders, tabs, checks and list rows, the wheel over sliders
// and scrolled content, and the keys and text that reach the focused input
// or list.
#include "input/input_event.hpp"
#include "ui/input.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

// Whether a press at x lies in the grab zone of a shown bar.
bool onBar(const View& view, const View::ScrollBar& bar, float x) {
    // The zone starts slightly left of the bar to make it easier to grab. It needs no right limit,
    // because the hit test already put x inside the element's box.
    return bar.shown && x >= bar.x - view.scaled(4) * 0.5f;
}

// The scroll offset that puts the thumb under the pointer.
bool thumbScroll(const View::ScrollBar& bar, float y, float grab, float& scroll) {
    // Example: a bar at 100, 200 high, with a thumb of 50 leaves 150 free. A pointer at 185 that
    // grabbed the thumb 10 below its top is at (185 - 10 - 100) / 150 = 0.5, so a range of 600
    // gives 300. A thumb that fills the bar leaves the scroll unchanged.
    const float free = bar.height - bar.thumbHeight;
    if (!(free > 0)) return false;
    scroll = std::clamp((y - grab - bar.top) / free, 0.0f, 1.0f) * bar.range;
    return true;
}

} // namespace

// The list's bar is tried before that of a scroll around it. A press on the thumb starts a drag,
// remembering how far below the thumb's top it was; a press above or below it pages by one bar
// height.
bool Input::pressBars(Element* el, Element* list, float x, float y) {
    View::Interaction& in = view.interaction;
    if (list) {
        const View::ScrollBar bar = view.listBarOf(*list, *list->list, view.scale());
        if (onBar(view, bar, x)) {
            view.setFocus(list);
            if (y >= bar.thumbTop && y < bar.thumbTop + bar.thumbHeight) {
                in.thumbList = list;
                in.thumbGrab = y - bar.thumbTop;
            } else {
                view.scrollList(*list, y < bar.thumbTop ? -bar.height : bar.height);
            }
            return true;
        }
    }
    if (Element* scroll = scrollAncestor(el)) {
        const View::ScrollBar bar = view.scrollBarOf(*scroll, view.scale());
        if (onBar(view, bar, x)) {
            if (y >= bar.thumbTop && y < bar.thumbTop + bar.thumbHeight) {
                in.thumbScroll = scroll;
                in.thumbGrab = y - bar.thumbTop;
            } else {
                view.scrollBy(*scroll, y < bar.thumbTop ? -bar.height : bar.height);
            }
            return true;
        }
    }
    return false;
}

bool Input::pressInput(Element& e, float x, float y, std::uint8_t modifiers) {
    View::Interaction& in = view.interaction;
    // The old focus has to be read before setFocus replaces it; the Shift check below depends on
    // it.
    const Element* before = in.focus;
    view.setFocus(&e);
    const std::size_t at = view.caretAt(e, x, y);
    // The second quick click selects the whole text. It does not start a selection drag, since the
    // next small move would shrink the selection again, and the time set back makes a third click
    // a single one.
    if (in.lastClickElement == &e && view.now() - in.lastClickTime < 0.4) {
        e.anchor = 0;
        e.caret = e.attribute("value").size();
        in.lastClickTime = -10;
    } else {
        e.caret = at;
        // Shift+click in the focused input extends the selection.
        if (!(before == &e && (modifiers & input::kShift))) e.anchor = at;
        in.selecting = &e;
        in.lastClickElement = &e;
        in.lastClickTime = view.now();
    }
    in.caretBlinkOrigin = view.now();
    view.ensureCaretVisible(e);
    view.markDirty();
    return true;
}

bool Input::sliderDrag(float x) {
    view.sliderAt(*view.interaction.sliderDrag, x);
    return true;
}

bool Input::thumbDrag(float y) {
    View::Interaction& in = view.interaction;
    if (Element* scroll = in.thumbScroll) {
        thumbScroll(view.scrollBarOf(*scroll, view.scale()), y, in.thumbGrab, scroll->scroll);
    } else if (Element* list = in.thumbList; list && list->list) {
        // The stick state is updated only when the offset was really set, which thumbScroll
        // refuses for a list with nothing to scroll.
        ListState& l = *list->list;
        if (thumbScroll(view.listBarOf(*list, l, view.scale()), y, in.thumbGrab, l.scroll))
            View::updateStick(l);
    }
    view.markDirty();
    return true;
}

bool Input::selectTo(float x, float y) {
    View::Interaction& in = view.interaction;
    Element& input = *in.selecting;
    // Only the caret follows the pointer; the anchor stays where pressInput put it, and the text
    // between them is the selection.
    input.caret = view.caretAt(input, x, y);
    view.ensureCaretVisible(input);
    in.caretBlinkOrigin = view.now();
    view.markDirty();
    return true;
}

void Input::selectTab(Element& tabs, std::int32_t page) { view.selectTab(tabs, page); }

// Sorting by a header cell, combo lists, radio choices and branches are the
// table's, the combo's, the radio group's and the tree's own operations.
bool Input::sortBy(Element& header) {
    if (!header.disabled) view.sortByHeader(header);
    return true;
}
bool Input::openCombo(Element& combo) {
    if (!combo.disabled) view.openCombo(combo);
    return true;
}
void Input::chooseRadio(Element& radio) { view.chooseRadio(radio); }
void Input::toggleTreeRow(Element& list, Element& row) {
    // The index is copied before the row is selected, because the select handler may do away with
    // the row element. The branch is toggled by index, and only if no module was unloaded.
    const std::int32_t index = row.rowIndex;
    if (selectRow(list, index)) view.toggleTreeRow(list, index, View::TreeToggle::Toggle);
}

void Input::toggleCheck(Element& check) { view.toggleCheck(check); }

bool Input::selectRow(Element& list, std::int32_t row) {
    const std::uint64_t before = view.unloadCount();
    view.selectRow(list, row, View::RowPick::Click);
    return view.unloadCount() == before;
}

bool Input::wheelSlider(Element& slider, std::int32_t steps) {
    const View::SliderRange r = view.sliderRange(slider);
    // Without a step of its own a slider moves by a twentieth of its range: from 0 to 100 that is
    // 5 a notch, so two notches up from 50 ask for 60.
    const double step = r.step > 0 ? r.step : (r.max - r.min) / 20;
    view.setSliderValue(slider, r.value + double(steps) * step);
    return true;
}

bool Input::wheelScroll(Element& under, std::int32_t steps) {
    // Three rows a notch: with rows 20 high, one step up scrolls by -60, towards the top. A list
    // is preferred to a scroll around it.
    if (Element* list = listAncestor(&under))
        view.scrollList(*list, -(list->list->rowHeight * float(steps) * 3));
    else if (Element* scroll = scrollAncestor(&under))
        view.scrollBy(*scroll, -(view.scaled(48) * float(steps)));
    return true;
}

bool Input::focusedKey(Element& focus, const input::InputEvent& ev) {
    const KeyPress key{ev.code, ev.modifiers};
    // The tree gets the key first, and the list's own keys run only if the tree did not take it.
    if (focus.is("list")) return view.treeKey(focus, key) || view.listKey(focus, key);
    return view.editText(focus, key);
}

void Input::typeText(Element& input, std::string_view text) {
    // The change is announced only if the text was really inserted.
    if (view.insertText(input, text)) view.inputChanged(input);
}

} // namespace kr::ui
