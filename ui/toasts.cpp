// What changes with the clock: the per-frame step (globe landings, tooltip,
// toasts, animations), toasts that fade in, stay and go, and the tooltip of
// the element the pointer rests on.
#include "ui/numbers.hpp"
#include "ui/thing.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

constexpr double kTooltipDelay = 0.45; // seconds at rest before a tooltip
constexpr double kToastShortest = 0.5; // seconds a toast shows at least
constexpr double kToastFadeIn = 0.15;  // seconds
constexpr double kToastFadeOut = 0.3;  // seconds
constexpr float kToastSlide = 12;      // design pixels it rises while fading in

ElementPtr labelled(std::string_view kind, std::string_view text) {
    ElementPtr root = Element::make(kind);
    root->module = -1;
    root->attributes.set("front", "");
    ElementPtr label = Element::make("label");
    label->attributes.set("text", text);
    root->add(std::move(label));
    return root;
}

} // namespace

void View::toast(std::string_view text, float seconds) {
    double life =
        std::isfinite(seconds) ? std::max(double(seconds), kToastShortest) : kToastShortest;
    Element& root = addRoot(labelled("toast", text));
    toasts.push_back({&root, now_, now_ + life});
}

Element* View::tooltipOwner(Element* e) const {
    for (; e; e = e->parent) {
        if (const std::string* tip = e->attributes.find("tooltip"))
            return tip->empty() ? nullptr : e;
        if (e->is("slot")) return e;
    }
    return nullptr;
}

std::string View::tooltipTextOf(const Element& candidate) const {
    if (candidate.is("globe")) {
        const GlobePin* pin =
            candidate.globe ? candidate.globePin(candidate.globe->hovered) : nullptr;
        return pin ? pin->tip : std::string();
    }
    if (const std::string* tip = candidate.attributes.find("tooltip")) return *tip;
    if (candidate.is("slot") && hooks.itemText) {
        // A creature's number is a look, not an item: it has no item text.
        const Thing thing = thingOf(candidate);
        if (thing.id != 0 && thing.kind == Thing::Kind::Item)
            return hooks.itemText(thing.id, std::uint32_t(thing.count));
    }
    return {};
}

std::string View::tooltipText() const {
    const Element* tip = interaction.tooltip;
    if (!tip || tip->children.empty()) return {};
    return tip->children.front()->attribute("text");
}

void View::advanceTooltip() {
    Interaction& in = interaction;
    if (in.tooltip || !in.tooltipCandidate || in.tooltipCandidate == in.tooltipDone) return;
    if (in.dragging || in.movingRoot || now_ - in.tooltipSince < kTooltipDelay) return;
    std::string text = tooltipTextOf(*in.tooltipCandidate);
    if (text.empty()) {
        in.tooltipDone = in.tooltipCandidate;
        return;
    }
    ElementPtr root = labelled("tooltip", text);
    Element& label = *root->children.front();
    label.classes.emplace_back("tooltip");
    label.attributes.set("wrap", "");
    in.tooltip = &addRoot(std::move(root));
}

void View::advanceToasts() {
    for (std::size_t i = 0; i < toasts.size();) {
        Toast t = toasts[i];
        if (now_ >= t.end) {
            takeRoot(*t.root); // drops the record too
            continue;
        }
        ++i;
        if (reduceMotion_) continue;
        double in = std::clamp((now_ - t.start) / kToastFadeIn, 0.0, 1.0);
        double out = std::clamp((t.end - now_) / kToastFadeOut, 0.0, 1.0);
        t.root->fade = float(std::min(in, out));
        t.root->offsetY =
            float(roundHalfAway(double(scaled(kToastSlide)) * (1 - ease(Easing::Out, float(in)))));
    }
}

void View::advanceLandings() {
    // Looked up afresh each time, as a handler may unload any module.
    std::vector<ElementRef> landed;
    landed.swap(landings);
    for (const ElementRef& l : landed) {
        Element* e = find(l.id, l.module);
        if (!e || !e->is("globe")) continue;
        Globe& g = globeOf(*e);
        const GlobeState state = kr::ui::globeState(g, globeContext(*e));
        g.pointerOn = true;
        g.pointerX = state.x, g.pointerY = state.y;
        g.pickedKey.clear();
        emitHandler(std::string(e->attribute("on:land")), *e);
    }
}

void View::advance() {
    advanceLandings();
    advanceTooltip();
    advanceToasts();
    finished_.clear();
    for (std::size_t i = 0; i < animations.size();) {
        std::size_t before = animations.size();
        stepAnimation(i, finished_);
        if (animations.size() == before) ++i;
    }
    if (!hooks.animationDone) return;
    // A hook may start animations; it sees the list already stepped.
    std::vector<std::pair<std::int32_t, std::int32_t>> done;
    done.swap(finished_);
    for (auto [module, id] : done) hooks.animationDone(module, id, true);
    done.clear();
    finished_.swap(done);
}

} // namespace kr::ui
