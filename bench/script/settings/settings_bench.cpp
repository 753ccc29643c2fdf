// Costs of the settings and the key routing: a synced save of an options
// file of 200 values, and a key press through the host that finds its chord
// among 200 actions and runs the action's script function.
#include "base/script/engine.hpp"
#include "script/host.hpp"
#include "script/settings.hpp"

#if __has_include("ui/view.hpp")
#include "ui/view.hpp"
#define KR_BENCH_HAS_VIEW 1
#endif

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace kr::script;
using kw::script::Ref;
using kw::script::Value;

void SaveOptions(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() /
               ("kr-bench-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Settings s;
    std::string error;
    s.load((dir / "options.txt").string(), error);
    for (int i = 0; i < 200; ++i)
        s.setRaw("module" + std::to_string(i % 7) + ".value" + std::to_string(i), "x");
    int round = 0;
    for (auto _ : state) {
        s.setRaw("module0.value0", std::to_string(++round)); // one changed value each save
        if (!s.save(error)) state.SkipWithError(error.c_str());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(SaveOptions)->Unit(benchmark::kMillisecond);

// A module declaring 200 actions (A..Z with every modifier set); the press
// finds the last one and runs its function through the host's timed call.
void KeyDownToAction(benchmark::State& state) {
    auto dir =
        std::filesystem::temp_directory_path() / ("kr-bench-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "keys");
    std::ofstream(dir / "keys" / "main.lua") << R"(
        count = 0
        local mods = { "", "Shift+", "Ctrl+", "Ctrl+Shift+", "Alt+", "Shift+Alt+", "Ctrl+Alt+", "Ctrl+Shift+Alt+" }
        for i = 0, 199 do
            local key = mods[i // 26 + 1] .. string.char(65 + i % 26)
            kr.input.action("action" .. i, key, function() count = count + 1 end)
        end
    )";
    Host host;
    std::string error;
    if (!host.addModule((dir / "keys").string(), error) || !host.loadWith("keys", error))
        state.SkipWithError(error.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(host.keyDown('R', 7, false));
        host.keyUp('R');
    }
    Value count = host.engine().getPath(host.module("keys")->environment, "count");
    if (count.number != double(state.iterations())) state.SkipWithError("the action did not run");
    std::filesystem::remove_all(dir);
}
BENCHMARK(KeyDownToAction);

#ifdef KR_BENCH_HAS_VIEW
// kr.ui.draw of 1,000 mixed shapes into a canvas, the list made once.
void DrawShapes1000(benchmark::State& state) {
    auto dir =
        std::filesystem::temp_directory_path() / ("kr-bench-draw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "draw");
    std::ofstream(dir / "draw" / "main.lua") << R"(
        local shapes = {}
        for i = 1, 1000 do
            local k = i % 4
            if k == 0 then shapes[i] = { "rect", i, 2, 30, 40, "#ff8000" }
            elseif k == 1 then shapes[i] = { "line", 0, 0, i, 50, "#00ff0080", 2 }
            elseif k == 2 then shapes[i] = { "path", { 0, 0, 10, 10, 20, 0, i, 5 }, "#ffffff", 1.5 }
            else shapes[i] = { "text", i, 10, "label " .. i, "#202020" } end
        end
        function go() kr.ui.draw("c", shapes) end
    )";
    kr::ui::View view;
    Host host(view);
    std::string error;
    if (!host.addModule((dir / "draw").string(), error) || !host.loadWith("draw", error) ||
        !view.openMarkup("window#w { canvas#c { } }", error, host.moduleId("draw")))
        state.SkipWithError(error.c_str());
    Ref go = host.engine().getPath(host.module("draw")->environment, "go").ref;
    for (auto _ : state)
        if (!host.engine().call(go, {}, error)) state.SkipWithError(error.c_str());
    if (view.find("c", host.moduleId("draw"))->shapes.size() != 1000)
        state.SkipWithError("not drawn");
    std::filesystem::remove_all(dir);
}
BENCHMARK(DrawShapes1000)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();
