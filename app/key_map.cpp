// The table from SDL2 scan codes to Windows virtual-key codes. Letters and
// digits follow the layout as Windows codes do; the rest follow the key's
// position, which is what Windows reports for them on every layout.
#include "app/key_map.hpp"

#include "app/input_names.hpp"

#include <SDL_keyboard.h>
#include <array>

namespace kr::app {
namespace {

// Translates SDL keys and modifier states into Windows key codes and the client's modifier bits.
// The Pair rows and the loops in makeTable fill kTable at compile time, indexed by scan code.
// virtualKeyOf tries the layout's key code first, then the keypad rows, and kTable last. No state
// is kept between calls: Num Lock comes in with the modifiers.
struct Pair {
    SDL_Scancode scancode;
    std::int32_t code;
};

// Keys other than letters, digits and F keys.
constexpr Pair kByPosition[] = {
    {SDL_SCANCODE_BACKSPACE, key::kBackspace},
    {SDL_SCANCODE_TAB, key::kTab},
    {SDL_SCANCODE_RETURN, key::kReturn},
    {SDL_SCANCODE_KP_ENTER, key::kReturn},
    {SDL_SCANCODE_LSHIFT, key::kShift},
    {SDL_SCANCODE_RSHIFT, key::kShift},
    {SDL_SCANCODE_LCTRL, key::kCtrl},
    {SDL_SCANCODE_RCTRL, key::kCtrl},
    {SDL_SCANCODE_LALT, key::kAlt},
    {SDL_SCANCODE_RALT, key::kAlt},
    {SDL_SCANCODE_MODE, key::kAlt},
    {SDL_SCANCODE_PAUSE, key::kPause},
    {SDL_SCANCODE_CAPSLOCK, key::kCapsLock},
    {SDL_SCANCODE_ESCAPE, key::kEscape},
    {SDL_SCANCODE_SPACE, key::kSpace},
    {SDL_SCANCODE_PAGEUP, key::kPageUp},
    {SDL_SCANCODE_PAGEDOWN, key::kPageDown},
    {SDL_SCANCODE_END, key::kEnd},
    {SDL_SCANCODE_HOME, key::kHome},
    {SDL_SCANCODE_LEFT, key::kLeft},
    {SDL_SCANCODE_UP, key::kUp},
    {SDL_SCANCODE_RIGHT, key::kRight},
    {SDL_SCANCODE_DOWN, key::kDown},
    {SDL_SCANCODE_PRINTSCREEN, key::kPrintScreen},
    {SDL_SCANCODE_INSERT, key::kInsert},
    {SDL_SCANCODE_DELETE, key::kDelete},
    {SDL_SCANCODE_LGUI, key::kGuiLeft},
    {SDL_SCANCODE_RGUI, key::kGuiRight},
    {SDL_SCANCODE_APPLICATION, key::kMenu},
    {SDL_SCANCODE_KP_MULTIPLY, key::kPadMultiply},
    {SDL_SCANCODE_KP_PLUS, key::kPadAdd},
    {SDL_SCANCODE_KP_MINUS, key::kPadSubtract},
    {SDL_SCANCODE_KP_DIVIDE, key::kPadDivide},
    {SDL_SCANCODE_NUMLOCKCLEAR, key::kNumLock},
    {SDL_SCANCODE_SCROLLLOCK, key::kScrollLock},
    {SDL_SCANCODE_SEMICOLON, key::kSemicolon},
    {SDL_SCANCODE_EQUALS, key::kEquals},
    {SDL_SCANCODE_COMMA, key::kComma},
    {SDL_SCANCODE_MINUS, key::kMinus},
    {SDL_SCANCODE_PERIOD, key::kPeriod},
    {SDL_SCANCODE_SLASH, key::kSlash},
    {SDL_SCANCODE_GRAVE, key::kGrave},
    {SDL_SCANCODE_LEFTBRACKET, key::kBracketLeft},
    {SDL_SCANCODE_BACKSLASH, key::kBackslash},
    {SDL_SCANCODE_RIGHTBRACKET, key::kBracketRight},
    {SDL_SCANCODE_APOSTROPHE, key::kApostrophe},
    {SDL_SCANCODE_NONUSBACKSLASH, key::kIsoBackslash},
};

// Keypad keys 1..9, 0 and the decimal point: with Num Lock on, and off.
struct PadKey {
    SDL_Scancode scancode;
    std::int32_t on, off;
};
constexpr PadKey kPad[] = {
    {SDL_SCANCODE_KP_1, key::kPad0 + 1, key::kEnd},
    {SDL_SCANCODE_KP_2, key::kPad0 + 2, key::kDown},
    {SDL_SCANCODE_KP_3, key::kPad0 + 3, key::kPageDown},
    {SDL_SCANCODE_KP_4, key::kPad0 + 4, key::kLeft},
    {SDL_SCANCODE_KP_5, key::kPad0 + 5, 12}, // VK_CLEAR
    {SDL_SCANCODE_KP_6, key::kPad0 + 6, key::kRight},
    {SDL_SCANCODE_KP_7, key::kPad0 + 7, key::kHome},
    {SDL_SCANCODE_KP_8, key::kPad0 + 8, key::kUp},
    {SDL_SCANCODE_KP_9, key::kPad0 + 9, key::kPageUp},
    {SDL_SCANCODE_KP_0, key::kPad0, key::kInsert},
    {SDL_SCANCODE_KP_PERIOD, key::kPadDecimal, key::kDelete},
};

using Table = std::array<std::int32_t, SDL_NUM_SCANCODES>;

constexpr Table makeTable() {
    // Starting from zeros matters: a scan code that no step below fills keeps 0, which
    // virtualKeyOf returns as "no code".
    Table table{};
    // Two scan codes may share a code, as left and right Shift do. No scan code is written twice
    // in this function, so the order of the steps is free.
    for (const Pair& p : kByPosition) table[p.scancode] = p.code;
    // These are the US positions, used when the layout's key code is no ASCII letter, as on a
    // Cyrillic layout. SDL numbers the letters in alphabetical order, so Q is 16 places after A on
    // both sides.
    for (int i = 0; i < 26; ++i) table[SDL_SCANCODE_A + i] = key::kLetterA + i;
    // The digit row runs 1..9, 0.
    for (int i = 0; i < 9; ++i) table[SDL_SCANCODE_1 + i] = key::kDigit0 + 1 + i;
    table[SDL_SCANCODE_0] = key::kDigit0;
    for (int i = 0; i < 12; ++i) table[SDL_SCANCODE_F1 + i] = key::kF1 + i;
    // F13 does not follow F12 among SDL's scan codes, hence a second loop, while the virtual-key
    // codes run on without a gap.
    for (int i = 0; i < 12; ++i) table[SDL_SCANCODE_F13 + i] = key::kF1 + 12 + i;
    return table;
}
constexpr Table kTable = makeTable();

} // namespace

std::int32_t virtualKeyOf(std::int32_t scancode, std::int32_t keycode, std::uint16_t sdlModifiers) {
    // SDL gives letter keys as lower-case key codes, with or without Shift. On a French layout the
    // key at the US Q position reports 'a' and so becomes the code of A.
    if (keycode >= 'a' && keycode <= 'z') return key::kLetterA + (keycode - 'a');
    // A digit-row key that reports '&' instead of '1' fails this test and gets its digit from its
    // position in kTable.
    if (keycode >= '0' && keycode <= '9') return key::kDigit0 + (keycode - '0');
    // The keypad digits and the decimal point have no entry in kTable, so they must be found here.
    // Keypad 7 gives kPad0 + 7 with Num Lock on and Home with it off.
    for (const PadKey& pad : kPad)
        if (pad.scancode == scancode) return (sdlModifiers & KMOD_NUM) ? pad.on : pad.off;
    // The scan code arrives as a plain integer, so it is checked before it serves as an index.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    return kTable[std::size_t(scancode)];
}

std::uint8_t modifierBits(std::uint16_t sdlModifiers) {
    std::uint8_t bits = 0;
    // SDL's masks cover the left and the right key, so right Shift with left Ctrl gives 1 + 2 = 3.
    // Caps Lock and Num Lock set no bit.
    if (sdlModifiers & KMOD_SHIFT) bits |= kShift;
    if (sdlModifiers & KMOD_CTRL) bits |= kCtrl;
    // AltGr is right Alt or the mode key on X11, and no Ctrl comes with it.
    if (sdlModifiers & (KMOD_ALT | KMOD_MODE)) bits |= kAlt;
    return bits;
}

} // namespace kr::app
