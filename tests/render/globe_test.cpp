// The planet globe: its preparation off the frame (nothing drawn until it is
// ready, a failure printed once), the grain volume, and frames of the
// globe's parameter sets with their properties asserted: noon everywhere
// with night 0, sea where the ground holds water, a flat map without sky,
// hard cells and 28 colour steps in the pixel look, the veil drawn only with
// an own texture, and a storm list ended by its first empty radius. The
// frames are written as PNG under render-frames/.
#include "render/device_impl.hpp"
#include "render/globe_grain.hpp"
#include "tests/render/frame_check.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using kr::render::Device;
using kr::render::Texture;

namespace {

// Draws a small planet from a made-up 64 by 64 map and judges it by pixels read back, without
// stored reference images. The Globe fixture opens one device for its whole suite, waits until the
// globe is prepared, and gives its tests a common set of parameters, which they vary and draw in
// frames of their own. The two preparation tests open separate devices, because they depend on a
// globe that has not been prepared yet. The grain test needs no device and works two texels of the
// volume out by hand.
constexpr int kSide = 128, kMap = 64;
constexpr float kRadius = 50;
constexpr std::uint32_t kClear = 0xFF000000u;

// Polls prepareGlobe every 5 ms for up to two minutes. A false return can mean "still working" or
// "failed"; a globe already present in impl() beside it marks the failure, so a broken shader ends
// the wait at once instead of running into the time limit.
bool waitForGlobe(Device& device) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!device.prepareGlobe()) {
        if (device.impl().globe || std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Land in a disc around the middle of the map (height in alpha), sea around
// it; a city and a lava field on the land.
struct World {
    std::vector<std::uint8_t> ground, marks;
    World() : ground(kMap * kMap * 4), marks(kMap * kMap * 4) {
        for (int y = 0; y < kMap; ++y)
            for (int x = 0; x < kMap; ++x) {
                // The map's middle lies between texels 31 and 32, hence 31.5, which keeps the disc
                // symmetric.
                const double d = std::hypot(x - 31.5, y - 31.5);
                const bool land = d < 14;
                std::uint8_t* g = &ground[(std::size_t(y) * kMap + x) * 4];
                std::uint8_t* m = &marks[(std::size_t(y) * kMap + x) * 4];
                g[0] = land ? 70 : 20, g[1] = land ? 150 : 50, g[2] = land ? 60 : 140;
                // Land heights run from 40 to 89 and sea is exactly 0, so alpha alone separates
                // the two.
                g[3] = land ? std::uint8_t(40 + (x * 7 + y * 3) % 50) : 0;
                // Distance from the coast in steps of 40 per texel, on both sides of it: 2 texels
                // away gives 80, and from about 6.4 texels on the value stays at 255. The cap is
                // needed because the cast to a byte would otherwise wrap.
                m[0] = std::uint8_t(std::min(255.0, std::abs(d - 14) * 40));
                // City and lava centres lie about 6 texels from the middle, well inside the land
                // radius of 14.
                m[1] = land && std::hypot(x - 26, y - 30) < 3 ? 255 : 0;
                m[2] = land && std::hypot(x - 37, y - 34) < 2 ? 255 : 0;
                m[3] = 255;
            }
    }
};

// Device and textures are static, so the globe is prepared once for all tests of the suite. SetUp
// still waits before each test, which costs next to nothing once the preparation is done.
class Globe : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        device = new Device;
        std::string error;
        ASSERT_TRUE(device->open({nullptr, kSide, kSide, false, false}, error)) << error;
        World w;
        ground = device->createMipTexture(kMap, kMap, w.ground);
        marks = device->createMipTexture(kMap, kMap, w.marks);
        std::vector<std::uint8_t> seen(8 * 8 * 4, 0);
        // The left four columns get red 255 and the right four 0; the other channels stay 0. i / 4
        // is the texel number and % 8 its column.
        for (std::size_t i = 0; i < seen.size(); i += 4) seen[i] = i / 4 % 8 < 4 ? 255 : 0;
        veil = device->createTexture(8, 8, seen, false);
    }
    static void TearDownTestSuite() {
        delete device;
        device = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(waitForGlobe(*device)) << device->impl().globe->error; }

    // Call it only after SetUpTestSuite, since it copies the static texture handles. The
    // value-initialised struct leaves clouds, storms, wall, veil and flat at zero, so a test
    // switches on just what it examines.
    static Device::Globe planet() {
        Device::Globe g{};
        g.ground = ground, g.marks = marks;
        g.w = g.h = kSide;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::copy(identity, identity + 9, g.turn);
        g.radius = kRadius, g.centreX = g.centreY = kSide / 2.0f, g.room = kSide / 2.0f;
        g.cell = 1, g.sphere = 1;
        g.landWidth = g.landHeight = kMap;
        g.middleX = g.middleY = g.lookX = g.lookY = kMap / 2.0f;
        g.tilesPerRadian = 24;
        g.veilWidth = g.veilHeight = kMap;
        // A unit vector (0.96² + 0.28² = 1) pointing mostly to the right, which makes the right
        // half of the disc the day side in the tests below.
        const float sun[3] = {0.96f, 0, 0.28f};
        std::copy(sun, sun + 3, g.sun);
        g.seconds = 30, g.night = 1, g.wallStart = 1.2f;
        g.sea[0] = 10, g.sea[1] = 20, g.sea[2] = 60;
        return g;
    }
    // Draws one complete frame and returns its RGBA bytes, rows from the top. With a name it also
    // writes the PNG, below KW_BINARY_DIR or, if that is unset, below the working directory.
    static std::vector<std::uint8_t> draw(const Device::Globe& g, const char* png = nullptr) {
        device->beginFrame(kClear);
        device->drawGlobe(g);
        device->endFrame();
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(device->readPixels(out));
        if (png) {
            const char* dir = std::getenv("KW_BINARY_DIR");
            const auto folder = std::filesystem::path(dir ? dir : ".") / "render-frames";
            std::filesystem::create_directories(folder);
            krtest::writePng((folder / (std::string("globe-") + png + ".png")).string(), kSide,
                             kSide, out);
        }
        return out;
    }
    static const std::uint8_t* at(const std::vector<std::uint8_t>& f, int x, int y) {
        return &f[(std::size_t(y) * kSide + x) * 4];
    }
    static double brightness(const std::vector<std::uint8_t>& f, int x, int y) {
        const std::uint8_t* p = at(f, x, y);
        return (p[0] + p[1] + p[2]) / 3.0;
    }
    // The pixel at a point of the planet, in radii from the middle (y up).
    static std::pair<int, int> onDisc(double px, double py) {
        return {int(kSide / 2.0 + px * kRadius), int(kSide / 2.0 - py * kRadius)};
    }

    static Device* device;
    static Texture ground, marks, veil;
};
Device* Globe::device = nullptr;
Texture Globe::ground, Globe::marks, Globe::veil;

TEST(GlobePreparation, FirstDrawOnlyStartsThePreparation) {
    Device device;
    std::string error;
    ASSERT_TRUE(device.open({nullptr, 32, 32, false, false}, error)) << error;
    std::vector<std::uint8_t> px(4 * 4 * 4, 200);
    Device::Globe g{};
    g.ground = g.marks = device.createTexture(4, 4, px, false);
    g.w = g.h = 32, g.radius = 10, g.centreX = g.centreY = 16, g.room = 16, g.sphere = 1;
    g.turn[0] = g.turn[4] = g.turn[8] = 1, g.tilesPerRadian = 4, g.landWidth = g.landHeight = 4;
    device.beginFrame(kClear);
    device.drawGlobe(g);
    device.endFrame();
    // No batch may appear in the first frame, as the globe is not ready; the same call in a later
    // frame gives exactly one.
    EXPECT_EQ(device.frameStats().batches, 0u);
    ASSERT_TRUE(waitForGlobe(device));
    device.beginFrame(kClear);
    device.drawGlobe(g);
    device.endFrame();
    EXPECT_EQ(device.frameStats().batches, 1u);
}

TEST(GlobePreparation, ACompileFailureIsPrintedOnceAndNeverRetried) {
    Device device;
    std::string error;
    ASSERT_TRUE(device.open({nullptr, 16, 16, false, false}, error)) << error;
    // The source must be swapped before the first prepareGlobe call, which is what starts the
    // compilation. notThere is undeclared, so the compiler's message should name it.
    device.impl().globeSource = "#version 330 core\nout vec4 result;\n"
                                "void main() { result = vec4(notThere); }\n";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(waitForGlobe(device));
    EXPECT_FALSE(device.prepareGlobe());
    EXPECT_FALSE(device.prepareGlobe());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("globe: shader globeMain: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("notThere"), std::string::npos) << printed;
    // Searching from position 1 skips the prefix at the very start, so any hit would be a second
    // message.
    EXPECT_EQ(printed.find("globe:", 1), std::string::npos) << "printed once";
}

// Every fraction is 0 at the first texel, so each octave adds its amplitude
// times its lattice value there.
TEST(GlobeGrain, FirstTexelAndAnInnerTexelFollowTheOctaves) {
    const std::vector<std::uint16_t> grain = kr::render::makeGrain(kr::render::kGrainSide);
    ASSERT_EQ(grain.size(), std::size_t(128) * 128 * 128);
    // The amplitudes 4/7, 2/7 and 1/7 add up to 1, which keeps the sum within the 16-bit range for
    // lattice values from 0 to 1. Exact equality is asked for here, so the sum is built in float
    // like the stored value.
    float first = 0, amplitude = 4.0f / 7.0f;
    for (int k = 0; k < 3; ++k, amplitude *= 0.5f)
        first += amplitude * kr::render::grainLattice(kr::render::grainSeed(k), 0, 0, 0);
    EXPECT_EQ(grain[0], std::uint16_t(first * 65535.0f));
    // Texel (z 3, y 5, x 7) in doubles, from the rules.
    auto fade = [](double s) { return s * s * s * (10 - 15 * s + 6 * s * s); };
    double sum = 0, amp = 4.0 / 7.0;
    for (int k = 0; k < 3; ++k, amp /= 2) {
        // Lattice cells are 8, 4 and 2 texels wide. For z 3, y 5, x 7 the second octave has cell
        // 4, hence lattice point (0, 1, 1) and fractions 3/4, 1/4, 3/4.
        const int cell = 8 >> k;
        const std::uint32_t seed = kr::render::grainSeed(k);
        auto v = [&](int i, int j, int l) {
            return double(kr::render::grainLattice(seed, i, j, l));
        };
        const int i = 3 / cell, j = 5 / cell, l = 7 / cell;
        const double fz = fade(double(3 % cell) / cell), fy = fade(double(5 % cell) / cell),
                     fx = fade(double(7 % cell) / cell);
        // Interpolates along y, then z, then x, with the faded fractions. The tolerance of 1 below
        // absorbs the difference between float and double rounding.
        double byX[2];
        for (int dx = 0; dx < 2; ++dx) {
            const double z0 = v(i, j, l + dx) + (v(i, j + 1, l + dx) - v(i, j, l + dx)) * fy;
            const double z1 =
                v(i + 1, j, l + dx) + (v(i + 1, j + 1, l + dx) - v(i + 1, j, l + dx)) * fy;
            byX[dx] = z0 + (z1 - z0) * fz;
        }
        sum += amp * (byX[0] + (byX[1] - byX[0]) * fx);
    }
    // x runs fastest and z slowest: (3 * 128 + 5) * 128 + 7 = 49799.
    const std::size_t texel = (std::size_t(3) * 128 + 5) * 128 + 7;
    EXPECT_NEAR(grain[texel], std::trunc(sum * 65535), 1.0);
    EXPECT_EQ(kr::render::makeGrain(kr::render::kGrainSide), grain) << "the same on every run";
}

TEST_F(Globe, DayAndNightWithSeaAndLand) {
    const auto f = draw(planet(), "day-night");
    const auto [dayX, dayY] = onDisc(0.6, 0);
    const auto [nightX, nightY] = onDisc(-0.6, 0);
    EXPECT_GT(brightness(f, dayX, dayY), 3 * brightness(f, nightX, nightY) + 10);
    const auto [seaX, seaY] = onDisc(0.75, 0.2); // the map's open sea
    const std::uint8_t* sea = at(f, seaX, seaY);
    EXPECT_GT(sea[2], sea[0] + 30) << "sea where the ground holds water";
    const auto [landX, landY] = onDisc(0.2, 0.1);
    const std::uint8_t* land = at(f, landX, landY);
    EXPECT_GT(land[1], land[2] + 20);
    // Averages the 256 pixels of the top left corner. The nearest of them is about 69 pixels from
    // the middle, clear of the planet's radius of 50.
    double sky = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) sky += brightness(f, x, y) / 256;
    EXPECT_LT(sky, 40.0) << "the dark sky behind the planet";
}

TEST_F(Globe, NightZeroShowsNoonEverywhere) {
    Device::Globe g = planet();
    g.night = 0;
    const auto f = draw(g, "noon");
    const auto [dayX, dayY] = onDisc(0.6, 0.0);
    const auto [otherX, otherY] = onDisc(-0.6, 0.0);
    const double day = brightness(f, dayX, dayY), other = brightness(f, otherX, otherY);
    EXPECT_NEAR(other, day, 0.25 * day) << "no dark side";
    // Close to the middle, 0.23 radii is about 0.23 radians, or 5.5 tiles at 24 per radian; 32 -
    // 5.5 lands in the city around column 26.
    const auto [cityX, cityY] = onDisc(-0.23, 0.06); // on the night side
    const auto night = draw(planet());
    EXPECT_GT(at(night, cityX, cityY)[0], at(f, cityX, cityY)[0] + 40) << "lamps only at night";
}

TEST_F(Globe, FlatShowsStraightTilesWithoutSkyOrRim) {
    Device::Globe g = planet();
    g.flat = 1, g.sphere = 0, g.night = 0;
    const auto f = draw(g, "flat");
    // On the sphere these corners would be sky. Flat, a corner is 62.5 / 2.08 = 30 tiles from the
    // middle along each axis, still inside the map's 32.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{126, 1}, std::pair{1, 126}, std::pair{126, 126}})
        EXPECT_GT(at(f, x, y)[2], 40) << "the sea of the map at " << x << "," << y;
    // Straight tiles: the land's edge lies where the map says, 14 tiles out.
    const double pixelsPerTile = kRadius / g.tilesPerRadian;
    // 50 / 24 gives 2.08 pixels per tile, so the edge falls at column 93. The 3 pixels of margin
    // on each side, about 1.4 tiles, cover the half-tile offset of the disc and the smoothing at
    // the coast.
    const int edge = int(kSide / 2 + 14 * pixelsPerTile);
    EXPECT_GT(at(f, edge - 3, kSide / 2)[1], at(f, edge - 3, kSide / 2)[2]);
    EXPECT_GT(at(f, edge + 3, kSide / 2)[2], at(f, edge + 3, kSide / 2)[1]);
}

TEST_F(Globe, PixelLookDrawsHardCellsIn28Steps) {
    Device::Globe g = planet();
    g.cell = 4, g.clouds = 1;
    const auto f = draw(g, "cells4");
    std::set<int> levels;
    // 28 steps make 29 levels: 0, 9, 18 and so on up to 255.
    for (int k = 0; k <= 28; ++k) levels.insert(int(std::lround(k * 255 / 28.0)));
    int cellsChecked = 0;
    for (int cy = 0; cy < kSide / 4; ++cy)
        for (int cx = 0; cx < kSide / 4; ++cx) {
            const double px = (cx * 4 + 2 - kSide / 2.0) / kRadius;
            const double py = (cy * 4 + 2 - kSide / 2.0) / kRadius;
            // Cells at the rim are left out, judged by the cell's middle.
            if (std::hypot(px, py) > 0.95) continue;
            ++cellsChecked;
            const std::uint8_t* first = at(f, cx * 4, cy * 4);
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(levels.count(first[k])) << int(first[k]);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(at(f, cx * 4 + x, cy * 4 + y)[k], first[k]);
        }
    // Guards against a loop that skips nearly everything; a disc of 0.95 radii holds roughly 440
    // cells.
    EXPECT_GT(cellsChecked, 300);
}

TEST_F(Globe, VeilNeedsAnOwnTexture) {
    Device::Globe g = planet();
    g.night = 0;
    const auto bare = draw(g);
    g.veilAmount = 1;
    EXPECT_TRUE(krtest::framesMatch("globe-veil-none", kSide, kSide, draw(g), bare, {}, 0));
    // A handle with its top bit set has to leave the frame just as it is without a veil.
    g.veil = {int(0x80000001u), 8, 8};
    EXPECT_TRUE(krtest::framesMatch("globe-veil-shared", kSide, kSide, draw(g), bare, {}, 0));
    g.veil = veil;
    const auto veiled = draw(g, "veil");
    int differing = 0;
    for (std::size_t i = 0; i < veiled.size(); ++i) differing += veiled[i] != bare[i];
    EXPECT_GT(differing, 100);
}

TEST_F(Globe, TheFirstEmptyRadiusEndsTheStormList) {
    Device::Globe g = planet();
    g.storms = 1, g.night = 0;
    const float systems[3][4] = {{0, 0, 3.9f, 0.5f},
                                 {0.8f * 2.5f, 0, 0.6f * 2.5f, 0.3f},
                                 {0, -0.7f * 1.5f, 0.7f * 1.5f, 0.4f}};
    // Slot 2 keeps its zeros and so ends the list after two storms.
    for (int i = 0; i < 2; ++i) std::copy(systems[i], systems[i] + 4, g.stormList[i]);
    const auto two = draw(g, "storms");
    // Behind the empty slot the third storm must change nothing. Once it is copied into slot 2 as
    // well, the list runs on through it, and the frame has to differ.
    std::copy(systems[2], systems[2] + 4, g.stormList[3]);
    EXPECT_TRUE(krtest::framesMatch("globe-storms-ended", kSide, kSide, draw(g), two, {}, 0));
    std::copy(systems[2], systems[2] + 4, g.stormList[2]);
    const auto three = draw(g, "storms-three");
    int differing = 0;
    for (std::size_t i = 0; i < three.size(); ++i) differing += three[i] != two[i];
    EXPECT_GT(differing, 100);
}

TEST_F(Globe, CloudsAndTheWallOfStormCoverTheGround) {
    Device::Globe g = planet();
    g.clouds = 1, g.clouded = 1, g.wall = 1, g.wallStart = 0.6f, g.night = 0.5f;
    const auto f = draw(g, "clouds-wall");
    const auto bare = draw(planet());
    int differing = 0;
    for (std::size_t i = 0; i < f.size(); ++i) differing += f[i] != bare[i];
    EXPECT_GT(differing, 1000);
}

} // namespace
