// kr.pad's functions: the gamepad turned into game input by modules (a walking
// direction, pointer motion with its sub-pixel carry, button, wheel and
// Escape events at the pointer, the rumble), the "pad" and "pad.connected"
// events, and the simulated pad of robot runs. Over a small context, so that
// nothing here needs the application object or a device.
#pragma once

#include "input/input_event.hpp"
#include "script/host.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace kr::ui {
class View;
}

namespace kr::script {

// One frame of a pad: the button bits of the table below, sticks after the
// dead zone (-1 .. 1, y positive upward), triggers 0 .. 1.
struct PadState {
    std::uint16_t buttons = 0;
    float lx = 0, ly = 0, rx = 0, ry = 0, lt = 0, rt = 0;
};

struct PadButton {
    std::string_view name;
    std::uint16_t mask;
};
// The button names of the "pad" table, in order, with their bits.
inline constexpr std::array<PadButton, 14> kPadButtons{{{"up", 0x0001},
                                                        {"down", 0x0002},
                                                        {"left", 0x0004},
                                                        {"right", 0x0008},
                                                        {"start", 0x0010},
                                                        {"back", 0x0020},
                                                        {"ls", 0x0040},
                                                        {"rs", 0x0080},
                                                        {"lb", 0x0100},
                                                        {"rb", 0x0200},
                                                        {"a", 0x1000},
                                                        {"b", 0x2000},
                                                        {"x", 0x4000},
                                                        {"y", 0x8000}}};

// The robot's stand-in for a device; kept until it is set again.
struct SimulatedPad {
    bool connected = false;
    PadState state;
};

// What the pad functions leave for the application's frame.
struct PadInput {
    std::int32_t walkX = 0, walkY = 0; // each -1, 0 or 1
    double carryX = 0, carryY = 0;     // pointer motion not yet a whole pixel
    bool warpPending = false;          // move the system cursor to the pointer
};

struct PadContext {
    Host& host;
    PadInput& input;
    // The application's pointer in window pixels; kr.pad.move moves it.
    std::int32_t& pointerX;
    std::int32_t& pointerY;
    // Events queued for the next frame's routing.
    std::vector<kr::input::InputEvent>& queue;
    // The interface (its scale and what the pointer is over); none: scale
    // 1, over nothing.
    kr::ui::View* view = nullptr;
    // The render target's size, which holds the pointer.
    std::function<void(std::int32_t& width, std::int32_t& height)> targetSize = {};
    // The motors, low (left) and high (right) frequency; none: no pad.
    std::function<void(double low, double high)> rumble = {};
};

// Offers walk, move, over, button, wheel, key and rumble on kr.pad, in that
// order. The context outlives the host's modules.
void offerPad(PadContext& context);

// The bits of the names in a comma list ("a,start"); other names are
// ignored, and names are not trimmed ("a, b" holds only a).
std::uint16_t padButtons(std::string_view names);
// kr.robot.pad's arguments (buttons, lx, ly, rx, ry, lt, rt): connected
// unless the first is nil, axes taken as given.
void readRobotPad(const Call& call, SimulatedPad& out);
// Offers kr.robot.pad over `pad` (robot runs).
void offerRobotPad(Host& host, SimulatedPad& pad);

// Raises "pad.connected" (boolean).
void emitPadConnected(Host& host, bool connected);
// Raises "pad" with the state's table: the button booleans in table order,
// then lx, ly, rx, ry, lt, rt.
void emitPad(Host& host, const PadState& state);

} // namespace kr::script
