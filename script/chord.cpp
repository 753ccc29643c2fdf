// Chord texts both ways. Modifiers come first in the order Ctrl, Shift, Alt;
// keys are letters, digits, F1 to F24 and the named keys of the table below.
#include "script/chord.hpp"

#include <algorithm>

namespace kr::script {

namespace {

struct KeyName {
    std::string_view name;
    std::int32_t key;
};

// Read in any letter case; a code is written with its first name here.
constexpr KeyName kKeyNames[] = {
    {"Enter", 13},    {"Return", 13}, {"Esc", 27},   {"Escape", 27},   {"Tab", 9},   {"Space", 32},
    {"Backspace", 8}, {"Delete", 46}, {"Del", 46},   {"Insert", 45},   {"Ins", 45},  {"Home", 36},
    {"End", 35},      {"PageUp", 33}, {"PgUp", 33},  {"PageDown", 34}, {"PgDn", 34}, {"Up", 38},
    {"Down", 40},     {"Left", 37},   {"Right", 39},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because the equal call is given no end for b and would read past a
// shorter one.
bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return lower(c) >= 'a' && lower(c) <= 'z'; }

// Bits are added to what is already there, so the order of modifiers does not matter and a
// repeated one changes nothing: Alt then Ctrl gives 4 | 2 = 6.
bool modifierOf(std::string_view word, std::uint8_t& bits) {
    if (sameWord(word, "ctrl") || sameWord(word, "control"))
        bits |= modifier::ctrl;
    else if (sameWord(word, "shift"))
        bits |= modifier::shift;
    else if (sameWord(word, "alt"))
        bits |= modifier::alt;
    else
        return false;
    return true;
}

bool keyOf(std::string_view word, std::int32_t& key) {
    if (word.size() == 1 && (isLetter(word[0]) || isDigit(word[0]))) {
        // Codes of digits and upper case letters equal their ASCII values: 'k' gives 10 + 65 = 75.
        key = isDigit(word[0]) ? word[0] : lower(word[0]) - 'a' + 'A';
        return true;
    }
    // A lone "F" was taken as a letter above, so digits must follow here. Three bytes at most keep
    // n below 100; "F12" gives n = 12 and key 112 - 1 + 12 = 123, while "F0" and "F25" are
    // refused.
    if ((word.size() == 2 || word.size() == 3) && lower(word[0]) == 'f') {
        if (!std::all_of(word.begin() + 1, word.end(), isDigit)) return false;
        int n = 0;
        for (char c : word.substr(1)) n = n * 10 + (c - '0');
        if (n < 1 || n > 24) return false;
        key = vk::f1 - 1 + n;
        return true;
    }
    for (const KeyName& k : kKeyNames)
        if (sameWord(word, k.name)) return (key = k.key, true);
    return false;
}

} // namespace

bool isFunctionKey(std::int32_t key) { return key >= vk::f1 && key <= vk::f24; }

std::string chordText(const KeyChord& chord) {
    if (chord.empty()) return {};
    std::string out;
    if (chord.modifiers & modifier::ctrl) out += "Ctrl+";
    if (chord.modifiers & modifier::shift) out += "Shift+";
    if (chord.modifiers & modifier::alt) out += "Alt+";
    std::int32_t key = chord.key;
    if (isFunctionKey(key)) return out + "F" + std::to_string(key - (vk::f1 - 1));
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        return out + static_cast<char>(key);
    for (const KeyName& k : kKeyNames)
        if (k.key == key) return out.append(k.name);
    // The "?" does not read back: keyOf knows no such key, so parseChord refuses the text.
    return out + "?";
}

std::string chordsText(const ChordSlots& slots) {
    if (slots[1].empty() && slots[2].empty()) return chordText(slots[0]);
    // An empty slot still keeps its place between the bars, so positions survive: with F5 in slot
    // 3 alone the text is " |  | F5".
    return chordText(slots[0]) + " | " + chordText(slots[1]) + " | " + chordText(slots[2]);
}

bool parseChord(std::string_view text, KeyChord& chord) {
    std::string compact;
    std::copy_if(text.begin(), text.end(), std::back_inserter(compact),
                 [](char c) { return c != ' '; });
    if (compact.empty()) return (chord = {}, true);
    KeyChord read;
    std::string_view rest = compact;
    // Each piece before a '+' must be a modifier, and what is left at the end must be the key.
    // "Ctrl+Shift+K" sets bits 2 and 1, then reads K; "Ctrl+" leaves an empty rest, which keyOf
    // refuses.
    for (std::size_t plus; (plus = rest.find('+')) != std::string_view::npos;) {
        if (!modifierOf(rest.substr(0, plus), read.modifiers)) return false;
        rest.remove_prefix(plus + 1);
    }
    if (!keyOf(rest, read.key)) return false;
    chord = read;
    return true;
}

bool parseChords(std::string_view text, ChordSlots& slots) {
    // Slots are filled in a local copy, so a bad third part leaves the caller's slots as they
    // were; parts that are not given stay empty.
    ChordSlots read{};
    for (std::size_t slot = 0; slot < 3; ++slot) {
        std::size_t bar = text.find('|');
        if (!parseChord(text.substr(0, bar), read[slot])) return false;
        if (bar == std::string_view::npos) return (slots = read, true);
        text.remove_prefix(bar + 1);
    }
    // Reached only after three bars: "A|B|C|" passes, "A|B|C|D" does not.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; })) return false;
    slots = read;
    return true;
}

} // namespace kr::script
