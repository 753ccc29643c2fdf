// The value forms of style declarations: words, numbers with units ignored,
// colours, and what each property does to a Style. Bad values change
// nothing or read as 0; unknown properties are ignored. Either is told to
// the caller that asks (the sheet's check of its declarations).
#include "ui/numbers.hpp"
#include "ui/style_sheet.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kr::ui {

namespace {

// Words split at spaces and tabs; a word opening with '"' runs to the next
// '"' (dropped) or to the end.
struct Words {
    // Views into the text passed to the constructor, which must outlive this object. Words after
    // the eighth are dropped.
    std::string_view list[8];
    std::size_t count = 0;

    explicit Words(std::string_view v) {
        std::size_t i = 0;
        while (i < v.size() && count < std::size(list)) {
            while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
            if (i >= v.size()) break;
            std::size_t from = i, end;
            // Lets a name hold blanks: "Open Sans" in quotes followed by 14 gives two words, the
            // first without its quotes. A quote in the middle of a word has no such effect.
            if (v[i] == '"') {
                from = i + 1;
                end = v.find('"', from);
                if (end == std::string_view::npos) end = v.size();
                // With no closing quote this lands one past the size, which the bounds tests of
                // the loops take as the end.
                i = end + 1;
            } else {
                while (i < v.size() && v[i] != ' ' && v[i] != '\t') ++i;
                end = i;
            }
            list[count++] = v.substr(from, end - from);
        }
    }
    // An absent word reads as empty, so the property functions can compare w[0] or w[2] with a
    // keyword without looking at count first.
    std::string_view operator[](std::size_t i) const {
        return i < count ? list[i] : std::string_view();
    }

    // Readings of word i; a word that is there but does not read as asked
    // marks the value misread (an absent word reads as 0 or nothing).
    float number(std::size_t i) const;
    std::int32_t wholeSize(std::size_t i) const;
    bool color(std::size_t i, Color& out) const { return heard(i, parseHexColor((*this)[i], out)); }
    bool placement(std::size_t i, Placement& out) const;
    // Passes the outcome through and notes a failure only for a word that exists, so optional
    // words may be asked for freely.
    bool heard(std::size_t i, bool read) const {
        if (i < count && !read) misread = true;
        return read;
    }
    // Mutable because the property functions get the words as const; readDeclaration looks at it
    // once they are done.
    mutable bool misread = false;
};

// A number of a style value: finite, held to the longest length.
float Words::number(std::size_t i) const {
    double v = 0;
    constexpr double most = kLongestLength;
    return heard(i, leadingNumber((*this)[i], v)) ? static_cast<float>(std::clamp(v, -most, most))
                                                  : 0.0f;
}

// Goes through number(), so a word that is not a number gives 0 and marks the value as misread.
std::int32_t Words::wholeSize(std::size_t i) const {
    return clampToInt32(number(i), -100000, 100000, 0);
}

bool Words::placement(std::size_t i, Placement& out) const {
    // In the order of the Placement values, since the index is cast straight to the enum: "end" is
    // index 2, Placement::End.
    static constexpr std::string_view names[] = {"start", "center", "end", "stretch"};
    for (std::size_t k = 0; k < 4; ++k)
        if ((*this)[i] == names[k]) {
            out = static_cast<Placement>(k);
            return true;
        }
    return heard(i, false);
}

// "glass(colour, factor)": the colour with its alpha times the factor.
void glassBackground(Style& s, std::string_view v) {
    // The caller has checked that the value starts with "glass(", so open is found and the two
    // other searches start from it.
    std::size_t open = v.find('('), comma = v.find(',', open), close = v.find(')', open);
    // The comma has to lie inside the parentheses. This and a bad colour return before anything is
    // written, so the earlier background stays whole.
    if (comma == std::string_view::npos || close == std::string_view::npos || comma > close) return;
    std::string c(v.substr(open + 1, comma - open - 1));
    std::erase(c, ' ');
    Color parsed = 0;
    if (!parseHexColor(c, parsed)) return;
    std::string_view f = v.substr(comma + 1, close - comma - 1);
    while (!f.empty() && (f.front() == ' ' || f.front() == '\t')) f.remove_prefix(1);
    // A missing or unreadable factor reads as 0 and makes the background fully transparent.
    float factor = std::clamp(Words(f).number(0), 0.0f, 1.0f);
    // For "glass(#ffffff80, 0.5)" the alpha 128 becomes 64; the colour bytes are kept as they
    // were.
    float alpha = std::round(static_cast<float>(parsed >> 24) * factor);
    s.background = (parsed & 0x00FFFFFFu) | (static_cast<Color>(alpha) << 24);
    s.glass = true;
    // Glass and gradient exclude each other, so whichever form of background is applied last
    // switches the other off.
    s.gradient = false;
}

// The new list replaces the one of weaker rules instead of adding to it. "none" is a single word,
// so it is skipped below and leaves the list empty.
void transitions(Style& s, std::string_view v) {
    s.transitions.clear();
    while (!v.empty()) {
        std::size_t comma = v.find(',');
        Words w(v.substr(0, comma));
        // Must advance before the word count is tested, or an item that is too short would be read
        // again without end. The words still view the original text, so moving v does not disturb
        // them.
        v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
        if (w.count < 2) continue;
        float ms = w.number(1);
        // "ms" is tested first because it ends in "s" too. "0.2s" becomes 200, while "200ms" and a
        // bare "200" stay 200.
        if (!w[1].ends_with("ms") && w[1].ends_with("s")) ms *= 1000;
        s.transitions.push_back({std::string(w[0]), ms, easingByName(w[2], Easing::Out)});
    }
}

// One to four values in the order top, right, bottom, left: "4 8" sets top and bottom to 4 and the
// sides to 8. All four are read up front, which does no harm because absent words read as 0
// without marking the value.
void padding(Style& s, const Words& w) {
    float a = w.number(0), b = w.number(1), c = w.number(2), d = w.number(3);
    switch (w.count) {
    case 1:
        s.paddingTop = s.paddingRight = s.paddingBottom = s.paddingLeft = a;
        break;
    case 2:
        s.paddingTop = s.paddingBottom = a;
        s.paddingRight = s.paddingLeft = b;
        break;
    case 3:
        s.paddingTop = a;
        s.paddingRight = s.paddingLeft = b;
        s.paddingBottom = c;
        break;
    // Reached with four words or more, as readDeclaration turns away a value without words before
    // this runs.
    default:
        s.paddingTop = a;
        s.paddingRight = b;
        s.paddingBottom = c;
        s.paddingLeft = d;
    }
}

using Apply = void (*)(Style&, const Words&);

// A plain function pointer is enough because the lambdas of the table capture nothing, which also
// lets the table be constexpr.
struct Property {
    std::string_view name;
    Apply apply;
};

// One entry per property of the language; "background" with "glass(" and
// "transition" are read before words are split.
constexpr Property kProperties[] = {
    {"background",
     [](Style& s, const Words& w) {
         // Glass and gradient are switched off only once the colour has been read, so a bad colour
         // leaves the earlier look in force.
         if (w.color(0, s.background)) s.glass = s.gradient = false;
     }},
    {"backdrop-blur",
     [](Style& s, const Words& w) { s.backdropBlur = std::max(w.number(0), 0.0f); }},
    {"radius", [](Style& s, const Words& w) { s.radius = std::max(w.number(0), 0.0f); }},
    {"inner-glow",
     [](Style& s, const Words& w) {
         // A lone "none" has fewer than two words and sets the size to 0; the colour is left as it
         // was. Testing for "none" before number() keeps that word from being marked as misread.
         s.innerGlowSize = w.count >= 2 && w[0] != "none" ? std::max(w.number(0), 0.0f) : 0.0f;
         if (w.count >= 2) w.color(1, s.innerGlowColor);
     }},
    {"shadow",
     [](Style& s, const Words& w) {
         // Clears only the colour and leaves offsets and blur. One to three other words change
         // nothing.
         if (w[0] == "none") {
             s.shadowColor = 0;
         } else if (w.count >= 4) {
             s.shadowX = w.number(0);
             s.shadowY = w.number(1);
             s.shadowBlur = std::max(w.number(2), 0.0f);
             // Read after the offsets and blur are stored, so a bad colour leaves the new geometry
             // with the old colour.
             w.color(3, s.shadowColor);
         }
     }},
    {"glow",
     [](Style& s, const Words& w) {
         if (w[0] == "none") {
             s.glowColor = 0;
         } else if (w.count >= 2) {
             s.glowSize = std::max(w.number(0), 0.0f);
             w.color(1, s.glowColor);
         }
     }},
    {"gradient",
     [](Style& s, const Words& w) {
         if (w[0] == "none") {
             s.gradient = false;
         } else if (w.count >= 2) {
             // Both colours are read before the test; joining the calls with && would skip the
             // second when the first fails. The gradient is switched on only if both are good.
             bool top = w.color(0, s.gradientTop);
             bool bottom = w.color(1, s.gradientBottom);
             if (top && bottom) {
                 s.gradient = true;
                 s.glass = false;
             }
         }
     }},
    {"frame",
     [](Style& s, const Words& w) {
         if (w[0] == "none") {
             s.framePicture.clear();
             return;
         }
         s.framePicture = std::string(w[0]);
         // Reset to white first, so that a tint from a weaker rule does not carry over to a new
         // picture.
         s.frameTint = 0xFFFFFFFFu;
         if (w.count >= 2) w.color(1, s.frameTint);
     }},
    {"opacity", [](Style& s, const Words& w) { s.opacity = std::clamp(w.number(0), 0.0f, 1.0f); }},
    {"color", [](Style& s, const Words& w) { w.color(0, s.color); }},
    {"border",
     [](Style& s, const Words& w) {
         if (w.count == 1 && w[0] == "none") s.borderWidth = 0;
         if (w.count >= 2) {
             s.borderWidth = w.number(0);
             w.color(1, s.borderColor);
         }
     }},
    {"font",
     [](Style& s, const Words& w) {
         // Name and size are set together or not at all; a single word changes nothing.
         if (w.count < 2) return;
         s.fontName = std::string(w[0]);
         s.fontSize = w.wholeSize(1);
     }},
    {"padding", padding},
    {"gap", [](Style& s, const Words& w) { s.gap = w.number(0); }},
    {"width", [](Style& s, const Words& w) { s.width = w.number(0); }},
    {"height", [](Style& s, const Words& w) { s.height = w.number(0); }},
    {"min-width", [](Style& s, const Words& w) { s.minWidth = w.number(0); }},
    {"min-height", [](Style& s, const Words& w) { s.minHeight = w.number(0); }},
    {"max-width",
     [](Style& s, const Words& w) { s.maxWidth = w[0] == "none" ? -1.0f : w.number(0); }},
    {"text-outline", [](Style& s, const Words& w) { s.textOutline = w[0] != "none"; }},
    {"text-align",
     [](Style& s, const Words& w) {
         s.textAlign = w[0] == "center"  ? TextAlign::Center
                       : w[0] == "right" ? TextAlign::Right
                       : w[0] == "left"  ? TextAlign::Left
                                         : TextAlign::Default;
         // No word stands for Default, so ending up there means the word was not recognised.
         w.heard(0, s.textAlign != TextAlign::Default);
     }},
    {"align", [](Style& s, const Words& w) { w.placement(0, s.align); }},
    {"justify", [](Style& s, const Words& w) { w.placement(0, s.justify); }},
    {"title-background", [](Style& s, const Words& w) { w.color(0, s.titleBackground); }},
    {"title-color", [](Style& s, const Words& w) { w.color(0, s.titleColor); }},
    {"caret-color", [](Style& s, const Words& w) { w.color(0, s.caretColor); }},
    {"selection-color", [](Style& s, const Words& w) { w.color(0, s.selectionColor); }},
    {"placeholder-color", [](Style& s, const Words& w) { w.color(0, s.placeholderColor); }},
    {"scrollbar-color", [](Style& s, const Words& w) { w.color(0, s.scrollbarColor); }},
    {"thumb-color", [](Style& s, const Words& w) { w.color(0, s.thumbColor); }},
    {"mark-color", [](Style& s, const Words& w) { w.color(0, s.markColor); }},
    {"check-style", [](Style& s, const Words& w) { s.switchStyle = w[0] == "switch"; }},
    {"title-font",
     [](Style& s, const Words& w) {
         if (w.count < 2) return;
         s.titleFontName = std::string(w[0]);
         s.titleFontSize = w.wholeSize(1);
     }},
};

} // namespace

// Substitutes tokens, takes out the two forms that need the unsplit text, then finds the property
// by exact name and lets its function write to the style. Fields written before a misread word are
// not rolled back.
StyleSheet::Reading StyleSheet::readDeclaration(Style& style, std::string_view property,
                                                std::string_view value) const {
    // Declared out here because value, and through it the words, may view this string until the
    // end of the function.
    std::string substituted;
    if (value.find('$') != std::string_view::npos) {
        substituted = substituteTokens(value);
        value = substituted;
    }
    if (property == "background" && value.starts_with("glass(")) {
        glassBackground(style, value);
        return Reading::Read;
    }
    if (property == "transition") {
        transitions(style, value);
        return Reading::Read;
    }
    const Property* known = nullptr;
    for (const Property& p : kProperties)
        if (p.name == property) {
            known = &p;
            break;
        }
    if (!known) return Reading::UnknownProperty;
    Words words(value);
    // Happens when a value consists only of tokens that are unknown or blank; the style is left
    // untouched.
    if (words.count == 0) return Reading::UnreadValue;
    known->apply(style, words);
    return words.misread ? Reading::UnreadValue : Reading::Read;
}

} // namespace kr::ui
