// FreeType rendering of one face and size into glyph bitmaps, shelf packing
// of the bitmaps into one atlas, kerning pairs of the covered glyphs, and
// the KRFN writer.
#include "tools/fontbuild/lib/font_builder.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <numeric>

namespace kr::fontbuild {

namespace {

// Builds a FontImage from a face file and serializes it. renderFont opens the face, turns each
// wanted code point into a Bitmap, and then must place the glyphs before it draws the atlas, since
// drawing needs their positions and the atlas size. Placement sorts a separate list of indices, so
// the glyphs themselves stay in rising code point order, which the kerning pairs and the glyph
// table inherit. encodeFont writes the finished image and needs no FreeType state.
struct Library {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~Library() {
        // The face goes first: FT_Done_FreeType also destroys the faces of its library, so the
        // reverse order would release the face twice. The null tests cover an open that failed
        // halfway.
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

struct Bitmap {
    text::Glyph glyph;
    // Kept for findKerning, as FT_Get_Kerning takes glyph indices and not code points.
    FT_UInt index = 0;
    kw::Bytes alpha; // width x height
};

constexpr int kGap = 1; // empty pixels between glyphs and around the atlas

bool renderGlyph(FT_Face face, std::uint32_t codePoint, Bitmap& out) {
    out.index = FT_Get_Char_Index(face, codePoint);
    // Index 0 is the face's missing-glyph shape, so a code point that maps to it counts as not
    // covered.
    if (out.index == 0 || FT_Load_Glyph(face, out.index, glyphLoadFlags()) != 0) return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.width > 0xFFFF || bm.rows > 0xFFFF) return false;
    text::Glyph& g = out.glyph;
    g.codePoint = codePoint;
    g.width = static_cast<std::uint16_t>(bm.width);
    g.height = static_cast<std::uint16_t>(bm.rows);
    g.bearingX = static_cast<std::int16_t>(slot->bitmap_left);
    g.bearingY = static_cast<std::int16_t>(slot->bitmap_top);
    // The unhinted advance, 16.16 pixels, to 1/64 pixel.
    g.advance = static_cast<std::int16_t>((slot->linearHoriAdvance + 512) >> 10);
    out.alpha.resize(std::size_t(bm.width) * bm.rows);
    for (unsigned y = 0; y < bm.rows; ++y) {
        // Rows lie pitch bytes apart, which can be more than the width, so they are copied one by
        // one into a tight buffer. The copy is needed because the next FT_Load_Glyph reuses the
        // slot.
        const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        std::copy(row, row + bm.width, out.alpha.begin() + std::ptrdiff_t(y * bm.width));
    }
    return true;
}

// Shelves of glyphs by falling height; answers the height used at this width,
// or 0 when a glyph is wider than the atlas.
int packShelves(std::vector<Bitmap>& glyphs, const std::vector<std::size_t>& order, int width) {
    // At width 64, glyphs of 30x20, 30x18 and 10x10 go to (1,1), (32,1) and, as 63 + 10 + 1
    // exceeds 64, to (1,22) on a new shelf. The height is then 22 + 10 + 1 = 33.
    int x = kGap, y = kGap, shelf = 0;
    for (std::size_t i : order) {
        text::Glyph& g = glyphs[i].glyph;
        // Glyphs without pixels, such as the space, take no atlas room but stay in the font for
        // their advance.
        if (g.width == 0 || g.height == 0) {
            g.x = g.y = 0;
            continue;
        }
        if (g.width + 2 * kGap > width) return 0;
        if (x + g.width + kGap > width) {
            x = kGap;
            y += shelf + kGap;
            shelf = 0;
        }
        g.x = static_cast<std::uint16_t>(x);
        g.y = static_cast<std::uint16_t>(y);
        x += g.width + kGap;
        // With the falling order the first glyph sets the shelf height; the maximum keeps shelves
        // from overlapping in any other order too.
        shelf = std::max<int>(shelf, g.height);
    }
    return y + shelf + kGap;
}

bool placeGlyphs(std::vector<Bitmap>& glyphs, FontImage& out, std::string& error) {
    std::vector<std::size_t> order(glyphs.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // The stable sort keeps glyphs of equal height in code point order, so the layout is the same
    // on every run.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return glyphs[a].glyph.height > glyphs[b].glyph.height;
    });
    // Takes the first power-of-two width whose packed height does not exceed it. Each try
    // overwrites every x and y, so the positions left are those of the width chosen. The height is
    // not rounded up: without any pixels the atlas is 64x2.
    for (int width = 64; width <= 4096; width *= 2) {
        const int height = packShelves(glyphs, order, width);
        if (height > 0 && height <= width) {
            out.atlasWidth = static_cast<std::uint16_t>(width);
            out.atlasHeight = static_cast<std::uint16_t>(height);
            return true;
        }
    }
    error = "the glyphs do not fit an atlas of 4096 pixels";
    return false;
}

void drawAtlas(const std::vector<Bitmap>& glyphs, FontImage& out) {
    out.atlas.assign(std::size_t(out.atlasWidth) * out.atlasHeight, 0);
    for (const Bitmap& b : glyphs) {
        const text::Glyph& g = b.glyph;
        for (int y = 0; y < g.height; ++y)
            std::copy_n(b.alpha.begin() + std::ptrdiff_t(y) * g.width, g.width,
                        out.atlas.begin() + std::ptrdiff_t(g.y + y) * out.atlasWidth + g.x);
    }
}

// Unfitted kerning (1/64 pixel) of every ordered pair of covered glyphs.
void findKerning(FT_Face face, const std::vector<Bitmap>& glyphs, FontImage& out) {
    if (!FT_HAS_KERNING(face)) return;
    // Walking both loops in glyph order yields the pairs sorted by first, then second. The cost is
    // quadratic: the 331 default code points make up to 109561 lookups.
    for (const Bitmap& a : glyphs)
        for (const Bitmap& b : glyphs) {
            FT_Vector k;
            if (FT_Get_Kerning(face, a.index, b.index, FT_KERNING_UNFITTED, &k) != 0 || k.x == 0)
                continue;
            const long amount = std::clamp<long>(k.x, INT16_MIN, INT16_MAX);
            out.kerning.push_back(
                {a.glyph.codePoint, b.glyph.codePoint, static_cast<std::int16_t>(amount)});
        }
}

std::int16_t pixels26(FT_Pos v, bool up) {
    // Rounds 26.6 fixed point up or down to whole pixels, so that nothing is cut off: an ascender
    // of 650 (10.16) becomes 11, a descender of -150 (-2.34) becomes -3.
    return static_cast<std::int16_t>(up ? (v + 63) >> 6 : v >> 6);
}

} // namespace

// renderGlyph relies on FT_LOAD_RENDER: without it the slot would hold an outline and no bitmap to
// copy.
int glyphLoadFlags() { return FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT; }

std::vector<std::uint32_t> defaultCodePoints() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t c = 0x20; c <= 0x7E; ++c) out.push_back(c);
    for (std::uint32_t c = 0xA0; c <= 0x17F; ++c) out.push_back(c);
    for (std::uint32_t c : {0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Au, 0x201Cu, 0x201Du, 0x201Eu,
                            0x2022u, 0x2026u, 0x20ACu, 0xFFFDu})
        out.push_back(c);
    return out;
}

bool renderFont(const std::string& facePath, int pixelSize,
                std::span<const std::uint32_t> codePoints, FontImage& out, std::string& error) {
    if (pixelSize < kSizeMin || pixelSize > kSizeMax) {
        error = "the size is outside 4 to 160 pixels";
        return false;
    }
    Library ft;
    // The tests run in order and stop at the first failure, and ft releases whatever was opened by
    // then. A width of 0 tells FreeType to use the height for both.
    if (FT_Init_FreeType(&ft.lib) != 0 || FT_New_Face(ft.lib, facePath.c_str(), 0, &ft.face) != 0 ||
        !FT_IS_SCALABLE(ft.face) || FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(pixelSize)) != 0) {
        error = "cannot read the face " + facePath;
        return false;
    }
    std::vector<std::uint32_t> wanted(codePoints.begin(), codePoints.end());
    // Sorting gives the rising order FontImage promises; dropping duplicates prevents two records
    // for one code point.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<Bitmap> glyphs;
    for (std::uint32_t c : wanted) {
        Bitmap b;
        if (renderGlyph(ft.face, c, b)) glyphs.push_back(std::move(b));
    }
    // Filled apart from out, which therefore stays untouched when placement fails.
    FontImage f;
    const FT_Size_Metrics& m = ft.face->size->metrics;
    f.size = static_cast<std::uint16_t>(pixelSize);
    f.ascent = pixels26(m.ascender, true);
    f.descent = pixels26(m.descender, false);
    f.lineHeight = pixels26(m.height, true);
    if (!placeGlyphs(glyphs, f, error)) return false;
    drawAtlas(glyphs, f);
    findKerning(ft.face, glyphs, f);
    for (Bitmap& b : glyphs) f.glyphs.push_back(b.glyph);
    out = std::move(f);
    return true;
}

kw::Bytes encodeFont(const FontImage& font) {
    kw::Bytes out;
    out.reserve(text::kFontHeaderSize + font.glyphs.size() * text::kGlyphRecordSize +
                font.kerning.size() * text::kKernRecordSize + font.atlas.size());
    for (char c : std::string_view("KRFN")) out.push_back(static_cast<std::uint8_t>(c));
    kw::appendLE(out, 1, 4);
    // Signed values pass through uint16_t to keep their two's complement bits, so a descent of -3
    // is written as 0xFFFD.
    for (std::uint16_t v : {font.size, std::uint16_t(font.ascent), std::uint16_t(font.descent),
                            std::uint16_t(font.lineHeight), font.atlasWidth, font.atlasHeight})
        kw::appendLE(out, v, 2);
    kw::appendLE(out, font.glyphs.size(), 4);
    kw::appendLE(out, font.kerning.size(), 4);
    for (const text::Glyph& g : font.glyphs) {
        kw::appendLE(out, g.codePoint, 4);
        for (std::uint16_t v : {g.x, g.y, g.width, g.height, std::uint16_t(g.bearingX),
                                std::uint16_t(g.bearingY), std::uint16_t(g.advance)})
            kw::appendLE(out, v, 2);
    }
    for (const text::KernPair& k : font.kerning) {
        kw::appendLE(out, k.first, 4);
        kw::appendLE(out, k.second, 4);
        kw::appendLE(out, std::uint16_t(k.amount), 2);
    }
    // No length precedes the atlas; it follows from the width and height in the header.
    out.insert(out.end(), font.atlas.begin(), font.atlas.end());
    return out;
}

} // namespace kr::fontbuild
