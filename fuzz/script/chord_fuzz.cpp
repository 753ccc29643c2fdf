// Chord and keys texts are read, written and read again: the same chord and
// the same three slots come back.
#include "script/chord.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kr::script;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    KeyChord chord, again;
    if (parseChord(text, chord) && (!parseChord(chordText(chord), again) || again != chord))
        std::abort();
    ChordSlots slots{}, back{};
    if (parseChords(text, slots) && (!parseChords(chordsText(slots), back) || back != slots))
        std::abort();
    return 0;
}
