// How a creature is dressed, shared by the world's records and the sprite
// drawing; a header of its own so that the world needs no render device.
#pragma once

#include <cstdint>

namespace kr::assets {

// Four dress palette places (byte 0 the yellow mask, 1 red, 2 green, 3 blue)
// and the addon rows shown (bit i - 1: row i).
struct Outfit {
    std::uint32_t colors = 0;
    std::uint8_t addons = 0;
};

} // namespace kr::assets
