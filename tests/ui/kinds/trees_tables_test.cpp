// Trees over nested data in a real Lua table (pre-order rows, keys and the
// open map, limits, twisties, keys, the selection following its key) and
// tables (expansion and its errors, the cell order, header clicks, a bound
// sort written back, the selection kept, the header lined up).
#include "tests/ui/kinds/kinds_fixture.hpp"

using namespace kr::ui;
using uitest::Screen;
using uitest::ScreenState;

namespace {

// Covers an open branch holding a closed one, an item with an empty key and an empty child list,
// and a closed branch at the top level.
constexpr const char* kQuests = R"(data = { quests = {
    { id = 'a', title = 'A', open = true, steps = {
        { id = 'a1', title = 'A1' },
        { id = 'a2', title = 'A2', steps = { { id = 'x', title = 'X' } } } } },
    { id = '', title = 'B', steps = {} },
    { id = 'c', title = 'C', steps = { { id = 'c1', title = 'C1' } } },
} })";

struct TreeState : ScreenState {
    TreeState() : ScreenState(kQuests) {
        // The row template names no twisty, yet the tree puts one first in each row, where
        // twistyOf looks for it.
        open(
            R"(tree#t each={quests as q} children=steps key=id indent=14 on:toggle=toggled on:select=picked {
    row {
        label text={q.title}
    }
})");
    }
    Element& tree() { return byId("t"); }
    ListState& state() { return *tree().list; }
    // Each row as "path.index depth flags key": b branch, o open.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const TreeRow& r : state().treeRows)
            out.push_back(r.path + "." + std::to_string(r.index) + " " + std::to_string(r.depth) +
                          (r.branch ? " b" : " -") + (r.open ? "o " : "- ") + r.key);
        return out;
    }
    std::string selectedKey() {
        // selected counts rows from 1, hence the subtraction; a value below 1 means that nothing
        // is selected.
        const ListState& l = state();
        return l.selected >= 1 ? l.treeRows[std::size_t(l.selected) - 1].key : "";
    }
    // Searches the row elements that exist, not the rows in the data, so a row without an element
    // gives null.
    Element* twistyOf(std::int32_t row) {
        for (ElementPtr& r : tree().children)
            if (r->rowIndex == row) return r->children.front().get();
        return nullptr;
    }
};
using Trees = Screen<TreeState>;

using Rows = std::vector<std::string>;

TEST_F(Trees, PreOrderKeysOpenMapAndSelection) {
    EXPECT_EQ(rows(),
              (Rows{"quests.1 0 bo a", "quests.1.steps.1 1 -- a1", "quests.1.steps.2 1 b- a2",
                    "quests.2 0 -- quests.2", "quests.3 0 b- c"}))
        << "an empty child list is a leaf; an empty key falls back to the path";
    EXPECT_TRUE(tree().is("list") && tree().hasClass("tree") && !tree().has("open"));
    // Row 5 is c. Opening a2 in row 3 inserts x above it and moves c to row 6; closing a then
    // removes a1, a2 and x, which leaves c in row 3.
    view.selectRow(tree(), 5, View::RowPick::Click);
    view.toggleTreeRow(tree(), 3, View::TreeToggle::Toggle);
    EXPECT_EQ(rows()[3], "quests.1.steps.2.steps.1 2 -- x");
    EXPECT_EQ(selectedKey(), "c") << "the selection follows its key";
    EXPECT_EQ(state().selected, 6);
    view.toggleTreeRow(tree(), 1, View::TreeToggle::Close);
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(state().selected, 3);
    // a is already closed and row 2 is a leaf, so neither call adds an event to the two toggles
    // before.
    view.toggleTreeRow(tree(), 1, View::TreeToggle::Close);
    view.toggleTreeRow(tree(), 2, View::TreeToggle::Toggle);
    EXPECT_EQ(fired, (Rows{"picked", "toggled", "toggled"}))
        << "no event for a state already held or a leaf";

    // States chosen by key survive data changes and wait for their key.
    EXPECT_TRUE(view.setTreeOpen("t", 1, "z", true));
    EXPECT_FALSE(view.setTreeOpen("nope", 1, "z", true));
    EXPECT_EQ(rows().size(), 3u);
    // The new item arrives already open through the state set above, so its child is the last row;
    // having no id, the child takes its path as key.
    lua.run("data.quests[4] = { id = 'z', title = 'Z', steps = { { title = 'Z1' } } }");
    view.refreshModule(1);
    EXPECT_EQ(rows().back(), "quests.4.steps.1 1 -- quests.4.steps.1");
    // Clears the dirty flag left by the new rows, so the check at the end sees only what the
    // renamed key does.
    relayout();
    EXPECT_FALSE(view.dirty());
    lua.run("data.quests[3].id = 'c-renamed'");
    // flattenTree is called directly for its result, which tells whether the rows changed in a way
    // that needs new layout. The refresh below must come to the same answer.
    EXPECT_FALSE(view.flattenTree(tree(), lua.resolver())) << "only a key text changed";
    view.refreshModule(1);
    EXPECT_FALSE(view.dirty()) << "unchanged rows need no layout";
}

TEST_F(Trees, KeysAndTwisties) {
    // Arrow keys act on the focused element, so the tree takes the focus before any key is sent.
    view.setFocus(&tree());
    using kr::ui::vk::kLeft, kr::ui::vk::kRight;
    view.selectRow(tree(), 1, View::RowPick::Click);
    EXPECT_TRUE(key(kRight));
    EXPECT_EQ(selectedKey(), "a1") << "Right on an open branch goes to its first child";
    EXPECT_TRUE(key(kRight));
    EXPECT_EQ(selectedKey(), "a1") << "Right on a leaf does nothing";
    EXPECT_TRUE(key(kLeft));
    EXPECT_EQ(selectedKey(), "a") << "Left on a closed row goes to its parent";
    EXPECT_TRUE(key(kLeft));
    EXPECT_EQ(rows().size(), 3u) << "Left on an open row closes it";
    EXPECT_TRUE(key(kLeft));
    EXPECT_EQ(selectedKey(), "a") << "at depth 0 nothing, but the key is used";
    EXPECT_TRUE(key(kRight));
    EXPECT_EQ(rows().size(), 5u) << "Right on a closed branch opens it";
    // Two Downs lead from a over a1 to a2; Right then opens a2 but leaves the selection on it, so
    // x is the sixth row.
    key(kr::ui::vk::kDown);
    key(kr::ui::vk::kDown);
    key(kRight);
    EXPECT_EQ(selectedKey(), "a2");
    EXPECT_EQ(rows().size(), 6u);
    relayout();

    struct Case {
        std::int32_t row;
        const char *width, *depth, *branch; // nullptr: no branch attribute
    };
    // The width is 16 plus 14 for each depth: 16, 30 and 44. Leaves carry no branch attribute at
    // all, as a1 in row 2 and x in row 4 show.
    const Case cases[] = {{1, "16", "0", "open"},
                          {2, "30", "1", nullptr},
                          {3, "30", "1", "open"},
                          {4, "44", "2", nullptr},
                          {6, "16", "0", "closed"}};
    for (const Case& c : cases) {
        Element* t = twistyOf(c.row);
        ASSERT_NE(t, nullptr) << c.row;
        EXPECT_EQ(t->attribute("width"), c.width) << c.row;
        EXPECT_EQ(t->attribute("depth"), c.depth) << c.row;
        EXPECT_EQ(t->attribute("indent"), "14") << c.row;
        EXPECT_EQ(t->has("branch"), c.branch != nullptr) << c.row;
        if (c.branch) {
            EXPECT_EQ(t->attribute("branch"), c.branch) << c.row;
        }
    }
    // An empty list state has no row 3, so the branch set by hand must be removed and the width
    // falls back to that of depth 0.
    ListState outside;
    Element row;
    row.add(Element::make("twisty")).attributes.set("branch", "open");
    view.fillTwisty(row, outside, 3, 16);
    EXPECT_FALSE(row.children[0]->has("branch")) << "a row outside the rows";
    EXPECT_EQ(row.children[0]->attribute("width"), "16");

    // A press on a branch's twisty selects its row and toggles it.
    const Rect box = twistyOf(6)->box;
    // Row 6 is c, still closed. The click selects it first and then opens it, which adds c1 as the
    // seventh row.
    fired.clear();
    click(box.x + 1, box.y + 1);
    EXPECT_EQ(selectedKey(), "c");
    EXPECT_EQ(rows().size(), 7u);
    EXPECT_EQ(fired, (Rows{"picked", "toggled"}));
}

TEST(TreeLimits, DepthAndRows) {
    // The script nests 41 open items in a chain, more than the 32 levels kept, and makes 100,010
    // top-level items, more than the 100,000 rows kept. The markup names no children field, so the
    // tree uses items.
    ScreenState s(R"(data = { deep = {}, many = {} }
local t = { title = '0' }
data.deep[1] = t
for i = 1, 40 do
    local c = { title = tostring(i), open = true }
    t.items = { c }
    t.open = true
    t = c
end
for i = 1, 100010 do data.many[i] = { items = (i == 5) and { {} } or nil, open = true } end)");
    s.open("tree#d each={deep as n} {\n row\n}\ntree#m each={many as n} {\n row\n}");
    const ListState& d = *s.byId("d").list;
    // Depth counts from 0, so 32 levels end at depth 31. The item there has a child in the data,
    // but its row is a leaf because it could not be opened any further.
    ASSERT_EQ(d.treeRows.size(), 32u) << "32 levels";
    EXPECT_EQ(d.treeRows.back().depth, 31);
    EXPECT_FALSE(d.treeRows.back().branch) << "no branch at depth 31";
    EXPECT_TRUE(d.treeRows[30].branch);
    const ListState& m = *s.byId("m").list;
    EXPECT_EQ(m.treeRows.size(), 100000u);
    EXPECT_EQ(m.length, 100000);
    // treeRows counts from 0: items 1 to 5 fill places 0 to 4, and the child takes place 5. It
    // uses up one row of the limit, too.
    EXPECT_EQ(m.treeRows[5].depth, 1) << "the child of item 5 follows it";
}

// The indent is cut to a whole number held in the integer range, so an
// indent far beyond it reaches no cast.
TEST(TreeLimits, IndentBeyondTheIntegerRange) {
    struct Case {
        const char* indent;
        // The first two values end at the limits of a 32-bit integer; 14.9 loses its fraction and
        // is not rounded up to 15.
        const char* kept;
    } cases[] = {{"1e30", "2147483647"}, {"-1e30", "-2147483648"}, {"14.9", "14"}};
    for (const Case& c : cases) {
        ScreenState s("data = { items = { { title = 'a', open = true, items = { {} } } } }");
        s.open(std::string("tree#t each={items as n} indent=") + c.indent +
               " {\n row {\n twisty\n }\n}");
        // Row 2 is the child of the open item, so its twisty is one at depth 1, where the indent
        // counts.
        Element& second = *s.byId("t").children[1];
        EXPECT_EQ(second.children.front()->attribute("indent"), c.kept) << c.indent;
    }
}

TEST(TableExpansion, Errors) {
    struct Case {
        const char* markup;
        const char* error;
    };
    // The message names the table by its id when it has one. The last table has a valid column, as
    // its cell needs no field, and so gets as far as the general rule for lists.
    const Case cases[] = {
        {"table#bag each={items as it}", "table #bag needs at least one column"},
        {"table#bag each={items as it} {\n column field=a\n row\n}",
         "table #bag: its children are columns (found row)"},
        {"table each={items as it} {\n column {\n label\n label\n }\n}",
         "table: a column has one cell (or none, to show its field)"},
        {"table each={items} {\n column field=a\n}",
         "table: a column without a cell needs a field (and the table each={path as name})"},
        {"table each={items as it} {\n column title=T\n}",
         "table: a column without a cell needs a field (and the table each={path as name})"},
        {"table {\n column {\n button\n }\n}", "a list needs each={path as name}"},
    };
    for (const Case& c : cases) {
        ScreenState s;
        EXPECT_EQ(s.refuse(c.markup), c.error) << c.markup;
        // A refused markup must leave no half-built root behind.
        EXPECT_TRUE(s.view.roots().empty());
    }
}

TEST(CellOrder, Table) {
    struct Case {
        const char *a, *b;
        // Both false means that the two cells tie, in which case the sort keeps the order of the
        // data.
        bool less, greater; // cellLess(a, b), cellLess(b, a)
    };
    // Numbers come before text, so 10 precedes abc and the empty string follows 7. A leading space
    // still makes a number, but a trailing one makes text: 5 with a space after it sorts behind
    // 100. Nan is plain text. Text ignores the case of ASCII letters, a prefix comes first, and
    // the accented letter sorts after z.
    const Case cases[] = {
        {"9", "10", true, false},         {"10", "abc", true, false},
        {"Apple", "apple", false, false}, {"apple", "banana", true, false},
        {" 5", "5", false, false},        {"5 ", "100", false, true},
        {"", "7", false, true},           {"", "a", true, false},
        {"", "", false, false},           {"Nan", "1", false, true},
        {"Nan", "nan", false, false},     {"Nan", "Nao", true, false},
        {"inf", "1e300", false, true},    {"0x10", "9", false, true},
        {"-1", "2", true, false},         {"1e2", "99", false, true},
        {"ab", "abc", true, false},       {"Z", "a", false, true},
        {"1.5", "1.50", false, false},    {"\xC3\xA9", "z", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cellLess(c.a, c.b), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
        EXPECT_EQ(cellLess(c.b, c.a), c.greater) << '"' << c.b << "\" < \"" << c.a << '"';
    }
}

struct TableState : ScreenState {
    TableState()
        : ScreenState(R"(data = { sort = '', items = {
            { name = 'pear', count = 10 }, { name = 'Apple', count = 9 },
            { name = 'fig', count = 'abc' }, { name = 'apple', count = 10 } } })") {
        // Both sort and the cells are bound, so a header click has to write data.sort for the
        // order to last through a refresh.
        open(R"(table#bag each={items as it} sort={sort} on:sort=sorted on:select=picked {
    column#n title=Name field=name grow=1
    column#c title=Count field=count width=60 align=right tooltip=how
    column title=Use nosort {
        button text=Use
    }
})");
    }
    Element& table() { return byId("bag"); }
    Element& body() { return *table().firstList(); }
    // The table has two children: the header row, used here, and then the list with the data rows.
    Element& header(std::size_t i) { return *table().children[0]->children[i]; }
    std::vector<std::int32_t> order() { return body().list->rowOrder; }
};
using Tables = Screen<TableState>;

TEST_F(Tables, ExpansionClicksBoundSortSelectionAndHeader) {
    ASSERT_EQ(table().children.size(), 2u);
    const Element& head = *table().children[0];
    EXPECT_TRUE(head.is("row") && head.hasClass("thead"));
    EXPECT_EQ(header(0).attribute("text"), "Name");
    EXPECT_EQ(header(0).id, "n");
    EXPECT_EQ(header(1).attribute("text-align"), "right");
    EXPECT_EQ(header(1).attribute("width"), "60");
    // Text, width and alignment are set on the header, but the tooltip goes to the cells below it.
    EXPECT_FALSE(header(1).has("tooltip"));
    // Without a field a header has nothing to sort by, which is how nosort takes effect.
    EXPECT_FALSE(header(2).has("field")) << "nosort";
    // The repetition belongs to the inner list; on the table itself it would repeat the header as
    // well.
    EXPECT_FALSE(table().has("each"));
    const Element& cell = *body().list->rowTemplate->children[1];
    EXPECT_EQ(cell.attribute("text"), "{it.count}");
    EXPECT_TRUE(cell.hasClass("td"));
    EXPECT_EQ(cell.attribute("tooltip"), "how");

    // An empty order means that the rows follow the data.
    EXPECT_TRUE(order().empty());
    view.selectRow(body(), 2, View::RowPick::Click); // Apple
    using O = std::vector<std::int32_t>;
    // The first click on a column sorts ascending and the next one reverses it. By count the items
    // are 9, 10, 10, abc, giving 2, 1, 4, 3. Descending gives 3, 1, 4, 2: items 1 and 4 tie and
    // keep their data order in both directions. By name, Apple and apple tie ahead of fig and
    // pear. The selected number is a row, so it changes while Apple remains selected.
    const struct {
        std::size_t column;
        const char* sort;
        O order;
        std::int32_t selected;
    } clicks[] = {{1, "count", {2, 1, 4, 3}, 1},
                  {1, "-count", {3, 1, 4, 2}, 4},
                  {1, "count", {2, 1, 4, 3}, 1},
                  {0, "name", {2, 4, 3, 1}, 1},
                  {2, "name", {2, 4, 3, 1}, 1}};
    for (const auto& c : clicks) {
        const Rect b = header(c.column).box;
        click(b.x + 2, b.y + 2);
        EXPECT_EQ(lua.eval("data.sort"), c.sort);
        EXPECT_EQ(order(), c.order) << c.sort;
        EXPECT_EQ(body().list->selected, c.selected) << "the selected item stays selected";
        // Reads the sort back from Lua; had the click not written it, the old value would undo the
        // new order here.
        view.refreshModule(1);
        EXPECT_EQ(order(), c.order) << "the bound sort survives the refresh";
    }
    EXPECT_EQ(std::count(fired.begin(), fired.end(), "sorted"), 4) << "nosort does nothing";
    // The sort is still by name, and aa comes before Apple, so item 5 moves to the front.
    lua.run("data.items[5] = { name = 'aa', count = 1 }");
    view.refreshModule(1);
    EXPECT_EQ(order(), (O{5, 2, 4, 3, 1})) << "the order follows changed data";
    lua.run("data.sort = ''");
    view.refreshModule(1);
    EXPECT_TRUE(order().empty()) << "an empty sort restores the data's order";

    relayout();
    const Element* row = nullptr;
    // The list may hold elements that are not on show, whose boxes say nothing about the columns,
    // so the first shown row is taken.
    for (const ElementPtr& r : body().children)
        if (r->shown && r->rowIndex > 0) {
            row = r.get();
            break;
        }
    ASSERT_NE(row, nullptr);
    // Header and row are laid out separately, so the growing Name column must come out equally
    // wide in both for the later ones to line up.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(header(i).box.x, row->children[i]->box.x) << i;
        EXPECT_EQ(header(i).box.width, row->children[i]->box.width) << i;
    }
}

} // namespace
