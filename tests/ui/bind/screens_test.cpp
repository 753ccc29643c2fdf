// Screens of modules: finding by id, focus and Tab order, closing windows,
// map grids, translation, the scale, text measuring, a dragged game item,
// and a module unloaded while every pointer of the view points into it.
#include "tests/ui/bind/lua_data.hpp"

#include <cmath>

using namespace kr::ui;

namespace {

// Drives a View directly and checks the state it leaves in elements, in its interaction record and
// in what its hooks receive. Each test gets its own view, fills it through open() and reaches
// elements through byId(), so markup must be opened before anything is looked up. Where bindings
// matter, LuaData supplies the values through bindModule. The last test unloads a module and then
// keeps using the view.
struct ScreensTest : ::testing::Test {
    View view;
    // A failed ASSERT_TRUE leaves only this helper; the calling test carries on.
    void open(std::string_view markup, int module = 1) {
        std::string error;
        ASSERT_TRUE(view.openMarkup(markup, error, module)) << error;
    }
    Element& byId(std::string_view id, int module = -1) {
        Element* e = view.find(id, module);
        EXPECT_NE(e, nullptr) << id;
        return *e;
    }
};

TEST_F(ScreensTest, FindAndFindShown) {
    open("window#w { label#x text=1\n column { label#x text=2 } }\nwindow#v { label#x text=3 }");
    open("window { label#x text=4 }", 2);
    EXPECT_EQ(view.find("x", 2)->attribute("text"), "4");
    EXPECT_EQ(view.find("x", -1)->attribute("text"), "1");
    EXPECT_EQ(view.find("nothing", -1), nullptr);
    EXPECT_EQ(view.findShown("x", 1, 2)->attribute("text"), "2");
    // Only the column is hidden, not its label, yet the label "2" drops out of the count.
    // Positions start at 1, so the second shown match is now "3" in the next window, and 0 or 9
    // finds nothing.
    view.find("w", 1)->children[1]->shown = false;
    EXPECT_EQ(view.findShown("x", 1, 2)->attribute("text"), "3") << "across roots, skipping hidden";
    EXPECT_EQ(view.findShown("x", 1, 0), nullptr);
    EXPECT_EQ(view.findShown("x", 1, 9), nullptr);
}

TEST_F(ScreensTest, FocusAndTabOrder) {
    open("window#w {\n input#a value=hello\n label#l\n input#off disabled\n"
         " list#rows each={r as x} { input#inrow }\n column { input#b }\n input#c\n}\n"
         "window#hidden { input#h }");
    view.closeWindow(byId("hidden"));
    view.setFocus(&byId("l"));
    EXPECT_EQ(view.interaction.focus, nullptr);
    view.setFocus(&byId("off"));
    EXPECT_EQ(view.interaction.focus, nullptr);
    view.setFocus(&byId("h"));
    EXPECT_EQ(view.interaction.focus, nullptr) << "inside a hidden window";
    Element& a = byId("a");
    view.focus(a);
    EXPECT_TRUE(a.focused);
    // Focusing an input selects its whole text: anchor 0, caret 5 for "hello".
    EXPECT_EQ(a.anchor, 0u);
    EXPECT_EQ(a.caret, 5u);
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) {
        view.focusNext(false);
        order.push_back(view.interaction.focus->id);
    }
    // The label, the disabled input, the input in the list's row and the one in the closed window
    // are no stops. The walk ends on rows, so two steps back go to a and then wrap to c.
    EXPECT_EQ(order, (std::vector<std::string>{"rows", "b", "c", "a", "rows"}));
    view.focusNext(true);
    view.focusNext(true);
    EXPECT_EQ(view.interaction.focus->id, "c") << "Shift+Tab wraps from the first to the last";
    EXPECT_FALSE(byId("a").focused);
}

// Windows close from the last opened to the first. The plain column was opened last of all but is
// no window, so it is passed over, and the third call returns false.
TEST_F(ScreensTest, ClosingWindows) {
    open("window#one { input#i }\nwindow#two\ncolumn#plain");
    std::vector<std::string> emitted;
    view.hooks.emit = [&](const std::string& h, Element& e) { emitted.push_back(h + " " + e.id); };
    view.focus(byId("i"));
    EXPECT_TRUE(view.closeTopWindow());
    EXPECT_FALSE(byId("two").shown);
    EXPECT_TRUE(byId("one").shown);
    EXPECT_TRUE(view.closeTopWindow());
    EXPECT_EQ(view.interaction.focus, nullptr) << "the focus goes with its window";
    EXPECT_FALSE(view.closeTopWindow());
    EXPECT_EQ(emitted, (std::vector<std::string>{"window:close two", "window:close one"}));
}

// Below zoom 1 a cell stays one pixel and covers several tiles, up to 8. Zoom 2.7 gives 2 pixels
// at scale 1 and 3 at scale 1.5, which fits cutting 2.7 to 2 before scaling; 2.7 * 1.5 would be
// about 4.
TEST_F(ScreensTest, MapGrids) {
    struct Case {
        const char* kind;
        const char* zoom;
        float scale;
        int pixels, tiles;
    } cases[] = {
        {"worldmap", "0.3", 1, 1, 4}, {"worldmap", "0", 1, 1, 8},  {"worldmap", "4", 1, 4, 1},
        {"worldmap", "1", 2, 2, 1},   {"minimap", "2.7", 1, 2, 1}, {"minimap", "2.7", 1.5f, 3, 1},
        {"minimap", "nan", 1, 2, 1},  {"minimap", "99", 1, 8, 1},  {"worldmap", "1e999", 1, 1, 1},
    };
    for (const Case& c : cases) {
        View v;
        v.setScale(c.scale);
        Element map;
        map.kind = c.kind;
        map.attributes.set("zoom", c.zoom);
        map.box = {10, 20, 101, 51};
        View::MinimapGrid g = v.minimapGrid(map);
        EXPECT_EQ(g.pixelsPerCell, c.pixels) << c.kind << " " << c.zoom;
        EXPECT_EQ(g.tilesPerCell, c.tiles) << c.kind << " " << c.zoom;
        // Here g.x is 10 + floor(49.5) = 59. Five pixels to the right is cell floor(5 / 2) = 2,
        // and one pixel above is cell -1; plain truncation would give 0 there.
        if (c.pixels == 2 && c.scale == 1) {
            EXPECT_EQ(g.x, 10 + std::floor((101 - 2) * 0.5f));
            v.mapCellAt(map, g.x + 5, g.y - 1);
            EXPECT_EQ(map.map.cellX, 2);
            EXPECT_EQ(map.map.cellY, -1);
        }
    }
}

TEST_F(ScreensTest, TranslationAndRetranslation) {
    open("window#w title=tr\"bag.title\" { label#l text=tr\"plain.key\" }");
    EXPECT_EQ(byId("w").attribute("title"), "bag.title") << "no hook: the key itself";
    std::string language = "pt";
    // The lambda reads language by reference, so changing the string has no effect on the screen
    // until retranslate() asks for the keys again.
    view.hooks.translate = [&](const std::string& key) { return language + ":" + key; };
    uitest::LuaData lua("data = { n = 3 }");
    // The translated template wins over text={n}: "count {n}" becomes "pt:count {n}", and binding
    // then fills in 3.
    open("label#b text={n} tr:text=\"count {n}\"", 2);
    view.bindModule(2, lua.resolver());
    EXPECT_EQ(byId("b").attribute("text"), "pt:count 3") << "translated when opened, then bound";
    language = "en";
    view.retranslate();
    EXPECT_EQ(byId("w").attribute("title"), "en:bag.title");
    EXPECT_EQ(byId("l").attribute("text"), "en:plain.key");
    EXPECT_EQ(byId("b").attribute("text"), "en:count 3") << "the bound template is translated";
}

TEST_F(ScreensTest, ScaleMeasureAndDrag) {
    open("window#w x=10 y=10 { label }");
    view.layout(800, 600);
    Element& w = byId("w");
    float x = w.windowX;
    // Scale 8 is cut to 4, and the window position grows with it. NaN leaves the scale as it was.
    view.setScale(8);
    EXPECT_EQ(view.scale(), 4);
    EXPECT_EQ(w.windowX, std::round(x * 4));
    view.setScale(NAN);
    EXPECT_EQ(view.scale(), 4);
    view.setScale(4);
    EXPECT_EQ(w.windowX, std::round(x * 4)) << "the same scale moves nothing";
    view.setScale(1.5f);
    view.dragItem(7, 3, 100, 50);
    // The ghost stands at the given point unscaled, but its size follows the scale: 48 is 32 *
    // 1.5.
    EXPECT_EQ(view.dragGhost().box, (Rect{100, 50, 48, 48}));
    EXPECT_EQ(view.dragGhost().attribute("count"), "3");
    EXPECT_EQ(view.interaction.dragSource, &view.dragGhost());
    EXPECT_EQ(view.measureText("abc", "ui", 10), 0) << "no font";
    std::vector<int> asked;
    view.assets.font = [&](const std::string&, int size) -> const kr::text::Font* {
        asked.push_back(size);
        return nullptr;
    };
    // The scale goes back to 1 so that the requested font size, 12, comes from 10 * 1.2 alone.
    view.setScale(1);
    view.setTextScale(1.2f);
    view.measureText("abc", "ui", 10);
    EXPECT_EQ(asked, (std::vector<int>{12}));
}

// The mapview's own shown flag is untouched; a hidden parent is enough to make it not count.
TEST_F(ScreensTest, HasMapView) {
    open("window#w { column#c { mapview } }");
    EXPECT_TRUE(view.hasMapView());
    byId("c").shown = false;
    EXPECT_FALSE(view.hasMapView());
}

// Every pointer the view keeps aims into module 5's screen; after the unload
// nothing of it is reached (AddressSanitizer watches this).
TEST_F(ScreensTest, UnloadWhileEveryPointerAimsIntoTheModule) {
    uitest::LuaData lua("data = { items = { {n='a'}, {n='b'} } }");
    open("window#w { input#i\n slider#s\n worldmap#m\n list#l each={items as it} row-height=10 { "
         "slot#slot } }",
         5);
    open("column#menu", 5);
    open("window#other { button#ob }", 6);
    view.bindModule(5, lua.resolver());
    view.layout(800, 600);
    View::Interaction& in = view.interaction;
    Element& slot = *byId("l").children[0];
    view.setHover(&byId("s"));
    view.focus(byId("i"));
    in.pressed = &slot;
    slot.pressed = true;
    in.movingRoot = &byId("w");
    in.dragSource = &slot;
    in.dragging = true;
    in.dropTarget = &byId("m");
    in.panElement = &byId("m");
    in.panMoved = true;
    in.sliderDrag = &byId("s");
    in.tooltipCandidate = in.tooltipDone = &slot;
    in.selecting = &byId("i");
    in.thumbList = in.lastClickElement = &byId("l");
    in.thumbScroll = &byId("w");
    view.menus.emplace_back();
    view.menus.back().root = &byId("menu");
    view.menus.back().id = 1;
    // The tooltip root has module -1, so unloading by module number alone would miss it. It must
    // still go, because only the window of module 6 may remain in roots().
    Element& tip = view.addRoot(Element::make("tooltip"));
    tip.module = -1;
    in.tooltip = &tip;
    view.unloadModule(5);
    for (Element* p :
         {in.hover, in.pressed, in.movingRoot, in.focus, in.dragSource, in.dropTarget,
          in.panElement, in.tooltipCandidate, in.tooltipDone, in.tooltip, in.sliderDrag,
          in.selecting, in.thumbList, in.thumbScroll, in.lastClickElement})
        EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(view.menus.empty());
    EXPECT_EQ(view.bindingsOf(5), nullptr);
    ASSERT_EQ(view.roots().size(), 1u);
    // Ordinary calls follow the unload on purpose: each could still reach an old hover, focus or
    // binding if one had been left behind.
    view.setHover(&byId("ob"));
    view.refreshModule(5);
    view.layout(800, 600);
    view.focusNext(false);
    EXPECT_EQ(view.find("i", -1), nullptr);
}

} // namespace
