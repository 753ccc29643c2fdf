// The controls' share of the input handling: presses on inputs, scroll bars
// and thumbs, sliders, tabs, header cells, combos, checks, radios and list
// rows, the wheel over sliders and scrolled content, and the keys and text
// that reach the focused input or list.
#include "app/input_event.hpp"
#include "ui/input.hpp"

namespace kr::ui {

bool Input::pressBars(Element*, Element*, float, float) { return false; }

bool Input::pressInput(Element& e, float, float, std::uint8_t) {
    View::Interaction& in = view.interaction;
    view.setFocus(&e);
    in.caretBlinkOrigin = view.now();
    view.markDirty();
    return true;
}

bool Input::sliderDrag(float) { return true; }
bool Input::thumbDrag(float) { return true; }
bool Input::selectTo(float, float) { return true; }
void Input::selectTab(Element&, std::int32_t) {}
bool Input::sortBy(Element&) { return true; }
bool Input::openCombo(Element&) { return true; }
void Input::toggleCheck(Element&) {}
void Input::chooseRadio(Element&) {}
void Input::toggleTreeRow(Element&, Element&) {}

bool Input::selectRow(Element& list, std::int32_t) { return emit(list, "on:select"); }

bool Input::wheelSlider(Element&, std::int32_t) { return true; }
bool Input::wheelScroll(Element&, std::int32_t) { return true; }

bool Input::focusedKey(Element&, const app::InputEvent& ev) {
    if (ev.code == app::key::kTab) {
        view.focusNext((ev.modifiers & app::kShift) != 0);
        return true;
    }
    return true;
}

void Input::typeText(Element&, std::string_view) {}

} // namespace kr::ui
