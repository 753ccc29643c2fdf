// Computed style and the styling pass: defaults and inheritance, module
// matching, the cache, attribute overrides, scaling, transitions; the root
// stack's order and the default clipboard.
#include "tests/ui/core/ui_fixture.hpp"

#include <cmath>

using namespace kr::ui;
using uitest::build;
using uitest::loadSheet;
using uitest::Node;

namespace {

// The styling tests parse sheet text into a View, add a tree as a root, run applyStyle on it and
// read the results from the elements. After changing an input such as hover or the scale they run
// applyStyle again, while shownStyle follows the clock set by setNow without another pass. The
// last tests cover the order of the roots, the default clipboard hooks and the attribute readers,
// and need no sheet. Colours are packed with alpha in the top byte, then blue, green and red, so
// #102030 reads back as 0xFF302010.
TEST(Style, DefaultsAndInheritance) {
    View view;
    loadSheet(view, "window { color: #102030; font: serif 20; padding: 3; gap: 4; }");
    Element& root = view.addRoot(build({"window", {}, {{"label"}, {"column", {}, {{"button"}}}}}));
    view.applyStyle(root, nullptr);
    const Style& label = root.children[0]->style;
    EXPECT_EQ(label.color, 0xFF302010u);
    EXPECT_EQ(label.fontName, "serif");
    EXPECT_EQ(label.fontSize, 20);
    EXPECT_EQ(label.paddingTop, 0) << "only colour and font are inherited";
    EXPECT_EQ(label.gap, 0);
    const Style& button = root.children[1]->children[0]->style;
    EXPECT_EQ(button.fontSize, 20);
    Style defaults;
    EXPECT_EQ(defaults.selectionColor, 0xA0C8785Au);
    EXPECT_EQ(defaults.align, Placement::Stretch);
    EXPECT_EQ(defaults.titleFontSize, 16);
    EXPECT_EQ(defaults.width, -1);
}

TEST(Style, ModuleOfTheRootDecides) {
    View view;
    loadSheet(view, "label { gap: 1; }");
    // Module 5 has its own label rule, which beats the one loaded under loadSheet's default module
    // 0. Nothing is loaded for module 6, so the tree of b falls back to gap 1. Only the roots are
    // given a module here, the labels are not.
    loadSheet(view, "label { gap: 5; }", 5);
    auto a = build({"column", {}, {{"label"}}});
    auto b = build({"column", {}, {{"label"}}});
    a->module = 5;
    b->module = 6;
    Element& ra = view.addRoot(std::move(a));
    Element& rb = view.addRoot(std::move(b));
    view.applyStyle(ra, nullptr);
    view.applyStyle(rb, nullptr);
    EXPECT_EQ(ra.children[0]->style.gap, 5);
    EXPECT_EQ(rb.children[0]->style.gap, 1);
}

TEST(Style, CacheEntriesPerParentAndPastTheLimit) {
    View view;
    loadSheet(view, ".red { color: #ff0000; } .blue { color: #0000ff; } label:hover { gap: 2; }");
    Element& root = view.addRoot(
        build({"column",
               {},
               {{"row", {}, {{"label"}}, "", {"red"}}, {"row", {}, {{"label"}}, "", {"blue"}}}}));
    view.applyStyle(root, nullptr);
    EXPECT_EQ(view.styleSheet().cacheSize(), 5u) << "root, two rows, a label under each parent";
    Element& label = *root.children[1]->children[0];
    EXPECT_EQ(label.style.color, 0xFFFF0000u);
    // Hover changes which rules match, so the label needs a new cache entry. The entry for its
    // plain state stays, which takes the count from 5 to 6.
    label.hover = true;
    view.applyStyle(root, nullptr);
    EXPECT_EQ(label.style.gap, 2);
    EXPECT_EQ(view.styleSheet().cacheSize(), 6u);
    std::vector<std::string> classes(1);
    // Every pass uses a class name not seen before, so no lookup can be answered by an earlier
    // one. The bound below allows one entry more than kCacheLimit.
    for (int i = 0; i < 9000; ++i) {
        classes[0] = "c" + std::to_string(i);
        view.styleSheet().computed({"label", "", &classes, 0, 0}, nullptr);
    }
    EXPECT_LE(view.styleSheet().cacheSize(), StyleSheet::kCacheLimit + 1);
    // The label's plain style was first computed before the flood of entries. It must come out the
    // same whether it is still cached or has to be computed again, including the blue inherited
    // from its row.
    label.hover = false;
    view.applyStyle(root, nullptr);
    EXPECT_EQ(label.style.color, 0xFFFF0000u);
    EXPECT_EQ(label.style.gap, 0);
}

TEST(Style, AttributeOverrides) {
    View view;
    loadSheet(view, "tokens { gold: #ffd700; } button { text-align: left; }");
    Element& root =
        view.addRoot(build({"column",
                            {},
                            {{"label", {{"color", "$gold"}, {"width", "40"}, {"gap", "x"}}},
                             {"input", {{"color", "#ff0000"}, {"fill", "#00ff00"}}},
                             {"button", {{"text-align", "left"}, {"edge", "#0000ff"}}},
                             {"label", {{"color", "#12"}, {"height", "nan"}}},
                             {"radio", {{"value", "a"}, {"option", "a"}}},
                             {"radio", {{"option", ""}}}}}));
    // At scale 2 the width attribute 40 becomes 80, so attributes are scaled like sheet values. An
    // unset length stays -1 and does not turn into -2.
    view.setScale(2);
    view.applyStyle(root, nullptr);
    auto& c = root.children;
    EXPECT_EQ(c[0]->style.color, 0xFF00D7FFu);
    EXPECT_EQ(c[0]->style.width, 80);
    // The text "x" is no number, so the gap ends at 0.
    EXPECT_EQ(c[0]->style.gap, 0);
    EXPECT_EQ(c[1]->style.color, 0xFFFFFFFFu) << "colour is only for labels and buttons";
    EXPECT_EQ(c[1]->style.background, 0xFF00FF00u);
    EXPECT_EQ(c[2]->style.textAlign, TextAlign::Default);
    EXPECT_EQ(c[2]->style.borderWidth, 2) << "edge without a border width: 1 before scaling";
    // "#12" is not a valid colour, so the label keeps the default white.
    EXPECT_EQ(c[3]->style.color, 0xFFFFFFFFu);
    EXPECT_EQ(c[3]->style.height, -1) << "nan counts as absent";
    // A radio is on when its value equals its option. The second radio has an empty option and no
    // value at all, and that must not count as a match.
    EXPECT_TRUE(c[4]->on);
    EXPECT_FALSE(c[5]->on);
}

TEST(Style, ScaleRoundsHalfAwayFromZero) {
    View view;
    loadSheet(view, "label { padding: 5; border: 0.4 #ffffff; font: ui 13; max-width: none; "
                    "min-width: 2.5; shadow: -2.5 1 3 #000000; } column { width: -1; }");
    Element& root = view.addRoot(build({"column", {}, {{"label"}}}));
    view.setScale(1.5f);
    view.applyStyle(root, nullptr);
    const Style& s = root.children[0]->style;
    // The scaled lengths are 5 x 1.5 = 7.5, which rounds to 8, 0.4 x 1.5 = 0.6 to 1, 13 x 1.5 =
    // 19.5 to 20, 2.5 x 1.5 = 3.75 to 4 and -3.75 to -4. The value -1 means unset and skips
    // scaling, as it would otherwise become -1.5.
    EXPECT_EQ(s.paddingLeft, 8);
    EXPECT_EQ(s.borderWidth, 1);
    EXPECT_EQ(s.fontSize, 20);
    EXPECT_EQ(s.maxWidth, -1);
    EXPECT_EQ(s.minWidth, 4);
    EXPECT_EQ(s.shadowX, -4);
    EXPECT_EQ(root.style.width, -1);
    // Element::fontSize holds the size before scaling. If children inherited the scaled 20
    // instead, each level of the tree would scale it once more, giving 30 one level down.
    EXPECT_EQ(root.children[0]->fontSize, 13) << "children inherit the unscaled size";
    view.setScale(1);
    loadSheet(view, "label { padding: 2.25; }");
    view.applyStyle(root, nullptr);
    EXPECT_EQ(root.children[0]->style.paddingLeft, 2.25f) << "scale 1 leaves fractions";
}

TEST(Style, SetScaleHoldsItsRange) {
    View view;
    // The scale is held between 0.5 and 4, and NaN and infinity both end at the upper bound. NaN
    // compares false with everything, so the outcome depends on how the limits are tested and has
    // its own row.
    struct Case {
        float in, out;
    } cases[] = {{2, 2}, {0.1f, 0.5f}, {9, 4}, {NAN, 4}, {INFINITY, 4}};
    for (const Case& c : cases) {
        view.setScale(c.in);
        EXPECT_EQ(view.scale(), c.out) << c.in;
    }
    // The text scale treats NaN differently from the scale: it goes back to 1. Its upper bound is
    // 1.5.
    view.setTextScale(NAN);
    EXPECT_EQ(view.textScale(), 1);
    view.setTextScale(3);
    EXPECT_EQ(view.textScale(), 1.5f);
}

// Leaves a button styled once in its plain state, black and opaque, so that a test only has to set
// the clock and hover and style again to start a transition.
struct TransitionFixture : ::testing::Test {
    View view;
    Element* button = nullptr;
    void SetUp() override {
        loadSheet(view,
                  "button { background: #000000; opacity: 1; transition: background 100ms linear, "
                  "opacity 200ms linear; } button:hover { background: #c8c8c8; opacity: 0.5; }");
        button = &view.addRoot(build({"button"}));
        view.applyStyle(*button, nullptr);
    }
    // The scratch style receives the blended values while a transition runs. The colour is
    // returned by value, so it outlives the local scratch.
    Color shownBackground() {
        Style scratch;
        return view.shownStyle(*button, scratch).background;
    }
};

TEST_F(TransitionFixture, FirstStylingSnapsThenHoverRuns) {
    EXPECT_EQ(shownBackground(), 0xFF000000u);
    // The clock counts in seconds and the sheet in milliseconds. Hover starts both tracks at 1.0,
    // where the old value still shows.
    view.setNow(1.0);
    button->hover = true;
    view.applyStyle(*button, nullptr);
    EXPECT_EQ(shownBackground(), 0xFF000000u);
    // After 50 ms the background is halfway through its 100 ms: half of 0xC8 (200) is 100, or
    // 0x64. The opacity is a quarter through its 200 ms: 1 - 0.25 x 0.5 = 0.875.
    view.setNow(1.05);
    EXPECT_EQ(shownBackground(), 0xFF646464u);
    Style scratch;
    EXPECT_FLOAT_EQ(view.shownStyle(*button, scratch).opacity, 0.875f);
    view.setNow(1.05);
    view.applyStyle(*button, nullptr);
    EXPECT_EQ(shownBackground(), 0xFF646464u) << "an unchanged target keeps its track";
    view.setNow(2);
    EXPECT_EQ(shownBackground(), 0xFFC8C8C8u);
    // With both tracks finished, shownStyle returns the element's own style and leaves the scratch
    // unused, so the addresses are equal.
    EXPECT_EQ(&view.shownStyle(*button, scratch), &button->style);
}

TEST_F(TransitionFixture, ReducedMotionAndHiddenSnap) {
    view.setReduceMotion(true);
    view.setNow(1.0);
    button->hover = true;
    view.applyStyle(*button, nullptr);
    // The clock has not moved since hover was set, so a running transition would still show black
    // here. Seeing the final colour proves that the change was immediate.
    EXPECT_EQ(shownBackground(), 0xFFC8C8C8u);
    view.setReduceMotion(false);
    Element& root = view.addRoot(build({"column", {}, {{"button"}}}));
    view.applyStyle(root, nullptr);
    Element& child = *root.children[0];
    // Styling a hidden element clears its styled flag. When it is shown again the next pass counts
    // as its first, so it takes the hover colour at once although reduced motion is off.
    child.shown = false;
    view.applyStyle(root, nullptr);
    EXPECT_FALSE(child.styled);
    child.shown = true;
    child.hover = true;
    view.applyStyle(root, nullptr);
    Style scratch;
    EXPECT_EQ(view.shownStyle(child, scratch).background, 0xFFC8C8C8u);
}

TEST(Style, AllTransitionAndFirstMatchWins) {
    View view;
    loadSheet(view, "label { color: #000000; transition: color 50ms linear, all 400ms linear; } "
                    "label:on { color: #ffffff; border: 1 #ffffff; }");
    Element& e = view.addRoot(build({"label"}));
    view.applyStyle(e, nullptr);
    // Setting on makes label:on match, which changes both colour and border. Colour is covered by
    // two transition entries and takes the first, 50 ms, while the border is covered only by "all"
    // and gets 400 ms.
    e.on = true;
    view.applyStyle(e, nullptr);
    EXPECT_FLOAT_EQ(e.colorTrack.durationMs, 50);
    EXPECT_FLOAT_EQ(e.borderTrack.durationMs, 400);
}

// Roots by name; "F" carries front, "D" dock, "W" is a window.
struct RaiseCase {
    std::vector<std::string> before;
    std::string raised;
    std::vector<std::string> after;
};

// A raised root moves to the top, but an ordinary one stops below the front roots. A dock stops
// below the first window: W1, a, D becomes D, W1, a. Without windows it goes to the end, as in a,
// b, D. An ordinary root does pass windows, so raising b in a, b, W1 gives a, W1, b.
TEST(View, RaiseTable) {
    RaiseCase cases[] = {
        {{"a", "F1", "b"}, "F1", {"a", "b", "F1"}},
        {{"a", "F1", "F2"}, "a", {"a", "F1", "F2"}},
        {{"a", "b", "F1", "F2"}, "a", {"b", "a", "F1", "F2"}},
        {{"W1", "a", "D"}, "D", {"D", "W1", "a"}},
        {{"a", "D", "b"}, "D", {"a", "b", "D"}},
        {{"a", "b", "W1"}, "b", {"a", "W1", "b"}},
        {{"D", "W1"}, "D", {"D", "W1"}},
        {{"a", "F1"}, "a", {"a", "F1"}},
    };
    for (const RaiseCase& c : cases) {
        View view;
        // These pointers stay good when the owning pointers are moved or reordered. Searching this
        // list for the raised name also avoids looping over the roots while raise changes their
        // order.
        std::vector<Element*> made;
        for (const std::string& name : c.before) {
            auto e = Element::make(name[0] == 'W' ? "window" : "column");
            e->id = name;
            if (name[0] == 'F') e->attributes.set("front", "");
            if (name[0] == 'D') e->attributes.set("dock", "top");
            made.push_back(e.get());
            // Placed in the given order: no raise on the way in.
            const_cast<std::vector<ElementPtr>&>(view.roots()).push_back(std::move(e));
        }
        for (Element* e : made)
            if (e->id == c.raised) view.raise(*e);
        std::vector<std::string> got;
        for (const ElementPtr& r : view.roots()) got.push_back(r->id);
        EXPECT_EQ(got, c.after) << c.raised;
    }
    View view;
    Element& top = view.addRoot(build({"column"}));
    view.raise(*top.children.emplace_back(Element::make("label")));
    EXPECT_EQ(view.roots().size(), 1u) << "raising an element that is not a root does nothing";
}

// The front root is added first, yet the plain one added after it must land at index 0, below it.
TEST(View, NewScreensLandBelowFrontRoots) {
    View view;
    auto front = build({"column", {{"front", ""}}});
    front->id = "f";
    view.addRoot(std::move(front));
    auto plain = build({"column"});
    plain->id = "p";
    view.addRoot(std::move(plain));
    EXPECT_EQ(view.roots()[0]->id, "p");
}

// Reading reports false while nothing is stored, and writing an empty string counts as nothing
// stored.
TEST(View, DefaultClipboard) {
    View view;
    std::string got = "x";
    EXPECT_FALSE(view.hooks.readClipboard(got));
    view.hooks.writeClipboard("copied");
    EXPECT_TRUE(view.hooks.readClipboard(got));
    EXPECT_EQ(got, "copied");
    view.hooks.writeClipboard("");
    EXPECT_FALSE(view.hooks.readClipboard(got));
}

TEST(Element, AttributeReaders) {
    auto e = build({"x",
                    {{"a", "12.5px"},
                     {"b", ""},
                     {"c", "nan"},
                     {"d", " 3"},
                     {"e", "1e999"},
                     {"f", "0x1A"},
                     {"g", "false"},
                     {"h", "0"},
                     {"i", "nil"},
                     {"j", "abc"},
                     {"k", "-inf"}}});
    // The fallback is -7 throughout. number() reads a leading number, gives 0 for present text
    // without one, and falls back when the attribute is absent or not finite. strictNumber()
    // refuses trailing text such as "px". decimal() accepts it but falls back where no number
    // leads, so "0x1A" gives 0 and "abc" gives -7. flag() is false for absent, "false", "0" and
    // "nil", and true for an empty value.
    struct Case {
        const char* name;
        float number;
        double strict, decimal;
        bool flag;
    } cases[] = {
        {"a", 12.5f, -7, 12.5, true}, {"b", 0, -7, -7, true},  {"c", -7, -7, -7, true},
        {"d", 3, 3, 3, true},         {"e", -7, -7, -7, true}, {"f", 0, -7, 0, true},
        {"g", 0, -7, -7, false},      {"h", 0, 0, 0, false},   {"i", 0, -7, -7, false},
        {"j", 0, -7, -7, true},       {"k", -7, -7, -7, true}, {"absent", -7, -7, -7, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e->number(c.name, -7), c.number) << c.name;
        EXPECT_EQ(e->strictNumber(c.name, -7), c.strict) << c.name;
        EXPECT_EQ(e->decimal(c.name, -7), c.decimal) << c.name;
        EXPECT_EQ(e->flag(c.name), c.flag) << c.name;
    }
    // The default of flagOr applies only to an absent attribute; a present "false" wins over it.
    EXPECT_TRUE(e->flagOr("absent", true));
    EXPECT_FALSE(e->flagOr("g", true));
    // Absent names share one empty value, so the reference returned does not point to a temporary.
    EXPECT_EQ(&e->attribute("none"), &e->attribute("other"));
    std::vector<std::string> order;
    for (const auto& [name, value] : e->attributes) order.push_back(name);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

} // namespace
