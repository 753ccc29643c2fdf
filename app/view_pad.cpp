// The gamepad in the application object: kr.pad over the pointer and the
// pad's event queue, and the once-a-frame pad events from the device or,
// in robot runs, from the simulated pad.
#include "app/view_pad.hpp"

#include "app/view.hpp"
#include "script/host.hpp"

namespace kr::app {

void ViewPad::providePad() {
    // Robot runs read the simulated pad and never open a device.
    if (!view_.robot) pad_.start();
    padContext = std::make_unique<script::PadContext>(script::PadContext{
        *view_.host, padHands_, view_.pointerX, view_.pointerY, padInput_, &view_.ui});
    padContext->targetSize = [this](std::int32_t& width, std::int32_t& height) {
        width = view_.device ? view_.device->width() : 0;
        height = view_.device ? view_.device->height() : 0;
    };
    padContext->rumble = [this](double low, double high) { pad_.rumble(low, high); };
    script::offerPad(*padContext);
}

void ViewPad::padEvents() {
    if (!view_.host) return;
    script::PadState state;
    bool connected = view_.focused;
    if (view_.robot) {
        connected = connected && robotPad_.connected;
        state = robotPad_.state;
    } else {
        connected = connected && pad_.read(state);
        pad_.keepRumbling(view_.now);
    }
    if (connected != padReported) {
        padReported = connected;
        padHands_.walkX = padHands_.walkY = 0;
        if (!connected) pad_.rumble(0, 0);
        script::emitPadConnected(*view_.host, connected);
    }
    if (connected) script::emitPad(*view_.host, state);
}

void ViewPad::takeInput(std::vector<InputEvent>& events) {
    events.insert(events.end(), padInput_.begin(), padInput_.end());
    padInput_.clear();
}

bool ViewPad::takeWarp() {
    const bool warp = padHands_.warpPending;
    padHands_.warpPending = false;
    return warp;
}

} // namespace kr::app
