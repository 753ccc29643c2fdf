// The gamepad in the application object: kr.pad over the pointer and the
// pad's event queue, and the once-a-frame pad events from the device or,
// in robot runs, from the simulated pad.
#include "app/view.hpp"
#include "script/host.hpp"

namespace kr::app {

void View::providePad() {
    // Robot runs read the simulated pad and never open a device.
    if (!robot) pad.start();
    padContext = std::make_unique<script::PadContext>(
        script::PadContext{*host, padHands, pointerX, pointerY, padInput, &ui});
    padContext->targetSize = [this](std::int32_t& width, std::int32_t& height) {
        width = device ? device->width() : 0;
        height = device ? device->height() : 0;
    };
    padContext->rumble = [this](double low, double high) { pad.rumble(low, high); };
    script::offerPad(*padContext);
}

void View::padEvents() {
    if (!host) return;
    script::PadState state;
    bool connected = focused;
    if (robot) {
        connected = connected && robotPad.connected;
        state = robotPad.state;
    } else {
        connected = connected && pad.read(state);
        pad.keepRumbling(now);
    }
    if (connected != padReported) {
        padReported = connected;
        padHands.walkX = padHands.walkY = 0;
        if (!connected) pad.rumble(0, 0);
        script::emitPadConnected(*host, connected);
    }
    if (connected) script::emitPad(*host, state);
}

} // namespace kr::app
