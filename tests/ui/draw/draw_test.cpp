// Drawing on the headless device, read back as the quads a frame queued and
// as pixels: box parts (radius clamp, border inset, glass sheen rows),
// opacity layers, element kinds (check outline, switch knob, triangles,
// placeholder alpha, slot counts, picture strips, text pens, window title
// bars, sort arrows, scrolled multi-line inputs and the caret blink, the
// children of gauges and cooldowns, the cooldown's flash ring), the
// backdrop switch around dock roots, the drag ghost over its source, and
// layout on resizes. A font made in memory has
// glyphs 6 pixels wide and lines 12 high.
#include "render/device_impl.hpp"
#include "tests/text/text_fixture.hpp"
#include "ui/thing.hpp"
#include "ui/view.hpp"

#include <array>
#include <cmath>
#include <cstdlib>

using namespace kr::ui;
using krtest::Quad;

namespace {

class Draw : public krtest::FontTest {
  protected:
    void SetUp() override {
        FontTest::SetUp();
        load(font, krtest::monospace(6));
    }
    void useFont() {
        view.assets.font = [this](const std::string&, int) -> const kr::text::Font* {
            return &font;
        };
    }
    Element& add(const char* kind, Rect box) {
        ElementPtr e = Element::make(kind);
        e->id = "e", e->module = 1, e->box = box;
        return view.addRoot(std::move(e));
    }
    // The quads one element queues.
    std::vector<Quad> quadsOf(Element& e) {
        device.beginFrame(0xFF000000u);
        view.prepareShapes(device);
        const std::size_t before = queued().size();
        view.drawElement(device, e);
        std::vector<Quad> q = queued();
        q.erase(q.begin(), q.begin() + std::ptrdiff_t(before));
        device.endFrame();
        return q;
    }
    std::vector<std::uint8_t> pixelsOf(Element& e) {
        device.beginFrame(0xFF000000u);
        view.prepareShapes(device);
        view.drawElement(device, e);
        return finish();
    }
    static std::uint32_t pixel(const std::vector<std::uint8_t>& p, int x, int y) {
        const std::uint8_t* c = &p[(std::size_t(y) * kWidth + x) * 4];
        return c[0] | c[1] << 8 | c[2] << 16 | std::uint32_t(c[3]) << 24;
    }
    static std::vector<Quad> withColor(const std::vector<Quad>& q, std::uint32_t color) {
        std::vector<Quad> out;
        for (const Quad& x : q)
            if (x.color == color) out.push_back(x);
        return out;
    }
    static void expectRects(const std::vector<Quad>& q, const std::vector<Rect>& rects) {
        ASSERT_EQ(q.size(), rects.size());
        for (std::size_t i = 0; i < q.size(); ++i)
            EXPECT_EQ((Rect{q[i].x, q[i].y, q[i].w, q[i].h}), rects[i]) << i;
    }

    kr::text::Font font;
    View view;
};

TEST_F(Draw, RadiusIsClampedToHalfTheSmallerSide) {
    Element& e = add("panel", {4, 4, 40, 20});
    e.style.background = 0xFFFFFFFFu;
    auto frame = [&](float radius) {
        e.style.radius = radius;
        return pixelsOf(e);
    };
    const std::vector<std::uint8_t> clamped = frame(30);
    EXPECT_EQ(clamped, frame(10));
    EXPECT_NE(clamped, frame(9));
    EXPECT_EQ(pixel(clamped, 4, 4) & 0xFF, 0u);     // the corner is cut
    EXPECT_EQ(pixel(clamped, 24, 14), 0xFFFFFFFFu); // the middle filled
}

TEST_F(Draw, BorderInsetsTheBackgroundAndStrokesTheFullBox) {
    Element& e = add("panel", {4, 4, 40, 30});
    e.style.background = 0xFF00FF00u;
    e.style.borderWidth = 2;
    e.style.borderColor = 0x80FF0000u; // half-transparent blue shows what lies under it
    e.style.radius = 8;
    auto channels = [](std::uint32_t c) {
        return std::array<int, 3>{int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)};
    };
    auto near = [&](std::uint32_t got, std::array<int, 3> want) {
        const std::array<int, 3> c = channels(got);
        for (int i = 0; i < 3; ++i)
            if (std::abs(c[i] - want[i]) > 2) return false;
        return true;
    };
    std::vector<std::uint8_t> p = pixelsOf(e);
    EXPECT_TRUE(near(pixel(p, 24, 4), {0, 0, 128})) << std::hex << pixel(p, 24, 4); // inset by 1
    EXPECT_TRUE(near(pixel(p, 24, 5), {0, 127, 128})) << std::hex << pixel(p, 24, 5);
    EXPECT_TRUE(near(pixel(p, 24, 6), {0, 255, 0}));
    // Without a visible border the background fills the whole box.
    e.style.borderColor = 0;
    p = pixelsOf(e);
    EXPECT_TRUE(near(pixel(p, 24, 4), {0, 255, 0}));
}

TEST_F(Draw, GlassSheenRowsFollowTheCornerArc) {
    Element& e = add("panel", {0, 0, 50, 30});
    e.style.glass = true;
    e.style.radius = 10;
    // m = 15 < 2r: one-pixel rows inset along the arc, alpha from 26 down.
    const std::vector<Quad> q = quadsOf(e);
    std::vector<Quad> rows;
    for (const Quad& x : q)
        if (x.h == 1 && (x.color & 0x00FFFFFFu) == 0x00FFFFFFu && (x.color >> 24) <= 26)
            rows.push_back(x);
    ASSERT_EQ(rows.size(), 15u);
    for (std::size_t o = 0; o < rows.size(); ++o) {
        const float t = 10 - float(o) - 0.5f;
        const float u = t > 0 ? 10 - std::sqrt(std::max(100 - t * t, 0.0f)) : 0;
        EXPECT_FLOAT_EQ(rows[o].x, u) << o;
        EXPECT_EQ(rows[o].y, float(o));
        EXPECT_EQ(rows[o].color >> 24, std::uint32_t(std::lround((1 - float(o) / 15) * 26)));
    }
    expectRects(withColor(q, 0x2EFFFFFFu), {{10, 0, 30, 1}});
    // On a box 60 high the top half is one rounded gradient: no rows.
    e.box.height = 60;
    for (const Quad& x : quadsOf(e)) EXPECT_FALSE(x.h == 1 && x.color == 0x1AFFFFFFu);
    // A box whose top half would be thousands of rows takes it in one piece,
    // however large its radius: its frame stays a few quads.
    for (const float side : {4098.0f, 100000.0f}) {
        e.box = {0, 0, side, side};
        e.style.radius = side;
        EXPECT_LT(quadsOf(e).size(), 32u) << side;
    }
}

TEST_F(Draw, FadeMultipliesIntoOneLayerAndZeroDrawsNothing) {
    Element& parent = add("panel", {0, 0, 64, 64});
    ElementPtr child = Element::make("panel");
    child->box = {8, 8, 16, 16};
    child->style.background = 0xFFFFFFFFu;
    parent.add(std::move(child));
    parent.fade = 0.5f;
    std::vector<std::uint8_t> p = pixelsOf(parent);
    EXPECT_NEAR(double(pixel(p, 12, 12) & 0xFF), 128, 2);
    parent.fade = 0;
    EXPECT_TRUE(quadsOf(parent).empty());
    parent.fade = 1;
    parent.style.opacity = 0;
    EXPECT_TRUE(quadsOf(parent).empty());
}

TEST_F(Draw, CheckBoxOutlineAndSwitchKnob) {
    Element& e = add("check", {0, 0, 60, 20});
    // Without a font lh is 16: the box side 13 at y0 = 3, outline alpha 191.
    expectRects(withColor(quadsOf(e), 0xBFFFFFFFu),
                {{0, 3, 13, 1}, {0, 15, 13, 1}, {0, 4, 1, 11}, {12, 4, 1, 11}});
    e.on = true;
    expectRects(withColor(quadsOf(e), 0xFF5AB4D9u), {{3, 6, 7, 7}});
    e.style.switchStyle = true;
    e.add(Element::make("panel")).style.background = 0xFF00FF00u;
    e.children.back()->box = {0, 0, 60, 20};
    std::vector<std::uint8_t> p = pixelsOf(e);
    EXPECT_EQ(pixel(p, 26, 10), 0xFFFFFFFFu); // knob at the right end
    EXPECT_EQ(pixel(p, 6, 10), 0xFF5AB4D9u);  // the track in the mark colour
    EXPECT_EQ(pixel(p, 50, 10), 0xFF000000u); // no children for a switch
    e.on = false;
    p = pixelsOf(e);
    EXPECT_EQ(pixel(p, 10, 10), 0xFFFFFFFFu);
    EXPECT_NEAR(double(pixel(p, 28, 10) & 0xFF), 24, 1); // the track in the bar colour
}

TEST_F(Draw, GlyphTrianglesOfButtonsMenuItemsAndTwisties) {
    Element& b = add("button", {0, 0, 60, 20});
    b.attributes.set("arrow", "");
    expectRects(quadsOf(b), {{41, 8, 7, 1}, {42, 9, 5, 1}, {43, 10, 3, 1}, {44, 11, 1, 1}});
    b.attributes.set("arrow", "false");
    EXPECT_TRUE(quadsOf(b).empty());

    Element& t = add("twisty", {0, 0, 40, 20});
    t.attributes.set("branch", "open");
    t.attributes.set("depth", "1");
    expectRects(quadsOf(t), {{20, 8, 7, 1}, {21, 9, 5, 1}, {22, 10, 3, 1}, {23, 11, 1, 1}});
    t.attributes.set("branch", "");
    expectRects(quadsOf(t), {{22, 7, 1, 7}, {23, 8, 1, 5}, {24, 9, 1, 3}, {25, 10, 1, 1}});

    Element& m = add("menuitem", {0, 0, 80, 20});
    m.attributes.set("submenu", "");
    expectRects(quadsOf(m), {{74, 6, 1, 7}, {75, 7, 1, 5}, {76, 8, 1, 3}, {77, 9, 1, 1}});
}

TEST_F(Draw, TextPensAlignmentAndPlaceholderAlpha) {
    useFont();
    Element& label = add("label", {10, 0, 60, 20});
    label.attributes.set("text", "ab");
    std::vector<Quad> q = quadsOf(label);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].x, 10); // a label aligns left
    EXPECT_EQ(q[0].y, 4 + 8 - 4);
    label.kind = "button"; // a button centres: (60 - 12) / 2
    label.textBlockWidth = -2;
    q = quadsOf(label);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].x, 34);

    Element& combo = add("combo", {0, 0, 60, 20});
    combo.attributes.set("placeholder", "pick");
    combo.attributes.set("value", "z");
    q = quadsOf(combo);
    ASSERT_EQ(q.size(), 4u + 4u); // the text and the arrow's rows
    EXPECT_EQ(q[0].color, 0x8CFFFFFFu);
    ElementPtr option = Element::make("option");
    option->attributes.set("value", "z");
    option->attributes.set("text", "zed");
    combo.add(std::move(option));
    q = quadsOf(combo);
    EXPECT_EQ(q[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(q.size(), 3u + 4u);
}

TEST_F(Draw, SlotCountsAndThingsThroughTheHook) {
    useFont();
    std::vector<std::pair<Thing, Rect>> drawn;
    view.drawHooks.drawThing = [&](kr::render::Device&, const Thing& t, const Rect& r) {
        drawn.emplace_back(t, r);
    };
    Element& slot = add("slot", {0, 0, 40, 40});
    slot.style.paddingRight = slot.style.paddingBottom = 2;
    slot.attributes.set("item", "3");
    slot.attributes.set("count", "1");
    EXPECT_TRUE(quadsOf(slot).empty()); // one item shows no count
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first.alpha, 255);
    EXPECT_EQ(drawn[0].second, (Rect{0, 0, 38, 38}));
    slot.attributes.set("count", "25");
    const std::vector<Quad> q = quadsOf(slot);
    std::vector<Quad> white = withColor(q, 0xFFFFFFFFu);
    ASSERT_EQ(white.size(), 2u);
    EXPECT_EQ(white[0].x, 40 - 2 - 12);
    EXPECT_EQ(white[0].y, 40 - 2 - 12 + 1 + 8 - 4);
    EXPECT_GT(withColor(q, 0xFF000000u).size(), 0u); // the outline
    slot.attributes.set("item", "0");
    drawn.clear();
    EXPECT_TRUE(quadsOf(slot).empty());
    EXPECT_TRUE(drawn.empty());
}

TEST_F(Draw, GaugesAndCooldownsDrawTheirChildrenOverThem) {
    for (const char* kind : {"gauge", "cooldown"}) {
        Element& meter = add(kind, {4, 4, 48, 48});
        meter.attributes.set("value", "50");
        meter.attributes.set("charge", "50");
        meter.style.scrollbarColor = 0xFF808080u;
        meter.style.markColor = 0xFFFF0000u;
        ElementPtr dot = Element::make("panel");
        dot->style.background = 0xFF00FF00u;
        dot->box = {20, 24, 16, 8};
        meter.add(std::move(dot));
        const std::vector<Quad> q = quadsOf(meter);
        ASSERT_GT(q.size(), 1u) << kind;
        EXPECT_EQ(withColor(q, 0xFF00FF00u).size(), 1u) << kind;
        EXPECT_EQ(q.back().color, 0xFF00FF00u) << kind << ": drawn last, over the meter";
        EXPECT_EQ((Rect{q.back().x, q.back().y, q.back().w, q.back().h}), (Rect{20, 24, 16, 8}))
            << kind;
    }
}

// The closing flash of a cooldown widens by 5 and is 3 thick, scaled and
// rounded like every length at scales other than 1: 8 and 5 at 1.5.
TEST_F(Draw, CooldownFlashRingRoundsItsScaledLengths) {
    view.setScale(1.5f);
    Element& cooldown = add("cooldown", {0, 0, 40, 40});
    cooldown.attributes.set("until", "10");
    cooldown.attributes.set("total", "5");
    cooldown.attributes.set("color", "#ffffff");
    view.setNow(9);
    quadsOf(cooldown);  // counting down: the flash is armed
    view.setNow(10.21); // half way through the flash
    const std::vector<Quad> q = quadsOf(cooldown);
    ASSERT_GE(q.size(), 3u);
    // The ring's first step, at the top of the centre (20, 20): its outer
    // edge lies half a pixel of smoothing outside the radius, its inner
    // solid edge half a pixel inside the hole.
    const float radius = 20 - q[0].y - 0.5f, hole = 20 - q[2].y - 0.5f;
    EXPECT_NEAR(radius, 20 + (1 - 0.125f) * 8, 1e-3);
    EXPECT_NEAR(radius - hole, 0.5f * 5, 1e-3);
}

TEST_F(Draw, PictureStripShowsTheFrameOfTheClock) {
    // Nine 40 x 40 frames whose red is 20 times their number.
    std::vector<std::uint8_t> rgba(std::size_t(360) * 40 * 4);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 360; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * 360 + std::size_t(x)) * 4];
            p[0] = std::uint8_t(20 * (x / 40)), p[1] = 0, p[2] = 0, p[3] = 255;
        }
    kr::assets::UiImage strip;
    strip.texture = picture(rgba, 360, 40);
    strip.width = 360, strip.height = 40;
    view.assets.image = [&](const std::string& name) { return name == "s" ? &strip : nullptr; };
    Element& e = add("image", {0, 0, 20, 20});
    e.attributes.set("src", "s");
    e.attributes.set("strip", "50");
    const struct {
        double now;
        bool reduced;
        int frame;
    } cases[] = {{0.125, false, 2}, {0.449, false, 8}, {0.450, false, 0}, {0.3, true, 0}};
    for (const auto& c : cases) {
        view.setNow(c.now);
        view.setReduceMotion(c.reduced);
        EXPECT_NEAR(double(pixel(pixelsOf(e), 10, 10) & 0xFF), 20.0 * c.frame, 1) << c.now;
    }
    e.attributes.set("src", "none");
    EXPECT_TRUE(quadsOf(e).empty());
}

TEST_F(Draw, FrameDragsGhostOverItsSourceAndLaysOutOnResize) {
    std::vector<std::pair<std::uint8_t, Rect>> drawn;
    view.drawHooks.drawThing = [&](kr::render::Device&, const Thing& t, const Rect& r) {
        drawn.emplace_back(t.alpha, r);
    };
    ElementPtr root = Element::make("panel");
    root->module = 1;
    ElementPtr slot = Element::make("slot");
    slot->id = "s";
    slot->attributes.set("item", "9");
    root->add(std::move(slot));
    view.addRoot(std::move(root));
    auto frame = [&] {
        drawn.clear();
        device.beginFrame(0xFF000000u);
        view.draw(device);
        device.endFrame();
    };
    frame();
    const std::uint64_t laidOut = view.layoutCount();
    frame();
    EXPECT_EQ(view.layoutCount(), laidOut);
    Element& s = *view.find("s", 1);
    View::Interaction& in = view.interaction;
    in.dragSource = &s;
    in.pointerX = 40, in.pointerY = 30;
    frame(); // only pressed: no ghost
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, 255);
    in.dragging = true;
    frame();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].first, 90);
    EXPECT_EQ(drawn[1].first, 230);
    EXPECT_EQ(drawn[1].second, (Rect{24, 14, 32, 32}));
    device.resize(48, 40);
    frame();
    EXPECT_EQ(view.layoutCount(), laidOut + 1);
    EXPECT_EQ(view.layoutWidth(), 48);
}

TEST_F(Draw, DockRootsShareOneBackdropLayerSwitchedOffAfterThem) {
    // Each root holds a slot whose drawing notes the device's switch.
    std::vector<bool> shared;
    view.drawHooks.drawThing = [&](kr::render::Device& d, const Thing&, const Rect&) {
        shared.push_back(d.impl().sharedCapture);
    };
    for (bool dock : {false, true, true, false}) {
        ElementPtr root = Element::make("panel");
        root->module = 1;
        if (dock) root->attributes.set("dock", "top left");
        root->add(Element::make("slot")).attributes.set("item", "1");
        view.addRoot(std::move(root));
    }
    device.beginFrame(0xFF000000u);
    view.draw(device);
    EXPECT_FALSE(device.impl().sharedCapture);
    device.endFrame();
    // Panels keep their order around the docks: on before the first dock,
    // off before the last panel.
    EXPECT_EQ(shared, (std::vector<bool>{false, true, true, false}));
}

TEST_F(Draw, WindowTitleBarWithAndWithoutItsFont) {
    Element& w = add("window", {0, 0, 60, 50});
    w.attributes.set("title", "ab");
    w.style.titleBackground = 0xFF203040u;
    w.style.borderWidth = 1;
    // Without a title font: the bar (28 high less the border) and nothing else.
    expectRects(quadsOf(w), {{1, 1, 58, 27}});
    useFont();
    const std::vector<Quad> q = quadsOf(w);
    const std::vector<Quad> glyphs = withColor(q, 0xFFFFFFFFu);
    ASSERT_GE(glyphs.size(), 2u); // the title, then the close glyph when the font has one
    EXPECT_EQ(glyphs[0].x, 12);
    EXPECT_EQ(glyphs[1].x, 18);
    EXPECT_EQ(glyphs[0].y, 6 + 8 - 4);
}

TEST_F(Draw, HeaderSortArrowFollowsTheListsOrder) {
    useFont();
    ElementPtr table = Element::make("table");
    table->module = 1;
    Element& header = table->add(Element::make("row"));
    Element& th = header.add(Element::make("th"));
    th.attributes.set("field", "name");
    th.attributes.set("text", "ab");
    th.box = {0, 0, 60, 20};
    Element& list = table->add(Element::make("list"));
    list.list = std::make_unique<ListState>();
    list.list->sortKey = "name";
    list.list->descending = true;
    view.addRoot(std::move(table));
    // e = 3; x = text width 12 + 5; y = floor((20 - 3) / 2).
    std::vector<Quad> q = quadsOf(th);
    q.erase(q.begin(), q.begin() + 2); // the text
    expectRects(withColor(q, 0xFF5AB4D9u), {{17, 8, 5, 1}, {18, 9, 3, 1}, {19, 10, 1, 1}});
    list.list->descending = false;
    q = quadsOf(th);
    q.erase(q.begin(), q.begin() + 2);
    expectRects(withColor(q, 0xFF5AB4D9u), {{17, 10, 5, 1}, {18, 9, 3, 1}, {19, 8, 1, 1}});
    list.list->sortKey = "other";
    EXPECT_EQ(quadsOf(th).size(), 2u);
}

TEST_F(Draw, MultiLineInputScrolledByHalfALineDrawsItsFirstLine) {
    useFont();
    Element& input = add("input", {0, 0, 60, 30});
    input.attributes.set("lines", "3");
    input.attributes.set("value", "a\nb\nc\nd");
    input.scroll = 6;
    const std::vector<Quad> q = withColor(quadsOf(input), 0xFFFFFFFFu);
    ASSERT_EQ(q.size(), 3u); // a at -6, b at 6, c at 18; d starts below the box
    EXPECT_EQ(q[0].y, 0);    // its glyph at -2 cut by the clip to its lower half
    EXPECT_EQ(q[0].h, 2);
    EXPECT_EQ(q[2].y, 18 + 8 - 4);
    // A focused input with its caret shown at the blink's start.
    input.focused = true;
    input.caret = input.anchor = 2;
    view.interaction.caretBlinkOrigin = view.now();
    const std::vector<Quad> shown = withColor(quadsOf(input), 0xFFFFFFFFu);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ((Rect{shown[2].x, shown[2].y, shown[2].w, shown[2].h}), (Rect{0, 6, 1, 12}));
    view.setNow(view.now() + 0.5); // the blink's dark half
    EXPECT_EQ(withColor(quadsOf(input), 0xFFFFFFFFu).size(), 3u);
}

} // namespace
