// The glass backdrop and the effect passes, by numbers read back from the
// frame: blur weights from a bright column and a bright pixel, the order of
// shared glass captures, the light map multiplied in, the painting's breath,
// heat rings, the grade against a small model, the skip rules in
// frameStats and the layout of the pass blocks.
#include "render/device_impl.hpp"
#include "render/pass_blocks.hpp"
#include "tests/render/render_fixture.hpp"

#include <algorithm>
#include <array>
#include <cmath>

using namespace krtest;
using kr::render::Color;
using kr::render::Device;
using kr::render::Texture;

namespace {

using Rgb = std::array<double, 3>;

// Draws single passes over simple frames and compares the pixels read back with values worked out
// in the test. The fixture supplies the device and the frame size; finishFrame stores the finished
// frame in a member, which at and expectRgb then read. Several tests also check frameStats, since
// a skipped pass shows in its counts even where the pixels would look the same. The grade is
// compared with a second implementation in doubles, and the last test checks the parameter blocks
// as plain arrays, with no device.
constexpr double kBlurWeights[5] = {0.2270270, 0.1945946, 0.1216216, 0.0540540, 0.0162162};

class Passes : public DeviceTest {
  protected:
    std::vector<std::uint8_t> frame;

    void finishFrame() { frame = finish(); }
    // Reads the frame stored by the latest finishFrame, so that call has to come first. k picks
    // the channel: 0 red, 1 green, 2 blue, 3 alpha.
    int at(int x, int y, int k) const { return frame[(std::size_t(y) * kWidth + x) * 4 + k]; }
    void expectRgb(int x, int y, const Rgb& want, double tolerance = 2.0) const {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(at(x, y, k), want[k], tolerance) << "pixel " << x << "," << y << " k " << k;
    }
    // A picture of one colour. Colours hold red in the lowest byte, so shifting by 8 * k yields
    // the RGBA byte order: 0xFF6496C8 becomes 200, 150, 100, 255.
    Texture solid(int w, int h, Color c, bool updatable = false) {
        std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
        for (std::size_t i = 0; i < px.size(); i += 4)
            for (int k = 0; k < 4; ++k) px[i + k] = std::uint8_t(c >> (8 * k));
        return device.createTexture(w, h, px, updatable);
    }
};

// Strength 4 gives a step of one texel: a white column blurred across shows
// the weights themselves, a white pixel their products.
TEST_F(Passes, FullSizeBlurOfABrightColumnAndPixelGivesTheWeights) {
    device.beginFrame(0xFF000000u);
    device.fillRect(32, 0, 1, kHeight, 0xFFFFFFFFu);
    // The column runs the full height, so blurring down it changes nothing and row 18 shows the
    // weights across alone. The centre weight plus twice the other four is 1, which keeps total
    // brightness.
    device.drawBackdrop(8, 8, 48, 20, 0, 4);
    // Wipes the lower part after the first backdrop has been drawn there and above. The white
    // pixel at row 48 is 12 rows below what remains of the column, beyond the blur's reach of 4.
    device.fillRect(0, 36, kWidth, 28, 0xFF000000u);
    device.fillRect(32, 48, 1, 1, 0xFFFFFFFFu);
    device.drawBackdrop(8, 36, 48, 26, 0, 4);
    finishFrame();
    for (int dx = -5; dx <= 5; ++dx) {
        // At distance 5 the weight is 0, which also catches a blur that reaches too far. The
        // centre expects 255 * 0.227 = 57.9.
        const double w = std::abs(dx) <= 4 ? kBlurWeights[std::abs(dx)] : 0.0;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(at(32 + dx, 18, k), 255 * w, 1.0) << dx;
        EXPECT_EQ(at(32 + dx, 18, 3), 255);
    }
    for (int dy = 0; dy <= 4; ++dy)
        for (int dx = 0; dx <= 4; ++dx)
            EXPECT_NEAR(at(32 + dx, 48 + dy, 1), 255 * kBlurWeights[dx] * kBlurWeights[dy], 1.0)
                << dx << "," << dy;
    EXPECT_EQ(at(32, 5, 0), 255) << "outside the box the frame is untouched";
    EXPECT_EQ(device.frameStats().batches, 2u + 2u) << "two flushes and two composites";
}

TEST_F(Passes, FullSizeCompositeKeepsTheRoundedCornersOfTheWholeBox) {
    device.beginFrame(0xFF0000FFu);
    // The clip ends at column 40 while the box runs from 10 to 54, so (20, 20) shows the glass and
    // (45, 20) lies inside the box but outside the clip. Blurring a uniformly red frame gives red
    // again.
    device.pushClip(0, 0, 40, 64);
    device.drawBackdrop(10, 10, 44, 30, 12, 2);
    device.popClip();
    device.fillRect(0, 0, kWidth, kHeight, 0x00000000u);
    finishFrame();
    expectRgb(20, 20, {255, 0, 0}, 1);
    expectRgb(45, 20, {255, 0, 0}, 1); // cut by the clip: the frame as it was
}

// Capture, blur, composite: boxes of one shared layer show the frame as it
// was before the first; a new layer shows them.
TEST_F(Passes, SharedGlassShowsTheFrameOfItsCaptureAndANewLayerShowsTheGlass) {
    device.beginFrame(0xFF0000FFu);
    // Starts a shared layer, whose boxes all use one capture. Calling it with true again further
    // down starts a new layer with a fresh capture, and false ends the sharing.
    device.setBackdropLayer(true);
    device.drawBackdrop(4, 4, 24, 24, 4, 8);
    device.fillRect(36, 4, 24, 24, 0xFF00FF00u);
    device.impl().flush(); // the first box reads the frame, the second a copy of it
    // Lies exactly over the green fill. Red at (48, 16) therefore proves that this box used the
    // earlier capture and not the frame as it now stands.
    device.drawBackdrop(36, 4, 24, 24, 4, 8);
    device.fillRect(4, 36, 24, 24, 0xFFFF0000u);
    device.setBackdropLayer(true);
    device.drawBackdrop(4, 36, 24, 24, 4, 8);
    device.drawBackdrop(36, 36, 24, 24, 4, 8);
    device.setBackdropLayer(false);
    finishFrame();
    expectRgb(16, 16, {255, 0, 0});
    expectRgb(48, 16, {255, 0, 0}); // not the green drawn after the capture
    expectRgb(16, 48, {0, 0, 255}); // the second capture holds the blue
    expectRgb(48, 48, {255, 0, 0});
    // Two fills and four glass boxes; the captures and blurs do not count as quads here.
    EXPECT_EQ(device.frameStats().quads, 2u + 4u);
}

TEST_F(Passes, SharedBlurCoversOnlyTheNeighbourhoodOfTheGlass) {
    device.beginFrame(0xFF0000FFu);
    device.setBackdropLayer(true);
    device.drawBackdrop(4, 4, 8, 8, 2, 8);
    // Without this flush the glass would still be queued and glassBlurred could not be examined in
    // the middle of the frame.
    device.impl().flush(); // draws the glass
    const auto& blurred = device.impl().glassBlurred;
    ASSERT_EQ(blurred.size(), 1u);
    // The box is 8 wide, so a limit of 10 leaves room for a narrow margin but not for blurring the
    // whole target.
    EXPECT_LE(blurred[0].x1 - blurred[0].x0, 10.0f);
    EXPECT_LE(blurred[0].y1 - blurred[0].y0, 10.0f);
    device.setBackdropLayer(false);
    finishFrame();
    expectRgb(8, 8, {255, 0, 0});
}

TEST_F(Passes, BackdropsThatCannotShowDrawNothing) {
    struct Case {
        bool blur;
        float strength, opacity;
    };
    // One reason at a time: blur switched off, strength 0, and a layer of opacity 0. Each is tried
    // on the shared and on the separate path. The later cases switch the blur back on.
    for (const Case c : {Case{false, 8, 1}, Case{true, 0, 1}, Case{true, 8, 0}}) {
        device.setBlur(c.blur);
        device.beginFrame(0xFF000000u);
        device.pushLayer(0, 0, c.opacity);
        device.setBackdropLayer(true);
        device.drawBackdrop(4, 4, 20, 20, 4, c.strength);
        device.setBackdropLayer(false);
        device.drawBackdrop(4, 4, 20, 20, 4, c.strength);
        device.popLayer();
        device.endFrame();
        EXPECT_EQ(device.frameStats().quads, 0u) << c.blur << c.strength << c.opacity;
        EXPECT_EQ(device.frameStats().batches, 0u) << c.blur << c.strength << c.opacity;
    }
}

// The light map is read smoothly and multiplies the frame's colour: away
// from the circle by the ambient level, inside it not at all.
TEST_F(Passes, LightDarkensByTheAmbientLevelAndLightsCircles) {
    constexpr int kSide = 16;
    std::vector<std::uint8_t> light(kSide * kSide * 4, 255);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // A disc of radius 3 around (11.5, 11.5) has full light; the remaining texels hold 64,
            // about a quarter.
            const bool lit = std::hypot(x - 11.5, y - 11.5) <= 3.0;
            std::uint8_t* p = &light[(std::size_t(y) * kSide + x) * 4];
            p[0] = p[1] = p[2] = lit ? 255 : 64;
        }
    const Texture map = device.createTexture(kSide, kSide, light, true);
    device.beginFrame(0xFF3264C8u);
    device.drawLight(map, 0, 0, kWidth, kHeight, 0, 0, kSide, kSide);
    finishFrame();
    // 0xFF3264C8 is red 200, green 100, blue 50, so red falls to 200 * 64 / 255 = 50.2. Both
    // sample points keep clear of the circle's edge, where smooth reading mixes the two levels.
    expectRgb(6, 6, {200 * 64 / 255.0, 100 * 64 / 255.0, 50 * 64 / 255.0}, 1);
    expectRgb(46, 46, {200, 100, 50}, 1);
    EXPECT_EQ(at(6, 6, 3), 255) << "the frame's alpha is kept";
    EXPECT_EQ(device.frameStats().batches, 1u);
}

// With the flow still and no ripple, sway or lightning the paint only
// breathes: colour x (1 + life x breath x (0.10 x lit + 0.015)).
TEST_F(Passes, PaintingBreathesWhereTheMotionMapIsLit) {
    const Texture picture = solid(16, 16, 0xFF6496C8u);
    // Only the left 16 of the 32 columns are filled. Red and green at 128 mean no flow, and blue
    // at 255 means fully lit.
    std::vector<std::uint8_t> motion(32 * 4 * 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = &motion[(std::size_t(y) * 32 + x) * 4];
            p[0] = p[1] = 128, p[2] = 255, p[3] = 255;
        }
    const Texture map = device.createTexture(32, 4, motion, false);
    const float t = 0.3f;
    // At t = 0.3 this is about 0.64, so the gain is 1 + 0.64 * 0.115 = 1.074 and red rises from
    // 200 to about 215.
    const double breath = 0.6 * std::sin(1.9 * t) + 0.4 * std::sin(3.1 * t + 1.3);
    device.beginFrame(0xFF000000u);
    device.drawPainting({picture, map, 0, 0, 16, 16, 0, 0, 1, 1, t, 1});
    // The last value, life, is 0 here, so the second painting has to show the picture's own
    // colours at the same moment.
    device.drawPainting({picture, map, 32, 0, 16, 16, 0, 0, 1, 1, t, 0});
    finishFrame();
    const double gain = 1 + breath * 0.115;
    expectRgb(6, 8, {200 * gain, 150 * gain, 100 * gain});
    expectRgb(38, 8, {200, 150, 100}, 1);
}

// The parameters come as strength, then reach, but a wave stores its reach before its strength.
// The remaining waves stay zero.
Device::Heat oneWave(float strength, float reach) {
    Device::Heat h{};
    h.w = 64, h.h = 64, h.scale = 1, h.seconds = 1.25f;
    h.waves[0] = {32, 32, reach, strength};
    return h;
}

TEST_F(Passes, HeatTintsItsRingAndLeavesFarPixelsAlone) {
    device.beginFrame(0xFF646464u);
    device.drawHeat(oneWave(1, 20));
    finishFrame();
    const double c = 100 / 255.0;
    // At the ring's centre 8 percent of a warm tint is mixed in, taking red from 100 to about 112.
    // As the frame is one flat grey, reading it from a displaced position makes no difference and
    // only the tint is measured.
    expectRgb(
        32, 32,
        {255 * (c * 0.92 + 0.08), 255 * (c * 0.92 + 0.08 * 0.84), 255 * (c * 0.92 + 0.08 * 0.51)});
    // These pixels are about 42 and 28 away from the centre, beyond the reach of 20, so not even a
    // rounding step is allowed.
    expectRgb(2, 2, {100, 100, 100}, 0);
    expectRgb(60, 33, {100, 100, 100}, 0);
    EXPECT_EQ(device.frameStats().quads, 1u);
}

TEST_F(Passes, PassesWithNothingToDoAreSkipped) {
    const Texture map = solid(4, 4, 0xFFFFFFFFu);
    // spareGlow only brings back the colour from before the toning. With a tone of 1 and the other
    // settings 0 there is nothing to bring back, so the whole pass can be dropped.
    Device::Grade glowOnly{};
    glowOnly.w = 64, glowOnly.h = 64, glowOnly.spareGlow = true;
    glowOnly.tone[0] = glowOnly.tone[1] = glowOnly.tone[2] = 1;
    device.beginFrame(0xFF000000u);
    device.drawHeat(oneWave(0, 20));
    device.drawHeat(oneWave(1, 0));
    device.grade(glowOnly);
    device.drawLight({}, 0, 0, 64, 64, 0, 0, 4, 4);
    device.drawPainting({map, {}, 0, 0, 16, 16, 0, 0, 1, 1, 0, 1});
    device.drawHeat(oneWave(1, 20)); // wholly outside the target below
    // The layer shifts the pass 200 pixels to the right, off the target, so it is dropped. The
    // heat drawn just before the layer is the single quad counted.
    device.pushLayer(200, 0, 1);
    device.drawHeat(oneWave(1, 20));
    device.popLayer();
    device.endFrame();
    EXPECT_EQ(device.frameStats().quads, 1u);
    // The smallest departure from a neutral tone has to bring the pass back.
    glowOnly.tone[2] = 1.0001f;
    device.beginFrame(0xFF000000u);
    device.grade(glowOnly);
    device.endFrame();
    EXPECT_EQ(device.frameStats().quads, 1u);
    EXPECT_EQ(device.frameStats().batches, 1u);
}

// gradeMain written again from its rules, in doubles.
struct GradeModel {
    // Held by reference, so the Grade must outlive the model.
    const Device::Grade& g;
    static double luma(const Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }
    // Moves each channel away from the luma, or towards it when by is below 1, and clamps. A by of
    // 1 leaves colours within 0 to 1 as they are, and grey never changes.
    static Rgb gain(Rgb c, double by) {
        const double l = luma(c);
        for (double& v : c) v = std::clamp(l + (v - l) * by, 0.0, 1.0);
        return c;
    }
    // Blends towards the curve v²(3 - 2v), which keeps 0, 0.5 and 1 in place. With amount 1, 0.25
    // drops to 0.156, so contrast rises around the middle.
    static Rgb curve(Rgb c, double amount) {
        for (double& v : c) v += (v * v * (3 - 2 * v) - v) * amount;
        return c;
    }
    Rgb operator()(Rgb c, double qx, double qy) const {
        if (g.vibrance > 0 || g.contrast > 0) {
            // The spread between the largest and smallest channel weakens the vibrance: grey-like
            // colours get the full amount, a fully saturated one none.
            const double chroma =
                *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end());
            c = curve(gain(c, 1 + g.vibrance * (1 - chroma)), g.contrast);
        }
        const double top = *std::max_element(c.begin(), c.end());
        // Nonzero only for bright, warm colours: the largest channel above 0.78 and red above
        // blue. It is taken before the toning, so the tone cannot change which pixels count as
        // glowing.
        const double glow = g.spareGlow ? std::clamp((top - 0.78) * 4, 0.0, 1.0) *
                                              std::clamp((c[0] - c[2]) * 3, 0.0, 1.0)
                                        : 0.0;
        Rgb s{c[0] * g.tone[0], c[1] * g.tone[1], c[2] * g.tone[2]};
        s = curve(gain(s, 1 + g.saturation), g.toneCurve);
        for (int k = 0; k < 3; ++k) s[k] += (g.mist[k] - s[k]) * g.mistAmount;
        // Full for black and 0 from a luma of 0.5 upwards, so the lift brightens dark parts only.
        const double shadow = 1 - std::clamp(2 * luma(s), 0.0, 1.0);
        // qx and qy run from -1 to 1 across the picture. Nothing darkens until qx² + qy² passes
        // 0.3; in a corner with vignette 0.5 the factor is 1 - 0.5 * 0.85 = 0.575.
        const double fade = 1 - g.vignette * std::clamp((qx * qx + qy * qy) * 0.5 - 0.15, 0.0, 1.0);
        for (int k = 0; k < 3; ++k) {
            s[k] = (s[k] + g.lift * (1 - s[k]) * shadow) * (1 - g.darker) * fade;
            // c still holds the colour from before the toning, so glowing pixels keep it and
            // escape mist, darkening and vignette in proportion.
            c[k] = s[k] + (c[k] - s[k]) * glow;
        }
        if (!g.colorBlind) return c;
        Rgb lin, m{};
        // The matrix works on linear light, hence the power 2.2 before it and 1 / 2.2 after.
        // Clamping comes before each power, because a negative base would give NaN.
        for (int k = 0; k < 3; ++k) lin[k] = std::pow(std::clamp(c[k], 0.0, 1.0), 2.2);
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) m[r] += g.matrix[r * 3 + k] * lin[k];
            m[r] = std::pow(std::clamp(m[r], 0.0, 1.0), 1 / 2.2);
        }
        return m;
    }
};

TEST_F(Passes, GradeMatchesItsModelOverASwatch) {
    Device::Grade g{};
    g.w = 64, g.h = 64, g.colorBlind = true, g.vibrance = 0.4f, g.contrast = 0.3f;
    g.spareGlow = true, g.saturation = -0.25f, g.mistAmount = 0.15f, g.lift = 0.2f;
    g.darker = 0.1f, g.vignette = 0.5f, g.toneCurve = 0.25f;
    const float tone[3] = {1.1f, 0.95f, 0.9f}, mist[3] = {0.5f, 0.6f, 0.7f};
    // Each row adds up to 1, so greys pass through the matrix unchanged.
    const float matrix[9] = {0.57f, 0.43f, 0, 0.56f, 0.44f, 0, 0, 0.24f, 0.76f};
    std::copy(tone, tone + 3, g.tone);
    std::copy(mist, mist + 3, g.mist);
    std::copy(matrix, matrix + 9, g.matrix);
    const bool fetch = device.impl().frameFetch;
    // The second round also puts frameFetch back to the value it had. On a device without frame
    // fetch both rounds take the copying path.
    for (bool readFrame : {false, fetch}) { // from a copied stretch, and from the frame itself
        device.impl().frameFetch = readFrame;
        device.beginFrame(0xFF000000u);
        std::vector<Rgb> swatch;
        for (int i = 0; i < 16; ++i) {
            // The products stay within a byte for i up to 15 (red 60 to 255, green 0 to 255), and
            // the blue is wrapped, so no channel spills into the next.
            const Color c = Color(255 - i * 13) | Color(i * 17) << 8 | Color((i * 71) % 256) << 16;
            swatch.push_back({(c & 255) / 255.0, (c >> 8 & 255) / 255.0, (c >> 16 & 255) / 255.0});
            device.fillRect(float(i % 4 * 16), float(i / 4 * 16), 16, 16, c | 0xFF000000u);
        }
        device.grade(g);
        finishFrame();
        const GradeModel model{g};
        for (int i = 0; i < 16; ++i) {
            const int x = i % 4 * 16 + 8, y = i / 4 * 16 + 8;
            // Uses the pixel's centre: column 8 gives 8.5 / 32 - 1 = -0.734. The same position
            // feeds the vignette.
            const Rgb want = model(swatch[std::size_t(i)], (x + 0.5) / 32 - 1, (y + 0.5) / 32 - 1);
            expectRgb(x, y, {want[0] * 255, want[1] * 255, want[2] * 255});
        }
    }
}

TEST(PassBlocks, RecordsLandInTheirPlaces) {
    Device::Weather w{};
    // These values lie just outside a period to show the wrapping: 8292 - 8192 = 100, -92 + 8192 =
    // 8100, and 3610 - 3600 = 10 seconds. A negative position has to come out positive.
    w.worldX = 8292, w.worldY = -92, w.scale = 2, w.seconds = 3610;
    w.rain = 1, w.motes = 2, w.viewSize = 3, w.sandAnywhere = 4, w.wet = 5;
    w.marks[3] = {6, 7, 8, 9};
    const auto wb = kr::render::weatherBlock(w);
    EXPECT_EQ(wb[0], 100.0f);
    EXPECT_EQ(wb[1], 8100.0f);
    EXPECT_EQ(wb[3], 10.0f);
    EXPECT_EQ(wb[4], 1.0f);
    EXPECT_EQ(wb[14], 2.0f);
    EXPECT_EQ(wb[15], 3.0f);
    EXPECT_EQ(wb[19], 4.0f);
    EXPECT_EQ(wb[20], 5.0f);
    // Four floats per mark, so marks[3] at 36 puts the first mark at 24.
    EXPECT_EQ(wb[36], 6.0f);
    EXPECT_EQ(wb[39], 9.0f);

    Device::Globe g{};
    g.w = 600, g.cell = 0.5f, g.seconds = 7300, g.landWidth = 0.25f, g.landHeight = 4;
    g.sea[0] = 255, g.night = 0.5f, g.veilAmount = 0.7f, g.room = 0;
    g.stormList[7][3] = 11;
    auto gb = kr::render::globeBlock(g, true);
    EXPECT_EQ(gb[0], 600.0f);
    EXPECT_EQ(gb[3], 1.0f) << "cell at least 1";
    EXPECT_EQ(gb[7], 100.0f) << "seconds modulo 7200";
    EXPECT_EQ(gb[18], 1.0f) << "1 / max(land width, 1)";
    EXPECT_EQ(gb[19], 0.25f);
    EXPECT_EQ(gb[34], 0.7f);
    EXPECT_EQ(gb[36], 1.0f);
    EXPECT_EQ(gb[39], 0.5f);
    EXPECT_EQ(gb[42], 1.0f) << "room at least 1";
    // The storms start at 44, as 44 + 7 * 4 + 3 = 75.
    EXPECT_EQ(gb[75], 11.0f);
    EXPECT_EQ(kr::render::globeBlock(g, false)[34], 0.0f) << "the veil amount only when used";

    Device::Grade gr{};
    gr.colorBlind = true, gr.matrix[4] = 2, gr.spareGlow = true, gr.toneCurve = 3;
    const auto grb = kr::render::gradeBlock(gr);
    EXPECT_EQ(grb[7], 1.0f);
    // Matrix rows take four floats each, so element 4, the middle of the second row, lands at 9.
    // The spare fourth place of the first row, 7, carries the colorBlind switch.
    EXPECT_EQ(grb[9], 2.0f);
    EXPECT_EQ(grb[18], 1.0f);
    EXPECT_EQ(grb[31], 3.0f);
}

} // namespace
