// KRFN fonts from the font builder's writer, their glyphs drawn by code (no
// face file): a few letters with kerning, and one without kerning pairs.
#include "fuzz/seeds/seeds.hpp"
#include "tools/fontbuild/lib/font_builder.hpp"

namespace {

// Glyphs of `cell` pixels side by side in one atlas row, each a filled box
// with a hole, so the atlas is not uniform.
kr::fontbuild::FontImage font(std::uint16_t cell, const std::vector<std::uint32_t>& codePoints,
                              bool kerning) {
    kr::fontbuild::FontImage f;
    f.size = cell;
    f.ascent = static_cast<std::int16_t>(cell - cell / 4);
    f.descent = static_cast<std::int16_t>(cell / 4);
    f.lineHeight = static_cast<std::int16_t>(cell + 2);
    f.atlasWidth = static_cast<std::uint16_t>(cell * codePoints.size());
    f.atlasHeight = cell;
    f.atlas.assign(std::size_t(f.atlasWidth) * f.atlasHeight, 0);
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
        kr::text::Glyph g;
        g.codePoint = codePoints[i];
        g.x = static_cast<std::uint16_t>(i * cell), g.width = cell, g.height = cell;
        g.bearingX = 1, g.bearingY = f.ascent, g.advance = static_cast<std::int16_t>(64 * cell);
        f.glyphs.push_back(g);
        for (std::uint16_t y = 0; y < cell; ++y)
            for (std::uint16_t x = 0; x < cell; ++x)
                if (x == 0 || y == 0 || x == cell - 1 || y == cell - 1 || (x + y + i) % 3 == 0)
                    f.atlas[std::size_t(y) * f.atlasWidth + g.x + x] = 255;
    }
    if (kerning) f.kerning = {{'A', 'V', -64}, {'V', 'A', -96}, {'f', 'i', 32}};
    return f;
}

} // namespace

void makeSeeds(kwfuzz::Seeds& seeds) {
    seeds.put("letters", kr::fontbuild::encodeFont(font(6, {' ', 'A', 'V', 'f', 'i', 0xE9}, true)));
    seeds.put("replacement", kr::fontbuild::encodeFont(font(4, {'a', 0x2026, 0xFFFD}, false)));
}
