// Fonts made in memory for the text suites: glyphs of chosen advances with
// small solid bitmaps, written as KRFN by the font builder's writer and
// loaded on a headless device; and the glyph quads a draw call queued.
#pragma once

#include "render/device_impl.hpp"
#include "tests/render/render_fixture.hpp"
#include "text/font.hpp"
#include "tools/fontbuild/lib/font_builder.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace krtest {

struct GlyphSpec {
    std::uint32_t codePoint;
    std::int16_t advance; // 1/64 pixel
    std::uint16_t width = 3, height = 4;
    std::int16_t bearingX = 0, bearingY = 4;
};

// Glyphs side by side in one atlas row, each a solid block.
inline kr::fontbuild::FontImage fontImage(std::vector<GlyphSpec> specs,
                                          std::vector<kr::text::KernPair> kerning = {}) {
    kr::fontbuild::FontImage f;
    f.size = 10;
    f.ascent = 8;
    f.descent = -2;
    f.lineHeight = 12;
    std::sort(specs.begin(), specs.end(),
              [](const GlyphSpec& a, const GlyphSpec& b) { return a.codePoint < b.codePoint; });
    std::uint16_t x = 0, tallest = 1;
    for (const GlyphSpec& s : specs) {
        kr::text::Glyph g{s.codePoint, x, 0, s.width, s.height, s.bearingX, s.bearingY, s.advance};
        f.glyphs.push_back(g);
        x = static_cast<std::uint16_t>(x + s.width);
        tallest = std::max(tallest, s.height);
    }
    f.atlasWidth = std::max<std::uint16_t>(x, 1);
    f.atlasHeight = tallest;
    f.atlas.assign(std::size_t(f.atlasWidth) * f.atlasHeight, 255);
    f.kerning = std::move(kerning);
    return f;
}

// Every printable ASCII character (and the extra code points) with the same
// advance in whole pixels.
inline kr::fontbuild::FontImage monospace(int advancePixels,
                                          std::initializer_list<std::uint32_t> extra = {}) {
    std::vector<GlyphSpec> specs;
    for (std::uint32_t c = 0x20; c <= 0x7E; ++c)
        specs.push_back(
            {c, static_cast<std::int16_t>(advancePixels * 64), std::uint16_t(c == ' ' ? 0 : 3), 4});
    for (std::uint32_t c : extra)
        specs.push_back({c, static_cast<std::int16_t>(advancePixels * 64)});
    return fontImage(std::move(specs));
}

struct Quad {
    float x, y, w, h;
    std::uint32_t color;
};

class FontTest : public DeviceTest {
  protected:
    void load(kr::text::Font& font, const kr::fontbuild::FontImage& image) {
        std::string error;
        ASSERT_TRUE(font.load(device, kr::fontbuild::encodeFont(image), error)) << error;
    }
    // The quads queued since the frame began (the frame is left open).
    std::vector<Quad> queued() const {
        std::vector<Quad> out;
        const auto& v = const_cast<kr::render::Device&>(device).impl().vertices;
        for (std::size_t i = 0; i + 3 < v.size(); i += 4)
            out.push_back({v[i].x, v[i].y, v[i + 3].x - v[i].x, v[i + 3].y - v[i].y, v[i].color});
        return out;
    }
};

} // namespace krtest
