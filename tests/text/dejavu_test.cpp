// Fonts built from DejaVu Sans by the font builder against FreeType's own
// layout of the same text: unhinted advances and unfitted kerning in 26.6
// pixels. Widths and glyph origins agree within a pixel, the coverage holds
// the letters of Portuguese, Spanish and Polish, and a drawn line matches
// FreeType's bitmaps composed at FreeType's pen positions.
#include "tests/render/frame_check.hpp"
#include "tests/text/text_fixture.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

using namespace krtest;
using kr::text::Font;

namespace {

// The builder and FreeType read the same file, so a difference comes from the layout or the
// rendering and not from the face.
const char* const kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The same texts as code points (FreeType's input) and as UTF-8 (ours).
struct Sample {
    std::u32string points;
    std::string utf8;
};

// Encodes code points below 0x10000 in one to three bytes; shifts bind tighter than & and |. For
// U+0105, 0x105 >> 6 is 4 and the low six bits are 5, giving C4 85.
std::string utf8Of(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// DrawsWhatFreeTypeRenders picks texts from here by index, so a new text belongs at the end.
const std::u32string kTexts[] = {
    U"AVATAR Wave To Yo LT",
    U"Zażółć gęślą jaźń, ćma",
    U"Ação, coração; Â ê õ ü",
    U"¿Qué año? ¡Señor Núñez!",
    U"The quick brown fox jumps over the lazy dog. 0123456789 "
    U"The quick brown fox jumps over the lazy dog again, with more words.",
};

struct Layout {
    std::vector<double> origins;  // pen position of each glyph, pixels
    std::vector<int> lefts, tops; // bitmap offsets of FreeType's rendering
    // The pen after the last advance, kerning included and not rounded.
    double width = 0;
};

class FreeType {
  public:
    // A width of 0 tells FreeType to use the height for both, so size is the pixel size of the em
    // square.
    explicit FreeType(int size) {
        EXPECT_EQ(FT_Init_FreeType(&lib_), 0);
        EXPECT_EQ(FT_New_Face(lib_, kFace, 0, &face_), 0);
        FT_Set_Pixel_Sizes(face_, 0, FT_UInt(size));
    }
    // The face goes first: FT_Done_FreeType also destroys the faces of its library, and face_
    // would then point at freed memory.
    ~FreeType() {
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    // Walks the text with a pen in 1/64 pixel and adds each kerning before it notes the origin, so
    // a glyph's origin already holds the pair with the glyph before it. The pen is never rounded,
    // so no error builds up along the line.
    Layout layout(const std::u32string& text) const {
        Layout out;
        FT_Pos pen = 0;
        FT_UInt previous = 0;
        for (char32_t c : text) {
            const FT_UInt index = FT_Get_Char_Index(face_, c);
            // Index 0 stands for no previous glyph at the start of the text; it is also FreeType's
            // index for a missing character, after which no kerning is asked for.
            if (previous) {
                FT_Vector k;
                // Unfitted kerning keeps fractions of a pixel; the default mode would round it to
                // whole pixels.
                FT_Get_Kerning(face_, previous, index, FT_KERNING_UNFITTED, &k);
                pen += k.x;
            }
            out.origins.push_back(double(pen) / 64);
            // Each glyph is loaded twice because the advance must be unhinted while the bitmap
            // offsets come from the light hinted rendering. Both loads fill the same glyph slot,
            // so the advance has to be read before the second one.
            FT_Load_Glyph(face_, index, FT_LOAD_NO_HINTING);
            pen += face_->glyph->advance.x;
            FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
            out.lefts.push_back(face_->glyph->bitmap_left);
            out.tops.push_back(face_->glyph->bitmap_top);
            previous = index;
        }
        out.width = double(pen) / 64;
        return out;
    }
    // Composes the text's bitmaps over black at the rounded pen positions,
    // white text, as RGBA rows.
    Bytes compose(const std::u32string& text, int x, int baseline, int w, int h) const {
        // The positions come from layout; the glyphs are loaded again below because the slot holds
        // just the last one.
        const Layout l = layout(text);
        std::vector<double> value(std::size_t(w) * h, 0.0);
        for (std::size_t i = 0; i < text.size(); ++i) {
            FT_Load_Char(face_, text[i], FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
            const FT_Bitmap& bm = face_->glyph->bitmap;
            // Rounds half up, so an origin of 5.5 goes to 6, as the font's own drawing does.
            const int left = int(std::floor(l.origins[i] + 0.5)) + x + l.lefts[i];
            // bitmap_top counts upwards from the baseline while rows count downwards, hence the
            // subtraction.
            const int top = baseline - l.tops[i];
            for (unsigned r = 0; r < bm.rows; ++r)
                for (unsigned c = 0; c < bm.width; ++c) {
                    const int px = left + int(c), py = top + int(r);
                    // Parts of a glyph outside the frame are dropped; without this the index below
                    // would land in another row or outside the buffer.
                    if (px < 0 || py < 0 || px >= w || py >= h) continue;
                    // Rows are pitch bytes apart, which may be more than the width. A byte is the
                    // coverage from 0 to 255.
                    const double a = bm.buffer[r * bm.pitch + c] / 255.0;
                    double& v = value[std::size_t(py) * w + px];
                    // White over what is there: two overlapping coverages of 0.5 give 0.5 + 0.5 x
                    // 0.5 = 0.75. The sum stays a double until the end, so rounding to a byte
                    // happens once.
                    v = a + v * (1 - a);
                }
        }
        Bytes rgba;
        for (double v : value) {
            const auto b = std::uint8_t(std::lround(v * 255));
            rgba.insert(rgba.end(), {b, b, b, 255});
        }
        return rgba;
    }

  private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

class DejaVu : public ::testing::Test {
  protected:
    static constexpr int kW = 640, kH = 40;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without an open
    // device.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, kW, kH, false, false}, error)) << error;
    }
    // Takes the whole way a font goes: render, encode to file bytes, read back and upload. A
    // failed ASSERT here leaves build and not the calling test, which goes on with an unloaded
    // font.
    void build(Font& font, int size) {
        kr::fontbuild::FontImage image;
        std::string error;
        const auto points = kr::fontbuild::defaultCodePoints();
        ASSERT_TRUE(kr::fontbuild::renderFont(kFace, size, points, image, error)) << error;
        ASSERT_TRUE(font.load(device, kr::fontbuild::encodeFont(image), error)) << error;
    }
    // A member of the fixture, so it outlives the fonts, which are locals of the test bodies.
    kr::render::Device device;
};

TEST_F(DejaVu, WidthsAndOriginsFollowFreeType) {
    for (int size : {10, 13, 18, 24}) {
        Font font;
        build(font, size);
        const FreeType ft(size);
        for (const std::u32string& text : kTexts) {
            const std::string utf8 = utf8Of(text);
            const Layout want = ft.layout(text);
            // The font rounds its width up to a whole pixel while FreeType's keeps its fraction,
            // so they may differ by almost 1.
            EXPECT_NEAR(font.width(utf8), want.width, 1.0) << size << " " << utf8;
            // The vertices are read straight from the queue of the open frame; beginFrame empties
            // it for the next text.
            device.beginFrame(0);
            font.draw(device, 0, 0, utf8, 0xffffffff);
            const auto& v = device.impl().vertices;
            // Counts the drawn glyphs. A space has a glyph but no quad, so quad falls behind i
            // after each one.
            std::size_t quad = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                const kr::text::Glyph* g = font.glyph(text[i]);
                ASSERT_NE(g, nullptr) << size << " " << std::uint32_t(text[i]);
                EXPECT_EQ(g->bearingX, want.lefts[i]);
                if (g->width == 0) continue;
                ASSERT_LT(quad * 4, v.size());
                // A quad has four vertices and its first lies on the left edge. Taking the bearing
                // off gives back the rounded pen, as the text is drawn at x 0.
                const double origin = v[quad * 4].x - g->bearingX;
                // Rounding moves a pen by half a pixel at most; the 1e-9 allows for an exact half.
                EXPECT_NEAR(origin, want.origins[i], 0.5 + 1e-9) << size << " " << utf8 << " " << i;
                ++quad;
            }
        }
    }
}

TEST_F(DejaVu, CoversLatinOneAndExtendedA) {
    Font font;
    build(font, 14);
    // Starts after the no-break space U+00A0 and includes the last letter of Latin Extended-A,
    // U+017F.
    for (std::uint32_t c = 0xA1; c <= 0x17F; ++c) EXPECT_NE(font.glyph(c), nullptr) << c;
    // The ellipsis, the replacement character and the euro sign.
    for (std::uint32_t c : {0x2026u, 0xFFFDu, 0x20ACu}) EXPECT_NE(font.glyph(c), nullptr) << c;
    EXPECT_EQ(font.fallback(), font.glyph(0xFFFD));
    EXPECT_NE(font.kerning('A', 'V'), 0);
}

TEST_F(DejaVu, DrawsWhatFreeTypeRenders) {
    for (int size : {12, 20}) {
        Font font;
        build(font, size);
        const FreeType ft(size);
        for (const std::u32string& text : {kTexts[0], kTexts[1], kTexts[3]}) {
            // Opaque black, the same ground compose starts from.
            device.beginFrame(0xff000000);
            font.draw(device, 6, 4, utf8Of(text), 0xffffffff);
            device.endFrame();
            Bytes got;
            ASSERT_TRUE(device.readPixels(got));
            // draw takes the top of the line and compose the baseline, so the ascent is added
            // here.
            const Bytes want = ft.compose(text, 6, 4 + font.ascent, kW, kH);
            EXPECT_TRUE(framesMatch("dejavu-" + std::to_string(size), kW, kH, got, want, {}, 2));
        }
    }
}

} // namespace
