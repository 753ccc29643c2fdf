// The idle scene on a headless device: its frame against a model built from
// the scene's rules (the atlas and ground kinds are checked against the
// Python oracle), the camera's drift and steering, and the fixed ground.
#include "assets/idle_scene.hpp"

#include <cmath>
#include <gtest/gtest.h>

using kr::render::IdleScene;

namespace {

using Frame = std::vector<std::uint8_t>;

// Source-over blending with the alpha in the top byte of c and red in the lowest; the 127 rounds
// to the nearest value. Alpha 0x5a (90) of black over 200 gives (200 * 165 + 127) / 255 = 129. The
// rectangle is cut to the frame, a width of zero or less draws nothing, and the frame's own alpha
// byte stays as it was.
void blend(Frame& f, int w, int h, int x0, int y0, int rw, int rh, std::uint32_t c) {
    const int a = int(c >> 24);
    for (int y = std::max(y0, 0); y < std::min(y0 + rh, h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + rw, w); ++x)
            for (int ch = 0; ch < 3; ++ch) {
                std::uint8_t& d = f[(std::size_t(y) * w + x) * 4 + ch];
                d = std::uint8_t((int((c >> (8 * ch)) & 255) * a + d * (255 - a) + 127) / 255);
            }
}

Frame model(const IdleScene& s, int w, int h) {
    Frame f(std::size_t(w) * h * 4, 255);
    const Frame atlas = IdleScene::atlasPixels();
    // The ground pixel under the frame's top left corner, at 64 pixels to a cell. A camera at 2048
    // with w = 128 gives 131072 - 64 = 131008, the left edge of cell 2047.
    const std::int64_t c = std::int64_t(std::floor(s.camX * 64)) - w / 2,
                       d = std::int64_t(std::floor(s.camY * 64)) - h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::int64_t gx = x + c, gy = y + d;
            // Division that rounds down for negative pixels too: -1 and -64 give cell -1, and -65
            // gives -2. Plain division would put -1 in cell 0 and show that cell twice as wide.
            const std::int64_t j = gx >= 0 ? gx / 64 : -((63 - gx) / 64),
                               i = gy >= 0 ? gy / 64 : -((63 - gy) / 64);
            const int kind = kr::render::idleGroundKind(std::int32_t(i), std::int32_t(j));
            // The kinds lie side by side in an atlas 192 pixels wide, 32 to a kind, so each atlas
            // pixel covers 2 x 2 frame pixels.
            const int ax = 32 * kind + int(gx - 64 * j) / 2, ay = int(gy - 64 * i) / 2;
            for (int ch = 0; ch < 4; ++ch)
                f[(std::size_t(y) * w + x) * 4 + ch] = atlas[(std::size_t(ay) * 192 + ax) * 4 + ch];
        }
    for (int j = 0; j < 12; ++j) {
        // Each of the twelve figures circles its own home at a radius of 1.5 cells. The homes form
        // a grid around 2048: columns at -7.5, -2.5, 2.5 and 7.5, rows at -4, 0 and 4.
        const double a = (0.07 * j + 0.5) * s.clock + 1.7 * j;
        const int fx =
            int(std::floor((1.5 * std::cos(a) + 5 * ((j % 4) - 1.5) + 2048) * 64 - double(c)));
        const int fy =
            int(std::floor((1.5 * std::sin(a) + 4 * ((j / 4) - 1) + 2048) * 64 - double(d)));
        blend(f, w, h, fx + 6, fy + 44, 52, 14, 0x5a000000u);
        blend(f, w, h, fx + 12, fy + 10, 40, 44,
              std::uint32_t(200 - 9 * j) | std::uint32_t(80 + 12 * j) << 8 | 70u << 16 |
                  0xFF000000u);
        blend(f, w, h, fx + 20, fy + 20, 8, 8, 0xFFFFFFFFu);
        blend(f, w, h, fx + 36, fy + 20, 8, 8, 0xFFFFFFFFu);
        blend(f, w, h, fx + 8, fy - 2, 48, 6, 0xff000000u);
        // The bar's width swings between 0 and 46 pixels inside its black 48 pixel frame.
        blend(f, w, h, fx + 9, fy - 1, int(std::floor((0.5 * std::sin(0.6 * a) + 0.5) * 46)), 4,
              0xff50d23cu);
    }
    // A share between 0 and 1: one bar takes v of the 234 pixels and the other the rest, so at
    // clock 0 both are 117 wide.
    const double v = 0.5 * std::sin(0.8 * s.clock) + 0.5;
    blend(f, w, h, 16, 16, 260, 64, 0xc81e1814u);
    blend(f, w, h, 16, 16, 260, 3, 0xff5ab4d9u);
    blend(f, w, h, 28, 36, 236, 12, 0xa0000000u);
    blend(f, w, h, 29, 37, int(std::floor(v * 234)), 10, 0xff4646d2u);
    blend(f, w, h, 28, 56, 236, 12, 0xa0000000u);
    blend(f, w, h, 29, 57, int(std::floor((1 - v) * 234)), 10, 0xffdc8246u);
    return f;
}

class Idle : public ::testing::Test {
  protected:
    // The target is resized before the frame begins, and the pixels are read only after the frame
    // has ended.
    Frame render(int w, int h) {
        device.resize(w, h);
        device.beginFrame(0xFF000000u);
        scene.draw(device);
        device.endFrame();
        Frame out;
        EXPECT_TRUE(device.readPixels(out));
        return out;
    }
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, 128, 128, false, false}, error)) << error;
        ASSERT_TRUE(scene.prepare(device));
    }
    kr::render::Device device;
    IdleScene scene;
};

// Compares only the length the two frames share, so callers must check that the sizes agree first.
int worstDifference(const Frame& a, const Frame& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

TEST_F(Idle, FramesMatchTheModel) {
    struct Row {
        double clock, camX, camY;
        int w, h;
    };
    // The rows cover whole cells at clock 0, a camera between pixels, and a camera near the origin
    // whose view reaches negative cells.
    for (const Row& r : {Row{0, 2048, 2048, 128, 128}, Row{13.7, 2049.3, 2046.55, 320, 200},
                         Row{3, -3.2, -7.9, 200, 150}}) {
        scene.clock = r.clock;
        scene.camX = r.camX;
        scene.camY = r.camY;
        const Frame got = render(r.w, r.h), want = model(scene, r.w, r.h);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_LE(worstDifference(got, want), 2)
            << "clock " << r.clock << " at " << r.camX << ", " << r.camY;
    }
}

TEST_F(Idle, GroundCornerAndCamera) {
    // Camera at 2048, 2048 on 128 x 128: cell (2047, 2047) has its corner at (0, 0).
    scene.update(0, 0, 0, 0, false);
    const Frame f = render(128, 128);
    const Frame atlas = IdleScene::atlasPixels();
    const int kind = kr::render::idleGroundKind(2047, 2047);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(f[ch], atlas[std::size_t(32 * kind) * 4 + ch]);
    EXPECT_EQ(render(128, 128), f); // the same ground every time

    // At clock 10 the drift must put the camera on this point around 2048, with reaches of 5 and 3
    // cells.
    scene.update(10, 0.5, 0, 0, true);
    EXPECT_DOUBLE_EQ(scene.camX, 2048 + 5 * std::cos(2.1));
    EXPECT_DOUBLE_EQ(scene.camY, 2048 + 3 * std::sin(1.7));
    const double x = scene.camX;
    // Steering adds speed times elapsed time to where the drift left the camera: 8 * 0.25 = 2
    // cells.
    scene.update(11, 0.25, 8, -8, false);
    EXPECT_DOUBLE_EQ(scene.camX, x + 2);
    EXPECT_DOUBLE_EQ(scene.clock, 11);
}

} // namespace
