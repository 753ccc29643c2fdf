// The computed style of an element with the built-in default of every
// field, its transitions, the query a style is computed for, the colour and
// opacity tracks that carry an element from one style to the next, hex
// colours and the easing curves shared with animations.
#pragma once

#include "render/types.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::ui {

using Color = render::Color; // red in the lowest byte, alpha in the highest

enum class Easing : std::uint8_t { Linear = 0, In = 1, Out = 2, InOut = 3, Back = 4 };

// "linear", "in", "out", "inout"/"in-out", "back"; any other word: fallback.
Easing easingByName(std::string_view word, Easing fallback);
// The eased progress; progress is held in 0..1 first.
float ease(Easing kind, float progress);

// "#rrggbb" or "#rrggbbaa" (either case); false, leaving `out`, otherwise.
bool parseHexColor(std::string_view text, Color& out);

struct Transition {
    std::string property; // "all" matches every property
    float durationMs = 0;
    Easing easing = Easing::Out;
};

enum class TextAlign : std::uint8_t { Default = 0, Center = 1, Right = 2, Left = 3 };
enum class Placement : std::uint8_t { Start = 0, Center = 1, End = 2, Stretch = 3 };

struct Style {
    Color background = 0;
    Color borderColor = 0;
    float borderWidth = 0;
    Color color = 0xFFFFFFFFu;   // text colour; inherited
    std::string fontName = "ui"; // inherited
    std::int32_t fontSize = 14;  // inherited
    float paddingTop = 0, paddingRight = 0, paddingBottom = 0, paddingLeft = 0;
    float gap = 0;
    float width = -1, height = -1; // negative: none
    float minWidth = 0, minHeight = 0;
    float maxWidth = -1;
    bool textOutline = false;
    TextAlign textAlign = TextAlign::Default;
    Placement align = Placement::Stretch;
    Placement justify = Placement::Start;
    Color titleBackground = 0;
    Color titleColor = 0xFFFFFFFFu;
    std::string titleFontName = "ui";
    std::int32_t titleFontSize = 16;
    Color caretColor = 0xFFFFFFFFu;
    Color selectionColor = 0xA0C8785Au;
    Color placeholderColor = 0xFF969696u;
    Color scrollbarColor = 0x18FFFFFFu;
    Color thumbColor = 0x60FFFFFFu;
    Color markColor = 0xFF5AB4D9u;
    bool switchStyle = false; // a check drawn as a switch
    float radius = 0;
    float shadowX = 0, shadowY = 0, shadowBlur = 0;
    Color shadowColor = 0;
    float innerGlowSize = 0;
    Color innerGlowColor = 0;
    float glowSize = 0;
    Color glowColor = 0;
    bool gradient = false;
    Color gradientTop = 0, gradientBottom = 0;
    bool glass = false;
    float backdropBlur = 0;
    std::string framePicture;
    Color frameTint = 0xFFFFFFFFu;
    float opacity = 1.0f;
    std::vector<Transition> transitions;

    float paddingX() const { return paddingLeft + paddingRight; }
    float paddingY() const { return paddingTop + paddingBottom; }
};

// The states of selectors, as bits of the cache key.
enum StateBit : std::uint8_t {
    kHover = 1,
    kPressed = 2,
    kDisabled = 4,
    kOn = 8,
    kFocus = 16,
    kSelected = 32,
    kTarget = 64,
};

// What a style is computed for.
struct StyleKey {
    std::string_view kind, id;
    const std::vector<std::string>* classes = nullptr;
    std::uint8_t states = 0; // StateBit
    std::int32_t module = 0; // of the element's root
};

// A colour moving from one value to another over a time of the view clock.
struct ColorTrack {
    Color from = 0xFFFFFFFFu, to = 0xFFFFFFFFu;
    double start = 0; // seconds
    float durationMs = 0;
    Easing easing = Easing::Out;

    Color at(double now) const;
    bool running(double now) const { return durationMs > 0 && now < start + durationMs / 1000.0; }
};

struct FadeTrack {
    float from = 0, to = 0;
    double start = 0;
    float durationMs = 0;
    Easing easing = Easing::Out;

    float at(double now) const;
    bool running(double now) const { return durationMs > 0 && now < start + durationMs / 1000.0; }
};

} // namespace kr::ui
