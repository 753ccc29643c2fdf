// One step of an element animation: which of the element's fade and x and y
// offsets it drives and to what, the start values it sets when it begins,
// its duration, delay, easing, number of runs and whether runs alternate.
#pragma once

#include "ui/style.hpp"

#include <cstdint>

namespace kr::ui {

struct AnimationKey {
    bool hasFade = false, hasX = false, hasY = false;
    float fade = 1.0f, x = 0, y = 0; // targets; x and y in screen pixels
    bool fromHasFade = false, fromHasX = false, fromHasY = false;
    float fromFade = 1.0f, fromX = 0, fromY = 0;
    float ms = 200;  // one run; 0 or less lands on the targets at once
    float delay = 0; // before the first run
    Easing ease = Easing::Out;
    std::int32_t plays = 1; // below 1: for ever
    bool yoyo = false;      // every second run goes backwards
};

} // namespace kr::ui
