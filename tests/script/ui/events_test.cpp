// Element events and drops over the real view: row arguments from a click
// in a list's third row and from a selection, a closed window, handler
// lookups and their reports, map spots (floor division with negative cells),
// pan and wheel amounts, and drags between two modules' slots, out of every
// element and from the world.
#include "screen_fixture.hpp"

namespace kr::script::test {
namespace {

// Clicks and drags aim at boxes, so the elements need fixed sizes. Tests that hand their events
// straight to the host do without this sheet.
constexpr const char* kSizes = "window { width: 200; height: 200; } button { width: 60; height: "
                               "20; } slot { width: 32; height: 32; } list { height: 100; }";

TEST_F(Screens, AClickInTheThirdRowCallsTheHandlerWithItsItemAndIndex) {
    Host::Module& m =
        load("shop", {{"s.krui", "window#w x=0 y=0 { list#l each={items as it} on:select=picked {\n"
                                 "  button on:click=ui.buy text={it.name} }\n"
                                 "button#plain on:click=plain\nbutton#none on:click=nothing\n"
                                 "button#empty on:click=\"\" }"},
                      {"s.krss", kSizes},
                      {"main.lua", R"(
                     got = {}
                     ui = { buy = function(item, i) got[#got + 1] = item.name .. i end }
                     function picked(item, i) got[#got + 1] = 'picked ' .. tostring(item and item.name) .. ' ' .. tostring(i) end
                     function plain(...) got[#got + 1] = 'plain ' .. select('#', ...) end
                     kr.ui.open('s', { items = { { name = 'axe' }, { name = 'bow' }, { name = 'cap' } } })
                 )"}});
    // Boxes exist only after a layout, and the clicks below depend on them.
    layout();
    kr::ui::Element* list = byId("l", m.id);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->children.size(), 3u);
    click(*list->children[2]);
    // The third child carries the item "cap" with the index 3, since indices count from 1 as in
    // Lua. The handler is found through the dotted path ui.buy. The whole log is compared, so the
    // click on the button in the row did not run the list's own select handler as well.
    EXPECT_EQ(eval("shop", "table.concat(got, ', ')"), "cap3");
    click(*byId("plain", m.id));
    EXPECT_EQ(eval("shop", "got[#got]"), "plain 0") << "no row, no map: no arguments";
    host->elementEvent("picked", *list);
    EXPECT_EQ(eval("shop", "got[#got]"), "picked nil nil") << "no selected row";
    // The row number counts from 1 here too: 2 picks "bow", the second item.
    view.selectRow(*list, 2, kr::ui::View::RowPick::Click);
    EXPECT_EQ(eval("shop", "got[#got]"), "picked bow 2") << "a list gives its selected row";
    click(*byId("none", m.id));
    click(*byId("empty", m.id));
    // Two clicks, one report: a name that leads to no function is reported once, while an empty
    // handler name counts as no handler and stays silent.
    EXPECT_EQ(lines, std::vector<std::string>{"[shop] error: the screen asks for 'nothing', "
                                              "which is not a function of the module"});
}

TEST_F(Screens, AClosedWindowCallsOnCloseWithItsIdOrNothing) {
    Host::Module& a =
        load("a", {{"s.krui", "window#w { }"},
                   {"main.lua", "function onClose(id) closed = id end kr.ui.open('s')"}});
    Host::Module& b = load("b", {{"s.krui", "window#v { }"}, {"main.lua", "kr.ui.open('s')"}});
    host->elementEvent("window:close", *byId("w", a.id));
    // Module b has no onClose. Unlike a missing click handler, that is no error, so no line is
    // written.
    host->elementEvent("window:close", *byId("v", b.id));
    EXPECT_EQ(eval("a", "closed"), "w");
    EXPECT_TRUE(lines.empty());
    // This element belongs to no module, so there is nobody to look the handler up in.
    auto own = kr::ui::Element::make("button");
    host->elementEvent("anything", *own); // the interface's own: nothing
    EXPECT_TRUE(lines.empty());
}

TEST_F(Screens, MapElementsGiveSpotsPanAndWheelAmounts) {
    Host::Module& m = load(
        "map", {{"s.krui", "window { minimap#mini on:click=spot\n"
                           "worldmap#world zoom=0.25 on:click=spot on:pan=both on:wheel=both }"},
                {"main.lua", R"(
                    function spot(...) args = {...} end
                    function both(...) args = {...} end
                    function show() local out = {}
                        for _, v in ipairs(args) do
                            out[#out + 1] = type(v) == 'table' and (v.x .. ',' .. v.y .. ',' .. v.z .. (v.mark and ('#' .. v.mark) or '')) or tostring(v)
                        end
                        return table.concat(out, ' ') end
                    kr.ui.open('s')
                )"}});
    kr::ui::Element& mini = *byId("mini", m.id);
    kr::ui::Element& world = *byId("world", m.id);
    host->elementEvent("spot", mini);
    EXPECT_EQ(eval("map", "show()"), "") << "no spot hook: no spot";
    mini.map.wheelSteps = -2;
    mini.attributes.set("on:wheel", "spot");
    std::int32_t cx = 0, cy = 0;
    host->minimapSpot = [&](const kr::ui::Element&, std::int32_t& x, std::int32_t& y,
                            std::int32_t& z) {
        // The centre is captured by reference, so each case moves the map by assigning cx and cy.
        // The floor stays at 7.
        x = cx, y = cy, z = 7;
        return true;
    };
    host->minimapMark = [](const kr::ui::Element&, std::int32_t x, std::int32_t, std::int32_t) {
        // Zero means no mark. In Lua 0 counts as true, so the missing '#' in the other results
        // shows that the field is left out rather than set to 0.
        return x == 106 ? 9 : 0;
    };
    EXPECT_EQ(run("map", "args = {}"), "");
    // The wheel name is blanked for now, but wheelSteps stays at -2 for the last check of this
    // test.
    mini.attributes.set("on:wheel", "");
    // tiles per cell, centre, cell offset, expected (Python's // for the floor)
    struct Case {
        const char* zoom;
        std::int32_t centre, offset, expected;
    } cases[] = {
        {"1", 101, 1, 102},   {"0.25", 101, 1, 106}, {"0.25", -5, 0, -6},
        {"0.25", -4, -1, -6}, {"0.5", -7, 2, -3},    {"0.125", -1, -1, -12},
    };
    // A cell covers 1 / zoom tiles. The centre is floored to its cell, the offset is added, and
    // the spot is the middle of that cell. Zoom 0.25, centre 101, offset 1: floor(101 / 4) = 25,
    // plus 1 is 26, times 4 is 104, plus 2 is 106. For centre -5 and offset 0 the floor is -2, so
    // -8 + 2 = -6; rounding toward zero would give -2.
    for (const Case& c : cases) {
        world.attributes.set("zoom", c.zoom);
        world.attributes.set("on:wheel", "");
        world.attributes.set("on:pan", "");
        cx = c.centre, cy = c.centre;
        world.map.cellX = c.offset, world.map.cellY = c.offset;
        host->elementEvent("spot", world);
        std::string want = std::to_string(c.expected) + "," + std::to_string(c.expected) + ",7" +
                           (c.expected == 106 ? "#9" : "");
        EXPECT_EQ(eval("map", "show()"), want) << c.zoom << " " << c.centre << " " << c.offset;
    }
    world.attributes.set("on:pan", "both");
    world.attributes.set("on:wheel", "both");
    // One function serves pan and wheel, and the event carries only its name, so the host compares
    // that name with the element's attributes. Pan comes first: the handler gets 3 and -2, and the
    // 5 wheel steps are not passed.
    world.map.panX = 3, world.map.panY = -2, world.map.wheelSteps = 5;
    host->elementEvent("both", world);
    EXPECT_EQ(eval("map", "show()"), "3 -2") << "the pan name matches first";
    // Click and wheel now name the same function, and the wheel is matched before the click.
    mini.attributes.set("on:wheel", "spot");
    host->elementEvent("spot", mini);
    EXPECT_EQ(eval("map", "show()"), "-2") << "a wheel amount, no spot";
}

TEST_F(Screens, ADragBetweenModulesHandsOverAPlainCopy) {
    Host::Module& a =
        load("a", {{"s.krui", "window#wa x=10 y=10 { slot#s item=5 count=3 carry={bag.sword} "
                              "on:dropout=out }"},
                   {"s.krss", kSizes},
                   {"main.lua", R"(
                  function out(d, x, y) dropped = d.slot .. ' ' .. d.module .. ' ' .. x .. ',' .. y end
                  kr.ui.open('s', { bag = { sword = { name = 'blade', hits = { 1, 2 } } } })
              )"}});
    Host::Module& b =
        load("b", {{"s.krui", "window#wb x=300 y=10 { slot#t on:drop=took carry={mine} }"},
                   {"main.lua", R"(
                  function took(d, carried, index) kept = d here = carried idx = index end
                  kr.ui.open('s', { mine = { label = 'own' } })
              )"}});
    layout();
    kr::ui::Element& s = *byId("s", a.id);
    kr::ui::Element& t = *byId("t", b.id);
    // Both points lie 5 units inside their slots, clear of the edges.
    drag(s.box.x + 5, s.box.y + 5, t.box.x + 5, t.box.y + 5);
    EXPECT_EQ(eval("b", "kept and kept.module"), "a");
    // Item, count and slot id describe the source, while the second handler argument is what the
    // target itself carries.
    EXPECT_EQ(eval("b", "kept.item .. ' ' .. kept.count .. ' ' .. kept.slot"), "5 3 s");
    // The target's slot is not in a list row and neither is the source, so both indices are nil.
    EXPECT_EQ(eval("b", "here.label .. ' ' .. tostring(idx) .. ' ' .. tostring(kept.index)"),
              "own nil nil");
    // The source is unloaded before its data is read, so a value that still led into its model
    // could not pass for a copy.
    host->unloadModule("a");
    EXPECT_EQ(eval("b", "kept.data.name .. #kept.data.hits"), "blade2") << "B keeps its copy";
    EXPECT_EQ(eval("b", "getmetatable(kept.data)"), "nil") << "a plain table, not a proxy";

    // The new window takes the place where a's window stood. Its slot has an item but no carry, so
    // the dropped data is nil.
    Host::Module& c = load("c", {{"s.krui", "window#wc x=10 y=10 { slot#s item=2 on:dropout=out }"},
                                 {"s.krss", kSizes},
                                 {"main.lua", R"(
        function out(d, x, y) dropped = d.slot .. ' ' .. d.module .. ' ' .. x .. ',' .. y .. ' ' .. tostring(d.data) end
        kr.ui.open('s') )"}});
    layout();
    kr::ui::Element& cs = *byId("s", c.id);
    // The point 600,400 lies outside both windows, which makes this a dropout: the source's own
    // handler runs, with the pointer position as its arguments.
    drag(cs.box.x + 5, cs.box.y + 5, 600, 400);
    EXPECT_EQ(eval("c", "dropped"), "s c 600,400 nil");

    // A drop from the world has no source element. The type and count of the table become item and
    // count, the table itself arrives as data, and slot and module are empty texts; nil there
    // would make the Lua concatenation below fail.
    Ref stack = host->engine().newTable();
    host->engine().set(stack, "type", Value(3031));
    host->engine().set(stack, "count", Value(12));
    host->dropFromWorld(stack, t);
    EXPECT_EQ(eval("b", "kept.item .. ' ' .. kept.count .. ' [' .. kept.slot .. kept.module .. ']' "
                        ".. kept.data.type"),
              "3031 12 []3031");
    auto plain = kr::ui::Element::make("slot");
    plain->module = b.id;
    host->dropFromWorld(stack, *plain); // no on:drop: nothing
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

} // namespace
} // namespace kr::script::test
