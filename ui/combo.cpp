// Combos and radio groups: a combo's options dropped down as a popup menu
// that it owns, a radio click setting its group's value, and the write-back
// of a picked value into the module's bound data.
#include "ui/expression.hpp"
#include "ui/numbers.hpp"
#include "ui/view.hpp"

namespace kr::ui {

Element* Element::selectedOption() const {
    const std::string* value = attributes.find("value");
    if (!value) return nullptr;
    for (const ElementPtr& c : children)
        if (c->is("option") && c->attribute("value") == *value) return c.get();
    return nullptr;
}

void View::openCombo(Element& combo) {
    const Element* selected = combo.selectedOption();
    std::vector<MenuItem> items;
    for (std::size_t i = 0; i < combo.children.size(); ++i) {
        const Element& c = *combo.children[i];
        if (!c.is("option") || !c.shown) continue;
        MenuItem m;
        m.text = c.has("text") ? c.attribute("text") : c.attribute("value");
        m.disabled = c.disabled;
        m.checked = &c == selected ? 1 : 0;
        m.action = std::int32_t(i + 1);
        items.push_back(std::move(m));
    }
    if (popupMenu(items, combo.box.x, combo.box.y + combo.box.height, combo.root().module) == 0)
        return;
    OpenMenu& level = menus.front();
    level.combo = &combo;
    for (std::size_t i = 0; i < level.items.size(); ++i)
        if (level.items[i].checked == 1) highlightMenuItem(0, level.root->children[i].get());
}

void View::chooseRadio(Element& radio) {
    if (radio.disabled) return;
    const std::string option = radio.attribute("option");
    if (radio.attribute("value") == option) return;
    if (radio.parent) {
        for (ElementPtr& c : radio.parent->children)
            if (c->is("radio")) c->attributes.set("value", option);
    } else {
        radio.attributes.set("value", option);
    }
    dirty_ = true;
    writeValue(radio, option);
    emitHandler(radio.attribute("on:change"), radio);
}

void View::writeValue(Element& element, std::string_view text) {
    // A number only when writing it back and binding it again gives the same
    // text: "01" or "1.50" stay texts, so that their option keeps matching.
    Written w;
    w.kind = Written::Kind::Text;
    w.text = std::string(text);
    double n = 0;
    if (!text.empty() && wholeNumber(text, n) && ExprValue::ofNumber(n).toText() == text) {
        w.kind = Written::Kind::Number;
        w.number = n;
    }
    notifyWritten(element, "value", w);
}

} // namespace kr::ui
