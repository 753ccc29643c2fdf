// The pointer and key handling behind View::handleEvent, one event at a
// time: the gestures (pan, slider, window move, item drag, thumbs, text
// selection) held in the view's interaction state, and the hand-over to the
// controls' own operations.
#pragma once

#include "ui/view.hpp"

namespace kr::ui {

struct Input {
    explicit Input(View& v) : view(v), unloadsAtStart_(v.unloadCount()) {}

    bool handle(const app::InputEvent& event);

    View& view;

  private:
    // Emits the element's handler attribute; false when a module was
    // unloaded meanwhile (the element may be gone).
    bool emit(Element& element, std::string_view attribute);
    Element* underPointer(float x, float y, Element** root);
    void dropFocus();
    void moveDock(Element& root, float x, float y);
    // Starts moving a window grabbed at (x, y).
    void grab(Element& root, float x, float y);
    void setDropTarget(Element* target);

    bool move(float x, float y);
    bool pan(float x, float y);
    bool dragMove(float x, float y);
    void hoverAndTooltip(float x, float y, Element* under);
    bool leftDown(float x, float y, std::uint8_t modifiers);
    bool pressControl(Element& element, float x, float y);
    bool pressMap(Element& element, float x, float y);
    bool pressList(Element& list, Element* under);
    bool leftUp(float x, float y);
    bool endMove();
    bool drop(float x, float y);
    bool rightDown(float x, float y);
    bool wheel(float x, float y, std::int32_t steps);
    bool keyDown(const app::InputEvent& event);
    bool character(const app::InputEvent& event);

    // The controls' parts (input_controls.cpp).
    bool pressBars(Element* under, Element* list, float x, float y);
    bool pressInput(Element& input, float x, float y, std::uint8_t modifiers);
    bool sliderDrag(float x);
    bool thumbDrag(float y);
    bool selectTo(float x, float y);
    void selectTab(Element& tabs, std::int32_t page);
    bool sortBy(Element& header);
    bool openCombo(Element& combo);
    void toggleCheck(Element& check);
    void chooseRadio(Element& radio);
    void toggleTreeRow(Element& list, Element& row);
    // Selects a clicked row (its "on:select" runs); false when a module
    // was unloaded meanwhile.
    bool selectRow(Element& list, std::int32_t row);
    bool wheelSlider(Element& slider, std::int32_t steps);
    bool wheelScroll(Element& under, std::int32_t steps);
    bool focusedKey(Element& focus, const app::InputEvent& event);
    void typeText(Element& input, std::string_view text);

    std::uint64_t unloadsAtStart_;
};

} // namespace kr::ui
