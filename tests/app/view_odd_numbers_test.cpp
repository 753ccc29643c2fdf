// Numbers at and past the ends of what a double holds, from a module, over
// the offline demo world: handed to every function of its `kr` table
// (tests/odd_numbers_probe.hpp), and set as every number of a screen of every
// element kind, in its markup's attributes and its style sheet; then the
// frames go on drawing what they left. Under the sanitizer build an undefined
// cast or an overflow anywhere fails it; in any build the view keeps drawing.
#include "app/view.hpp"
#include "script/host.hpp"
#include "tests/app/demo_view_fixture.hpp"
#include "tests/odd_numbers_probe.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

class OddNumbers : public demoview::Fixture {
  public:
    OddNumbers() : Fixture({.scratch = "kr-view-odd"}) {}

    // Loads a fresh view with the module "odd" and draws `frames` frames;
    // false, with what the run printed, when it did not load or start.
    ::testing::AssertionResult playOdd(const std::string& script, int frames,
                                       std::string& printed) {
        args.files.modules = {module("odd", script)};
        view = std::make_unique<kr::app::View>();
        std::string err;
        demoview::Output output;
        const bool loaded = load(err);
        for (int i = 0; loaded && i < frames; ++i) frame();
        printed = output.take();
        if (!loaded) return ::testing::AssertionFailure() << err << printed;
        if (!view->host->isLoaded("odd")) return ::testing::AssertionFailure() << printed;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(OddNumbers, EveryFunctionTakesThemAndTheViewDrawsOn) {
    std::string printed;
    ASSERT_TRUE(playOdd(krtest::oddNumbersProbe, 120, printed));
    // the offline run offers 165 functions, which take most of the calls
    EXPECT_GT(global("odd", "functions").number, 150.0) << printed;
    EXPECT_GT(global("odd", "succeeded").number, 5000.0) << printed;
}

// Every element kind a screen is written with, its numbers bound to `n`.
constexpr char screen[] = R"(
window#w x={n} y={n} title="t" movable {
    column gap={n} {
        row { label text="a" lines={n} icon-gap={n} wrap }
        stack { label text="b" dx={n} dy={n} }
        grid columns={n} { label text="c" label text="d" }
        scroll height={n} { label text="e" }
        spacer width={n} height={n} grow={n}
        separator
        button text="f"
        input value={text} maxlength={n} lines={n}
        check on={flag} text="g"
        radio option="1" value={n}
        combo value={n} { option value="1" text="one" }
        slider min={n} max={n} step={n} value={n}
        tabs selected={n} { column title="h" { label text="i" } }
        list each={items as it} row-height={n} rows={n} selected={n} { label text={it.t} }
        table each={items as it} sort={sort} rows={n} row-height={n} {
            column title="j" field=t width={n} grow={n}
            column title="k" width={n} { gauge value={n} }
        }
        tree each={items as it} indent={n} { label text={it.t} }
        image src="x" strip={n} width={n} height={n}
        icon src="x"
        slot item={n} count={n}
        slot creature={n} dir={n} times={n}
        sprite item={n} size={n}
        mapview
        minimap zoom={n}
        worldmap zoom={n}
        globe#g width={n} height={n} hour={n} reach={n}
        canvas#a width={n} height={n} clip
        painting src="x" zoom={n} cx={n} cy={n} ms={n}
        gauge value={n} max={n} segments={n} gap={n} thick={n}
        cooldown until={n} total={n} charge={n} tenths
    }
}
)";

constexpr const char* kinds[] = {
    "window", "column",   "row",     "stack",    "grid",     "scroll",  "spacer", "separator",
    "label",  "button",   "input",   "check",    "radio",    "combo",   "option", "slider",
    "tabs",   "list",     "table",   "th",       "tree",     "twisty",  "image",  "icon",
    "slot",   "sprite",   "mapview", "minimap",  "worldmap", "globe",   "canvas", "painting",
    "gauge",  "cooldown", "menu",    "menuitem", "toast",    "tooltip",
};

// A rule for every kind giving each number its properties take the value.
std::string sheet(const std::string& v) {
    std::string rules;
    for (const char* kind : kinds)
        rules += std::string(kind) + " { font: ui " + v + "; backdrop-blur: " + v +
                 "; border: " + v + " #ffffff; radius: " + v + "; shadow: " + v + " " + v + " " +
                 v + " #000000; glow: " + v + " #ffffff; inner-glow: " + v +
                 " #ffffff; opacity: " + v + "; padding: " + v + " " + v + " " + v + " " + v +
                 "; gap: " + v + "; width: " + v + "; height: " + v + "; min-width: " + v +
                 "; min-height: " + v + "; max-width: " + v + "; transition: all " + v +
                 "ms; title-font: ui " + v + "; background: glass(#ffffff80, " + v + "); }\n";
    return rules;
}

TEST_F(OddNumbers, EveryElementKindWithThemInItsAttributesAndStyleDraws) {
    struct Case {
        const char* sheet;  // as the style sheet writes it
        const char* script; // as the module's script writes it
    };
    const Case cases[] = {
        {"1e30", "1e30"},     {"-1e30", "-1e30"}, {"1e39", "1e39"},     {"1e400", "1e400"},
        {"-1e400", "-1e400"}, {"nan", "0/0"},     {"inf", "math.huge"}, {"1e-30", "1e-30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        demoview::writeFile(root / "mods/odd/s.krui", screen);
        demoview::writeFile(root / "mods/odd/s.krss", sheet(c.sheet));
        std::string printed;
        ASSERT_TRUE(playOdd(
            std::string("local n = ") + c.script +
                "\nlocal ui = kr.ui.open('s', { n = n, text = 'x', flag = true, sort = 't',\n"
                "    items = { { t = 'a', items = { { t = 'b' } } }, { t = 'c' } } }).model\n"
                "kr.ui.toast('x', n)\n"
                "kr.ui.menu({ { text = 'm' }, '-', { text = 'n', items = { { text = 'o' } } } },"
                " { x = n, y = n })\n"
                "kr.every(16, function() ui.n = ui.n * -1 end)\n",
            30, printed));
        EXPECT_TRUE(view->ui.hasMapView()) << printed;
    }
}

} // namespace
