// CPU time of interface frames, headless at 1280 x 720 with a DejaVu Sans
// font: View::draw of a typical screen at rest (a HUD, two windows, a chat
// of 200 lines in a scroll area and a bag of 40 slots; about 1,500 shown
// elements), the frame after a hover change (restyle and layout included),
// and pointer moves over 5,000 elements without layout. Frames are timed
// around draw alone; the device's flush is not counted.
#include "bench/ui/bench_font.hpp"
#include "input/input_event.hpp"
#include "ui/thing.hpp"
#include "ui/view.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

using namespace kr::ui;

// The hud, bar and line classes are the ones the builders below pass to make. The separate
// button:hover background gives a hover change something to restyle.
constexpr const char* kSheet = R"(
window { background: #202830e0; border: 1 #ffffff30; radius: 8; padding: 8; gap: 4;
         title-background: #30404cff; shadow: 0 4 12 #00000080; }
button { background: #3a4a58ff; radius: 4; padding: 4 8; }
button:hover { background: #4a5a68ff; }
slot { background: #10141880; border: 1 #ffffff20; radius: 3; padding: 2; }
label.line { color: #d0d0d0; }
panel.hud { background: glass(#10182080, 1.2); radius: 6; padding: 6; gap: 4; }
column.bar { gap: 2; }
)";

// Builds an element that is not yet in a tree; the caller hands it on to add or addRoot. A null
// cls leaves the element without a class.
ElementPtr make(const char* kind, std::initializer_list<std::pair<const char*, std::string>> a = {},
                const char* cls = nullptr) {
    ElementPtr e = Element::make(kind);
    for (const auto& [n, v] : a) e->attributes.set(n, v);
    if (cls) e->classes.push_back(cls);
    return e;
}

// The base is constructed before the view and destroyed after it, so the device and font are there
// for the view's whole life. The font callback captures this, so a Frames must stay where it was
// built.
struct Frames : uibench::FontSetup {
    View view;
    Element *hoverA = nullptr, *hoverB = nullptr;

    Frames() {
        std::string error;
        // Whatever font name and size are asked for, the one loaded font is the answer.
        view.assets.font = [this](const std::string&, int) { return &font; };
        // Things are painted as a flat rectangle, which keeps the cost of real item pictures out
        // of the frame time.
        view.drawHooks.drawThing = [](kr::render::Device& d, const Thing&, const Rect& r) {
            d.fillRect(r.x, r.y, r.width, r.height, 0xFF406080u);
        };
        // A failed font setup skips the parse, and a failed parse clears ok, so the benchmarks
        // need to test this one flag.
        ok = ok && view.styleSheet().parse(kSheet, error, 0);
        view.addRoot(hud());
        view.addRoot(chat());
        view.addRoot(bag());
        view.layout(1280, 720);
        // The builders make 661 elements for the HUD, 803 for the chat and 42 for the bag, 1,506
        // in all. The printed count shows how many of the tree's elements are really shown.
        std::size_t n = 0;
        for (const ElementPtr& r : view.roots()) n += countShown(*r);
        std::fprintf(stderr, "frame bench: %zu shown elements\n", n);
    }
    // An element that is not shown counts as zero together with its whole subtree, whatever its
    // children say.
    static std::size_t countShown(const Element& e) {
        if (!e.shown) return 0;
        std::size_t n = 1;
        for (const ElementPtr& c : e.children) n += countShown(*c);
        return n;
    }

    ElementPtr hud() {
        ElementPtr root = make("panel", {{"dock", "top left"}}, "hud");
        root->module = 1;
        Element& bars = root->add(make("column", {}, "bar"));
        for (int i = 0; i < 12; ++i) {
            Element& row = bars.add(make("row"));
            row.add(make("label", {{"text", "Stat " + std::to_string(i)}}));
            row.add(make("gauge", {{"value", "0.5"}}));
            row.add(make("label", {{"text", std::to_string(i * 37) + "/500"}}));
        }
        // A tracker of 150 short lines beside the bars.
        Element& tracker = root->add(make("column", {}, "bar"));
        for (int i = 0; i < 150; ++i) {
            Element& row = tracker.add(make("row"));
            row.add(make("label", {{"text", "Q" + std::to_string(i)}}));
            row.add(make("label", {{"text", std::to_string(i % 9)}}));
            row.add(make("label", {{"text", "/9"}}));
        }
        for (int i = 0; i < 10; ++i) {
            Element& b = root->add(make("button", {{"text", "Skill " + std::to_string(i)}}));
            // The first two buttons are kept as hover targets. They belong to the tree, so these
            // pointers are valid for as long as the view keeps the HUD.
            if (i == 0) hoverA = &b;
            if (i == 1) hoverB = &b;
        }
        return root;
    }

    ElementPtr chat() {
        ElementPtr win = make("window", {{"title", "Chat"}, {"x", "20"}, {"y", "300"}});
        win->module = 1;
        win->style.width = 420;
        // 200 rows in a height of 300 leave 1.5 units a row, far less than a line of text needs,
        // so most rows lie outside the visible part.
        Element& scroll = win->add(make("scroll", {{"height", "300"}}));
        Element& column = scroll.add(make("column"));
        for (int i = 0; i < 200; ++i) {
            Element& row = column.add(make("row"));
            row.add(make("label", {{"text", "[12:0" + std::to_string(i % 10) + "]"}}, "line"));
            row.add(make("label", {{"text", "Player" + std::to_string(i % 7)}}, "line"));
            row.add(
                make("label", {{"text", "a line of chat number " + std::to_string(i)}}, "line"));
        }
        return win;
    }

    ElementPtr bag() {
        ElementPtr win = make("window", {{"title", "Bag"}, {"x", "900"}, {"y", "300"}});
        win->module = 1;
        Element& grid = win->add(make("grid", {{"columns", "8"}}));
        // Forty slots in eight columns make five rows. Items run from 100 to 139 and counts cycle
        // from 1 to 5, so slot 7 holds item 107 with a count of 3.
        for (int i = 0; i < 40; ++i)
            grid.add(make(
                "slot", {{"item", std::to_string(100 + i)}, {"count", std::to_string(i % 5 + 1)}}));
        return win;
    }

    // Must be called once per iteration of a benchmark registered with UseManualTime, since
    // SetIterationTime is what gives that iteration its time. beginFrame and endFrame stay outside
    // the two clock readings.
    void timedDraw(benchmark::State& state) {
        device.beginFrame(0xFF000000u);
        const auto start = std::chrono::steady_clock::now();
        view.draw(device);
        const auto end = std::chrono::steady_clock::now();
        device.endFrame();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
};

// One instance serves both frame benchmarks, so the hover left by one is still there when the
// other runs.
Frames& frames() {
    static Frames f;
    return f;
}

void BM_FrameAtRest(benchmark::State& state) {
    Frames& f = frames();
    if (!f.ok) return state.SkipWithError("no device or font");
    // An untimed draw settles any restyle or layout still pending, so that the first timed frame
    // is already one at rest.
    f.view.draw(f.device);
    for (auto _ : state) f.timedDraw(state);
}
BENCHMARK(BM_FrameAtRest)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_FrameAfterHoverChange(benchmark::State& state) {
    Frames& f = frames();
    if (!f.ok) return state.SkipWithError("no device or font");
    bool flip = false;
    for (auto _ : state) {
        // Hover alternates between two buttons because setting the same one again would change
        // nothing. The call is made before timedDraw starts its clock, so what is measured is the
        // restyle and layout that the change causes inside draw.
        f.view.setHover((flip = !flip) ? f.hoverA : f.hoverB);
        f.timedDraw(state);
    }
}
BENCHMARK(BM_FrameAfterHoverChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 50 rows of 100 cells, a button in each row and a tooltip on every cell.
struct Field {
    // Boxes are written by hand and no layout is run, so the field needs neither font nor device.
    // Row 3 starts at y 60, its 99 labels cover x 0 to 990 and its button the last 10. The tree
    // has 5,051 elements with its rows and root.
    View view;
    Field() {
        ElementPtr root = make("panel");
        root->module = 1;
        root->box = {0, 0, 1000, 1000};
        for (int r = 0; r < 50; ++r) {
            Element& row = root->add(make("row"));
            row.box = {0, float(r) * 20, 1000, 20};
            for (int c = 0; c < 99; ++c) {
                Element& cell = row.add(make("label", {{"tooltip", "cell"}}));
                cell.box = {float(c) * 10, float(r) * 20, 10, 20};
            }
            Element& b = row.add(make("button"));
            b.box = {990, float(r) * 20, 10, 20};
        }
        view.addRoot(std::move(root));
    }
};

void BM_PointerMove5000(benchmark::State& state) {
    static Field f;
    kr::input::InputEvent move;
    move.type = kr::input::EventType::PointerMove;
    int i = 0;
    for (auto _ : state) {
        // Across cells and onto buttons: hover and tooltip candidates change.
        move.x = (i * 37) % 1000;
        // Move 1 lands at 37, 53, which is cell 3 of row 2, and move 2 at 74, 106, cell 7 of row
        // 5. The x step is wider than a cell, so no two moves in a row hit the same cell, and ten
        // of each 1,000 moves fall on a button.
        move.y = (i * 53) % 1000;
        ++i;
        benchmark::DoNotOptimize(f.view.handleEvent(move));
    }
}
BENCHMARK(BM_PointerMove5000);

} // namespace
BENCHMARK_MAIN();
