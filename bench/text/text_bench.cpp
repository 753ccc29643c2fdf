// Text per frame with a DejaVu Sans 13 font from the font builder on a
// headless device: a 200-line chat log and a screen of 500 short labels,
// laid out anew (every block built and wrapped) and as a frame redraws them
// with unchanged texts (the cached blocks only compared, then queued as
// glyph quads, plain and outlined), and whole frames that the device also
// draws (on Mesa's software rasteriser where there is no graphics processor).
// Times are the main thread's processor time; "quads" counts a frame's quads.
#include "render/device.hpp"
#include "text/text_block.hpp"
#include "tools/fontbuild/lib/font_builder.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Setup {
    kr::render::Device device;
    kr::text::Font font;
    std::vector<std::string> chat, labels;
    bool ok = false;

    Setup() {
        std::string error;
        kr::fontbuild::FontImage image;
        const auto points = kr::fontbuild::defaultCodePoints();
        ok = device.open({nullptr, 1280, 720, false, false}, error) &&
             kr::fontbuild::renderFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13,
                                       points, image, error) &&
             font.load(device, kr::fontbuild::encodeFont(image), error);
        if (!ok) std::fprintf(stderr, "bench: %s\n", error.c_str());
        const char* words[] = {
            "sword",         "[#ffd700]gold[/]", "Zażółć", "ação", "the", "quest",
            "[$name]Ana[/]", "dragon",           "niño",   "to",   "and", "potion"};
        std::uint32_t s = 99;
        auto next = [&s](std::uint32_t n) { return ((s = s * 1664525u + 1013904223u) >> 8) % n; };
        for (int i = 0; i < 200; ++i) {
            std::string line = "[#80c0ff]Player" + std::to_string(i) + "[/]: ";
            for (int w = int(4 + next(24)); w > 0; --w) line += std::string(words[next(12)]) + " ";
            chat.push_back(line);
        }
        for (int i = 0; i < 500; ++i)
            labels.push_back(std::string(words[next(12)]) + " " + std::to_string(i));
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

bool nameColour(std::string_view name, std::uint32_t& color) {
    color = 0xff40ff40;
    return name == "name";
}

void layoutAll(benchmark::State& state, const std::vector<std::string>& texts, float width) {
    Setup& s = setup();
    if (!s.ok) return state.SkipWithError("no device or font");
    std::vector<kr::ui::TextBlock> blocks(texts.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            kr::ui::buildTextBlock(blocks[i], texts[i], nameColour);
            blocks[i].lines = kr::ui::wrapLines(s.font, blocks[i].text, {width, 1, 0, 0});
        }
        benchmark::DoNotOptimize(blocks.data());
    }
}

// A frame: every cached block checked against its unchanged text, then its
// glyphs queued; with `finish` the frame is also drawn by the device.
void redraw(benchmark::State& state, const std::vector<std::string>& texts, float width,
            bool outlined, bool finish) {
    Setup& s = setup();
    if (!s.ok) return state.SkipWithError("no device or font");
    std::vector<kr::ui::CachedTextBlock> cached(texts.size());
    const kr::ui::WrapOptions options{width, 1, 0, 0};
    for (std::size_t i = 0; i < texts.size(); ++i)
        cached[i].update(s.font, texts[i], options, nameColour);
    auto frame = [&] {
        s.device.beginFrame(0xff000000);
        float y = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (cached[i].update(s.font, texts[i], options, nameColour))
                state.SkipWithError("a cached block was laid out again");
            const kr::ui::TextBlock& b = cached[i].block();
            kr::ui::drawTextBlock(s.device, s.font, float(i % 8) * 160, y, width, b, b.lines,
                                  0xffffffff, 0, outlined);
            y = y > 700 ? 0 : y + 1.5f;
        }
    };
    frame();
    s.device.endFrame();
    state.counters["quads"] = s.device.frameStats().quads;
    for (auto _ : state) {
        frame();
        if (finish) s.device.endFrame();
    }
    if (!finish) s.device.endFrame();
}

void BM_ChatLayout(benchmark::State& state) { layoutAll(state, setup().chat, 400); }
void BM_ChatQueue(benchmark::State& state) { redraw(state, setup().chat, 400, false, false); }
void BM_ChatFrame(benchmark::State& state) { redraw(state, setup().chat, 400, false, true); }
void BM_LabelsLayout(benchmark::State& state) { layoutAll(state, setup().labels, 150); }
void BM_LabelsQueue(benchmark::State& state) { redraw(state, setup().labels, 150, false, false); }
void BM_LabelsFrame(benchmark::State& state) { redraw(state, setup().labels, 150, false, true); }
void BM_LabelsQueueOutlined(benchmark::State& state) {
    redraw(state, setup().labels, 150, true, false);
}

} // namespace

BENCHMARK(BM_ChatLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatQueue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelsLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelsQueue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelsFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelsQueueOutlined)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
