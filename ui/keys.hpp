// A key press as the interface engine takes it: the Windows virtual-key code
// and the modifier bits the application's input layer reports (AltGr comes
// as Alt alone), with the codes the editing and list keys use.
#pragma once

#include <cstdint>

namespace kr::ui {

struct KeyPress {
    std::int32_t code = 0;
    std::uint8_t modifiers = 0; // KeyModifier bits

    bool shift() const;
    bool ctrl() const;
    // Ctrl held without Alt: the shortcuts. Ctrl+Alt is how some layouts
    // type letters, so it never runs one.
    bool shortcut() const;
};

enum KeyModifier : std::uint8_t { kShiftKey = 1, kCtrlKey = 2, kAltKey = 4 };

namespace vk {
constexpr std::int32_t kBackspace = 8, kTab = 9, kEnter = 13, kEscape = 27;
constexpr std::int32_t kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36;
constexpr std::int32_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kDelete = 46;
constexpr std::int32_t kA = 65, kC = 67, kV = 86, kX = 88, kZ = 90;
} // namespace vk

inline bool KeyPress::shift() const { return (modifiers & kShiftKey) != 0; }
inline bool KeyPress::ctrl() const { return (modifiers & kCtrlKey) != 0; }
inline bool KeyPress::shortcut() const { return ctrl() && (modifiers & kAltKey) == 0; }

} // namespace kr::ui
