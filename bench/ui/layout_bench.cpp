// Restyle and layout of 5,000 elements (25 windows of columns, rows,
// labels, buttons and grids) under three sheets of 200 rules: on cache
// hits, with a cold cache, after a hover change, and with one module's
// sheet reloaded (its rules removed, parsed again, restyled and laid out).
#include "bench/ui/bench_font.hpp"
#include "ui/view.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

using namespace kr::ui;

// The module number shifts just the class numbers, so the three sheets are alike except for the
// class in every third rule. Rule 33 of module 0 begins slot.c31#w8:disabled, and in module 1 the
// class is c32.
std::string sheetText(int module) {
    std::string s;
    const char* kinds[] = {"label", "button", "row", "column", "grid", "slot", "window"};
    const char* states[] = {"", ":hover", ":pressed", ":disabled", ":on", ":focus"};
    for (int i = 0; i < 200; ++i) {
        s += kinds[i % 7];
        if (i % 3 == 0) s += ".c" + std::to_string((i * 7 + module) % 40);
        if (i % 11 == 0) s += "#w" + std::to_string(i % 25);
        s += states[i % 6];
        // Values vary with the rule number so that neighbouring rules differ: rule 7 gets the
        // colour ffd700, padding 2 1 and gap 3.
        s += " { color: #" + std::string(i % 2 ? "ffd700" : "c0c0c0") +
             "; padding: " + std::to_string(i % 5) + " " + std::to_string(i % 3) +
             "; gap: " + std::to_string(i % 4) +
             "; border: 1 #20202080; radius: 4; transition: background 120ms out; }\n";
    }
    return s;
}

// The sheet texts are kept because the reload benchmark parses one of them again. The base sets up
// the device and font before the view here uses them.
struct Screen : uibench::FontSetup {
    View view;
    std::string sheets[3];
    Element* hoverTarget = nullptr;

    Screen() {
        std::string error;
        view.assets.font = [this](const std::string&, int) { return &font; };
        for (int m = 0; m < 3; ++m) {
            sheets[m] = sheetText(m);
            // Each sheet is parsed under its own module number, which lets one be removed later
            // without the others. After a failure the remaining parses are skipped.
            ok = ok && view.styleSheet().parse(sheets[m], error, m);
        }
        for (int w = 0; w < 25; ++w) view.addRoot(window(w));
        // The first layout happens here, outside the timed loops.
        view.layout(1280, 720);
    }

    // A window has 202 elements: itself, a column, and 20 rows of ten, each being the row, a
    // label, a button, a grid and six slots. Windows are dealt to the modules in turn, nine to
    // module 0 and eight each to 1 and 2.
    ElementPtr window(int w) {
        ElementPtr win = Element::make("window");
        win->id = "w" + std::to_string(w);
        win->module = w % 3;
        win->attributes.set("title", "Window " + std::to_string(w));
        Element& column = win->add(Element::make("column"));
        for (int r = 0; r < 20; ++r) {
            Element& row = column.add(Element::make("row"));
            row.classes.push_back("c" + std::to_string(r % 40));
            Element& label = row.add(Element::make("label"));
            label.attributes.set("text", "Item " + std::to_string(r) + " of the list");
            Element& button = row.add(Element::make("button"));
            button.attributes.set("text", "Use");
            button.classes.push_back("c" + std::to_string((r * 3) % 40));
            // Keeps the first button built, which is in row 0 of window 0.
            if (!hoverTarget) hoverTarget = &button;
            Element& grid = row.add(Element::make("grid"));
            grid.attributes.set("columns", "3");
            for (int s = 0; s < 6; ++s) grid.add(Element::make("slot"));
        }
        return win;
    }
};

// The screen is built once and shared by the benchmarks below, so each must leave it usable for
// the next.
Screen& screen() {
    static Screen s;
    return s;
}

void BM_RestyleLayout5000(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ok) return state.SkipWithError("no device, font or sheet");
    for (auto _ : state) {
        // Nothing on the screen changes between passes, so the view has to be marked dirty for
        // layout to do its work again.
        s.view.markDirty();
        s.view.layout(1280, 720);
    }
    state.counters["elements"] = 25 * 202;
}
BENCHMARK(BM_RestyleLayout5000)->Unit(benchmark::kMillisecond);

void BM_RestyleLayoutColdCache(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ok) return state.SkipWithError("no device, font or sheet");
    for (auto _ : state) {
        // Emptying the cache is inside the timed loop, so each pass pays for that and for matching
        // the rules afresh.
        s.view.styleSheet().clearCache();
        s.view.layout(1280, 720);
    }
}
BENCHMARK(BM_RestyleLayoutColdCache)->Unit(benchmark::kMillisecond);

void BM_HoverChange(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ok) return state.SkipWithError("no device, font or sheet");
    double now = 0;
    for (auto _ : state) {
        // The flag is flipped on the element itself, without going through setHover, so finding
        // and switching the hovered element is not measured. After an odd number of passes it is
        // left reversed on the shared screen.
        s.hoverTarget->hover = !s.hoverTarget->hover;
        s.view.setNow(now += 0.016);
        s.view.layout(1280, 720);
    }
}
BENCHMARK(BM_HoverChange)->Unit(benchmark::kMillisecond);

void BM_ReloadModuleSheet(benchmark::State& state) {
    Screen& s = screen();
    if (!s.ok) return state.SkipWithError("no device, font or sheet");
    std::string error;
    for (auto _ : state) {
        // Removing the old rules first keeps the total at 600 from pass to pass. Module 2 was also
        // the last parsed in the constructor, so the sheets keep their order when it is parsed
        // again.
        s.view.styleSheet().removeModule(2);
        if (!s.view.styleSheet().parse(s.sheets[2], error, 2))
            return state.SkipWithError(error.c_str());
        s.view.layout(1280, 720);
    }
}
BENCHMARK(BM_ReloadModuleSheet)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
