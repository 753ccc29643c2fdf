// Layout without text: placement of windows, toasts, tooltips, docked and
// plain roots; flow with grow, justify and align; grids, tabs, stacks,
// scroll areas, pictures, and hostile numbers in attributes.
#include "tests/ui/core/ui_fixture.hpp"

using namespace kr::ui;
using uitest::build;
using uitest::loadSheet;
using uitest::Node;

namespace {

// Builds roots straight into a view that has no font, so text sizes come from fixed fallbacks and
// the expected boxes are exact. Tests keep the references from add while adding more roots, so
// elements have to stay in place as the view grows.
struct LayoutTest : ::testing::Test {
    View view;
    Element& add(const Node& n) { return view.addRoot(build(n)); }
};

// The first layout puts a window fully inside where it fits. After that a window may be moved
// partly off the screen, as long as enough of it stays to take hold of.
TEST_F(LayoutTest, WindowsStayReachable) {
    // Window title height without a font: 16 + 2 * 6 = 28.
    loadSheet(view, "window { width: 300; height: 200; } #wide { width: 2000; }");
    Element& centred = add({"window"});
    Element& wide = add({"window", {{"x", "-5000"}, {"y", "5000"}}, {}, "wide"});
    view.layout(800, 600);
    // Without a position a window is centred: (800 - 300) / 2 = 250 and (600 - 200) / 2 = 200.
    EXPECT_EQ(centred.box, (Rect{250, 200, 300, 200}));
    EXPECT_EQ(wide.box.x, 0) << "pulled inside on the first layout";
    // The window is 200 high, so a y of 5000 is held to 600 - 200 = 400.
    EXPECT_EQ(wide.box.y, 400);
    // Writing windowX and windowY moves a window that is already placed, so the looser limits
    // apply instead of those of the first layout.
    wide.windowX = -5000;
    wide.windowY = 5000;
    view.layout(800, 600);
    EXPECT_EQ(wide.box.x, 40 - 2000) << "40 pixels stay on screen";
    EXPECT_EQ(wide.box.y, 600 - 28) << "the title bar stays on screen";
    view.layout(400, 300);
    // The old position of 250, 200 is moved just far enough to fit: 400 - 300 = 100 and 300 - 200
    // = 100. Centring again would have given 50 for both.
    EXPECT_EQ(centred.box.x, 100) << "a smaller screen pulls it back";
    EXPECT_EQ(centred.box.y, 100);
}

// Positions from attributes and from the placeOf hook are both unscaled, so scale 2 turns 100, 20
// into 200, 40 and the remembered 30, 40 into 60, 80.
TEST_F(LayoutTest, WindowPositionsScaleAndRemember) {
    loadSheet(view, "window { width: 50; height: 50; }");
    Element& placed = add({"window", {{"x", "100"}, {"y", "20"}}});
    Element& remembered = add({"window", {{"remember", ""}, {"x", "1"}}});
    // The hook answers for any element, so the first window keeping its own position shows that
    // the answer is used only with the remember attribute. It is set before the layout because
    // that is when a window gets its place.
    view.hooks.placeOf = [](const Element&, float& x, float& y) {
        x = 30;
        y = 40;
        return true;
    };
    view.setScale(2);
    view.layout(1000, 800);
    EXPECT_EQ(placed.box.x, 200);
    EXPECT_EQ(placed.box.y, 40);
    EXPECT_EQ(remembered.box.x, 60);
    EXPECT_EQ(remembered.box.y, 80);
    EXPECT_TRUE(placed.placed);
}

// The lowest toast ends 72 above the bottom of the screen, and each older one sits its height plus
// a gap of 6 higher. The tops are therefore 498, 462 and 426, and the x is (800 - 100) / 2 = 350.
TEST_F(LayoutTest, ToastsStackUpwardNewestLowest) {
    loadSheet(view, "toast { width: 100; height: 30; }");
    Element* t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = &add({"toast"});
        t[i]->module = -1;
        // The order of this list sets the stacking: the entry added last is the lowest. The
        // elements must be in it before the layout.
        view.toasts.push_back({t[i], 0, 5});
    }
    view.layout(800, 600);
    EXPECT_EQ(t[2]->box, (Rect{350, 600 - 72 - 30, 100, 30}));
    EXPECT_EQ(t[1]->box.y, 600 - 72 - 30 - 6 - 30);
    EXPECT_EQ(t[0]->box.y, 600 - 72 - 30 - 2 * 36);
}

// The tooltip normally sits 14 right of and 20 below the pointer. If it would pass the right or
// bottom edge it goes to the other side with a gap of 6, and it is kept at least 4 from the left
// and top edges.
TEST_F(LayoutTest, TooltipFlipsAndKeepsFromEdges) {
    loadSheet(view, "tooltip { width: 100; height: 40; }");
    Element& tip = add({"tooltip"});
    struct Case {
        float px, py;
        // At 750 the right edge would be 750 + 14 + 100 = 864, so x becomes 750 - 6 - 100 = 644.
        // At 580 the bottom would be 640, so y becomes 580 - 6 - 40 = 534. The two directions are
        // decided separately.
        Rect box;
    } cases[] = {
        {100, 100, {114, 120, 100, 40}}, {750, 100, {644, 120, 100, 40}},
        {100, 580, {114, 534, 100, 40}}, {-50, -50, {4, 4, 100, 40}},
        {50, 590, {64, 544, 100, 40}},
    };
    for (const Case& c : cases) {
        view.interaction.tooltipX = c.px;
        view.interaction.tooltipY = c.py;
        view.layout(800, 600);
        EXPECT_EQ(tip.box, c.box) << c.px << "," << c.py;
    }
}

// For a docked root x and y are distances inward from the edges it is docked to, while for a plain
// root they are its position. The corner gives 800 - 100 - 10 = 690 and 600 - 50 - 20 = 530.
TEST_F(LayoutTest, DockedAndPlainRoots) {
    loadSheet(view, "column { width: 100; height: 50; }");
    Element& corner = add({"column", {{"dock", "bottom right"}, {"x", "10"}, {"y", "20"}}});
    Element& fill = add({"window", {{"dock", "fill"}}});
    Element& capital = add({"column", {{"dock", "Left"}}});
    Element& plain = add({"column", {{"x", "7"}, {"y", "8"}}});
    view.layout(800, 600);
    EXPECT_EQ(corner.box, (Rect{690, 530, 100, 50}));
    EXPECT_EQ(fill.box, (Rect{0, 0, 800, 600}));
    // Capital Left matches no anchor, so the root stays centred across: (800 - 100) / 2 = 350.
    EXPECT_EQ(capital.box.x, 350) << "anchor words are case-sensitive";
    EXPECT_EQ(plain.box, (Rect{7, 8, 100, 50}));
    view.setScale(1.5f);
    view.layout(1000, 600);
    // Scale 1.5 applies to the size and to the distances: 100 becomes 150 and 10 becomes 15
    // across, 50 becomes 75 and 20 becomes 30 down.
    EXPECT_EQ(corner.box.x, 1000 - 150 - 15);
    EXPECT_EQ(corner.box.y, 600 - 75 - 30);
}

// Covers both axes of flow: room left over along the flow goes to growing children or is moved by
// justify, and align or stretching settles the other direction.
TEST_F(LayoutTest, GrowJustifyAndStretch) {
    loadSheet(view, "#c { height: 300; width: 50; } slot { height: 100; } #end { justify: end; } "
                    "#mid { align: center; } #r { align: end; width: 200; }");
    Element& c = add({"column", {}, {{"slot", {{"grow", ""}}}, {"slot", {{"grow", "x"}}}}, "c"});
    Element& end = add({"column", {{"y", "0"}, {"height", "300"}}, {{"slot"}, {"label"}}, "end"});
    Element& mid = add({"column", {{"width", "60"}}, {{"slot"}}, "mid"});
    Element& row = add({"row", {{"height", "60"}}, {{"slot"}, {"spacer"}}, "r"});
    view.layout(800, 600);
    // Two slots of 100 leave 100 of the 300 free. An empty grow and one that is not a number each
    // take an equal share, so both become 150 high.
    EXPECT_EQ(c.children[0]->box, (Rect{0, 0, 50, 150}));
    EXPECT_EQ(c.children[1]->box, (Rect{0, 150, 50, 150}));
    // The label has no height without a font, so only the slot's 100 is taken off: 300 - 100 =
    // 200.
    EXPECT_EQ(end.children[0]->box.y, 200);
    EXPECT_EQ(end.children[0]->box.width, 32) << "stretched across";
    EXPECT_EQ(end.children[1]->box.width, 0) << "a label keeps its measured width";
    // The slot is 32 wide by default and is centred in 60: (60 - 32) / 2 = 14.
    EXPECT_EQ(mid.children[0]->box.x, 14);
    // Aligning to the end does not shrink a child that is too tall. The slot of 100 in a row of 60
    // starts at -40, and the spacer without height sits at 60.
    EXPECT_EQ(row.children[0]->box, (Rect{0, -40, 32, 100})) << "aligned to the end of 60";
    EXPECT_EQ(row.children[1]->box.y, 60);
}

// Seven slots of 10 with a gap of 2 show how many columns each attribute leads to. The count is
// read as a floating number and has to be limited before it becomes an integer, since converting a
// value out of range is undefined in C++.
TEST_F(LayoutTest, Grids) {
    loadSheet(view, "grid { gap: 2; } slot { height: 10; width: 10; }");
    // The description is shared by the four grids, and build makes separate elements from it each
    // time.
    std::vector<Node> seven(7, Node{"slot"});
    Element& three = add({"grid", {{"columns", "3"}}, seven});
    Element& zero = add({"grid", {{"columns", "0"}}, seven});
    Element& huge = add({"grid", {{"columns", "1e30"}}, seven});
    Element& bad = add({"grid", {{"columns", "nan"}}, seven});
    view.layout(800, 600);
    EXPECT_EQ(three.measuredHeight, 3 * 10 + 2 * 2);
    // Slot 6 is the first in the third row, and two rows with their gaps put it at 2 * (10 + 2) =
    // 24.
    EXPECT_EQ(three.children[6]->box, (Rect{0, 24, 10, 10}));
    EXPECT_EQ(zero.measuredWidth, 10) << "columns 0 gives one column";
    EXPECT_EQ(zero.measuredHeight, 7 * 10 + 6 * 2);
    EXPECT_EQ(huge.measuredHeight, 10) << "a huge column count is held, not cast";
    // The default is four columns, which makes the grid 46 wide.
    EXPECT_EQ(bad.measuredWidth, 4 * 10 + 3 * 2) << "nan counts as absent";
}

// Not a number, infinities and values far out of range must still end in finite sizes. Some fall
// back to a default and others are held to a limit.
TEST_F(LayoutTest, HostileNumbersLayOut) {
    Element& root = add({"column",
                         {},
                         {{"list", {{"rows", "nan"}, {"row-height", "inf"}}},
                          {"list", {{"rows", "1e30"}}},
                          {"input", {{"lines", "-1e300"}}},
                          {"tabs", {{"selected", "1e40"}}, {{"column"}, {"column"}}},
                          {"sprite", {{"size", "1e999"}}},
                          {"label", {{"lines", "nan"}, {"text", "x"}}}}});
    view.layout(800, 600);
    auto& c = root.children;
    EXPECT_EQ(c[0]->measuredHeight, 6) << "default rows of a default row height";
    // A huge row count is limited rather than ignored, so this list is taller than the default
    // one. The limit itself is left open here.
    EXPECT_GT(c[1]->measuredHeight, 6);
    EXPECT_EQ(c[2]->measuredHeight, 16);
    // 1e40 does not fit a float, yet the selection is held to the last page instead of falling
    // back to the first.
    EXPECT_TRUE(c[3]->children[1]->shown);
    // 1e999 is beyond even a double, and the sprite ends at 32.
    EXPECT_EQ(c[4]->measuredWidth, 32);
}

// Only the selected page is shown, and 9 is held to the third. The title strip is 16 + 10 = 26
// high and the page of 32 starts below it, which makes 58 in all. The width comes from the titles,
// as 60 is more than the slot's 32.
TEST_F(LayoutTest, TabsShowTheSelectedChild) {
    Element& tabs =
        add({"tabs", {{"selected", "9"}}, {{"slot"}, {"slot"}, {"slot", {{"title", "x"}}}}});
    view.layout(800, 600);
    EXPECT_EQ(view.selectedTab(tabs), 3);
    EXPECT_FALSE(tabs.children[0]->shown);
    EXPECT_TRUE(tabs.children[2]->shown);
    EXPECT_EQ(tabs.measuredHeight, 32 + 16 + 10);
    EXPECT_EQ(tabs.measuredWidth, 60) << "three titles of 20 without a font";
    EXPECT_EQ(tabs.children[2]->box.y, 26);
}

// The padding leaves the stack an inner area of 80 by 60 at 10, 10, and each child is placed in it
// on its own by the words in its at attribute.
TEST_F(LayoutTest, StacksAndScrollAreas) {
    loadSheet(view, "#s { width: 100; height: 80; padding: 10; } #wide { width: 200; } "
                    "scroll { height: 50; }");
    Element& stack = add({"stack",
                          {},
                          {{"slot", {{"at", "fill"}}},
                           {"slot"},
                           {"slot", {{"at", "right bottom"}, {"dx", "2"}, {"dy", "-3"}}},
                           {"slot", {{"at", "right"}}, {}, "wide"}},
                          "s"});
    Element& scroll = add({"scroll", {{"x", "300"}}, {{"slot"}, {"slot"}}});
    view.layout(800, 600);
    EXPECT_EQ(stack.children[0]->box, (Rect{10, 10, 80, 60}));
    // Without the attribute a child is centred: 10 + (80 - 32) / 2 = 34 and 10 + (60 - 32) / 2 =
    // 24.
    EXPECT_EQ(stack.children[1]->box, (Rect{34, 24, 32, 32}));
    // The corner itself would be 58, 38, and dx and dy then move the child to 60, 35.
    EXPECT_EQ(stack.children[2]->box, (Rect{60, 35, 32, 32}));
    EXPECT_EQ(stack.children[3]->box.x, 10 + 80 - 200) << "a wide child starts left of the stack";
    // Two slots of 32 make 64 of content in a height of 50, so the largest scroll is 14.
    EXPECT_EQ(scroll.contentHeight, 64);
    EXPECT_EQ(scroll.children[0]->box.width, 42 - 10) << "the bar takes its room";
    // A scroll beyond the end is corrected by the next layout, which also writes the corrected
    // value back.
    scroll.scroll = 100;
    view.layout(800, 600);
    EXPECT_EQ(scroll.scroll, 14);
    EXPECT_EQ(scroll.children[0]->box.y, -14);
}

// When the style gives one side of a picture, the other follows from the 100 by 50 of the image.
// Style sizes are scaled but the picture's own size is not.
TEST_F(LayoutTest, PicturesKeepTheirProportions) {
    kr::assets::UiImage pic;
    pic.width = 100;
    pic.height = 50;
    // A null result stands for a picture that does not exist, and such an element measures 0.
    view.assets.image = [&](const std::string& name) { return name == "p" ? &pic : nullptr; };
    loadSheet(view, "#w { width: 64; } #h { height: 10; }");
    Element& root = add({"column",
                         {},
                         {{"image", {{"src", "p"}}, {}, "w"},
                          {"image", {{"src", "p"}}, {}, "h"},
                          {"image", {{"src", "p"}}},
                          {"icon", {{"src", "p"}, {"strip", ""}}},
                          {"image", {{"src", "missing"}}}}});
    view.setScale(2);
    view.layout(800, 600);
    auto& c = root.children;
    EXPECT_EQ(c[0]->measuredHeight, 64) << "style width 128 at scale 2 keeps 2:1";
    EXPECT_EQ(c[0]->measuredWidth, 128);
    // The style height of 10 becomes 20 at scale 2, and the 2:1 picture is then 40 wide.
    EXPECT_EQ(c[1]->measuredWidth, 40);
    EXPECT_EQ(c[2]->measuredWidth, 100) << "pictures keep their pixel size at any scale";
    // With strip the icon is as wide as the picture is high, 50, instead of its full 100.
    EXPECT_EQ(c[3]->measuredWidth, 50);
    EXPECT_EQ(c[4]->measuredWidth, 0);
}

// Adding a root marks the view dirty but does not lay it out, so the single explicit call brings
// the count to exactly 1.
TEST_F(LayoutTest, LayoutCountsAndClearsDirty) {
    add({"column"});
    EXPECT_TRUE(view.dirty());
    view.layout(10, 10);
    EXPECT_FALSE(view.dirty());
    EXPECT_EQ(view.layoutCount(), 1u);
    view.markDirty();
    EXPECT_TRUE(view.dirty());
}

} // namespace

namespace {

// A list of 100 rows of 20 pixels in a view of 130, bound to a resolver
// that answers a table of 100 items.
struct ListLayoutTest : ::testing::Test {
    View view;
    Element* list = nullptr;
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(view.openMarkup("list#l each={items as it} row-height=20 height=130 "
                                    "{ label text={it} }\nlist#t tail each={items as it} "
                                    "row-height=20 height=130 x=300 { label text={it} }",
                                    error, 1))
            << error;
        // The resolver answers items with a count of 100 and items.N with the text N, cutting off
        // the six characters of the prefix. Each row's label therefore shows its own number, which
        // tells the test which rows were made.
        view.bindModule(1, [](std::string_view path) {
            View::Resolved r;
            if (path == "items") r = {"", true, 100};
            if (path.starts_with("items.")) r = {std::string(path.substr(6)), true, 0};
            return r;
        });
        list = view.find("l", 1);
    }
};

// Rows are made for the visible part only and used again when the list scrolls, so the number of
// elements depends on the view and not on the 100 items.
TEST_F(ListLayoutTest, OnlyVisibleRowsAreMade) {
    // The view covers 45 to 175. Row 3 starts at 40, so it is cut off at the top, and row 9 ends
    // at 180. That makes seven rows, the first at 40 - 45 = -5.
    list->list->scroll = 45;
    view.layout(800, 600);
    std::vector<std::string> shown;
    for (const ElementPtr& row : list->children)
        if (row->shown) shown.push_back(row->attribute("text"));
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(list->children.size(), 7u);
    EXPECT_EQ(list->children[0]->box.y, -5) << "the first row 5 pixels above the content top";
    EXPECT_EQ(list->children[0]->box.width, list->box.width - 10) << "less the scroll bar";
    Element* tail = view.find("t", 1);
    // The tail attribute opens the list at its end without any scrolling: 100 * 20 - 130 = 1870.
    EXPECT_EQ(tail->list->scroll, 1870);
    list->list->scroll = 1e9f;
    view.layout(800, 600);
    EXPECT_EQ(list->list->scroll, 1870) << "held to the largest scroll";
    std::size_t visible = 0;
    // At 1870 the top edge is in the middle of row 94, so rows 94 to 100 are visible. These are
    // seven again, and no further element is needed.
    for (const ElementPtr& row : list->children) visible += row->shown;
    EXPECT_EQ(visible, 7u);
    EXPECT_EQ(list->children.size(), 7u) << "rows are reused";
}

} // namespace
