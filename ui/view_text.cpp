// Text of elements: the font at a size, the element's cached text block, the
// text an element shows, stand-alone wrapping for scripts, and the sizes of
// window titles and icons.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

namespace kr::ui {

namespace {
// Sizes fonts and wraps or measures text for elements and scripts. sizedFont asks assets.font, and
// wrapText and titleHeight carry on with a fallback when it gives null. textBlock refreshes the
// block cached in an element from its attributes, while wrapText needs no element and returns
// separate strings.
const std::string kNoText;
}

const text::Font* View::sizedFont(const std::string& name, int size) const {
    if (!assets.font) return nullptr;
    // Only the text scale is applied here, so callers pass a size that already includes the
    // interface scale. Size 10 at a text scale of 1.5 asks for 15.
    double sized = roundHalfAway(double(size) * textScale_);
    return assets.font(name, clampToInt32(sized, 1, 4096, 1));
}

const std::string& View::displayText(const Element& e) const {
    const std::string* v = e.attributes.find(e.kind == "window" ? "title" : "text");
    // The result is a reference, so the fallback has to be an object that outlives the call.
    return v ? *v : kNoText;
}

// The returned reference points into the element, and a later call for the same element updates
// that same block.
const TextBlock& View::textBlock(Element& e, const text::Font& font, float width) {
    WrapOptions options;
    options.width = width;
    options.wrap = e.has("wrap");
    options.ellipsis = e.has("ellipsis");
    options.maxLines = clampToInt32(e.number("lines", 0), 0, 1 << 20, 0);
    e.textBlock.update(font, e.attribute("text"), options, tokenLookup_, e.has("plain"));
    e.textBlockWidth = width;
    return e.textBlock.block();
}

std::vector<std::string> View::wrapText(std::string_view text, const std::string& fontName,
                                        std::int32_t size, float width, float indent) const {
    std::vector<std::string> out;
    // The size comes unscaled from the caller, unlike the sizes in an element's style, so the
    // interface scale is applied here.
    int sized = clampToInt32(roundHalfAway(double(size) * scale_), 1, 4096, 1);
    const text::Font* font = sizedFont(fontName, sized);
    if (!font) {
        out.emplace_back(text);
        return out;
    }
    auto wrapped = [&](std::string_view t, float w) {
        WrapOptions o;
        o.width = w;
        o.wrap = 1;
        return wrapLines(*font, t, o);
    };
    std::string_view rest = text;
    if (indent > 0) {
        float first = scaled(width - indent);
        std::string_view word = text.substr(0, text.find_first_of(" \n"));
        // If not even the first word fits beside the indent, the first line is left empty and the
        // whole text starts below it at full width.
        if (first > 0 && font->width(word) <= first) {
            // The whole text is wrapped at the narrow width just to find where its first line
            // ends; what follows is wrapped again at full width.
            std::vector<TextLine> lines = wrapped(text, first);
            std::size_t end = lines.empty() ? text.size() : static_cast<std::size_t>(lines[0].end);
            std::size_t start = lines.empty() ? 0 : static_cast<std::size_t>(lines[0].start);
            out.emplace_back(text.substr(start, end - start));
            rest = text.substr(end);
            // Only the one space or line feed at the break is dropped, so a second line feed still
            // yields its blank line.
            if (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n'))
                rest.remove_prefix(1);
            if (rest.empty()) return out;
        } else {
            out.emplace_back();
        }
    }
    // The offsets count from the start of rest, not of text.
    for (const TextLine& line : wrapped(rest, scaled(width)))
        out.emplace_back(rest.substr(line.start, line.end - line.start));
    return out;
}

float View::titleHeight(const Element& window) const {
    const text::Font* f = sizedFont(window.style.titleFontName, window.style.titleFontSize);
    // The margin is rounded before doubling: at scale 1.1, 6 becomes 7 and adds 14.
    return (f ? float(f->lineHeight) : scaled(16)) + 2 * scaled(6);
}

const assets::UiImage* View::iconOf(const Element& e) const {
    const std::string* name = e.attributes.find("icon");
    if (!assets.image || !name || name->empty()) return nullptr;
    return assets.image(*name);
}

float View::iconAdvance(const Element& e, const assets::UiImage& icon) const {
    float w = float(icon.width);
    // The gap counts only when text follows the icon. It is scaled but the icon's width is not:
    // width 16 and the default gap at scale 2 give 32.
    if (!displayText(e).empty()) w += scaled(e.number("icon-gap", 8));
    return w;
}

} // namespace kr::ui
