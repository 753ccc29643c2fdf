// The weather and ground passes over a small view of open ground, a roof,
// snow, sand and water: where each weather shows and where it stays away,
// the skip rules in frameStats, lightning marks that glow only while fresh,
// and pictures that repeat every 8,192 art pixels and 3,600 seconds. Each
// weather's frame is also written as PNG under render-frames/.
#include "render/device_impl.hpp"
#include "tests/render/frame_check.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using kr::render::Device;
using kr::render::Texture;

namespace {

constexpr int kSide = 256;
// Red 0x70, green 0x60 and blue 0x50. changed() and the thresholds in the tests repeat these
// bytes, so they must be altered together with the colour.
constexpr std::uint32_t kGround = 0xFF506070u;

// Tiles of 32 pixels, rows from the top: open bare ground (rows 0-3), roof
// (row 4, columns 0-3), snow (row 4, 4-7), sand (row 5), water (rows 6-7,
// columns 4-7), open bare ground elsewhere.
enum class Kind { open, roof, snow, sand, water };

Kind kindAt(int tx, int ty) {
    if (ty == 4) return tx < 4 ? Kind::roof : Kind::snow;
    if (ty == 5) return Kind::sand;
    if (ty >= 6 && tx >= 4) return Kind::water;
    return Kind::open;
}

// x1 and y1 lie just past the area; count() stops before them.
struct Area {
    int x0, y0, x1, y1; // pixels, away from the tile borders
};
// Each area keeps 8 pixels away from the edges of its tiles, so that blending between neighbouring
// kinds does not count. Row 4, for example, covers pixel rows 128 to 159, and the roof is checked
// from 136 to 151.
constexpr Area kOpen{8, 8, 248, 120}, kRoof{8, 136, 120, 152}, kSnow{136, 136, 248, 152};
constexpr Area kSand{8, 168, 248, 184}, kWater{136, 200, 248, 248};

// Tests take a calm sky from sky(), raise the strengths they are about and judge the frame that
// draw() returns. The ground reaches the device as an 8 by 8 texture with one texel for each tile.
class Weather : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, kSide, kSide, false, false}, error)) << error;
        std::vector<std::uint8_t> px(8 * 8 * 4, 0);
        for (int ty = 0; ty < 8; ++ty)
            for (int tx = 0; tx < 8; ++tx) {
                std::uint8_t* p = &px[(std::size_t(ty) * 8 + tx) * 4];
                const Kind k = kindAt(tx, ty);
                // Red is open sky, green snow, blue sand and alpha water. Only a roof clears red,
                // so snow, sand and water all count as lying under open sky.
                p[0] = k == Kind::roof ? 0 : 255;
                p[1] = k == Kind::snow ? 255 : 0;
                p[2] = k == Kind::sand ? 255 : 0;
                p[3] = k == Kind::water ? 255 : 0;
            }
        tiles = device.createTexture(8, 8, px, true);
        ASSERT_NE(tiles.id, 0);
    }

    // Fields that are not set here keep the struct's defaults, which draw no weather, so a test
    // switches on just what it names.
    Device::Weather sky() const {
        Device::Weather w{};
        w.tiles = tiles;
        w.w = w.h = kSide;
        w.worldX = 100, w.worldY = 200, w.scale = 2, w.seconds = 12.5f;
        w.middleX = w.middleY = kSide / 2.0f, w.viewSize = kSide / 2.0f;
        return w;
    }
    // With a name, the frame is also written as a picture, under KW_BINARY_DIR or the working
    // directory if that is unset. The picture is for looking at and takes no part in the checks.
    std::vector<std::uint8_t> draw(const Device::Weather& w, const char* png = nullptr) {
        device.beginFrame(kGround);
        device.drawWeather(w);
        device.endFrame();
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(device.readPixels(out));
        if (png) {
            const char* dir = std::getenv("KW_BINARY_DIR");
            const std::filesystem::path folder =
                std::filesystem::path(dir ? dir : ".") / "render-frames";
            std::filesystem::create_directories(folder);
            krtest::writePng((folder / (std::string("weather-") + png + ".png")).string(), kSide,
                             kSide, out);
        }
        return out;
    }
    // Pixels of the area for which `test` (red, green, blue) holds.
    template <class Test>
    static int count(const std::vector<std::uint8_t>& f, Area a, Test test) {
        int n = 0;
        for (int y = a.y0; y < a.y1; ++y)
            for (int x = a.x0; x < a.x1; ++x) {
                const std::uint8_t* p = &f[(std::size_t(y) * kSide + x) * 4];
                n += test(p[0], p[1], p[2]) ? 1 : 0;
            }
        return n;
    }
    // The comparison is exact: a single step in one channel makes a pixel count, so a result of 0
    // means the weather left the area wholly alone.
    static int changed(const std::vector<std::uint8_t>& f, Area a) {
        return count(f, a, [](int r, int g, int b) { return r != 0x70 || g != 0x60 || b != 0x50; });
    }
    static double meanGreen(const std::vector<std::uint8_t>& f, Area a) {
        double sum = 0;
        // count() serves only to visit the pixels. The comma expression adds the green value and
        // yields true, and the returned number is dropped.
        count(f, a, [&](int, int g, int) { return sum += g, true; });
        return sum / ((a.x1 - a.x0) * (a.y1 - a.y0));
    }

    Device device;
    Texture tiles;
};

TEST_F(Weather, RainFallsUnderOpenSkyOnly) {
    Device::Weather w = sky();
    w.rain = 1;
    const auto f = draw(w, "rain");
    // Green has to exceed 108, which is 12 above the ground's 96, before a pixel counts as rain.
    const auto lighter = [](int, int g, int) { return g > 0x60 + 12; };
    EXPECT_GT(count(f, kOpen, lighter), 200);
    EXPECT_EQ(changed(f, kRoof), 0) << "no streaks or splashes under a roof";
    EXPECT_EQ(changed(f, kSnow), 0) << "rain turns to nothing over snow";
}

TEST_F(Weather, SnowFallsOnSnowAndAnywhereWhenAsked) {
    Device::Weather w = sky();
    w.snow = 1, w.wind = 0.3f;
    const auto white = [](int r, int g, int b) { return r > 170 && g > 160 && b > 150; };
    const auto f = draw(w, "snow");
    // The snow area has only 112 by 16 pixels against 240 by 112 of open ground, hence the much
    // lower bound.
    EXPECT_GT(count(f, kSnow, white), 5);
    EXPECT_EQ(count(f, kOpen, white), 0);
    w.snowAnywhere = 1;
    const auto anywhere = draw(w, "snow-anywhere");
    EXPECT_GT(count(anywhere, kOpen, white), 50);
    EXPECT_EQ(changed(anywhere, kRoof), 0);
    EXPECT_EQ(count(anywhere, kSand, white), 0) << "snow stays away from sand";
}

TEST_F(Weather, SandBlowsOverSandAndLeavesAvoidWater) {
    Device::Weather w = sky();
    w.sand = 1;
    const auto sand = draw(w, "sand");
    EXPECT_GT(changed(sand, kSand), (kSand.x1 - kSand.x0) * (kSand.y1 - kSand.y0) / 2);
    EXPECT_EQ(changed(sand, kOpen), 0);
    w.sand = 0, w.leaves = 1;
    const auto leaves = draw(w, "leaves");
    // Bare ground already passes the red test, 112 against 80, but fails the green one, 96 against
    // 80, so green is what tells a leaf from the ground.
    const auto leafy = [](int r, int g, int b) { return g > b + 40 && r > b + 20; };
    EXPECT_GT(count(leaves, kOpen, leafy), 3);
    EXPECT_EQ(changed(leaves, kWater), 0);
    EXPECT_EQ(changed(leaves, kSnow), 0);
}

TEST_F(Weather, FogCaveWaterAndFlashLayTheirColours) {
    Device::Weather w = sky();
    w.fog = 1;
    const auto fog = draw(w, "fog");
    // Fog is judged by the mean, since a thin veil may lift each pixel by very little.
    EXPECT_GT(meanGreen(fog, kOpen), 0x60 + 1.0);
    w.fog = 0, w.cave = 1;
    const auto cave = draw(w, "cave");
    // sky() puts the middle of the view at (128, 128). One square lies around that point, the
    // other in the corner farthest from it.
    const Area corner{0, 0, 24, 24}, middle{120, 120, 136, 136};
    EXPECT_LT(meanGreen(cave, corner), 0x60 - 10.0) << "darkness closes in at the edges";
    EXPECT_EQ(changed(cave, middle), 0) << "the middle keeps the character's light";
    w.cave = 0, w.underWater = 1;
    const auto water = draw(w, "under-water");
    // On the ground blue is 32 below red. Under water it must come within 8 of red on more than
    // nine tenths of the area.
    EXPECT_GT(count(water, kOpen, [](int r, int, int b) { return b > r - 8; }),
              (kOpen.x1 - kOpen.x0) * (kOpen.y1 - kOpen.y0) * 9 / 10);
    w.underWater = 0, w.flash = 1;
    const auto flash = draw(w, "flash");
    EXPECT_GT(meanGreen(flash, kOpen), 200.0);
    EXPECT_GT(meanGreen(flash, kRoof), 0x60 + 40.0) << "less of it under a roof";
    EXPECT_LT(meanGreen(flash, kRoof), 200.0);
}

TEST_F(Weather, WetGroundDarkensBareGroundAndGathersPuddles) {
    Device::Weather w = sky();
    w.ground = true, w.wet = 1;
    const auto f = draw(w, "wet-ground");
    EXPECT_LT(meanGreen(f, kOpen), 0x60 - 3.0);
    // The ground has more red than blue, so a pixel where blue leads by more than 5 can't be
    // ground that was merely darkened.
    EXPECT_GT(count(f, kOpen, [](int r, int, int b) { return b > r + 5; }), 100) << "puddles";
    EXPECT_EQ(changed(f, kWater), 0);
    EXPECT_EQ(changed(f, kSnow), 0);
    EXPECT_EQ(changed(f, kRoof), 0);
}

TEST_F(Weather, LightningMarksGlowOnlyWhileFresh) {
    Device::Weather w = sky();
    w.ground = true;
    // The view starts at (100, 200) and its scale of 2 gives each art pixel two screen pixels, so
    // the mark lies at (132, 232).
    const float mx = 100 + 64 / 2.0f, my = 200 + 64 / 2.0f; // art pixel under (64, 64)
    const auto hot = [](int r, int, int b) { return r > b + 60; };
    const Area around{32, 32, 96, 96};
    w.marks[0] = {mx, my, 1, 13};
    const auto fresh = draw(w, "mark-fresh");
    EXPECT_GT(count(fresh, around, hot), 10);
    // The mark stays in place and only its freshness drops from 1 to 0.875, which is enough to end
    // the glow and leave the dark scorch.
    w.marks[0].freshness = 0.875f;
    const auto cooled = draw(w, "mark-cooled");
    EXPECT_EQ(count(cooled, around, hot), 0);
    EXPECT_GT(count(cooled, around, [](int, int g, int) { return g < 0x40; }), 10) << "scorched";
    EXPECT_EQ(changed(cooled, {160, 160, 256, 256}), 0);
}

TEST_F(Weather, PicturesRepeatEvery8192ArtPixelsAnd3600Seconds) {
    Device::Weather w = sky();
    w.rain = 0.8f, w.snow = 0.5f, w.snowAnywhere = 1, w.fog = 0.6f, w.dark = 0.4f, w.motes = 1;
    w.leaves = 0.7f, w.wind = 0.5f;
    const auto first = draw(w);
    // X moves up and Y down, to 8292 and -7992, so the repeat must also hold for negative
    // positions.
    w.worldX += 8192, w.worldY -= 8192, w.seconds += 3600;
    EXPECT_TRUE(krtest::framesMatch("weather-repeat", kSide, kSide, draw(w), first, {}, 0));
    w = sky();
    w.ground = true, w.wet = 0.7f, w.marks[1] = {150, 250, 0.95f, 13};
    const auto ground = draw(w);
    // The mark keeps its world position while the view moves a whole period away, so the distance
    // to a mark must wrap as well or it would vanish from the second frame.
    w.worldX -= 8192, w.seconds += 7200;
    EXPECT_TRUE(krtest::framesMatch("ground-repeat", kSide, kSide, draw(w), ground, {}, 0));
}

TEST_F(Weather, NegligibleWeatherDrawsNoPass) {
    Device::Weather w = sky();
    // Wind and the two anywhere switches only shape other weather, so at full strength they still
    // draw nothing by themselves. Rain is skipped at 0.003 and drawn at 0.005.
    w.wind = 1, w.snowAnywhere = 1, w.sandAnywhere = 1, w.rain = 0.003f;
    draw(w);
    EXPECT_EQ(device.frameStats().batches, 0u);
    w.rain = 0.005f;
    draw(w);
    EXPECT_EQ(device.frameStats().batches, 1u);
    w = sky();
    w.ground = true, w.wet = 0.01f, w.marks[2] = {10, 10, 0, 13};
    draw(w);
    EXPECT_EQ(device.frameStats().batches, 0u);
    // Wetness is still 0.01, which was too weak a moment ago, so the one pass comes from the mark
    // alone.
    w.marks[2].freshness = 0.01f;
    draw(w);
    EXPECT_EQ(device.frameStats().batches, 1u);
    // Without the tile texture nothing is drawn, although the same mark has just earned a pass.
    w.tiles = {};
    draw(w);
    EXPECT_EQ(device.frameStats().batches, 0u);
}

} // namespace
