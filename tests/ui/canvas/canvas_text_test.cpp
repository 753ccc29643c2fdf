// Texts of canvases and globe labels with a font made in memory (every
// glyph 6 pixels wide, lines 12 high): alignment by the style, the outline,
// the label font named by a pin at the interface scale, and labels centred
// on their point.
#include "tests/text/text_fixture.hpp"
#include "ui/view.hpp"

#include <cmath>

using namespace kr::ui;

namespace {

class CanvasText : public krtest::FontTest {
  protected:
    void SetUp() override {
        FontTest::SetUp();
        load(font, krtest::monospace(6));
        view.assets.font = [this](const std::string& name, int size) -> const kr::text::Font* {
            asked.emplace_back(name, size);
            return &font;
        };
    }
    Element& add(const char* kind) {
        ElementPtr e = Element::make(kind);
        e->id = "e", e->module = 1, e->box = {4, 4, 56, 56};
        return view.addRoot(std::move(e));
    }
    static CanvasShape text(float x, float y, std::string s) {
        CanvasShape c;
        c.kind = ShapeKind::Text, c.numbers = {x, y}, c.color = 0xFF00FF00u, c.text = std::move(s);
        return c;
    }
    // The left of the first glyph queued, and how many quads.
    std::pair<float, std::size_t> drawn(Element& e) {
        device.beginFrame(0xFF000000u);
        view.prepareShapes(device);
        const std::size_t before = queued().size();
        if (e.kind == "globe")
            view.drawGlobeShapes(device, e, e.style, view.globeProjection(e));
        else
            view.drawCanvas(device, e, e.style);
        const std::vector<krtest::Quad> q = queued();
        const float left = q.size() > before ? q[before].x : -1;
        device.endFrame();
        return {left, q.size() - before};
    }

    kr::text::Font font;
    View view;
    std::vector<std::pair<std::string, int>> asked;
};

TEST_F(CanvasText, AlignedByTheStyleAndOutlinedOnRequest) {
    Element& canvas = add("canvas");
    view.setCanvas(1, "e", {text(10.7f, 20, "abc")});
    // At floor(4 + 10.7 - shift): the text is 18 pixels wide.
    struct Case {
        TextAlign align;
        float left;
    } cases[] = {{TextAlign::Default, 14},
                 {TextAlign::Center, 5},
                 {TextAlign::Right, -4},
                 {TextAlign::Left, 14}};
    for (const Case& c : cases) {
        canvas.style.textAlign = c.align;
        EXPECT_EQ(drawn(canvas).first, c.left) << int(c.align);
    }
    canvas.style.textAlign = TextAlign::Default;
    const std::size_t plain = drawn(canvas).second;
    canvas.style.textOutline = true;
    EXPECT_GT(drawn(canvas).second, plain);
    view.assets.font = nullptr;
    EXPECT_EQ(drawn(canvas).second, 0u);
}

TEST_F(CanvasText, GlobeLabelsTakeThePinFontAtTheScale) {
    Element& globe = add("globe");
    globe.attributes.set("area", "0 0 64 64");
    CanvasShape label = text(32, 32, "abcd");
    label.pin = std::make_shared<GlobePin>();
    label.pin->font = "title 7";
    label.pin->free = true;
    view.setScale(1.5f);
    view.setCanvas(1, "e", {label});
    view.globeOf(globe).labelShown = {1};
    asked.clear();
    EXPECT_GT(drawn(globe).second, 0u);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), (std::pair<std::string, int>{"title", 11})); // 7 x 1.5 rounded
    ASSERT_EQ(globe.globe->hits.size(), 0u);                             // no key, no tip
    label.pin->font = "nosize"; // no space: the style's font
    label.pin->key = "k";
    view.setCanvas(1, "e", {label});
    drawn(globe);
    EXPECT_EQ(asked.back().first, globe.style.fontName);
    ASSERT_EQ(globe.globe->hits.size(), 1u);
    EXPECT_TRUE(globe.globe->hits[0].label);
    // Centred on its point: four glyphs of 6 pixels, a line of 12.
    const auto spot = view.globeSpot(1, "e", 32, 32);
    EXPECT_EQ(globe.globe->hits[0].x, std::floor(float(spot->x) - 12));
    EXPECT_EQ(globe.globe->hits[0].y, std::floor(float(spot->y) - 6));
    EXPECT_EQ(globe.globe->hits[0].width, 24);
    EXPECT_EQ(globe.globe->hits[0].height, 12);
}

} // namespace
