// The mouse buttons whose press reached the map: middle clicks fire on the
// press, left and right ones on the release, and a press of both buttons
// makes one "both" click at the release of the second.
#pragma once

#include <cstdint>

namespace kr::app {

class MapButtons {
  public:
    enum class Click : std::uint8_t { None, Left, Right, Middle, Both };
    struct Outcome {
        bool taken = false; // taken whatever the click does
        Click click = Click::None;
    };

    // A press on the map; button 0 left, 1 right, 2 middle.
    Outcome press(std::int32_t button);
    // A release routed to the map. A release whose press did not reach the
    // map is neither taken nor a click.
    Outcome release(std::int32_t button);
    // A release that the interface took: its bit goes, the both flag with
    // the last bit.
    void releasedElsewhere(std::int32_t button);

    bool held(std::int32_t button) const { return (bits_ & bitOf(button)) != 0; }
    bool both() const { return both_; }

  private:
    static std::uint8_t bitOf(std::int32_t button) { return button == 0 ? 1 : button == 1 ? 2 : 0; }
    std::uint8_t bits_ = 0;
    bool both_ = false;
};

} // namespace kr::app
