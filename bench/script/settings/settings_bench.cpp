// Costs of the settings and the key routing: a synced save of an options
// file of 200 values, and a key press through the host that finds its chord
// among 200 actions and runs the action's script function.
#include "base/script/engine.hpp"
#include "script/host.hpp"
#include "script/settings.hpp"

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

} // namespace

BENCHMARK_MAIN();
