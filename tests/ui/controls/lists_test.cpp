// Lists and scroll areas (keys, selection and scrolling, following the end,
// scroll bars, the ancestor searches) and tabs, check boxes and sliders,
// with every write-back read back from a real Lua table.
#include "tests/ui/bind/lua_data.hpp"
#include "tests/ui/core/ui_fixture.hpp"

using namespace kr::ui;
using uitest::build;
using uitest::LuaData;

namespace {

// Puts a focused list beside an input under one panel and records the handler names the view
// emits. No layout runs: the constructor gives the list its state and metrics by hand, so a test
// works on exactly the numbers it passes in. The emit hook captures this, so a fixture has to stay
// where it was constructed.
struct ListFixture {
    View view;
    Element* list = nullptr;
    Element* other = nullptr;
    std::vector<std::string> fired;
    ListFixture(std::int32_t length, float rowHeight, float viewHeight) {
        Element& root =
            view.addRoot(build({"panel",
                                {},
                                {{"list", {{"on:select", "picked"}, {"on:activate", "opened"}}},
                                 {"input", {}, {}, "x"}}}));
        list = root.children[0].get();
        other = root.children[1].get();
        list->list = std::make_unique<ListState>();
        list->list->length = length;
        list->list->rowHeight = rowHeight;
        list->list->viewHeight = viewHeight;
        view.hooks.emit = [this](const std::string& h, Element&) { fired.push_back(h); };
        // The list starts with the focus so that the key cases can see whether a key keeps it or
        // lets it go.
        view.setFocus(list);
    }
    ListState& state() { return *list->list; }
};

// Ten rows of 20 make 200 pixels of content, so a view of 100 shows five rows and scrolls at most
// 100. Selection counts from 1, and 0 means no row. A key that leaves the selection where it was
// emits nothing.
TEST(ListKeys, Table) {
    using F = std::vector<std::string>;
    struct Case {
        const char* name;
        std::int32_t length;
        // The page step is the number of whole rows in the view, but at least one. A view of 10
        // holds none, so page down goes from row 3 to row 4, which covers 60 to 80, and the scroll
        // becomes 80 - 10 = 70 to show its bottom edge.
        float viewHeight; // rows of 20
        std::int32_t selected;
        // Scrolling moves just far enough to show the selected row. Page up from row 8 lands on
        // row 3, which starts at 40, so the scroll falls from 100 to 40.
        float scroll;
        std::int32_t code;
        std::uint8_t modifiers;
        std::int32_t selectedAfter;
        float scrollAfter;
        F fired;
        // The result of listKey is separate from the focus: escape drops the focus and is reported
        // as unused, while tab drops it and is used. A letter is used too, although it changes
        // nothing.
        bool used = true;
        bool focused = true;
    } cases[] = {
        {"down selects the first", 10, 100, 0, 0, vk::kDown, 0, 1, 0, {"picked"}},
        {"up selects the first", 10, 100, 0, 0, vk::kUp, 0, 1, 0, {"picked"}},
        {"up at the first stays", 10, 100, 1, 0, vk::kUp, 0, 1, 0, {}},
        {"down at the last stays", 10, 100, 10, 100, vk::kDown, 0, 10, 100, {}},
        {"a page of no rows moves by one", 10, 10, 3, 40, vk::kPageDown, 0, 4, 70, {"picked"}},
        {"page down from nothing", 10, 100, 0, 0, vk::kPageDown, 0, 5, 0, {"picked"}},
        {"page up", 10, 100, 8, 100, vk::kPageUp, 0, 3, 40, {"picked"}},
        {"end scrolls to the last", 10, 100, 2, 0, vk::kEnd, 0, 10, 100, {"picked"}},
        {"home scrolls to the top", 10, 100, 9, 100, vk::kHome, 0, 1, 0, {"picked"}},
        {"enter without a selection", 10, 100, 0, 0, vk::kEnter, 0, 0, 0, {}},
        {"enter activates", 10, 100, 4, 0, vk::kEnter, 0, 4, 0, {"opened"}},
        {"escape is passed on", 10, 100, 4, 0, vk::kEscape, 0, 4, 0, {}, false, false},
        {"tab moves on", 10, 100, 4, 0, vk::kTab, kShiftKey, 4, 0, {}, true, false},
        {"letters are used", 10, 100, 4, 0, 'K', 0, 4, 0, {}},
        {"an empty list selects nothing", 0, 100, 0, 0, vk::kDown, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps the fired names and the lost focus of one key out of
        // the next.
        ListFixture f(c.length, 20, c.viewHeight);
        f.state().selected = c.selected;
        f.state().scroll = c.scroll;
        EXPECT_EQ(f.view.listKey(*f.list, {c.code, c.modifiers}), c.used) << c.name;
        EXPECT_EQ(f.state().selected, c.selectedAfter) << c.name;
        EXPECT_EQ(f.state().scroll, c.scrollAfter) << c.name;
        EXPECT_EQ(f.fired, c.fired) << c.name;
        EXPECT_EQ(f.list->focused, c.focused) << c.name;
        // The focus is held twice, as a flag on the element and as a pointer in the view, and the
        // two have to agree.
        EXPECT_EQ(f.view.interaction.focus == f.list, c.focused) << c.name;
    }
}

// The kind of pick decides two things: a click emits even when the row is already selected and
// leaves the scroll alone, while a key emits only on a change but brings the row into view. Both
// hold the row to 1 through 10.
TEST(ListRows, ClicksFireAgainAndKeysScroll) {
    ListFixture f(10, 20, 100);
    f.view.selectRow(*f.list, 3, View::RowPick::Click);
    f.view.selectRow(*f.list, 3, View::RowPick::Click);
    f.view.selectRow(*f.list, 99, View::RowPick::Click);
    EXPECT_EQ(f.fired.size(), 3u) << "a click on the selected row fires again";
    EXPECT_EQ(f.state().selected, 10);
    EXPECT_EQ(f.state().scroll, 0) << "a click does not scroll";
    // Row 10 is already selected through the click on 99, so nothing is emitted. It ends at 200,
    // so the scroll goes to 200 - 100 = 100, which is the end and turns following on.
    f.view.selectRow(*f.list, 10, View::RowPick::Key);
    EXPECT_EQ(f.fired.size(), 3u);
    EXPECT_EQ(f.state().scroll, 100);
    EXPECT_TRUE(f.state().stickToEnd);
    f.view.selectRow(*f.list, -5, View::RowPick::Key);
    EXPECT_EQ(f.state().selected, 1);
    EXPECT_EQ(f.state().scroll, 0);
    EXPECT_FALSE(f.state().stickToEnd);
}

// scrollList adds a distance, holds the result between 0 and content less view, and returns
// whether the list is now at its end. Here the limit is 10 * 20 - 100 = 100, so 500 stops at 100
// and -30 then gives 70.
TEST(ListScroll, FollowsTheEnd) {
    ListFixture f(10, 20, 100);
    ListState& l = f.state();
    EXPECT_TRUE(f.view.scrollList(*f.list, 500));
    EXPECT_EQ(l.scroll, 100);
    EXPECT_FALSE(f.view.scrollList(*f.list, -30));
    EXPECT_EQ(l.scroll, 70);
    EXPECT_FALSE(View::atEnd(*f.list));
    // The scroll is set directly to try the tolerance: 99 is exactly one pixel short of 100 and
    // still counts as the end, 98.5 does not.
    l.scroll = 99;
    EXPECT_TRUE(View::updateStick(l)) << "within a pixel of the end";
    l.scroll = 98.5f;
    EXPECT_FALSE(View::updateStick(l));
    f.view.scrollToEnd(*f.list);
    EXPECT_EQ(l.scroll, 100);
    EXPECT_TRUE(View::atEnd(*f.list));
    // Three rows fill 60 of 100 pixels, so the largest scroll is 0 and the list is at its top and
    // its end at once.
    ListFixture shortList(3, 20, 100);
    EXPECT_TRUE(shortList.view.scrollList(*shortList.list, -10)) << "a short list is at its end";
    EXPECT_EQ(shortList.state().scroll, 0);
    EXPECT_TRUE(View::atEnd(*f.other)) << "no list state";

    // Scroll areas follow the same limits, but scrollBy returns the new scroll instead of an end
    // flag. The limit is 300 - 100 = 200, and it becomes 0, not -50, once the content is shorter
    // than the view.
    ElementPtr scroll = Element::make("scroll");
    scroll->contentHeight = 300;
    scroll->viewHeight = 100;
    EXPECT_EQ(f.view.scrollBy(*scroll, 250), 200);
    EXPECT_EQ(f.view.scrollBy(*scroll, -1e9f), 0);
    scroll->contentHeight = 50;
    EXPECT_EQ(f.view.scrollBy(*scroll, 10), 0);
}

// The thumb takes the share of the bar that the view takes of the content, and its position
// follows the scroll over the range. With content 200 in a view of 100 it is 100 * 100 / 200 = 50
// high, and at scroll 50 its top is 25 + (100 - 50) * 50 / 100 = 50.
TEST(ScrollBars, Geometry) {
    struct Case {
        float content, view, scroll, scale;
        // The bar is 6 wide times the scale, inside the right padding: 210 - 4 - 6 = 200, or 210 -
        // 4 - 9 = 197 at 1.5. The thumb is at least 18 times the scale, so content of 20000 gets
        // 18 or 27 instead of half a pixel. Content only half a pixel too tall shows no bar.
        View::ScrollBar bar;
    } cases[] = {
        // The box is at (10, 20), 200 wide, with padding 4 on the right, 5 on top.
        {200, 100, 0, 1, {true, 200, 25, 100, 25, 50, 100}},
        {200, 100, 50, 1, {true, 200, 25, 100, 50, 50, 100}},
        {200, 100, 100, 1, {true, 200, 25, 100, 75, 50, 100}},
        {20000, 100, 0, 1, {true, 200, 25, 100, 25, 18, 19900}},
        {20000, 100, 0, 1.5f, {true, 197, 25, 100, 25, 27, 19900}},
        {100.5f, 100, 0, 1, {false, 0, 0, 100, 0, 0, 0}},
        {200, 0, 0, 1, {false, 0, 0, 0, 0, 0, 0}},
    };
    View view;
    for (const Case& c : cases) {
        ElementPtr scroll = Element::make("scroll");
        scroll->box = {10, 20, 200, 120};
        scroll->style.paddingRight = 4;
        scroll->style.paddingTop = 5;
        scroll->contentHeight = c.content;
        scroll->viewHeight = c.view;
        scroll->scroll = c.scroll;
        ListState state;
        // One row as tall as the whole content gives the list the same content height as the
        // scroll area, so both functions have to return the same bar.
        state.length = 1;
        state.rowHeight = c.content;
        state.viewHeight = c.view;
        state.scroll = c.scroll;
        for (const View::ScrollBar& got :
             {view.scrollBarOf(*scroll, c.scale), view.listBarOf(*scroll, state, c.scale)}) {
            const View::ScrollBar& want = c.bar;
            EXPECT_EQ(got.shown, want.shown) << c.content << " in " << c.view;
            EXPECT_EQ(got.x, want.x) << c.content << " in " << c.view;
            EXPECT_EQ(got.top, want.top);
            EXPECT_EQ(got.height, want.height);
            EXPECT_EQ(got.thumbTop, want.thumbTop) << c.content << " by " << c.scroll;
            EXPECT_EQ(got.thumbHeight, want.thumbHeight) << c.content << " at " << c.scale;
            EXPECT_EQ(got.range, want.range);
        }
    }
}

// The searches walk up from an element and accept null. A ListState alone does not make a list:
// the grid is given one as well, and listAncestor still passes it by.
TEST(Ancestors, ListsScrollsAndRows) {
    ElementPtr root = build({"scroll",
                             {},
                             {{"list", {}, {{"row", {}, {{"button"}}}}},
                              {"grid", {{"each", "{a as b}"}}, {{"row", {}, {{"label"}}}}}}});
    Element& list = *root->children[0];
    Element& grid = *root->children[1];
    list.list = std::make_unique<ListState>();
    grid.list = std::make_unique<ListState>();
    Element& row = *list.children[0];
    Element& button = *row.children[0];
    Element& label = *grid.children[0]->children[0];
    EXPECT_EQ(listAncestor(&button), &list);
    EXPECT_EQ(listAncestor(&label), nullptr) << "a repeating grid is no list";
    EXPECT_EQ(scrollAncestor(&label), root.get());
    EXPECT_EQ(listAncestor(nullptr), nullptr);
    EXPECT_EQ(listRowOf(&button), nullptr) << "the row shows no data row yet";
    // A row counts only once it has a data index, which is set by hand here because no layout
    // fills the rows.
    row.rowIndex = 2;
    EXPECT_EQ(listRowOf(&button), &row);
    grid.children[0]->rowIndex = 1;
    EXPECT_EQ(listRowOf(&label), grid.children[0].get()) << "rows of repeaters count";
    // Only the space character is trimmed, and only at the ends. A tab stops the trimming, so the
    // space before the trailing tab stays too.
    EXPECT_EQ(trimSpaces("  a b \t "), "a b \t");
    EXPECT_EQ(trimSpaces("\ta "), "\ta");
}

// Runs controls against a live Lua table: bindings read through the resolver, the written hook
// stores changes back, and emitted handler names collect in fired. A test can therefore compare
// the control, the table and the events after one action.
struct ControlsTest : ::testing::Test {
    View view;
    LuaData lua{"data = { page = 2, sound = false, volume = 3, name = 'x' }"};
    std::vector<std::string> fired;
    void SetUp() override {
        view.hooks.emit = [this](const std::string& h, Element&) { fired.push_back(h); };
        view.hooks.written = [this](int module, const std::string& path, const View::Written& w) {
            // The markup is opened as module 1, so a write under another module number would mean
            // that the owner was lost on the way.
            EXPECT_EQ(module, 1);
            lua.store(path, w);
        };
    }
    // The order matters: the elements must exist before the module is bound, and the resolver must
    // be bound before the layout reads values such as {page}.
    void open(std::string_view markup) {
        std::string error;
        ASSERT_TRUE(view.openMarkup(markup, error, 1)) << error;
        view.bindModule(1, lua.resolver());
        view.layout(800, 600);
    }
    // The id has to exist in module 1, because the result of the search is dereferenced.
    Element& byId(std::string_view id) { return *view.find(id, 1); }
};

// Selecting a page does three things in one call: it writes the page back, emits the change, and
// drops a focus that the switch hides. Selecting the present page does none of them.
TEST_F(ControlsTest, TabsSelectWriteBackAndDropAHiddenFocus) {
    open("tabs#t selected={page} on:change=tab { column title=One { input#a } column title=Two "
         "{ input#b } column title=Three }\n"
         "tabs#free on:change=free { column column }");
    Element& tabs = byId("t");
    EXPECT_EQ(view.selectedTab(tabs), 2);
    view.setFocus(&byId("b"));
    view.selectTab(tabs, 2);
    EXPECT_TRUE(fired.empty()) << "the selected page again changes nothing";
    view.selectTab(tabs, 3);
    EXPECT_EQ(lua.eval("data.page"), "3");
    // eval returns text, so a page stored as a string would also read as 3. The type is asked for
    // separately.
    EXPECT_EQ(lua.eval("type(data.page)"), "number");
    EXPECT_EQ(view.interaction.focus, nullptr) << "the focus was on a page now hidden";
    EXPECT_FALSE(byId("b").focused);
    view.setFocus(nullptr);
    view.selectTab(tabs, 1);
    view.setFocus(&byId("a"));
    view.selectTab(tabs, 7);
    EXPECT_EQ(view.selectedTab(tabs), 3) << "held to the pages";
    // The three events come from pages 3, 1 and the 7 that was held to 3. The first call, for page
    // 2, added none.
    EXPECT_EQ(fired, (std::vector<std::string>{"tab", "tab", "tab"}));

    // With no selected attribute the control shows page 1 by default. Selecting page 1 still
    // counts as a change, because there is no stored value to match.
    Element& free = byId("free");
    EXPECT_EQ(view.selectedTab(free), 1);
    view.selectTab(free, 1);
    EXPECT_EQ(free.attribute("selected"), "1") << "without the attribute page 1 is written";
    EXPECT_EQ(fired.back(), "free");
}

TEST_F(ControlsTest, ChecksToggleAndWriteTheTruth) {
    open("column { check#c on={sound} on:change=sound\ncheck#loose on:change=loose }");
    Element& check = byId("c");
    EXPECT_FALSE(check.on);
    view.toggleCheck(check);
    EXPECT_EQ(lua.eval("data.sound"), "true");
    // No layout runs between the toggles, so the second one has to start from the state the first
    // one left.
    view.toggleCheck(check);
    EXPECT_EQ(lua.eval("data.sound"), "false");
    view.toggleCheck(byId("loose"));
    EXPECT_TRUE(byId("loose").on);
    EXPECT_EQ(fired, (std::vector<std::string>{"sound", "sound", "loose"}));
}

// The first part reads ranges from attributes alone, the second moves a bound slider by position
// and by value. Both ways of moving it hold the value to the range, snap it to the step, and write
// and emit only on a change.
TEST_F(ControlsTest, SlidersRangeTrackAndValue) {
    struct Range {
        std::vector<std::pair<std::string, std::string>> attributes;
        // The fields are min, max, step and value. Reversed bounds are put in order, a negative
        // step becomes 0, 150 is held to 100, and a missing or nan value becomes the minimum.
        // Attributes are read as float, so 0.1 has to be compared as the float widened to double.
        View::SliderRange range;
    } ranges[] = {
        {{}, {0, 100, 1, 0}},
        {{{"min", "10"}, {"max", "0"}}, {0, 10, 1, 0}},
        {{{"step", "-2"}, {"value", "150"}}, {0, 100, 0, 100}},
        {{{"min", "5"}, {"value", "nan"}}, {5, 100, 1, 5}},
        {{{"value", "0.1"}}, {0, 100, 1, double(0.1f)}},
    };
    for (const Range& r : ranges) {
        ElementPtr s = build({"slider", r.attributes});
        View::SliderRange got = view.sliderRange(*s);
        EXPECT_EQ(got.min, r.range.min);
        EXPECT_EQ(got.max, r.range.max);
        EXPECT_EQ(got.step, r.range.step);
        EXPECT_EQ(got.value, r.range.value);
    }

    open("slider#s min=0 max=10 step=0.5 value={volume} on:change=vol\n"
         "slider#bare min=2 on:change=bare");
    Element& s = byId("s");
    // The box and padding are set after the layout, so another layout here would replace the
    // numbers the track is worked out from.
    s.box = {100, 50, 212, 16};
    s.style.paddingLeft = 2;
    s.style.paddingRight = 4;
    // The track is where the knob's centre can go. Inside the padding the slider runs from 102 to
    // 308, which is 206 wide. Half a knob comes off each end, giving 102 + 6 = 108 and 206 - 12 =
    // 194.
    EXPECT_EQ(view.sliderTrack(s), (Rect{108, 50, 194, 16})) << "a knob of 12 at scale 1";
    s.box.height = 4;
    EXPECT_EQ(view.sliderTrack(s).x, 105) << "the knob is at least 6";
    // The height goes back to 16 so that the knob is 12 again and the position below falls on the
    // track measured above.
    s.box.height = 16;
    // 52 percent of 0 to 10 is 5.2, or 10.4 steps of 0.5, which rounds to 10 steps and gives 5.
    view.sliderAt(s, 108 + 194 * 0.52f);
    EXPECT_EQ(s.attribute("value"), "5");
    EXPECT_EQ(lua.eval("data.volume"), "5");
    view.sliderAt(s, 0);
    EXPECT_EQ(lua.eval("data.volume"), "0");
    view.sliderAt(s, 1e6f);
    EXPECT_EQ(s.attribute("value"), "10");
    // 2.74 is 5.48 steps and rounds to 5 steps, giving 2.5. The later 2.6 is 5.2 steps and lands
    // on the same value.
    view.setSliderValue(s, 2.74);
    EXPECT_EQ(s.attribute("value"), "2.5");
    EXPECT_EQ(lua.eval("data.volume"), "2.5");
    view.setSliderValue(s, 2.6);
    EXPECT_EQ(fired, (std::vector<std::string>{"vol", "vol", "vol", "vol"}))
        << "a value that snaps to the present one changes nothing";

    Element& bare = byId("bare");
    view.setSliderValue(bare, -4);
    EXPECT_EQ(bare.attribute("value"), "2") << "the minimum is written when there was no value";
    view.setSliderValue(bare, 2);
    EXPECT_EQ(fired.back(), "bare");
    // Only the first call emits. Once the minimum is stored, setting 2 again matches it.
    EXPECT_EQ(std::count(fired.begin(), fired.end(), "bare"), 1);
}

} // namespace
