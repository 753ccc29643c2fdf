// Key chords: a Windows virtual-key code with the Shift, Ctrl and Alt bits,
// written as texts such as "Ctrl+Shift+K" and read back from them, and the
// keys text of an action's three slots ("Ctrl+K |  | F5").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kr::script {

namespace modifier {
inline constexpr std::uint8_t shift = 1;
inline constexpr std::uint8_t ctrl = 2;
inline constexpr std::uint8_t alt = 4;
} // namespace modifier

namespace vk {
inline constexpr std::int32_t escape = 27;
inline constexpr std::int32_t shift = 16;
inline constexpr std::int32_t control = 17;
inline constexpr std::int32_t menu = 18; // Alt
inline constexpr std::int32_t f1 = 112;
inline constexpr std::int32_t f24 = 135;
} // namespace vk

struct KeyChord {
    std::int32_t key = 0; // 0: no key, an empty chord
    std::uint8_t modifiers = 0;
    bool empty() const { return key == 0; }
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

using ChordSlots = std::array<KeyChord, 3>;

bool isFunctionKey(std::int32_t key);
// "" for an empty chord; a key without a name writes "?".
std::string chordText(const KeyChord& chord);
// Slot 1 alone, or the three slots joined by " | " when slot 2 or 3 is bound.
std::string chordsText(const ChordSlots& slots);
// Spaces are ignored and words compared without regard to case; an empty
// text is an empty chord. False when the text names no key.
bool parseChord(std::string_view text, KeyChord& chord);
// A saved keys text: up to three chords cut at "|"; false when a part does
// not read or a fourth part holds more than blanks.
bool parseChords(std::string_view text, ChordSlots& slots);

} // namespace kr::script
