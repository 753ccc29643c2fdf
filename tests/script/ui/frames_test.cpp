// Frames of module screens on the headless device, where the picture is the
// result: a panel whose class follows a model write, a theme of script
// tokens, and a restriction that uncovers the module below another's panel.
#include "screen_fixture.hpp"
#include "tests/render/render_fixture.hpp"

#include <array>
#include <cstdlib>

namespace kr::script::test {
namespace {

constexpr const char* kSheet = "tokens { accent: #ff0000; } panel { width: 64; height: 64; "
                               "background: $accent; } panel.lit { background: #0000ff; }";

class Frames : public Screens {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(device.open({nullptr, kWidth, kHeight, false, false}, error)) << error;
    }
    // The colour at the middle of a drawn frame as r, g, b.
    std::array<int, 3> middle() {
        device.beginFrame(0xFF000000u);
        view.draw(device);
        device.endFrame();
        std::vector<std::uint8_t> pixels;
        EXPECT_TRUE(device.readPixels(pixels));
        const std::uint8_t* c = &pixels[(std::size_t(kHeight / 2) * kWidth + kWidth / 2) * 4];
        return {c[0], c[1], c[2]};
    }
    static bool near(std::array<int, 3> got, std::array<int, 3> want) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 2) return false;
        return true;
    }
    static constexpr int kWidth = 64, kHeight = 64;
    kr::render::Device device;
};

TEST_F(Frames, AModelWriteTokensAndARestrictionShowInTheFrame) {
    const std::array<int, 3> red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0},
        white{255, 255, 255};
    load("m", {{"s.krui", "panel#p class:lit={lit}"},
               {"s.krss", kSheet},
               {"main.lua", "d = kr.ui.open('s', { lit = false })"}});
    EXPECT_TRUE(near(middle(), red));
    EXPECT_EQ(run("m", "d.model.lit = true"), "");
    host->tick(1);
    EXPECT_TRUE(near(middle(), blue));
    EXPECT_EQ(run("m", "d.model.lit = false kr.ui.tokens({ accent = '#00ff00' })"), "");
    host->tick(2);
    EXPECT_TRUE(near(middle(), green));
    EXPECT_EQ(run("m", "kr.ui.tokens()"), "");
    EXPECT_TRUE(near(middle(), red)) << "the sheet's own token again";

    load("top", {{"s.krui", "panel#q"},
                 {"s.krss", "panel#q { width: 64; height: 64; background: #ffffff; }"},
                 {"main.lua", "kr.ui.open('s')"}});
    EXPECT_TRUE(near(middle(), white));
    EXPECT_EQ(run("m", "kr.only({})"), "");
    EXPECT_TRUE(near(middle(), red));
    EXPECT_EQ(run("m", "kr.only(nil)"), "");
    EXPECT_TRUE(near(middle(), white));
}

} // namespace
} // namespace kr::script::test
