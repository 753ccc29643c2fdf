// The value forms of style declarations: words, numbers with units ignored,
// colours, and what each property does to a Style. Bad values change
// nothing or read as 0; unknown properties are ignored.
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
    std::string_view list[8];
    std::size_t count = 0;

    explicit Words(std::string_view v) {
        std::size_t i = 0;
        while (i < v.size() && count < std::size(list)) {
            while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
            if (i >= v.size()) break;
            std::size_t from = i, end;
            if (v[i] == '"') {
                from = i + 1;
                end = v.find('"', from);
                if (end == std::string_view::npos) end = v.size();
                i = end + 1;
            } else {
                while (i < v.size() && v[i] != ' ' && v[i] != '\t') ++i;
                end = i;
            }
            list[count++] = v.substr(from, end - from);
        }
    }
    std::string_view operator[](std::size_t i) const {
        return i < count ? list[i] : std::string_view();
    }
};

// A number of a style value: finite, held to the longest length.
float number(std::string_view word) {
    double v = 0;
    constexpr double most = kLongestLength;
    return leadingNumber(word, v) ? static_cast<float>(std::clamp(v, -most, most)) : 0.0f;
}

std::int32_t wholeSize(std::string_view word) {
    return clampToInt32(number(word), -100000, 100000, 0);
}

void color(std::string_view word, Color& out) { parseHexColor(word, out); }

bool placement(std::string_view word, Placement& out) {
    static constexpr std::string_view names[] = {"start", "center", "end", "stretch"};
    for (std::size_t i = 0; i < 4; ++i)
        if (word == names[i]) {
            out = static_cast<Placement>(i);
            return true;
        }
    return false;
}

// "glass(colour, factor)": the colour with its alpha times the factor.
void glassBackground(Style& s, std::string_view v) {
    std::size_t open = v.find('('), comma = v.find(',', open), close = v.find(')', open);
    if (comma == std::string_view::npos || close == std::string_view::npos || comma > close) return;
    std::string c(v.substr(open + 1, comma - open - 1));
    std::erase(c, ' ');
    Color parsed = 0;
    if (!parseHexColor(c, parsed)) return;
    std::string_view f = v.substr(comma + 1, close - comma - 1);
    while (!f.empty() && (f.front() == ' ' || f.front() == '\t')) f.remove_prefix(1);
    float factor = std::clamp(number(f), 0.0f, 1.0f);
    float alpha = std::round(static_cast<float>(parsed >> 24) * factor);
    s.background = (parsed & 0x00FFFFFFu) | (static_cast<Color>(alpha) << 24);
    s.glass = true;
    s.gradient = false;
}

void transitions(Style& s, std::string_view v) {
    s.transitions.clear();
    while (!v.empty()) {
        std::size_t comma = v.find(',');
        Words w(v.substr(0, comma));
        v = comma == std::string_view::npos ? std::string_view() : v.substr(comma + 1);
        if (w.count < 2) continue;
        float ms = number(w[1]);
        if (!w[1].ends_with("ms") && w[1].ends_with("s")) ms *= 1000;
        s.transitions.push_back({std::string(w[0]), ms, easingByName(w[2], Easing::Out)});
    }
}

void padding(Style& s, const Words& w) {
    float a = number(w[0]), b = number(w[1]), c = number(w[2]), d = number(w[3]);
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
    default:
        s.paddingTop = a;
        s.paddingRight = b;
        s.paddingBottom = c;
        s.paddingLeft = d;
    }
}

using Apply = void (*)(Style&, const Words&);

struct Property {
    std::string_view name;
    Apply apply;
};

// One entry per property of the language; "background" with "glass(" and
// "transition" are read before words are split.
constexpr Property kProperties[] = {
    {"background",
     [](Style& s, const Words& w) {
         if (parseHexColor(w[0], s.background)) s.glass = s.gradient = false;
     }},
    {"backdrop-blur",
     [](Style& s, const Words& w) { s.backdropBlur = std::max(number(w[0]), 0.0f); }},
    {"radius", [](Style& s, const Words& w) { s.radius = std::max(number(w[0]), 0.0f); }},
    {"inner-glow",
     [](Style& s, const Words& w) {
         s.innerGlowSize = w.count >= 2 && w[0] != "none" ? std::max(number(w[0]), 0.0f) : 0.0f;
         if (w.count >= 2) color(w[1], s.innerGlowColor);
     }},
    {"shadow",
     [](Style& s, const Words& w) {
         if (w[0] == "none") {
             s.shadowColor = 0;
         } else if (w.count >= 4) {
             s.shadowX = number(w[0]);
             s.shadowY = number(w[1]);
             s.shadowBlur = std::max(number(w[2]), 0.0f);
             color(w[3], s.shadowColor);
         }
     }},
    {"glow",
     [](Style& s, const Words& w) {
         if (w[0] == "none") {
             s.glowColor = 0;
         } else if (w.count >= 2) {
             s.glowSize = std::max(number(w[0]), 0.0f);
             color(w[1], s.glowColor);
         }
     }},
    {"gradient",
     [](Style& s, const Words& w) {
         if (w[0] == "none") {
             s.gradient = false;
         } else if (w.count >= 2) {
             bool top = parseHexColor(w[0], s.gradientTop);
             bool bottom = parseHexColor(w[1], s.gradientBottom);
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
         s.frameTint = 0xFFFFFFFFu;
         if (w.count >= 2) color(w[1], s.frameTint);
     }},
    {"opacity", [](Style& s, const Words& w) { s.opacity = std::clamp(number(w[0]), 0.0f, 1.0f); }},
    {"color", [](Style& s, const Words& w) { color(w[0], s.color); }},
    {"border",
     [](Style& s, const Words& w) {
         if (w.count == 1 && w[0] == "none") s.borderWidth = 0;
         if (w.count >= 2) {
             s.borderWidth = number(w[0]);
             color(w[1], s.borderColor);
         }
     }},
    {"font",
     [](Style& s, const Words& w) {
         if (w.count < 2) return;
         s.fontName = std::string(w[0]);
         s.fontSize = wholeSize(w[1]);
     }},
    {"padding", padding},
    {"gap", [](Style& s, const Words& w) { s.gap = number(w[0]); }},
    {"width", [](Style& s, const Words& w) { s.width = number(w[0]); }},
    {"height", [](Style& s, const Words& w) { s.height = number(w[0]); }},
    {"min-width", [](Style& s, const Words& w) { s.minWidth = number(w[0]); }},
    {"min-height", [](Style& s, const Words& w) { s.minHeight = number(w[0]); }},
    {"max-width",
     [](Style& s, const Words& w) { s.maxWidth = w[0] == "none" ? -1.0f : number(w[0]); }},
    {"text-outline", [](Style& s, const Words& w) { s.textOutline = w[0] != "none"; }},
    {"text-align",
     [](Style& s, const Words& w) {
         s.textAlign = w[0] == "center"  ? TextAlign::Center
                       : w[0] == "right" ? TextAlign::Right
                       : w[0] == "left"  ? TextAlign::Left
                                         : TextAlign::Default;
     }},
    {"align", [](Style& s, const Words& w) { placement(w[0], s.align); }},
    {"justify", [](Style& s, const Words& w) { placement(w[0], s.justify); }},
    {"title-background", [](Style& s, const Words& w) { color(w[0], s.titleBackground); }},
    {"title-color", [](Style& s, const Words& w) { color(w[0], s.titleColor); }},
    {"caret-color", [](Style& s, const Words& w) { color(w[0], s.caretColor); }},
    {"selection-color", [](Style& s, const Words& w) { color(w[0], s.selectionColor); }},
    {"placeholder-color", [](Style& s, const Words& w) { color(w[0], s.placeholderColor); }},
    {"scrollbar-color", [](Style& s, const Words& w) { color(w[0], s.scrollbarColor); }},
    {"thumb-color", [](Style& s, const Words& w) { color(w[0], s.thumbColor); }},
    {"mark-color", [](Style& s, const Words& w) { color(w[0], s.markColor); }},
    {"check-style", [](Style& s, const Words& w) { s.switchStyle = w[0] == "switch"; }},
    {"title-font",
     [](Style& s, const Words& w) {
         if (w.count < 2) return;
         s.titleFontName = std::string(w[0]);
         s.titleFontSize = wholeSize(w[1]);
     }},
};

} // namespace

void StyleSheet::applyDeclaration(Style& style, std::string_view property,
                                  std::string_view value) const {
    std::string substituted;
    if (value.find('$') != std::string_view::npos) {
        substituted = substituteTokens(value);
        value = substituted;
    }
    if (property == "background" && value.starts_with("glass("))
        return glassBackground(style, value);
    if (property == "transition") return transitions(style, value);
    Words words(value);
    if (words.count == 0) return;
    for (const Property& p : kProperties)
        if (p.name == property) return p.apply(style, words);
}

} // namespace kr::ui
