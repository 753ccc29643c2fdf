// Fuzz target: the KRFN reader over any bytes; an accepted font's glyphs lie
// inside its atlas, rise strictly, and the atlas fills the rest of the entry.
#include "text/font.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kr::text::FontFile f;
    std::string error;
    if (!kr::text::readFont({data, size}, f, error)) return 0;
    if (f.atlas.size() != std::size_t(f.atlasWidth) * f.atlasHeight ||
        f.atlas.data() + f.atlas.size() != data + size)
        std::abort();
    for (std::size_t i = 0; i < f.glyphs.size(); ++i) {
        const kr::text::Glyph& g = f.glyphs[i];
        if (g.x + g.width > f.atlasWidth || g.y + g.height > f.atlasHeight) std::abort();
        if (i > 0 && g.codePoint <= f.glyphs[i - 1].codePoint) std::abort();
    }
    return 0;
}
