// Canvas elements: replacing shapes (the cap, wrong elements, non-finite
// shapes, label values carried over on globes) and drawing them: quads per
// kind where counts tell the rule (path joints, arc steps), the clip flag,
// pictures through the image hook, creatures through the thing hook, and
// shapes with too few numbers.
#include "assets/ui_images.hpp"
#include "tests/render/render_fixture.hpp"
#include "ui/globe.hpp"
#include "ui/thing.hpp"
#include "ui/view.hpp"

#include <cmath>

using namespace kr::ui;

namespace {

// Colour is opaque white, so a covered pixel reads 0xFFFFFFFF against the black that quadsOf
// clears to; a test that needs another colour sets it on the result.
CanvasShape shape(ShapeKind kind, std::vector<float> numbers, float width = 1,
                  std::string text = {}) {
    CanvasShape s;
    s.kind = kind;
    s.numbers = std::move(numbers);
    s.color = 0xFFFFFFFFu;
    s.width = width;
    s.text = std::move(text);
    return s;
}

class Canvas : public krtest::DeviceTest {
  protected:
    // With no padding the content corner is the box's corner (4, 4), and the expected positions in
    // the tests below are worked out from it. The view owns the element; canvas only points to it.
    void SetUp() override {
        DeviceTest::SetUp();
        canvas = &add("canvas", "c", 1);
        canvas->box = {4, 4, 56, 56};
    }
    // The element moves into the view, so callers keep the returned reference and not the pointer
    // they made. Giving a module other than 1 makes an element that calls for module 1 must not
    // find.
    Element& add(const char* kind, const char* id, std::int32_t module) {
        ElementPtr e = Element::make(kind);
        e->id = id;
        e->module = module;
        return view.addRoot(std::move(e));
    }
    // Draws the shapes as the canvas's; the frame's quads.
    std::uint32_t quadsOf(std::vector<CanvasShape> shapes) {
        EXPECT_TRUE(view.setCanvas(1, "c", std::move(shapes)));
        device.beginFrame(0xFF000000u);
        view.prepareShapes(device);
        view.drawCanvas(device, *canvas, canvas->style);
        // Kept for pixel(), which reads the last frame drawn here and so needs a quadsOf call
        // first: the vector starts empty.
        pixels = finish();
        return device.frameStats().quads;
    }
    // Packs the bytes as 0xAABBGGRR, like the shape colours: opaque red reads 0xFF0000FF. Alpha is
    // widened before its shift because 255 << 24 does not fit a signed int. x and y are not
    // checked against the frame.
    std::uint32_t pixel(int x, int y) const {
        const std::uint8_t* p = &pixels[(std::size_t(y) * kWidth + x) * 4];
        return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
    }

    View view;
    Element* canvas = nullptr;
    std::vector<std::uint8_t> pixels;
};

TEST_F(Canvas, ReplacingKeepsAtMost4096FiniteShapes) {
    std::vector<CanvasShape> many;
    for (int i = 0; i < 5000; ++i) many.push_back(shape(ShapeKind::Rect, {float(i), 0, 1, 1}));
    // One bad number or a bad width is enough to drop the whole shape.
    many[3].numbers[1] = std::nanf("");
    many[5].width = INFINITY;
    EXPECT_TRUE(view.setCanvas(1, "c", std::move(many)));
    // Bad shapes go before the cap counts, so they use up none of the 4096 places. Without shapes
    // 3 and 5, index 3 holds shape 4 and each index from 4 on holds the shape two further, up to
    // 4095 holding 4097.
    ASSERT_EQ(canvas->shapes.size(), 4096u);
    EXPECT_EQ(canvas->shapes[3].numbers[0], 4);
    EXPECT_EQ(canvas->shapes[4095].numbers[0], 4097);
    EXPECT_TRUE(view.dirty());

    Element& label = add("label", "l", 1);
    // A refused call must also leave the element's own shapes as they were.
    EXPECT_FALSE(view.setCanvas(1, "l", {shape(ShapeKind::Rect, {0, 0, 1, 1})}));
    EXPECT_TRUE(label.shapes.empty());
    EXPECT_FALSE(view.setCanvas(2, "c", {})); // another module's screens
    EXPECT_FALSE(view.setCanvas(1, "none", {}));
}

TEST_F(Canvas, GlobeLabelValuesFollowTheirLabels) {
    Element& globe = add("globe", "g", 1);
    EXPECT_TRUE(view.setCanvas(1, "g",
                               {shape(ShapeKind::Text, {0, 0}, 1, "a"),
                                shape(ShapeKind::Text, {0, 0}, 1, "b"),
                                shape(ShapeKind::Text, {0, 0}, 1, "a")}));
    Globe& g = view.globeOf(globe);
    // Three different values, so the check below can tell which old label each new one took its
    // value from.
    g.labelShown = {0.2f, 0.5f, 0.9f};
    // Hits and the hovered index refer to shapes by position, so they mean nothing once the list
    // is replaced and must be reset.
    g.hits = {{0, 0, 0, 1, 1, true}};
    g.hovered = 1;
    EXPECT_TRUE(view.setCanvas(1, "g",
                               {shape(ShapeKind::Text, {0, 0}, 1, "c"),
                                shape(ShapeKind::Text, {0, 0}, 1, "a"),
                                shape(ShapeKind::Text, {0, 0}, 1, "b")}));
    // "c" is new and starts at 0. "a" stood twice in the old list, with 0.2 and 0.9, and the later
    // one counts; "b" keeps 0.5 although it moved from second to third.
    EXPECT_EQ(g.labelShown, (std::vector<float>{0, 0.9f, 0.5f}));
    EXPECT_TRUE(g.hits.empty());
    EXPECT_EQ(g.hovered, -1);
}

TEST_F(Canvas, QuadsFollowTheShapeRules) {
    // Arcs are cut into steps of 6 degrees with one quad each: 60 to 300 is 240 degrees, so 40
    // quads, and 400 degrees is held to 360, so 60. The counts are for the whole frame, which
    // works because an empty canvas adds no quads of its own.
    struct Case {
        const char* what;
        CanvasShape shape;
        std::uint32_t quads;
    } cases[] = {
        {"one-point path", shape(ShapeKind::Path, {5, 5}, 4), 0},
        {"two-point path: a band, no joint", shape(ShapeKind::Path, {5, 5, 40, 5}, 4), 1},
        {"thin path: no joints", shape(ShapeKind::Path, {5, 5, 40, 5, 40, 40}, 2), 2},
        // A joint is a 4 x 4 disc on whole pixels: one piece of a whole mask.
        {"wide path: joints", shape(ShapeKind::Path, {5, 5, 40, 5, 40, 40}, 4), 2 + 1},
        {"arc 300 to 60 is 60 to 300", shape(ShapeKind::Arc, {30, 30, 20, 300, 60}, 3), 40},
        {"arc 0 to 400: one turn", shape(ShapeKind::Arc, {30, 30, 20, 0, 400}, 3), 60},
        {"arc of radius 0", shape(ShapeKind::Arc, {30, 30, 0, 0, 90}, 3), 0},
        {"rect with three numbers", shape(ShapeKind::Rect, {1, 2, 3}), 0},
        {"disc", shape(ShapeKind::Circle, {30, 30, 10}), 1},
        {"creature of look 0", shape(ShapeKind::Creature, {30, 30, 32, 0}, 6), 0},
    };
    for (Case& c : cases) EXPECT_EQ(quadsOf({c.shape}), c.quads) << c.what;
}

// Creatures go to the drawThing hook as cropped, still things facing the two
// lowest bits of the width, in a square of the rounded size around the point
// (the canvas's content corner is 4, 4); look 0 or no hook draws nothing.
TEST_F(Canvas, CreaturesGoToTheThingHook) {
    std::vector<std::pair<Thing, Rect>> got;
    auto drawn = [&](CanvasShape s) {
        // Emptied first, so the size returned counts this draw alone.
        got.clear();
        quadsOf({std::move(s)});
        return got.size();
    };
    EXPECT_EQ(drawn(shape(ShapeKind::Creature, {30, 30, 32, 7}, 6)), 0u) << "no hook";
    view.drawHooks.drawThing = [&](kr::render::Device&, const Thing& t, const Rect& r) {
        got.push_back({t, r});
    };
    view.setNow(12.5);
    // First case: 30 + 4 - 32 / 2 = 18, look 7.9 is cut to 7, and 6 & 3 is direction 2. Second:
    // 10.5 + 4 - 5.5 = 9, while 20 + 4 - 5.5 = 18.5 goes down to 18, and -1 & 3 is 3. Third: width
    // 1.9 is cut to 1.
    struct Case {
        CanvasShape shape;
        std::uint32_t look;
        std::int32_t direction;
        Rect rect;
    } cases[] = {
        {shape(ShapeKind::Creature, {30, 30, 32, 7.9f}, 6), 7, 2, {18, 18, 32, 32}},
        {shape(ShapeKind::Creature, {10.5f, 20, 11, 130}, -1), 130, 3, {9, 18, 11, 11}},
        {shape(ShapeKind::Creature, {0, 0, 4, 2}, 1.9f), 2, 1, {2, 2, 4, 4}},
    };
    for (Case& c : cases) {
        // The colour's top byte must arrive as the thing's alpha.
        c.shape.color = 0x80FFFFFFu;
        ASSERT_EQ(drawn(c.shape), 1u) << c.look;
        const Thing& t = got[0].first;
        const Rect& r = got[0].second;
        EXPECT_EQ(t.kind, Thing::Kind::Creature);
        EXPECT_EQ(t.id, c.look);
        EXPECT_EQ(t.direction, c.direction) << c.look;
        EXPECT_TRUE(t.crop && !t.animate && t.count == 1 && t.colors == 0 && t.worn == 0);
        EXPECT_EQ(t.alpha, 0x80);
        EXPECT_EQ(t.clock, 12.5);
        EXPECT_EQ(std::vector<float>({r.x, r.y, r.width, r.height}),
                  std::vector<float>({c.rect.x, c.rect.y, c.rect.width, c.rect.height}))
            << c.look;
    }
    // 0.7 is cut to look 0, and below a size of 0.2 rounds to 0; both draw nothing even with the
    // hook set.
    EXPECT_EQ(drawn(shape(ShapeKind::Creature, {30, 30, 32, 0.7f}, 6)), 0u) << "look 0";
    EXPECT_EQ(drawn(shape(ShapeKind::Creature, {30, 30, 0.2f, 5}, 6)), 0u) << "size 0";
}

TEST_F(Canvas, ClipFlagCutsToTheContentBox) {
    canvas->style.paddingLeft = canvas->style.paddingTop = 6;
    canvas->style.paddingRight = canvas->style.paddingBottom = 6;
    struct Case {
        // An empty value counts as set; only absence and the words "0", "nil" and "false" turn
        // clipping off.
        const char* clip; // null: absent
        bool clipped;
    } cases[] = {{nullptr, false}, {"", true},       {"0", false},
                 {"nil", false},   {"false", false}, {"1", true}};
    for (const Case& c : cases) {
        // The canvas is shared by the cases, so the value of the case before must go.
        canvas->attributes.erase("clip");
        if (c.clip) canvas->attributes.set("clip", c.clip);
        // From the content box's corner (10, 10) up and left past it.
        quadsOf({shape(ShapeKind::Rect, {-8, -8, 20, 20})});
        // The rect covers 2 to 22 on both axes. (11, 11) lies inside the content box and is drawn
        // either way; (5, 5) lies in the rect but outside that box, so only clipping leaves it
        // black.
        EXPECT_EQ(pixel(11, 11), 0xFFFFFFFFu) << (c.clip ? c.clip : "absent");
        EXPECT_EQ(pixel(5, 5), c.clipped ? 0xFF000000u : 0xFFFFFFFFu)
            << (c.clip ? c.clip : "absent");
    }
}

TEST_F(Canvas, PicturesComeFromTheImageHookAtTheirOwnSize) {
    std::vector<std::uint8_t> red(6 * 4 * 4);
    for (std::size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
    kr::assets::UiImage red6x4;
    red6x4.texture = device.createTexture(6, 4, red, false);
    red6x4.width = 6, red6x4.height = 4;
    // The hook hands out the address of a local, which must live through the draw below.
    view.assets.image = [&](const std::string& name) { return name == "red" ? &red6x4 : nullptr; };
    // The scale moves the picture's corner but must not enlarge the picture.
    view.setScale(2);
    quadsOf({shape(ShapeKind::Image, {5.3f, 6.8f}, 1, "red"),
             shape(ShapeKind::Image, {0, 0}, 1, "missing")});
    // At floor(2 * 5.3 + 4, 2 * 6.8 + 4) = (14, 17), six by four pixels.
    EXPECT_EQ(pixel(14, 17), 0xFF0000FFu);
    // The last pixel of the picture, 14 + 5 and 17 + 3; the next two checks are one past its right
    // and bottom edges. (4, 4) is where the missing picture would have been.
    EXPECT_EQ(pixel(19, 20), 0xFF0000FFu);
    EXPECT_EQ(pixel(20, 20), 0xFF000000u);
    EXPECT_EQ(pixel(14, 21), 0xFF000000u);
    EXPECT_EQ(pixel(4, 4), 0xFF000000u);
}

TEST_F(Canvas, GlobeOperationsNeedAGlobeOfTheModule) {
    Element& globe = add("globe", "g", 1);
    globe.box = {0, 0, 200, 100};
    globe.attributes.set("area", "0 0 100 100");
    GlobeMove move;
    move.to = true, move.toZoom = 2;
    EXPECT_FALSE(view.moveGlobe(1, "c", move)); // a canvas
    EXPECT_FALSE(view.moveGlobe(2, "g", move)); // another module's
    EXPECT_FALSE(view.globeState(1, "c"));
    EXPECT_FALSE(view.setGlobeVeil(1, "c", 2, 2, 1, "11"));
    EXPECT_FALSE(view.setGlobeWeather(1, "none", {}));
    // The spot of a globe never drawn or asked about: radius 1, centred on
    // the middle, and no state made.
    const auto spot = view.globeSpot(1, "g", 50, 50);
    ASSERT_TRUE(spot);
    EXPECT_DOUBLE_EQ(spot->x, 100);
    EXPECT_DOUBLE_EQ(spot->y, 50);
    // globeSpot must work without making state, whereas globeState below makes it. Swapping the
    // two calls would break this check.
    EXPECT_EQ(globe.globe, nullptr);
    const auto state = view.globeState(1, "g");
    ASSERT_TRUE(state);
    EXPECT_NE(globe.globe, nullptr);
    EXPECT_DOUBLE_EQ(state->zoom, view.leastZoom(globe));
    EXPECT_NEAR(state->x, 50, 1e-9);
    EXPECT_FALSE(state->ready);
}

TEST_F(Canvas, EndedLandingsAreQueuedForTheirModule) {
    Element& globe = add("globe", "g", 3);
    globe.box = {0, 0, 200, 100};
    globe.attributes.set("land", "30");
    GlobeMove move;
    // ms is in milliseconds while the view's clock is in seconds: at 0.05 the move is still under
    // way, at 0.2 its 100 ms are over.
    move.to = move.toLand = true, move.ms = 100;
    ASSERT_TRUE(view.moveGlobe(3, "g", move));
    view.setNow(0.05);
    view.stepGlobe(globe);
    EXPECT_TRUE(view.landings.empty());
    view.setNow(0.2);
    view.stepGlobe(globe);
    // The step only queues the landing; asserted because the next lines index the queue.
    ASSERT_EQ(view.landings.size(), 1u);
    EXPECT_EQ(view.landings[0].id, "g");
    EXPECT_EQ(view.landings[0].module, 3);
    EXPECT_DOUBLE_EQ(globe.globe->land, 1);
}

} // namespace
