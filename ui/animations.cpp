// Element animations: starting one from a key or a named sequence of the
// sheet, reading a sequence's steps, stopping, and the per-frame stepping
// of every running animation, with the ends reported after the stepping.
#include "ui/numbers.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <cmath>

namespace kr::ui {

namespace {

// A sequence's number: the leading decimal; a spelling of a non-finite
// number leaves the default, a word holding no number reads as 0.
float sequenceNumber(std::string_view word, float fallback) {
    double v = 0;
    switch (readLeadingNumber(word, v)) {
    case NumberText::Finite:
        return float(v);
    case NumberText::NotFinite:
        return fallback;
    case NumberText::None:
        return 0;
    }
    return fallback;
}

// Only the space character separates words, and runs of spaces give no empty words. The returned
// views point into the text, which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = std::min(text.find(' ', i), text.size());
        if (end > i) out.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// Under reduced motion a key lands on its targets in one frame.
void reduce(AnimationKey& key) {
    // Setting all three matters: with two runs and yoyo left on, stepAnimation would finish on a
    // backward run and land on the start values instead of the targets. The delay is kept.
    key.ms = 0;
    key.plays = 1;
    key.yoyo = false;
}

void applyFrom(Element& e, const AnimationKey& key) {
    if (key.fromHasFade) e.fade = key.fromFade;
    if (key.fromHasX) e.offsetX = key.fromX;
    if (key.fromHasY) e.offsetY = key.fromY;
}

void begin(View::Animation& a, double now) {
    // The from values must be in place before the start values are captured, because interpolation
    // runs from the captured ones. A key with fromFade 0 on an element at fade 1 thus starts at 0;
    // without a from value it starts wherever the element stands.
    applyFrom(*a.element, a.key);
    a.startFade = a.element->fade;
    a.startX = a.element->offsetX;
    a.startY = a.element->offsetY;
    a.started = now;
}

} // namespace

// Each entry becomes one key in sheet order, except "from", whose values are attached to the first
// real step. A "from" placed after that step has no effect. An unknown name gives an empty list.
std::vector<AnimationKey> View::sequenceKeys(std::string_view name) const {
    std::vector<AnimationKey> out;
    const StyleSheet::Declarations* entries = styleSheet_.sequence(name);
    if (!entries) return out;
    bool haveFrom = false;
    AnimationKey from;
    for (const auto& [word, text] : *entries) {
        AnimationKey k;
        std::vector<std::string_view> w = words(text);
        for (std::size_t i = 0; i < w.size(); ++i) {
            std::string_view what = w[i];
            bool more = i + 1 < w.size();
            // Reading a value also moves the index past it, so the number is not taken for a
            // property name. A property that is the last word gets 0: "x 10 opacity" means x 10
            // and a fade target of 0.
            auto value = [&](float fallback) {
                return more ? sequenceNumber(w[++i], fallback) : 0;
            };
            if (what == "opacity") {
                k.hasFade = true;
                k.fade = value(k.fade);
            } else if (what == "x") {
                k.hasX = true;
                k.x = scaled(value(0));
            } else if (what == "y") {
                k.hasY = true;
                k.y = scaled(value(0));
            } else if (what == "ms") {
                k.ms = value(k.ms);
            } else if (what == "delay") {
                k.delay = value(k.delay);
            } else if (what == "play") {
                // A zero or negative count runs for ever, and so does a "play" with no number
                // after it, since it reads as 0.
                k.plays = clampToInt32(value(float(k.plays)), -(1 << 30), 1 << 30, 1);
            } else if (what == "ease") {
                if (more) k.ease = easingByName(w[++i], Easing::Out);
            } else if (what == "yoyo") {
                k.yoyo = true;
            }
        }
        if (word == "from") {
            from = k;
            haveFrom = true;
            continue;
        }
        if (haveFrom && out.empty()) {
            k.fromHasFade = from.hasFade;
            k.fromHasX = from.hasX;
            k.fromHasY = from.hasY;
            k.fromFade = from.fade;
            k.fromX = from.x;
            k.fromY = from.y;
        }
        out.push_back(k);
    }
    return out;
}

// An element has at most one animation: an earlier one is stopped and reported before the new one
// is added. The from values apply at once, even if the key has a delay.
std::int32_t View::animate(Element& element, const AnimationKey& key) {
    stopAnimations(element);
    Animation a;
    a.element = &element;
    a.module = element.root().module;
    a.id = nextAnimationId++;
    a.key = key;
    if (reduceMotion_) reduce(a.key);
    begin(a, now_);
    animations.push_back(std::move(a));
    return animations.back().id;
}

std::int32_t View::playSequence(Element& element, std::string_view name) {
    std::vector<AnimationKey> keys = sequenceKeys(name);
    if (keys.empty()) return 0;
    // The animation just started is the last in the list, so the remaining steps are queued on it.
    // The whole sequence shares one id and reports one end. An empty sequence returns 0 and leaves
    // a running animation alone.
    std::int32_t id = animate(element, keys.front());
    animations.back().next.assign(keys.begin() + 1, keys.end());
    return id;
}

void View::stopAnimations(Element& element) {
    // Ids are gathered first and reported after the erasing, so a hook that starts or stops
    // animations cannot change the list while it is being walked.
    std::vector<std::pair<std::int32_t, std::int32_t>> stopped;
    std::erase_if(animations, [&](const Animation& a) {
        if (a.element != &element) return false;
        stopped.emplace_back(a.module, a.id);
        return true;
    });
    if (hooks.animationDone)
        for (auto [module, id] : stopped) hooks.animationDone(module, id, false);
}

// Drops what points into a tree before that tree goes away. The elements must still be alive here,
// since each animation's root is looked up through its element.
void View::forgetTree(const Element& root) {
    std::vector<std::pair<std::int32_t, std::int32_t>> stopped;
    std::erase_if(animations, [&](const Animation& a) {
        if (&a.element->root() != &root) return false;
        stopped.emplace_back(a.module, a.id);
        return true;
    });
    std::erase_if(toasts, [&](const Toast& t) { return t.root == &root; });
    if (interaction.tooltip == &root) interaction.tooltip = nullptr;
    if (hooks.animationDone)
        for (auto [module, id] : stopped) hooks.animationDone(module, id, false);
}

void View::stepAnimation(std::size_t index,
                         std::vector<std::pair<std::int32_t, std::int32_t>>& done) {
    // The loop lets a step that ends hand over to the next in the same frame, so several instant
    // steps can pass at once. A finished animation is erased, which moves later ones down by one
    // index; a caller walking the list has to allow for that.
    for (;;) {
        Animation& a = animations[index];
        const AnimationKey& k = a.key;
        double elapsed = (now_ - a.started) * 1000.0 - double(k.delay);
        if (elapsed < 0) return;
        bool last = false;
        double progress = 1;
        std::int64_t pass = k.plays >= 1 ? k.plays - 1 : 0;
        if (k.ms <= 0) {
            last = true;
        } else {
            // With 200 ms and 3 plays, 450 ms elapsed is pass 2 at progress 0.25. At 600 ms the
            // pass would be 3, so it is set back to 2 at progress 1 and the step ends.
            pass = clampToInt(std::floor(elapsed / double(k.ms)), 0, std::int64_t(1) << 53, 0);
            progress = std::clamp((elapsed - double(pass) * double(k.ms)) / double(k.ms), 0.0, 1.0);
            if (k.plays > 0 && pass >= k.plays) {
                last = true;
                pass = k.plays - 1;
                progress = 1;
            }
        }
        // Odd passes run backwards, so an even number of plays ends on the start values, not the
        // targets.
        if (k.yoyo && pass % 2 == 1) progress = 1 - progress;
        float eased = ease(k.ease, float(progress));
        Element& e = *a.element;
        if (k.hasFade) e.fade = a.startFade + (k.fade - a.startFade) * eased;
        if (k.hasX) e.offsetX = a.startX + (k.x - a.startX) * eased;
        if (k.hasY) e.offsetY = a.startY + (k.y - a.startY) * eased;
        if (!last) return;
        if (a.next.empty()) {
            done.emplace_back(a.module, a.id);
            animations.erase(animations.begin() + std::ptrdiff_t(index));
            return;
        }
        // The next step counts from the current frame, not from the moment the last one was due to
        // end, and starts from the values just written.
        a.key = a.next.front();
        a.next.erase(a.next.begin());
        if (reduceMotion_) reduce(a.key);
        begin(a, now_);
    }
}

} // namespace kr::ui
