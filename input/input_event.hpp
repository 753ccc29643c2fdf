// One input event of the client, as the window, the gamepad functions and the
// robot input functions all make it, so that every input reaches the routing
// in one form. Key codes are Windows virtual-key codes on every system, so a
// key chord saved in an options file ("keys" group) means the same key
// everywhere; `key::` below names the codes the client uses.
#pragma once

#include <cstdint>

namespace kr::input {

enum class EventType : std::uint8_t {
    Close = 0,       // the window's close button, Alt+F4, SIGINT or SIGTERM
    Resize = 1,      // x, y: the new client size in pixels (never while minimised)
    KeyDown = 2,     // code: the virtual-key code; repeat: 1 for an auto-repeat
    KeyUp = 3,       // code: the virtual-key code
    Character = 4,   // character: one Unicode code point of typed text
    PointerMove = 5, // x, y: client pixels (outside the client while a button is held)
    ButtonDown = 6,  // x, y; code: 0 left, 1 right, 2 middle
    ButtonUp = 7,    // x, y; code: the button
    Wheel = 8,       // x, y; code: whole notches, positive away from the user
    FocusGained = 9,
    FocusLost = 10, // every held key is released with it
};

// Bits of InputEvent::modifiers. Left and right keys are not told apart, and
// AltGr counts as Alt alone (never Ctrl+Alt), so that "Ctrl without Alt"
// chords leave AltGr text alone.
enum Modifier : std::uint8_t {
    kShift = 1,
    kCtrl = 2,
    kAlt = 4,
};

// Fields that an event type does not use are 0.
struct InputEvent {
    EventType type = EventType::Close;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t code = 0;
    std::uint32_t character = 0;
    std::uint8_t repeat = 0;
    std::uint8_t modifiers = 0;

    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};

enum class Button : std::int32_t { Left = 0, Right = 1, Middle = 2 };

// Windows virtual-key codes. Letters are their upper-case ASCII codes
// ('A' = 65 .. 'Z' = 90) and the digit row its ASCII digits ('0' = 48 ..
// '9' = 57), both by the keyboard layout's letter (Cyrillic and other
// layouts fall back to the US position). The keypad gives the navigation
// codes while Num Lock is off, as Windows does.
namespace key {
constexpr std::int32_t kBackspace = 8, kTab = 9, kReturn = 13; // keypad Enter too
constexpr std::int32_t kShift = 16, kCtrl = 17, kAlt = 18;     // left and right, AltGr = Alt
constexpr std::int32_t kPause = 19, kCapsLock = 20, kEscape = 27, kSpace = 32;
constexpr std::int32_t kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36;
constexpr std::int32_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
constexpr std::int32_t kPrintScreen = 44, kInsert = 45, kDelete = 46;
constexpr std::int32_t kDigit0 = 48, kLetterA = 65;
constexpr std::int32_t kGuiLeft = 91, kGuiRight = 92, kMenu = 93;
constexpr std::int32_t kPad0 = 96; // keypad digits 96..105 with Num Lock on
constexpr std::int32_t kPadMultiply = 106, kPadAdd = 107, kPadSubtract = 109;
constexpr std::int32_t kPadDecimal = 110, kPadDivide = 111;
constexpr std::int32_t kF1 = 112; // F1..F24 are 112..135
constexpr std::int32_t kF12 = 123, kF24 = 135;
constexpr std::int32_t kNumLock = 144, kScrollLock = 145;
// Punctuation by the US position: ; = , - . / ` then [ \ ] ' and the
// extra key left of Z on ISO keyboards.
constexpr std::int32_t kSemicolon = 186, kEquals = 187, kComma = 188, kMinus = 189;
constexpr std::int32_t kPeriod = 190, kSlash = 191, kGrave = 192;
constexpr std::int32_t kBracketLeft = 219, kBackslash = 220, kBracketRight = 221;
constexpr std::int32_t kApostrophe = 222, kIsoBackslash = 226;
constexpr std::int32_t kCount = 256; // codes that have a held flag
} // namespace key

} // namespace kr::input
