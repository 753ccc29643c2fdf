// Frames drawn by the device compared with the software model: rectangles,
// gradients, pictures, free quads, nested clips and layers, dressed sprites,
// silhouettes, rims and glass boxes.
#include "render/device_impl.hpp"
#include "tests/render/frame_check.hpp"
#include "tests/render/frame_model.hpp"
#include "tests/render/render_fixture.hpp"

#include <cmath>

using namespace krtest;
using kr::render::Color;
using kr::render::Texture;

namespace {

// A deterministic picture with opaque and half-transparent texels.
Picture pattern(int w, int h, unsigned seed) {
    // Builds a picture that depends only on its size and seed, so the texture sent to the device
    // and the picture read by the model agree texel for texel. Colours keep red in the lowest byte
    // and alpha in the highest.
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The arithmetic is unsigned, so it wraps instead of overflowing. The upper 24 bits of
            // the product become the colour, which makes neighbouring texels differ strongly and a
            // shift by one texel visible.
            unsigned v = (x * 73u + y * 151u + seed * 29u) * 2654435761u;
            // Every third diagonal gets alpha 0x80: (0, 0), (1, 2) and (3, 0) are half-transparent
            // while (1, 0) is opaque.
            Color alpha = (x + y) % 3 == 0 ? 0x80u : 0xFFu;
            p.set(x, y, (v >> 8 & 0xFFFFFF) | alpha << 24);
        }
    return p;
}

class Draw : public DeviceTest {
  protected:
    // Ends a test: fetches the device's frame with finish() and compares it with the model,
    // allowing a difference of 2 per channel and skipping the model's loose pixels. With the
    // default share of 0 one pixel beyond that fails. The name becomes part of the PNG file names,
    // so give each test its own.
    void expectFrame(const char* name, const FrameModel& model, double share = 0.0) {
        EXPECT_TRUE(
            framesMatch(name, kWidth, kHeight, finish(), model.bytes, model.loose, 2, share));
    }
    Texture own(const Picture& p) {
        return device.createTexture(p.width, p.height, p.pixels, false);
    }
};

// Red 0x10, green 0x20, blue 0x30, opaque. The channels differ, so swapped channels show even
// where nothing is drawn.
constexpr Color kClear = 0xFF302010u;

// The model repeats the device's calls in the same order. The order matters, because the two
// half-transparent rectangles overlap in (16, 12)-(28, 24) and the gradient covers part of the
// second one.
TEST_F(Draw, SolidAndGradientRectangles) {
    FrameModel model(kWidth, kHeight, kClear);
    device.beginFrame(kClear);
    device.fillRect(4, 4, 24, 20, 0x800000FFu);
    device.fillRect(16, 12, 30, 30, 0x8000FF00u);
    // Corner colours go top left, top right, bottom left, bottom right: red, green, blue and
    // half-transparent white. The model's rect() takes them in the same order.
    device.fillGradient(34, 2, 28, 24, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu);
    device.fillRect(0, 50, 64, 14, 0xFF000000u);
    model.rect(4, 4, 24, 20, {0x800000FFu, 0x800000FFu, 0x800000FFu, 0x800000FFu}, shadeOnly);
    model.rect(16, 12, 30, 30, {0x8000FF00u, 0x8000FF00u, 0x8000FF00u, 0x8000FF00u}, shadeOnly);
    model.rect(34, 2, 28, 24, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu}, shadeOnly);
    model.rect(0, 50, 64, 14, {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u}, shadeOnly);
    expectFrame("rectangles", model);
}

// Draws the same picture once from a texture of its own and once through addImage. Both are
// modelled from the picture alone, so where a shared picture is stored must not show in the frame.
TEST_F(Draw, OwnAndSharedPictures) {
    const Picture p = pattern(8, 8, 1);
    const Texture mine = own(p), shared = device.addImage(8, 8, p.pixels);
    ASSERT_TRUE(kr::render::isShared(shared));
    FrameModel model(kWidth, kHeight, kClear);
    device.beginFrame(kClear);
    struct Case {
        Texture t;
        double x, y, w, h, sx, sy, sw, sh;
        Color color;
    };
    // Target rectangle in pixels, then source rectangle in texels, then tint. They cover drawing
    // at 1:1, doubling, and a crop of 4 by 4 texels enlarged four times; the second shared case
    // scales 6 by 8 texels by 4 across and 3 down.
    const Case cases[] = {
        {mine, 2, 2, 8, 8, 0, 0, 8, 8, 0xFFFFFFFFu},
        {mine, 12, 2, 16, 16, 0, 0, 8, 8, 0xFF80FFFFu},
        {mine, 30, 2, 16, 16, 2, 2, 4, 4, 0x80FFFFFFu},
        {shared, 2, 30, 8, 8, 0, 0, 8, 8, 0xFFFFFFFFu},
        {shared, 12, 30, 24, 24, 2, 0, 6, 8, 0xFFFF80FFu},
        {shared, 40, 30, 16, 16, 4, 4, 4, 4, 0xC0FFFFFFu},
    };
    for (const Case& c : cases) {
        device.drawImage(c.t, float(c.x), float(c.y), float(c.w), float(c.h), float(c.sx),
                         float(c.sy), float(c.sw), float(c.sh), c.color);
        // The model wants the source rectangle as fractions of the picture's 8 texels: the crop
        // from 2 with size 4 becomes 0.25 to 0.75.
        ModelQuad q{c.x,
                    c.y,
                    c.w,
                    c.h,
                    c.sx / 8,
                    c.sy / 8,
                    (c.sx + c.sw) / 8,
                    (c.sy + c.sh) / 8,
                    {c.color, c.color, c.color, c.color}};
        model.quad(cornersOf(q), textured(p));
    }
    // White, red, half-transparent green and blue, so that colour and opacity both vary across the
    // picture.
    const std::array<Color, 4> corners = {0xFFFFFFFFu, 0xFF0000FFu, 0x8000FF00u, 0xFFFF0000u};
    device.drawImageShaded(mine, 46, 48, 16, 16, 0, 0, 8, 8, corners);
    model.quad(cornersOf({46, 48, 16, 16, 0, 0, 1, 1, corners}), textured(p));
    expectFrame("pictures", model);
}

TEST_F(Draw, FreeQuadsTakeOneTexelShadedByCorners) {
    const Picture p = pattern(4, 4, 2);
    const Texture mine = own(p), shared = device.addImage(4, 4, p.pixels);
    FrameModel model(kWidth, kHeight, kClear);
    device.beginFrame(kClear);
    // Corners run top left, top right, bottom left, bottom right, as in FrameModel::quad. The
    // fractional positions and slanted sides keep the shape from being an axis-aligned rectangle.
    const std::array<kr::render::Point, 4> a = {{{5, 3}, {40, 8.5f}, {9.25f, 50}, {58, 60}}};
    const std::array<Color, 4> colors = {0xFFFFFFFFu, 0xFF0000FFu, 0xFF00FF00u, 0x80FF0000u};
    // The position (1.5, 2.5) is the centre of texel (1, 2), which the model reads below as
    // texel(1, 2). In the same way (3.5, 0.5) is texel (3, 0).
    EXPECT_TRUE(device.drawImageQuad(mine, a, 1.5f, 2.5f, colors));
    const std::array<kr::render::Point, 4> b = {{{44, 2}, {62, 4}, {42, 30}, {63, 28}}};
    EXPECT_TRUE(device.drawImageQuadTinted(shared, b, 3.5f, 0.5f, 0xC0FFFFFFu));
    // Texture coordinates stay 0 because the program made by texel() ignores them: the whole quad
    // takes one texel and only the corner colours vary.
    auto corners = [](const std::array<kr::render::Point, 4>& at, const std::array<Color, 4>& c) {
        std::array<Corner, 4> out;
        for (int i = 0; i < 4; ++i) out[i] = Corner{at[i].x, at[i].y, 0, 0, toRgba(c[i])};
        return out;
    };
    auto texel = [&p](int x, int y) {
        return [&p, x, y](const Fragment& f) { return p.at(x, y) * f.color; };
    };
    // Several of one colour at once, moved by the layer; the one reaching
    // past the clip is refused alone.
    using Corners = std::array<kr::render::Point, 4>;
    // After the layer's move by (2, 1) the middle quad spans x from 52 to 64 and passes the clip's
    // right side at 60. The other two end at x = 33 and x = 42 and stay inside.
    const std::array<Corners, 3> many = {{{{{18, 40}, {30, 38}, {20, 46}, {31, 47}}},
                                          {{{50, 40}, {62, 40}, {50, 46}, {62, 46}}},
                                          {{{30, 52}, {40, 52}, {30, 58}, {40, 58}}}}};
    device.pushClip(0, 0, 60, 64);
    device.pushLayer(2, 1, 1);
    // The result counts the refused quads, here one. The other two must still appear in the frame.
    EXPECT_EQ(device.drawImageQuads(mine, many, 1.5f, 2.5f, 0xFF80FF80u), 1u);
    device.popLayer();
    device.popClip();
    model.quad(corners(a, colors), texel(1, 2));
    model.quad(corners(b, {0xC0FFFFFFu, 0xC0FFFFFFu, 0xC0FFFFFFu, 0xC0FFFFFFu}), texel(3, 0));
    for (const Corners& q : {many[0], many[2]}) {
        Corners moved = q;
        // The model knows no layers, so the move is added by hand. The layer's opacity is 1, so
        // the colour stays as it is.
        for (kr::render::Point& at : moved) at = {at.x + 2, at.y + 1};
        model.quad(corners(moved, {0xFF80FF80u, 0xFF80FF80u, 0xFF80FF80u, 0xFF80FF80u}),
                   texel(1, 2));
    }
    expectFrame("free-quads", model);
}

// Checks that cutting a quad to a clip also cuts its texture rectangle and corner colours, instead
// of squeezing the whole picture or gradient into the visible part.
TEST_F(Draw, NestedClipsCutTextureAndCornerColours) {
    const Picture p = pattern(16, 16, 3);
    const Texture mine = own(p);
    FrameModel model(kWidth, kHeight, kClear);
    device.beginFrame(kClear);
    const std::array<Color, 4> g = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x40FFFFFFu};
    device.pushClip(8, 6, 44, 40); // (8, 6)-(52, 46)
    device.pushLayer(4, 4, 1);
    device.pushClip(0, 0, 30, 60); // (4, 4)-(34, 64), cut to (8, 6)-(34, 46)
    // Drawn inside the layer, so it starts at (6, 6) in the frame. The clip leaves x from 8 to 34,
    // that is the fractions 2/56 to 28/56 of its width, and the corner colours must be mixed at
    // those points.
    device.fillGradient(2, 2, 56, 56, g[0], g[1], g[2], g[3]);
    device.drawImage(mine, 16, 24, 32, 32, 0, 0, 16, 16, 0xFFFFFFFFu);
    device.drawImage(mine, -6, -8, 32, 32, 0, 0, 16, 16, 0xC0FFFFFFu);
    device.popClip();
    // The inner clip is gone but the layer and outer clip still hold: the gradient starts at (44,
    // 4) and is cut to (44, 6)-(52, 46).
    device.fillGradient(40, 0, 20, 60, g[3], g[2], g[1], g[0]);
    device.popLayer();
    device.popClip();
    // Drawn after everything is popped. It reaches from x = 0 and lies below the outer clip, so a
    // clip or layer left behind would show.
    device.fillRect(0, 56, 64, 8, 0xFFFFFFFFu);
    // Takes the quad by value because cutQuad rewrites it. A quad wholly outside the clip is not
    // drawn.
    auto cut = [&](ModelQuad q, double x0, double y0, double x1, double y1, const Program& prog) {
        if (cutQuad(q, x0, y0, x1, y1)) model.quad(cornersOf(q), prog);
    };
    cut({6, 6, 56, 56, 0, 0, 1, 1, g}, 8, 6, 34, 46, shadeOnly);
    cut({20, 28, 32, 32, 0, 0, 1, 1, {~0u, ~0u, ~0u, ~0u}}, 8, 6, 34, 46, textured(p));
    const Color half = 0xC0FFFFFFu;
    // The picture starts at (-2, -4), so the clip removes 10 pixels on the left and at the top: u
    // and v begin at 10/32 = 0.3125. Its right and bottom sides, at 30 and 28, lie inside the
    // clip.
    cut({-2, -4, 32, 32, 0, 0, 1, 1, {half, half, half, half}}, 8, 6, 34, 46, textured(p));
    cut({44, 4, 20, 60, 0, 0, 1, 1, {g[3], g[2], g[1], g[0]}}, 8, 6, 52, 46, shadeOnly);
    model.rect(0, 56, 64, 8, {~0u, ~0u, ~0u, ~0u}, shadeOnly);
    expectFrame("nested-clips", model);
}

// Nested layers add their offsets and multiply their opacities, and popping one brings back the
// values of the layer around it.
TEST_F(Draw, NestedLayersMultiplyOpacity) {
    const Picture p = pattern(8, 8, 4);
    const Texture mine = own(p);
    FrameModel model(kWidth, kHeight, kClear);
    device.beginFrame(kClear);
    EXPECT_FLOAT_EQ(device.pushLayer(10, 5, 0.5f), 0.5f);
    device.fillRect(0, 0, 30, 20, 0xFF0000FFu);
    // pushLayer returns the combined opacity, 0.5 * 0.5 = 0.25. The offset is now (10, 5) + (5,
    // 20) = (15, 25), which puts the picture drawn at x = 32 at x = 47.
    EXPECT_FLOAT_EQ(device.pushLayer(5, 20, 0.5f), 0.25f);
    device.fillRect(0, 0, 30, 20, 0xFFFFFFFFu);
    device.drawImage(mine, 32, 0, 16, 16, 0, 0, 8, 8, 0xFFFFFFFFu);
    device.popLayer();
    // Back in the outer layer: the rectangle lands at (30, 45) and its alpha 0xC0 = 192 is halved
    // to 96.
    device.fillRect(20, 40, 20, 10, 0xC000FF00u);
    device.popLayer();
    device.fillRect(0, 56, 20, 8, 0xFFFF0000u);
    auto solid = [](Color c) { return std::array<Color, 4>{c, c, c, c}; };
    // Only alpha is faded; the colour channels stay. 255 * 0.5 = 127.5 rounds to 128, and 255 *
    // 0.25 = 63.75 rounds to 64.
    model.rect(10, 5, 30, 20, solid(fadeColor(0xFF0000FFu, 0.5)), shadeOnly);
    model.rect(15, 25, 30, 20, solid(fadeColor(0xFFFFFFFFu, 0.25)), shadeOnly);
    model.quad(cornersOf({47, 25, 16, 16, 0, 0, 1, 1, solid(fadeColor(0xFFFFFFFFu, 0.25))}),
               [&p](const Fragment& f) {
                   Rgba t = p.point(f.u, f.v);
                   return t * f.color;
               });
    model.rect(30, 45, 20, 10, solid(fadeColor(0xC000FF00u, 0.5)), shadeOnly);
    model.rect(0, 56, 20, 8, solid(0xFFFF0000u), shadeOnly);
    expectFrame("nested-layers", model);
}

constexpr int kPage = 32;

// Telling places of the dress palette and their colours.
const std::pair<int, Color> kPlaces[] = {
    {1, 0xFFBFD4FFu}, {77, 0xFF0055FFu}, {81, 0xFF00FF54u}, {88, 0xFFFF0000u}, {132, 0xFF00007Fu}};

// The mask's colour at a texel picks one of four palette places, whose colour multiplies the
// sprite's texel. Both pages must be uploaded before the sprites are drawn.
TEST_F(Draw, DressedSpritesThroughMaskAndPalette) {
    ASSERT_TRUE(device.makePages(kPage, 2));
    Picture sprite = pattern(kPage, kPage, 5), mask(kPage, kPage);
    // One colour per mask class: red with green, red, green, blue, then opaque black and
    // transparent white. The last two must hide the sprite, black for having no channel set and
    // white for its alpha of 0.
    const Color classes[] = {0xFF00FFFFu, 0xFF0000FFu, 0xFF00FF00u,
                             0xFFFF0000u, 0xFF000000u, 0x00FFFFFFu};
    // Lays the classes out in blocks of 4 by 4 texels, so the 14 texels of a sprite meet several
    // classes and a misplaced mask shows.
    for (int y = 0; y < kPage; ++y)
        for (int x = 0; x < kPage; ++x) mask.set(x, y, classes[(x / 4 + y / 4 * 3) % 6]);
    device.uploadPage(0, sprite.pixels);
    device.uploadPage(1, mask.pixels);
    // Places above 132 take the colour of 132, which the second case tries with place 200. A place
    // missing from kPlaces would give white, so the cases use listed ones.
    auto placeColor = [](unsigned place) {
        for (auto [p, c] : kPlaces)
            if (static_cast<unsigned>(p) == std::min(place, 132u)) return toRgba(c);
        return Rgba{1, 1, 1, 1};
    };
    FrameModel model(kWidth, kHeight, kClear);
    device.beginFrame(kClear);
    struct Case {
        float x, y, sx, sy, mx, my;
        std::uint32_t places;
        Color color;
    };
    // The four places are packed one to a byte, lowest first: red with green, red, green, blue.
    const Case cases[] = {
        {2, 2, 0, 0, 8, 8, 1u | 77u << 8 | 81u << 16 | 88u << 24, 0xFFFFFFFFu},
        {34, 2, 8, 4, 0, 12, 200u | 132u << 8 | 1u << 16 | 77u << 24, 0xC0FFFFFFu}};
    auto expect = [&](const Case& c, bool clipped) {
        ModelQuad q{c.x,
                    c.y,
                    28,
                    28,
                    c.sx / kPage,
                    c.sy / kPage,
                    (c.sx + 14) / kPage,
                    (c.sy + 14) / kPage,
                    {c.color, c.color, c.color, c.color}};
        if (clipped && !cutQuad(q, 10, 40, 50, 60)) return;
        model.quad(cornersOf(q), [&, c](const Fragment& f) {
            Rgba t = sprite.point(f.u, f.v);
            // The mask position is the mask's origin plus the distance already gone in the sprite.
            // When a cut moves the quad's u and v, the mask moves with them and needs no cut of
            // its own.
            const double mu = c.mx / kPage + (f.u - c.sx / kPage),
                         mv = c.my / kPage + (f.v - c.sy / kPage);
            Rgba m = mask.point(mu, mv);
            bool r = m.r > 0.5, g = m.g > 0.5, b = m.b > 0.5;
            // Red with green is tested before red or green alone, otherwise it would be taken for
            // plain red. The last choice also catches texels with no channel set, which get alpha
            // 0 below.
            unsigned place = (c.places >> (r && g ? 0 : r ? 8 : g ? 16 : 24)) & 0xFF;
            Rgba k = placeColor(place);
            t = Rgba{t.r * k.r, t.g * k.g, t.b * k.b, (m.a > 0.5 && (r || g || b)) ? t.a : 0};
            return t * f.color;
        });
    };
    for (const Case& c : cases) {
        device.drawSpriteDressed(0, c.x, c.y, 28, 28, c.sx, c.sy, 14, 14, 1, c.mx, c.my, c.places,
                                 c.color);
        expect(c, false);
    }
    // Cut by a clip: the mask rectangle is cut with the texture rectangle.
    device.pushClip(10, 40, 40, 20);
    // The clip takes 6 pixels on the left and 6 at the top. At 2 pixels a texel that is 3 texels,
    // so the sprite begins at texel (7, 5) and the mask at (9, 13).
    const Case cut{4, 34, 4, 2, 6, 10, 88u | 81u << 8 | 77u << 16 | 1u << 24, 0xFFFFFFFFu};
    device.drawSpriteDressed(0, cut.x, cut.y, 28, 28, cut.sx, cut.sy, 14, 14, 1, cut.mx, cut.my,
                             cut.places, cut.color);
    device.popClip();
    expect(cut, true);
    // Only pages 0 and 1 were made. Nothing is added to the model for this call, so it must leave
    // the frame unchanged.
    device.drawSpriteDressed(0, 2, 40, 20, 20, 0, 0, 10, 10, 2, 0, 0, 0,
                             0xFFFFFFFFu); // mask page outside
    expectFrame("dressed", model);
}

// A silhouette keeps a sprite's solid texels and replaces their colour by the tint; a rim keeps
// only those solid texels that touch a texel that is not solid.
TEST_F(Draw, SilhouettesAndRims) {
    ASSERT_TRUE(device.makePages(kPage, 1));
    Picture sprite(kPage, kPage);
    for (int y = 0; y < kPage; ++y)
        for (int x = 0; x < kPage; ++x) {
            // The disc is centred between the middle texels. Within 9 texels it is opaque; up to
            // 12 its alpha is 0x60, about 0.38, which is under the limit of 0.5 and must count as
            // empty.
            const double d = std::hypot(x - 15.5, y - 15.5);
            const Color a = d < 9 ? 0xFF : d < 12 ? 0x60 : 0;
            sprite.set(x, y, 0x3366CCu | a << 24);
        }
    device.uploadPage(0, sprite.pixels);
    FrameModel model(kWidth, kHeight, kClear);
    device.beginFrame(kClear);
    const std::array<Color, 4> tint = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xC0FFFFFFu};
    device.drawSpriteShape(0, 0, 0, 32, 32, 0, 0, 32, 32, tint, false);
    // Stretched to 48 pixels in height, so the rim is 1.5 pixels thick up and down: neighbours are
    // counted in texels, not in pixels.
    device.drawSpriteShape(0, 32, 8, 32, 48, 0, 0, 32, 32, tint, true);
    auto shape = [&sprite](bool rim) {
        return [&sprite, rim](const Fragment& f) {
            const int x = static_cast<int>(std::floor(f.u * kPage)),
                      y = static_cast<int>(std::floor(f.v * kPage));
            double a = sprite.at(x, y).a > 0.5 ? 1 : 0;
            if (rim) {
                // At texel (7, 15) the distance is about 8.5, so it is solid, while its left
                // neighbour lies at about 9.5 and has alpha 0x60: the texel belongs to the rim.
                // at() clamps, so the page's border does not count as empty.
                double least = std::min(std::min(sprite.at(x - 1, y).a, sprite.at(x + 1, y).a),
                                        std::min(sprite.at(x, y - 1).a, sprite.at(x, y + 1).a));
                a *= least < 0.5 ? 1 : 0;
            }
            return Rgba{1, 1, 1, a} * f.color;
        };
    };
    model.quad(cornersOf({0, 0, 32, 32, 0, 0, 1, 1, tint}), shape(false));
    model.quad(cornersOf({32, 8, 32, 48, 0, 0, 1, 1, tint}), shape(true));
    expectFrame("shapes", model);
}

TEST_F(Draw, GlassBoxesShowTheBackdropInsideRoundedCorners) {
    Picture backdrop(kWidth, kHeight);
    // Red grows with x and green with y, so a shifted or flipped backdrop shows. The factor 4
    // keeps each value within its byte only up to coordinate 63.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            backdrop.set(x, y, Color(x * 4) | Color(y * 4) << 8 | 0x80u << 16 | 0xFFu << 24);
    const Texture behind = own(backdrop);
    kr::render::Device::Impl& d = device.impl();
    // Texture ids start at 1, so the entry in textures is id - 1.
    d.behind = d.textures[static_cast<std::size_t>(behind.id) - 1].name;
    FrameModel model(kWidth, kHeight, kClear);
    device.beginFrame(kClear);
    struct Box {
        double bx, by, bw, bh, r;
        std::uint8_t alpha;
    };
    // The second box reaches past both sides of the frame. Its rounded ends lie outside, so its
    // visible part must have straight sides at the frame's border.
    const Box boxes[] = {{6, 4, 40, 30, 8, 255}, {-100, 40, 300, 20, 6, 160}};
    for (const Box& b : boxes) {
        const double vx0 = std::max(b.bx, 0.0), vx1 = std::min(b.bx + b.bw, double(kWidth));
        // Centre and size come from the whole box, not from its visible part. For the second box
        // the centre is x = 50 although only x from 0 on is drawn.
        const double mx = b.bx + b.bw / 2, my = b.by + b.bh / 2;
        // Width and height take 12 bits each and the radius the upper 8, so a side must stay below
        // 4096 and a radius below 256.
        const std::uint32_t parts =
            std::uint32_t(b.bw) | std::uint32_t(b.bh) << 12 | std::uint32_t(b.r) << 24;
        d.pushGlassQuad({float(vx0), float(b.by), float(vx1), float(b.by + b.bh)}, float(mx),
                        float(my), parts, b.alpha);
        model.rect(vx0, b.by, vx1 - vx0, b.bh, {}, [&, b, mx, my](const Fragment& f) {
            // Distance from the rounded outline, negative inside. In the first box the pixel
            // centre (6.5, 4.5) gives qx = qy = 7.5 and a distance of about 2.6, so it is empty;
            // (6.5, 19.5) on the left side gives -0.5 and is fully covered.
            const double qx = std::abs(f.px - mx) - b.bw / 2 + b.r,
                         qy = std::abs(f.py - my) - b.bh / 2 + b.r;
            const double dist = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) +
                                std::min(std::max(qx, qy), 0.0) - b.r;
            // Pixel centres fall on texel centres when backdrop and frame have the same size, so
            // the linear read returns the texel itself.
            Rgba c = backdrop.linear(f.px / kWidth, f.py / kHeight);
            c.a = std::clamp(0.5 - dist, 0.0, 1.0) * b.alpha / 255.0;
            return c;
        });
    }
    expectFrame("glass", model);
    // Cleared so that the device does not keep the name of this test's texture.
    d.behind = 0;
}

} // namespace

namespace {

// A pass program reading one texture linearly; runPass moves the rectangle
// by the layer, cuts it and its texture rectangle to the clip, and counts a
// batch and a quad.
TEST_F(Draw, PassesAreCutToTheClip) {
    const char* source = "#version 330 core\n"
                         "uniform sampler2D image;\n"
                         "in vec2 uv;\nin vec4 shade;\nout vec4 result;\n"
                         "void main() { result = textureLod(image, uv, 0.0) * shade; }\n";
    kr::render::Device::Impl& d = device.impl();
    std::string error;
    const GLuint pass = d.linkPass("testMain", source, error);
    ASSERT_NE(pass, 0u) << error;
    const Picture p = pattern(16, 16, 7);
    const Texture light = own(p);
    // A white frame makes the multiplied result equal to the texel's colour, apart from the red
    // rectangle drawn first.
    FrameModel model(kWidth, kHeight, 0xFFFFFFFFu);
    device.beginFrame(0xFFFFFFFFu);
    // Still waiting in a batch when the pass starts. The pass has to flush it first, which is the
    // first of the two batches counted below.
    device.fillRect(0, 0, 4, 4, 0xFF0000FFu);
    device.pushLayer(4, 2, 0.5f);
    device.pushClip(0, 0, 40, 30); // (4, 2)-(44, 32)
    const kr::render::PassInput inputs[] = {{light.id, false}};
    d.runPass(pass, kr::render::Blend::multiply, inputs, 10, 6, 48, 48, 0, 0, 1, 1, 0xFFFFFFFFu);
    const kr::render::PassInput missing[] = {{light.id + 5, false}};
    // The id names no texture, so the pass must do nothing: its black would darken the whole clip,
    // and it would raise the counts below.
    d.runPass(pass, kr::render::Blend::multiply, missing, 0, 0, 64, 64, 0, 0, 1, 1, 0xFF000000u);
    device.popClip();
    device.popLayer();
    model.rect(0, 0, 4, 4, {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu}, shadeOnly);
    // The layer moves (10, 6) to (14, 8). The colour stays full although the layer's opacity is
    // 0.5: a pass is moved by the layer but not faded. The cut leaves 30 by 24 pixels, so u ends
    // at 0.625 and v at 0.5.
    ModelQuad q{14, 8, 48, 48, 0, 0, 1, 1, {~0u, ~0u, ~0u, ~0u}};
    ASSERT_TRUE(cutQuad(q, 4, 2, 44, 32));
    // The multiply blend: the frame's colour times the texel, its alpha kept.
    auto before = model.bytes;
    // Drawn on an empty frame with alpha forced to 1, so that alpha tells afterwards which pixels
    // the pass covers. The picture's own alpha plays no part in the product.
    FrameModel texels(kWidth, kHeight, 0);
    texels.quad(cornersOf(q), [&p](const Fragment& f) {
        return Rgba{p.point(f.u, f.v).r, p.point(f.u, f.v).g, p.point(f.u, f.v).b, 1};
    });
    for (std::size_t i = 0; i < before.size(); i += 4) {
        if (!texels.bytes[i + 3]) continue;
        for (int k = 0; k < 3; ++k)
            model.bytes[i + k] =
                std::uint8_t(std::lround(before[i + k] * texels.bytes[i + k] / 255.0));
    }
    expectFrame("pass", model);
    EXPECT_EQ(device.frameStats().batches, 2u); // the rectangle's flush and the pass
    EXPECT_EQ(device.frameStats().quads, 2u);
    glDeleteProgram(pass);
}

} // namespace
