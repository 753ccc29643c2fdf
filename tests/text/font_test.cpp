// Fonts: the KRFN reader against damaged files, glyph and kerning lookups,
// the fallback glyph, widths, glyph placement of draw and drawRange, and the
// outline's copies and alpha.
#include "tests/text/text_fixture.hpp"

#include <cstring>

using namespace krtest;
using kr::fontbuild::encodeFont;
using kr::fontbuild::FontImage;
using kr::text::Font;
using kr::text::FontFile;
using kr::text::readFont;

namespace {

// Little-endian, low byte first: 8193 (0x2001) is stored as 01 20. The caller keeps at + 1 inside
// the buffer.
void putU16(kw::Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
// As putU16 with four bytes: 0x1999999A is stored as 9A 99 99 19.
void putU32(kw::Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

// Two glyphs 'A' (x 0, width 3) and 'B' (x 3, width 3) in a 6 x 4 atlas.
kw::Bytes twoGlyphs() { return encodeFont(fontImage({{'A', 640}, {'B', 640}})); }

TEST(FontFileTest, ReadsWhatTheWriterWrote) {
    // A spec gives the code point and the advance in 1/64 pixel, then width, height and the two
    // bearings; left out, the bitmap is 3 x 4. The negative bearing and the negative kerning check
    // that signs survive the file.
    FontImage image = fontImage({{'A', 400, 3, 4, -1, 5}, {0x105, 420}}, {{'A', 0x105, -30}});
    const kw::Bytes bytes = encodeFont(image);
    FontFile f;
    std::string error;
    ASSERT_TRUE(readFont(bytes, f, error)) << error;
    EXPECT_EQ(f.size, 10);
    EXPECT_EQ(f.ascent, 8);
    EXPECT_EQ(f.descent, -2);
    ASSERT_EQ(f.glyphs.size(), 2u);
    EXPECT_EQ(f.glyphs[0].bearingX, -1);
    EXPECT_EQ(f.glyphs[1].codePoint, 0x105u);
    // The bitmaps stand side by side, so the second starts where the first, 3 wide, ends.
    EXPECT_EQ(f.glyphs[1].x, 3);
    ASSERT_EQ(f.kerning.size(), 1u);
    EXPECT_EQ(f.kerning[0].amount, -30);
    // One byte for each atlas pixel.
    EXPECT_EQ(f.atlas.size(), 6u * 4);
}

TEST(FontFileTest, RefusesDamagedFiles) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as none of the lambdas captures anything.
        void (*damage)(kw::Bytes&);
    };
    // The offsets follow the file: the version at 4, atlas width and height at 16 and 18, the
    // glyph and pair counts at 20 and 24, then from 28 the glyphs of 18 bytes each, with the code
    // point at 0, x at 4 and y at 6. So 28 + 18 is 'B'. At x 4 it would end at 7 in an atlas 6
    // wide, and 'A' at y 1 would end at 5 of 4 rows.
    const Case cases[] = {
        {"magic", [](kw::Bytes& b) { b[0] = 'X'; }},
        {"version", [](kw::Bytes& b) { putU32(b, 4, 2); }},
        {"header cut", [](kw::Bytes& b) { b.resize(27); }},
        {"only the magic", [](kw::Bytes& b) { b.resize(4); }},
        {"zero width", [](kw::Bytes& b) { putU16(b, 16, 0); }},
        {"zero height", [](kw::Bytes& b) { putU16(b, 18, 0); }},
        {"one byte more", [](kw::Bytes& b) { b.push_back(0); }},
        {"one byte less", [](kw::Bytes& b) { b.pop_back(); }},
        {"one glyph more", [](kw::Bytes& b) { putU32(b, 20, 3); }},
        // 18 x G wraps to 0xFFFFFFFC in 32 bits; the check is made in 64.
        {"wrapping glyph count", [](kw::Bytes& b) { putU32(b, 20, 238609294); }},
        {"wrapping pair count", [](kw::Bytes& b) { putU32(b, 24, 0x1999999A); }},
        {"equal code points", [](kw::Bytes& b) { putU32(b, 28 + 18, 'A'); }},
        {"falling code points", [](kw::Bytes& b) { putU32(b, 28 + 18, '0'); }},
        {"glyph past the right edge", [](kw::Bytes& b) { putU16(b, 28 + 18 + 4, 4); }},
        {"glyph past the bottom", [](kw::Bytes& b) { putU16(b, 28 + 6, 1); }},
    };
    for (const Case& c : cases) {
        // Fresh bytes for each case, so exactly one thing is wrong at a time.
        kw::Bytes bytes = twoGlyphs();
        c.damage(bytes);
        FontFile f;
        std::string error;
        EXPECT_FALSE(readFont(bytes, f, error)) << c.what;
        // A refusal must also say why, as the font set puts the message in its log.
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // A glyph that ends exactly at the atlas's edges is inside.
    kw::Bytes edge = twoGlyphs();
    // 3 + 3 is 6, the atlas width, so a check with >= in place of > would fail here.
    putU16(edge, 28 + 18 + 4, 3);
    FontFile f;
    std::string error;
    EXPECT_TRUE(readFont(edge, f, error)) << error;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class FontDraw : public FontTest {};

TEST_F(FontDraw, LoadsTheAtlasIntoTheSharedArray) {
    Font font;
    load(font, fontImage({{'A', 640}}));
    EXPECT_TRUE(kr::render::isShared(font.texture));
    EXPECT_EQ(font.texture.width, 3);
    EXPECT_EQ(font.lineHeight, 12);
    Font big;
    FontImage image = fontImage({{'A', 640}});
    // The pixels are resized with the width so that the file itself is sound. Otherwise the reader
    // would refuse it for its size, and the limit on the texture would go untested.
    image.atlasWidth = 8193;
    image.atlas.assign(std::size_t(8193) * image.atlasHeight, 0);
    std::string error;
    EXPECT_FALSE(big.load(device, encodeFont(image), error));
    // A failed load leaves the font without a texture.
    EXPECT_EQ(big.texture.id, 0);
}

TEST_F(FontDraw, MeasuresInSixtyFourthsRoundedUpOnce) {
    Font font;
    load(font, fontImage({{'a', 400}, {'b', 420}, {'c', 64}}, {{'b', 'c', -100}}));
    // Rounding each advance up by itself would give 7 + 7 = 14.
    EXPECT_EQ(font.width("ab"), 13.0f); // ceil(820 / 64)
    EXPECT_EQ(font.width(""), 0.0f);
    EXPECT_EQ(font.width("bc"), 6.0f); // ceil((420 - 100 + 64) / 64)
    EXPECT_EQ(font.kerning('b', 'c'), -100);
    // Pairs are ordered: 'b' before 'c' says nothing about 'c' before 'b'.
    EXPECT_EQ(font.kerning('c', 'b'), 0);
    EXPECT_EQ(font.glyph('d'), nullptr);
    EXPECT_EQ(font.width("adb"), 13.0f); // no glyph, no fallback: skipped
}

TEST_F(FontDraw, FallsBackToReplacementThenQuestionMark) {
    struct Case {
        std::vector<GlyphSpec> glyphs;
        std::uint32_t fallback; // 0: none
        float width;            // of "a\x01a"
    };
    // The character 0x01 has no glyph. Skipped, it leaves 10 + 10 = 20; as '?' it adds 5, and as
    // U+FFFD it adds 2. The last case has both, and U+FFFD wins.
    const Case cases[] = {
        {{{'a', 640}}, 0, 20},
        {{{'?', 320}, {'a', 640}}, '?', 25},
        {{{'?', 320}, {'a', 640}, {0xFFFD, 128}}, 0xFFFD, 22},
    };
    for (const Case& c : cases) {
        Font font;
        load(font, fontImage(c.glyphs));
        EXPECT_EQ(font.fallback() ? font.fallback()->codePoint : 0, c.fallback);
        // The literal is split because a hex escape takes all hex digits that follow: "\x01a"
        // would be the single character 0x1A.
        EXPECT_EQ(font.width("a\x01"
                             "a"),
                  c.width);
        device.beginFrame(0);
        font.draw(device, 0, 0,
                  "a\x01"
                  "a",
                  0xffffffff);
        // A skipped character queues no quad, a replaced one does.
        EXPECT_EQ(queued().size(), c.fallback ? 3u : 2u);
    }
}

TEST_F(FontDraw, KernsTheFallbackByItsOwnCodePoint) {
    Font font;
    load(font, fontImage({{'a', 640}, {0xFFFD, 640}}, {{'a', 0xFFFD, -64}, {0xFFFD, 'a', -128}}));
    // The pairs are looked up with 0xFFFD and not with the 0x01 of the text, so -64 applies before
    // the fallback and -128 after it.
    EXPECT_EQ(font.width("a\x01"
                         "a"),
              27.0f); // 30 - 1 - 2
    // A byte that begins no valid sequence shows the same glyph.
    EXPECT_EQ(font.width("a\xff"
                         "a"),
              27.0f);
}

TEST_F(FontDraw, PlacesGlyphsByRoundedPenAndBearings) {
    Font font;
    // Advances of 5.5 and 6.25 pixels; 'b' sits 2 pixels right and 1 up.
    load(font, fontImage({{'a', 352}, {'b', 400, 3, 4, 2, 5}, {' ', 200, 0, 0}}));
    device.beginFrame(0);
    // The fractions of the position are cut, not rounded: 10.7 and 20.9 count as 10 and 20.
    font.draw(device, 10.7f, 20.9f, "ab b", 0xff0000ff);
    const std::vector<Quad> q = queued();
    ASSERT_EQ(q.size(), 3u); // the space has no bitmap
    // Pens 0, 352, 752, 952 (1/64): rounded 0, 6 (5.5 rounds up), -, 15.
    EXPECT_EQ(q[0].x, 10);
    // The baseline lies the ascent of 8 below the top, and the glyph's top 4 above the baseline.
    EXPECT_EQ(q[0].y, 20 + 8 - 4);
    EXPECT_EQ(q[1].x, 10 + 6 + 2);
    EXPECT_EQ(q[1].y, 20 + 8 - 5);
    // 952 / 64 is 14.875, so the pen rounds to 15, and the bearing adds 2.
    EXPECT_EQ(q[2].x, 10 + 15 + 2);
    EXPECT_EQ(q[0].w, 3);
    EXPECT_EQ(q[0].h, 4);
    EXPECT_EQ(q[0].color, 0xff0000ffu);
}

TEST_F(FontDraw, DrawsARangeWhereTheWholeTextPutsIt) {
    Font font;
    // Both pairs touch the space, so the second word sits right only if the text before it is
    // measured with kerning. The first 'b' has its pen at 330 + 330 - 20 + 150 - 50 = 740, which
    // rounds to 12 pixels; without the pairs 810 would round to 13.
    load(font,
         fontImage({{'a', 330}, {'b', 350}, {' ', 150, 0, 0}}, {{'a', ' ', -20}, {' ', 'b', -50}}));
    const std::string_view text = "aa bb";
    device.beginFrame(0);
    font.draw(device, 3, 4, text, 0xffffffff);
    const std::vector<Quad> whole = queued();
    device.beginFrame(0);
    // The range is given in bytes with the end left out: 3 to 5 is "bb".
    font.drawRange(device, 3, 4, text, 3, 5, 0xffffffff);
    const std::vector<Quad> second = queued();
    ASSERT_EQ(whole.size(), 4u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].x, whole[2].x);
    EXPECT_EQ(second[1].x, whole[3].x);
    device.beginFrame(0);
    // Here a range inside a word, the second 'a' alone.
    font.drawRange(device, 3, 4, text, 1, 2, 0xffffffff);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].x, whole[1].x);
}

TEST_F(FontDraw, OutlinesWithEightCopiesFirst) {
    Font font;
    load(font, fontImage({{'a', 640}}));
    device.beginFrame(0);
    // The copies must be queued before the text, or they would cover it. Their y starts from 14,
    // which is 10 + the ascent 8 - the bearing 4.
    font.drawOutlined(device, 10, 10, "a", 0x80ffffff, 0xff000000);
    const std::vector<Quad> q = queued();
    ASSERT_EQ(q.size(), 9u);
    const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                               {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(q[i].x, 10 + offsets[i][0]);
        EXPECT_EQ(q[i].y, 14 + offsets[i][1]);
        EXPECT_EQ(q[i].color, 0x40000000u); // floor(floor(128 x 255 / 255) x 128 / 255) = 64
    }
    EXPECT_EQ(q[8].x, 10);
    EXPECT_EQ(q[8].color, 0x80ffffffu);
    // Opaque text leaves the outline's own alpha as it is, and fully transparent text takes its
    // outline away with it.
    EXPECT_EQ(kr::text::outlineFor(0xff00ff00, 0x80123456), 0x80123456u);
    EXPECT_EQ(kr::text::outlineFor(0x00ffffff, 0xff000000), 0x00000000u);
}

// A font that was never loaded can still be asked to draw and to measure: it queues nothing and
// has no width.
TEST_F(FontDraw, DrawsNothingWithoutATexture) {
    Font font;
    device.beginFrame(0);
    font.draw(device, 0, 0, "abc", 0xffffffff);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(font.width("abc"), 0.0f);
}

} // namespace
