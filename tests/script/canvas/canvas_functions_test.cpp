// kr.ui.draw, kr.ui.globe and kr.ui.globeSpot over a real headless view: the
// faults of shape lists in their order, the records handed to canvases and
// globes, the shape cap, and the moves, veil, weather and state of globes.
#include "tests/script/host_fixture.hpp"
#include "ui/canvas_shape.hpp"
#include "ui/globe.hpp"
#include "ui/view.hpp"

#include <optional>

namespace kr::script::test {
namespace {

// Calls kr.ui.draw, kr.ui.globe and kr.ui.globeSpot from Lua chunks and compares the text that
// comes back, and the state left in the C++ elements, with what is expected. The fixture loads one
// module and opens a window with a canvas, a globe and a label under that module's id. `run`
// evaluates an expression inside the module, and `element` reaches the same screen from the C++
// side, so a test draws through one and inspects through the other. The Lua helper `try` turns a
// call into 'ok' or its bare error message, which lets faults be compared as plain strings.
struct Drawing : ::testing::Test {
    TempFolder root;
    kr::ui::View view;
    // Built from `view`, so it has to be declared after it; members are destroyed in reverse
    // order, and the host goes before the view it was given.
    std::optional<Host> host{std::in_place, view};
    std::int32_t id = 0;

    Drawing() {
        kw::Plain none;
        // The gsub cuts a leading "chunk:line: " from the message, so the expected texts don't
        // depend on where the Lua code stands. The parentheses around it drop gsub's second
        // result, the count of replacements.
        writeFile(root.path / "m" / "main.lua",
                  "function try(f, ...) local ok, e = pcall(f, ...) "
                  "return ok and 'ok' or (tostring(e):gsub('^[^:]*:%d+: ', '')) end\n");
        std::string error;
        EXPECT_TRUE(host->addModule((root.path / "m").string(), error) &&
                    host->loadWith("m", error))
            << error;
        // The id exists once the module is loaded, and openMarkup needs it to tie the window to
        // the module, so the order is load, id, markup.
        id = host->moduleId("m");
        EXPECT_TRUE(view.openMarkup("window#w { canvas#c { } globe#g { } label#l { } }", error, id))
            << error;
    }
    // Runs a chunk in the module and gives the global `out` as text.
    std::string run(const std::string& code) {
        std::string error;
        Ref env = host->module("m")->environment;
        // The code is pasted behind "out = ", so it has to be an expression; statements are
        // wrapped as (function() ... end)(). Of several results just the first is kept, which is
        // why some tests count them with select('#', ...). A chunk that fails comes back as
        // "error: ..." and so shows up in the comparison.
        if (!host->engine().run(env, "out = " + code, "t", error)) return "error: " + error;
        return host->engine().getPath(env, "out").text();
    }
    // The result of find is dereferenced at once, so the name must be one from the fixture's
    // markup: w, c, g or l.
    kr::ui::Element& element(const char* name) { return *view.find(name, id); }
};

TEST_F(Drawing, FaultsOfShapeLists) {
    const std::string usage = "kr.ui.draw(id, { { \"rect\", x, y, w, h, \"#rrggbb\" }, ... })";
    // Shapes are numbered from 1 and kinds are case-sensitive: a good 'rect' followed by 'Rect' is
    // reported as shape 2. For a globe, a known field with a value of the wrong type, such as from
    // = 'x', gets the same message as an unknown field like 'wide'.
    struct Case {
        std::string call, text;
    } cases[] = {
        {"try(kr.ui.draw, '', {})", usage},
        {"try(kr.ui.draw, 'c', 5)", usage},
        {"try(kr.ui.draw, 'c', { { 'rect', 1, 2, 3, 4, '#fff', print } })",
         "kr.ui.draw: field '1.7' is a function, which cannot be copied"},
        {"try(kr.ui.draw, 'c', { 5 })", "kr.ui.draw: shape 1 is not a table"},
        {"try(kr.ui.draw, 'c', { { 'rect', 1, 2, 3, 4, '#ffffff' }, { 'Rect' } })",
         "kr.ui.draw: shape 2: no shape 'Rect' (rect, line, path, circle, ring, arc, text, image, "
         "creature)"},
        {"try(kr.ui.draw, 'c', { { 'rect', 1, 2, 3, '#ffffff' } })",
         "kr.ui.draw: shape 1 (rect) wants 4 numbers before its colour"},
        {"try(kr.ui.draw, 'c', { { 'arc', 1, 2, 3, 4, 'x', '#ffffff' } })",
         "kr.ui.draw: shape 1 (arc) wants 5 numbers before its colour"},
        {"try(kr.ui.draw, 'c', { { 'rect', 1, 2, 3, 4 } })",
         "kr.ui.draw: shape 1: '' is not a colour"},
        {"try(kr.ui.draw, 'c', { { 'rect', 1, 2, 3, 4, 16711680 } })",
         "kr.ui.draw: shape 1: '16711680' is not a colour"},
        {"try(kr.ui.draw, 'c', { { 'text', 1, 2, 'hi', '$nothing' } })",
         "kr.ui.draw: shape 1: '$nothing' is not a colour"},
        {"try(kr.ui.draw, 'g', { { 'circle', 1, 2, 3, '#ffffff', wide = 2 } })",
         "kr.ui.draw: shape 1 (circle): 'wide' is nothing a shape of a globe has"},
        {"try(kr.ui.draw, 'g', { { 'circle', 1, 2, 3, '#ffffff', from = 'x' } })",
         "kr.ui.draw: shape 1 (circle): 'from' is nothing a shape of a globe has"},
        {"try(kr.ui.draw, 'g', { { 'circle', 1, 2, 3, '#ffffff', edge = 'red' } })",
         "kr.ui.draw: shape 1 (circle): 'edge' is nothing a shape of a globe has"},
        // A label is no canvas, found only once every shape passed.
        {"try(kr.ui.draw, 'l', { { 'rect', 1, 2, 3 } })",
         "kr.ui.draw: shape 1 (rect) wants 4 numbers before its colour"},
        {"try(kr.ui.draw, 'l', {})", "kr.ui.draw: no canvas 'l' in the module's screens"},
        {"try(kr.ui.draw, 'none', {})", "kr.ui.draw: no canvas 'none' in the module's screens"},
    };
    // One valid line is drawn first, so that the size check after the loop can tell an untouched
    // list from one that a failing call emptied or replaced.
    ASSERT_EQ(run("try(kr.ui.draw, 'c', { { 'line', 0, 0, 5, 5, '#ffffff' } })"), "ok");
    for (const Case& c : cases) EXPECT_EQ(run(c.call), c.text) << c.call;
    EXPECT_EQ(element("c").shapes.size(), 1u); // no failing call changed the shapes
}

// Tables that are no plain lists of plain shapes give what their copies
// give: items sorted into place, dropped past a gap, cycles and functions
// in ignored fields refused, deep tables copied.
TEST_F(Drawing, UnusualTablesReadAsTheirCopies) {
    // A gap costs the whole list and not just the item behind it: items 1 to 6 with a [9] read as
    // a shape of kind '', and { s, s, [4] = s } draws 0 shapes, not 2. Using one table twice is no
    // cycle and draws 2. A field that cannot be copied is reported before a malformed shape: '2.f'
    // wins although shape 1 lacks a number.
    struct Case {
        std::string list, result;
        std::size_t shapes; // drawn when the result is "ok"
    } cases[] = {
        {"(function() local s = {} for i = 6, 1, -1 do s[i] = ({ 'rect', 1, 2, 3, 4, '#ffffff' "
         "})[i] "
         "end return { s } end)()",
         "ok", 1},
        {"{ { 'rect', 1, 2, 3, 4, '#ffffff', [9] = 1 } }",
         "kr.ui.draw: shape 1: no shape '' (rect, line, path, circle, ring, arc, text, image, "
         "creature)",
         0},
        {"{ { 'rect', 1, 2, 3, 4, '#ffffff', [0] = 1 } }",
         "kr.ui.draw: shape 1: no shape '' (rect, line, path, circle, ring, arc, text, image, "
         "creature)",
         0},
        {"(function() local s = { 'path' } s[2] = s s[3] = '#ffffff' return { s } end)()",
         "kr.ui.draw: field '1.2' holds a table that holds it", 0},
        {"{ { 'rect', 1, 2, 3, 4, '#ffffff', note = { { { f = print } } } } }",
         "kr.ui.draw: field '1.note.1.1.f' is a function, which cannot be copied", 0},
        {"{ { 'rect', 1, 2, 3, '#ffffff' }, { 'rect', 1, 2, 3, 4, '#ffffff', f = print } }",
         "kr.ui.draw: field '2.f' is a function, which cannot be copied", 0},
        {"{ { 'rect', 1, 2, 3, 4, '#ffffff', note = { { { 1 } } } }, n = 2, [1.5] = 3 }", "ok", 0},
        {"(function() local s = { 'rect', 1, 2, 3, 4, '#ffffff' } return { s, s } end)()", "ok", 2},
        {"(function() local s = { 'rect', 1, 2, 3, 4, '#ffffff' } return { s, s, [4] = s } end)()",
         "ok", 0},
        {"{ [true] = 1 }", "ok", 0},
    };
    for (const Case& c : cases) {
        // Clearing first makes the count belong to this case alone; a refused list leaves the 0
        // shapes set here.
        ASSERT_EQ(run("try(kr.ui.draw, 'c', {})"), "ok");
        EXPECT_EQ(run("try(kr.ui.draw, 'c', " + c.list + ")"), c.result) << c.list;
        EXPECT_EQ(element("c").shapes.size(), c.shapes) << c.list;
    }
}

TEST_F(Drawing, RecordsHandedToTheView) {
    ASSERT_EQ(run(R"(try(kr.ui.draw, 'c', {
        { 'rect', 1, 2, 3, 4, '#ff000080' },
        { 'rect', 1, 2, 3, 4, '#ff0000', note = 'ignored on a canvas' },
        { 'path', { 1, 2, 3, 4, 'x', 5 }, '#00ff00', 3 },
        { 'path', 5, '#00ff00' },
        { 'text', 5, 6, 'hello', '#ffffff' },
        { 'text', 5, 6, 12, '#ffffff', 14 },
        { 'image', 0, 0, 'pic', '#ffffff' },
        { 'creature', 1, 2, 3, 4, '#ffffff', 2 },
    }))"),
              "ok");
    // This refers to the element's own list and is no copy, so the checks on it have to come
    // before the next draw.
    const auto& s = element("c").shapes;
    ASSERT_EQ(s.size(), 8u);
    // '#ff000080' is red ff, green 00, blue 00 and alpha 80; with red lowest and alpha highest
    // that gives 0x800000FF. Without an alpha pair the colour is opaque, as the next shape shows
    // with FF on top.
    EXPECT_EQ(s[0].color, 0x800000FFu); // red in the lowest byte
    EXPECT_EQ(s[1].color, 0xFF0000FFu);
    // A canvas ignores the unknown field `note` and makes no pin, where a globe would refuse the
    // shape.
    EXPECT_EQ(s[1].pin, nullptr);
    EXPECT_EQ(s[2].kind, kr::ui::ShapeKind::Path);
    // Points are read up to the first item that is no number: { 1, 2, 3, 4, 'x', 5 } gives four,
    // and the 5 behind the text is not picked up.
    EXPECT_EQ(s[2].numbers, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(s[2].width, 3);
    // A 5 where the table of points belongs is no fault; the path is kept with no points.
    EXPECT_TRUE(s[3].numbers.empty());
    EXPECT_EQ(s[4].text, "hello");
    // The number after the colour is the width, and 1 stands in when it is left out.
    EXPECT_EQ(s[4].width, 1);
    // A number is accepted as the text and written out, so 12 becomes "12".
    EXPECT_EQ(s[5].text, "12");
    EXPECT_EQ(s[5].width, 14);
    EXPECT_EQ(s[6].text, "pic");
    EXPECT_EQ(s[7].numbers, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(s[7].width, 2);
    ASSERT_EQ(run("try(kr.ui.draw, 'c', {})"), "ok"); // an empty list clears
    EXPECT_TRUE(element("c").shapes.empty());
}

TEST_F(Drawing, GlobePinsAndTheShapeCap) {
    ASSERT_EQ(run(R"(try(kr.ui.draw, 'g', {
        { 'circle', 1, 2, 3, '#ffffff', frames = 2.9, free = 1, edge = '#00ff00', from = 2, to = 9,
          dx = 1, dy = -1, area = 4, pulse = 0.5, run = 3, key = 7, tip = 'Tip', font = 'sans 12' },
        { 'circle', 1, 2, 3, '#ffffff', free = true, frames = 1e300 },
        { 'circle', 1, 2, 3, '#ffffff' },
    }))"),
              "ok");
    const auto& s = element("g").shapes;
    ASSERT_EQ(s.size(), 3u);
    ASSERT_NE(s[0].pin, nullptr);
    const kr::ui::GlobePin& p = *s[0].pin;
    // Fractions are cut off, not rounded: 2.9 gives 2.
    EXPECT_EQ(p.frames, 2);
    // `free` wants the boolean true; the number 1 leaves it false, although Lua itself counts 1 as
    // true.
    EXPECT_FALSE(p.free);
    EXPECT_EQ(p.edge, 0xFF00FF00u);
    EXPECT_EQ(p.from, 2);
    EXPECT_EQ(p.to, 9);
    EXPECT_EQ(p.dx, 1);
    EXPECT_EQ(p.dy, -1);
    EXPECT_EQ(p.area, 4);
    EXPECT_EQ(p.pulse, 0.5f);
    EXPECT_EQ(p.run, 3);
    // A numeric key is stored as text, so 7 becomes "7".
    EXPECT_EQ(p.key, "7");
    EXPECT_EQ(p.tip, "Tip");
    EXPECT_EQ(p.font, "sans 12");
    ASSERT_NE(s[1].pin, nullptr);
    EXPECT_TRUE(s[1].pin->free);
    // 1e300 does not fit an int32, and converting it directly would be undefined in C++; the value
    // stops at the largest int32 instead.
    EXPECT_EQ(s[1].pin->frames, std::numeric_limits<std::int32_t>::max());
    // A pin exists just for shapes that carry pin fields, so readers have to expect null here.
    EXPECT_EQ(s[2].pin, nullptr);

    ASSERT_EQ(run("try(function() local l = {} for i = 1, 5000 do "
                  "l[i] = { 'rect', i, 0, 1, 1, '#ffffff' } end kr.ui.draw('c', l) end)"),
              "ok");
    // Of 5000 shapes the first 4096 are kept and the rest dropped without an error. Each x is its
    // own index, so a last x of 4096 proves that the end was cut.
    ASSERT_EQ(element("c").shapes.size(), 4096u);
    EXPECT_EQ(element("c").shapes.back().numbers[0], 4096);
}

TEST_F(Drawing, GlobeMovesVeilWeatherAndState) {
    EXPECT_EQ(run("try(kr.ui.globe, 'c', { from = { x = 1, y = 2 } })"),
              "kr.ui.globe: no globe 'c' in the module's screens");
    EXPECT_EQ(run("try(kr.ui.globe, 'none', { to = 5, weather = { { kind = 'storm' } } })"),
              "kr.ui.globe: no globe 'none' in the module's screens");
    EXPECT_EQ(run("try(kr.ui.globe, 'g', { to = { f = print } })"),
              "kr.ui.globe: field 'to.f' is a function, which cannot be copied");
    // select('#') counts results, which tells no result at all (0) from a returned nil (1).
    EXPECT_EQ(run("select('#', kr.ui.globe('c'))"), "0"); // no move: no error, no state
    // Earlier calls may have left requests, so the list is emptied to make the count of 1 below
    // belong to the next call.
    view.globeRequests.clear();
    EXPECT_EQ(run("(function() local s = kr.ui.globe('g') return type(s.x) .. type(s.y) .. "
                  "type(s.zoom) .. type(s.aim) .. type(s.least) .. type(s.flat) .. "
                  "type(s.moving) .. type(s.ready) end)()"),
              "numbernumbernumbernumbernumbernumberbooleanboolean");
    // Just reading the state of a globe files a request that names the element and its module.
    ASSERT_EQ(view.globeRequests.size(), 1u);
    EXPECT_EQ(view.globeRequests[0].id, "g");
    EXPECT_EQ(view.globeRequests[0].module, id);

    ASSERT_EQ(run(R"(try(kr.ui.globe, 'g', {
        veil = { seen = '110011', wide = 3.9, high = 2, square = 2 },
        weather = { { x = 1, y = 2, radius = 3, strength = 0.5, kind = 'storm' }, { kind = 'Storm' },
                    {}, { kind = 'rain' } } }))"),
              "ok");
    const kr::ui::Globe& globe = *element("g").globe;
    // Sizes of the veil are cut to whole numbers as well: 3.9 gives 3.
    EXPECT_EQ(globe.veilWide, 3);
    EXPECT_EQ(globe.veilHigh, 2);
    EXPECT_EQ(globe.veilSquare, 2);
    ASSERT_EQ(globe.weather.size(), 4u);
    // 'storm' is 3 and 'rain' is 2; 'Storm', in the wrong case, and an entry without a kind both
    // fall back to 1 and stay in the list.
    EXPECT_EQ(globe.weather[0].kind, 3);
    EXPECT_EQ(globe.weather[0].radius, 3);
    EXPECT_EQ(globe.weather[1].kind, 1);
    EXPECT_EQ(globe.weather[2].kind, 1);
    EXPECT_EQ(globe.weather[3].kind, 2);
    // 0/0 is NaN, which has no integer value; it has to end up as width 0.
    ASSERT_EQ(run("try(kr.ui.globe, 'g', { veil = { wide = 0/0 } })"), "ok"); // cleared
    EXPECT_EQ(element("g").globe->veilWide, 0);

    // A given zoom is the target; 0 asks for the least zoom; none keeps the zoom.
    element("g").box = {0, 0, 200, 100};
    element("g").attributes.set("area", "0 0 100 100");
    const double least = view.leastZoom(element("g"));
    // The target must differ from the least zoom, or a call that ignored `zoom` could pass. With a
    // least zoom of 1.5 it is 3, with 5 it is 8; the assertion below stops the test if the least
    // zoom reaches 8.
    const double want = std::min(2 * least, 8.0);
    ASSERT_LT(least, want);
    // Handed over as a Lua global, since printing the double into the chunk could lose digits.
    host->engine().set(host->module("m")->environment, "want", Value(want));
    ASSERT_EQ(run("try(kr.ui.globe, 'g', { to = { zoom = want } })"), "ok");
    EXPECT_DOUBLE_EQ(element("g").globe->zoomTo, want);
    ASSERT_EQ(run("try(kr.ui.globe, 'g', { to = { zoom = 0 } })"), "ok");
    EXPECT_DOUBLE_EQ(element("g").globe->zoomTo, least);
    EXPECT_TRUE(element("g").globe->followLeast);
    ASSERT_EQ(run("try(kr.ui.globe, 'g', { to = { x = 1 } })"), "ok");
    EXPECT_DOUBLE_EQ(element("g").globe->zoomTo, element("g").globe->zoom);
}

TEST_F(Drawing, GlobeSpots) {
    EXPECT_EQ(run("select('#', kr.ui.globeSpot('none', 1, 2))"), "0");
    EXPECT_EQ(run("select('#', kr.ui.globeSpot('c'))"), "0");
    // Whether the globe has a spot at 0, 0 depends on the view, so the C++ call decides which
    // result is expected from Lua. Leaving out the coordinates in Lua has to mean 0, 0, and a
    // missing spot has to give no results.
    std::optional<kr::ui::ScreenSpot> origin = view.globeSpot(id, "g", 0, 0);
    if (origin)
        EXPECT_EQ(run("table.concat({ kr.ui.globeSpot('g') }, ' ')"),
                  kw::script::numberText(origin->x) + " " + kw::script::numberText(origin->y) +
                      " " + kw::script::numberText(origin->weight));
    else
        EXPECT_EQ(run("select('#', kr.ui.globeSpot('g'))"), "0");
}

} // namespace
} // namespace kr::script::test
