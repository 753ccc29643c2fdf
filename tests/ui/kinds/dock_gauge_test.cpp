// Docked roots placed by anchor words and moved by drags (offsets for every
// anchor, remembered places, title drags), stacked children, and the faces of
// cooldowns, gauges and paintings on an injected clock.
#include "tests/ui/kinds/kinds_fixture.hpp"

#include <cmath>

using namespace kr::ui;
using kr::app::EventType;
using uitest::ScreenState;

namespace {

// The measured size is written by hand, so placing can be tested without a measuring pass. A null
// x or y leaves that attribute unset, which is a different input from "0". The view takes
// ownership of the element, so the returned reference is good only while the view lives.
Element& docked(View& view, const char* dock, const char* x, const char* y, float w, float h) {
    ElementPtr e = Element::make("panel");
    e->attributes.set("dock", dock);
    if (x) e->attributes.set("x", x);
    if (y) e->attributes.set("y", y);
    e->measuredWidth = w;
    e->measuredHeight = h;
    return view.addRoot(std::move(e));
}

TEST(Dock, PlacesByAnchorScaleAndScreen) {
    struct Case {
        const char *dock, *x, *y;
        float W, H, scale, w, h;
        Rect box;
    };
    // Offsets count inward from the anchored edge and grow with the scale, while the measured size
    // does not: at scale 1.5 the right edge gives 800 - 100 - 15 = 685. An axis without a
    // recognised word is centred and the offset added, so "Left" with a capital lands at 350 + 10
    // = 360. Text that is not wholly a number, such as "7px", counts as 0. The result is kept on
    // the screen: "right" with -50 would reach 750 and stops at 700, and a panel larger than the
    // screen sits at 0. "fill" ignores both offsets and size.
    const Case cases[] = {
        {"bottom right", "10", "20", 800, 600, 1, 100, 50, {690, 530, 100, 50}},
        {"bottom right", "10", "20", 800, 600, 1.5f, 100, 50, {685, 520, 100, 50}},
        {"bottom right", "10", "20", 1000, 700, 1, 100, 50, {890, 630, 100, 50}},
        {"Left", "10", "0", 800, 600, 1, 100, 50, {360, 275, 100, 50}},
        {"top-left", "5", "7", 800, 600, 1, 100, 50, {5, 7, 100, 50}},
        {"topleft", "5", "7", 800, 600, 1, 100, 50, {5, 7, 100, 50}},
        {"middle", "10", "-20", 800, 600, 1, 100, 50, {360, 255, 100, 50}},
        {"left top", "abc", "7px", 800, 600, 1, 100, 50, {0, 0, 100, 50}},
        {"right", "-50", nullptr, 800, 600, 1, 100, 50, {700, 275, 100, 50}},
        {"bottom right", "10", "20", 80, 40, 1, 100, 50, {0, 0, 100, 50}},
        {"fill", "10", "20", 800, 600, 1, 100, 50, {0, 0, 800, 600}},
    };
    for (const Case& c : cases) {
        View view;
        view.setScale(c.scale);
        // Scale and screen size must be known before placing, since the anchor arithmetic reads
        // both.
        view.layout(c.W, c.H);
        Element& root = docked(view, c.dock, c.x, c.y, c.w, c.h);
        view.placeDocked(root);
        EXPECT_EQ(root.box, c.box) << c.dock << " at " << c.W << "x" << c.H << " scale " << c.scale;
    }
}

TEST(Dock, DragOffsetsForEveryAnchor) {
    struct Case {
        const char* dock;
        float ax, ay; // the top-left a drag asks for
        float ox, oy; // the offsets stored
        float bx, by; // where the next layout puts it
    };
    // Stored offsets are the inverse of placing. For "right bottom", 800 - 100 - 100 = 600 and 600
    // - 50 - 80 = 470; on a centred axis the offset is measured from the centred position, so
    // "left" stores 80 - 275 = -195 for y. A request beyond the screen is clamped before it is
    // stored: 900, -5 becomes 700, 0, which gives 0 and 550. Fractions are rounded to whole
    // pixels, so 10.6 becomes 11.
    const Case cases[] = {
        {"left top", 100, 80, 100, 80, 100, 80},  {"left", 100, 80, 100, -195, 100, 80},
        {"top", 100, 80, -250, 80, 100, 80},      {"right bottom", 100, 80, 600, 470, 100, 80},
        {"middle", 100, 80, -250, -195, 100, 80}, {"bottom right", 900, -5, 0, 550, 700, 0},
        {"left", 10.6f, 0.4f, 11, -275, 11, 0},
    };
    for (const Case& c : cases) {
        View view;
        view.layout(800, 600);
        Element& root = docked(view, c.dock, "3", "4", 100, 50);
        // The return value is the stored vertical offset; the horizontal one is read from windowX
        // below.
        EXPECT_EQ(view.moveWindow(root, c.ax, c.ay), c.oy) << c.dock;
        EXPECT_TRUE(root.placed);
        EXPECT_EQ(root.windowX, c.ox) << c.dock;
        EXPECT_EQ(root.windowY, c.oy) << c.dock;
        // Placing again proves the round trip: once placed is set, the stored offsets win over the
        // attributes "3" and "4".
        view.placeDocked(root);
        EXPECT_EQ(root.box.x, c.bx) << c.dock << ": x and y are no longer read";
        EXPECT_EQ(root.box.y, c.by) << c.dock;
    }
}

TEST(Dock, RememberedPlacesAndDrags) {
    ScreenState s;
    s.view.setScale(2);
    std::vector<std::pair<float, float>> placed;
    // Returning false means nothing is remembered for this element, so "w" falls back to its own x
    // and y. The hooks are set before the screen opens because remembered places are already in
    // effect right after open.
    s.view.hooks.placeOf = [](const Element& e, float& x, float& y) {
        if (e.id != "known") return false;
        x = 7, y = 9;
        return true;
    };
    s.view.hooks.placed = [&](const Element&, float x, float y) { placed.emplace_back(x, y); };
    s.loadSheet("panel { width: 100px; height: 50px; background: #101010; }");
    s.open("panel#known dock=\"bottom right\" remember x=10 y=20\n"
           "panel#w dock=\"bottom right\" movable remember x=10 y=20");
    Element& known = s.byId("known");
    EXPECT_TRUE(known.placed);
    // The hook speaks in unscaled units and windowX in pixels: 7 at scale 2 is 14.
    EXPECT_EQ(known.windowX, 14);
    EXPECT_EQ(known.box.x, 800 - 200 - 14);
    Element& w = s.byId("w");
    EXPECT_EQ(w.box.x, 800 - 200 - 20);
    const float x0 = w.box.x + 10, y0 = w.box.y + 10;
    s.send(EventType::ButtonDown, int(x0), int(y0), 0);
    // Both moves are measured from the press, not added up: after -20 and then -50 the window has
    // gone 50 pixels, not 70.
    s.moveTo(x0 - 20, y0);
    s.moveTo(x0 - 50, y0);
    s.send(EventType::ButtonUp, int(x0 - 50), int(y0), 0);
    EXPECT_EQ(w.windowX, 70) << "50 pixels to the left: 50 more from the right edge";
    EXPECT_EQ(w.box.x, 800 - 200 - 70);
    // Two moves and a release give a single report. It holds 70 / 2 = 35 across and the untouched
    // 20 down.
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], (std::pair<float, float>{35, 20})) << "reported in unscaled units";
}

// A docked window dragged by its title follows the pointer pixel for
// pixel, whatever its anchor.
TEST(Dock, TitleDragsFollowThePointerAtEveryAnchor) {
    // Right and bottom anchors store offsets that shrink as the pointer moves towards their edge,
    // and centred ones store signed distances, so a sign error would show up at some of these
    // anchors.
    for (const char* dock : {"left top", "right", "bottom right", "top", "bottom", "left", "middle",
                             "right top", "left bottom"}) {
        ScreenState s;
        s.loadSheet("window { width: 100px; height: 80px; }");
        s.open(std::string("window#w title=W movable x=10 y=20 dock=\"") + dock + "\"");
        Element& w = s.byId("w");
        const Rect before = w.box;
        // The press lands 4 pixels below the window's top, inside the title. The starting offsets
        // of 10 and 20 leave room for the 5 pixel moves, so clamping at the screen edge cannot
        // disturb the result.
        const int x = int(before.x) + 30, y = int(before.y) + 4;
        s.send(EventType::ButtonDown, x, y, 0);
        // A single pixel is enough to move the window: there is no dead zone to cross first.
        s.moveTo(float(x + 1), float(y + 1));
        EXPECT_EQ(w.box.x, before.x + 1) << dock;
        EXPECT_EQ(w.box.y, before.y + 1) << dock;
        s.moveTo(float(x - 5), float(y + 5));
        s.send(EventType::ButtonUp, x - 5, y + 5, 0);
        EXPECT_EQ(w.box.x, before.x - 5) << dock;
        EXPECT_EQ(w.box.y, before.y + 5) << dock;
    }
}

// In a stack box at 100, 100 of size 200 by 100, a child without "at" is centred: 100 + (200 - 40)
// / 2 = 180. Unlike docked roots, children are not clamped: 300 wide at "right" starts at 100 +
// 200 - 300 = 0, outside the stack. dx and dy are added after anchoring, so "top left" with 5, -3
// gives 105, 97.
TEST(Stack, AtWords) {
    View view;
    view.layout(800, 600);
    ElementPtr stack = Element::make("stack");
    const struct {
        const char* at;
        float w, h;
        const char *dx, *dy;
        Rect box;
    } cases[] = {{"fill", 10, 10, nullptr, nullptr, {100, 100, 200, 100}},
                 {nullptr, 40, 20, nullptr, nullptr, {180, 140, 40, 20}},
                 {"right", 300, 20, nullptr, nullptr, {0, 140, 300, 20}},
                 {"top left", 40, 20, "5", "-3", {105, 97, 40, 20}},
                 {"bottom", 40, 20, nullptr, nullptr, {180, 180, 40, 20}}};
    for (const auto& c : cases) {
        Element& child = stack->add(Element::make("panel"));
        if (c.at) child.attributes.set("at", c.at);
        if (c.dx) child.attributes.set("dx", c.dx);
        if (c.dy) child.attributes.set("dy", c.dy);
        child.measuredWidth = c.w;
        child.measuredHeight = c.h;
    }
    // The hidden child comes last so that the indices of the shown children still match the table.
    stack->add(Element::make("panel")).shown = false;
    stack->box = {100, 100, 200, 100};
    view.arrangeStack(*stack);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(stack->children[i]->box, cases[i].box) << i;
    EXPECT_EQ(stack->children.back()->box, Rect{}) << "hidden children are skipped";
    EXPECT_TRUE(Element::make("painting")->keepsChildren());
    EXPECT_FALSE(Element::make("stack")->keepsChildren());
}

// A gauge's or cooldown's children lie over it, inside its content box, as a
// stack's would; they do not make it larger. A painting's stay unplaced.
TEST(Stack, ChildrenOfGaugesAndCooldownsLieOverThem) {
    for (const char* kind : {"gauge", "cooldown"}) {
        ScreenState s;
        s.loadSheet(std::string(kind) + " { padding: 2px; } column { align: start; } " +
                    ".dot { width: 10px; height: 6px; } " + ".big { width: 90px; height: 70px; }");
        s.open(std::string("column#c {\n") + kind +
               "#g {\npanel#mid.dot\npanel#all.dot at=fill\n"
               "panel#corner.dot at=\"top right\" dx=1\npanel#big.big\n}\n"
               "painting#p {\npanel#kept.dot\n}\n}");
        const Rect g = s.byId("g").box;
        EXPECT_EQ(g.width, 52) << kind << ": 48 and the padding, whatever its children";
        EXPECT_EQ(g.height, 52) << kind;
        // The content box starts 2 pixels in and is 48 wide, so a centred 10 by 6 dot is at 2 + 19
        // = 21 and 2 + 21 = 23. The corner dot is at 2 + 48 - 10 + 1 = 41. The big child overflows
        // evenly on both sides: 2 + (48 - 90) / 2 = -19.
        EXPECT_EQ(s.byId("mid").box, (Rect{g.x + 21, g.y + 23, 10, 6})) << kind;
        EXPECT_EQ(s.byId("all").box, (Rect{g.x + 2, g.y + 2, 48, 48})) << kind;
        EXPECT_EQ(s.byId("corner").box, (Rect{g.x + 41, g.y + 2, 10, 6})) << kind;
        EXPECT_EQ(s.byId("big").box, (Rect{g.x - 19, g.y - 9, 90, 70})) << kind;
        EXPECT_EQ(s.byId("kept").box, Rect{}) << kind;
    }
}

ElementPtr withAttributes(const char* kind,
                          std::vector<std::pair<std::string, std::string>> attributes) {
    ElementPtr e = Element::make(kind);
    for (auto& [k, v] : attributes) e->attributes.set(k, v);
    return e;
}

TEST(Cooldown, FacesAndFlash) {
    // Here until is the number of seconds still to wait, which the loop turns into a time on the
    // view's clock; part is the covered share of the face, from 0 to 1.
    struct Case {
        double until, total, charge;
        bool tenths;
        char mark;
        float part;
        const char* text;
    };
    // While a wait runs, part is the time left over total, and the text rounds up: 12.34 of 20
    // gives 0.617 and "13". Tenths appear only for short waits, so 12.5 still reads "13". A total
    // of 0 covers the whole face. With no wait left, the charge decides: 45 leaves 0.55 covered,
    // and 100 or more shows nothing. The percentage rounds down, so 99.9 never reads as full. Huge
    // numbers are capped at six digits.
    const Case cases[] = {
        {12.34, 20, 100, false, ',', 0.617f, "13"},
        {3.7, 10, 100, true, ',', 0.37f, "3,7"},
        {3.7, 10, 100, true, '.', 0.37f, "3.7"},
        {3.7, 10, 100, false, ',', 0.37f, "4"},
        {12.5, 20, 100, true, ',', 0.625f, "13"},
        {2, 0, 100, false, ',', 1, "2"},
        {0, 0, 45, false, ',', 0.55f, "45%"},
        {0, 0, 100, false, ',', 0, ""},
        {0, 0, 150, false, ',', 0, ""},
        {0, 0, -20, false, ',', 1, "-20%"},
        {1e300, 5, 100, false, ',', 1, "999999"},
        {0, 0, -1e300, false, ',', 1, "-999999%"},
        {-5, 10, 99.9, false, ',', 0.001f, "99%"},
    };
    for (const Case& c : cases) {
        View view;
        view.setNow(100);
        view.setDecimalSeparator(c.mark);
        char until[64], total[32], charge[64];
        // Seventeen significant digits carry a double through text unchanged, so the attribute
        // parses back to the same number.
        std::snprintf(until, sizeof until, "%.17g", 100 + c.until);
        std::snprintf(total, sizeof total, "%.17g", c.total);
        std::snprintf(charge, sizeof charge, "%.17g", c.charge);
        ElementPtr e =
            withAttributes("cooldown", {{"until", until}, {"total", total}, {"charge", charge}});
        if (c.tenths) e->attributes.set("tenths", "");
        const View::CooldownFace face = view.cooldownFace(*e);
        EXPECT_NEAR(face.part, c.part, 1e-4) << until << " " << charge;
        EXPECT_EQ(face.text, c.text) << until << " " << charge;
    }

    // The flash: 0.42 s from the end of the wait, cleared after it.
    View view;
    ElementPtr e = withAttributes("cooldown", {{"until", "10"}, {"total", "5"}});
    const struct {
        double now, flash;
        bool flag;
    } steps[] = {
        {9, -1, true}, {10.21, 0.5, true}, {10.3, 0.714, true}, {10.5, -1, false}, {11, -1, false}};
    // Stepping during the wait, at 9, arms the flag; the flash then runs from 0 to 1 as time since
    // the end over 0.42: 0.21 / 0.42 = 0.5. A flash of -1 means none. The steps must run in order,
    // because the flag is kept on the element between them.
    for (const auto& s : steps) {
        view.setNow(s.now);
        const View::CooldownFace f = view.stepCooldown(*e);
        EXPECT_NEAR(f.flash, s.flash, 1e-3) << s.now;
        EXPECT_EQ(e->cooldown.flash, s.flag) << s.now;
    }
    ElementPtr late = withAttributes("cooldown", {{"until", "10"}});
    EXPECT_EQ(view.stepCooldown(*late).flash, -1) << "first drawn after its flash: nothing";
    // Going back before the end arms the flag again. Without that, the check at 10.1 would pass
    // even if reduced motion were ignored.
    view.setNow(9);
    view.stepCooldown(*e);
    view.setReduceMotion(true);
    view.setNow(10.1);
    EXPECT_EQ(view.stepCooldown(*e).flash, -1) << "no flash under reduced motion";
}

TEST(Gauge, GlideGhostAndSegments) {
    View view;
    ElementPtr g = withAttributes("gauge", {{"value", "80"}, {"ghost", ""}});
    view.setNow(1);
    // The first reading shows the value at once, as there is no earlier one to glide from; it also
    // becomes the start of the next glide.
    EXPECT_FLOAT_EQ(view.gaugeValues(*g).value, 0.8f);
    g->attributes.set("value", "50");
    // The change is noticed by the reading at 1, which starts the clock. The value eases out
    // cubically over 0.3 s: half way, 0.5 + 0.3 * 0.125 = 0.5375. The ghost stays at 0.8 for 0.35
    // s, then follows along the same curve in 0.42 s, so it is half way at 1.56 and arrives at
    // 1.77.
    const struct {
        double now;
        float value, ghost;
    } steps[] = {{1, 0.8f, 0.8f},    {1.15, 0.5375f, 0.8f}, {1.3, 0.5f, 0.8f},
                 {1.35, 0.5f, 0.8f}, {1.56, 0.5f, 0.5375f}, {1.77, 0.5f, 0.5f},
                 {3, 0.5f, 0.5f}};
    for (const auto& s : steps) {
        view.setNow(s.now);
        const View::GaugeShown v = view.gaugeValues(*g);
        EXPECT_NEAR(v.value, s.value, 1e-5) << s.now;
        EXPECT_NEAR(v.ghost, s.ghost, 1e-5) << s.now;
    }
    // A rise glides with no ghost; a change midway starts from the shown value.
    g->attributes.set("value", "100");
    view.setNow(4);
    view.gaugeValues(*g);
    view.setNow(4.15);
    const View::GaugeShown mid = view.gaugeValues(*g);
    // The rise from 0.5 to 1 is half way through its 0.3 s: 0.5 + 0.5 * 0.875 = 0.9375.
    EXPECT_NEAR(mid.value, 0.9375f, 1e-5);
    EXPECT_NEAR(mid.ghost, mid.value, 1e-6);
    g->attributes.set("value", "0");
    const View::GaugeShown turned = view.gaugeValues(*g);
    EXPECT_NEAR(turned.value, 0.9375f, 1e-5) << "the new glide starts where the old one was";
    view.setReduceMotion(true);
    // Reduced motion drops the glide already under way and shows the target at once.
    EXPECT_EQ(view.gaugeValues(*g).value, 0.0f);
    g->attributes.set("max", "0");
    g->attributes.set("value", "5");
    EXPECT_EQ(view.gaugeValues(*g).value, 1.0f) << "max at least 1e-6";

    // Counts are truncated and kept between 1 and 60; text that is not a number gives 1.
    for (const auto& [text, n] : std::vector<std::pair<const char*, int>>{
             {"0", 1}, {"100", 60}, {"7", 7}, {"x", 1}, {"-3", 1}, {"2.9", 2}}) {
        ElementPtr s = withAttributes("gauge", {{"segments", text}});
        EXPECT_EQ(View::gaugeSegments(*s), n) << text;
    }
}

TEST(Painting, CoverCropAndGlide) {
    struct Case {
        const char *zoom, *cx, *cy;
        Rect box;
        float aspect;
        std::array<float, 4> crop;
    };
    // The crop is left, top, right, bottom as shares of the picture. The picture covers the box
    // first: at aspect 2 in a square box half its width shows, 0.25 to 0.75. Zoom divides that
    // window and counts as at least 1. The centre is pulled in so the window stays inside the
    // picture: zoom 2 with cx 0 shows 0 to 0.5.
    const Case cases[] = {
        {"0.5", "0.5", "0.5", {0, 0, 200, 100}, 2, {0, 0, 1, 1}},
        {"1", "0.5", "0.5", {0, 0, 100, 100}, 2, {0.25f, 0, 0.75f, 1}},
        {"2", "0", "0.5", {0, 0, 200, 100}, 2, {0, 0.25f, 0.5f, 0.75f}},
        {"2", "1", "1", {0, 0, 200, 100}, 2, {0.5f, 0.5f, 1, 1}},
        {"1", "0.5", "0.5", {0, 0, 100, 200}, 1, {0.25f, 0, 0.75f, 1}},
    };
    for (const Case& c : cases) {
        View view;
        ElementPtr p = withAttributes("painting", {{"zoom", c.zoom}, {"cx", c.cx}, {"cy", c.cy}});
        p->box = c.box;
        const std::array<float, 4> crop = view.paintingCrop(*p, c.aspect);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(crop[i], c.crop[i], 1e-6) << c.zoom << " " << i;
    }
    View view;
    ElementPtr p = withAttributes("painting", {{"ms", "1000"}});
    p->box = {0, 0, 100, 100};
    view.setNow(5);
    // This reading fixes the starting view at zoom 1, and the one after the attribute change
    // starts the glide at 5. Without either of them there would be no glide from a known point.
    view.paintingCrop(*p, 1);
    p->attributes.set("zoom", "2");
    view.paintingCrop(*p, 1);
    view.setNow(5.5);
    std::array<float, 4> half = view.paintingCrop(*p, 1);
    EXPECT_NEAR(half[2] - half[0], 1 / 1.5f, 1e-6) << "half way through the glide: zoom 1.5";
    // The clock steps back on purpose: the crop follows from the time since the glide began, not
    // from how many readings were made.
    view.setNow(5.25);
    half = view.paintingCrop(*p, 1);
    EXPECT_NEAR(half[2] - half[0], 1 / (1 + 0.103516f), 1e-5) << "smootherstep at 0.25";
    view.setNow(7);
    EXPECT_NEAR(view.paintingCrop(*p, 1)[2] - view.paintingCrop(*p, 1)[0], 0.5f, 1e-6);
}

TEST(MarkColor, AttributeOverridesStyle) {
    View view;
    Style style;
    style.markColor = 0xFF112233u;
    ElementPtr e = Element::make("gauge");
    EXPECT_EQ(view.markColor(*e, style), 0xFF112233u);
    e->attributes.set("color", "#ff0000");
    // Colours are packed with red in the lowest byte, so #ff0000 becomes 0xFF0000FF. Text that
    // does not parse falls back to the style's colour.
    EXPECT_EQ(view.markColor(*e, style), 0xFF0000FFu);
    e->attributes.set("color", "nonsense");
    EXPECT_EQ(view.markColor(*e, style), 0xFF112233u);
}

} // namespace
