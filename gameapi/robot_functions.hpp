// kr.robot's input functions for robot runs: synthetic pointer, button,
// wheel, key and character events queued in the window's event form, the
// held walking arrows, and read-back of a shown element's box and text.
// The application takes the queue whole at the start of each robot frame.
#pragma once

#include "input/input_event.hpp"
#include "script/host.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kr::ui {
class View;
}
namespace kr {
class MapScene;
}

namespace kr::script {

struct RobotHands {
    Host& host;
    kr::ui::View* view = nullptr;  // for rect and text; none: they give nil
    kr::MapScene* scene = nullptr; // for map; none: it gives nil
    std::vector<kr::input::InputEvent> queue = {};
    std::int32_t arrowX = 0; // the held walking direction; 0, 0: none
    std::int32_t arrowY = 0;
    bool arrowCtrl = false; // Ctrl held for steering while the arrows are
};

// Leading "shift+", "ctrl+" and "alt+" words stripped from `text` (in any
// order, any number of times); the bits they name.
std::uint8_t parseModifiers(std::string_view& text);
// The virtual-key code of a key name (the key table, f1..f24, one ASCII
// letter or digit); none for any other name.
std::optional<std::int32_t> keyCode(std::string_view name);

// Offers click, rect, map, text, move, press, release, drag, rightClick, arrows,
// middleClick, bothClick, wheel, key, hold and type on kr.robot, in that
// order. The hands outlive the host's modules.
void offerRobotHands(RobotHands& hands);

} // namespace kr::script
