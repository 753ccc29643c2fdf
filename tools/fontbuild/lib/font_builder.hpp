// The font builder: a TrueType face rendered through FreeType at one pixel
// size into the parts of a KRFN font (grey glyph bitmaps packed into one
// atlas, bearings, unhinted advances and kerning in 1/64 pixel), and the
// KRFN writer. Output depends only on the face file and the arguments.
#pragma once

#include "base/bytes.hpp"
#include "text/font.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kr::fontbuild {

struct FontImage {
    std::uint16_t size = 0;
    std::int16_t ascent = 0, descent = 0, lineHeight = 0;
    std::uint16_t atlasWidth = 0, atlasHeight = 0;
    std::vector<text::Glyph> glyphs;     // rising code points
    std::vector<text::KernPair> kerning; // by first, then second
    kw::Bytes atlas;                     // atlasWidth x atlasHeight alpha bytes
};

constexpr int kSizeMin = 4;
constexpr int kSizeMax = 160;

// Printable ASCII, Latin-1, Latin Extended-A, the common quotes, dashes and
// bullets, the euro sign, the ellipsis and U+FFFD.
std::vector<std::uint32_t> defaultCodePoints();

// Renders the code points the face has (others are left out) at the pixel
// size; false with a reason for an unreadable face or a size out of range.
bool renderFont(const std::string& facePath, int pixelSize,
                std::span<const std::uint32_t> codePoints, FontImage& out, std::string& error);

kw::Bytes encodeFont(const FontImage& font);

// Load flags the builder renders glyphs with; layouts that compare with the
// built fonts use the same.
int glyphLoadFlags();

} // namespace kr::fontbuild
