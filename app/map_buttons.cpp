// The held map buttons and the both flag.
#include "app/map_buttons.hpp"

namespace kr::app {

// Remembers which of the left and right buttons went down on the map and decides at their release
// which click they made.
MapButtons::Outcome MapButtons::press(std::int32_t button) {
    if (button == 2) return {true, Click::Middle};
    bits_ |= bitOf(button);
    if (bits_ == 3) both_ = true;
    return {true, Click::None};
}

MapButtons::Outcome MapButtons::release(std::int32_t button) {
    if (button == 2) return {true, Click::None};
    const std::uint8_t bit = bitOf(button);
    if (bit == 0 || (bits_ & bit) == 0) return {};
    bits_ &= std::uint8_t(~bit);
    // Left down, right down, left up: the bits go 1, 3, 2 and nothing fires until right goes up.
    if (both_ && bits_ != 0) return {true, Click::None};
    const bool wasBoth = both_;
    both_ = false;
    return {false, wasBoth ? Click::Both : button == 1 ? Click::Right : Click::Left};
}

void MapButtons::releasedElsewhere(std::int32_t button) {
    bits_ &= std::uint8_t(~bitOf(button));
    if (bits_ == 0) both_ = false;
}

} // namespace kr::app
