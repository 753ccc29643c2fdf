// The styling pass: an element's computed style from the sheet, the
// attribute overrides, scaling to the interface scale, and the colour and
// opacity tracks that carry it from its old look to the new one.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <cmath>

namespace kr::ui {

namespace {

// applyStyle walks the shown part of an element tree from parent to child: the sheet computes a
// style, attributes override it, lengths are scaled, and then the colour and opacity tracks are
// set going. e.style therefore holds the final look at once, while the tracks hold the way to it,
// and shownStyle joins the two for the moment now_. A parent must be styled before its children,
// because they inherit from its style. The flag e.styled separates a first styling, which jumps to
// its look, from a later one, which may animate.
float scaledBy(float length, float scale) {
    // At scale 1 a length keeps its fraction; at other scales it becomes a whole number, so 5 at
    // 1.25 gives 6.25 and then 6.
    return scale == 1.0f ? length : static_cast<float>(roundHalfAway(double(length) * scale));
}

std::int32_t scaledSize(std::int32_t size, float scale) {
    return clampToInt32(roundHalfAway(double(size) * scale), -1000000, 1000000, 0);
}

const Transition* transitionFor(const Style& style, std::string_view property) {
    // The first match in list order wins, so an "all" listed ahead of a property's own entry hides
    // that entry.
    for (const Transition& t : style.transitions)
        if (t.property == property || t.property == "all") return &t;
    return nullptr;
}

} // namespace

float View::scaled(float length) const { return scaledBy(length, scale_); }

bool View::parseColor(std::string_view text, Color& color) const {
    if (!text.empty() && text.front() == '$') return styleSheet_.tokenColor(text.substr(1), color);
    return parseHexColor(text, color);
}

void View::scaleStyle(Style& s) const {
    const float k = scale_;
    for (float* f : {&s.paddingTop, &s.paddingRight, &s.paddingBottom, &s.paddingLeft, &s.gap,
                     &s.minWidth, &s.minHeight, &s.radius, &s.shadowX, &s.shadowY, &s.shadowBlur,
                     &s.innerGlowSize, &s.glowSize, &s.backdropBlur})
        *f = scaledBy(*f, k);
    // Negative values pass through unscaled; otherwise a -1 at scale 0.4 would round to 0 and
    // become a real length.
    for (float* f : {&s.width, &s.height, &s.maxWidth})
        if (*f >= 0) *f = scaledBy(*f, k);
    // A border that exists keeps a width of at least 1: 1 at scale 0.4 would round to 0 and
    // vanish. A width of 0 stays 0.
    if (s.borderWidth > 0) s.borderWidth = std::max(scaledBy(s.borderWidth, k), 1.0f);
    s.fontSize = scaledSize(s.fontSize, k);
    s.titleFontSize = scaledSize(s.titleFontSize, k);
}

// The attributes that override the computed style, read in one pass.
void View::applyAttributes(Element& e) const {
    Style& s = e.style;
    const bool textKind = e.is("label") || e.is("button");
    for (const auto& [name, value] : e.attributes) {
        std::string_view n = name;
        if (n == "width")
            s.width = heldLength(e.number("width", -1));
        else if (n == "height")
            s.height = heldLength(e.number("height", -1));
        else if (n == "gap")
            s.gap = heldLength(e.number("gap", 0));
        else if (n == "text-align")
            s.textAlign = value == "center"  ? TextAlign::Center
                          : value == "right" ? TextAlign::Right
                                             : TextAlign::Default;
        else if (n == "color" && textKind)
            parseColor(value, s.color);
        else if (n == "fill" && !value.empty())
            parseColor(value, s.background);
    }
    // The edge comes last: it may give the border its width.
    if (const std::string* b = e.attributes.find("edge"); b && !b->empty()) {
        parseColor(*b, s.borderColor);
        // This runs before scaleStyle, so the width given here is scaled like one from the sheet.
        if (s.borderWidth <= 0) s.borderWidth = 1;
    }
}

void View::applyStyle(Element& e, const Style* parent) {
    // The has check keeps a radio without a value off, whatever its option is.
    if (e.is("radio")) e.on = e.has("value") && e.attribute("value") == e.attribute("option");
    StyleKey key{e.kind, e.id, &e.classes, e.stateBits(), e.root().module};
    if (parent && scale_ != 1.0f && e.parent) {
        // Only the inherited fields matter to the sheet; the scratch is free
        // again once the style is computed.
        inherited_.color = parent->color;
        inherited_.fontName = parent->fontName;
        // The parent's style already holds the scaled font size, so the unscaled one is passed on
        // instead. Otherwise the scale would build up with depth: 10 at scale 2 shows as 20, and a
        // child inheriting that 20 would show as 40.
        inherited_.fontSize = e.parent->fontSize;
        parent = &inherited_;
    }
    e.style = styleSheet_.computed(key, parent);
    Style& s = e.style;
    applyAttributes(e);
    // Must be taken before scaleStyle changes s, since children inherit this unscaled size.
    e.fontSize = s.fontSize;
    if (scale_ != 1.0f) scaleStyle(s);
    startTransitions(e);
    // A hidden child is skipped with its whole subtree. Clearing its styled flag makes its next
    // styling jump to the new look instead of animating from an outdated one.
    for (ElementPtr& child : e.children) {
        if (child->shown)
            applyStyle(*child, &e.style);
        else
            child->styled = false;
    }
}

void View::startTransitions(Element& e) {
    const Style& s = e.style;
    auto colour = [&](ColorTrack& track, Color target, std::string_view property) {
        // A track already heading for this target is left alone, so restyling in mid-transition
        // does not restart it.
        if (e.styled && track.to == target) return;
        const Transition* t = !reduceMotion_ && e.styled ? transitionFor(s, property) : nullptr;
        if (t) {
            // Starting from the colour at now_ lets a change in mid-course turn towards the new
            // target without a jump.
            track = {track.at(now_), target, now_, t->durationMs, t->easing};
        } else {
            track = {target, target, now_, 0, Easing::Out};
        }
    };
    // With a gradient only its top colour is animated; shownStyle writes the track back to the
    // same field.
    colour(e.backgroundTrack, s.gradient ? s.gradientTop : s.background, "background");
    colour(e.borderTrack, s.borderColor, "border");
    colour(e.colorTrack, s.color, "color");
    // The size is kept when the new glow has a zero top byte, so a glow that is going away fades
    // at its old size.
    if ((s.glowColor >> 24) != 0) e.glowSize = s.glowSize;
    colour(e.glowTrack, s.glowColor, "glow");
    FadeTrack& fade = e.opacityTrack;
    if (!(e.styled && fade.to == s.opacity)) {
        const Transition* t = !reduceMotion_ && e.styled ? transitionFor(s, "opacity") : nullptr;
        if (t)
            fade = {fade.at(now_), s.opacity, now_, t->durationMs, t->easing};
        else
            fade = {s.opacity, s.opacity, now_, 0, Easing::Out};
    }
    e.styled = true;
}

// The result refers either to e.style or to scratch, so scratch must outlive it and not be reused
// while it is still being read.
const Style& View::shownStyle(const Element& e, Style& scratch) const {
    if (!e.styled) return e.style;
    double now = now_;
    bool running = e.backgroundTrack.running(now) || e.borderTrack.running(now) ||
                   e.colorTrack.running(now) || e.glowTrack.running(now) ||
                   e.opacityTrack.running(now);
    if (!running) return e.style;
    scratch = e.style;
    (scratch.gradient ? scratch.gradientTop : scratch.background) = e.backgroundTrack.at(now);
    scratch.borderColor = e.borderTrack.at(now);
    scratch.color = e.colorTrack.at(now);
    scratch.glowColor = e.glowTrack.at(now);
    scratch.glowSize = e.glowSize;
    scratch.opacity = e.opacityTrack.at(now);
    return scratch;
}

} // namespace kr::ui
