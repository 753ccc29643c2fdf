// SDL2 keys and modifier states as Windows virtual-key codes and the
// client's modifier bits (input/input_event.hpp), without a display: the window
// translates every key event through these.
#pragma once

#include <cstdint>

namespace kr::app {

// The virtual-key code of a key: letters and digits by the layout's key code
// (the US position when that code is no ASCII letter or digit), every other
// key by its position; the keypad by Num Lock in `sdlModifiers`. 0 for a key
// without a code.
std::int32_t virtualKeyOf(std::int32_t scancode, std::int32_t keycode, std::uint16_t sdlModifiers);

// Shift 1, Ctrl 2, Alt 4 from an SDL modifier state; AltGr (the mode key)
// counts as Alt alone.
std::uint8_t modifierBits(std::uint16_t sdlModifiers);

} // namespace kr::app
