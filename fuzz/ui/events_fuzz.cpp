// Fuzz target: bytes as input event sequences over a screen of windows,
// a movable dock, slots, a list of bound rows, inputs, combos, sliders,
// checks, tabs, a scroll area and a modal window, laid out at every step.
// Emitted handlers unload the screen's module when the bytes say so, and
// the screen is opened again; nothing may crash or leave a dangling hold.
#include "fuzz/ui/events_screen.hpp"
#include "input/input_event.hpp"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kr::input::EventType;
    kwfuzz::EventsScreen h;
    h.open();
    h.view.setScale(1.0f + float(size % 3) * 0.5f);
    double now = 0;
    for (std::size_t at = 0; at + 5 <= size; at += 5) {
        const std::uint8_t* b = data + at;
        kr::input::InputEvent e;
        e.type = EventType(2 + b[0] % 7); // key down .. wheel
        e.x = b[1] * 3 - 20;
        e.y = b[2] * 2 - 20;
        e.modifiers = b[3] & 7;
        e.code = e.type == EventType::Wheel ? std::int8_t(b[4]) % 12
                 : (e.type == EventType::ButtonDown || e.type == EventType::ButtonUp) ? b[4] % 3
                                                                                      : b[4];
        e.character = b[4] | (b[3] & 0x80 ? 0x1F000u : 0u);
        h.unloadNext = (b[3] & 0x40) != 0;
        now += (b[0] >> 4) * 0.05;
        h.view.setNow(now);
        h.view.handleEvent(e);
        if (h.view.roots().empty() || !h.view.find("bag", 1)) h.open();
        h.view.layout(640, 480);
    }
    return 0;
}
