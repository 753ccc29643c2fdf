// Reading KRFN files, loading their atlases into the shared picture array,
// glyph and kerning lookups, and measuring and drawing text with them.
#include "text/font.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace kr::text {

namespace {

// A larger atlas would need gigabytes on its way to the device.
constexpr std::uint32_t kAtlasSideMax = 8192;

// Returns false so that a caller can set the text and leave in one statement.
bool fail(std::string& error, const char* text) {
    error = text;
    return false;
}

// The reads follow the record's field order and must stay in it. Signed fields are stored as
// 16-bit patterns, so FFFE becomes -2. Running out of bytes is not noticed here; readFont asks the
// reader afterwards.
Glyph readGlyph(kw::Reader& r) {
    Glyph g;
    g.codePoint = r.readU32();
    g.x = r.readU16();
    g.y = r.readU16();
    g.width = r.readU16();
    g.height = r.readU16();
    g.bearingX = static_cast<std::int16_t>(r.readU16());
    g.bearingY = static_cast<std::int16_t>(r.readU16());
    g.advance = static_cast<std::int16_t>(r.readU16());
    return g;
}

// Strictly rising code points rule out duplicates and are what the binary search in Font::glyph
// depends on. A glyph may touch the atlas edge: x + width equal to the atlas width still fits.
bool glyphsFit(const FontFile& f, std::string& error) {
    for (std::size_t i = 0; i < f.glyphs.size(); ++i) {
        const Glyph& g = f.glyphs[i];
        if (i > 0 && g.codePoint <= f.glyphs[i - 1].codePoint)
            return fail(error, "glyph code points do not rise");
        if (std::uint32_t(g.x) + g.width > f.atlasWidth ||
            std::uint32_t(g.y) + g.height > f.atlasHeight)
            return fail(error, "a glyph lies outside the atlas");
    }
    return true;
}

} // namespace

// KRFN, version 1, little-endian:
//   0  magic "KRFN"           16  u16 atlas width W (not 0)
//   4  u32 version 1          18  u16 atlas height H (not 0)
//   8  u16 pixel size         20  u32 glyph count G
//  10  i16 ascent             24  u32 kerning pair count K
//  12  i16 descent            28  G glyphs of 18 bytes: u32 code point, u16 x, y,
//  14  i16 line height            width, height, i16 bearingX, bearingY, advance
//  28 + 18G       K pairs of 10 bytes: u32 first, u32 second, i16 amount
//  28 + 18G + 10K W x H alpha bytes, rows top to bottom; the entry ends there.
// Code points rise strictly and every glyph lies inside the atlas. Sizes are
// summed in 64 bits, so no count can wrap the length check.
bool readFont(kw::ByteView bytes, FontFile& out, std::string& error) {
    kw::Reader r(bytes);
    if (kw::asText(r.readSpan(4)) != "KRFN") return fail(error, "not a font file");
    if (r.readU32() != 1) return fail(error, "unknown font version");
    FontFile f;
    f.size = r.readU16();
    f.ascent = static_cast<std::int16_t>(r.readU16());
    f.descent = static_cast<std::int16_t>(r.readU16());
    f.lineHeight = static_cast<std::int16_t>(r.readU16());
    f.atlasWidth = r.readU16();
    f.atlasHeight = r.readU16();
    const std::uint64_t glyphCount = r.readU32(), kernCount = r.readU32();
    // One check covers all the header reads above, and it has to come before the counts are used.
    if (r.failed()) return fail(error, "the font header is cut short");
    if (f.atlasWidth == 0 || f.atlasHeight == 0) return fail(error, "the atlas is empty");
    const std::uint64_t atlasBytes = std::uint64_t(f.atlasWidth) * f.atlasHeight;
    // The size must match exactly, with nothing left over: 2 glyphs, 1 pair and a 4 x 4 atlas need
    // 28 + 36 + 10 + 16 = 90 bytes. Checking before the resizes below means a false count cannot
    // ask for more records than the bytes hold.
    if (kFontHeaderSize + kGlyphRecordSize * glyphCount + kKernRecordSize * kernCount +
            atlasBytes !=
        bytes.size())
        return fail(error, "the font's size does not match its counts");
    f.glyphs.resize(glyphCount);
    for (Glyph& g : f.glyphs) g = readGlyph(r);
    f.kerning.resize(kernCount);
    for (KernPair& k : f.kerning) {
        k.first = r.readU32();
        k.second = r.readU32();
        k.amount = static_cast<std::int16_t>(r.readU16());
    }
    f.atlas = r.readSpan(atlasBytes);
    if (r.failed() || !r.atEnd()) return fail(error, "the font is cut short");
    if (!glyphsFit(f, error)) return false;
    // The result is handed over only after the last check, so a refused font leaves `out` as it
    // was.
    out = std::move(f);
    return true;
}

// The members are assigned only once the file has been read and the device has made the picture,
// so a failed load keeps the font that was there before.
bool Font::load(render::Device& device, kw::ByteView bytes, std::string& error) {
    FontFile f;
    if (!readFont(bytes, f, error)) return false;
    if (f.atlasWidth > kAtlasSideMax || f.atlasHeight > kAtlasSideMax)
        return fail(error, "the atlas is wider or taller than 8192 pixels");
    std::vector<std::uint8_t> pixels(f.atlas.size() * 4, 255);
    // The atlas holds only alpha. Each byte becomes a white pixel with that alpha, for example 128
    // becomes 255, 255, 255, 128, so the colour is left to the drawing call.
    for (std::size_t i = 0; i < f.atlas.size(); ++i) pixels[i * 4 + 3] = f.atlas[i];
    const render::Texture made = device.addImage(f.atlasWidth, f.atlasHeight, pixels);
    if (made.id == 0) return fail(error, "the atlas could not be made");
    size = f.size;
    ascent = f.ascent;
    descent = f.descent;
    lineHeight = f.lineHeight;
    atlasWidth = f.atlasWidth;
    atlasHeight = f.atlasHeight;
    texture = made;
    glyphs_ = std::move(f.glyphs);
    kerning_ = std::move(f.kerning);
    // This must follow the move into glyphs_, because glyph searches that vector and fallback_
    // points into it. Whoever changes glyphs_ has to look the fallback up again. With neither
    // character in the font it stays null.
    fallback_ = glyph(kReplacement);
    if (!fallback_) fallback_ = glyph('?');
    return true;
}

// lower_bound gives the first glyph not below the code point, which may be a different one, so
// equality is checked too. Null means the font has no such glyph.
const Glyph* Font::glyph(std::uint32_t codePoint) const {
    auto it = std::lower_bound(glyphs_.begin(), glyphs_.end(), codePoint,
                               [](const Glyph& g, std::uint32_t c) { return g.codePoint < c; });
    return it != glyphs_.end() && it->codePoint == codePoint ? &*it : nullptr;
}

// The search needs the pairs sorted by first and then by second, so (65, 90) comes before (66,
// 10). A pair not in the table has kerning 0.
std::int32_t Font::kerning(std::uint32_t first, std::uint32_t second) const {
    auto before = [](const KernPair& k, std::pair<std::uint32_t, std::uint32_t> p) {
        return k.first < p.first || (k.first == p.first && k.second < p.second);
    };
    auto it = std::lower_bound(kerning_.begin(), kerning_.end(), std::pair{first, second}, before);
    return it != kerning_.end() && it->first == first && it->second == second ? it->amount : 0;
}

const Glyph* Font::shown(std::uint32_t codePoint) const {
    const Glyph* g = glyph(codePoint);
    return g ? g : fallback_;
}

// Positions are in 64ths of a pixel. Kerning moves the pen before the glyph is placed and the
// advance after it: from 640, with kerning -32 and advance 500, the glyph is drawn at 608 and the
// pen ends at 1108. A code point with nothing to show leaves the pen, `previous` and `drawnAt`
// untouched. A fallback glyph kerns under its own code point.
const Glyph* Pen::step(const Font& font, std::uint32_t codePoint, std::int64_t& drawnAt) {
    const Glyph* g = font.shown(codePoint);
    if (!g) return nullptr;
    if (previous) at += font.kerning(previous->codePoint, g->codePoint);
    drawnAt = at;
    at += g->advance;
    previous = g;
    return g;
}

// Examples: 64 gives 1, 65 gives 2, and -65 gives -1, because integer division drops the fraction
// towards zero.
float Pen::pixels() const {
    // ceil(at / 64) in integers, also for a negative pen.
    const std::int64_t whole = at >= 0 ? (at + 63) / 64 : -((-at) / 64);
    return static_cast<float>(whole);
}

float Font::width(std::string_view text) const {
    Pen pen;
    std::int64_t drawnAt;
    // nextCodePoint moves i forward, so the loop has no step of its own. The result is where the
    // pen ends, last advance included, not the edge of the last glyph's pixels.
    for (std::size_t i = 0; i < text.size();) pen.step(*this, nextCodePoint(text, i), drawnAt);
    return pen.pixels();
}

void Font::draw(render::Device& device, float x, float y, std::string_view text,
                render::Color color) const {
    drawRange(device, x, y, text, 0, text.size(), color);
}

void Font::drawRange(render::Device& device, float x, float y, std::string_view text,
                     std::size_t from, std::size_t to, render::Color color) const {
    if (texture.id == 0) return;
    // y is the top of the line, and adding the ascent gives the baseline. Both are floored so that
    // glyphs start on whole pixels.
    const float left = std::floor(x), top = std::floor(y) + static_cast<float>(ascent);
    Pen pen;
    std::int64_t drawnAt = 0;
    // The walk starts at the beginning of the text even when `from` is later, so kerning and
    // positions are those of the whole text and parts drawn separately line up. A code point
    // belongs to the range by its first byte.
    for (std::size_t i = 0; i < text.size() && i < to;) {
        const std::size_t first = i;
        const Glyph* g = pen.step(*this, nextCodePoint(text, i), drawnAt);
        // Skipping comes after the step, so spaces and characters before the range have already
        // moved the pen.
        if (!g || g->width == 0 || first < from) continue;
        // Rounds to the nearest pixel: 95 / 64 gives 1 and 96 / 64 gives 2.
        const float gx = static_cast<float>(std::floor(static_cast<double>(drawnAt) / 64.0 + 0.5)) +
                         left + static_cast<float>(g->bearingX);
        device.drawImage(texture, gx, top - static_cast<float>(g->bearingY), g->width, g->height,
                         g->x, g->y, g->width, g->height, color);
    }
}

// Alpha is the top byte. For translucent text the outline's alpha is scaled by the text's alpha
// twice, so it fades faster than the text: outline 255 with text 128 gives 128, then 64. The order
// of the divisions matters, as each one drops its fraction.
render::Color outlineFor(render::Color color, render::Color outline) {
    const std::uint32_t a = color >> 24;
    if (a >= 255) return outline;
    const std::uint32_t scaled = (outline >> 24) * a / 255 * a / 255;
    return (outline & 0x00FFFFFFu) | scaled << 24;
}

void Font::drawOutlined(render::Device& device, float x, float y, std::string_view text,
                        render::Color color, render::Color outline) const {
    drawRangeOutlined(device, x, y, text, 0, text.size(), color, outline);
}

void Font::drawRangeOutlined(render::Device& device, float x, float y, std::string_view text,
                             std::size_t from, std::size_t to, render::Color color,
                             render::Color outline) const {
    static constexpr float kAround[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                            {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    const render::Color edge = outlineFor(color, outline);
    // The eight shifted copies are drawn first so that the text itself ends up on top. The shifts
    // are whole pixels, so flooring in drawRange moves each copy by exactly one pixel.
    for (const auto& d : kAround) drawRange(device, x + d[0], y + d[1], text, from, to, edge);
    drawRange(device, x, y, text, from, to, color);
}

} // namespace kr::text
