// Keys texts as the client writes them: single chords with every modifier
// mix, function and named keys, and three-slot texts with empty middle or
// trailing slots. Each must read back to the same chords before it is
// written.
#include "fuzz/seeds/seeds.hpp"
#include "script/chord.hpp"

#include <string>

using namespace kr::script;

void makeSeeds(kwfuzz::Seeds& seeds) {
    namespace mod = modifier;
    const ChordSlots slots[] = {
        {{{'K', mod::ctrl | mod::shift}}},
        {{{vk::escape, mod::ctrl | mod::alt}, {}, {vk::f24, 0}}},
        {{{'1', 0}, {vk::f1, mod::shift}, {'Z', mod::alt | mod::ctrl | mod::shift}}},
        {{{}, {'M', mod::ctrl}, {}}},
        {{{34, 0}, {46, mod::alt}, {32, mod::shift}}}, // Page Down, Delete, Space
        {{{}, {}, {}}},
    };
    int n = 0;
    for (const ChordSlots& s : slots) {
        const std::string text = chordsText(s);
        ChordSlots back{};
        if (!parseChords(text, back) || back != s) seeds.fail("keys text does not read: " + text);
        seeds.put("slots-" + std::to_string(++n), text);
        const std::string one = chordText(s[0]);
        KeyChord chord;
        if (!parseChord(one, chord) || chord != s[0]) seeds.fail("chord does not read: " + one);
        seeds.put("chord-" + std::to_string(n), one);
    }
}
