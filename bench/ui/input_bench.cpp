// Text inputs and the clock: one character typed at the end of a 100 KB
// multi-line value (the edit, its lines and the caret into view), a 100 KB
// paste, and the per-frame step with 200 animations and 10 toasts.
#include "bench/ui/bench_font.hpp"
#include "ui/view.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace {

using namespace kr::ui;

// Makes repeatable text of mixed word lengths, with characters of one, two and three bytes, so the
// line code also meets text where bytes and characters differ.
std::string longText(std::size_t bytes) {
    // The last word is written as two literals because a hex escape takes in all hex digits after
    // it, and the 5 would otherwise join the escape.
    const char* words[] = {"the ",
                           "quick ",
                           "brown ",
                           "fox ",
                           "jumps ",
                           "over ",
                           "a ",
                           "lazy ",
                           "dog, ",
                           "na\xC3\xAFve ",
                           "caf\xC3\xA9 ",
                           "\xE2\x82\xAC"
                           "5 "};
    std::string s;
    for (std::size_t i = 0; s.size() < bytes; ++i) {
        // 7 and 12 share no factor, so each run of twelve steps uses all twelve words: indexes 0,
        // 7, 2, 9 and so on. A line break follows each 23rd word.
        s += words[(i * 7) % 12];
        if (i % 23 == 22) s += '\n';
    }
    s.resize(bytes);
    while (!s.empty() && (static_cast<std::uint8_t>(s.back()) & 0xC0) == 0x80) s.pop_back();
    return s;
}

// The input gets its box by hand, as no layout is run here; its lines are wrapped for that box.
// The window owns the input, and the pointer is a shortcut to it.
struct Inputs : uibench::FontSetup {
    View view;
    Element* input = nullptr;
    Inputs() {
        view.assets.font = [this](const std::string&, int) { return &font; };
        Element& root = view.addRoot(Element::make("window"));
        input = &root.add(Element::make("input"));
        input->attributes.set("lines", "");
        input->box = {0, 0, 400, 300};
        view.setFocus(input);
    }
};

void BM_TypeInto100KB(benchmark::State& state) {
    // A local Inputs gives each run a fresh value, since the text grows by one byte a pass.
    Inputs s;
    if (!s.ok) return state.SkipWithError("no font");
    Element& input = *s.input;
    input.attributes.set("value", longText(100 * 1024));
    // Caret and anchor together at the end mean that nothing is selected, so each typed character
    // is appended.
    input.caret = input.anchor = input.attribute("value").size();
    // The lines of the whole value are worked out once here, so that the first timed keystroke
    // does not pay for them.
    s.view.inputLines(input);
    for (auto _ : state) {
        s.view.insertText(input, "x");
        s.view.inputChanged(input);
        benchmark::DoNotOptimize(s.view.inputLines(input).size());
    }
}
BENCHMARK(BM_TypeInto100KB);

void BM_Paste100KB(benchmark::State& state) {
    Inputs s;
    if (!s.ok) return state.SkipWithError("no font");
    const std::string pasted = longText(100 * 1024);
    Element& input = *s.input;
    for (auto _ : state) {
        input.attributes.set("value", "");
        // The caret goes back with the value, because a position left from the last paste would
        // point past the emptied text. This reset is part of the timed pass.
        input.caret = input.anchor = 0;
        s.view.insertText(input, pasted);
        s.view.inputChanged(input);
        benchmark::DoNotOptimize(s.view.inputLines(input).size());
    }
}
BENCHMARK(BM_Paste100KB)->Unit(benchmark::kMillisecond);

void BM_Advance200Animations(benchmark::State& state) {
    View view;
    Element& root = view.addRoot(Element::make("column"));
    for (int i = 0; i < 200; ++i) {
        AnimationKey k;
        k.hasFade = k.hasX = true;
        k.fade = 0.2f;
        k.x = 30;
        // Lengths run from 300 to 499, so the animations drift apart instead of turning over in
        // the same step; every second one has yoyo set.
        k.ms = 300 + float(i);
        k.plays = 0;
        k.yoyo = i % 2 == 0;
        view.animate(root.add(Element::make("label")), k);
    }
    for (int i = 0; i < 10; ++i) view.toast("Toast " + std::to_string(i), 1e6f);
    double now = 0;
    for (auto _ : state) {
        // The clock is simulated: each pass moves it by a sixtieth of a second however fast the
        // machine is. It is set before advance, which then steps to the new time.
        now += 1.0 / 60;
        view.setNow(now);
        view.advance();
    }
}
BENCHMARK(BM_Advance200Animations)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
