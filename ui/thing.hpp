// kr::ui::Thing, the description of the game object a slot or sprite shows
// (an item with its stack count, or a dressed creature), which the view hands
// with a device and a rectangle to the application's drawThing hook.
#pragma once

#include <cstdint>

namespace kr::ui {

struct Thing {
    enum class Kind : std::uint8_t { Item = 0, Creature = 1 };
    Kind kind = Kind::Item;
    std::uint32_t id = 0;       // item number or creature look; 0: nothing to draw
    std::int32_t count = 1;     // stack count, at least 1
    std::int32_t direction = 2; // 0 north, 1 east, 2 south, 3 west
    bool animate = false;
    std::uint32_t colors = 0; // four dress palette places, the first in the lowest byte
    std::uint8_t addons = 0;
    std::uint16_t worn = 0; // a thing the creature wears
    bool crop = false;      // fit by the sprite's own extent
    float times = 2;        // the largest whole magnification, at least 1
    double clock = 0;       // seconds animation frames are chosen from
    std::uint8_t alpha = 255;
};

} // namespace kr::ui
