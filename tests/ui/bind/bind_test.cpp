// Screens bound to a module's data held in a real Lua table: preparation
// errors, rows and aliases against direct Lua indexing, write-back landing
// at the item's path, refreshes that change nothing, flags and classes.
#include "tests/ui/bind/lua_data.hpp"

using namespace kr::ui;
using uitest::LuaData;

namespace {

// Holds one view per test. Tests open markup, bind the module to a Lua table and then lay the view
// out, because list rows are made and filled by the layout.
struct BindTest : ::testing::Test {
    View view;
    bool open(std::string_view markup, int module = 1) {
        std::string error;
        // A failure is reported with its message here. Tests wrap the call in ASSERT_TRUE so that
        // they also stop.
        bool ok = view.openMarkup(markup, error, module);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    Element& byId(std::string_view id) {
        // The -1 does not tie the search to one module, so the same helper finds windows of module
        // 3 and of module 0.
        Element* e = view.find(id, -1);
        EXPECT_NE(e, nullptr) << id;
        return *e;
    }
    std::vector<std::string> rowTexts(Element& list, std::string_view id) {
        std::vector<std::string> out;
        for (ElementPtr& row : list.children) {
            // Hidden rows are skipped: they may still carry the texts of items they showed before.
            if (!row->shown) continue;
            for (Element* e = row.get(); e;) {
                if (e->id == id) {
                    out.push_back(e->attribute("text"));
                    break;
                }
                // Goes down through the last child, because in a tree row the first child is the
                // twisty and the label comes after it. A row where the id is not met on this way
                // adds nothing.
                e = e->children.empty() ? nullptr : e->children.back().get();
            }
        }
        return out;
    }
};

TEST_F(BindTest, PreparationErrors) {
    struct Case {
        const char* markup;
        const char* error;
    } cases[] = {
        {"list each={items as it}", "a list needs exactly one row"},
        {"list#l each={items as it} {\n a\n b\n}", "list #l needs exactly one row"},
        {"tree each={x as y} {\n a\n b\n}", "a list needs exactly one row"},
        {"list each={items as a.b} { a }", "a list needs each={path as name}"},
        {"list each={items} { a }", "a list needs each={path as name}"},
        {"list each=items { a }", "a list needs each={path as name}"},
        {"grid#g each={as it} { a }", "grid #g needs each={path as name}"},
        {"list { a }", "a list needs each={path as name}"},
        {"list each={items as it} { row { column { table } } }",
         "a list: a list cannot go inside the row of another; a grid, a column or a row with "
         "`each` "
         "can"},
        {"label text={1 +}", "line 1: label, text={1 +}: an expression ends too soon"},
        {"label#t text=\"a {b c} d\"", "line 1: label#t, text={b c}: unexpected 'c'"},
        {"label text={}", "line 1: label, text={}: an expression ends too soon"},
        {"column\nlist each={i as r} {\n\n  label show={(r}\n}",
         "line 4: label, show={(r}: '(' without ')'"},
        {"window {\n label\n}\nlist each={i as r} {\n a\n b\n}", "a list needs exactly one row"},
        {"a {", "line 1: '{' without '}'"},
    };
    for (const Case& c : cases) {
        // A new view each time, so that the check for empty roots speaks of this markup alone.
        View fresh;
        std::string error;
        EXPECT_FALSE(fresh.openMarkup(c.markup, error, 1)) << c.markup;
        EXPECT_EQ(error, c.error) << c.markup;
        EXPECT_TRUE(fresh.roots().empty()) << "nothing of a failed screen stays";
    }
    // Accepted: spaces around the path and the name, a grid inside a list's row, a broken
    // expression in carry, and a quoted text whose brace never closes.
    for (const char* fine : {"list each={ items  as  it } { a }",
                             "list each={items as it} { row { grid each={it.sub as s} { slot } } }",
                             "label tr:x=key carry={2 +} text=\"{unclosed\""}) {
        View fresh;
        std::string error;
        EXPECT_TRUE(fresh.openMarkup(fine, error, 1)) << fine << ": " << error;
    }
}

TEST_F(BindTest, RowsAndAliasesEqualLuaIndexing) {
    LuaData lua("data = { P = { {name='a'}, {name='b'}, {name='c'}, {name='d'} },"
                " G = { {name='g1', items={{n='x'},{n='y'}}}, {name='g2', items={{n='z'}}} } }");
    ASSERT_TRUE(open(
        "list#p each={P as A} row-height=20 rows=4 { row { label#n text={A.name} } }\n"
        "column#g each={G as g} y=100 {\n"
        "  column {\n"
        "    label#gn text={g.name}\n"
        "    grid#inner each={g.items as it} columns=1 { label#in text={it.n .. '/' .. g.name} }\n"
        "  }\n"
        "}"));
    view.bindModule(1, lua.resolver());
    view.layout(800, 600);
    Element& list = byId("p");
    EXPECT_EQ(rowTexts(list, "n"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Children count from 0 and Lua items from 1, hence the i - 1. Comparing with Lua's own
    // indexing keeps the expected value independent of the view's path code.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(list.children[std::size_t(i - 1)]->children[0]->attribute("text"),
                  lua.eval("data.P[" + std::to_string(i) + "].name"));
    // The order holds item numbers by position, so position 1 now shows item 4. The rows
    // themselves have not moved. Setting their index to 0, which is no item's position, makes the
    // next layout fill them again.
    list.list->rowOrder = {4, 1, 2, 3};
    for (ElementPtr& row : list.children) row->rowIndex = 0;
    view.layout(800, 600);
    EXPECT_EQ(rowTexts(list, "n").front(), lua.eval("data.P[4].name"));
    // An alias is replaced as a whole first name: A.name in the first row becomes P.4.name and A
    // alone P.4, while Ab.name merely begins with the same letter and stays as it is.
    EXPECT_EQ(View::resolvePath(*list.children[0], "A.name"), "P.4.name");
    EXPECT_EQ(View::resolvePath(*list.children[0], "Ab.name"), "Ab.name");
    EXPECT_EQ(View::resolvePath(*list.children[0], "A"), "P.4");

    Element& groups = byId("g");
    ASSERT_EQ(groups.children.size(), 2u);
    std::vector<std::string> inner;
    for (ElementPtr& group : groups.children) {
        // Child 0 is the group's label and child 1 the grid. Each cell's text joins its own item
        // with the outer alias, so the result shows that an inner row still sees the row around
        // it.
        Element& grid = *group->children[1];
        for (ElementPtr& cell : grid.children)
            if (cell->shown) inner.push_back(cell->attribute("text"));
    }
    EXPECT_EQ(inner, (std::vector<std::string>{
                         lua.eval("data.G[1].items[1].n .. '/' .. data.G[1].name"),
                         lua.eval("data.G[1].items[2].n .. '/' .. data.G[1].name"),
                         lua.eval("data.G[2].items[1].n .. '/' .. data.G[2].name")}));
}

TEST_F(BindTest, TreeRows) {
    LuaData lua("data = { T = { {name='root1'}, {name='root2'} } }");
    ASSERT_TRUE(open("tree#t each={T as node} open=expanded row-height=16 { row { label#l "
                     "text={node.name} } }"));
    Element& tree = byId("t");
    // Preparation turns a tree into a list with the class "tree". The open attribute moves into
    // the list's openField, and a twisty is put in front of the row's own content.
    EXPECT_EQ(tree.kind, "list");
    EXPECT_TRUE(tree.hasClass("tree"));
    EXPECT_FALSE(tree.has("open"));
    EXPECT_EQ(tree.list->openField, "expanded");
    EXPECT_EQ(tree.list->rowTemplate->children[0]->kind, "twisty");
    view.bindModule(1, lua.resolver());
    view.layout(800, 600);
    EXPECT_EQ(rowTexts(tree, "l"),
              (std::vector<std::string>{lua.eval("data.T[1].name"), lua.eval("data.T[2].name")}));
    // Child 1 because the twisty is child 0. The label knows its item through the row that holds
    // it.
    EXPECT_EQ(view.rowOf(*tree.children[1]->children[1]).index, 2);
}

TEST_F(BindTest, RowInputWritesAtItsItemPath) {
    LuaData lua("data = { P = { {name='a'}, {name='b'} } }");
    ASSERT_TRUE(
        open("list#p each={P as A} row-height=20 { row { input#i value={A.name} on:change=edited\n"
             " input#mixed value=\"x{A.name}\" on:change=edited } }"));
    std::vector<std::string> emitted;
    // Both hooks are set before any input changes. One records the handler names, the other stores
    // written values back into the Lua table, so that the result can be read by plain Lua
    // indexing.
    view.hooks.emit = [&](const std::string& h, Element&) { emitted.push_back(h); };
    view.hooks.written = [&](int module, const std::string& path, const View::Written& w) {
        EXPECT_EQ(module, 1);
        lua.store(path, w);
    };
    view.bindModule(1, lua.resolver());
    view.layout(800, 600);
    Element& list = byId("p");
    // The first input of the second row, so its alias stands for P.2.
    Element& input = *list.children[1]->children[0];
    ASSERT_EQ(input.attribute("value"), "b");
    std::string path;
    ASSERT_TRUE(view.boundPath(input, "value", path));
    EXPECT_EQ(path, "P.2.name");
    // Imitates typing: the new text is put in the attribute first, and inputChanged then writes it
    // to the bound path and emits the handler.
    input.attributes.set("value", "bolt");
    view.inputChanged(input);
    EXPECT_EQ(lua.eval("data.P[2].name"), "bolt");
    EXPECT_EQ(emitted, (std::vector<std::string>{"edited"}));
    Element& mixed = *list.children[0]->children[1];
    // With text around the braces there is no single path to write to, so "xzz" reaches no item
    // although the change is still announced.
    EXPECT_FALSE(view.boundPath(mixed, "value", path));
    mixed.attributes.set("value", "xzz");
    view.inputChanged(mixed);
    EXPECT_EQ(lua.eval("data.P[1].name"), "a") << "a mixed value writes nothing";
    EXPECT_EQ(emitted.size(), 2u) << "but still emits";
    // The input has no carry binding, so the path is that of its row's item.
    EXPECT_EQ(view.carryPath(input), "P.2");
    EXPECT_EQ(view.rowOf(input).path, "P");
    EXPECT_EQ(view.rowOf(input).index, 2);
}

TEST_F(BindTest, PathsForEventsAndDrags) {
    LuaData lua("data = { P = { {id=1}, {id=2}, {id=3}, {id=4} }, other = { 'x' } }");
    ASSERT_TRUE(
        open("list#p each={P as A} row-height=10 { row { slot#s carry={A.id}\n slot#plain } }\n"
             "label#free"));
    view.bindModule(1, lua.resolver());
    view.layout(800, 600);
    Element& list = byId("p");
    // Set after the layout and not followed by another, so the answers below come from looking the
    // order up at the time of asking, not from what the rows were last filled with.
    list.list->rowOrder = {4, 1, 2, 3};
    list.list->selected = 2;
    EXPECT_EQ(view.rowOf(list).path, "P");
    // The list itself answers with its selection. Selected position 2 in the order 4, 1, 2, 3 is
    // item 1.
    EXPECT_EQ(view.rowOf(list).index, 1) << "the selection through the row order";
    Element& row1 = *list.children[0];
    EXPECT_EQ(view.rowOf(*row1.children[0]).index, 4);
    EXPECT_EQ(view.carryPath(*row1.children[0]), "P.4.id") << "a carry binding through the row";
    EXPECT_EQ(view.carryPath(*row1.children[1]), "P.4") << "else the row's item";
    // Outside any row there is no item: the path is empty and the index 0, which is no Lua item.
    EXPECT_EQ(view.carryPath(byId("free")), "");
    EXPECT_EQ(view.rowOf(byId("free")).index, 0);
    std::string path;
    EXPECT_FALSE(view.boundPath(byId("free"), "text", path));
}

TEST_F(BindTest, HoverAndActiveElements) {
    ASSERT_TRUE(open("window { column#c { button#b on:enter=in on:leave=out\n label#l "
                     "on:click=go\n label#q } }"));
    std::vector<std::string> emitted;
    view.hooks.emit = [&](const std::string& h, Element& e) { emitted.push_back(h + " " + e.id); };
    // Entering emits the enter handler. Moving on to the label emits the button's leave handler
    // and clears its hover flag. The label and the last element have no such handlers, so just two
    // names are recorded.
    view.setHover(&byId("b"));
    EXPECT_TRUE(view.overActive());
    view.setHover(&byId("l"));
    EXPECT_TRUE(view.overActive()) << "an on:click handler makes it active";
    view.setHover(&byId("q"));
    EXPECT_FALSE(view.overActive());
    EXPECT_FALSE(byId("b").hover);
    EXPECT_EQ(emitted, (std::vector<std::string>{"in b", "out b"}));
    std::string error;
    // Layout clears the dirty mark, so the mark seen after loadStyle comes from the failed sheet.
    view.layout(800, 600);
    EXPECT_FALSE(view.loadStyle("label {", error, 1));
    EXPECT_TRUE(view.dirty()) << "a sheet marks the view even when it fails";
    EXPECT_EQ(error, "line 1: '{' without '}'");
}

TEST_F(BindTest, RefreshingUnchangedDataLeavesTheViewClean) {
    LuaData lua("data = { hp = 10, dead = false, name = 'Ana', items = {1, 2, 3}, pick = 3,"
                " word = 'caf\xc3\xa9' }");
    ASSERT_TRUE(
        open("window#w {\n"
             " label#a text=\"HP {hp}/{#items}\" class:low={hp < 5} show={not dead}\n"
             " label#b show=\"{dead} \"\n"
             " input#i value={word}\n"
             " list#l each={items as it} selected={pick} row-height=10 { label text={it} }\n"
             "}"));
    view.bindModule(1, lua.resolver());
    view.layout(800, 600);
    Element& a = byId("a");
    // The quoted text mixes plain characters with two expressions, and the # gives the table's
    // length: 10 and 3.
    EXPECT_EQ(a.attribute("text"), "HP 10/3");
    EXPECT_FALSE(a.hasClass("low"));
    // With a space after the braces the value is text, not a truth value: false becomes "false ",
    // which is not empty, so the label shows.
    EXPECT_TRUE(byId("b").shown) << "text 'false ' is not empty";
    // Must hold before the refresh, otherwise the next check would say nothing about it.
    ASSERT_FALSE(view.dirty());
    view.refreshModule(1);
    EXPECT_FALSE(view.dirty());
    Element& input = byId("i");
    // The end of the word: four characters, but 5 bytes, because the accented one takes two. The
    // caret counts bytes.
    input.caret = input.anchor = 5;
    // The refresh sees just the last value of word, which is 4 bytes long, so the caret moves from
    // 5 to 4. The same refresh brings hp below 5, which sets the class, and dead to true, which
    // hides the label.
    lua.run("data.hp = 3 data.dead = true data.word = 'caf\xc3\xa9s' data.word = 'cx\xc3\xa9'");
    view.refreshModule(1);
    EXPECT_TRUE(view.dirty());
    EXPECT_TRUE(a.hasClass("low"));
    EXPECT_FALSE(a.shown);
    EXPECT_EQ(input.caret, 4u) << "held inside the shorter value";
    lua.run("data.word = '\xc3\xa9\xc3\xa9'");
    // Two characters of two bytes each begin at 0 and 2. Position 3 is within the length but
    // splits the second, so the caret goes back to 2.
    input.caret = 3;
    view.refreshModule(1);
    EXPECT_EQ(input.caret, 2u) << "never inside a multi-byte character";
    Element& list = byId("l");
    list.list->selected = 3;
    // One item is left while pick in the data is still 3. The selection is cleared to 0 rather
    // than moved to the last row.
    lua.run("data.items = {1}");
    view.refreshModule(1);
    EXPECT_EQ(list.list->selected, 0) << "a selection past the end goes";
    EXPECT_EQ(list.list->length, 1);
}

TEST_F(BindTest, ModuleRootsTakeTheFilterAndUnload) {
    ASSERT_TRUE(open("window#a", 3));
    std::vector<std::int32_t> only{1};
    view.showOnlyModules(&only);
    EXPECT_FALSE(byId("a").shown);
    // Opened after the filter was set and hidden at once: the view keeps the filter and applies it
    // to new roots. The separate filterHidden flag records why the window is not shown.
    ASSERT_TRUE(open("window#b", 3));
    ASSERT_TRUE(open("window#c", 0));
    EXPECT_FALSE(byId("b").shown);
    EXPECT_TRUE(byId("b").filterHidden);
    EXPECT_TRUE(byId("c").shown) << "module 0 is never filtered";
    Element& toast = view.addRoot(Element::make("toast"));
    // The module is given after the root was added, so the filter has to be applied again to take
    // it into account.
    toast.module = -1;
    view.showOnlyModules(&only);
    EXPECT_FALSE(toast.shown) << "a toast is filtered unless -1 is let through";
    // Adding to the list is followed by another call, which is what shows the toast.
    only.push_back(-1);
    view.showOnlyModules(&only);
    EXPECT_TRUE(toast.shown);
    // A null list lifts the filter, and the windows it hid come back.
    view.showOnlyModules(nullptr);
    EXPECT_TRUE(byId("a").shown);
    EXPECT_TRUE(byId("b").shown);
    // Removes both windows of module 3 and leaves the other two roots alone.
    view.unloadModule(3);
    EXPECT_EQ(view.roots().size(), 2u) << "module 0's window and the toast stay";
    EXPECT_EQ(view.find("a", -1), nullptr);
}

} // namespace
