// Text of inputs: character and word steps over UTF-8, the lines a
// multi-line input wraps its value into, and the cache that keeps them so
// that typing into a long value re-wraps only the lines after the change.
#pragma once

#include "text/font.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::ui {

// Character boundaries: offsets whose byte is not a continuation byte, and
// the end. Steps from an offset past the end land on the end.
std::size_t nextCharacter(std::string_view text, std::size_t offset);
std::size_t prevCharacter(std::string_view text, std::size_t offset);
// Word steps; only the space (32) separates words.
std::size_t nextWordStart(std::string_view text, std::size_t offset);
std::size_t prevWordStart(std::string_view text, std::size_t offset);
// Whole characters (bytes that are not continuation bytes).
std::size_t countCharacters(std::string_view text);

// One line of a multi-line input, as byte offsets into its value; the
// newline ending a paragraph belongs to no line.
struct InputLine {
    std::size_t start = 0, end = 0;
    bool operator==(const InputLine&) const = default;
};

// The wrapping of one text at one width in one font, kept with the text it
// was made for. Lines are made by adding characters while the line stays
// within the width; an overflowing line ends after its last space, else
// before the character.
class WrapCache {
  public:
    const std::vector<InputLine>& lines(std::string_view text, const text::Font* font, float width);

  private:
    // What decided a line: the bytes before `examined`, and whether it ends
    // its paragraph (the next line starts after the newline).
    struct Decided {
        std::size_t examined = 0;
        bool paragraphEnd = false;
    };
    void wrapFrom(std::string_view text, std::size_t from);
    std::size_t endOfLine(std::string_view text, std::size_t start, std::size_t& examined) const;

    std::string text_;
    const text::Font* font_ = nullptr;
    float width_ = -1;
    bool valid_ = false;
    std::vector<InputLine> lines_;
    std::vector<Decided> decided_;
};

} // namespace kr::ui
