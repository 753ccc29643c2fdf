// The text of a text input, clipped to its content box: the selection, the
// value (masked for a password) or the placeholder, and the blinking caret;
// a multi-line input draws the lines that show at its scroll.
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

// Draws one text input's text layer inside a single clip that both ways out of drawInput must pop.
// Caret, anchor and line bounds are offsets into the stored value, and small lambdas turn them
// into pixels by measuring the text before them. Painting runs selection, text, caret, so the bar
// lies under the glyphs and the caret over them. The caret shows for the first half of each second
// since the blink origin, so setting the origin to now makes it visible at once.
bool caretShows(double now, double origin) { return std::fmod(now - origin, 1.0) < 0.5; }

} // namespace

void View::drawInput(render::Device& device, Element& e, const Style& s) {
    const text::Font* f = sizedFont(s.fontName, s.fontSize);
    if (!f) return;
    const Rect& b = e.box;
    const float x0 = b.x + s.paddingLeft, y0 = b.y + s.paddingTop;
    const float ch = b.height - s.paddingTop - s.paddingBottom;
    const float lh = float(f->lineHeight);
    const float y = std::floor((ch - lh) * 0.5f + y0);
    const bool caret = e.focused && caretShows(now_, interaction.caretBlinkOrigin);
    const std::uint64_t lo = std::min(e.caret, e.anchor), hi = std::max(e.caret, e.anchor);
    const std::string& value = e.attribute("value");
    device.pushClip(x0, y0, b.width - s.paddingRight - s.paddingLeft, ch);
    if (e.has("lines")) {
        const std::vector<InputLine>& lines = inputLines(e);
        std::size_t caretLine = 0;
        for (std::size_t j = 0; j < lines.size(); ++j)
            if (lines[j].start <= e.caret) caretLine = j;
        for (std::size_t j = 0; j < lines.size(); ++j) {
            const InputLine& line = lines[j];
            const float ly = std::floor(float(j) * lh + y0 - e.scroll);
            // A line partly in view is still drawn, and the clip trims it.
            if (ly + lh <= y0 || ly > y0 + ch) continue;
            const std::string_view text = std::string_view(value).substr(
                line.start, std::min(line.end, value.size()) - std::min(line.start, value.size()));
            const auto xOf = [&](std::uint64_t at) {
                const std::uint64_t in = std::clamp<std::uint64_t>(at, line.start, line.end);
                return x0 + f->width(text.substr(0, in - line.start));
            };
            if (e.focused && lo < hi && lo < line.end && hi > line.start) {
                const float from = xOf(lo), to = xOf(hi);
                shapeAtlas.fillBox(device, from, ly, to - from, lh, s.selectionColor,
                                   s.selectionColor);
            }
            f->draw(device, x0, ly, text, s.color);
            if (caret && j == caretLine)
                shapeAtlas.fillBox(device, std::floor(xOf(e.caret)), ly, 1, lh, s.caretColor,
                                   s.caretColor);
        }
        if (value.empty()) f->draw(device, x0, y0, e.attribute("placeholder"), s.placeholderColor);
        device.popClip();
        return;
    }
    const std::string shown = shownText(e);
    const float left = x0 - e.scrollX;
    // Offsets count in the value but the drawn string may be masked, so they go through
    // shownOffset before measuring.
    const auto widthTo = [&](std::uint64_t at) {
        return f->width(std::string_view(shown).substr(0, shownOffset(e, at)));
    };
    if (!shown.empty()) {
        if (e.focused && e.caret != e.anchor) {
            const float from = widthTo(lo), to = widthTo(hi);
            shapeAtlas.fillBox(device, left + from, y, to - from, lh, s.selectionColor,
                               s.selectionColor);
        }
        f->draw(device, left, y, shown, s.color);
    } else {
        // The placeholder starts at x0, ignoring the horizontal scroll.
        f->draw(device, x0, y, e.attribute("placeholder"), s.placeholderColor);
    }
    if (caret)
        shapeAtlas.fillBox(device, std::floor(widthTo(e.caret) + left), y, 1, lh, s.caretColor,
                           s.caretColor);
    device.popClip();
}

} // namespace kr::ui
