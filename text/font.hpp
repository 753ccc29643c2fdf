// kr::text::Font, a bitmap font of one name and pixel size: glyphs in one
// alpha atlas placed in the device's shared picture array, kerning pairs, and
// the measuring and drawing of UTF-8 text, plain or with a one-pixel outline.
// readFont parses the KRFN file the font is loaded from.
#pragma once

#include "base/bytes.hpp"
#include "render/device.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kr::text {

struct Glyph {
    std::uint32_t codePoint = 0;
    std::uint16_t x = 0, y = 0, width = 0, height = 0; // rectangle in the atlas
    std::int16_t bearingX = 0; // pen position to the glyph's left edge, pixels
    std::int16_t bearingY = 0; // glyph's top edge up to the baseline, pixels
    std::int16_t advance = 0;  // pen movement, 1/64 pixel
};

struct KernPair {
    std::uint32_t first = 0, second = 0;
    std::int16_t amount = 0; // 1/64 pixel, added to the pen between the two
};

// A KRFN file as read; `atlas` views the file's bytes.
struct FontFile {
    std::uint16_t size = 0;
    std::int16_t ascent = 0, descent = 0, lineHeight = 0;
    std::uint16_t atlasWidth = 0, atlasHeight = 0;
    std::vector<Glyph> glyphs;
    std::vector<KernPair> kerning;
    kw::ByteView atlas;
};

constexpr std::size_t kFontHeaderSize = 28;
constexpr std::size_t kGlyphRecordSize = 18;
constexpr std::size_t kKernRecordSize = 10;

// Parses a whole KRFN entry; false with a reason, leaving `out` untouched.
bool readFont(kw::ByteView bytes, FontFile& out, std::string& error);

class Font {
  public:
    Font() = default;
    // The fallback points into the font's own glyphs.
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Reads the file and puts its atlas into the shared picture array as white
    // pixels with the atlas's alpha; false with a reason otherwise.
    bool load(render::Device& device, kw::ByteView bytes, std::string& error);

    const Glyph* glyph(std::uint32_t codePoint) const;
    std::int32_t kerning(std::uint32_t first, std::uint32_t second) const;
    // The glyph drawn for a code point: its own, else the fallback, else null.
    const Glyph* shown(std::uint32_t codePoint) const;
    const Glyph* fallback() const { return fallback_; }

    // Advance width of the text in whole pixels (rounded up once).
    float width(std::string_view text) const;
    void draw(render::Device& device, float x, float y, std::string_view text,
              render::Color color) const;
    // Only the glyphs whose first byte lies in [from, to), placed as the whole
    // text would place them.
    void drawRange(render::Device& device, float x, float y, std::string_view text,
                   std::size_t from, std::size_t to, render::Color color) const;
    void drawOutlined(render::Device& device, float x, float y, std::string_view text,
                      render::Color color, render::Color outline) const;
    void drawRangeOutlined(render::Device& device, float x, float y, std::string_view text,
                           std::size_t from, std::size_t to, render::Color color,
                           render::Color outline) const;

    std::uint16_t size = 0;
    std::int16_t ascent = 0, descent = 0, lineHeight = 0;
    std::uint16_t atlasWidth = 0, atlasHeight = 0;
    render::Texture texture;

  private:
    std::vector<Glyph> glyphs_;
    std::vector<KernPair> kerning_;
    const Glyph* fallback_ = nullptr;
};

// A pen walking a text glyph by glyph in 1/64 pixel, as width and drawing do.
struct Pen {
    std::int64_t at = 0;
    const Glyph* previous = nullptr;

    // Moves past the glyph of the code point (kerning, then advance); answers
    // the glyph with the pen where it is drawn in `drawnAt`, or null (the pen
    // stays) when the font shows nothing for it.
    const Glyph* step(const Font& font, std::uint32_t codePoint, std::int64_t& drawnAt);
    // Whole pixels covered so far, rounded up.
    float pixels() const;
};

// The outline colour drawn beside a text colour: its alpha scaled by the
// text's alpha when the text is not opaque.
render::Color outlineFor(render::Color color, render::Color outline);

} // namespace kr::text
