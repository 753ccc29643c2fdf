// State changes of tabs, check boxes and sliders: each writes its new value
// back to the bound data and fires the element's on:change.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kr::ui {

namespace {

bool shownWithAncestors(const Element& e) {
    for (const Element* x = &e; x; x = x->parent)
        if (!x->shown) return false;
    return true;
}

// "%.0f" for a whole number below 1e15 in magnitude, else "%g".
std::string sliderText(double value) {
    // The buffer is ample: a whole number here has at most 15 digits and a sign. Other values keep
    // six significant digits, so 1234567.5 becomes "1.23457e+06".
    char buf[32];
    bool whole = value == std::floor(value) && std::fabs(value) < 1e15;
    auto r = whole ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0)
                   : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

} // namespace

void View::selectTab(Element& tabs, std::int32_t page) {
    // Choosing the page already showing does nothing, unless the attribute is not set yet: then
    // the choice is still stored and reported.
    if (page == selectedTab(tabs) && tabs.has("selected")) return;
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, page);
    std::string text(buf, r.ptr);
    tabs.attributes.set("selected", text);
    // Only the selected page shows; a focus on another page goes.
    std::int32_t shownPage = selectedTab(tabs);
    // Pages count from 1, so the first child is page 1.
    for (std::size_t i = 0; i < tabs.children.size(); ++i)
        tabs.children[i]->shown = std::int32_t(i) + 1 == shownPage;
    // This must follow the loop above, as it tests the new shown flags. The whole parent chain
    // counts, because the focus may lie deep inside a hidden page.
    if (interaction.focus && !shownWithAncestors(*interaction.focus)) dropFocus();
    dirty_ = true;
    Written w;
    w.kind = Written::Kind::Number;
    w.number = page;
    w.text = std::move(text);
    notifyWritten(tabs, "selected", w);
    emitHandler(tabs.attribute("on:change"), tabs);
}

void View::toggleCheck(Element& check) {
    check.on = !check.on;
    dirty_ = true;
    Written w;
    w.kind = Written::Kind::Truth;
    w.truth = check.on;
    notifyWritten(check, "on", w);
    emitHandler(check.attribute("on:change"), check);
}

View::SliderRange View::sliderRange(const Element& slider) const {
    SliderRange r;
    r.min = slider.number("min", 0);
    r.max = slider.number("max", 100);
    // Reversed limits are swapped because std::clamp below requires the lower bound first.
    if (r.min > r.max) std::swap(r.min, r.max);
    // A negative step becomes 0, which turns snapping off.
    r.step = std::max(double(slider.number("step", 1)), 0.0);
    r.value = std::clamp(double(slider.number("value", float(r.min))), r.min, r.max);
    return r;
}

Rect View::sliderTrack(const Element& slider) const {
    const Style& s = slider.style;
    // The track is inset by half a knob at each end, so the knob stays inside the padding. At
    // scale 1 a 200 by 20 box without padding has a 12 pixel knob and a track 188 wide starting at
    // 6. The minimum width of 1 keeps the division in sliderAt valid.
    float knob = std::max(std::min(slider.box.height, scaled(12)), 6.0f);
    return {slider.box.x + s.paddingLeft + knob / 2, slider.box.y + s.paddingTop,
            std::max(slider.box.width - s.paddingX() - knob, 1.0f),
            slider.box.height - s.paddingY()};
}

void View::sliderAt(Element& slider, float x) {
    Rect track = sliderTrack(slider);
    double along = std::clamp(double(x - track.x) / double(track.width), 0.0, 1.0);
    // NaN passes through the clamp, so it needs its own check.
    if (!std::isfinite(along)) along = 0;
    SliderRange r = sliderRange(slider);
    setSliderValue(slider, r.min + (r.max - r.min) * along);
}

void View::setSliderValue(Element& slider, double value) {
    if (!std::isfinite(value)) return;
    SliderRange r = sliderRange(slider);
    // Steps count from the minimum, not from 0: with minimum 1 and step 5, 7.9 snaps to 6. The
    // clamp comes after snapping, since rounding can overshoot: from 0 to 10 by 4, the value 10
    // snaps to 12 and is brought back to 10.
    if (r.step > 0) value = r.min + r.step * roundHalfAway((value - r.min) / r.step);
    value = std::clamp(value, r.min, r.max);
    // Small drags within one step end here, so on:change fires only when the value changes or was
    // never set.
    if (value == r.value && slider.has("value")) return;
    std::string text = sliderText(value);
    slider.attributes.set("value", text);
    dirty_ = true;
    Written w;
    w.kind = Written::Kind::Number;
    w.number = value;
    w.text = std::move(text);
    notifyWritten(slider, "value", w);
    emitHandler(slider.attribute("on:change"), slider);
}

} // namespace kr::ui
