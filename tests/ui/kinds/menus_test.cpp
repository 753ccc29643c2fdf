// Popup menus driven by key and pointer events (highlight, arming,
// submenus, choices and their reports), their placement inside the screen,
// and combos and radio groups writing their values into a Lua table.
#include "tests/ui/kinds/kinds_fixture.hpp"

using namespace kr::ui;
using kr::input::EventType;
using uitest::Screen;
using uitest::ScreenState;
using Report = ScreenState::Report;

namespace {

using Item = View::MenuItem;

// With action 0 the menu reports the entry's position in its own list, counted from 1. In sample()
// C reports 3, because the separator and B count too, and F reports 2 within its submenu, while G
// reports its action, 7.
Item entry(std::string text, std::int32_t action = 0, std::vector<Item> submenu = {}) {
    Item m;
    m.text = std::move(text);
    m.action = action;
    m.submenu = std::move(submenu);
    return m;
}
Item separator() {
    Item m;
    m.separator = true;
    return m;
}
Item disabled(std::string text) {
    Item m = entry(std::move(text));
    m.disabled = true;
    return m;
}

// A separator, a disabled entry, C, D with a submenu E F, and G with action 7.
std::vector<Item> sample() {
    return {separator(), disabled("B"), entry("C"), entry("D", 0, {entry("E"), entry("F")}),
            entry("G", 7)};
}

struct MenuState : ScreenState {
    // The highlighted entry's text on the top level, "" for none.
    std::string highlighted() const {
        if (view.menus.empty()) return "";
        // The back of menus is the deepest open level, so while D's submenu is open this reads E
        // or F and not D.
        const View::OpenMenu& top = view.menus.back();
        for (const ElementPtr& c : top.root->children)
            if (c->hover) return top.itemOf(*c)->text;
        return "";
    }
    // When no entry has this text the expectation fails but the test goes on with the rectangle as
    // it was.
    Rect itemRect(std::string_view text) {
        Rect r;
        EXPECT_TRUE(view.menuItemRect(text, r)) << text;
        return r;
    }
    // Five pixels in from the corner falls well inside an item, which the sheet makes 120 by 20.
    void pointAt(std::string_view text) {
        const Rect r = itemRect(text);
        moveTo(r.x + 5, r.y + 5);
    }
};
using Menus = Screen<MenuState>;

// Each case runs on its own MenuState, not on the fixture's, so the menu id is 1 every time and no
// highlight or report carries over.
TEST_F(Menus, KeySequences) {
    struct Case {
        std::vector<int> keys;
        std::string highlighted;
        // Counts open menu levels. It is compared with the number of roots as well, since nothing
        // but menus is open in this view.
        std::size_t levels;
        std::vector<Report> reports; // menu id 1
    };
    using namespace kr::ui::vk;
    // Movement skips the separator and the disabled B and wraps at both ends: four Downs give C,
    // D, G, C and three Ups give G, D, C. Enter without a highlight leaves the menu open. Right or
    // Enter on D opens its submenu with E highlighted, and Left or Escape there closes that level
    // alone. At the top level Left does nothing, while Escape closes the menu and reports 0.
    const Case cases[] = {
        {{kDown}, "C", 1, {}},
        {{kUp}, "G", 1, {}},
        {{kDown, kDown, kDown, kDown}, "C", 1, {}},
        {{kUp, kUp, kUp}, "C", 1, {}},
        {{kDown, kEnter}, "", 0, {{1, 1, 3}}},
        {{kUp, kEnter}, "", 0, {{1, 1, 7}}},
        {{kEnter}, "", 1, {}},
        {{kDown, kDown, kRight}, "E", 2, {}},
        {{kDown, kDown, kEnter}, "E", 2, {}},
        {{kDown, kRight}, "C", 1, {}},
        {{kDown, kDown, kRight, kEscape}, "D", 1, {}},
        {{kDown, kDown, kRight, kLeft}, "D", 1, {}},
        {{kDown, kDown, kRight, kDown, kEnter}, "", 0, {{1, 1, 2}}},
        {{kDown, kDown, kRight, kUp}, "F", 2, {}},
        {{kEscape}, "", 0, {{1, 1, 0}}},
        {{kLeft}, "", 1, {}},
        {{'A', kBackspace}, "", 1, {}},
    };
    for (const Case& c : cases) {
        MenuState m;
        // The screen gets its size first because a menu is placed within it.
        m.view.layout(800, 600);
        ASSERT_EQ(m.view.popupMenu(sample(), 100, 100, 1), 1);
        m.relayout();
        for (int k : c.keys) EXPECT_TRUE(m.key(k)) << "a key never passes an open menu";
        std::string seq;
        for (int k : c.keys) seq += std::to_string(k) + " ";
        EXPECT_EQ(m.highlighted(), c.highlighted) << seq;
        EXPECT_EQ(m.view.menus.size(), c.levels) << seq;
        EXPECT_EQ(m.reports, c.reports) << seq;
        EXPECT_EQ(m.view.roots().size(), c.levels) << seq << ": closed levels leave no root";
    }
}

TEST_F(Menus, PointerArmsHighlightsOpensSubmenusAndChooses) {
    view.layout(800, 600);
    // This position is what the menu opened with x = -1 below picks up.
    moveTo(200, 150);
    ASSERT_EQ(view.popupMenu(sample(), -1, 9999, 1), 1);
    relayout();
    EXPECT_EQ(view.menus[0].root->box.x, 200) << "x = -1 opens at the pointer whatever y says";
    EXPECT_EQ(view.menus[0].root->box.y, 150);
    // C lies at y 180: the menu's 150, 4 of padding, 6 for the separator and 20 for B. The release
    // at (206, 182) is thus over a choosable entry and is ignored only because the menu is not
    // armed.
    const Rect c = itemRect("C");
    // The release of the opening click does not choose, nor one after a
    // small move; a move beyond 4 pixels arms the menu.
    send(EventType::ButtonUp, int(c.x + 2), int(c.y + 2));
    // Three pixels along each axis from the opening point leave the menu unarmed, although the
    // straight distance is about 4.2.
    moveTo(203, 153);
    send(EventType::ButtonUp, 203, 153);
    EXPECT_FALSE(view.menuState.armed);
    EXPECT_TRUE(reports.empty());
    pointAt("D");
    EXPECT_TRUE(view.menuState.armed);
    EXPECT_EQ(view.menus.size(), 2u) << "pointing at an item with a submenu opens it";
    // The submenu starts at the right edge of its parent, 120 of item plus 8 of padding, less an
    // overlap of 2: 200 + 128 - 2 = 326.
    EXPECT_EQ(view.menus[1].root->box.x, view.menus[0].root->box.x + 120 + 8 - 2);
    // Lifting the submenu by its own top padding of 4 brings E level with D.
    EXPECT_EQ(view.menus[1].root->box.y, itemRect("D").y - 4) << "its first item beside D";
    pointAt("F");
    EXPECT_EQ(highlighted(), "F");
    EXPECT_EQ(view.menus.size(), 2u);
    pointAt("B");
    EXPECT_EQ(view.menus.size(), 1u) << "another item of the level below closes the submenu";
    EXPECT_EQ(highlighted(), "") << "a disabled item is not highlighted";
    // The press on B lands inside the menu, so it does not count as a press outside and the menu
    // stays open.
    click(itemRect("B").x + 5, itemRect("B").y + 5);
    EXPECT_EQ(view.menus.size(), 1u) << "a disabled item is not chosen";
    // Pointing at D opens the submenu again, and the layout done by send gives E the box that the
    // next line needs.
    pointAt("D");
    click(itemRect("E").x + 5, itemRect("E").y + 5);
    EXPECT_EQ(reports, (std::vector<Report>{{1, 1, 1}}));
    EXPECT_TRUE(view.menus.empty());

    // A press arms a menu that was never moved over; a press outside
    // closes it, reports no choice and reaches nothing below.
    ASSERT_EQ(view.popupMenu(sample(), 300, 300, 2), 2);
    relayout();
    const Rect g = itemRect("G");
    click(g.x + 5, g.y + 5);
    // Ids run on across modules: this is the first menu of module 2, but the second opened in the
    // view.
    EXPECT_EQ(reports.back(), (Report{2, 2, 7}));
    ASSERT_EQ(view.popupMenu(sample(), 300, 300, 2), 3);
    relayout();
    // The button is never released here: the press alone closes the menu and reports 0, and the
    // true result says that the event was used.
    EXPECT_TRUE(send(EventType::ButtonDown, 5, 5, 0));
    EXPECT_EQ(reports.back(), (Report{2, 3, 0}));
    EXPECT_TRUE(view.menus.empty());
}

TEST_F(Menus, ReplacementUnloadAndTexts) {
    view.layout(800, 600);
    EXPECT_EQ(view.popupMenu({}, 10, 10, 1), 0) << "an empty list opens nothing";
    // The refused empty list took no id, so this menu is still number 1.
    EXPECT_EQ(view.popupMenu({entry("A"), separator(), entry("B", 0, {entry("X")})}, 10, 10, 1), 1);
    relayout();
    // Up with no highlight goes to the last entry, B, and Right then opens its submenu.
    key(vk::kUp);
    key(vk::kRight);
    // The texts run from the lowest level to the deepest, with "-" standing for a separator.
    EXPECT_EQ(view.menuTexts(), (std::vector<std::string>{"A", "-", "B", "X"}));
    Rect x;
    EXPECT_FALSE(view.menuItemRect("-", x)) << "a separator is no item";
    EXPECT_TRUE(view.menuItemRect("X", x));
    // The new menu belongs to module 2, but the report of 0 goes to module 1, whose menu it
    // replaced.
    EXPECT_EQ(view.popupMenu({entry("N")}, 10, 10, 2), 2);
    EXPECT_EQ(reports, (std::vector<Report>{{1, 1, 0}})) << "the replaced menu reports 0";
    EXPECT_EQ(view.menuTexts(), (std::vector<std::string>{"N"}));
    view.unloadModule(2);
    EXPECT_TRUE(view.menus.empty());
    EXPECT_EQ(reports.size(), 1u) << "unloading reports nothing";
    EXPECT_TRUE(view.roots().empty());
}

// Builds the menu levels by hand and calls placeMenu directly, so the arithmetic is checked
// without popupMenu, openCombo or any measuring of items.
TEST(MenuPlacement, Table) {
    enum class Kind { Point, Sub, Combo };
    struct Case {
        const char* name;
        Kind kind;
        float scale, W, H;
        Rect origin; // the point (x, y), the level below's root or the combo
        Rect item;   // the parent item of a submenu
        // The first pair is the size requested for the menu; the next three numbers are the
        // expected position and width.
        float w, h;
        float x, y, width;
    };
    // A menu at a point flips to the other side when it does not fit: 700 + 120 passes 800, so x
    // becomes 700 - 120 = 580, and 560 + 60 passes 600, so y becomes 500. The two margin cases
    // both end at 676 + 120 = 796, which fits at scale 1 and flips at scale 2, so the margin grows
    // with the scale. A menu larger than the screen starts at 0, 0, and fractions are rounded
    // down.
    const Case cases[] = {
        {"point fits", Kind::Point, 1, 800, 600, {100, 100}, {}, 120, 60, 100, 100, 120},
        {"right edge: to the left",
         Kind::Point,
         1,
         800,
         600,
         {700, 100},
         {},
         120,
         60,
         580,
         100,
         120},
        {"bottom: above", Kind::Point, 1, 800, 600, {100, 560}, {}, 120, 60, 100, 500, 120},
        {"margin at scale 2", Kind::Point, 2, 800, 600, {676, 100}, {}, 120, 60, 556, 100, 120},
        {"margin at scale 1", Kind::Point, 1, 800, 600, {676, 100}, {}, 120, 60, 676, 100, 120},
        {"larger than the screen", Kind::Point, 1, 100, 80, {50, 40}, {}, 120, 90, 0, 0, 120},
        {"fraction floors", Kind::Point, 1, 800, 600, {10.7f, 20.2f}, {}, 50, 50, 10, 20, 50},
        {"submenu right",
         Kind::Sub,
         1,
         800,
         600,
         {100, 100, 128, 100},
         {104, 124, 120, 20},
         128,
         60,
         226,
         120,
         128},
        {"submenu left",
         Kind::Sub,
         1,
         800,
         600,
         {600, 100, 128, 100},
         {604, 124, 120, 20},
         128,
         60,
         474,
         120,
         128},
        {"submenu up",
         Kind::Sub,
         1,
         800,
         600,
         {100, 500, 128, 100},
         {104, 570, 120, 20},
         128,
         60,
         226,
         536,
         128},
        {"combo below", Kind::Combo, 1, 800, 600, {50, 100, 150, 24}, {}, 120, 80, 50, 124, 150},
        {"combo above", Kind::Combo, 1, 800, 600, {50, 520, 150, 24}, {}, 120, 80, 50, 440, 150},
        {"combo neither: pushed up",
         Kind::Combo,
         1,
         800,
         200,
         {50, 60, 150, 24},
         {},
         120,
         180,
         50,
         20,
         150},
        {"combo right edge",
         Kind::Combo,
         1,
         800,
         600,
         {700, 100, 150, 24},
         {},
         200,
         80,
         596,
         124,
         200},
    };
    for (const Case& c : cases) {
        View view;
        view.setScale(c.scale);
        view.layout(c.W, c.H);
        // Made for every case, but linked to the menu only for the combo kind.
        Element& combo = view.addRoot(Element::make("combo"));
        combo.box = c.origin;
        std::size_t level = 0;
        // A submenu goes to x = 100 + 128 - 2 = 226. From 600 that would end at 854, so it goes
        // left, to 600 - 128 + 2 = 474. Vertically it starts at 124 - 4 = 120; an item at 570
        // would push it past the bottom, so it moves up to 536.
        if (c.kind == Kind::Sub) {
            view.menus.emplace_back();
            view.menus[0].root = &view.addRoot(Element::make("menu"));
            view.menus[0].root->box = c.origin;
            Element& item = view.menus[0].root->add(Element::make("menuitem"));
            item.box = c.item;
            level = 1;
            // Growing the vector may move its elements, so levels are reached by index and no
            // reference to one is kept across this call.
            view.menus.emplace_back();
            view.menus[1].parent = &item;
        } else {
            view.menus.emplace_back();
            view.menus[0].x = c.origin.x;
            view.menus[0].y = c.origin.y;
            // A list opens below its combo, at 100 + 24 = 124, or above it, at 520 - 80 = 440, and
            // is at least as wide as the combo: 150 rather than 120. With room on neither side it
            // moves up until its bottom meets the screen's, 200 - 180 = 20.
            if (c.kind == Kind::Combo) view.menus[0].combo = &combo;
        }
        Element& root = view.addRoot(Element::make("menu"));
        // Matches the menu padding of the fixture's sheet; the submenu cases subtract it from the
        // item's y.
        root.style.paddingTop = 4;
        view.menus[level].root = &root;
        view.placeMenu(level, c.w, c.h);
        EXPECT_EQ(root.box.x, c.x) << c.name;
        EXPECT_EQ(root.box.y, c.y) << c.name;
        EXPECT_EQ(root.box.width, c.width) << c.name;
    }
}

struct ComboState : ScreenState {
    // pick starts as the string '2', not a number, and still selects the option with value 2.
    ComboState() : ScreenState("data = { pick = '2', seen = false, mode = 'a' }") {
        open(R"(panel {
    combo#c value={pick} on:change=picked {
        label text=Pick
        option value=1 text=One
        option value=2
        option#h value=9 show={seen}
        option value=10
        option value=2a
        option value=01
        option value=1.50
        option value=x disabled
    }
    combo#off disabled value=1 {
        option value=1
    }
}
column y=200 {
    radio#ra option=a value={mode} on:change=mode
    radio#rb option=b value={mode} on:change=mode
    radio#rn option=3 value={mode}
    radio#rd option=d disabled
}
column y=300 {
    radio#other option=b value=a
})");
    }
    // Opens the combo's list and chooses the entry with that text by keys.
    void pickByKeys(std::string_view text) {
        view.openCombo(byId("c"));
        relayout();
        // The selected option is highlighted on opening and Down wraps, so 20 steps pass all seven
        // entries more than once. For a text that is not listed the loop ends on some other entry,
        // which Enter then picks, and the caller's checks fail.
        for (int guard = 0; guard < 20 && highlightedText() != text; ++guard) key(vk::kDown);
        key(vk::kEnter);
        // The pick was written to the Lua table; the refresh reads it back into the combo's value.
        view.refreshModule(1);
        relayout();
    }
    std::string highlightedText() const {
        if (view.menus.empty()) return "";
        const View::OpenMenu& m = view.menus[0];
        for (const ElementPtr& e : m.root->children)
            if (e->hover) return m.itemOf(*e)->text;
        return "";
    }
};
using Combos = Screen<ComboState>;

TEST_F(Combos, ListPicksAndWritesNumbersOnlyForTheirOwnText) {
    view.openCombo(byId("c"));
    relayout();
    EXPECT_EQ(view.menuTexts(),
              (std::vector<std::string>{"One", "2", "10", "2a", "01", "1.50", "x"}))
        << "the hidden option is not listed";
    EXPECT_EQ(highlightedText(), "2") << "the selected option is highlighted";
    EXPECT_EQ(view.menus[0].items[1].checked, 1);
    // Counting starts at 1 and includes the label: label, 1, 2, the hidden 9, then 10 as the fifth
    // child.
    EXPECT_EQ(view.menus[0].items[2].action, 5) << "positions count every child, hidden too";
    EXPECT_EQ(view.menus[0].root->box.y, byId("c").box.y + byId("c").box.height);
    key(vk::kEscape);
    EXPECT_TRUE(reports.empty()) << "a combo's list reports nothing";
    EXPECT_EQ(lua.eval("data.pick"), "2");

    struct Case {
        const char* text;
        const char* type;
        const char* stored;
    };
    // A value is stored as a number only when that number prints back as the same text. 10 does,
    // but 01 would come back as 1 and 1.50 as 1.5, so these stay strings and still match their
    // option. The rows run in order on one combo, and the last returns it to 2 for the repeated
    // pick below.
    const Case cases[] = {{"One", "number", "1"},     {"10", "number", "10"},
                          {"2a", "string", "2a"},     {"01", "string", "01"},
                          {"1.50", "string", "1.50"}, {"2", "number", "2"}};
    for (const Case& c : cases) {
        // Cleared for each row so that exactly one event per pick can be checked.
        fired.clear();
        pickByKeys(c.text);
        EXPECT_EQ(lua.eval("type(data.pick)"), c.type) << c.text;
        EXPECT_EQ(lua.eval("data.pick"), c.stored) << c.text;
        ASSERT_NE(byId("c").selectedOption(), nullptr) << c.text << " still matches an option";
        EXPECT_EQ(byId("c").selectedOption()->attribute("value"), c.stored);
        EXPECT_EQ(fired, (std::vector<std::string>{"picked"}));
    }
    fired.clear();
    pickByKeys("2");
    EXPECT_TRUE(fired.empty()) << "the selected option again changes nothing";
    view.openCombo(byId("c"));
    relayout();
    Rect x;
    ASSERT_TRUE(view.menuItemRect("x", x));
    click(x.x + 3, x.y + 3);
    EXPECT_EQ(view.menus.size(), 1u) << "a disabled option is not chosen";
    key(vk::kEscape);
    EXPECT_EQ(lua.eval("data.pick"), "2");
}

TEST_F(Combos, PressesOnCombosAndMenus) {
    const Rect c = byId("c").box;
    view.popupMenu({entry("A")}, 500, 500, 1);
    relayout();
    // The open menu takes this press although it lands on the combo, so the combo's list opens
    // only with the next click.
    click(c.x + 3, c.y + 3);
    EXPECT_EQ(reports, (std::vector<Report>{{1, 1, 0}})) << "the press only closed the menu";
    EXPECT_TRUE(view.menus.empty());
    click(c.x + 3, c.y + 3);
    ASSERT_EQ(view.menus.size(), 1u);
    EXPECT_EQ(view.menus[0].combo, &byId("c"));
    Rect ten;
    ASSERT_TRUE(view.menuItemRect("10", ten));
    // No pointer move comes before this click, so the press itself has to arm the list.
    click(ten.x + 3, ten.y + 3);
    EXPECT_EQ(lua.eval("data.pick"), "10") << "a press over the list arms it";
    const Rect off = byId("off").box;
    click(off.x + 2, off.y + 2);
    EXPECT_TRUE(view.menus.empty()) << "a disabled combo opens nothing";
    // The one report is still that of the popup menu closed at the start.
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(Combos, RadiosSetTheirGroup) {
    view.chooseRadio(byId("rb"));
    view.refreshModule(1);
    EXPECT_EQ(lua.eval("data.mode"), "b");
    // The value reaches every radio under the same parent, even rd, which is disabled and has no
    // value in the markup.
    for (const char* id : {"ra", "rb", "rn", "rd"}) EXPECT_EQ(byId(id).attribute("value"), "b");
    EXPECT_EQ(byId("other").attribute("value"), "a") << "another parent's radios are untouched";
    EXPECT_EQ(fired, (std::vector<std::string>{"mode"}));
    view.chooseRadio(byId("rb"));
    view.chooseRadio(byId("rd"));
    EXPECT_EQ(fired.size(), 1u) << "a radio already on and a disabled one do nothing";
    relayout();
    const Rect n = byId("rn").box;
    // rn has no change handler, but its bound value is written all the same, as a number because 3
    // prints back as its option text.
    click(n.x + 2, n.y + 2);
    EXPECT_EQ(lua.eval("type(data.mode)"), "number");
    EXPECT_EQ(lua.eval("data.mode"), "3");
    view.refreshModule(1);
    relayout();
    std::vector<bool> on;
    for (const char* id : {"ra", "rb", "rn"}) on.push_back(byId(id).on);
    EXPECT_EQ(on, (std::vector<bool>{false, false, true}));
}

} // namespace
