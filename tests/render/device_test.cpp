// The device's frame cycle, read-back, resizing, shader errors and the batch
// and quad counts of frameStats.
#include "base/checks.hpp"
#include "render/device_impl.hpp"
#include "tests/render/render_fixture.hpp"

#include <cmath>
#include <set>
#include <string_view>

using namespace krtest;
using kr::render::Color;
using kr::render::Device;
using kr::render::Texture;

namespace {

// Draws small known pictures and checks the pixels read back, the quad and batch counts, and in
// places the GL objects behind the device. A frame runs from beginFrame through the draw calls to
// endFrame, or to finish() where the test wants the pixels, and frameStats is read after that.
// Colours are packed with red in the lowest byte and alpha in the highest, so 0xFF0000FF is opaque
// red, and the pixels read back are four bytes in the order red, green, blue, alpha. The palette
// tests at the end compare plain colour values and need no device.
TEST(DeviceOpen, UnopenedDeviceReadsNothing) {
    Device device;
    std::vector<std::uint8_t> out = {1, 2, 3};
    EXPECT_FALSE(device.readPixels(out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(device.frameStats().quads, 0u);
}

// A width of 0 is raised to 1 while the height of 5 is kept, which gives 1 * 5 * 4 = 20 bytes to
// read back.
TEST(DeviceOpen, ZeroSizeMakesOnePixelAndClearIsOpaqueBlack) {
    Device device;
    std::string error;
    ASSERT_TRUE(device.open({nullptr, 0, 5, false, false}, error)) << error;
    EXPECT_EQ(device.width(), 1);
    EXPECT_EQ(device.height(), 5);
    EXPECT_NE(device.adapterName(), "");
    device.beginFrame(0xFF000000u);
    device.endFrame();
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(device.readPixels(out));
    ASSERT_EQ(out.size(), 5u * 4);
    for (std::size_t i = 0; i < out.size(); i += 4)
        EXPECT_EQ((std::vector<int>{out[i], out[i + 1], out[i + 2], out[i + 3]}),
                  (std::vector<int>{0, 0, 0, 255}));
}

TEST(DeviceOpen, ShaderFailureNamesTheEntryPointAndTheCompilerLog) {
    Device device;
    std::string error;
    ASSERT_TRUE(device.open({nullptr, 4, 4, false, false}, error)) << error;
    GLuint shader = 0;
    // `oops` is never declared, so the driver's log can be expected to quote it; the last check
    // relies on that.
    const char* broken = "#version 330 core\nout vec4 result;\nvoid main() { result = oops; }\n";
    EXPECT_FALSE(
        device.impl().compileShader("pixelMain", GL_FRAGMENT_SHADER, broken, shader, error));
    EXPECT_EQ(shader, 0u);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(error.rfind("shader pixelMain: ", 0), 0u) << error;
    EXPECT_NE(error.find("oops"), std::string::npos) << error;
}

class Frames : public DeviceTest {};

TEST_F(Frames, ReadPixelsHoldsRowsFromTheTop) {
    device.beginFrame(0xFF000000u);
    device.fillRect(0, 0, kWidth, 1, 0xFF0000FFu);
    device.fillRect(0, kHeight - 1, kWidth, 1, 0xFF00FF00u);
    const auto px = finish();
    ASSERT_EQ(px.size(), std::size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(px[0], 255);
    // First pixel of the last row, green byte. Were the rows read from the bottom, this would be
    // the red line, whose green is 0.
    EXPECT_EQ(px[(std::size_t(kHeight - 1) * kWidth) * 4 + 1], 255);
    // The frame keeps its picture until the next beginFrame.
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(device.readPixels(again));
    EXPECT_EQ(again, px);
}

TEST_F(Frames, ResizeIgnoresSameOrEmptySizes) {
    // The GL name serves as a witness: if it is unchanged after a resize, the frame texture was
    // not replaced.
    const GLuint frame = device.impl().frameTexture;
    for (auto [w, h] : {std::pair{kWidth, kHeight}, {0, 10}, {10, -1}}) {
        device.resize(w, h);
        EXPECT_EQ(device.impl().frameTexture, frame);
        EXPECT_EQ(device.width(), kWidth);
    }
    device.resize(20, 10);
    EXPECT_EQ(device.width(), 20);
    EXPECT_EQ(device.height(), 10);
    device.beginFrame(0xFF0000FFu);
    device.fillRect(19, 9, 1, 1, 0xFFFFFFFFu);
    std::vector<std::uint8_t> out = finish();
    ASSERT_EQ(out.size(), 20u * 10 * 4);
    // The pixel at 19, 9 is the last one of a 20 by 10 frame. Green is the channel to look at,
    // because the red background and the white fill both have 255 in red.
    EXPECT_EQ(out[(9 * 20 + 19) * 4 + 1], 255);
    EXPECT_EQ(out[(9 * 20 + 18) * 4 + 1], 0);
}

TEST_F(Frames, OneBatchHoldsEightThousandOneHundredNinetyTwoQuads) {
    for (int quads : {8192, 8193}) {
        device.beginFrame(0);
        // The places wrap within a 64 by 64 square: quad 8191 lands at 63, 63 and quad 8192 at 0,
        // 0 again. This keeps the quads from running off the frame, as quads outside the clip are
        // dropped and would not count.
        for (int i = 0; i < quads; ++i)
            device.fillRect(float(i % 64), float(i / 64 % 64), 1, 1, 0xFFFFFFFFu);
        device.endFrame();
        EXPECT_EQ(device.frameStats().quads, unsigned(quads));
        EXPECT_EQ(device.frameStats().batches, quads == 8192 ? 1u : 2u);
    }
}

TEST_F(Frames, ClipsLayersSharedPicturesAndPagesKeepTheBatch) {
    ASSERT_TRUE(device.makePages(16, 2));
    const std::vector<std::uint8_t> px(16 * 4, 255);
    const Texture shared = device.addImage(4, 4, px);
    device.beginFrame(0);
    // Two sprites from different pages, one shared picture and one fill make the four quads. The
    // clip and the layer change between them, and none of this may split the batch.
    device.drawSprite(0, 0, 0, 8, 8, 0, 0, 8, 8, 0xFFFFFFFFu);
    device.pushClip(2, 2, 50, 50);
    device.drawImage(shared, 4, 4, 4, 4, 0, 0, 4, 4, 0xFFFFFFFFu);
    device.pushLayer(3, 3, 0.5f);
    device.drawSprite(1, 0, 0, 8, 8, 0, 0, 8, 8, 0xFFFFFFFFu);
    device.fillRect(10, 10, 5, 5, 0xFFFFFFFFu);
    device.popLayer();
    device.popClip();
    device.endFrame();
    EXPECT_EQ(device.frameStats().quads, 4u);
    EXPECT_EQ(device.frameStats().batches, 1u);

    // Own textures, unlike shared pictures, each need the batch's texture place. The sprite reads
    // no such texture and stays with `a`; `b` then has to open the second batch.
    const Texture a = device.createTexture(4, 4, px, false),
                  b = device.createTexture(4, 4, px, false);
    device.beginFrame(0);
    device.drawImage(a, 0, 0, 4, 4, 0, 0, 4, 4, 0xFFFFFFFFu);
    device.drawSprite(0, 0, 0, 8, 8, 0, 0, 8, 8, 0xFFFFFFFFu);
    device.drawImage(b, 0, 0, 4, 4, 0, 0, 4, 4, 0xFFFFFFFFu);
    device.endFrame();
    EXPECT_EQ(device.frameStats().batches, 2u);
}

// Opening makes the full quad program only; a feature set a frame uses gets
// its variant when that frame ends, and the variant draws what the full
// program drew.
TEST_F(Frames, QuadVariantsAreMadeForTheSetsFramesUse) {
    using kr::render::kAllFeatures;
    auto made = [&] {
        int n = 0;
        // The loop stops short of kAllFeatures, whose full program is made on opening, so a fresh
        // device counts 0.
        for (std::uint32_t f = 0; f < kAllFeatures; ++f) n += device.impl().variants[f] != 0;
        return n;
    };
    EXPECT_EQ(made(), 0);
    ASSERT_TRUE(device.makePages(16, 1));
    const std::vector<std::uint8_t> px(16 * 4, 200);
    const Texture shared = device.addImage(4, 4, px);
    auto draw = [&] {
        device.beginFrame(0xFF102030u);
        device.fillGradient(0, 0, 64, 64, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu);
        device.drawImage(shared, 4, 4, 8, 8, 0, 0, 4, 4, 0x80FFFFFFu);
        device.drawSprite(0, 20, 20, 8, 8, 0, 0, 8, 8, 0xFFFFFFFFu);
        return finish();
    };
    const std::vector<std::uint8_t> first = draw();
    const int afterFirst = made();
    EXPECT_GE(afterFirst, 1);
    std::vector<std::uint8_t> later;
    // A variant is only started at the end of a frame and may become ready some frames later. The
    // repeats give it time, so that `later` is drawn by the variants while `first` came from the
    // full program.
    for (int i = 0; i < 50; ++i) later = draw();
    EXPECT_EQ(made(), afterFirst); // the same sets ask for nothing more
    // A variant that was started but never became ready would show here; without this check the
    // equal pictures could both have come from the full program.
    for (std::uint32_t f = 0; f < kAllFeatures; ++f)
        EXPECT_TRUE(device.impl().variants[f] == 0 || device.impl().variantReady[f]) << f;
    EXPECT_EQ(later, first);

    // Batches of one set in one frame (own pictures taking turns) start its
    // variant once: the only program the frame leaves behind is that variant.
    auto livePrograms = [] {
        std::set<GLuint> live;
        // GL offers no list of its programs, so the names are probed one by one. A program with a
        // name of 4096 or above would be missed.
        for (GLuint name = 1; name < 4096; ++name)
            if (glIsProgram(name)) live.insert(name);
        return live;
    };
    const std::set<GLuint> before = livePrograms();
    const Texture a = picture(px, 4, 4), b = picture(px, 4, 4);
    device.beginFrame(0);
    // The pictures alternate a, b, a, b, so each draw needs another texture and gets a batch of
    // its own, all four with the same feature set.
    for (int i = 0; i < 4; ++i) device.drawImage(i % 2 ? b : a, 0, 0, 4, 4, 0, 0, 4, 4, ~0u);
    device.endFrame();
    EXPECT_EQ(device.frameStats().batches, 4u);
    std::set<GLuint> added, held;
    for (GLuint p : livePrograms())
        if (!before.count(p)) added.insert(p);
    for (std::uint32_t f = 0; f < kAllFeatures; ++f)
        if (const GLuint v = device.impl().variants[f]; v && !before.count(v)) held.insert(v);
    EXPECT_EQ(added.size(), 1u);
    // A program started twice for one set would leave a name in `added` that no variant holds.
    EXPECT_EQ(added, held);
}

// A headless frame ends only once the frame before it has finished on the
// device, so the driver's queue never holds more than two frames: after a
// heavy frame and a light one, a fence set right after the heavy one has
// been passed.
TEST_F(Frames, AHeadlessFrameEndsOnceTheFrameBeforeHasFinished) {
    // The size is what makes the heavy frame heavy: 200 fills of 512 * 512 pixels blend about 52
    // million pixels.
    device.resize(512, 512);
    auto draw = [&](int quads) {
        device.beginFrame(0);
        for (int i = 0; i < quads; ++i) device.fillRect(0, 0, 512, 512, 0x08FFFFFFu);
        device.endFrame();
    };
    draw(1);
    draw(1); // the fill's variant started, then taken: no compiling in the frames below
    // Empties the queue, so that the heavy frame is the only work outstanding when the light one
    // ends.
    glFinish();
    draw(200);
    GLsync heavy = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Hands the fence over to the driver, since an unsubmitted fence could stay unsignaled however
    // far the device has got.
    glFlush();
    draw(0);
    GLint status = 0;
    // Reads the fence without waiting for it. A waiting call would let the test pass even if
    // endFrame had not waited.
    glGetSynciv(heavy, GL_SYNC_STATUS, 1, nullptr, &status);
    glDeleteSync(heavy);
    EXPECT_EQ(status, GL_SIGNALED) << "the light frame ended with the heavy one still queued";
}

// An own picture joins a batch whose quads read no batch texture (sprites);
// a fill reads the white one, so the picture must not take its place; a
// picture released in the frame leaves the quads after it drawn. Each row
// draws a green sprite at x 0, a red picture at x 8 and/or a white fill at
// x 16, in its order.
TEST_F(Frames, OwnPictureJoinsABatchThatReadsNoBatchTexture) {
    ASSERT_TRUE(device.makePages(16, 1));
    std::vector<std::uint8_t> green(16 * 16 * 4), red(4 * 4 * 4);
    for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
    for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    device.uploadPage(0, green);
    // The first three values index `drawn`, which has three places. Release has to stay last and
    // be handled before `drawn[s]` is set, or it would write past the end.
    enum Step { Sprite, Picture, Fill, Release };
    struct Case {
        std::vector<Step> steps;
        unsigned batches;
    };
    // In the fourth row the fill joins the first sprite's batch and takes the texture place; the
    // picture opens a second batch, which the last sprite joins. In the fifth row the release
    // closes the picture's batch, so the sprite after it starts another.
    const Case cases[] = {
        {{Sprite, Picture, Sprite}, 1},
        {{Fill, Picture}, 2},
        {{Picture, Fill}, 2},
        {{Sprite, Fill, Picture, Sprite}, 2},
        {{Picture, Release, Sprite}, 2},
    };
    auto at = [](const std::vector<std::uint8_t>& px, int x) {
        // Row 2 lies inside the quads, which cover rows 0 to 3, and the columns asked for below,
        // 1, 9 and 17, each lie one pixel inside their quad.
        const std::size_t i = (std::size_t(2) * kWidth + std::size_t(x)) * 4;
        return Color(px[i]) | Color(px[i + 1]) << 8 | Color(px[i + 2]) << 16 |
               Color(px[i + 3]) << 24;
    };
    for (const Case& c : cases) {
        // Made anew for each row, because a Release step gives the texture up.
        Texture picture = device.createTexture(4, 4, red, false);
        device.beginFrame(0xFF000000u);
        bool drawn[3] = {};
        for (Step s : c.steps) {
            if (s == Release) {
                device.releaseTexture(picture);
                continue;
            }
            drawn[s] = true;
            if (s == Sprite) device.drawSprite(0, 0, 0, 4, 4, 0, 0, 4, 4, 0xFFFFFFFFu);
            if (s == Picture) device.drawImage(picture, 8, 0, 4, 4, 0, 0, 4, 4, 0xFFFFFFFFu);
            if (s == Fill) device.fillRect(16, 0, 4, 4, 0xFFFFFFFFu);
        }
        const std::vector<std::uint8_t> px = finish();
        device.releaseTexture(picture);
        // Works only while `c` is a reference into `cases`; with a copy the difference of the
        // pointers would mean nothing.
        const std::size_t row = &c - cases;
        EXPECT_EQ(device.frameStats().batches, c.batches) << row;
        EXPECT_EQ(at(px, 1), drawn[Sprite] ? 0xFF00FF00u : 0xFF000000u) << row;
        EXPECT_EQ(at(px, 9), drawn[Picture] ? 0xFF0000FFu : 0xFF000000u) << row;
        EXPECT_EQ(at(px, 17), drawn[Fill] ? 0xFFFFFFFFu : 0xFF000000u) << row;
    }
}

// Each row queues something and says how many quads the frame ends with.
TEST_F(Frames, DroppedQuads) {
    const std::vector<std::uint8_t> px(16 * 4, 255);
    const Texture t = device.createTexture(4, 4, px, false);
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas can capture nothing and get the device and the
        // texture as arguments.
        void (*draw)(Device&, const Texture&);
        unsigned quads;
    };
    const Case cases[] = {
        {"outside the clip",
         [](Device& d, const Texture&) {
             d.pushClip(0, 0, 10, 10);
             d.fillRect(20, 20, 5, 5, ~0u);
         },
         0},
        {"half inside",
         [](Device& d, const Texture&) {
             d.pushClip(0, 0, 10, 10);
             // The fill reaches from 5 to 15 and the clip ends at 10. What is left over still
             // counts as one quad.
             d.fillRect(5, 5, 10, 10, ~0u);
         },
         1},
        {"negative clip",
         [](Device& d, const Texture&) {
             // A clip of negative width is empty, so even a fill at its corner is dropped.
             d.pushClip(0, 0, -10, 10);
             d.fillRect(0, 0, 5, 5, ~0u);
         },
         0},
        {"empty stacks popped",
         [](Device& d, const Texture&) {
             d.popClip();
             d.popLayer();
             d.fillRect(0, 0, 5, 5, ~0u);
         },
         1},
        {"opacity 0 until popped",
         [](Device& d, const Texture&) {
             // The first fill falls under opacity 0 and is dropped; the second comes after the pop
             // and is the one counted.
             d.pushLayer(0, 0, 0);
             d.fillRect(0, 0, 5, 5, ~0u);
             d.popLayer();
             d.fillRect(0, 0, 5, 5, ~0u);
         },
         1},
        {"texture id 0",
         [](Device& d, const Texture&) { d.drawImage(Texture{}, 0, 0, 4, 4, 0, 0, 4, 4, ~0u); }, 0},
        {"released texture",
         [](Device& d, const Texture& t) {
             Texture gone = d.createTexture(1, 1, std::vector<std::uint8_t>(4, 255), false);
             // The copy keeps naming the released texture whatever the release does to `gone`.
             // Only the draw of `t` below is counted.
             const Texture held = gone;
             d.releaseTexture(gone);
             d.drawImage(held, 0, 0, 4, 4, 0, 0, 1, 1, ~0u);
             d.drawImage(t, 0, 0, 4, 4, 0, 0, 4, 4, ~0u);
         },
         1},
        {"sprites without pages",
         [](Device& d, const Texture&) { d.drawSprite(0, 0, 0, 4, 4, 0, 0, 4, 4, ~0u); }, 0},
        {"free quad on the clip edge",
         [](Device& d, const Texture& t) {
             // Corners exactly on the clip edge at 10 are accepted. At 10.01 the call returns
             // false and queues nothing, which leaves one quad.
             d.pushClip(0, 0, 10, 10);
             EXPECT_TRUE(
                 d.drawImageQuadTinted(t, {{{0, 0}, {10, 0}, {0, 10}, {10, 10}}}, 0.5f, 0.5f, ~0u));
             EXPECT_FALSE(d.drawImageQuadTinted(t, {{{0, 0}, {10.01f, 0}, {0, 10}, {10, 10}}}, 0.5f,
                                                0.5f, ~0u));
         },
         1},
    };
    for (const Case& c : cases) {
        // Popping empty stacks is a misuse the checks stop (see misuse_test).
        if (kw::kChecks && std::string_view(c.what) == "empty stacks popped") continue;
        device.beginFrame(0);
        c.draw(device, t);
        while (!device.impl().clips.empty()) device.popClip(); // a frame ends balanced
        device.endFrame();
        EXPECT_EQ(device.frameStats().quads, c.quads) << c.what;
    }
}

TEST_F(Frames, LayerOpacityIsClampedAndMultiplied) {
    // The result is the clamped opacity times that of the layers below: 2 becomes 1, then 1 * 0.5
    // = 0.5, then -1 becomes 0. Once that layer is popped, 0.5 * 0.5 gives 0.25.
    EXPECT_FLOAT_EQ(device.pushLayer(0, 0, 2), 1);
    EXPECT_FLOAT_EQ(device.pushLayer(0, 0, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(device.pushLayer(0, 0, -1), 0);
    device.popLayer();
    EXPECT_FLOAT_EQ(device.pushLayer(0, 0, 0.5f), 0.25f);
}

// Expected values of the dress palette's telling places and its grey column.
TEST(DressPalette, TellingValuesAndGreys) {
    using kr::render::dressColor;
    auto rgb = [](int r, int g, int b) {
        return Color(r) | Color(g) << 8 | Color(b) << 16 | 0xFF000000u;
    };
    EXPECT_EQ(dressColor(1), rgb(255, 212, 191));
    // Place 77 is 4 * 19 + 1: row 4, column 1, a hue of 20 degrees at full strength, whose green
    // is 20 / 60 * 255 = 85.
    EXPECT_EQ(dressColor(77), rgb(255, 85, 0));
    EXPECT_EQ(dressColor(81), rgb(84, 255, 0));
    EXPECT_EQ(dressColor(88), rgb(0, 0, 255));
    EXPECT_EQ(dressColor(132), rgb(127, 0, 0));
    // The palette has 7 * 19 = 133 places, 0 to 132; the first number past them gives white.
    EXPECT_EQ(dressColor(133), 0xFFFFFFFFu);
    // The greys are 255 * (7 - row) / 7 rounded down: row 1 gives 218.57, so 218.
    const int greys[] = {255, 218, 182, 145, 109, 72, 36};
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(dressColor(row * 19), rgb(greys[row], greys[row], greys[row]));
}

// An independent HSV conversion (hue in degrees, sector by division) agrees
// within one step on every hue of the palette.
TEST(DressPalette, HuesFollowHsv) {
    const double sat[7] = {0.25, 0.25, 0.5, 0.667, 1.0, 1.0, 1.0},
                 val[7] = {1.0, 0.75, 0.75, 0.75, 1.0, 0.75, 0.5};
    for (int place = 0; place < 133; ++place) {
        const int row = place / 19, column = place % 19;
        // Column 0 holds the greys, which have no hue and do not follow the row's saturation and
        // value.
        if (column == 0) continue;
        // Columns are 20 degrees apart, and column 18 wraps from 360 to 0. For place 1 the hue is
        // 20, c = 0.25, x = 0.083 and m = 0.75, which gives 255, 212.5 and 191.25 against the
        // palette's 255, 212 and 191.
        const double hue = std::fmod(column * 20.0, 360.0), c = val[row] * sat[row];
        const double x = c * (1 - std::abs(std::fmod(hue / 60.0, 2.0) - 1)), m = val[row] - c;
        const double table[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x},
                                    {0, x, c}, {x, 0, c}, {c, 0, x}};
        const double* k = table[static_cast<int>(hue / 60.0) % 6];
        const Color got = kr::render::dressColor(place);
        // The palette can be a whole step off: place 81 has a green hue of 100 degrees with red
        // 84, where this formula gives 85. The extra 0.01 leaves room for floating-point error.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(double(got >> (8 * ch) & 0xFF), (k[ch] + m) * 255, 1.01)
                << "place " << place;
    }
}

} // namespace
