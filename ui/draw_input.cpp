// The text of a text input: selection, value or placeholder, and the
// blinking caret, clipped to the content box. A password input shows one
// mask glyph per character.
#include "ui/view.hpp"

#include <cmath>

namespace kr::ui {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += continuation(c) ? 0 : 1;
    return n;
}

struct Shown {
    std::string_view value;
    std::string masked;
    std::string_view mask;
    bool password = false;

    std::string_view text() const { return password ? std::string_view(masked) : value; }
    // Where an offset of the value lands in the shown text.
    std::size_t offset(std::size_t at) const {
        at = std::min<std::size_t>(at, value.size());
        return password ? characters(value.substr(0, at)) * mask.size() : at;
    }
};

Shown shownOf(const Element& input, const text::Font& font) {
    Shown s;
    s.value = input.attribute("value");
    s.password = input.flag("password");
    if (!s.password) return s;
    s.mask = font.glyph(0x2022) ? std::string_view("\xE2\x80\xA2") : std::string_view("*");
    for (std::size_t i = characters(s.value); i > 0; --i) s.masked += s.mask;
    return s;
}

} // namespace

void View::drawInput(render::Device& device, Element& e, const Style& s) {
    const text::Font* f = sizedFont(s.fontName, s.fontSize);
    if (!f) return;
    const Rect& b = e.box;
    const float x0 = b.x + s.paddingLeft, y0 = b.y + s.paddingTop;
    const float ch = b.height - s.paddingTop - s.paddingBottom;
    const float lh = float(f->lineHeight);
    const float y = std::floor((ch - lh) * 0.5f + y0);
    device.pushClip(x0, y0, b.width - s.paddingRight - s.paddingLeft, ch);
    const Shown shown = shownOf(e, *f);
    const std::string_view text = shown.text();
    const float left = x0 - e.scrollX;
    const auto widthTo = [&](std::size_t valueOffset) {
        return f->width(text.substr(0, shown.offset(valueOffset)));
    };
    if (!text.empty()) {
        if (e.focused && e.caret != e.anchor) {
            const float from = widthTo(std::min(e.caret, e.anchor));
            const float to = widthTo(std::max(e.caret, e.anchor));
            shapeAtlas.fillBox(device, left + from, y, to - from, lh, s.selectionColor,
                               s.selectionColor);
        }
        f->draw(device, left, y, text, s.color);
    } else {
        f->draw(device, x0, y, e.attribute("placeholder"), s.placeholderColor);
    }
    if (e.focused && std::fmod(now_ - interaction.caretBlinkOrigin, 1.0) < 0.5)
        shapeAtlas.fillBox(device, std::floor(widthTo(e.caret) + left), y, 1, lh, s.caretColor,
                           s.caretColor);
    device.popClip();
}

} // namespace kr::ui
